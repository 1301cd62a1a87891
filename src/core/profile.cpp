/*
 * Holds the process-wide profile name and builds paths from it: the root, then the name, then the
 * relative part. A mutex guards the name, and directory takes it only through name(), so it is not
 * held during file system work.
 */
#include "core/profile.h"

#include "core/private_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <mutex>

namespace hv {
namespace {
std::mutex g_mutex;
QString g_name = QString::fromLatin1(Profile::DEFAULT_NAME);
} // namespace

bool Profile::isValidName(const QString &name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  // Both dot names match the pattern, but as folders they would mean the root itself and its
  // parent.
  return re.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

void Profile::select(const QString &name) {
  std::lock_guard lock(g_mutex);
  g_name = name;
}

QString Profile::name() {
  std::lock_guard lock(g_mutex);
  return g_name;
}

QString Profile::rootDirectory() {
  const QString env = qEnvironmentVariable("HALVION_DATA_DIR");
  // The variable replaces the whole root: /data/ with the profile "default" gives /data/default.
  if (!env.isEmpty())
    return QDir::cleanPath(env);
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir::cleanPath(base + QStringLiteral("/halvion/profiles"));
}

QString Profile::directory() {
  const QString dir = rootDirectory() + QLatin1Char('/') + name();
  if (!QDir(dir).exists())
    files::makePrivateDirectory(dir);
  return dir;
}

QString Profile::path(const QString &relative) { return directory() + QLatin1Char('/') + relative; }

} // namespace hv
