/*
 * Draws random bytes from the kernel, encodes them as text and keeps the result as the process's
 * key, which `createLaunchKey` must make before `launchKey` has anything to return.
 */
#include "host/web/launch_key.h"

#include <cerrno>
#include <sys/random.h>

namespace hv::host::web {

namespace {
constexpr char Z85_ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
QString &storedKey() {
  static QString key;
  return key;
}
} // namespace

QString z85Encode(const QByteArray &bytes) {
  if (bytes.size() % 4 != 0)
    return {};
  QString out;
  out.reserve(bytes.size() / 4 * 5);
  for (qsizetype i = 0; i < bytes.size(); i += 4) {
    // Bytes 0, 0, 1, 0 give 256; the cast keeps bytes from 128 up from counting as negative.
    quint32 value = 0;
    for (int j = 0; j < 4; ++j)
      value = value * 256 + static_cast<quint8>(bytes[i + j]);
    char group[5];
    // Filled from the last digit back: 256 is 3 * 85 + 1, so the group reads "00031".
    for (int j = 4; j >= 0; --j) {
      group[j] = Z85_ALPHABET[value % 85];
      value /= 85;
    }
    out += QLatin1String(group, 5);
  }
  return out;
}

std::optional<QByteArray> osRandomBytes(int count) {
  QByteArray out(count, '\0');
  int filled = 0;
  while (filled < count) {
    const size_t chunk = static_cast<size_t>(std::min(256, count - filled));
    const ssize_t got = getrandom(out.data() + filled, chunk, 0);
    // A signal may interrupt the call before it delivers anything, so EINTR is retried; other
    // errors give up.
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::nullopt;
    }
    filled += static_cast<int>(got);
  }
  return out;
}

std::optional<QString> createLaunchKey() {
  // A later call returns the same key; after a failure nothing is stored, so a new call draws
  // again.
  if (storedKey().isEmpty()) {
    const auto bytes = osRandomBytes(16);
    if (!bytes)
      return std::nullopt;
    storedKey() = z85Encode(*bytes);
  }
  return storedKey();
}

const QString &launchKey() { return storedKey(); }

} // namespace hv::host::web
