/*
 * Carries out what a room's menu asks for: pin and archive changes are calls on the archive store,
 * while read receipts, mute and leave are requests through the Matrix client. Each request's
 * callback logs a failure even when this object is gone, and emits actionFinished only while it
 * still exists. Pinning and unarchiving emit nothing here, and archiving does so only when it also
 * sends a mute.
 */
#include "features/im/room_actions.h"

#include "features/archive/archive_store.h"
#include "features/rooms/room_mute.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QDebug>
#include <QJsonArray>

namespace hv::im {

// Missing or mistyped levels read as empty JSON values, so the loop then finds nothing and {}
// comes back. toggleArchive takes an empty result to mean that the user has no rule of their own
// for the room.
QJsonObject roomPushRule(const QJsonObject &pushRules, const QString &roomId) {
  const QJsonArray rules =
      pushRules.value(QLatin1String("global")).toObject().value(QLatin1String("room")).toArray();
  for (const QJsonValue &v : rules) {
    const QJsonObject r = v.toObject();
    if (r.value(QLatin1String("rule_id")).toString() == roomId)
      return r;
  }
  return {};
}

RoomActions::RoomActions(archive::ArchiveStore *archive, QObject *parent) : QObject(parent), m_archive(archive) {}

bool RoomActions::isMuted(const QString &roomId) const {
  return m_client && rooms::isRoomMuted(*m_client, roomId);
}

bool RoomActions::isArchived(const QString &roomId) const { return m_archive->isArchived(roomId); }

// Has to choose between the two pin sets by the same archived test as togglePin; otherwise the
// menu could offer Unpin for a pin that the toggle does not touch.
bool RoomActions::isPinned(const QString &roomId) const {
  return m_archive->isArchived(roomId) ? m_archive->isArchivedPinned(roomId) : m_archive->isPinned(roomId);
}

void RoomActions::markAsRead(const QString &roomId) {
  const matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  // Without a client, a known room or a timeline event no request goes out and no actionFinished
  // follows, so a caller must not wait for one in that case.
  if (!r || r->timeline().empty())
    return;
  const QString eventId = matrix::eventId(r->timeline().back().event);
  QPointer<RoomActions> self(this);
  m_client->sendReceipt(roomId, eventId, QStringLiteral("m.read"), [self, roomId](Result<QJsonObject> res) {
    if (!res)
      qWarning().noquote() << "[RoomContextMenu] Failed to mark as read:" << res.error().message;
    if (self)
      emit self->actionFinished(QStringLiteral("read"), roomId, bool(res));
  });
}

// Dereferences m_client unchecked, so a caller must test it first, as toggleMute and toggleArchive
// do. The failure text is kept as a bare pointer until the answer arrives and therefore has to be
// a string literal.
void RoomActions::setMuted(const QString &roomId, bool muted, const QString &action, const char *failure) {
  QPointer<RoomActions> self(this);
  rooms::setRoomMuted(*m_client, roomId, muted, [self, roomId, action, failure](Result<QJsonObject> res) {
    if (!res)
      qWarning().noquote() << failure << res.error().message;
    if (self)
      emit self->actionFinished(action, roomId, bool(res));
  });
}

void RoomActions::toggleMute(const QString &roomId) {
  if (!m_client || roomId.isEmpty())
    return;
  setMuted(roomId, !isMuted(roomId), QStringLiteral("mute"), "Failed to mute/unmute room:");
}

void RoomActions::togglePin(const QString &roomId) {
  if (m_archive->isArchived(roomId)) {
    if (m_archive->isArchivedPinned(roomId))
      m_archive->unpinArchivedRoom(roomId);
    else
      m_archive->pinArchivedRoom(roomId);
  } else if (m_archive->isPinned(roomId)) {
    m_archive->unpinRoom(roomId);
  } else {
    m_archive->pinRoom(roomId);
  }
}

void RoomActions::toggleArchive(const QString &roomId) {
  if (roomId.isEmpty())
    return;
  if (m_archive->isArchived(roomId)) {
    // Unarchiving leaves the mute state as it is.
    m_archive->unarchiveRoom(roomId);
    return;
  }
  // Comes before the mute and does not depend on it: without a client, or when the mute request
  // fails, the archive call has already been made and is not undone.
  m_archive->archiveRoom(roomId);
  // An archived chat is quiet; a room rule the user already has (mute or not) is kept.
  if (m_client && roomPushRule(m_client->accountData(QStringLiteral("m.push_rules")), roomId).isEmpty())
    setMuted(roomId, true, QStringLiteral("archive"), "Failed to auto-mute archived room:");
}

void RoomActions::leave(const QString &roomId) {
  if (!m_client || roomId.isEmpty())
    return;
  QPointer<RoomActions> self(this);
  m_client->leaveRoom(roomId, [self, roomId](Result<QJsonObject> res) {
    if (!res)
      qWarning().noquote() << "Failed to leave room:" << res.error().message;
    if (self)
      emit self->actionFinished(QStringLiteral("leave"), roomId, bool(res));
  });
}

} // namespace hv::im
