// The Matrix client: one signed-in account's sync loop, room model, sending queue and the
// homeserver operations every feature uses. Lives on the interface thread; large sync answers
// are parsed on a worker thread and applied here.
#pragma once

#include "core/result.h"
#include "matrix/api.h"
#include "matrix/change_set.h"
#include "matrix/encryption_hook.h"
#include "matrix/push_rules.h"
#include "matrix/room.h"
#include "matrix/send_queue.h"
#include "matrix/sync_applier.h"
#include "matrix/sync_parse.h"
#include "matrix/sync_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <unordered_map>

namespace hv::matrix {

// Sync states, named as the rest of the program reads them.
enum class SyncState { Stopped, Prepared, Syncing, Error, Reconnecting };
QString syncStateName(SyncState s); // "STOPPED", "PREPARED", "SYNCING", "ERROR", "RECONNECTING"

constexpr int SYNC_TIMELINE_LIMIT = 20;
constexpr int TURN_CHECK_INTERVAL_MS = 10 * 60 * 1000;
constexpr int SYNC_LONG_POLL_MS = 30000;
constexpr int SYNC_BACKOFF_MAX_MS = 30000;
// How long one sync answer waits for another process to release the sync store before it is
// fetched again later (the wait blocks the thread the client runs on).
constexpr int STORE_LOCK_WAIT_MS = 1000;
// Failed syncs in a row before the state turns from "RECONNECTING" to "ERROR".
constexpr int SYNC_ERROR_THRESHOLD = 3;

struct ClientOptions {
  QString baseUrl;
  QString userId;
  QString deviceId;
  QString accessToken;
  QString refreshToken;
  std::optional<qint64> accessTokenExpiresAtMs;
  // SQLite file of the sync store; empty keeps everything in memory only.
  QString storePath;
  EncryptionHook *encryption = nullptr;
  RequestGate *gate = nullptr;
  TokenRefreshFunction refresh;
  // Seal and open the stored form of messages queued in encrypted rooms, so that their clear
  // text never reaches the disk; without them such messages are kept in memory only.
  std::function<std::optional<QString>(const QString &)> sealQueued;
  std::function<std::optional<QString>(const QString &)> openQueued;
};

struct LoginResult {
  QString userId;
  QString deviceId;
  QString accessToken;
  QString refreshToken;
  std::optional<qint64> expiresInMs;
  QString homeserverBaseUrl; // from the answer's well_known, when present
};

class Client : public QObject {
  Q_OBJECT
public:
  using JsonCallback = MatrixApi::JsonCallback;

  explicit Client(ClientOptions options, QObject *parent = nullptr);
  ~Client() override;

  // Password login (m.login.password with an m.id.user identifier), asking for a refresh token.
  static void loginWithPassword(MatrixApi *api, const QString &user, const QString &password,
                                const QString &deviceDisplayName, std::function<void(Result<LoginResult>)> done);
  // Any login body (token login, SSO) against POST /login.
  static void login(MatrixApi *api, const QJsonObject &body, std::function<void(Result<LoginResult>)> done);
  // POST /refresh (falls back to the version-1 path on M_UNRECOGNIZED).
  static void refreshAccessToken(MatrixApi *api, const QString &refreshToken,
                                 std::function<void(Result<RefreshedTokens>)> done);

  MatrixApi *api() const { return m_api; }
  QString userId() const { return m_options.userId; }
  QString deviceId() const { return m_options.deviceId; }

  // Restores the model from the sync store (rooms, state, timeline, account data, token).
  // True when the store held a previous sync. Called by `start` when not called before.
  bool loadFromStore();
  void start();
  void stop();
  bool isRunning() const { return m_running; }
  SyncState syncState() const { return m_state; }
  bool isInitialSyncComplete() const { return m_prepared; }
  QString nextBatch() const { return m_nextBatch; }
  // "online", "offline", "unavailable": sent with every sync request.
  void setSyncPresence(const QString &presence) { m_syncPresence = presence; }
  // Applies one /sync answer as if the server had sent it (tools and benchmarks; the sync loop
  // does the same with every answer). False when another process held the store: nothing of
  // the answer was applied.
  bool applySyncResponse(const QJsonObject &response) {
    return applySyncAnswer(ParsedSync{response, {}},
                           response.value(QLatin1String("to_device")).toObject().value(QLatin1String("events")).toArray());
  }
  // Applies one answer as `parseSyncAnswer` read it; `toDevice` are its to-device events as
  // the encryption hook handed them back. The sync loop's step after the parse.
  bool applySyncAnswer(const ParsedSync &answer, const QJsonArray &toDevice);
  // Stops syncing and deletes the sync cache only (the session stays).
  void clearCache();

  // Model
  Room *room(const QString &roomId) const;
  QList<Room *> rooms() const;
  QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
  const PushRuleSet &pushRules() const { return m_pushRules; }
  QJsonObject presence(const QString &userId) const { return m_presence.value(userId); }
  // m.direct: user ID -> room IDs.
  QHash<QString, QStringList> directChats() const;
  PushActions evaluatePush(const Room &room, const QJsonObject &event) const;
  // Tries again to decrypt the events that failed, in one room ("" for all) and of one Megolm
  // session ("" for all). Installed as the hook's onRoomKeysReceived when the hook left it
  // empty; otherwise the owner of the hook calls it when room keys arrive.
  void retryDecryption(const QString &roomId, const QString &sessionId);
  // Tries again every event of the window that is still encrypted (failed or not yet answered),
  // newest first, in one room ("" for every room); `done` gets the number of attempts once all
  // of them have settled. For after a key import.
  void decryptAllEvents(const QString &roomId, std::function<void(int attempted)> done);
  // Decrypts an event that is not in the window (a thread's relations answer, a context
  // page). Without an encryption hook the outcome is the failure "no_crypto".
  void decryptEvent(const QString &roomId, const QJsonObject &event, std::function<void(DecryptionOutcome)> done);
  // The settings the encryption hook was last given for the room, from its current state.
  RoomEncryptionSettings encryptionSettings(const QString &roomId) const;
  // Who receives the room key of a send: joined members, plus invited ones where the history
  // visibility lets them read it.
  QStringList keyRecipients(const QString &roomId) const;
  // The room crypto step of a send (also the app crypto API's room encryption): members
  // loaded, settings given, encrypted by the hook for every key recipient.
  void encryptForRoom(const QString &roomId, const QString &type, const QJsonObject &content,
                      std::function<void(Result<QJsonObject>)> done);

  // Timeline
  // Loads up to `limit` older events; `done` gets the number added (0 at the room's creation).
  void paginateBack(const QString &roomId, int limit, std::function<void(Result<int>)> done);
  // Queues an event; returns its transaction ID. The local echo appears at once; `done` is
  // called once, when the server accepted the event or the send failed (see SendQueue).
  QString sendEvent(const QString &roomId, const QString &type, const QJsonObject &content, SendDone done = {});
  QString sendText(const QString &roomId, const QString &body);
  bool retrySend(const QString &roomId, const QString &txnId, SendDone done = {});
  bool cancelSend(const QString &roomId, const QString &txnId);
  void redactEvent(const QString &roomId, const QString &eventId, const QString &reason, JsonCallback done);
  void sendReaction(const QString &roomId, const QString &eventId, const QString &key);

  // Members
  void loadMembers(const QString &roomId, std::function<void(Result<Unit>)> done);

  // Receipts, typing, read markers
  void sendReceipt(const QString &roomId, const QString &eventId, const QString &receiptType, JsonCallback done,
                   const QString &threadId = {});
  void setReadMarkers(const QString &roomId, const QString &fullyRead, const QString &read, bool privateRead,
                      JsonCallback done);
  void sendTyping(const QString &roomId, bool typing, int timeoutMs, JsonCallback done);

  // Account data
  void setAccountData(const QString &type, const QJsonObject &content, JsonCallback done);
  void setRoomAccountData(const QString &roomId, const QString &type, const QJsonObject &content, JsonCallback done);
  // The server's current content of one type (M_NOT_FOUND when the user has none).
  void getAccountData(const QString &type, JsonCallback done);

  // Presence, profile
  void setPresence(const QString &presence, const QString &statusMsg, JsonCallback done);
  void getPresence(const QString &userId, JsonCallback done);
  void getProfile(const QString &userId, JsonCallback done);
  void setDisplayName(const QString &name, JsonCallback done);
  void setAvatarUrl(const QString &mxc, JsonCallback done);

  // Rooms and membership
  void createRoom(const QJsonObject &body, JsonCallback done);
  void joinRoom(const QString &roomIdOrAlias, const QStringList &viaServers, JsonCallback done);
  void leaveRoom(const QString &roomId, JsonCallback done);
  void forgetRoom(const QString &roomId, JsonCallback done);
  void invite(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done);
  void kick(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done);
  void ban(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done);
  void unban(const QString &roomId, const QString &userId, JsonCallback done);
  void sendStateEvent(const QString &roomId, const QString &type, const QString &stateKey, const QJsonObject &content,
                      JsonCallback done);
  void getStateEvent(const QString &roomId, const QString &type, const QString &stateKey, JsonCallback done);

  // Server queries
  void getCapabilities(JsonCallback done);
  void getMediaConfig(JsonCallback done);
  void getVersions(JsonCallback done);
  void publicRooms(const QJsonObject &filterBody, const QString &server, JsonCallback done);
  void getTurnServers(JsonCallback done);
  // Relay credentials of the homeserver: fetched by `checkTurnServers` and every 10 minutes
  // while the client runs; valid until their ttl passes.
  void checkTurnServers(std::function<void(Result<Unit>)> done);
  bool hasValidTurnServers() const;
  QJsonObject turnServers() const { return m_turnServers; }
  void requestOpenIdToken(JsonCallback done);
  void getPushRules(JsonCallback done);
  // One global push rule of `kind` ("override", "room", ...): added or replaced, or deleted.
  void putPushRule(const QString &kind, const QString &ruleId, const QJsonObject &rule, JsonCallback done);
  void deletePushRule(const QString &kind, const QString &ruleId, JsonCallback done);
  void getRelations(const QString &roomId, const QString &eventId, const QString &relType, const QString &eventType,
                    const QString &from, int limit, JsonCallback done);
  // The room's thread roots, newest activity first (`include` "all" or "participated").
  void getThreads(const QString &roomId, const QString &include, const QString &from, int limit, JsonCallback done);
  void getEventContext(const QString &roomId, const QString &eventId, int limit, JsonCallback done);
  void getEvent(const QString &roomId, const QString &eventId, JsonCallback done);
  void getMessages(const QString &roomId, const QString &from, const QString &dir, int limit, JsonCallback done);
  // dir "f" or "b"
  void timestampToEvent(const QString &roomId, qint64 ts, const QString &dir, JsonCallback done);
  void sendToDevice(const QString &eventType, const QJsonObject &messages, JsonCallback done);
  void logout(JsonCallback done);

  // Local repairs the program applies where a homeserver's answers are incomplete
  // (client_local_repairs.cpp): set the own membership of a room, re-apply a member event whose
  // content was completed locally, and mark an event redacted whose redaction arrived without
  // a target. `markRedactedLocally` is false when the event is unknown or already redacted.
  void setAssumedMembership(const QString &roomId, const QString &membership);
  void applyMemberEventLocally(const QString &roomId, const QJsonObject &memberEvent);
  bool markRedactedLocally(const QString &roomId, const QString &eventId);

signals:
  // Every change of the model, once it is complete (and stored): one per sync answer after
  // the store's commit with unread counts recounted, and one for each change between syncs.
  // New events, membership, rooms, account data, to-device events, state, receipts, typing,
  // presence, unread counts, gaps and the send queue's progress reach everyone this way only.
  void changesApplied(const hv::matrix::ChangeSet &changes);
  void syncStateChanged(hv::matrix::SyncState state, hv::matrix::SyncState previous);
  void sessionLoggedOut(const hv::Error &error);
  // Room keys of a Megolm session arrived; the window's failed events are being retried.
  // Views holding events outside the window (threads' relations) decrypt theirs again.
  void roomKeysReceived(const QString &roomId, const QString &sessionId);
  void syncError(const hv::Error &error);

private:
  struct Pending;
  void setState(SyncState s);
  void syncOnce();
  void onSyncAnswer(quint64 generation, Result<ApiResponse> r);
  void onSyncParsed(quint64 generation, const ParsedSync &answer);
  void scheduleRetry(const Error &e);
  // The sync store's write lock is held by another connection right now.
  bool storeLockedOut();
  void retryLockedStore();
  // The model as the sync applier changes it.
  SyncModel model();
  // Announces a change as `changesApplied`, with the room settings handed to the hook first.
  void publish(const ChangeSet &changes);
  // Builds one room from the store; safe to run on a worker thread (reads only shared state).
  std::unique_ptr<Room> buildStoredRoom(StoredRoom &sr) const;
  void requestDecryption(const QString &roomId, const QJsonObject &event, std::function<void()> settled = {});
  // Hands the room's encryption settings to the hook when they differ from the last ones given.
  void updateEncryptionSettings(const Room &room);
  void setOwnMembership(Room &room, const QString &membership, RoomChanges &out);

  QString newTxnId() { return m_sendQueue->newTxnId(); }

  void simple(const QByteArray &method, const QString &path, std::optional<QJsonObject> body, JsonCallback done,
              QUrlQuery query = {}, QStringList fallbacks = {});

  ClientOptions m_options;
  MatrixApi *m_api;
  SyncStore m_store;
  bool m_storeLoaded = false;
  RoomMap m_rooms;
  QHash<QString, QJsonObject> m_accountData;
  QHash<QString, QJsonObject> m_presence;
  PushRuleSet m_pushRules;
  QString m_nextBatch;
  QString m_syncPresence;
  SyncState m_state = SyncState::Stopped;
  bool m_running = false;
  bool m_prepared = false;
  bool m_applying = false;
  quint64 m_syncRequest = 0;
  quint64 m_generation = 0;
  int m_failures = 0;
  int m_lockedRetries = 0;
  QTimer m_retryTimer;
  QHash<QString, int> m_pagination; // room -> requests in flight
  QTimer m_turnTimer;
  QJsonObject m_turnServers;
  qint64 m_turnExpiresAtMs = 0;
  SendQueue *m_sendQueue = nullptr;
  QHash<QString, RoomEncryptionSettings> m_encryptionSettings; // room -> as last given to the hook
  // Counts room-key arrivals: a decryption that fails after keys arrived meanwhile is retried.
  quint64 m_roomKeyEpoch = 0;
};

} // namespace hv::matrix

Q_DECLARE_METATYPE(hv::matrix::SyncState)
Q_DECLARE_METATYPE(hv::matrix::DeliveryState)
