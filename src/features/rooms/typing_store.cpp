/*
 * Tracks who is typing in each room, from the client's change sets and its current state. Full
 * lists from either source pass through setRoomTyping, which splits them into single setTyping
 * calls. Each receipt carries its time, so that a timer can tell a stale one from a renewed one.
 * Rooms with nobody typing have no entry in the map. The user's own ID is not stored, nor is
 * anything while activity is hidden.
 */
#include "features/rooms/typing_store.h"

#include "matrix/client.h"
#include "matrix/room.h"

#include <QDateTime>
#include <QTimer>

namespace hv::rooms {

TypingStore::TypingStore(QObject *parent, int timeoutMs) : QObject(parent), m_timeoutMs(timeoutMs) {}

qint64 TypingStore::now() const { return QDateTime::currentMSecsSinceEpoch(); }

void TypingStore::bind(matrix::Client *client, bool follow) {
  disconnect(m_connection);
  m_client = client;
  m_ownUserId = client ? client->userId() : QString();
  const QStringList rooms = m_map.keys();
  // The map is emptied before the signals go out, so listeners that read back find nobody typing.
  m_map.clear();
  for (const QString &r : rooms)
    emit typingChanged(r);
  if (!client)
    return;
  if (follow)
    m_connection = connect(client, &matrix::Client::changesApplied, this, &TypingStore::applyChanges);
  // Whoever was typing before the binding (the first sync can arrive before the lists exist).
  seedFromClient();
}

void TypingStore::applyChanges(const matrix::ChangeSet &changes) {
  for (const matrix::RoomChanges &rc : changes.rooms())
    if (rc.typing)
      setRoomTyping(rc.roomId, *rc.typing);
}

void TypingStore::seedFromClient() {
  if (!m_client)
    return;
  for (const matrix::Room *r : m_client->rooms())
    if (!r->typingUsers().isEmpty())
      setRoomTyping(r->id(), r->typingUsers());
}

void TypingStore::setHideActivity(bool hide) {
  if (hide == m_hide)
    return;
  // Set before seeding, because setRoomTyping drops everything while the flag is on.
  m_hide = hide;
  if (hide) {
    const QStringList rooms = m_map.keys();
    m_map.clear();
    for (const QString &r : rooms)
      emit typingChanged(r);
  } else {
    seedFromClient();
  }
}

void TypingStore::setTyping(const QString &roomId, const QString &userId, bool typing) {
  if (m_hide || userId.isEmpty() || userId == m_ownUserId)
    return;
  auto it = m_map.find(roomId);
  if (!typing) {
    if (it == m_map.end())
      return;
    const qsizetype before = it->size();
    it->removeIf([&](const TypingReceipt &t) { return t.userId == userId; });
    if (it->size() == before)
      return;
    if (it->isEmpty())
      m_map.erase(it);
    emit typingChanged(roomId);
    return;
  }
  QList<TypingReceipt> &list = m_map[roomId];
  // A repeated report replaces the old receipt, which renews its time and moves the user to the
  // end.
  list.removeIf([&](const TypingReceipt &t) { return t.userId == userId; });
  list.append(TypingReceipt{userId, now()});
  QTimer::singleShot(m_timeoutMs, this, [this, roomId, userId] { expire(roomId, userId); });
  emit typingChanged(roomId);
}

void TypingStore::setRoomTyping(const QString &roomId, const QStringList &userIds) {
  if (m_hide)
    return;
  // typingUserIds returns a separate list, so setTyping can change the map during the loop.
  for (const QString &u : typingUserIds(roomId))
    if (!userIds.contains(u))
      setTyping(roomId, u, false);
  for (const QString &u : userIds)
    setTyping(roomId, u, true);
}

QStringList TypingStore::typingUserIds(const QString &roomId) const {
  QStringList out;
  for (const TypingReceipt &t : m_map.value(roomId))
    out << t.userId;
  return out;
}

void TypingStore::expire(const QString &roomId, const QString &userId) {
  auto it = m_map.find(roomId);
  if (it == m_map.end())
    return;
  // With a timeout of 5000, a receipt from 1000 that was renewed at 4000 outlives the first timer:
  // at 6000 the limit is 1000.
  const qint64 limit = now() - m_timeoutMs;
  const qsizetype before = it->size();
  it->removeIf([&](const TypingReceipt &t) { return t.userId == userId && t.ts <= limit; });
  if (it->size() == before)
    return;
  if (it->isEmpty())
    m_map.erase(it);
  emit typingChanged(roomId);
}

} // namespace hv::rooms
