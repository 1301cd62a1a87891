/*
 * Keeps the unread entries by room ID and signals after the map has changed, so a slot that reads
 * the store sees the new state.
 */
#include "features/rooms/unread_store.h"

namespace hv::rooms {

std::optional<Unread> UnreadStore::get(const QString &roomId) const {
  const auto it = m_map.constFind(roomId);
  if (it == m_map.cend())
    return std::nullopt;
  return *it;
}

// Replaces the whole map, so rooms not in `infos` disappear. Views get the single wasReset and no
// roomChanged per room; for a repeated room ID the last entry wins.
void UnreadStore::reset(const QList<UnreadInfo> &infos) {
  RoomToUnread next;
  next.reserve(infos.size());
  for (const UnreadInfo &i : infos)
    next.insert(i.roomId, unreadInfoToUnread(i));
  m_map = std::move(next);
  emit wasReset();
}

bool UnreadStore::put(const UnreadInfo &info) {
  const Unread u = unreadInfoToUnread(info);
  const auto it = m_map.constFind(info.roomId);
  if (it != m_map.cend() && unreadEqual(*it, u))
    return false;
  m_map.insert(info.roomId, u);
  emit roomChanged(info.roomId);
  return true;
}

bool UnreadStore::remove(const QString &roomId) {
  if (!m_map.remove(roomId))
    return false;
  emit roomChanged(roomId);
  return true;
}

} // namespace hv::rooms
