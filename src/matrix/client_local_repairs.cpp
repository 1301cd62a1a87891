// Local repairs of the room model for homeservers whose answers are incomplete. They change
// only this client's view (and its sync store), never the server.
#include "matrix/client.h"
#include "matrix/events.h"

namespace hv::matrix {

void Client::setAssumedMembership(const QString &roomId, const QString &membership) {
  Room *r = room(roomId);
  if (!r)
    return;
  ChangeSet cs;
  RoomChanges &rc = cs.touch(roomId);
  setOwnMembership(*r, membership, rc);
  SyncApplier(model()).finishRoom(*r, false, rc);
  publish(cs);
}

void Client::applyMemberEventLocally(const QString &roomId, const QJsonObject &memberEvent) {
  Room *r = room(roomId);
  if (!r || eventType(memberEvent) != QLatin1String("m.room.member"))
    return;
  r->applyState(memberEvent);
  if (m_store.isOpen())
    m_store.putState(roomId, memberEvent);
  ChangeSet cs;
  RoomChanges &rc = cs.touch(roomId);
  rc.state.append({eventType(memberEvent), stateKey(memberEvent)});
  SyncApplier(model()).finishRoom(*r, false, rc);
  publish(cs);
}

bool Client::markRedactedLocally(const QString &roomId, const QString &eventId) {
  Room *r = room(roomId);
  if (!r)
    return false;
  const TimelineItem *item = r->findEvent(eventId);
  if (!item || isRedacted(item->event))
    return false;
  // A stand-in for the redaction the server delivered without its target.
  const QJsonObject redaction{{QStringLiteral("type"), QStringLiteral("m.room.redaction")},
                              {QStringLiteral("redacts"), eventId},
                              {QStringLiteral("content"), QJsonObject{{QStringLiteral("redacts"), eventId}}},
                              {QStringLiteral("sender"), m_options.userId},
                              {QStringLiteral("room_id"), roomId}};
  ChangeSet cs;
  SyncApplier(model()).applyRedaction(*r, redaction, cs.touch(roomId));
  publish(cs);
  return true;
}

} // namespace hv::matrix
