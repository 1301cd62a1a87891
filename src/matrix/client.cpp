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

QString syncFilter() {
  const QJsonObject timeline{{QStringLiteral("limit"), SYNC_TIMELINE_LIMIT},
                             {QStringLiteral("lazy_load_members"), true},
                             {QStringLiteral("unread_thread_notifications"), true}};
  const QJsonObject state{{QStringLiteral("lazy_load_members"), true}};
  const QJsonObject room{{QStringLiteral("timeline"), timeline}, {QStringLiteral("state"), state}};
  return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("room"), room}}).toJson(QJsonDocument::Compact));
}

UnreadCounts countsFrom(const QJsonObject &o) {
  return UnreadCounts{o.value(QLatin1String("notification_count")).toInt(),
                      o.value(QLatin1String("highlight_count")).toInt()};
}

Result<LoginResult> parseLogin(const QJsonObject &o) {
  LoginResult r;
  r.userId = o.value(QLatin1String("user_id")).toString();
  r.deviceId = o.value(QLatin1String("device_id")).toString();
  r.accessToken = o.value(QLatin1String("access_token")).toString();
  r.refreshToken = o.value(QLatin1String("refresh_token")).toString();
  if (o.value(QLatin1String("expires_in_ms")).isDouble())
    r.expiresInMs = static_cast<qint64>(o.value(QLatin1String("expires_in_ms")).toDouble());
  r.homeserverBaseUrl = o.value(QLatin1String("well_known"))
                            .toObject()
                            .value(QLatin1String("m.homeserver"))
                            .toObject()
                            .value(QLatin1String("base_url"))
                            .toString();
  if (r.userId.isEmpty() || r.accessToken.isEmpty())
    return Error::make(QStringLiteral("Login answer without user ID or access token"), QStringLiteral("invalid_login"));
  return r;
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
  return QString();
}

// ---- login and refresh ------------------------------------------------------------------

void Client::login(MatrixApi *api, const QJsonObject &body, std::function<void(Result<LoginResult>)> done) {
  ApiRequest req;
  req.method = "POST";
  req.path = C + QStringLiteral("/login");
  req.body = body;
  req.authenticated = false;
  api->request(std::move(req), [done = std::move(done)](Result<QJsonObject> r) {
    if (!r)
      done(r.error());
    else
      done(parseLogin(r.value()));
  });
}

void Client::loginWithPassword(MatrixApi *api, const QString &user, const QString &password,
                               const QString &deviceDisplayName, std::function<void(Result<LoginResult>)> done) {
  QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                   {QStringLiteral("identifier"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
                   {QStringLiteral("password"), password},
                   {QStringLiteral("refresh_token"), true}};
  if (!deviceDisplayName.isEmpty())
    body.insert(QStringLiteral("initial_device_display_name"), deviceDisplayName);
  login(api, body, std::move(done));
}

void Client::refreshAccessToken(MatrixApi *api, const QString &refreshToken,
                                std::function<void(Result<RefreshedTokens>)> done) {
  ApiRequest req;
  req.method = "POST";
  req.path = C + QStringLiteral("/refresh");
  req.fallbackPaths = {QStringLiteral("/_matrix/client/v1/refresh")};
  req.body = QJsonObject{{QStringLiteral("refresh_token"), refreshToken}};
  req.authenticated = false;
  api->request(std::move(req), [refreshToken, done = std::move(done)](Result<QJsonObject> r) {
    if (!r) {
      done(r.error());
      return;
    }
    RefreshedTokens t;
    t.accessToken = r.value().value(QLatin1String("access_token")).toString();
    t.refreshToken = r.value().value(QLatin1String("refresh_token")).toString();
    if (t.refreshToken.isEmpty())
      t.refreshToken = refreshToken; // not rotated
    const QJsonValue exp = r.value().value(QLatin1String("expires_in_ms"));
    if (exp.isDouble())
      t.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + static_cast<qint64>(exp.toDouble());
    if (t.accessToken.isEmpty()) {
      done(Error::make(QStringLiteral("Refresh answer without access token"), QStringLiteral("invalid_refresh")));
      return;
    }
    done(t);
  });
}

// ---- lifecycle --------------------------------------------------------------------------

Client::Client(ClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_api(new MatrixApi(m_options.baseUrl, this)) {
  qRegisterMetaType<hv::matrix::SyncState>();
  qRegisterMetaType<hv::matrix::DeliveryState>();
  m_api->setAccessToken(m_options.accessToken);
  m_api->setRefreshToken(m_options.refreshToken);
  m_api->setAccessTokenExpiry(m_options.accessTokenExpiresAtMs);
  m_api->setRequestGate(m_options.gate);
  if (m_options.refresh)
    m_api->setTokenRefreshFunction(m_options.refresh);
  connect(m_api, &MatrixApi::sessionLoggedOut, this, [this](const Error &e) {
    stop();
    emit sessionLoggedOut(e);
  });
  if (m_options.encryption && !m_options.encryption->onRoomKeysReceived) {
    QPointer<Client> self(this);
    m_options.encryption->onRoomKeysReceived = [self](const QString &roomId, const QString &sessionId) {
      if (self)
        self->retryDecryption(roomId, sessionId);
    };
  }
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &Client::syncOnce);
  m_queueTimer.setSingleShot(true);
  connect(&m_queueTimer, &QTimer::timeout, this, [this] {
    for (auto &[id, room] : m_rooms)
      if (!room->m_echoes.isEmpty())
        pumpQueue(id);
  });
  m_turnTimer.setInterval(TURN_CHECK_INTERVAL_MS);
  connect(&m_turnTimer, &QTimer::timeout, this, [this] { checkTurnServers({}); });
  m_txnPrefix = QStringLiteral("hv%1x%2")
                    .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
                    .arg(QRandomGenerator::global()->generate(), 0, 36);
}

Client::~Client() {
  m_generation++;
  m_api->cancelAll();
}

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
  m_pushRules = PushRuleSet::fromAccountData(m_accountData.value(QStringLiteral("m.push_rules")));
  // Rooms are independent of each other: build them in parallel, then publish them here.
  std::vector<std::unique_ptr<Room>> built(size_t(s.rooms.size()));
  QList<int> order(s.rooms.size());
  std::iota(order.begin(), order.end(), 0);
  QtConcurrent::blockingMap(order, [&](int i) { built[size_t(i)] = buildStoredRoom(s.rooms[i]); });
  QList<QPair<QString, QJsonObject>> toDecrypt;
  for (auto &room : built) {
    const QString id = room->id();
    if (!ids::isRoomId(id))
      continue; // cached by an older version that accepted it
    for (const TimelineItem &it : room->m_timeline)
      if (eventType(it.event) == QLatin1String("m.room.encrypted"))
        toDecrypt.append({id, it.event});
    updateEncryptionSettings(*room);
    m_rooms.emplace(id, std::move(room));
    emit roomAdded(id);
  }
  for (const auto &[roomId, ev] : toDecrypt)
    requestDecryption(roomId, ev);
  return !m_nextBatch.isEmpty();
}

std::unique_ptr<Room> Client::buildStoredRoom(StoredRoom &sr) const {
  auto room = std::make_unique<Room>(sr.roomId);
  Room &r = *room;
  r.m_membership = sr.membership;
  const QJsonObject &info = sr.info;
  for (const QJsonValue &h : info.value(QLatin1String("heroes")).toArray())
    r.m_heroes << h.toString();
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
  r.m_prevBatch = sr.timeline.isEmpty() ? info.value(QLatin1String("prev_batch")).toString() : sr.timelineToken;
  for (const QJsonObject &e : sr.timeline) {
    TimelineItem item;
    item.event = e;
    item.push = evaluatePush(r, e);
    r.m_eventIndex.insert(eventId(e), r.m_frontNumber + qint64(r.m_timeline.size()));
    r.m_timeline.push_back(std::move(item));
    r.m_relations.add(e);
  }
  r.m_accountData = std::move(sr.accountData);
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
    LocalEcho e = makeEcho(sr.roomId, o.value(QLatin1String("txn_id")).toString(), o.value(QLatin1String("type")).toString(),
                           content);
    if (o.value(QLatin1String("state")).toString() == QLatin1String("failed")) {
      e.state = DeliveryState::Failed;
      e.error = o.value(QLatin1String("error")).toString();
    }
    r.m_echoes.append(e);
  }
  r.recomputeName(m_options.userId);
  r.recountUnread(m_options.userId);
  return room;
}

void Client::start() {
  if (m_running)
    return;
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
  for (auto &[id, room] : m_rooms)
    if (!room->m_echoes.isEmpty())
      pumpQueue(id);
  syncOnce();
}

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
  m_state = s;
  emit syncStateChanged(s, prev);
}

// ---- sync loop --------------------------------------------------------------------------

void Client::syncOnce() {
  if (!m_running || m_syncRequest)
    return;
  ApiRequest req;
  req.path = C + QStringLiteral("/sync");
  req.query.addQueryItem(QStringLiteral("filter"), QString::fromLatin1(QUrl::toPercentEncoding(syncFilter())));
  const bool longPoll = !m_nextBatch.isEmpty() && m_failures == 0 && m_state == SyncState::Syncing;
  int timeout = longPoll ? SYNC_LONG_POLL_MS : 0;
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
  req.timeoutMs = SYNC_LONG_POLL_MS + 30000;
  const quint64 gen = m_generation;
  m_syncRequest = m_api->requestRaw(std::move(req), [this, gen](Result<ApiResponse> r) {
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
  auto *watcher = new QFutureWatcher<QJsonObject>(this);
  connect(watcher, &QFutureWatcher<QJsonObject>::finished, this, [this, watcher, gen] {
    watcher->deleteLater();
    onSyncParsed(gen, watcher->result());
  });
  const QByteArray body = r.value().body;
  watcher->setFuture(QtConcurrent::run([body] { return QJsonDocument::fromJson(body).object(); }));
}

void Client::onSyncParsed(quint64 gen, const QJsonObject &response) {
  if (gen != m_generation || !m_running)
    return;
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
  auto proceed = [this, gen, response](const QJsonArray &toDevice) {
    if (gen != m_generation || !m_running)
      return;
    if (!toDevice.isEmpty())
      emit toDeviceEvents(toDevice);
    if (!applySync(response)) {
      retryLockedStore();
      return;
    }
    m_lockedRetries = 0;
    m_failures = 0;
    if (!m_prepared) {
      m_prepared = true;
      setState(SyncState::Prepared);
    } else {
      setState(SyncState::Syncing);
    }
    if (m_options.encryption)
      m_options.encryption->processOutgoingRequests();
    // The server answers again: anything waiting in the send queue goes now.
    m_queueTimer.stop();
    for (auto &[id, room] : m_rooms)
      for (const LocalEcho &e : room->m_echoes)
        if (e.state == DeliveryState::Queued) {
          pumpQueue(id);
          break;
        }
    syncOnce();
  };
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

void Client::scheduleRetry(const Error &e) {
  ++m_failures;
  logger().warn(QStringLiteral("sync failed (%1): %2").arg(m_failures).arg(e.message));
  emit syncError(e);
  if (!m_running)
    return; // the session ended (token rejected)
  setState(m_failures >= SYNC_ERROR_THRESHOLD ? SyncState::Error : SyncState::Reconnecting);
  qint64 delay = std::min<qint64>(SYNC_BACKOFF_MAX_MS, 1000LL << std::min(m_failures - 1, 5));
  if (e.retryAfterMs)
    delay = std::clamp<qint64>(*e.retryAfterMs, 100, 120000);
  m_retryTimer.start(int(delay));
}

bool Client::storeLockedOut() {
  if (!m_store.isOpen())
    return false;
  if (m_store.tryBegin(STORE_LOCK_WAIT_MS)) {
    m_store.rollback();
    return false;
  }
  return m_store.lockedOut();
}

void Client::retryLockedStore() {
  ++m_lockedRetries;
  logger().warn(QStringLiteral("sync store is locked by another process (%1); the sync is fetched again").arg(m_lockedRetries));
  m_retryTimer.start(int(std::min<qint64>(SYNC_BACKOFF_MAX_MS, 500LL << std::min(m_lockedRetries - 1, 6))));
}

bool Client::applySync(const QJsonObject &response) {
  const bool tx = m_store.isOpen() && m_store.begin();
  // Locked between the check and now: the answer is left whole for the next attempt.
  if (m_store.isOpen() && !tx && m_store.lockedOut())
    return false;
  m_applying = true;
  for (const QJsonValue &v : response.value(QLatin1String("account_data")).toObject().value(QLatin1String("events")).toArray()) {
    const QJsonObject e = v.toObject();
    const QString type = eventType(e);
    const QJsonObject content = eventContent(e);
    m_accountData.insert(type, content);
    if (tx)
      m_store.putAccountData(type, content);
    if (type == QLatin1String("m.push_rules"))
      m_pushRules = PushRuleSet::fromAccountData(content);
    emit accountDataChanged(type, content);
  }
  for (const QJsonValue &v : response.value(QLatin1String("presence")).toObject().value(QLatin1String("events")).toArray()) {
    const QJsonObject e = v.toObject();
    const QString sender = eventSender(e);
    if (sender.isEmpty())
      continue;
    m_presence.insert(sender, eventContent(e));
    emit presenceChanged(sender, eventContent(e));
  }
  const QJsonObject rooms = response.value(QLatin1String("rooms")).toObject();
  for (const char *section : {"join", "invite", "knock", "leave"}) {
    const QJsonObject sec = rooms.value(QLatin1String(section)).toObject();
    for (auto it = sec.begin(); it != sec.end(); ++it) {
      // A server may name anything; only a room ID becomes a room (it meets paths and the store).
      if (!ids::isRoomId(it.key())) {
        logger().warn(QStringLiteral("ignoring a room whose ID is not a room ID"));
        continue;
      }
      applyRoom(it.key(), it.value().toObject(), QLatin1String(section));
    }
  }
  m_nextBatch = response.value(QLatin1String("next_batch")).toString();
  if (tx) {
    m_store.setNextBatch(m_nextBatch);
    if (!m_store.commit()) {
      logger().error(QStringLiteral("sync store commit failed: ") + m_store.lastError());
      m_store.rollback();
    }
  }
  m_applying = false;
  return true;
}

Room *Client::ensureRoom(const QString &roomId, bool *created) {
  auto it = m_rooms.find(roomId);
  if (it != m_rooms.end()) {
    if (created)
      *created = false;
    return it->second.get();
  }
  if (created)
    *created = true;
  return m_rooms.emplace(roomId, std::make_unique<Room>(roomId)).first->second.get();
}

void Client::applyRoom(const QString &roomId, const QJsonObject &json, const QString &section) {
  bool created = false;
  Room &r = *ensureRoom(roomId, &created);
  const bool tx = m_store.isOpen();
  QSet<QString> trackedUsers;
  auto applyStateEvent = [&](const QJsonObject &e) {
    r.applyState(e);
    if (tx)
      m_store.putState(roomId, e);
    if (eventType(e) == QLatin1String("m.room.member"))
      trackedUsers.insert(stateKey(e));
    if (!created)
      emit roomStateChanged(roomId, eventType(e), stateKey(e));
  };

  if (section == QLatin1String("invite") || section == QLatin1String("knock")) {
    const QString key = section == QLatin1String("invite") ? QStringLiteral("invite_state") : QStringLiteral("knock_state");
    for (const QJsonValue &v : json.value(key).toObject().value(QLatin1String("events")).toArray())
      applyStateEvent(v.toObject());
  } else {
    const QJsonObject summary = json.value(QLatin1String("summary")).toObject();
    if (summary.contains(QLatin1String("m.heroes"))) {
      r.m_heroes.clear();
      for (const QJsonValue &h : summary.value(QLatin1String("m.heroes")).toArray())
        r.m_heroes << h.toString();
    }
    if (summary.contains(QLatin1String("m.joined_member_count")))
      r.m_summaryJoined = summary.value(QLatin1String("m.joined_member_count")).toInt();
    if (summary.contains(QLatin1String("m.invited_member_count")))
      r.m_summaryInvited = summary.value(QLatin1String("m.invited_member_count")).toInt();
    for (const QJsonValue &v : json.value(QLatin1String("state")).toObject().value(QLatin1String("events")).toArray())
      applyStateEvent(v.toObject());

    const QJsonObject timeline = json.value(QLatin1String("timeline")).toObject();
    const QString prevBatch = timeline.value(QLatin1String("prev_batch")).toString();
    const bool limited = timeline.value(QLatin1String("limited")).toBool();
    const bool gap = limited && !r.m_timeline.empty();
    if (gap) {
      r.m_timeline.clear();
      r.m_eventIndex.clear();
      r.m_frontNumber = 0;
      r.m_relations.clear();
      r.m_reachedCreation = false;
      if (tx)
        m_store.resetTimeline(roomId);
    }
    if (r.m_timeline.empty() && !prevBatch.isEmpty())
      r.m_prevBatch = prevBatch;
    // Only now: listeners back-fill at once, and must page from the new window, not the old one.
    if (gap)
      emit timelineReset(roomId);
    const QJsonArray events = timeline.value(QLatin1String("events")).toArray();
    for (const QJsonValue &v : events) {
      QJsonObject e = v.toObject();
      if (isStateEvent(e) && eventType(e) == QLatin1String("m.room.member"))
        trackedUsers.insert(stateKey(e));
      addLiveEvent(r, e, prevBatch);
    }
    if (tx && !events.isEmpty())
      m_store.trimTimeline(roomId);

    applyEphemeral(r, json.value(QLatin1String("ephemeral")).toObject().value(QLatin1String("events")).toArray());
    for (const QJsonValue &v : json.value(QLatin1String("account_data")).toObject().value(QLatin1String("events")).toArray()) {
      const QJsonObject e = v.toObject();
      r.m_accountData.insert(eventType(e), eventContent(e));
      if (tx)
        m_store.putRoomAccountData(roomId, eventType(e), eventContent(e));
      emit roomAccountDataChanged(roomId, eventType(e), eventContent(e));
    }
    if (json.contains(QLatin1String("unread_notifications")))
      r.m_serverUnread = countsFrom(json.value(QLatin1String("unread_notifications")).toObject());
    if (json.contains(QLatin1String("unread_thread_notifications"))) {
      r.m_threadUnread.clear();
      const QJsonObject th = json.value(QLatin1String("unread_thread_notifications")).toObject();
      for (auto it = th.begin(); it != th.end(); ++it)
        r.m_threadUnread.insert(it.key(), countsFrom(it.value().toObject()));
    }
  }

  QString membership = section;
  if (section == QLatin1String("leave")) {
    const QString own = r.memberMembership(m_options.userId);
    membership = own == QLatin1String("ban") ? own : QStringLiteral("leave");
  }
  if (created) {
    r.m_membership = membership;
    finishRoomUpdate(r, true);
    emit roomAdded(roomId);
    emit myMembershipChanged(roomId, membership, QString());
  } else {
    setOwnMembership(r, membership);
    finishRoomUpdate(r, true);
  }
  if (m_options.encryption && r.isEncrypted() && !trackedUsers.isEmpty())
    m_options.encryption->updateTrackedUsers(QStringList(trackedUsers.begin(), trackedUsers.end()));
}

void Client::setOwnMembership(Room &room, const QString &membership) {
  if (room.m_membership == membership)
    return;
  const QString prev = room.m_membership;
  room.m_membership = membership;
  emit myMembershipChanged(room.id(), membership, prev);
}

void Client::addLiveEvent(Room &r, QJsonObject e, const QString &chunkToken) {
  const QString id = eventId(e);
  const QString roomId = r.id();
  const QString txn = transactionId(e);
  for (const LocalEcho &echo : r.m_echoes) {
    if ((!txn.isEmpty() && echo.txnId == txn) || (!echo.eventId.isEmpty() && echo.eventId == id)) {
      confirmEcho(r, echo.txnId, id);
      break;
    }
  }
  if (id.isEmpty() || r.indexOf(id) >= 0)
    return; // already known (re-sent after a reconnect)
  if (isStateEvent(e)) {
    r.applyState(e);
    if (m_store.isOpen())
      m_store.putState(roomId, e);
    emit roomStateChanged(roomId, eventType(e), stateKey(e));
  }
  TimelineItem item;
  item.event = e;
  item.push = evaluatePush(r, e);
  r.m_eventIndex.insert(id, r.m_frontNumber + qint64(r.m_timeline.size()));
  r.m_timeline.push_back(std::move(item));
  r.m_relations.add(e);
  if (m_store.isOpen())
    m_store.appendTimelineEvent(roomId, e, chunkToken);
  emit timelineEvent(roomId, e, true);
  if (eventType(e) == QLatin1String("m.room.redaction"))
    applyRedaction(r, e);
  if (eventType(e) == QLatin1String("m.room.encrypted"))
    requestDecryption(roomId, e);
}

void Client::applyRedaction(Room &r, const QJsonObject &redaction) {
  const QString target = redactsOf(redaction);
  if (target.isEmpty())
    return;
  r.m_relations.remove(target);
  const int i = r.indexOf(target);
  if (i >= 0) {
    TimelineItem &item = r.m_timeline[size_t(i)];
    if (!isRedacted(item.event)) {
      item.event = matrix::redactEvent(item.encrypted.isEmpty() ? item.event : item.encrypted, redaction);
      item.encrypted = QJsonObject();
      item.push = PushActions();
      if (m_store.isOpen())
        m_store.replaceTimelineEvent(r.id(), target, item.event);
    }
  }
  // A redacted state event loses its content in the current state too.
  for (auto t = r.m_state.begin(); t != r.m_state.end(); ++t)
    for (auto s = t->begin(); s != t->end(); ++s)
      if (eventId(s.value()) == target) {
        s.value() = matrix::redactEvent(s.value(), redaction);
        if (m_store.isOpen())
          m_store.putState(r.id(), s.value());
      }
  emit eventRedacted(r.id(), target);
  if (i >= 0)
    emit eventUpdated(r.id(), target);
}

void Client::applyEphemeral(Room &r, const QJsonArray &events) {
  for (const QJsonValue &v : events) {
    const QJsonObject e = v.toObject();
    const QString type = eventType(e);
    const QJsonObject content = eventContent(e);
    if (type == QLatin1String("m.typing")) {
      QStringList users;
      for (const QJsonValue &u : content.value(QLatin1String("user_ids")).toArray())
        users << u.toString();
      if (users != r.m_typing) {
        r.m_typing = users;
        emit typingChanged(r.id(), users);
      }
    } else if (type == QLatin1String("m.receipt")) {
      for (auto ev = content.begin(); ev != content.end(); ++ev) {
        const QJsonObject byType = ev.value().toObject();
        for (auto rt = byType.begin(); rt != byType.end(); ++rt) {
          const QJsonObject byUser = rt.value().toObject();
          for (auto u = byUser.begin(); u != byUser.end(); ++u) {
            const QJsonObject d = u.value().toObject();
            setReceipt(r, rt.key(), u.key(),
                       Receipt{ev.key(), static_cast<qint64>(d.value(QLatin1String("ts")).toDouble()),
                               d.value(QLatin1String("thread_id")).toString()},
                       true);
          }
        }
      }
    }
  }
}

void Client::setReceipt(Room &r, const QString &type, const QString &userId, const Receipt &rc, bool persist) {
  // Threaded receipts do not move the room's main read position.
  if (!rc.threadId.isEmpty() && rc.threadId != QLatin1String("main"))
    return;
  r.m_receipts[type].insert(userId, rc);
  if (persist && m_store.isOpen())
    m_store.putReceipt(r.id(), type, userId, rc.eventId, rc.ts, rc.threadId);
  emit receiptReceived(r.id(), rc.eventId, userId, type);
}

void Client::finishRoomUpdate(Room &r, bool unreadMayChange) {
  updateEncryptionSettings(r);
  r.recomputeName(m_options.userId);
  const UnreadCounts before = r.m_unread;
  if (unreadMayChange)
    r.recountUnread(m_options.userId);
  if (m_store.isOpen())
    m_store.putRoom(r.id(), r.m_membership, roomInfo(r));
  emit roomChanged(r.id());
  if (!(before == r.m_unread))
    emit unreadCountsChanged(r.id());
}

QJsonObject Client::roomInfo(const Room &r) const {
  QJsonObject threads;
  for (auto it = r.m_threadUnread.cbegin(); it != r.m_threadUnread.cend(); ++it)
    threads.insert(it.key(), QJsonObject{{QStringLiteral("notification_count"), it->notifications},
                                         {QStringLiteral("highlight_count"), it->highlights}});
  return QJsonObject{{QStringLiteral("heroes"), QJsonArray::fromStringList(r.m_heroes)},
                     {QStringLiteral("joined"), r.m_summaryJoined},
                     {QStringLiteral("invited"), r.m_summaryInvited},
                     {QStringLiteral("unread"),
                      QJsonObject{{QStringLiteral("notification_count"), r.m_serverUnread.notifications},
                                  {QStringLiteral("highlight_count"), r.m_serverUnread.highlights}}},
                     {QStringLiteral("threads"), threads},
                     {QStringLiteral("members_loaded"), r.m_membersLoaded},
                     {QStringLiteral("reached_creation"), r.m_reachedCreation},
                     {QStringLiteral("prev_batch"), r.m_prevBatch}};
}

PushActions Client::evaluatePush(const Room &room, const QJsonObject &event) const {
  if (m_pushRules.isEmpty() || eventSender(event) == m_options.userId || isRedacted(event))
    return {};
  PushContext ctx;
  ctx.ownUserId = m_options.userId;
  ctx.ownDisplayName = room.memberDisplayName(m_options.userId);
  ctx.memberCount = room.joinedMemberCount();
  ctx.powerLevelOf = [&room](const QString &u) { return room.powerLevelOf(u); };
  ctx.notificationLevelFor = [&room](const QString &k) { return room.notificationPowerLevel(k); };
  return m_pushRules.evaluate(event, room.id(), ctx);
}

void Client::requestDecryption(const QString &roomId, const QJsonObject &event, std::function<void()> settled) {
  if (!m_options.encryption) {
    if (settled)
      settled();
    return;
  }
  QPointer<Client> self(this);
  const QString id = eventId(event);
  const quint64 epoch = m_roomKeyEpoch;
  m_options.encryption->decryptRoomEvent(roomId, event, [self, roomId, id, event, epoch, settled](DecryptionOutcome o) {
    if (!self)
      return;
    auto finish = [&settled] {
      if (settled)
        settled();
    };
    Room *r = self->room(roomId);
    const int i = r ? r->indexOf(id) : -1;
    if (i < 0)
      return finish();
    TimelineItem &item = r->m_timeline[size_t(i)];
    if (isRedacted(item.event))
      return finish();
    if (!o.decrypted) {
      if (self->m_roomKeyEpoch != epoch && o.failureCode == QLatin1String("missing_room_key")) {
        // Keys arrived while this attempt ran; their retry may have skipped the event as
        // still pending, so it goes again.
        self->requestDecryption(roomId, event, settled);
        return;
      }
      item.decryptionFailure = o.failureReason.isEmpty() ? QStringLiteral("Unable to decrypt") : o.failureReason;
      item.decryptionFailureCode = o.failureCode.isEmpty() ? QStringLiteral("decryption_failed") : o.failureCode;
      emit self->eventUpdated(roomId, id);
      return finish();
    }
    // The clear event stays in memory only; the store keeps the encrypted original.
    if (item.encrypted.isEmpty())
      item.encrypted = item.event;
    item.event = o.clearEvent;
    item.decryptionFailure.clear();
    item.decryptionFailureCode.clear();
    item.push = self->evaluatePush(*r, item.event);
    r->m_relations.add(item.event);
    emit self->eventUpdated(roomId, id);
    const UnreadCounts before = r->m_unread;
    r->recountUnread(self->m_options.userId);
    if (!(before == r->m_unread))
      emit self->unreadCountsChanged(roomId);
    finish();
  });
}

void Client::retryDecryption(const QString &roomId, const QString &sessionId) {
  ++m_roomKeyEpoch;
  auto retryIn = [&](Room &r) {
    for (const TimelineItem &it : r.m_timeline)
      if (!it.decryptionFailure.isEmpty() && eventType(it.event) == QLatin1String("m.room.encrypted") &&
          (sessionId.isEmpty() ||
           eventContent(it.event).value(QLatin1String("session_id")).toString() == sessionId))
        requestDecryption(r.id(), it.event);
  };
  if (!roomId.isEmpty()) {
    if (Room *r = room(roomId))
      retryIn(*r);
  } else {
    for (auto &[id, r] : m_rooms)
      retryIn(*r);
  }
  emit roomKeysReceived(roomId, sessionId);
}

void Client::decryptAllEvents(const QString &roomId, std::function<void(int)> done) {
  QList<QPair<QString, QJsonObject>> todo;
  auto collect = [&](const Room &r) {
    // Newest first: what the user looks at comes back first.
    for (auto it = r.m_timeline.rbegin(); it != r.m_timeline.rend(); ++it)
      if (eventType(it->event) == QLatin1String("m.room.encrypted") && !isRedacted(it->event))
        todo.append({r.id(), it->event});
  };
  if (!roomId.isEmpty()) {
    if (Room *r = room(roomId))
      collect(*r);
  } else {
    for (const auto &[id, r] : m_rooms)
      collect(*r);
  }
  const int count = int(todo.size());
  if (count == 0 || !m_options.encryption) {
    if (done)
      done(0);
    return;
  }
  auto left = std::make_shared<int>(count);
  auto finish = std::make_shared<std::function<void(int)>>(std::move(done));
  for (const auto &[rid, ev] : todo)
    requestDecryption(rid, ev, [left, finish, count] {
      if (--*left == 0 && *finish)
        (*finish)(count);
    });
}

void Client::decryptEvent(const QString &roomId, const QJsonObject &event, std::function<void(DecryptionOutcome)> done) {
  if (eventType(event) != QLatin1String("m.room.encrypted")) {
    DecryptionOutcome o;
    o.decrypted = true;
    o.clearEvent = event;
    done(o);
    return;
  }
  if (!m_options.encryption) {
    DecryptionOutcome o;
    o.failureCode = QStringLiteral("no_crypto");
    o.failureReason = QStringLiteral("Encryption is not available");
    done(o);
    return;
  }
  QPointer<Client> self(this);
  m_options.encryption->decryptRoomEvent(roomId, event, [self, done = std::move(done)](DecryptionOutcome o) {
    if (self)
      done(std::move(o));
  });
}

RoomEncryptionSettings Client::encryptionSettings(const QString &roomId) const {
  const Room *r = room(roomId);
  if (!r)
    return {};
  return roomEncryptionSettings(eventContent(r->stateEvent(QStringLiteral("m.room.encryption"))),
                                eventContent(r->stateEvent(QStringLiteral("m.room.history_visibility"))));
}

QStringList Client::keyRecipients(const QString &roomId) const {
  const Room *r = room(roomId);
  if (!r)
    return {};
  if (invitedMembersReceiveKeys(encryptionSettings(roomId).historyVisibility))
    return r->memberIds({QStringLiteral("join"), QStringLiteral("invite")});
  return r->memberIds({QStringLiteral("join")});
}

void Client::updateEncryptionSettings(const Room &r) {
  if (!m_options.encryption || !r.isEncrypted())
    return;
  const RoomEncryptionSettings now = encryptionSettings(r.id());
  const auto it = m_encryptionSettings.constFind(r.id());
  if (it != m_encryptionSettings.constEnd() && *it == now)
    return;
  m_encryptionSettings.insert(r.id(), now);
  m_options.encryption->setRoomSettings(r.id(), now);
}

// ---- model access -----------------------------------------------------------------------

Room *Client::room(const QString &roomId) const {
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
  if (!r->m_prevBatch.isEmpty())
    req.query.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(r->m_prevBatch)));
  req.query.addQueryItem(QStringLiteral("filter"),
                         QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("{\"lazy_load_members\":true}"))));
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
    for (const QJsonValue &v : o.value(QLatin1String("chunk")).toArray()) {
      const QJsonObject e = v.toObject();
      const QString id = eventId(e);
      if (id.isEmpty() || rm->indexOf(id) >= 0)
        continue;
      TimelineItem item;
      item.event = e;
      item.push = self->evaluatePush(*rm, e);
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
      emit self->timelineEvent(roomId, e, false);
    }
    const QString end = o.value(QLatin1String("end")).toString();
    if (end.isEmpty() || o.value(QLatin1String("chunk")).toArray().isEmpty())
      rm->m_reachedCreation = true;
    rm->m_prevBatch = end;
    for (const QJsonObject &e : decrypt)
      self->requestDecryption(roomId, e);
    self->finishRoomUpdate(*rm, true);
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
    const bool tx = self->m_store.isOpen() && !self->m_applying && self->m_store.begin();
    for (const QJsonValue &v : res.value().value(QLatin1String("chunk")).toArray()) {
      const QJsonObject e = v.toObject();
      r->applyState(e);
      users << stateKey(e);
      if (tx)
        self->m_store.putState(roomId, e);
    }
    r->m_membersLoaded = true;
    self->finishRoomUpdate(*r, false);
    if (tx)
      self->m_store.commit();
    if (self->m_options.encryption && r->isEncrypted())
      self->m_options.encryption->updateTrackedUsers(users);
    done(Unit{});
  });
}

// ---- sending ----------------------------------------------------------------------------

QString Client::newTxnId() { return m_txnPrefix + QLatin1Char('.') + QString::number(++m_txnCounter); }

QString Client::sendText(const QString &roomId, const QString &body) {
  return sendEvent(roomId, QStringLiteral("m.room.message"),
                   QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}

LocalEcho Client::makeEcho(const QString &roomId, const QString &txnId, const QString &type,
                           const QJsonObject &content) const {
  LocalEcho echo;
  echo.txnId = txnId;
  echo.type = type;
  echo.content = content;
  echo.event = QJsonObject{{QStringLiteral("type"), type},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("sender"), m_options.userId},
                           {QStringLiteral("room_id"), roomId},
                           {QStringLiteral("origin_server_ts"), double(QDateTime::currentMSecsSinceEpoch())},
                           {QStringLiteral("event_id"), QStringLiteral("~") + txnId},
                           {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("transaction_id"), txnId}}}};
  return echo;
}

void Client::persistEcho(const Room &r, const LocalEcho &e) {
  if (!m_store.isOpen())
    return;
  QJsonObject stored = e.content;
  if (r.isEncrypted()) {
    // Clear text of encrypted rooms reaches the disk only sealed with the profile's key.
    if (!m_options.sealQueued)
      return;
    const auto sealed =
        m_options.sealQueued(QString::fromUtf8(QJsonDocument(e.content).toJson(QJsonDocument::Compact)));
    if (!sealed) {
      logger().warn(QStringLiteral("a queued message of an encrypted room is kept in memory only"));
      return;
    }
    stored = QJsonObject{{QLatin1String(SEALED_CONTENT_KEY), *sealed}};
  }
  m_store.putOutgoing(r.id(), e.txnId, e.type, stored,
                      e.state == DeliveryState::Failed ? QStringLiteral("failed") : QStringLiteral("queued"), e.error);
}

QString Client::sendEvent(const QString &roomId, const QString &type, const QJsonObject &content) {
  Room *r = room(roomId);
  if (!r)
    return QString();
  const LocalEcho echo = makeEcho(roomId, newTxnId(), type, content);
  r->m_echoes.append(echo);
  persistEcho(*r, echo);
  emit timelineEvent(roomId, echo.event, true);
  emit localEchoChanged(roomId, echo.txnId, DeliveryState::Queued);
  pumpQueue(roomId);
  return echo.txnId;
}

LocalEcho *Client::findEcho(const QString &roomId, const QString &txnId) {
  Room *r = room(roomId);
  if (!r)
    return nullptr;
  for (LocalEcho &e : r->m_echoes)
    if (e.txnId == txnId)
      return &e;
  return nullptr;
}

void Client::pumpQueue(const QString &roomId) {
  Room *r = room(roomId);
  if (!r || m_sending.value(roomId))
    return;
  // One send per room at a time keeps the room's messages in order.
  LocalEcho *next = nullptr;
  for (LocalEcho &e : r->m_echoes)
    if (e.state == DeliveryState::Queued) {
      next = &e;
      break;
    }
  if (!next)
    return;
  next->state = DeliveryState::Sending;
  ++next->attempts;
  m_sending.insert(roomId, true);
  emit localEchoChanged(roomId, next->txnId, DeliveryState::Sending);
  const QString txn = next->txnId;
  const QString type = next->type;
  const QJsonObject content = next->content;
  if (!r->isEncrypted()) {
    transmit(roomId, txn, type, content);
    return;
  }
  if (!m_options.encryption) {
    // Never fall back to clear text in an encrypted room.
    failOrRequeue(roomId, txn, Error::make(QStringLiteral("Encryption is not available"), QStringLiteral("no_crypto")));
    return;
  }
  QPointer<Client> self(this);
  auto encrypt = [self, roomId, txn, type, content] {
    if (!self)
      return;
    Room *rm = self->room(roomId);
    if (!rm)
      return;
    self->updateEncryptionSettings(*rm);
    self->m_options.encryption->encryptRoomEvent(
        roomId, type, content, self->keyRecipients(roomId),
        [self, roomId, txn](Result<QJsonObject> enc) {
          if (!self)
            return;
          if (!enc)
            self->failOrRequeue(roomId, txn, enc.error());
          else
            self->transmit(roomId, txn, QStringLiteral("m.room.encrypted"), enc.value());
        });
  };
  if (r->membersLoaded()) {
    encrypt();
  } else {
    loadMembers(roomId, [self, roomId, txn, encrypt](Result<Unit> res) {
      if (!self)
        return;
      if (!res)
        self->failOrRequeue(roomId, txn, res.error());
      else
        encrypt();
    });
  }
}

void Client::transmit(const QString &roomId, const QString &txnId, const QString &type, const QJsonObject &content) {
  ApiRequest req;
  req.method = "PUT";
  req.path = C + QStringLiteral("/rooms/%1/send/%2/%3")
                     .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(txnId));
  req.body = content;
  QPointer<Client> self(this);
  m_api->request(std::move(req), [self, roomId, txnId](Result<QJsonObject> res) {
    if (!self)
      return;
    if (!res) {
      self->failOrRequeue(roomId, txnId, res.error());
      return;
    }
    self->m_sending.remove(roomId);
    if (LocalEcho *e = self->findEcho(roomId, txnId)) {
      e->state = DeliveryState::Sent;
      e->eventId = res.value().value(QLatin1String("event_id")).toString();
      emit self->localEchoChanged(roomId, txnId, DeliveryState::Sent);
      // The sync may have delivered the event before this answer.
      if (Room *rm = self->room(roomId); rm && rm->indexOf(e->eventId) >= 0)
        self->confirmEcho(*rm, txnId, e->eventId);
    }
    self->pumpQueue(roomId);
  });
}

void Client::failOrRequeue(const QString &roomId, const QString &txnId, const Error &err) {
  m_sending.remove(roomId);
  LocalEcho *e = findEcho(roomId, txnId);
  if (!e)
    return;
  const bool transient = err.httpStatus == 0 || err.httpStatus == 429 || err.httpStatus >= 500;
  // Without a usable encryption setup, waiting does not help: the message fails.
  const bool cryptoUnusable = err.code == QLatin1String("no_crypto") || err.code == QLatin1String("unsupported_algorithm");
  if (transient && !cryptoUnusable) {
    // Same transaction ID on every attempt: the server drops a repeat, nothing is sent twice.
    e->state = DeliveryState::Queued;
    emit localEchoChanged(roomId, txnId, DeliveryState::Queued);
    const qint64 delay =
        err.retryAfterMs ? *err.retryAfterMs : std::min<qint64>(SYNC_BACKOFF_MAX_MS, 1000LL << std::min(e->attempts, 5));
    if (!m_queueTimer.isActive() || m_queueTimer.remainingTime() > delay)
      m_queueTimer.start(int(delay));
    return;
  }
  e->state = DeliveryState::Failed;
  e->error = err.message;
  if (Room *r = room(roomId))
    persistEcho(*r, *e);
  emit localEchoChanged(roomId, txnId, DeliveryState::Failed);
  pumpQueue(roomId);
}

void Client::confirmEcho(Room &r, const QString &txnIdRef, const QString &eventIdRef) {
  // Callers may pass fields of the echo itself, which removeAt destroys.
  const QString txnId = txnIdRef;
  const QString eventId = eventIdRef;
  for (int i = 0; i < r.m_echoes.size(); ++i) {
    if (r.m_echoes[i].txnId == txnId) {
      r.m_echoes.removeAt(i);
      if (m_store.isOpen())
        m_store.deleteOutgoing(txnId);
      emit localEchoRemoved(r.id(), txnId, eventId);
      return;
    }
  }
}

bool Client::retrySend(const QString &roomId, const QString &txnId) {
  LocalEcho *e = findEcho(roomId, txnId);
  if (!e || e->state != DeliveryState::Failed)
    return false;
  e->state = DeliveryState::Queued;
  e->error.clear();
  if (Room *r = room(roomId))
    persistEcho(*r, *e);
  emit localEchoChanged(roomId, txnId, DeliveryState::Queued);
  pumpQueue(roomId);
  return true;
}

bool Client::cancelSend(const QString &roomId, const QString &txnId) {
  Room *r = room(roomId);
  LocalEcho *e = findEcho(roomId, txnId);
  if (!r || !e || (e->state != DeliveryState::Failed && e->state != DeliveryState::Queued))
    return false;
  confirmEcho(*r, txnId, QString());
  return true;
}

void Client::redactEvent(const QString &roomId, const QString &eventId, const QString &reason, JsonCallback done) {
  QJsonObject body;
  if (!reason.isEmpty())
    body.insert(QStringLiteral("reason"), reason);
  simple("PUT",
         C + QStringLiteral("/rooms/%1/redact/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId), MatrixApi::encode(newTxnId())),
         body, std::move(done));
}

void Client::sendReaction(const QString &roomId, const QString &eventId, const QString &key) {
  sendEvent(roomId, QStringLiteral("m.reaction"),
            QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                     {QStringLiteral("event_id"), eventId},
                                                                     {QStringLiteral("key"), key}}}});
}

// ---- receipts, typing, account data -----------------------------------------------------

void Client::sendReceipt(const QString &roomId, const QString &eventId, const QString &receiptType, JsonCallback done,
                         const QString &threadId) {
  QJsonObject body;
  if (!threadId.isEmpty())
    body.insert(QStringLiteral("thread_id"), threadId);
  if (Room *r = room(roomId)) {
    // Our own read position moves at once, so the counts drop without waiting for the sync.
    setReceipt(*r, receiptType, m_options.userId,
               Receipt{eventId, QDateTime::currentMSecsSinceEpoch(), threadId}, false);
    const UnreadCounts before = r->m_unread;
    r->recountUnread(m_options.userId);
    if (!(before == r->m_unread))
      emit unreadCountsChanged(roomId);
  }
  simple("POST",
         C + QStringLiteral("/rooms/%1/receipt/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(receiptType), MatrixApi::encode(eventId)),
         body, std::move(done));
}

void Client::setReadMarkers(const QString &roomId, const QString &fullyRead, const QString &read, bool privateRead,
                            JsonCallback done) {
  QJsonObject body;
  if (!fullyRead.isEmpty())
    body.insert(QStringLiteral("m.fully_read"), fullyRead);
  if (!read.isEmpty())
    body.insert(privateRead ? QStringLiteral("m.read.private") : QStringLiteral("m.read"), read);
  simple("POST", C + QStringLiteral("/rooms/%1/read_markers").arg(MatrixApi::encode(roomId)), body, std::move(done));
}

void Client::sendTyping(const QString &roomId, bool typing, int timeoutMs, JsonCallback done) {
  QJsonObject body{{QStringLiteral("typing"), typing}};
  if (typing)
    body.insert(QStringLiteral("timeout"), timeoutMs);
  simple("PUT",
         C + QStringLiteral("/rooms/%1/typing/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(m_options.userId)),
         body, std::move(done));
}

void Client::setAccountData(const QString &type, const QJsonObject &content, JsonCallback done) {
  simple("PUT",
         C + QStringLiteral("/user/%1/account_data/%2").arg(MatrixApi::encode(m_options.userId), MatrixApi::encode(type)),
         content, std::move(done));
}

void Client::setRoomAccountData(const QString &roomId, const QString &type, const QJsonObject &content,
                                JsonCallback done) {
  simple("PUT",
         C + QStringLiteral("/user/%1/rooms/%2/account_data/%3")
                 .arg(MatrixApi::encode(m_options.userId), MatrixApi::encode(roomId), MatrixApi::encode(type)),
         content, std::move(done));
}

// ---- the rest of the homeserver API -----------------------------------------------------

void Client::simple(const QByteArray &method, const QString &path, std::optional<QJsonObject> body, JsonCallback done,
                    QUrlQuery query, QStringList fallbacks) {
  ApiRequest req;
  req.method = method;
  req.path = path;
  req.body = std::move(body);
  req.query = std::move(query);
  req.fallbackPaths = std::move(fallbacks);
  m_api->request(std::move(req), done ? std::move(done) : [](Result<QJsonObject>) {});
}

void Client::setPresence(const QString &presence, const QString &statusMsg, JsonCallback done) {
  QJsonObject body{{QStringLiteral("presence"), presence}};
  if (!statusMsg.isEmpty())
    body.insert(QStringLiteral("status_msg"), statusMsg);
  simple("PUT", C + QStringLiteral("/presence/%1/status").arg(MatrixApi::encode(m_options.userId)), body,
         std::move(done));
}
void Client::getPresence(const QString &userId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/presence/%1/status").arg(MatrixApi::encode(userId)), std::nullopt, std::move(done));
}
void Client::getProfile(const QString &userId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/profile/%1").arg(MatrixApi::encode(userId)), std::nullopt, std::move(done));
}
void Client::setDisplayName(const QString &name, JsonCallback done) {
  simple("PUT", C + QStringLiteral("/profile/%1/displayname").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject{{QStringLiteral("displayname"), name}}, std::move(done));
}
void Client::setAvatarUrl(const QString &mxc, JsonCallback done) {
  simple("PUT", C + QStringLiteral("/profile/%1/avatar_url").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject{{QStringLiteral("avatar_url"), mxc}}, std::move(done));
}

void Client::createRoom(const QJsonObject &body, JsonCallback done) {
  simple("POST", C + QStringLiteral("/createRoom"), body, std::move(done));
}
void Client::joinRoom(const QString &roomIdOrAlias, const QStringList &viaServers, JsonCallback done) {
  QUrlQuery q;
  for (const QString &s : viaServers)
    q.addQueryItem(QStringLiteral("via"), s);
  simple("POST", C + QStringLiteral("/join/%1").arg(MatrixApi::encode(roomIdOrAlias)), QJsonObject(), std::move(done), q);
}
void Client::leaveRoom(const QString &roomId, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/leave").arg(MatrixApi::encode(roomId)), QJsonObject(), std::move(done));
}
void Client::forgetRoom(const QString &roomId, JsonCallback done) {
  QPointer<Client> self(this);
  simple("POST", C + QStringLiteral("/rooms/%1/forget").arg(MatrixApi::encode(roomId)), QJsonObject(),
         [self, roomId, done = std::move(done)](Result<QJsonObject> r) {
           if (self && r) {
             self->m_rooms.erase(roomId);
             if (self->m_store.isOpen())
               self->m_store.deleteRoom(roomId);
           }
           if (done)
             done(std::move(r));
         });
}
namespace {
QJsonObject memberBody(const QString &userId, const QString &reason) {
  QJsonObject b{{QStringLiteral("user_id"), userId}};
  if (!reason.isEmpty())
    b.insert(QStringLiteral("reason"), reason);
  return b;
}
} // namespace
void Client::invite(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/invite").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::kick(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/kick").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::ban(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/ban").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::unban(const QString &roomId, const QString &userId, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/unban").arg(MatrixApi::encode(roomId)), memberBody(userId, {}),
         std::move(done));
}
void Client::sendStateEvent(const QString &roomId, const QString &type, const QString &stateKey,
                            const QJsonObject &content, JsonCallback done) {
  simple("PUT",
         C + QStringLiteral("/rooms/%1/state/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(stateKey)),
         content, std::move(done));
}
void Client::getStateEvent(const QString &roomId, const QString &type, const QString &stateKey, JsonCallback done) {
  simple("GET",
         C + QStringLiteral("/rooms/%1/state/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(stateKey)),
         std::nullopt, std::move(done));
}

void Client::getCapabilities(JsonCallback done) {
  simple("GET", C + QStringLiteral("/capabilities"), std::nullopt, std::move(done));
}
void Client::getMediaConfig(JsonCallback done) {
  // Authenticated media first; older servers only have the media API's own path.
  simple("GET", QStringLiteral("/_matrix/client/v1/media/config"), std::nullopt, std::move(done), {},
         {QStringLiteral("/_matrix/media/v3/config")});
}
void Client::getVersions(JsonCallback done) {
  ApiRequest req;
  req.path = QStringLiteral("/_matrix/client/versions");
  req.authenticated = false;
  m_api->request(std::move(req), std::move(done));
}
void Client::publicRooms(const QJsonObject &filterBody, const QString &server, JsonCallback done) {
  QUrlQuery q;
  if (!server.isEmpty())
    q.addQueryItem(QStringLiteral("server"), server);
  simple("POST", C + QStringLiteral("/publicRooms"), filterBody, std::move(done), q);
}
void Client::getTurnServers(JsonCallback done) {
  simple("GET", C + QStringLiteral("/voip/turnServer"), std::nullopt, std::move(done));
}

bool Client::hasValidTurnServers() const {
  return !m_turnServers.value(QLatin1String("uris")).toArray().isEmpty() &&
         m_turnExpiresAtMs > QDateTime::currentMSecsSinceEpoch();
}

void Client::checkTurnServers(std::function<void(Result<Unit>)> done) {
  QPointer<Client> self(this);
  getTurnServers([self, done = std::move(done)](Result<QJsonObject> r) {
    if (!self)
      return;
    if (r) {
      self->m_turnServers = r.value();
      const qint64 ttlMs = static_cast<qint64>(r.value().value(QLatin1String("ttl")).toDouble(0) * 1000);
      self->m_turnExpiresAtMs = QDateTime::currentMSecsSinceEpoch() + ttlMs;
    }
    if (done)
      done(r ? Result<Unit>(Unit{}) : Result<Unit>(r.error()));
  });
}
void Client::requestOpenIdToken(JsonCallback done) {
  simple("POST", C + QStringLiteral("/user/%1/openid/request_token").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject(), std::move(done));
}
void Client::getPushRules(JsonCallback done) {
  simple("GET", C + QStringLiteral("/pushrules/"), std::nullopt, std::move(done));
}
void Client::getRelations(const QString &roomId, const QString &eventId, const QString &relType,
                          const QString &eventType, const QString &from, int limit, JsonCallback done) {
  QString path = QStringLiteral("/_matrix/client/v1/rooms/%1/relations/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId));
  if (!relType.isEmpty()) {
    path += QLatin1Char('/') + MatrixApi::encode(relType);
    if (!eventType.isEmpty())
      path += QLatin1Char('/') + MatrixApi::encode(eventType);
  }
  QUrlQuery q;
  if (!from.isEmpty())
    q.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(from)));
  if (limit > 0)
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  simple("GET", path, std::nullopt, std::move(done), q);
}
void Client::getEventContext(const QString &roomId, const QString &eventId, int limit, JsonCallback done) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  simple("GET", C + QStringLiteral("/rooms/%1/context/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId)),
         std::nullopt, std::move(done), q);
}
void Client::getEvent(const QString &roomId, const QString &eventId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/rooms/%1/event/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId)),
         std::nullopt, std::move(done));
}
void Client::getMessages(const QString &roomId, const QString &from, const QString &dir, int limit, JsonCallback done) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("dir"), dir);
  q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  if (!from.isEmpty())
    q.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(from)));
  simple("GET", C + QStringLiteral("/rooms/%1/messages").arg(MatrixApi::encode(roomId)), std::nullopt, std::move(done), q);
}
void Client::timestampToEvent(const QString &roomId, qint64 ts, const QString &dir, JsonCallback done) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("ts"), QString::number(ts));
  q.addQueryItem(QStringLiteral("dir"), dir);
  simple("GET", QStringLiteral("/_matrix/client/v1/rooms/%1/timestamp_to_event").arg(MatrixApi::encode(roomId)),
         std::nullopt, std::move(done), q,
         {QStringLiteral("/_matrix/client/unstable/org.matrix.msc3030/rooms/%1/timestamp_to_event")
              .arg(MatrixApi::encode(roomId))});
}
void Client::sendToDevice(const QString &eventType, const QJsonObject &messages, JsonCallback done) {
  simple("PUT", C + QStringLiteral("/sendToDevice/%1/%2").arg(MatrixApi::encode(eventType), MatrixApi::encode(newTxnId())),
         QJsonObject{{QStringLiteral("messages"), messages}}, std::move(done));
}
void Client::logout(JsonCallback done) {
  simple("POST", C + QStringLiteral("/logout"), QJsonObject(), std::move(done));
}

} // namespace hv::matrix
