// The unread store: room ID -> Unread, changed only by RESET, PUT and DELETE. A PUT equal to
// the stored entry changes nothing, so views are not refreshed needlessly.
#pragma once

#include "features/rooms/unread.h"

#include <QObject>

namespace hv::rooms {

class UnreadStore : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  const RoomToUnread &unread() const { return m_map; }
  std::optional<Unread> get(const QString &roomId) const;

  void reset(const QList<UnreadInfo> &infos);
  // True when the entry changed.
  bool put(const UnreadInfo &info);
  bool remove(const QString &roomId);

signals:
  void roomChanged(const QString &roomId);
  void wasReset();

private:
  RoomToUnread m_map;
};

} // namespace hv::rooms
