/*
 * Ties a view to whichever client its room-list store currently holds. Setting a store drops the
 * old connections, binds the new client through the subclass's bindClient, and only then calls
 * storeChanged, so subclasses read state with their signals in place.
 */
#include "features/im/room_store_view.h"

#include "features/rooms/room_list_store.h"
#include "matrix/client.h"

namespace hv::im {

RoomStoreView::RoomStoreView(QObject *parent) : QObject(parent) {}

RoomStoreView::~RoomStoreView() = default;

void RoomStoreView::setRoomStore(rooms::RoomListStore *store) {
  if (m_store == store)
    return;
  m_store = store;
  // Clearing m_bound first matters when both stores share one client: ensureBound would otherwise
  // see no difference and keep listening to the former store.
  unbind();
  ensureBound();
  emit roomStoreChanged();
  storeChanged();
}

rooms::RoomListStore *RoomStoreView::roomStore() const { return m_store; }

matrix::Client *RoomStoreView::client() const { return m_store ? m_store->client() : nullptr; }

void RoomStoreView::unbind() {
  for (const auto &c : std::as_const(m_connections))
    disconnect(c);
  m_connections.clear();
  m_bound = nullptr;
}

bool RoomStoreView::ensureBound() {
  matrix::Client *c = client();
  if (c == m_bound && (c || m_connections.isEmpty()))
    return false;
  unbind();
  if (!m_store)
    return false;
  // The store is bound to its client after it reaches the views: follow it then.
  track(connect(m_store, &rooms::RoomListStore::listsChanged, this, [this] {
    if (ensureBound())
      storeChanged();
  }));
  m_bound = c;
  if (c)
    bindClient(c);
  return true;
}

} // namespace hv::im
