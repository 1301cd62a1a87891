/*
 * Finds out whether a directory can hold an SQLite database by creating and writing a throwaway
 * file there, then deleting it.
 */
#include "core/feature_check.h"

#include "core/profile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace hv {

bool checkIndexedDBSupport(const QString &directory) {
  const QString dir = directory.isEmpty() ? Profile::directory() : directory;
  const QString path = QDir(dir).filePath(
      QStringLiteral("checkIndexedDBSupport-%1.sqlite").arg(QDateTime::currentMSecsSinceEpoch()));
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK;
  // Opening is lazy in SQLite; a write proves the file can really be created.
  ok = ok && sqlite3_exec(db, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) ==
                 SQLITE_OK;
  // Also needed after a failed open, which can still leave a handle to release. Closing first
  // ensures SQLite no longer uses the files being removed.
  sqlite3_close(db);
  QFile::remove(path);
  QFile::remove(path + QStringLiteral("-journal"));
  return ok;
}

} // namespace hv
