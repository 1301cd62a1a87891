/*
 * Keeps downloaded bytes as files in one directory and limits their total size. get refreshes an
 * entry's modification time, and evict removes files in the order of that time, so the least
 * recently used go first. m_total holds the running sum that put maintains; a negative value means
 * the directory has not been counted yet.
 */
#include "features/media/media_cache.h"

#include "core/profile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace hv::media {

MediaCache &MediaCache::instance() {
  static MediaCache cache(Profile::path(QStringLiteral("media-cache")));
  return cache;
}

MediaCache::MediaCache(QString directory, qint64 maxBytes) : m_dir(std::move(directory)), m_max(maxBytes) {}

QString MediaCache::fileFor(const QString &key) const {
  // A hash as the name: keys come from event content and must never shape a path.
  return m_dir + QLatin1Char('/') +
         QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".bin");
}

void MediaCache::scan() {
  m_total = 0;
  const auto entries = QDir(m_dir).entryInfoList({QStringLiteral("*.bin")}, QDir::Files);
  for (const QFileInfo &fi : entries)
    m_total += fi.size();
}

qint64 MediaCache::totalBytes() {
  if (m_total < 0)
    scan();
  return m_total;
}

std::optional<QByteArray> MediaCache::get(const QString &key) {
  QFile f(fileFor(key));
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  QByteArray bytes = f.readAll();
  f.close();
  // Recently used entries are kept longest.
  f.open(QIODevice::ReadWrite);
  // This timestamp is the only record of use, and evict sorts by it.
  f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  return bytes;
}

void MediaCache::put(const QString &key, const QByteArray &bytes) {
  // An entry larger than the whole limit would push out everything else, so it is not stored.
  if (bytes.size() > m_max)
    return;
  if (!QDir().mkpath(m_dir))
    return;
  QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString path = fileFor(key);
  if (m_total < 0)
    scan();
  // Must be read before commit replaces the file. Replacing 300 bytes with 500 then adds 200 to
  // the total.
  const qint64 old = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(bytes);
  // QSaveFile writes to a temporary file until commit, so a failed write leaves the previous entry
  // intact.
  if (!f.commit())
    return;
  m_total += bytes.size() - old;
  if (m_total > m_max)
    evict();
}

void MediaCache::clear() {
  const auto entries = QDir(m_dir).entryInfoList({QStringLiteral("*.bin")}, QDir::Files);
  for (const QFileInfo &fi : entries)
    QFile::remove(fi.filePath());
  // Forces a recount on next use, which also covers files that could not be removed.
  m_total = -1;
}

void MediaCache::evict() {
  auto entries = QDir(m_dir).entryInfoList({QStringLiteral("*.bin")}, QDir::Files);
  std::sort(entries.begin(), entries.end(),
            [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
  qint64 total = 0;
  for (const QFileInfo &fi : entries)
    total += fi.size();
  // Down to 90 % so that every put near the limit does not rescan.
  const qint64 target = m_max - m_max / 10;
  // With a limit of 1000 bytes, removal goes on until 900 or less remain.
  for (const QFileInfo &fi : entries) {
    if (total <= target)
      break;
    if (QFile::remove(fi.filePath()))
      total -= fi.size();
  }
  m_total = total;
}

} // namespace hv::media
