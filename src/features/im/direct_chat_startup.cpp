/*
 * Gives a running client one shared direct-chat map and keeps m.direct marked in the background.
 * startDirectChats makes the map, starts it, attaches a healer and runs the first sweep at once.
 * After that, room changes and sync states restart a short timer whose timeout sweeps again. Map
 * and healer live no longer than the client they were made for.
 */
#include "features/im/direct_chat_startup.h"

#include "features/direct/dm_room_map.h"
#include "matrix/client.h"

#include <QDebug>
#include <algorithm>

namespace hv::im {

// The map is the QObject parent: it deletes the healer with itself, and sharedHealer finds the
// healer among its direct children.
DirectRoomHealer::DirectRoomHealer(matrix::Client *client, direct::DMRoomMap *map)
    : QObject(map), m_client(client), m_map(map) {
  m_debounce.setSingleShot(true);
  m_debounce.setInterval(200);
  connect(&m_debounce, &QTimer::timeout, this, &DirectRoomHealer::sweep);
  // Each call restarts the 200 ms, so changes at 0, 100 and 150 ms give one sweep at about 350 ms.
  auto later = [this] { m_debounce.start(); };
  // Names, members or own membership changed somewhere: the markers may need healing.
  connect(client, &matrix::Client::changesApplied, this, [later](const matrix::ChangeSet &cs) {
    if (std::any_of(cs.rooms().cbegin(), cs.rooms().cend(),
                    [](const matrix::RoomChanges &rc) { return rc.roomChanged || rc.membership; }))
      later();
  });
  connect(client, &matrix::Client::syncStateChanged, this, [later](matrix::SyncState s, matrix::SyncState) {
    if (s == matrix::SyncState::Syncing || s == matrix::SyncState::Prepared)
      later();
  });
}

void DirectRoomHealer::sweep() {
  if (!m_client || !m_map)
    return;
  // However many requests arrive during a write, the flag turns them into one follow-up sweep.
  if (m_busy) {
    m_again = true;
    return;
  }
  m_busy = true;
  // The call below works on m_healed through a pointer, so a failure needs this copy to restore
  // the set.
  const QSet<QString> before = m_healed;
  QPointer<DirectRoomHealer> self(this);
  direct::healDirectRooms(m_client, m_map, &m_healed, [self, before](Result<QStringList> r) {
    if (!self)
      return;
    self->m_busy = false;
    if (!r) {
      qWarning().noquote() << "[DMRoomMap] Failed to heal m.direct:" << r.error().message;
      self->m_healed = before; // tried again on a later sweep
    }
    emit self->swept(r ? r.value() : QStringList(), r.ok());
    if (self->m_again) {
      self->m_again = false;
      self->m_debounce.start();
    }
  });
}

DirectRoomHealer *sharedHealer() {
  direct::DMRoomMap *map = direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr;
  return map ? map->findChild<DirectRoomHealer *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

direct::DMRoomMap *startDirectChats(matrix::Client *client) {
  if (!client)
    return nullptr;
  // Returning early also keeps a second healer off the same map.
  if (direct::DMRoomMap::hasShared() && direct::DMRoomMap::shared()->client() == client)
    return direct::DMRoomMap::shared();
  direct::DMRoomMap *map = direct::DMRoomMap::makeShared(client);
  map->start();
  // The map belongs to this client: it goes with it.
  QObject::connect(client, &QObject::destroyed, map, [map] {
    if (direct::DMRoomMap::hasShared() && direct::DMRoomMap::shared() == map)
      direct::DMRoomMap::dropShared();
  });
  auto *healer = new DirectRoomHealer(client, map);
  healer->sweep();
  return map;
}

} // namespace hv::im
