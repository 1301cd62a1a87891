// A bounded on-disk cache of downloaded media in the profile ("media-cache", owner-only).
// Entries are keyed by the request (URI and size); the oldest are removed once the total passes
// the limit. Encrypted attachments are cached as the ciphertext that was downloaded, never as
// plaintext, so the cache holds nothing the server does not.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace hv::media {

class MediaCache {
public:
  static constexpr qint64 DEFAULT_MAX_BYTES = 256LL * 1024 * 1024;

  // The profile's cache.
  static MediaCache &instance();
  explicit MediaCache(QString directory, qint64 maxBytes = DEFAULT_MAX_BYTES);

  std::optional<QByteArray> get(const QString &key);
  void put(const QString &key, const QByteArray &bytes);
  qint64 totalBytes();
  // Removes every entry (the user cleared the cache).
  void clear();
  qint64 maxBytes() const { return m_max; }
  QString directory() const { return m_dir; }

private:
  QString fileFor(const QString &key) const;
  void scan();
  void evict();

  QString m_dir;
  qint64 m_max;
  qint64 m_total = -1;
};

} // namespace hv::media
