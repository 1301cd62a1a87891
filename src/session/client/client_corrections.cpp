/*
 * Listens to a client's applied changes and sync state and repairs what the homeserver left out:
 * the user's own membership, members without a usable name, and events whose redaction was missed.
 * Sweeps handle the first two for each room; timeline events handle the third through the
 * tombstones kept by the client lifecycle code. Profile answers are cached for the whole process,
 * while the sets and queues that stop repeated work belong to one ClientCorrections. Requests
 * answer through callbacks, which check that the object still exists before touching it.
 */
#include "session/client/client_corrections.h"

#include "core/logger.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "session/client/client_lifecycle.h"

#include <QJsonArray>

namespace hv::client {
namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("ClientCorrections"));
  return l;
}

// A user is in `waiting` while a request runs and in `done` after its answer. An empty optional in
// `done` means the lookup failed.
struct ProfileCache {
  QHash<QString, std::optional<QJsonObject>> done;
  QHash<QString, std::vector<std::function<void(const std::optional<QJsonObject> &)>>> waiting;
  int requests = 0;
};
ProfileCache &profiles() {
  static ProfileCache c;
  return c;
}

constexpr int RECONCILE_EVENT_COUNT = 30;

} // namespace

// With a cached answer `done` runs before this function returns; otherwise it runs when the
// request is answered. Callers must cope with both.
void fetchProfileOnce(matrix::Client *client, const QString &userId,
                      std::function<void(const std::optional<QJsonObject> &)> done) {
  ProfileCache &c = profiles();
  if (c.done.contains(userId)) {
    done(c.done.value(userId));
    return;
  }
  // Must be read before the next line, which creates the entry. If three callers ask for one user
  // before the answer, the first sends the request and the other two only join the list.
  const bool first = !c.waiting.contains(userId);
  c.waiting[userId].push_back(std::move(done));
  if (!first)
    return;
  ++c.requests;
  client->getProfile(userId, [userId](Result<QJsonObject> r) {
    ProfileCache &pc = profiles();
    std::optional<QJsonObject> p;
    if (r)
      p = r.value();
    // The answer is stored and the list taken out before the waiters run, so a waiter that asks
    // for the same user again is served from the cache.
    pc.done.insert(userId, p);
    auto waiters = pc.waiting.take(userId);
    for (auto &w : waiters)
      w(p);
  });
}


int ClientCorrections::profileRequestCount() { return profiles().requests; }

ClientCorrections::ClientCorrections(matrix::Client *client) : QObject(client), m_client(client) {
  connect(client, &matrix::Client::changesApplied, this, &ClientCorrections::onChanges);
  // Both states are accepted because the first sync ends in Prepared and later ones report
  // Syncing.
  connect(client, &matrix::Client::syncStateChanged, this, [this](matrix::SyncState s, matrix::SyncState) {
    if (s == matrix::SyncState::Prepared || s == matrix::SyncState::Syncing)
      sweepAll();
  });
}

void ClientCorrections::onChanges(const matrix::ChangeSet &cs) {
  for (const matrix::RoomChanges &rc : cs.rooms()) {
    for (const QJsonObject &e : rc.olderEvents)
      onTimelineEvent(rc.roomId, e, false);
    for (const QJsonObject &e : rc.newEvents)
      onTimelineEvent(rc.roomId, e, true);
    for (const QJsonObject &e : rc.addedEchoes)
      onTimelineEvent(rc.roomId, e, true);
    // New rooms, and rooms whose members changed in any sync answer (also while the state
    // stays "SYNCING").
    if (rc.created || (rc.roomChanged && m_client && m_client->syncState() == matrix::SyncState::Syncing))
      sweepRoom(rc.roomId);
  }
}

void ClientCorrections::sweepAll() {
  if (!m_client)
    return;
  for (matrix::Room *r : m_client->rooms())
    sweepRoom(r->id());
}

void ClientCorrections::sweepRoom(const QString &roomId) {
  ownMembership(roomId);
  memberNames(roomId);
  // Direct-chat marker healing joins here once the direct-chat map exists.
}

// Loads the full member list when the user's own member event is absent from a room that counts as
// joined.
void ClientCorrections::ownMembership(const QString &roomId) {
  matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  if (!r || !r->stateEvent(QStringLiteral("m.room.member"), m_client->userId()).isEmpty())
    return;
  // Invite and leave sections always carry the membership event; only joined rooms lack it.
  if (!r->membership().isEmpty() && r->membership() != QLatin1String("join"))
    return;
  if (m_membershipTried.contains(roomId))
    return;
  // Marked before the request, so sweeps during the load don't start another. The mark stays after
  // a failure too.
  m_membershipTried.insert(roomId);
  QPointer<ClientCorrections> self(this);
  m_client->loadMembers(roomId, [self, roomId](Result<Unit> res) {
    if (!self || !self->m_client)
      return;
    // A failed load is only logged: the code below then finds no own event and assumes "join".
    if (!res)
      logger().warn(QStringLiteral("[lazyLoadSelfMembership] Failed to load members for ") + roomId);
    matrix::Room *room = self->m_client->room(roomId);
    if (!room)
      return;
    const QJsonObject own = room->stateEvent(QStringLiteral("m.room.member"), self->m_client->userId());
    if (!own.isEmpty())
      self->m_client->applyMemberEventLocally(roomId, own); // recomputes membership and name
    else
      self->m_client->setAssumedMembership(roomId, QStringLiteral("join"));
  });
}

// Queues members whose display name is missing or is just their user ID.
void ClientCorrections::memberNames(const QString &roomId) {
  matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  if (!r)
    return;
  // Taken before the loop adds users. A non-empty queue means a lookup chain is already running
  // and will reach the new entries; starting a second would handle the head twice.
  const bool idle = m_nameQueue.value(roomId).isEmpty();
  for (const QJsonObject &e : r->stateEvents(QStringLiteral("m.room.member"))) {
    const QString userId = matrix::stateKey(e);
    const QString key = roomId + QLatin1Char('\n') + userId;
    if (m_namesChecked.contains(key))
      continue;
    const QString raw = matrix::eventContent(e).value(QLatin1String("displayname")).toString();
    if (!raw.isEmpty() && raw != userId)
      continue; // a real name; a later change is checked again only if it turns bad
    m_namesChecked.insert(key);
    m_nameQueue[roomId] << userId;
  }
  if (idle && !m_nameQueue.value(roomId).isEmpty())
    nextMemberName(roomId);
}

void ClientCorrections::nextMemberName(const QString &roomId) {
  if (!m_client || m_nameQueue.value(roomId).isEmpty()) {
    m_nameQueue.remove(roomId);
    return;
  }
  // The user stays at the head until the answer arrives, which is how memberNames sees that the
  // chain is busy.
  const QString userId = m_nameQueue[roomId].first();
  QPointer<ClientCorrections> self(this);
  fetchProfileOnce(m_client, userId, [self, roomId, userId](const std::optional<QJsonObject> &profile) {
    if (!self || !self->m_client)
      return;
    matrix::Room *room = self->m_client->room(roomId);
    const QString name = profile ? profile->value(QLatin1String("displayname")).toString() : QString();
    const QString avatar = profile ? profile->value(QLatin1String("avatar_url")).toString() : QString();
    if (room && (!name.isEmpty() || !avatar.isEmpty())) {
      // The event is read again because it may have changed during the request; a real name that
      // arrived meanwhile is kept.
      QJsonObject ev = room->stateEvent(QStringLiteral("m.room.member"), userId);
      QJsonObject content = matrix::eventContent(ev);
      const QString raw = content.value(QLatin1String("displayname")).toString();
      if (!ev.isEmpty() && (raw.isEmpty() || raw == userId)) {
        if (!name.isEmpty())
          content.insert(QStringLiteral("displayname"), name);
        if (!avatar.isEmpty() && content.value(QLatin1String("avatar_url")).toString().isEmpty())
          content.insert(QStringLiteral("avatar_url"), avatar);
        ev.insert(QStringLiteral("content"), content);
        self->m_client->applyMemberEventLocally(roomId, ev);
      }
    }
    QStringList &q = self->m_nameQueue[roomId];
    if (!q.isEmpty())
      q.removeFirst();
    // Moves on after a failed lookup as well. Once the queue is empty, this call removes its
    // entry.
    self->nextMemberName(roomId);
  });
}

void ClientCorrections::onTimelineEvent(const QString &roomId, const QJsonObject &event, bool live) {
  if (!m_client)
    return;
  const QString id = matrix::eventId(event);
  // Checked for older events as well as live ones, so a deleted message stays hidden when history
  // is loaded.
  if (!id.isEmpty() && isEventTombstoned(id)) {
    // The server re-sends old payloads on incremental syncs.
    m_client->markRedactedLocally(roomId, id);
    return;
  }
  if (!live || matrix::eventType(event) != QLatin1String("m.room.redaction"))
    return;
  // The target may be in the content or at the top level of the event. If neither names it, the
  // room's newest events are searched instead.
  QString target = matrix::eventContent(event).value(QLatin1String("redacts")).toString();
  if (target.isEmpty())
    target = event.value(QLatin1String("redacts")).toString();
  if (!target.isEmpty())
    addTombstone(target); // the library applies it
  else
    reconcileRoom(roomId);
}

void ClientCorrections::reconcileRoom(const QString &roomId) {
  if (!m_client || m_reconciling.contains(roomId))
    return;
  // Further calls for this room are dropped until the answer, which clears the mark even on
  // failure so that a later call can try again.
  m_reconciling.insert(roomId);
  QPointer<ClientCorrections> self(this);
  m_client->getMessages(roomId, QString(), QStringLiteral("b"), RECONCILE_EVENT_COUNT, [self, roomId](Result<QJsonObject> r) {
    if (!self)
      return;
    self->m_reconciling.remove(roomId);
    if (!r) {
      logger().warn(QStringLiteral("Failed to reconcile redactions in ") + roomId + QStringLiteral(": ") +
                    r.error().message);
      return;
    }
    for (const QJsonValue &v : r.value().value(QLatin1String("chunk")).toArray()) {
      const QJsonObject e = v.toObject();
      if (matrix::isStateEvent(e) || matrix::eventType(e) == QLatin1String("m.room.redaction"))
        continue;
      // Redaction strips a message's content, so an empty one marks a deleted message. State
      // events were skipped above, as their content can be empty legitimately.
      if (!matrix::eventContent(e).isEmpty())
        continue;
      const QString id = matrix::eventId(e);
      addTombstone(id);
      if (self->m_client)
        self->m_client->markRedactedLocally(roomId, id); // emits the room's redaction signal
    }
    emit self->reconciled(roomId);
  });
}

// Repeated calls are harmless: the object is a direct child of the client, which is both how it is
// found here and how it gets destroyed.
void installCorrections(matrix::Client *client) {
  if (client && !client->findChild<ClientCorrections *>(QString(), Qt::FindDirectChildrenOnly))
    new ClientCorrections(client);
}

} // namespace hv::client
