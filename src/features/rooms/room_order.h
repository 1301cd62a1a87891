// The order of a room list: search by name, the archive filter, pinned rooms first in pinned
// order, then the rest by last activity, newest first.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hv::rooms {

struct OrderEntry {
  QString roomId;
  QString name;
  qint64 lastActivityTs = 0; // 0: empty live timeline
};

struct OrderInput {
  QString searchText;
  bool archiveView = false;
  QSet<QString> archived;
  QStringList pinnedRoomIds;         // outside the archive view
  QStringList archivedPinnedRoomIds; // inside it
};

// Pinned rooms first (in the pinned list's order), then by activity newest first; rooms with
// no activity last; ties keep the input order.
QList<OrderEntry> sortedRooms(QList<OrderEntry> rooms, const OrderInput &in);
// Whether `a` goes before `b` among unpinned rooms (for incremental placement).
inline bool activityBefore(const OrderEntry &a, const OrderEntry &b) { return a.lastActivityTs > b.lastActivityTs; }

} // namespace hv::rooms
