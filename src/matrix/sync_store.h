// The persistent sync cache: rooms, state, the recent timeline, receipts, account data and the
// sync token in one SQLite database of the profile. Each sync response is written in one
// transaction with its token, so a crash never leaves a half-applied sync behind.
#pragma once

#include "matrix/compact_event.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace hv::matrix {

// Timeline rows kept per room on disk (whole sync chunks are kept, so a few more may stay).
constexpr int SYNC_STORE_TIMELINE_KEEP = 50;

struct StoredRoom {
  QString roomId;
  QString membership;
  QJsonObject info; // summary, unread counts, flags
  QList<QJsonObject> state;
  QList<CompactEvent> timeline; // oldest first, kept as their bytes
  QString timelineToken;       // pagination token before the oldest stored event
  QHash<QString, QJsonObject> accountData;
  QList<QJsonObject> receipts; // {type, user, event_id, ts, thread_id}
  // Messages waiting to be sent: {txn_id, type, content, state ("queued"/"failed"), error}.
  QList<QJsonObject> outbox;
  // Rows as read, before `load` parses them (in parallel, per room).
  QList<QByteArray> rawState;
  QList<QByteArray> rawTimeline;
};

struct StoredSync {
  QString nextBatch;
  QHash<QString, QJsonObject> accountData;
  QList<StoredRoom> rooms;
};

class SyncStore {
public:
  SyncStore() = default;
  ~SyncStore();
  SyncStore(const SyncStore &) = delete;
  SyncStore &operator=(const SyncStore &) = delete;

  // Opens (and creates) the database file. False when it cannot be opened or is unusable.
  bool open(const QString &path);
  void close();
  bool isOpen() const { return m_db != nullptr; }
  QString path() const { return m_path; }

  // The cache belongs to one account on one device (the sync token, the queue's transaction IDs
  // and the rooms are theirs). A cache of anyone else, or one that names no owner, is emptied
  // and this one becomes its owner. Refused: it could not be emptied, so nothing of it may be
  // read or written.
  enum class Claim { Kept, Emptied, Refused };
  Claim claim(const QString &userId, const QString &deviceId);
  StoredSync load();
  // Deletes everything the cache holds (the database file and its owner stay).
  bool wipe();

  bool begin();
  // Takes the write lock, waiting at most `waitMs` for another connection (another process on
  // the same profile) to release it; false when it is still held (see lockedOut()).
  bool tryBegin(int waitMs);
  bool commit();
  void rollback();
  // The last statement failed because another connection held the database.
  bool lockedOut() const { return m_lockedOut; }

  void setNextBatch(const QString &token);
  void putAccountData(const QString &type, const QJsonObject &content);
  void putRoom(const QString &roomId, const QString &membership, const QJsonObject &info);
  // The same with the info already written as JSON.
  void putRoomJson(const QString &roomId, const QString &membership, const QByteArray &infoJson);
  void deleteRoom(const QString &roomId);
  // `bytes`: the event's compact JSON as the server sent it, when known (saves serialising it).
  void putState(const QString &roomId, const QJsonObject &event, const QByteArray &bytes = {});
  // Drops the room's stored timeline (a gap: the newest chunk replaces it).
  void resetTimeline(const QString &roomId);
  // Appends one live event of the sync chunk that `chunkToken` (its prev_batch) starts.
  void appendTimelineEvent(const QString &roomId, const QJsonObject &event, const QString &chunkToken,
                           const QByteArray &bytes = {});
  // Drops the oldest chunks beyond SYNC_STORE_TIMELINE_KEEP rows; call once per chunk.
  void trimTimeline(const QString &roomId);
  // Replaces a stored timeline event in place (redaction applied, decryption result).
  void replaceTimelineEvent(const QString &roomId, const QString &eventId, const QJsonObject &event);
  void putRoomAccountData(const QString &roomId, const QString &type, const QJsonObject &content);
  void putReceipt(const QString &roomId, const QString &type, const QString &userId, const QString &eventId,
                  qint64 ts, const QString &threadId);

  // The send queue, so unsent messages survive a restart with their transaction IDs.
  void putOutgoing(const QString &roomId, const QString &txnId, const QString &type, const QJsonObject &content,
                   const QString &state, const QString &error);
  void deleteOutgoing(const QString &txnId);

  // Last failure text (for logs).
  QString lastError() const { return m_error; }

private:
  sqlite3_stmt *prepared(int which, const char *sql);
  bool exec(const char *sql);

  sqlite3 *m_db = nullptr;
  QString m_path;
  QString m_error;
  bool m_lockedOut = false;
  sqlite3_stmt *m_stmts[16] = {};
  // Within the open write transaction: each room's last timeline number written.
  bool m_inTransaction = false;
  QHash<QString, qint64> m_lastSeq;
  // Timeline rows per room as this connection wrote and read them, so a room that holds no more
  // than SYNC_STORE_TIMELINE_KEEP rows is not trimmed by a query on every sync. Known from load()
  // on (a room missing here holds none) until a rollback or a wipe makes it unknown again;
  // while unknown every trim asks the database.
  bool m_rowCountsKnown = false;
  QHash<QString, qint64> m_rowCount;
  void forgetRowCounts();
  std::optional<QString> meta(const char *key);
};

} // namespace hv::matrix
