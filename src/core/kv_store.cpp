/*
 * Keeps string pairs in an SQLite table and reports changes made through other connections to the
 * same file. Writes go through Impl::write, which stores the change and a row in hv_kv_changes in
 * one transaction. A timer watches the database's data version; when it moves, the rows after
 * lastSeq are read, own ones are dropped by writerId, and externalChange is emitted for the rest.
 * SessionStore offers similar calls over a hash in memory, without notifications.
 */
#include "core/kv_store.h"

#include "core/logger.h"
#include "core/private_files.h"
#include "core/profile.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>
#include <sqlite3.h>

namespace hv {
namespace {

// How often a store looks for writes of other connections. The check is one pragma read
// (no I/O beyond the shared-memory index of the WAL), so a short period is cheap.
constexpr int POLL_INTERVAL_MS = 100;
// Change-log rows older than this are pruned by writers; a reader that slept longer than this
// still sees the current values, it only misses the notifications.
constexpr qint64 CHANGE_LOG_RETENTION_MS = 10 * 60 * 1000;

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("KvStore"));
  return l;
}

// A prepared statement that finalises itself.
class Stmt {
public:
  // A null db or a failed prepare leaves the statement null. step() then returns SQLITE_MISUSE,
  // which callers take as neither a row nor success.
  Stmt(sqlite3 *db, const char *sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
      logger().error(QStringLiteral("prepare failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
      m_stmt = nullptr;
    }
  }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  explicit operator bool() const { return m_stmt != nullptr; }
  void bind(int i, const QString &s) {
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is gone before the statement runs.
    sqlite3_bind_text(m_stmt, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  }
  void bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
  void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
  int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
  QString text(int col) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
  }
  bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
  qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }

private:
  sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

struct KvStore::Impl {
  sqlite3 *db = nullptr;
  // New for each instance, so two stores in one process also see each other's writes as external.
  QString writerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  qint64 lastSeq = 0;
  qint64 dataVersion = -1;
  QTimer poll;

  bool exec(const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      logger().error(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(err ? err : "?")));
      sqlite3_free(err);
      return false;
    }
    return true;
  }

  qint64 readDataVersion() {
    Stmt s(db, "PRAGMA data_version");
    return s && s.step() == SQLITE_ROW ? s.int64(0) : -1;
  }

  qint64 maxSeq() {
    Stmt s(db, "SELECT COALESCE(MAX(seq), 0) FROM hv_kv_changes");
    return s && s.step() == SQLITE_ROW ? s.int64(0) : 0;
  }

  // Writes one change (with its log row) in one transaction so readers never see the value
  // without its notification or the other way round.
  template <typename F> void write(const std::optional<QString> &key, bool cleared, F &&body) {
    if (!db)
      return;
    // IMMEDIATE takes the write lock up front, so the wait for another writer happens here and not
    // after body has begun. If it fails, nothing is written and the caller is not told.
    if (!exec("BEGIN IMMEDIATE"))
      return;
    bool ok = body();
    if (ok) {
      Stmt log(db, "INSERT INTO hv_kv_changes(key, cleared, writer, at) VALUES (?, ?, ?, ?)");
      if (key)
        log.bind(1, *key);
      else
        log.bindNull(1);
      log.bind(2, qint64(cleared ? 1 : 0));
      log.bind(3, writerId);
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      log.bind(4, now);
      ok = log.step() == SQLITE_DONE;
      if (ok) {
        // The result is ignored: a failed prune leaves old rows for a later write and does not
        // undo this one. With the 600000 ms retention, a write at 1000000 deletes rows stamped
        // before 400000.
        Stmt prune(db, "DELETE FROM hv_kv_changes WHERE at < ?");
        prune.bind(1, now - CHANGE_LOG_RETENTION_MS);
        prune.step();
      }
    }
    if (ok) {
      exec("COMMIT");
    } else {
      // Logged before ROLLBACK, because sqlite3_errmsg describes the latest call on the
      // connection.
      logger().error(QStringLiteral("write failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
      exec("ROLLBACK");
    }
  }
};

KvStore &KvStore::instance() {
  // The path is resolved on the first call, so the profile must be selected by then. The store is
  // never deleted, so its destructor does not run at exit.
  static KvStore *store = new KvStore(Profile::path(QStringLiteral("kv.sqlite")));
  return *store;
}

KvStore::KvStore(const QString &databasePath, QObject *parent) : QObject(parent), d(new Impl) {
  const QByteArray path = databasePath.toUtf8();
  files::preparePrivateDatabase(databasePath);
  if (sqlite3_open_v2(path.constData(), &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    logger().error(QStringLiteral("cannot open %1: %2")
                       .arg(databasePath, QString::fromUtf8(d->db ? sqlite3_errmsg(d->db) : "out of memory")));
    // SQLite normally hands back a handle even when opening fails, and it has to be closed. With
    // db null, reads find nothing, writes return at once and polling never starts.
    sqlite3_close(d->db);
    d->db = nullptr;
    return;
  }
  sqlite3_busy_timeout(d->db, 5000);
  d->exec("PRAGMA journal_mode=WAL");
  d->exec("PRAGMA synchronous=NORMAL");
  d->exec("CREATE TABLE IF NOT EXISTS hv_kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  d->exec("CREATE TABLE IF NOT EXISTS hv_kv_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, "
          "cleared INTEGER NOT NULL, writer TEXT NOT NULL, at INTEGER NOT NULL)");
  // Starts at the current end of the log, so changes made before this store opened are not
  // announced.
  d->lastSeq = d->maxSeq();
  d->dataVersion = d->readDataVersion();

  d->poll.setInterval(POLL_INTERVAL_MS);
  connect(&d->poll, &QTimer::timeout, this, [this]() {
    // The version is read before the log. A commit landing between the two is picked up by this
    // SELECT, and the next tick just finds no new rows; in the other order it would go unannounced
    // until a later commit.
    const qint64 version = d->readDataVersion();
    // data_version changes only for commits of other connections, so an idle store costs
    // one pragma per tick.
    if (version == d->dataVersion)
      return;
    d->dataVersion = version;
    struct Change {
      QString key;
      bool cleared;
    };
    // Collected first and emitted once the SELECT is finalised, so a slot that writes to this
    // store does not do so with the read still open.
    QList<Change> changes;
    {
      Stmt s(d->db, "SELECT seq, key, cleared, writer FROM hv_kv_changes WHERE seq > ? ORDER BY seq");
      s.bind(1, d->lastSeq);
      while (s.step() == SQLITE_ROW) {
        d->lastSeq = s.int64(0);
        if (s.text(3) == d->writerId)
          continue;
        changes.append({s.isNull(1) ? QString() : s.text(1), s.int64(2) != 0});
      }
    }
    for (const Change &c : changes)
      emit externalChange(c.key, c.cleared);
  });
  d->poll.start();
}

KvStore::~KvStore() {
  // Statements live only inside methods, so none is left open to make sqlite3_close refuse.
  if (d->db)
    sqlite3_close(d->db);
  delete d;
}

std::optional<QString> KvStore::getItem(const QString &key) const {
  Stmt s(d->db, "SELECT value FROM hv_kv WHERE key = ?");
  if (!s)
    return std::nullopt;
  s.bind(1, key);
  if (s.step() == SQLITE_ROW)
    return s.text(0);
  return std::nullopt;
}

void KvStore::setItem(const QString &key, const QString &value) {
  d->write(key, false, [&]() {
    Stmt s(d->db, "INSERT INTO hv_kv(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.bind(1, key);
    s.bind(2, value);
    return s.step() == SQLITE_DONE;
  });
}

// Deleting an absent key also succeeds and is announced. Other stores get the same signal as for
// setItem and must call getItem to tell the two apart.
void KvStore::removeItem(const QString &key) {
  d->write(key, false, [&]() {
    Stmt s(d->db, "DELETE FROM hv_kv WHERE key = ?");
    s.bind(1, key);
    return s.step() == SQLITE_DONE;
  });
}

void KvStore::clear() {
  // One log row with a null key stands for the whole store, however many keys it held.
  d->write(std::nullopt, true, [&]() { return d->exec("DELETE FROM hv_kv"); });
}

QStringList KvStore::keys() const {
  QStringList out;
  Stmt s(d->db, "SELECT key FROM hv_kv ORDER BY key");
  while (s && s.step() == SQLITE_ROW)
    out.append(s.text(0));
  return out;
}

SessionStore &SessionStore::instance() {
  static SessionStore store;
  return store;
}

std::optional<QString> SessionStore::getItem(const QString &key) const {
  const auto it = m_items.constFind(key);
  if (it == m_items.constEnd())
    return std::nullopt;
  return *it;
}

void SessionStore::setItem(const QString &key, const QString &value) { m_items.insert(key, value); }
void SessionStore::removeItem(const QString &key) { m_items.remove(key); }
void SessionStore::clear() { m_items.clear(); }

} // namespace hv
