/*
 * Keeps the in-memory room model of one Matrix session in step with the homeserver and the disk
 * cache. start() restores the cache, resumes the send queue and enters the sync loop: syncOnce
 * asks, onSyncAnswer parses on a worker, onSyncParsed passes to-device events through the
 * encryption hook, applySyncAnswer updates model and store, and the next request follows. Failures
 * come back to syncOnce through m_retryTimer. Model changes reach the views as a ChangeSet through
 * publish(). m_generation ties late answers to the run that asked for them, so stop() only has to
 * raise it.
 */
#include "matrix/client.h"

#include "core/logger.h"
#include "matrix/events.h"
#include "matrix/ids.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <numeric>

namespace hv::matrix {
namespace {

const log::levelled::Logger &logger() {
  static const auto l = log::levelled::createLogger(QStringLiteral("MatrixClient"));
  return l;
}

const QString C = QStringLiteral("/_matrix/client/v3");

// With lazy loading the server sends member events only for the senders it shows, so a room's
// member list is incomplete until loadMembers has run. Thread notifications are asked for
// separately, which lets unread counts be kept per thread.
QString syncFilter() {
  const QJsonObject timeline{{QStringLiteral("limit"), SYNC_TIMELINE_LIMIT},
                             {QStringLiteral("lazy_load_members"), true},
                             {QStringLiteral("unread_thread_notifications"), true}};
  const QJsonObject state{{QStringLiteral("lazy_load_members"), true}};
  const QJsonObject room{{QStringLiteral("timeline"), timeline}, {QStringLiteral("state"), state}};
  return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("room"), room}}).toJson(QJsonDocument::Compact));
}

// A missing count reads as 0, so an absent object gives the same result as a room without unread
// events.
UnreadCounts countsFrom(const QJsonObject &o) {
  return UnreadCounts{o.value(QLatin1String("notification_count")).toInt(),
                      o.value(QLatin1String("highlight_count")).toInt()};
}

} // namespace

QString syncStateName(SyncState s) {
  switch (s) {
  case SyncState::Stopped: return QStringLiteral("STOPPED");
  case SyncState::Prepared: return QStringLiteral("PREPARED");
  case SyncState::Syncing: return QStringLiteral("SYNCING");
  case SyncState::Error: return QStringLiteral("ERROR");
  case SyncState::Reconnecting: return QStringLiteral("RECONNECTING");
  }
  // Reached only by a value outside the enum; the switch has no default, so the compiler can warn
  // when a new state lacks a name.
  return QString();
}

// ---- lifecycle --------------------------------------------------------------------------

Client::Client(ClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_api(new MatrixApi(m_options.baseUrl, this)) {
  // Signal arguments of these types can cross a queued connection only once they are registered.
  qRegisterMetaType<hv::matrix::SyncState>();
  qRegisterMetaType<hv::matrix::DeliveryState>();
  m_api->setAccessToken(m_options.accessToken);
  m_api->setRefreshToken(m_options.refreshToken);
  m_api->setAccessTokenExpiry(m_options.accessTokenExpiresAtMs);
  m_api->setRequestGate(m_options.gate);
  if (m_options.refresh)
    m_api->setTokenRefreshFunction(m_options.refresh);
  // Stopped before the signal goes out, so listeners already find the sync loop ended and no retry
  // is waiting.
  connect(m_api, &MatrixApi::sessionLoggedOut, this, [this](const Error &e) {
    stop();
    emit sessionLoggedOut(e);
  });
  // A handler that is already set is left in place. The hook comes from the options and may call
  // back after this client is gone, which the QPointer turns into a no-op.
  if (m_options.encryption && !m_options.encryption->onRoomKeysReceived) {
    QPointer<Client> self(this);
    m_options.encryption->onRoomKeysReceived = [self](const QString &roomId, const QString &sessionId) {
      if (self)
        self->retryDecryption(roomId, sessionId);
    };
  }
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &Client::syncOnce);
  m_turnTimer.setInterval(TURN_CHECK_INTERVAL_MS);
  connect(&m_turnTimer, &QTimer::timeout, this, [this] { checkTurnServers({}); });
  // The queue reaches rooms, publishing and encryption through these functions, so its changes
  // take the same publish() path as a sync. `encrypt` stays empty when there is no encryption
  // hook.
  SendQueue::Deps deps;
  deps.api = m_api;
  deps.store = &m_store;
  deps.ownUserId = m_options.userId;
  deps.room = [this](const QString &id) { return room(id); };
  deps.rooms = [this] { return rooms(); };
  deps.publish = [this](const ChangeSet &cs) { publish(cs); };
  if (m_options.encryption)
    deps.encrypt = [this](const QString &roomId, const QString &type, const QJsonObject &content,
                          std::function<void(Result<QJsonObject>)> done) {
      encryptForRoom(roomId, type, content, std::move(done));
    };
  deps.seal = m_options.sealQueued;
  m_sendQueue = new SendQueue(std::move(deps), this);
}

// The sync request's callback holds a bare `this`; cancelling guarantees that it is never called
// once the client is gone.
Client::~Client() {
  m_generation++;
  m_api->cancelAll();
}

// Returns whether there is a sync token to continue from, not whether rooms were found. The store
// is read once per client; later calls only report the token, which is empty again after
// clearCache().
bool Client::loadFromStore() {
  if (m_storeLoaded)
    return !m_nextBatch.isEmpty();
  m_storeLoaded = true;
  if (m_options.storePath.isEmpty() || !m_store.open(m_options.storePath))
    return false;
  switch (m_store.claim(m_options.userId, m_options.deviceId)) {
  case SyncStore::Claim::Kept:
    break;
  case SyncStore::Claim::Emptied:
    logger().warn(QStringLiteral("the sync cache was another account's or device's and is dropped"));
    break;
  case SyncStore::Claim::Refused:
    // Someone else's cache that cannot be emptied is neither shown nor written to.
    logger().error(QStringLiteral("the sync cache is another account's and cannot be emptied: ") + m_store.lastError());
    m_store.close();
    return false;
  }
  StoredSync s = m_store.load();
  m_nextBatch = s.nextBatch;
  m_accountData = std::move(s.accountData);
  // Must be set before the rooms are built, because buildStoredRoom counts unread events with
  // these rules.
  m_pushRules = PushRuleSet::fromAccountData(m_accountData.value(QStringLiteral("m.push_rules")));
  // Rooms are independent of each other: build them in parallel, then publish them here.
  std::vector<std::unique_ptr<Room>> built(size_t(s.rooms.size()));
  // Each job handles one index and writes only its own slot of `built`, so the slots need no lock.
  // blockingMap returns when all jobs are done, and only then does this thread touch the results.
  QList<int> order(s.rooms.size());
  std::iota(order.begin(), order.end(), 0);
  QtConcurrent::blockingMap(order, [&](int i) { built[size_t(i)] = buildStoredRoom(s.rooms[i]); });
  QList<QPair<QString, QJsonObject>> toDecrypt;
  // These entries carry only `created`, which publish() does not take as a reason to update
  // encryption settings; the separate loop below does that for the restored rooms.
  ChangeSet restored;
  for (auto &room : built) {
    const QString id = room->id();
    if (!ids::isRoomId(id))
      continue; // cached by an older version that accepted it
    // Collected here because `room` is moved into the model further down. The requests wait until
    // every room is in place and published, so a result finds its room and the views already know
    // the event.
    for (const TimelineItem &it : room->m_timeline)
      if (eventType(it.event) == QLatin1String("m.room.encrypted"))
        toDecrypt.append({id, it.event});
    m_rooms.emplace(id, std::move(room));
    restored.touch(id).created = true;
  }
  // Restored rooms are new to the views; their membership did not change.
  for (const RoomChanges &rc : restored.rooms())
    updateEncryptionSettings(*room(rc.roomId));
  publish(restored);
  for (const auto &[roomId, ev] : toDecrypt)
    requestDecryption(roomId, ev);
  return !m_nextBatch.isEmpty();
}

// Runs on a worker thread, several at once: it may change only its own room and `sr`, and may only
// read the client's fields. It moves data out of `sr`, which is spent afterwards.
std::unique_ptr<Room> Client::buildStoredRoom(StoredRoom &sr) const {
  auto room = std::make_unique<Room>(sr.roomId);
  Room &r = *room;
  r.m_membership = sr.membership;
  const QJsonObject &info = sr.info;
  for (const QJsonValue &h : info.value(QLatin1String("heroes")).toArray())
    r.m_heroes << h.toString();
  // -1 marks a count that was never stored, which differs from a stored count of 0.
  r.m_summaryJoined = info.value(QLatin1String("joined")).toInt(-1);
  r.m_summaryInvited = info.value(QLatin1String("invited")).toInt(-1);
  r.m_serverUnread = countsFrom(info.value(QLatin1String("unread")).toObject());
  const QJsonObject threads = info.value(QLatin1String("threads")).toObject();
  for (auto it = threads.begin(); it != threads.end(); ++it)
    r.m_threadUnread.insert(it.key(), countsFrom(it.value().toObject()));
  r.m_membersLoaded = info.value(QLatin1String("members_loaded")).toBool();
  r.m_reachedCreation = info.value(QLatin1String("reached_creation")).toBool();
  for (const QJsonObject &e : sr.state)
    r.applyState(e);
  // The token has to match the oldest event in the window, since paginateBack continues from it.
  // With stored events the timeline's own token is used; without them the one saved with the room.
  r.m_prevBatch = sr.timeline.isEmpty() ? info.value(QLatin1String("prev_batch")).toString() : sr.timelineToken;
  // Push actions wait for the unread count (recountUnread below reads only the newest events);
  // only events that relate to another are read whole here, for the relation index.
  for (CompactEvent &e : sr.timeline) {
    TimelineItem item;
    item.event = std::move(e);
    // An event's number is m_frontNumber plus its position, and the size before push_back is that
    // position: with a front number of 0 the third event gets 2. Adding events at the front later
    // lowers m_frontNumber and leaves the numbers already given valid.
    r.m_eventIndex.insert(item.event.id(), r.m_frontNumber + qint64(r.m_timeline.size()));
    if (!item.event.relType().isEmpty() && !item.event.relTarget().isEmpty() && !item.event.redacted())
      r.m_relations.add(item.event);
    r.m_timeline.push_back(std::move(item));
  }
  r.m_accountData = std::move(sr.accountData);
  // The timestamp is read as a double because milliseconds since the epoch do not fit in the 32
  // bits of toInt(), while a double holds them exactly.
  for (const QJsonObject &rc : sr.receipts)
    r.m_receipts[rc.value(QLatin1String("type")).toString()].insert(
        rc.value(QLatin1String("user")).toString(),
        Receipt{rc.value(QLatin1String("event_id")).toString(),
                static_cast<qint64>(rc.value(QLatin1String("ts")).toDouble()),
                rc.value(QLatin1String("thread_id")).toString()});
  for (const QJsonObject &o : sr.outbox) {
    QJsonObject content = o.value(QLatin1String("content")).toObject();
    if (content.contains(QLatin1String(SEALED_CONTENT_KEY))) {
      const auto opened = m_options.openQueued
                              ? m_options.openQueued(content.value(QLatin1String(SEALED_CONTENT_KEY)).toString())
                              : std::nullopt;
      const QJsonDocument doc = opened ? QJsonDocument::fromJson(opened->toUtf8()) : QJsonDocument();
      if (!doc.isObject()) {
        // Another key (a rebuilt profile): the message cannot be read back, so it is not sent.
        logger().warn(QStringLiteral("a stored queued message could not be opened and is left out"));
        continue;
      }
      content = doc.object();
    }
    LocalEcho e = SendQueue::makeEcho(m_options.userId, sr.roomId, o.value(QLatin1String("txn_id")).toString(), o.value(QLatin1String("type")).toString(),
                           content);
    // Only a failed send gets its stored state and error back; other entries keep the state
    // makeEcho gives them and are left to resumeAll() in start().
    if (o.value(QLatin1String("state")).toString() == QLatin1String("failed")) {
      e.state = DeliveryState::Failed;
      e.error = o.value(QLatin1String("error")).toString();
    }
    r.m_echoes.append(e);
  }
  // Both come last because they work on what was filled in above: the state and summary for the
  // name, the timeline and receipts for the unread count.
  r.recomputeName(m_options.userId);
  r.recountUnread(m_options.userId, m_pushRules);
  return room;
}

void Client::start() {
  if (m_running)
    return;
  // Has to come before syncOnce, which decides by m_nextBatch between an initial and an
  // incremental sync.
  const bool cached = loadFromStore();
  m_running = true;
  m_failures = 0;
  m_turnTimer.start();
  if (cached && !m_prepared) {
    // Everything from disk is in the model: usable now, the incremental sync follows.
    m_prepared = true;
    setState(SyncState::Prepared);
  }
  // Messages left in the queue by the previous run go out with their original transaction IDs.
  m_sendQueue->resumeAll();
  syncOnce();
}

// Cancelling stops only the HTTP request. An answer already being parsed or decrypted still comes
// back, and the raised generation makes its callback drop it.
void Client::stop() {
  m_running = false;
  ++m_generation;
  m_retryTimer.stop();
  m_turnTimer.stop();
  if (m_syncRequest) {
    m_api->cancel(m_syncRequest);
    m_syncRequest = 0;
  }
  setState(SyncState::Stopped);
}

// Stopped first, so that no answer on its way can refill the model. This destroys the Room
// objects, so pointers from room() or rooms() must not be kept across it. With the token gone, the
// next start() begins with an initial sync and reports Prepared again.
void Client::clearCache() {
  stop();
  if (m_store.isOpen())
    m_store.wipe();
  m_rooms.clear();
  m_accountData.clear();
  m_presence.clear();
  m_pushRules = PushRuleSet();
  m_nextBatch.clear();
  m_prepared = false;
}

void Client::setState(SyncState s) {
  if (s == m_state)
    return;
  const SyncState prev = m_state;
  // Stored before the signal, so a listener that asks for the state sees the new one.
  m_state = s;
  emit syncStateChanged(s, prev);
}

// ---- sync loop --------------------------------------------------------------------------

void Client::syncOnce() {
  // At most one sync request is out at a time, even if the retry timer and another caller both
  // arrive here.
  if (!m_running || m_syncRequest)
    return;
  ApiRequest req;
  req.path = C + QStringLiteral("/sync");
  // Encoded by hand because QUrlQuery leaves a plain '+' as it is, and servers read that as a
  // space.
  req.query.addQueryItem(QStringLiteral("filter"), QString::fromLatin1(QUrl::toPercentEncoding(syncFilter())));
  // The server may hold the request only once the loop runs steadily. After a start, a failure or
  // the first applied answer the timeout is 0, so the server answers at once and the state can
  // move on to Syncing.
  const bool longPoll = !m_nextBatch.isEmpty() && m_failures == 0 && m_state == SyncState::Syncing;
  int timeout = longPoll ? SYNC_LONG_POLL_MS : 0;
  // The result lies between 1 and 997 ms; a clock value of 1000 gives 1 + 3 = 4.
  if (m_nextBatch.isEmpty()) {
    // Synapse answers a repeated identical initial sync from its response cache for minutes,
    // which after a cache wipe would hide rooms joined meanwhile. The timeout is part of its
    // cache key and an initial sync never waits, so a varying one gets a fresh answer.
    timeout = 1 + int(QDateTime::currentMSecsSinceEpoch() % 997);
  }
  req.query.addQueryItem(QStringLiteral("timeout"), QString::number(timeout));
  if (!m_nextBatch.isEmpty())
    req.query.addQueryItem(QStringLiteral("since"), QString::fromLatin1(QUrl::toPercentEncoding(m_nextBatch)));
  if (!m_syncPresence.isEmpty())
    req.query.addQueryItem(QStringLiteral("set_presence"), m_syncPresence);
  // Waits 30 s longer than the longest poll, so a quiet poll ends with the server's empty answer
  // and not with a local timeout.
  req.timeoutMs = SYNC_LONG_POLL_MS + 30000;
  const quint64 gen = m_generation;
  m_syncRequest = m_api->requestRaw(std::move(req), [this, gen](Result<ApiResponse> r) {
    // Cleared before the answer is handled, otherwise the next syncOnce would take this request
    // for one still running and return.
    m_syncRequest = 0;
    onSyncAnswer(gen, std::move(r));
  });
}

void Client::onSyncAnswer(quint64 gen, Result<ApiResponse> r) {
  if (gen != m_generation || !m_running)
    return;
  if (!r) {
    scheduleRetry(r.error());
    return;
  }
  // Parsing a large initial sync takes long enough to stall the interface: do it on a worker.
  auto *watcher = new QFutureWatcher<ParsedSync>(this);
  // Connected before setFuture, so a parse that finishes at once is not missed. The watcher lives
  // on this thread, which brings the result back from the worker to the thread that owns the
  // model.
  connect(watcher, &QFutureWatcher<ParsedSync>::finished, this, [this, watcher, gen] {
    watcher->deleteLater();
    onSyncParsed(gen, watcher->result());
  });
  watcher->setFuture(QtConcurrent::run([body = std::move(r.value().body)]() mutable { return parseSyncAnswer(std::move(body)); }));
}

void Client::onSyncParsed(quint64 gen, const ParsedSync &answer) {
  if (gen != m_generation || !m_running)
    return;
  const QJsonObject &response = answer.response;
  // Without a new token the loop could not continue after this answer, so it counts as a failed
  // sync and none of it is applied.
  if (!response.contains(QLatin1String("next_batch"))) {
    scheduleRetry(Error::make(QStringLiteral("Sync answer without next_batch"), QStringLiteral("invalid_json")));
    return;
  }
  // Another process holds the sync store: nothing of this answer is taken (not even by the
  // crypto machine), and the same since-token is asked again once the store is free, so no
  // sync is applied in memory but missing on disk.
  if (storeLockedOut()) {
    retryLockedStore();
    return;
  }
  // The encryption hook may call this later, so it holds its own copy of the answer and checks the
  // generation again: stop() may have run in between.
  auto proceed = [this, gen, answer](const QJsonArray &toDevice) {
    if (gen != m_generation || !m_running)
      return;
    if (!applySyncAnswer(answer, toDevice)) {
      retryLockedStore();
      return;
    }
    m_lockedRetries = 0;
    m_failures = 0;
    // A start without a cache reports Prepared on the first applied answer and Syncing on the
    // second. After a cached start m_prepared is already true, so the first answer leads straight
    // to Syncing.
    if (!m_prepared) {
      m_prepared = true;
      setState(SyncState::Prepared);
    } else {
      setState(SyncState::Syncing);
    }
    if (m_options.encryption)
      m_options.encryption->processOutgoingRequests();
    // The server answers again: anything waiting in the send queue goes now.
    m_sendQueue->resumeQueued();
    syncOnce();
  };
  // The hook sees the to-device events before the timeline is applied, since they can carry the
  // room keys that this answer's encrypted events need.
  if (m_options.encryption) {
    SyncCryptoChanges ch;
    ch.toDeviceEvents = response.value(QLatin1String("to_device")).toObject().value(QLatin1String("events")).toArray();
    ch.deviceLists = response.value(QLatin1String("device_lists")).toObject();
    ch.oneTimeKeyCounts = response.value(QLatin1String("device_one_time_keys_count")).toObject();
    const QJsonValue fb = response.value(QLatin1String("device_unused_fallback_key_types"));
    if (fb.isArray())
      ch.unusedFallbackKeys = fb.toArray();
    ch.nextBatch = response.value(QLatin1String("next_batch")).toString();
    QPointer<Client> self(this);
    m_options.encryption->receiveSyncChanges(ch, [self, proceed](QJsonArray decrypted) {
      if (self)
        proceed(decrypted);
    });
  } else {
    proceed(response.value(QLatin1String("to_device")).toObject().value(QLatin1String("events")).toArray());
  }
}

// Counts the failure, reports it and plans the next try. The state is Reconnecting until
// SYNC_ERROR_THRESHOLD failures in a row, then Error; an applied answer sets the count back to 0.
void Client::scheduleRetry(const Error &e) {
  ++m_failures;
  logger().warn(QStringLiteral("sync failed (%1): %2").arg(m_failures).arg(e.message));
  emit syncError(e);
  if (!m_running)
    return; // the session ended (token rejected)
  setState(m_failures >= SYNC_ERROR_THRESHOLD ? SyncState::Error : SyncState::Reconnecting);
  // The wait doubles from 1000 ms: the third failure gives 4000, the sixth and later ones 32000,
  // unless SYNC_BACKOFF_MAX_MS is lower. A server hint replaces this value and is kept between 100
  // ms and 2 minutes, so a hint of 20 becomes 100.
  qint64 delay = std::min<qint64>(SYNC_BACKOFF_MAX_MS, 1000LL << std::min(m_failures - 1, 5));
  if (e.retryAfterMs)
    delay = std::clamp<qint64>(*e.retryAfterMs, 100, 120000);
  m_retryTimer.start(int(delay));
}

// Finds out by opening a transaction and rolling it back at once. Only a lock counts: with a
// closed store, or one that fails for another reason, the sync goes on.
bool Client::storeLockedOut() {
  if (!m_store.isOpen())
    return false;
  if (m_store.tryBegin(STORE_LOCK_WAIT_MS)) {
    m_store.rollback();
    return false;
  }
  return m_store.lockedOut();
}

// Waits 500 ms, then 1000, 2000 and so on up to 32000 at the seventh try, within
// SYNC_BACKOFF_MAX_MS. m_failures and the sync state stay as they are, because the server did
// answer.
void Client::retryLockedStore() {
  ++m_lockedRetries;
  logger().warn(QStringLiteral("sync store is locked by another process (%1); the sync is fetched again").arg(m_lockedRetries));
  m_retryTimer.start(int(std::min<qint64>(SYNC_BACKOFF_MAX_MS, 500LL << std::min(m_lockedRetries - 1, 6))));
}

SyncModel Client::model() {
  return SyncModel{m_rooms, m_accountData, m_presence, m_pushRules, m_store, m_options.userId};
}

// Returns false only when the store is locked, and then before anything was changed, so the caller
// can fetch the same answer again. With a closed store the answer is applied in memory alone.
bool Client::applySyncAnswer(const ParsedSync &answer, const QJsonArray &toDevice) {
  const bool tx = m_store.isOpen() && m_store.begin();
  // Locked between the check and now: the answer is left whole for the next attempt.
  if (m_store.isOpen() && !tx && m_store.lockedOut())
    return false;
  // While this is set loadMembers opens no transaction of its own, which would collide with the
  // one open here.
  m_applying = true;
  ChangeSet cs = SyncApplier(model()).apply(answer.response, &answer);
  cs.toDevice = toDevice;
  m_nextBatch = cs.nextBatch;
  if (tx) {
    // The token is written in the same transaction as the rooms, so the disk never holds a token
    // newer than the events stored with it.
    m_store.setNextBatch(m_nextBatch);
    // Sends the answer confirmed leave the stored queue with it.
    for (const RoomChanges &rc : cs.rooms())
      for (const ConfirmedSend &c : rc.confirmedSends)
        m_store.deleteOutgoing(c.txnId);
    if (!m_store.commit()) {
      logger().error(QStringLiteral("sync store commit failed: ") + m_store.lastError());
      m_store.rollback();
    }
  }
  m_applying = false;
  // The model is complete and stored: what is left needs no transaction.
  for (const RoomChanges &rc : cs.rooms())
    if (Room *r = room(rc.roomId))
      for (const ConfirmedSend &c : rc.confirmedSends)
        m_sendQueue->confirmedBySync(*r, c.txnId, c.eventId);
  publish(cs);
  for (const RoomChanges &rc : cs.rooms()) {
    // Only now are the hook's calls made, so whatever they change in the model comes after this
    // sync's change set.
    if (m_options.encryption && !rc.trackedUsers.isEmpty())
      m_options.encryption->updateTrackedUsers(QStringList(rc.trackedUsers.begin(), rc.trackedUsers.end()));
    for (const QJsonObject &e : rc.toDecrypt)
      requestDecryption(rc.roomId, e);
  }
  return true;
}

void Client::publish(const ChangeSet &cs) {
  // Encryption settings follow the state before anyone sends in answer to the change.
  for (const RoomChanges &rc : cs.rooms())
    if (rc.roomChanged || !rc.state.isEmpty())
      if (const Room *r = room(rc.roomId))
        updateEncryptionSettings(*r);
  emit changesApplied(cs);
}

// Several changes can fall into one change set. Going from invite to join to leave reports `leave`
// with `invite` as the previous value, because only the first change records it.
void Client::setOwnMembership(Room &room, const QString &membership, RoomChanges &out) {
  if (room.m_membership == membership)
    return;
  if (!out.membership)
    out.previousMembership = room.m_membership;
  out.membership = membership;
  room.m_membership = membership;
}

PushActions Client::evaluatePush(const Room &room, const QJsonObject &event) const {
  return evaluatePushFor(m_pushRules, m_options.userId, room, event);
}

// ---- model access -----------------------------------------------------------------------

Room *Client::room(const QString &roomId) const {
  // The room stays owned by m_rooms. Callbacks that run later keep the room ID and look it up
  // again, since clearCache may have destroyed the object meanwhile.
  const auto it = m_rooms.find(roomId);
  return it == m_rooms.end() ? nullptr : it->second.get();
}

QList<Room *> Client::rooms() const {
  QList<Room *> out;
  out.reserve(qsizetype(m_rooms.size()));
  for (const auto &[id, r] : m_rooms)
    out << r.get();
  return out;
}

// Turns the m.direct account data, an object from user ID to a list of room IDs, into a hash.
// Entries that are not strings are skipped; a user whose value is no list stays with an empty one.
QHash<QString, QStringList> Client::directChats() const {
  QHash<QString, QStringList> out;
  const QJsonObject d = m_accountData.value(QStringLiteral("m.direct"));
  for (auto it = d.begin(); it != d.end(); ++it) {
    QStringList rooms;
    for (const QJsonValue &v : it.value().toArray())
      if (v.isString())
        rooms << v.toString();
    out.insert(it.key(), rooms);
  }
  return out;
}

// ---- back-pagination and members --------------------------------------------------------

void Client::paginateBack(const QString &roomId, int limit, std::function<void(Result<int>)> done) {
  Room *r = room(roomId);
  if (!r) {
    done(Error::make(QStringLiteral("Unknown room"), QStringLiteral("unknown_room")));
    return;
  }
  if (r->m_reachedCreation) {
    done(0);
    return;
  }
  ApiRequest req;
  req.path = C + QStringLiteral("/rooms/%1/messages").arg(MatrixApi::encode(roomId));
  req.query.addQueryItem(QStringLiteral("dir"), QStringLiteral("b"));
  req.query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  // Without a token the server starts from the newest events; the ones already in the window are
  // skipped below by their ID.
  if (!r->m_prevBatch.isEmpty())
    req.query.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(r->m_prevBatch)));
  req.query.addQueryItem(QStringLiteral("filter"),
                         QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("{\"lazy_load_members\":true}"))));
  // Kept to recognise a page that no longer fits. If two calls start from the same token, the
  // first answer moves m_prevBatch on and the second is dropped with 0 added.
  const QString from = r->m_prevBatch;
  QPointer<Client> self(this);
  m_api->request(std::move(req), [self, roomId, from, done = std::move(done)](Result<QJsonObject> res) {
    if (!self)
      return;
    Room *rm = self->room(roomId);
    if (!res || !rm) {
      done(res ? Result<int>(Error::make(QStringLiteral("Unknown room"))) : Result<int>(res.error()));
      return;
    }
    if (rm->m_prevBatch != from) {
      done(0); // a gap reset the window meanwhile; this page no longer fits
      return;
    }
    const QJsonObject &o = res.value();
    for (const QJsonValue &v : o.value(QLatin1String("state")).toArray()) {
      const QJsonObject e = v.toObject();
      // Lazy-loaded members of older senders: never overwrite newer state.
      if (rm->stateEvent(eventType(e), stateKey(e)).isEmpty()) {
        rm->applyState(e);
        if (self->m_store.isOpen())
          self->m_store.putState(roomId, e);
      }
    }
    int added = 0;
    QList<QJsonObject> decrypt;
    ChangeSet cs;
    RoomChanges &rc = cs.touch(roomId);
    for (const QJsonValue &v : o.value(QLatin1String("chunk")).toArray()) {
      const QJsonObject e = v.toObject();
      const QString id = eventId(e);
      if (id.isEmpty() || rm->indexOf(id) >= 0)
        continue;
      TimelineItem item;
      item.event = e;
      item.push = self->evaluatePush(*rm, e);
      // The page arrives newest first, so putting each event in front leaves the window oldest
      // first. With a front number of 0, events e9 and e8 get -1 and -2 and the window begins e8,
      // e9; the events already there keep their numbers.
      rm->m_frontNumber -= 1;
      rm->m_eventIndex.insert(id, rm->m_frontNumber);
      rm->m_timeline.push_front(std::move(item));
      rm->m_relations.add(e);
      if (eventType(e) == QLatin1String("m.room.redaction"))
        rm->m_relations.remove(redactsOf(e));
      if (eventType(e) == QLatin1String("m.room.create"))
        rm->m_reachedCreation = true;
      if (eventType(e) == QLatin1String("m.room.encrypted"))
        decrypt << e;
      ++added;
      rc.olderEvents.append(e);
    }
    const QString end = o.value(QLatin1String("end")).toString();
    // The flag also stands for "the server has no more". It must be set when `end` is missing,
    // because the empty token stored below would otherwise make the next call start from the
    // newest events again.
    if (end.isEmpty() || o.value(QLatin1String("chunk")).toArray().isEmpty())
      rm->m_reachedCreation = true;
    rm->m_prevBatch = end;
    SyncApplier(self->model()).finishRoom(*rm, true, rc);
    self->publish(cs);
    // Requested after publishing, so the views know the encrypted event before its decrypted form
    // replaces it.
    for (const QJsonObject &e : decrypt)
      self->requestDecryption(roomId, e);
    done(added);
  });
}

void Client::loadMembers(const QString &roomId, std::function<void(Result<Unit>)> done) {
  ApiRequest req;
  req.path = C + QStringLiteral("/rooms/%1/members").arg(MatrixApi::encode(roomId));
  QPointer<Client> self(this);
  m_api->request(std::move(req), [self, roomId, done = std::move(done)](Result<QJsonObject> res) {
    if (!self)
      return;
    if (!res) {
      done(res.error());
      return;
    }
    Room *r = self->room(roomId);
    if (!r) {
      done(Error::make(QStringLiteral("Unknown room"), QStringLiteral("unknown_room")));
      return;
    }
    QStringList users;
    // A transaction is opened only when no sync is being applied. If none could be opened, the
    // members are still taken into the model but not written to disk.
    const bool tx = self->m_store.isOpen() && !self->m_applying && self->m_store.begin();
    for (const QJsonValue &v : res.value().value(QLatin1String("chunk")).toArray()) {
      const QJsonObject e = v.toObject();
      // Unlike in paginateBack, existing state is overwritten, because this endpoint lists the
      // room's members and not those of an older page.
      r->applyState(e);
      users << stateKey(e);
      if (tx)
        self->m_store.putState(roomId, e);
    }
    r->m_membersLoaded = true;
    ChangeSet cs;
    SyncApplier(self->model()).finishRoom(*r, false, cs.touch(roomId));
    if (tx)
      self->m_store.commit();
    self->publish(cs);
    // Devices matter only where messages are encrypted, so members of other rooms are not tracked.
    if (self->m_options.encryption && r->isEncrypted())
      self->m_options.encryption->updateTrackedUsers(users);
    done(Unit{});
  });
}

// ---- sending ----------------------------------------------------------------------------

QString Client::sendText(const QString &roomId, const QString &body) {
  return sendEvent(roomId, QStringLiteral("m.room.message"),
                   QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}

// sendText and sendReaction end here too, so messages and reactions share one queue.
QString Client::sendEvent(const QString &roomId, const QString &type, const QJsonObject &content, SendDone done) {
  return m_sendQueue->send(roomId, type, content, std::move(done));
}
bool Client::retrySend(const QString &roomId, const QString &txnId, SendDone done) {
  return m_sendQueue->retry(roomId, txnId, std::move(done));
}
bool Client::cancelSend(const QString &roomId, const QString &txnId) { return m_sendQueue->cancel(roomId, txnId); }

void Client::sendReaction(const QString &roomId, const QString &eventId, const QString &key) {
  sendEvent(roomId, QStringLiteral("m.reaction"),
            QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                     {QStringLiteral("event_id"), eventId},
                                                                     {QStringLiteral("key"), key}}}});
}

// ---- receipts, typing, account data -----------------------------------------------------

void Client::sendReceipt(const QString &roomId, const QString &eventId, const QString &receiptType, JsonCallback done,
                         const QString &threadId) {
  // An empty thread ID sends a receipt without `thread_id`, which Matrix treats as unthreaded;
  // "main" is sent as it is and means the main timeline.
  QJsonObject body;
  if (!threadId.isEmpty())
    body.insert(QStringLiteral("thread_id"), threadId);
  if (Room *r = room(roomId)) {
    // Our own read position moves at once, so the counts drop without waiting for the sync.
    // Threaded receipts do not move the room's main read position.
    ChangeSet cs;
    RoomChanges &rc = cs.touch(roomId);
    bool threadRead = false;
    // Only an empty or "main" thread ID moves the room's read position. Any other ID clears the
    // unread count of that thread and notes how far it was read.
    if (threadId.isEmpty() || threadId == QLatin1String("main")) {
      r->m_receipts[receiptType].insert(m_options.userId,
                                        Receipt{eventId, QDateTime::currentMSecsSinceEpoch(), threadId});
      rc.receipts.append({eventId, m_options.userId, receiptType});
    } else {
      // A thread read up to its newest reply has no unread left; the next sync confirms it.
      threadRead = r->m_threadUnread.remove(threadId) > 0;
      r->m_ownThreadRead.insert(threadId, eventId);
    }
    // Compared with the count after the recount, so views hear of a change only if there was one.
    // A cleared thread is reported even when the room's own numbers stay equal.
    const UnreadCounts before = r->m_unread;
    r->recountUnread(m_options.userId, m_pushRules);
    rc.unreadChanged = threadRead || !(before == r->m_unread);
    publish(cs);
  }
  // Sent even when the room is not in the model. The local position has already moved by then;
  // `done` receives the outcome, and this code does not move the position back on an error.
  simple("POST",
         C + QStringLiteral("/rooms/%1/receipt/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(receiptType), MatrixApi::encode(eventId)),
         body, std::move(done));
}

} // namespace hv::matrix
