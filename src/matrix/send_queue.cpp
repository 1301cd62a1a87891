/*
 * Carries an outgoing event from its local echo to the server's event ID. `send` appends the echo
 * to the room, stores it and calls `pump`, which takes the room's first queued echo, encrypts it
 * if needed and hands it to `transmit`. The answer either completes the send or goes through
 * failOrRequeue, which waits on one timer shared by the rooms or marks the echo failed. m_sending
 * blocks a second send in a room until the first has been answered. The echo stays listed after
 * success until the synced event is there as well, whichever of the two comes first.
 */
#include "matrix/send_queue.h"

#include "core/logger.h"
#include "matrix/ids.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

namespace hv::matrix {
namespace {

const log::levelled::Logger &logger() {
  static const auto l = log::levelled::createLogger(QStringLiteral("SendQueue"));
  return l;
}

// Back-off of a re-queued send: 1 s doubling to this.
constexpr qint64 SEND_BACKOFF_MAX_MS = 30000;

} // namespace

// The counter starts at zero in each new queue, so the prefix carries the start time and a random
// number to keep new transaction IDs apart from those a former run left in the store.
SendQueue::SendQueue(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &SendQueue::resumeAll);
  m_txnPrefix = QStringLiteral("hv%1x%2")
                    .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
                    .arg(QRandomGenerator::global()->generate(), 0, 36);
}

Result<QString> getConfirmedEventId(const QJsonObject &sendResponse) {
  const QString id = sendResponse.value(QLatin1String("event_id")).toString();
  if (!ids::isEventId(id))
    return Error::make(QStringLiteral("Homeserver did not return a valid event_id"), QStringLiteral("invalid_event_id"));
  return id;
}

QString SendQueue::newTxnId() { return m_txnPrefix + QLatin1Char('.') + QString::number(++m_txnCounter); }

// The "~" makes a placeholder that cannot be taken for a server event ID, which starts with "$".
// The state stays at the struct's default, Queued.
LocalEcho SendQueue::makeEcho(const QString &ownUserId, const QString &roomId, const QString &txnId,
                              const QString &type, const QJsonObject &content) {
  LocalEcho echo;
  echo.txnId = txnId;
  echo.type = type;
  echo.content = content;
  echo.event = QJsonObject{{QStringLiteral("type"), type},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("sender"), ownUserId},
                           {QStringLiteral("room_id"), roomId},
                           {QStringLiteral("origin_server_ts"), double(QDateTime::currentMSecsSinceEpoch())},
                           {QStringLiteral("event_id"), QStringLiteral("~") + txnId},
                           {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("transaction_id"), txnId}}}};
  return echo;
}

// Does nothing without an open store. If an encrypted room's content cannot be sealed, no row is
// written and the message lives only as long as the echo in memory.
void SendQueue::persist(const Room &r, const LocalEcho &e) {
  SyncStore *store = m_deps.store;
  if (!store || !store->isOpen())
    return;
  QJsonObject stored = e.content;
  if (r.isEncrypted()) {
    // Clear text of encrypted rooms reaches the disk only sealed with the profile's key.
    if (!m_deps.seal)
      return;
    const auto sealed = m_deps.seal(QString::fromUtf8(QJsonDocument(e.content).toJson(QJsonDocument::Compact)));
    if (!sealed) {
      logger().warn(QStringLiteral("a queued message of an encrypted room is kept in memory only"));
      return;
    }
    stored = QJsonObject{{QLatin1String(SEALED_CONTENT_KEY), *sealed}};
  }
  // Only two states are stored: whatever is not Failed is written as queued.
  store->putOutgoing(r.id(), e.txnId, e.type, stored,
                     e.state == DeliveryState::Failed ? QStringLiteral("failed") : QStringLiteral("queued"), e.error);
}

QString SendQueue::send(const QString &roomId, const QString &type, const QJsonObject &content, SendDone done) {
  Room *r = m_deps.room(roomId);
  if (!r)
    return QString();
  const LocalEcho echo = makeEcho(m_deps.ownUserId, roomId, newTxnId(), type, content);
  r->m_echoes.append(echo);
  persist(*r, echo);
  // Registered before `pump`, which can fail the send at once; `complete` would then find no
  // callback.
  if (done)
    m_done.insert(echo.txnId, std::move(done));
  ChangeSet cs;
  RoomChanges &rc = cs.touch(roomId);
  rc.addedEchoes.append(echo.event);
  rc.echoes.append({echo.txnId, DeliveryState::Queued});
  m_deps.publish(cs);
  // Set only around `pump`, so that `complete` puts off a callback that would otherwise run before
  // the caller has the transaction ID.
  m_inSend = true;
  pump(roomId);
  m_inSend = false;
  return echo.txnId;
}

// The pointer leads into the room's echo list and must not be used after an echo was added or
// removed.
LocalEcho *SendQueue::find(const QString &roomId, const QString &txnId) {
  Room *r = m_deps.room(roomId);
  if (!r)
    return nullptr;
  for (LocalEcho &e : r->m_echoes)
    if (e.txnId == txnId)
      return &e;
  return nullptr;
}

void SendQueue::resumeAll() {
  for (Room *r : m_deps.rooms())
    if (!r->m_echoes.isEmpty())
      pump(r->id());
}

// The timer is stopped because the waiting sends are tried right now instead of after their
// back-off.
void SendQueue::resumeQueued() {
  m_retryTimer.stop();
  for (Room *r : m_deps.rooms())
    for (const LocalEcho &e : r->m_echoes)
      if (e.state == DeliveryState::Queued) {
        pump(r->id());
        // One call per room is enough, and the loop must not go on over a list that the call may
        // have changed.
        break;
      }
}

// Does nothing while the room has a send in flight. Failed and sent echoes are passed over, so a
// failed message does not hold up later ones, while a re-queued one keeps its place ahead of them.
void SendQueue::pump(const QString &roomId) {
  Room *r = m_deps.room(roomId);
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
  // Copied before publishing: a listener may change the echo list, and `next` would then dangle.
  const QString txn = next->txnId;
  const QString type = next->type;
  const QJsonObject content = next->content;
  publishState(roomId, txn, DeliveryState::Sending);
  if (!r->isEncrypted()) {
    transmit(roomId, txn, type, content);
    return;
  }
  if (!m_deps.encrypt) {
    // Never fall back to clear text in an encrypted room.
    failOrRequeue(roomId, txn, Error::make(QStringLiteral("Encryption is not available"), QStringLiteral("no_crypto")));
    return;
  }
  // Encryption may finish after the queue is gone; the guarded pointer turns the late answer into
  // a no-op.
  QPointer<SendQueue> self(this);
  m_deps.encrypt(roomId, type, content, [self, roomId, txn](Result<QJsonObject> enc) {
    if (!self)
      return;
    if (!enc)
      self->failOrRequeue(roomId, txn, enc.error());
    else
      self->transmit(roomId, txn, QStringLiteral("m.room.encrypted"), enc.value());
  });
}

void SendQueue::transmit(const QString &roomId, const QString &txnId, const QString &type, const QJsonObject &content) {
  ApiRequest req;
  req.method = "PUT";
  req.path = QStringLiteral("/_matrix/client/v3/rooms/%1/send/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(txnId));
  req.body = content;
  QPointer<SendQueue> self(this);
  m_deps.api->request(std::move(req), [self, roomId, txnId](Result<QJsonObject> res) {
    if (!self)
      return;
    if (!res) {
      self->failOrRequeue(roomId, txnId, res.error());
      return;
    }
    // Must be cleared before the `pump` at the end, which would otherwise see the room as busy and
    // leave its next message waiting.
    self->m_sending.remove(roomId);
    const Result<QString> confirmed = getConfirmedEventId(res.value());
    const QString eventId = res.value().value(QLatin1String("event_id")).toString();
    // The echo is already gone when the sync confirmed the send first; `complete` then finds no
    // callback either and does nothing.
    if (LocalEcho *e = self->find(roomId, txnId)) {
      e->state = DeliveryState::Sent;
      e->eventId = eventId;
      self->publishState(roomId, txnId, DeliveryState::Sent);
      // The sync may have delivered the event before this answer.
      if (Room *rm = self->m_deps.room(roomId); rm && rm->indexOf(eventId) >= 0)
        self->confirm(*rm, txnId, eventId);
    }
    // An event ID is how the server confirms a send; an answer without one is not a success.
    if (confirmed)
      self->complete(txnId, SendOutcome{txnId, true, confirmed.value(), {}});
    else
      self->complete(txnId, SendOutcome{txnId, false, {}, confirmed.error().message});
    self->pump(roomId);
  });
}

void SendQueue::failOrRequeue(const QString &roomId, const QString &txnId, const Error &err) {
  m_sending.remove(roomId);
  LocalEcho *e = find(roomId, txnId);
  if (!e)
    return;
  // Status 0 means that there was no HTTP answer to judge by. Together with 429 and the 5xx range
  // it is worth another attempt; other statuses fail the message for good.
  const bool transient = err.httpStatus == 0 || err.httpStatus == 429 || err.httpStatus >= 500;
  // Without a usable encryption setup, waiting does not help: the message fails.
  const bool cryptoUnusable = err.code == QLatin1String("no_crypto") || err.code == QLatin1String("unsupported_algorithm");
  if (transient && !cryptoUnusable) {
    // Same transaction ID on every attempt: the server drops a repeat, nothing is sent twice.
    e->state = DeliveryState::Queued;
    // `pump` has already counted this attempt, so the first failure waits 1000 << 1 = 2000 ms,
    // then 4000, 8000 and 16000; 1000 << 5 = 32000 is cut to 30000. A delay named by the server is
    // used as it is, without the cap.
    const qint64 delay =
        err.retryAfterMs ? *err.retryAfterMs : std::min<qint64>(SEND_BACKOFF_MAX_MS, 1000LL << std::min(e->attempts, 5));
    publishState(roomId, txnId, DeliveryState::Queued);
    // The rooms share this timer, so only a shorter delay may restart it. When it fires, resumeAll
    // tries every room with echoes, which can be earlier than a room's own delay.
    if (!m_retryTimer.isActive() || m_retryTimer.remainingTime() > delay)
      m_retryTimer.start(int(delay));
    return;
  }
  e->state = DeliveryState::Failed;
  e->error = err.message;
  if (Room *r = m_deps.room(roomId))
    persist(*r, *e);
  publishState(roomId, txnId, DeliveryState::Failed);
  complete(txnId, SendOutcome{txnId, false, {}, err.message});
  // The failed echo is skipped from now on, so the next message of the room can go.
  pump(roomId);
}

bool SendQueue::drop(Room &r, const QString &txnId, bool fromStore) {
  for (int i = 0; i < r.m_echoes.size(); ++i) {
    if (r.m_echoes[i].txnId == txnId) {
      r.m_echoes.removeAt(i);
      if (fromStore && m_deps.store && m_deps.store->isOpen())
        m_deps.store->deleteOutgoing(txnId);
      return true;
    }
  }
  return false;
}

// Also serves `cancel`, which passes an empty event ID: the echo then disappears without an event
// taking its place.
void SendQueue::confirm(Room &r, const QString &txnIdRef, const QString &eventIdRef) {
  // Callers may pass fields of the echo itself, which removeAt destroys.
  const QString txnId = txnIdRef;
  const QString eventId = eventIdRef;
  if (!drop(r, txnId, true))
    return;
  ChangeSet cs;
  cs.touch(r.id()).confirmedSends.append({txnId, eventId});
  m_deps.publish(cs);
}

// Publishes nothing itself, because the sync's change set already lists the send among its
// confirmedSends.
void SendQueue::confirmedBySync(Room &r, const QString &txnId, const QString &eventId) {
  // The sync's commit already took the send out of the stored queue.
  drop(r, txnId, false);
  if (ids::isEventId(eventId))
    complete(txnId, SendOutcome{txnId, true, eventId, {}});
}

void SendQueue::publishState(const QString &roomId, const QString &txnId, DeliveryState state) {
  ChangeSet cs;
  cs.touch(roomId).echoes.append({txnId, state});
  m_deps.publish(cs);
}

void SendQueue::complete(const QString &txnId, const SendOutcome &outcome) {
  const auto it = m_done.find(txnId);
  if (it == m_done.end())
    return;
  // Taken out of the map before it runs. A send therefore completes at most once, whether the sync
  // or the answer comes first, and the callback may itself queue a new send.
  const SendDone done = std::move(*it);
  m_done.erase(it);
  if (m_inSend) {
    // A send that failed at once (no encryption): the sender learns it after it has the ID.
    QTimer::singleShot(0, this, [done, outcome] { done(outcome); });
    return;
  }
  done(outcome);
}

// Keeps the transaction ID and the attempt count, so the back-off goes on from where it was.
// m_inSend is not set here: a send that fails at once calls `done` before this returns.
bool SendQueue::retry(const QString &roomId, const QString &txnId, SendDone done) {
  LocalEcho *e = find(roomId, txnId);
  if (!e || e->state != DeliveryState::Failed)
    return false;
  if (done)
    m_done.insert(txnId, std::move(done));
  e->state = DeliveryState::Queued;
  e->error.clear();
  if (Room *r = m_deps.room(roomId))
    persist(*r, *e);
  publishState(roomId, txnId, DeliveryState::Queued);
  pump(roomId);
  return true;
}

// An echo in flight is refused, as the server may already have the event. The callback is removed
// first and is not called for a cancelled send.
bool SendQueue::cancel(const QString &roomId, const QString &txnId) {
  Room *r = m_deps.room(roomId);
  LocalEcho *e = find(roomId, txnId);
  if (!r || !e || (e->state != DeliveryState::Failed && e->state != DeliveryState::Queued))
    return false;
  m_done.remove(txnId);
  confirm(*r, txnId, QString());
  return true;
}

} // namespace hv::matrix
