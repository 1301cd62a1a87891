/*
 * Keeps one account's sync state in an SQLite database, so that a later start can rebuild its
 * rooms from disk. Writers go through prepared(), which hands out one cached statement per Stmt
 * value, and they join whatever transaction begin() or tryBegin() opened. Timeline rows carry a
 * per-room seq that gives their order and a chunk token that trimTimeline() needs to cut at chunk
 * borders. Two in-memory caches, the last seq and the row count per room, save queries and have to
 * be dropped whenever the tables may have changed behind them. load() reads everything back in one
 * snapshot, fills the row counts and parses the JSON in parallel.
 */
#include "matrix/sync_store.h"

#include "core/logger.h"
#include "core/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <sqlite3.h>

namespace hv::matrix {
namespace {

const log::levelled::Logger &logger() {
  static const auto l = log::levelled::createLogger(QStringLiteral("SyncStore"));
  return l;
}

// Compared with the file's user_version in open(); a difference empties the tables. SCHEMA creates
// missing tables but does not alter existing ones, so raising this number does not by itself
// change their columns.
constexpr int SCHEMA_VERSION = 1;

QByteArray toJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
// Parses in place without copying, so p must stay valid until the call returns. Bytes that are not
// a JSON object give an empty object.
QJsonObject fromJson(const unsigned char *p, int n) {
  return QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(p), n)).object();
}
// The text is fetched before its length, because the fetch may convert the value and so change the
// byte count. SQL NULL becomes a null QString.
QString text(sqlite3_stmt *s, int col) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, col));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, col)) : QString();
}
QJsonObject json(sqlite3_stmt *s, int col) { return fromJson(sqlite3_column_text(s, col), sqlite3_column_bytes(s, col)); }
// Copies the column, since SQLite's own buffer is gone after the next step or finalize.
QByteArray bytes(sqlite3_stmt *s, int col) {
  return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is needed because u dies on return. A null
// QString is bound as empty text and not as NULL, so it passes the NOT NULL columns.
void bind(sqlite3_stmt *s, int i, const QString &v) {
  const QByteArray u = v.toUtf8();
  sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}
void bind(sqlite3_stmt *s, int i, const QByteArray &v) {
  sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}
void bind(sqlite3_stmt *s, int i, qint64 v) { sqlite3_bind_int64(s, i, v); }

// Slots of m_stmts. prepared() compiles a slot's SQL on first use and ignores the text on later
// calls, so two different statements must not share a value, and m_stmts needs room for the
// highest one.
enum Stmt {
  S_META,
  S_ACCOUNT,
  S_ROOM,
  S_DEL_ROOM,
  S_STATE,
  S_TL_INSERT,
  S_TL_MAXSEQ,
  S_TL_REPLACE,
  S_ROOM_ACCOUNT,
  S_RECEIPT,
  S_TL_RESET,
  S_OUT_PUT,
  S_OUT_DEL,
  S_TL_TRIM,
};

// Other connections' transactions are short; waiting this long covers them.
constexpr int BUSY_TIMEOUT_MS = 5000;

// No foreign keys tie the tables together, so deleting a room has to name each table that holds
// its rows. The primary keys decide what a repeated write replaces: one state event per type and
// state_key, one receipt per type and user. timeline_event is not unique, so the same event ID may
// occupy several rows. The UNIQUE txn_id is what the upsert in putOutgoing() relies on.
const char *SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS account_data(type TEXT PRIMARY KEY, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS rooms(room_id TEXT PRIMARY KEY, membership TEXT NOT NULL, info TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS room_state(room_id TEXT NOT NULL, type TEXT NOT NULL, state_key TEXT NOT NULL,
  event TEXT NOT NULL, PRIMARY KEY(room_id, type, state_key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS timeline(room_id TEXT NOT NULL, seq INTEGER NOT NULL, event_id TEXT NOT NULL,
  chunk_token TEXT NOT NULL, event TEXT NOT NULL, PRIMARY KEY(room_id, seq)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS timeline_event ON timeline(room_id, event_id);
CREATE TABLE IF NOT EXISTS room_account_data(room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL,
  PRIMARY KEY(room_id, type)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS receipts(room_id TEXT NOT NULL, type TEXT NOT NULL, user_id TEXT NOT NULL,
  event_id TEXT NOT NULL, ts INTEGER NOT NULL, thread_id TEXT NOT NULL,
  PRIMARY KEY(room_id, type, user_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL,
  txn_id TEXT NOT NULL UNIQUE, type TEXT NOT NULL, content TEXT NOT NULL, state TEXT NOT NULL, error TEXT NOT NULL);
)sql";

} // namespace

SyncStore::~SyncStore() { close(); }

// Closes a database that is already open before switching to the new path. When it returns false
// the store is closed again, and writers then do nothing because prepared() gives them null.
bool SyncStore::open(const QString &path) {
  close();
  QDir().mkpath(QFileInfo(path).absolutePath());
  files::preparePrivateDatabase(path);
  if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It holds the error text, so the
    // message is read before close() releases it.
    m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open");
    logger().error(QStringLiteral("cannot open sync store: ") + m_error);
    close();
    return false;
  }
  m_path = path;
  sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
  // WAL with NORMAL sync: a crash of the process never loses a committed transaction and never
  // exposes a partial one.
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  // Runs on each open; IF NOT EXISTS makes it harmless on a database that already has its tables.
  if (!exec(SCHEMA)) {
    close();
    return false;
  }
  // A cache written by another schema is dropped rather than misread.
  sqlite3_stmt *s = nullptr;
  // Also the value SQLite reports for a new file. A first open therefore sees 0 against 1, wipes
  // tables that are still empty and stamps the version.
  int version = 0;
  if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  if (version != SCHEMA_VERSION) {
    wipe();
    exec(QStringLiteral("PRAGMA user_version=%1").arg(SCHEMA_VERSION).toUtf8().constData());
  }
  return true;
}

void SyncStore::close() {
  // Statements go first, because sqlite3_close() refuses a connection that still has unfinalized
  // ones. Nulling the slots makes prepared() compile them afresh for the next connection;
  // finalizing a null slot does nothing.
  for (auto &s : m_stmts) {
    sqlite3_finalize(s);
    s = nullptr;
  }
  if (m_db)
    sqlite3_close(m_db);
  m_db = nullptr;
}

// Runs one or more statements without results, stopping at the first that fails. m_lockedOut
// describes the latest call that reached SQLite, so it must be read before another exec().
bool SyncStore::exec(const char *sql) {
  if (!m_db)
    return false;
  char *err = nullptr;
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
  // The low byte is the primary result code; extended codes add detail above it. For example
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, which is SQLITE_BUSY.
  m_lockedOut = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
  if (rc != SQLITE_OK) {
    m_error = QString::fromUtf8(err ? err : "unknown error");
    sqlite3_free(err);
    logger().error(QStringLiteral("sync store: ") + m_error);
    return false;
  }
  return true;
}

// Returns the slot's statement ready for binding, or null if the store is closed or the SQL does
// not compile; callers then skip their write. The pointer stays owned by m_stmts and must not be
// finalized by the caller.
sqlite3_stmt *SyncStore::prepared(int which, const char *sql) {
  if (!m_db)
    return nullptr;
  sqlite3_stmt *&s = m_stmts[which];
  if (!s && sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    logger().error(QStringLiteral("sync store prepare: ") + m_error);
    s = nullptr;
    return nullptr;
  }
  // Callers step a statement and leave it as it is, so the reset happens here, before reuse. A
  // reset keeps old bindings, hence the separate clearing.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return s;
}

// IMMEDIATE takes the write lock at once instead of at the first write, which is what lets
// appendTimelineEvent() trust m_lastSeq until the end. Older numbers are dropped because another
// connection may have appended since.
bool SyncStore::begin() {
  m_lastSeq.clear();
  m_inTransaction = exec("BEGIN IMMEDIATE");
  return m_inTransaction;
}
// Like begin(), but waits at most about waitMs for the lock. After a false return, m_lockedOut
// tells a busy database from another error.
bool SyncStore::tryBegin(int waitMs) {
  if (!m_db)
    return false;
  sqlite3_busy_timeout(m_db, waitMs);
  m_lastSeq.clear();
  m_inTransaction = exec("BEGIN IMMEDIATE");
  // Restored after failure as well, so that later statements get the usual wait.
  sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
  return m_inTransaction;
}
// The last numbers go with the lock: once it is released, another connection may append to the
// same rooms.
bool SyncStore::commit() {
  m_inTransaction = false;
  m_lastSeq.clear();
  return exec("COMMIT");
}
// Row counts were adjusted while the transaction ran and its rows are now undone, so they no
// longer match the table. trimTimeline() then runs its query each time until load() counts again.
void SyncStore::rollback() {
  m_inTransaction = false;
  m_lastSeq.clear();
  forgetRowCounts();
  exec("ROLLBACK");
}

void SyncStore::forgetRowCounts() {
  m_rowCountsKnown = false;
  m_rowCount.clear();
}

// Empties the cache and the outbox but keeps the two owner rows, so the store still belongs to the
// same user and device. It opens its own transaction: called inside another one, the nested BEGIN
// is refused and nothing is deleted.
bool SyncStore::wipe() {
  m_lastSeq.clear();
  forgetRowCounts();
  return exec("BEGIN IMMEDIATE; DELETE FROM meta WHERE key NOT IN ('owner_user', 'owner_device');"
              " DELETE FROM account_data; DELETE FROM rooms; DELETE FROM room_state; DELETE FROM timeline;"
              " DELETE FROM room_account_data; DELETE FROM receipts; DELETE FROM outbox; COMMIT;");
}

// Gives nullopt for a missing row, which keeps it distinct from a stored empty value. The
// statement is compiled per call and finalized at once, since this is seldom needed.
std::optional<QString> SyncStore::meta(const char *key) {
  std::optional<QString> value;
  sqlite3_stmt *s = nullptr;
  if (m_db && sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key=?", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW)
      value = text(s, 0);
  }
  sqlite3_finalize(s);
  return value;
}

// Ties the store to one user and device, so one account's data is not loaded for another. The same
// owner leaves it untouched and gives Kept, as does a store without data, which just gets its
// owner written. Data of another or unknown owner is deleted first and gives Emptied. Refused
// means the store is closed or the old data could not be deleted, and it must not be used for this
// account.
SyncStore::Claim SyncStore::claim(const QString &userId, const QString &deviceId) {
  if (!m_db)
    return Claim::Refused;
  if (meta("owner_user") == userId && meta("owner_device") == deviceId)
    return Claim::Kept;
  sqlite3_stmt *s = nullptr;
  bool holdsData = false;
  if (sqlite3_prepare_v2(m_db,
                         "SELECT EXISTS(SELECT 1 FROM meta WHERE key='next_batch') OR EXISTS(SELECT 1 FROM rooms)"
                         " OR EXISTS(SELECT 1 FROM account_data) OR EXISTS(SELECT 1 FROM outbox)",
                         -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    holdsData = sqlite3_column_int(s, 0) != 0;
  sqlite3_finalize(s);
  // Unlike wipe(), this clears meta completely: the old owner's rows and next_batch have to go, or
  // the new account would continue from a foreign sync position.
  if (holdsData && !exec("BEGIN IMMEDIATE; DELETE FROM meta; DELETE FROM account_data; DELETE FROM rooms;"
                         " DELETE FROM room_state; DELETE FROM timeline; DELETE FROM room_account_data;"
                         " DELETE FROM receipts; DELETE FROM outbox; COMMIT;")) {
    // Autocommit is off while a transaction is open, so 0 means BEGIN succeeded and a later
    // statement failed. If BEGIN itself failed there is nothing to roll back.
    if (sqlite3_get_autocommit(m_db) == 0)
      rollback();
    return Claim::Refused;
  }
  // Comes after the deletion has been committed. If the process stops in between, the store is
  // empty and without a full owner, and the next claim simply writes these rows again.
  for (const auto &[key, value] : {std::pair{"owner_user", userId}, std::pair{"owner_device", deviceId}}) {
    if (sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
      bind(s, 2, value);
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
  }
  return holdsData ? Claim::Emptied : Claim::Kept;
}

// Belongs in the same transaction as the changes of its answer. If the token were stored without
// them, the next sync would start after events the store does not have.
void SyncStore::setNextBatch(const QString &token) {
  if (auto *s = prepared(S_META, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")) {
    bind(s, 1, QStringLiteral("next_batch"));
    bind(s, 2, token);
    sqlite3_step(s);
  }
}

void SyncStore::putAccountData(const QString &type, const QJsonObject &content) {
  if (auto *s = prepared(S_ACCOUNT, "INSERT OR REPLACE INTO account_data(type, content) VALUES(?, ?)")) {
    bind(s, 1, type);
    bind(s, 2, toJson(content));
    sqlite3_step(s);
  }
}

void SyncStore::putRoom(const QString &roomId, const QString &membership, const QJsonObject &info) {
  putRoomJson(roomId, membership, toJson(info));
}

// For callers that already hold the info as JSON. A room has one row whatever its membership, so a
// change from invite to join overwrites it.
void SyncStore::putRoomJson(const QString &roomId, const QString &membership, const QByteArray &infoJson) {
  if (auto *s = prepared(S_ROOM, "INSERT OR REPLACE INTO rooms(room_id, membership, info) VALUES(?, ?, ?)")) {
    bind(s, 1, roomId);
    bind(s, 2, membership);
    bind(s, 3, infoJson);
    sqlite3_step(s);
  }
}

// Outbox rows stay, and load() passes over them while the room is not listed. Without a
// surrounding transaction each DELETE commits alone; the rooms row goes first, so after an
// interruption load() ignores what is left of the room.
void SyncStore::deleteRoom(const QString &roomId) {
  m_lastSeq.remove(roomId);
  m_rowCount.remove(roomId);
  if (!m_db)
    return;
  const QByteArray id = roomId.toUtf8();
  for (const char *sql : {"DELETE FROM rooms WHERE room_id=?", "DELETE FROM room_state WHERE room_id=?",
                          "DELETE FROM timeline WHERE room_id=?", "DELETE FROM room_account_data WHERE room_id=?",
                          "DELETE FROM receipts WHERE room_id=?"}) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
      sqlite3_step(s);
    }
    sqlite3_finalize(s);
  }
}

// Replaces the room's earlier event of the same type and state_key; a missing state_key is stored
// as empty text. Non-empty bytes are stored as given and must be the JSON of this very event,
// because load() reads back that column and not the other ones.
void SyncStore::putState(const QString &roomId, const QJsonObject &event, const QByteArray &bytes) {
  if (auto *s = prepared(S_STATE,
                         "INSERT OR REPLACE INTO room_state(room_id, type, state_key, event) VALUES(?, ?, ?, ?)")) {
    bind(s, 1, roomId);
    bind(s, 2, event.value(QLatin1String("type")).toString());
    bind(s, 3, event.value(QLatin1String("state_key")).toString());
    bind(s, 4, bytes.isEmpty() ? toJson(event) : bytes);
    sqlite3_step(s);
  }
}

// Both cached values must go with the rows: the next append then finds no maximum and numbers from
// 1 again.
void SyncStore::resetTimeline(const QString &roomId) {
  m_lastSeq.remove(roomId);
  m_rowCount.remove(roomId);
  if (auto *s = prepared(S_TL_RESET, "DELETE FROM timeline WHERE room_id=?")) {
    bind(s, 1, roomId);
    sqlite3_step(s);
  }
}

// Adds the event after the room's newest row. If the highest seq is 7, the first append in a
// transaction queries 7, writes 8 and remembers 8; the next writes 9 without a query. Outside a
// transaction the maximum is queried each time, since another connection may have added rows.
// Events have to arrive oldest first, as seq is the order in which load() returns them.
void SyncStore::appendTimelineEvent(const QString &roomId, const QJsonObject &e, const QString &chunkToken,
                                    const QByteArray &bytes) {
  // Inside a write transaction nobody else appends, so a room's last number is asked once.
  const auto known = m_inTransaction ? m_lastSeq.constFind(roomId) : m_lastSeq.cend();
  qint64 seq = 0;
  if (known != m_lastSeq.cend()) {
    seq = *known;
  } else if (auto *s = prepared(S_TL_MAXSEQ, "SELECT COALESCE(MAX(seq), 0) FROM timeline WHERE room_id=?")) {
    bind(s, 1, roomId);
    if (sqlite3_step(s) == SQLITE_ROW)
      seq = sqlite3_column_int64(s, 0);
  }
  if (auto *s = prepared(S_TL_INSERT,
                         "INSERT INTO timeline(room_id, seq, event_id, chunk_token, event) VALUES(?, ?, ?, ?, ?)")) {
    bind(s, 1, roomId);
    bind(s, 2, seq + 1);
    bind(s, 3, e.value(QLatin1String("event_id")).toString());
    bind(s, 4, chunkToken);
    bind(s, 5, bytes.isEmpty() ? toJson(e) : bytes);
    // The number is remembered only if the row was really written; after a failure it is
    // forgotten, so the next append asks the table again.
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    if (done && m_inTransaction)
      m_lastSeq.insert(roomId, seq + 1);
    else
      m_lastSeq.remove(roomId);
    if (done && m_rowCountsKnown)
      ++m_rowCount[roomId];
  }
}

// Finds the row that is SYNC_STORE_TIMELINE_KEEP-th from the newest and deletes what lies before
// the first row of its chunk. If the limit were 3 and seq 1 to 6 had tokens a a b b b c, the third
// newest is seq 4 in chunk b, which starts at 3: rows 1 and 2 go and four stay. So more rows than
// the limit may remain. With too few rows the inner query yields NULL, the comparison is not true
// and nothing is deleted.
void SyncStore::trimTimeline(const QString &roomId) {
  if (!m_db)
    return;
  // Up to SYNC_STORE_TIMELINE_KEEP rows the query below deletes nothing.
  if (m_rowCountsKnown && m_rowCount.value(roomId) <= SYNC_STORE_TIMELINE_KEEP)
    return;
  // Keep whole chunks: the pagination token of the oldest kept row must sit right before it.
  const char *sql = "DELETE FROM timeline WHERE room_id=?1 AND seq < ("
                    " SELECT MIN(t2.seq) FROM timeline t2 WHERE t2.room_id=?1 AND t2.chunk_token = ("
                    "  SELECT t1.chunk_token FROM timeline t1 WHERE t1.room_id=?1 ORDER BY t1.seq DESC LIMIT 1 OFFSET ?2))";
  if (auto *s = prepared(S_TL_TRIM, sql)) {
    bind(s, 1, roomId);
    // OFFSET counts from 0, so the limit minus one skips to exactly the limit-th newest row.
    sqlite3_bind_int(s, 2, SYNC_STORE_TIMELINE_KEEP - 1);
    // sqlite3_changes() gives the rows this DELETE removed, so it must be read before another
    // write. If the delete failed the counts of all rooms are dropped, which costs extra queries
    // but no correctness.
    if (sqlite3_step(s) == SQLITE_DONE && m_rowCountsKnown)
      m_rowCount[roomId] -= sqlite3_changes(m_db);
    else
      forgetRowCounts();
  }
}

// Swaps the JSON and leaves seq and chunk token alone, so order, trimming and row counts are
// unaffected. It changes each row with that event ID, and none if the ID is unknown.
void SyncStore::replaceTimelineEvent(const QString &roomId, const QString &eventId, const QJsonObject &event) {
  if (auto *s = prepared(S_TL_REPLACE, "UPDATE timeline SET event=? WHERE room_id=? AND event_id=?")) {
    bind(s, 1, toJson(event));
    bind(s, 2, roomId);
    bind(s, 3, eventId);
    sqlite3_step(s);
  }
}

void SyncStore::putRoomAccountData(const QString &roomId, const QString &type, const QJsonObject &content) {
  if (auto *s = prepared(S_ROOM_ACCOUNT,
                         "INSERT OR REPLACE INTO room_account_data(room_id, type, content) VALUES(?, ?, ?)")) {
    bind(s, 1, roomId);
    bind(s, 2, type);
    bind(s, 3, toJson(content));
    sqlite3_step(s);
  }
}

// The last call wins for a room, type and user; ts is stored but not compared.
void SyncStore::putReceipt(const QString &roomId, const QString &type, const QString &userId, const QString &eventId,
                           qint64 ts, const QString &threadId) {
  if (auto *s = prepared(S_RECEIPT, "INSERT OR REPLACE INTO receipts(room_id, type, user_id, event_id, ts, thread_id)"
                                    " VALUES(?, ?, ?, ?, ?, ?)")) {
    bind(s, 1, roomId);
    bind(s, 2, type);
    bind(s, 3, userId);
    bind(s, 4, eventId);
    bind(s, 5, ts);
    bind(s, 6, threadId);
    sqlite3_step(s);
  }
}

// For a txn_id already queued only state and error are updated; room, type and content stay as
// first stored, whatever is passed. INSERT OR REPLACE would not do here, as it deletes the old row
// and gives the new one a later seq.
void SyncStore::putOutgoing(const QString &roomId, const QString &txnId, const QString &type, const QJsonObject &content,
                            const QString &state, const QString &error) {
  // Keeps the original queue position (seq) when only the state changes.
  if (auto *s = prepared(S_OUT_PUT, "INSERT INTO outbox(room_id, txn_id, type, content, state, error) VALUES(?, ?, ?, ?, ?, ?)"
                                    " ON CONFLICT(txn_id) DO UPDATE SET state=excluded.state, error=excluded.error")) {
    bind(s, 1, roomId);
    bind(s, 2, txnId);
    bind(s, 3, type);
    bind(s, 4, toJson(content));
    bind(s, 5, state);
    bind(s, 6, error);
    sqlite3_step(s);
  }
}

void SyncStore::deleteOutgoing(const QString &txnId) {
  if (auto *s = prepared(S_OUT_DEL, "DELETE FROM outbox WHERE txn_id=?")) {
    bind(s, 1, txnId);
    sqlite3_step(s);
  }
}

// Must not be called inside an open transaction: the BEGIN here would be refused, while the COMMIT
// further down would end the outer transaction. A closed store gives an empty result.
StoredSync SyncStore::load() {
  StoredSync out;
  if (!m_db)
    return out;
  // Maps a room ID to its position in out.rooms. Positions stay valid while the list grows, which
  // pointers into it would not.
  QHash<QString, int> index;
  QHash<QString, qint64> counts;
  auto each = [this](const char *sql, auto fn) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
      return;
    while (sqlite3_step(s) == SQLITE_ROW)
      fn(s);
    sqlite3_finalize(s);
  };
  // One read transaction: a snapshot even while another connection writes.
  exec("BEGIN");
  each("SELECT value FROM meta WHERE key='next_batch'", [&](sqlite3_stmt *s) { out.nextBatch = text(s, 0); });
  each("SELECT type, content FROM account_data",
       [&](sqlite3_stmt *s) { out.accountData.insert(text(s, 0), json(s, 1)); });
  // Has to run before the per-room queries below, which use index to find their room and skip rows
  // whose room is not listed.
  each("SELECT room_id, membership, info FROM rooms", [&](sqlite3_stmt *s) {
    StoredRoom r;
    r.roomId = text(s, 0);
    r.membership = text(s, 1);
    r.info = json(s, 2);
    index.insert(r.roomId, int(out.rooms.size()));
    out.rooms.append(std::move(r));
  });
  each("SELECT room_id, event FROM room_state", [&](sqlite3_stmt *s) {
    const auto it = index.constFind(text(s, 0));
    if (it != index.cend())
      out.rooms[*it].rawState.append(bytes(s, 1));
  });
  // Ordered by seq, so rows arrive oldest first and the first row of a room supplies
  // timelineToken, the point from which older history is fetched. trimTimeline() keeps whole
  // chunks so that this token still fits the oldest row. Rows of unlisted rooms return before they
  // are counted.
  each("SELECT room_id, chunk_token, event FROM timeline ORDER BY room_id, seq", [&](sqlite3_stmt *s) {
    const auto it = index.constFind(text(s, 0));
    if (it == index.cend())
      return;
    StoredRoom &r = out.rooms[*it];
    ++counts[r.roomId];
    if (r.rawTimeline.isEmpty())
      r.timelineToken = text(s, 1);
    r.rawTimeline.append(bytes(s, 2));
  });
  each("SELECT room_id, type, content FROM room_account_data", [&](sqlite3_stmt *s) {
    const auto it = index.constFind(text(s, 0));
    if (it != index.cend())
      out.rooms[*it].accountData.insert(text(s, 1), json(s, 2));
  });
  each("SELECT room_id, type, user_id, event_id, ts, thread_id FROM receipts", [&](sqlite3_stmt *s) {
    const auto it = index.constFind(text(s, 0));
    if (it == index.cend())
      return;
    // Qt's JSON numbers are doubles here, which hold integers exactly up to 2^53.
    out.rooms[*it].receipts.append(QJsonObject{{QStringLiteral("type"), text(s, 1)},
                                               {QStringLiteral("user"), text(s, 2)},
                                               {QStringLiteral("event_id"), text(s, 3)},
                                               {QStringLiteral("ts"), double(sqlite3_column_int64(s, 4))},
                                               {QStringLiteral("thread_id"), text(s, 5)}});
  });
  each("SELECT room_id, txn_id, type, content, state, error FROM outbox ORDER BY seq", [&](sqlite3_stmt *s) {
    const auto it = index.constFind(text(s, 0));
    if (it == index.cend())
      return;
    out.rooms[*it].outbox.append(QJsonObject{{QStringLiteral("txn_id"), text(s, 1)},
                                             {QStringLiteral("type"), text(s, 2)},
                                             {QStringLiteral("content"), json(s, 3)},
                                             {QStringLiteral("state"), text(s, 4)},
                                             {QStringLiteral("error"), text(s, 5)}});
  });
  // Ends the snapshot before the slow parsing, so the read transaction is not held open meanwhile.
  // The counts are taken over only if this succeeds.
  if (exec("COMMIT")) {
    // Rows of rooms the table lists no longer are counted too: they are deleted with their room.
    m_rowCount = std::move(counts);
    m_rowCountsKnown = true;
  }
  // JSON parsing is most of the cost of a cached start: spread it over the cores. Timeline events
  // stay bytes (their few listed fields read) until something reads them whole.
  QtConcurrent::blockingMap(out.rooms, [](StoredRoom &r) {
    // Each call works on its own room and touches neither SQLite nor shared members, so no locking
    // is needed. A state event that does not parse becomes an empty object in the list, while an
    // empty timeline event is left out.
    r.state.reserve(r.rawState.size());
    for (const QByteArray &b : r.rawState)
      r.state.append(QJsonDocument::fromJson(b).object());
    r.timeline.reserve(r.rawTimeline.size());
    for (const QByteArray &b : r.rawTimeline)
      if (CompactEvent e = CompactEvent::fromBytes(b); !e.isEmpty())
        r.timeline.append(std::move(e));
    // The raw bytes are dropped here, so the caller receives just the parsed lists.
    r.rawState.clear();
    r.rawTimeline.clear();
  });
  return out;
}

} // namespace hv::matrix
