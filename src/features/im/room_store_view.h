// The base of the views' states that read one room of the running messenger: the room-list
// store (its client and classification), and the client's signals connected once per client,
// again when the store is bound to another one.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace hv::matrix {
class Client;
}
namespace hv::rooms {
class RoomListStore;
}

namespace hv::im {

class RoomStoreView : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("features/rooms/room_list_store.h")
  Q_PROPERTY(hv::rooms::RoomListStore *roomStore READ roomStore WRITE setRoomStore NOTIFY roomStoreChanged)

public:
  explicit RoomStoreView(QObject *parent = nullptr);
  ~RoomStoreView() override;

  void setRoomStore(rooms::RoomListStore *store);
  rooms::RoomListStore *roomStore() const;

signals:
  void roomStoreChanged();

protected:
  matrix::Client *client() const;
  // Connects `bindClient` to the store's client when it is another than last time; true when
  // it connected anew (the state should be read again from scratch).
  bool ensureBound();
  // Called with the client to follow (never null); connections go through `track`.
  virtual void bindClient(matrix::Client *client) = 0;
  // Called after the store changed, once the client is bound.
  virtual void storeChanged() = 0;
  void track(const QMetaObject::Connection &connection) { m_connections << connection; }

private:
  void unbind();

  QPointer<rooms::RoomListStore> m_store;
  QPointer<matrix::Client> m_bound;
  QList<QMetaObject::Connection> m_connections;
};

} // namespace hv::im
