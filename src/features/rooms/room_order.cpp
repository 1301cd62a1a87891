/*
 * Builds one view's list from all rooms: filters by search text and archive state, then puts the
 * pinned rooms ahead of the others, sorted by activity.
 */
#include "features/rooms/room_order.h"

#include <algorithm>

namespace hv::rooms {

QList<OrderEntry> sortedRooms(QList<OrderEntry> rooms, const OrderInput &in) {
  const QString needle = in.searchText.trimmed().toLower();
  QList<OrderEntry> kept;
  kept.reserve(rooms.size());
  for (OrderEntry &e : rooms) {
    if (!needle.isEmpty() && !e.name.toLower().contains(needle))
      continue;
    // Keeps a room when both sides agree: archived ones in the archive view, the others outside
    // it.
    if (in.archived.contains(e.roomId) != in.archiveView)
      continue;
    kept << std::move(e);
  }
  const QStringList &pinned = in.archiveView ? in.archivedPinnedRoomIds : in.pinnedRoomIds;
  QList<OrderEntry> out, others;
  out.reserve(kept.size());
  for (const QString &id : pinned) {
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const OrderEntry &e) { return e.roomId == id; });
    // A pin listed twice counts once. The entry is copied, not moved, because later lookups still
    // read kept.
    if (it != kept.end() && std::none_of(out.begin(), out.end(), [&](const OrderEntry &e) { return e.roomId == id; }))
      out << *it;
  }
  const QSet<QString> pinnedSet(pinned.begin(), pinned.end());
  for (OrderEntry &e : kept)
    if (!pinnedSet.contains(e.roomId))
      others << std::move(e);
  std::stable_sort(others.begin(), others.end(), activityBefore);
  out << others;
  return out;
}

} // namespace hv::rooms
