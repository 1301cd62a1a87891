// The direct-chat map of a running client: created and started at the first prepared sync,
// with the start-up healing of m.direct (rooms that are effectively one-to-one chats but are
// not marked) run then and after every later sync answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace hv::matrix {
class Client;
}
namespace hv::direct {
class DMRoomMap;
}

namespace hv::im {

// Marks unmarked effective direct chats in m.direct: each room at most once, one write in
// flight at a time; a failed write forgets its rooms so a later sweep tries them again.
class DirectRoomHealer : public QObject {
  Q_OBJECT
public:
  DirectRoomHealer(matrix::Client *client, direct::DMRoomMap *map);
  // One sweep now (a sweep asked for while a write runs follows when it ends).
  void sweep();
  bool busy() const { return m_busy; }
  QSet<QString> healed() const { return m_healed; }

signals:
  void swept(const QStringList &marked, bool ok);

private:
  QPointer<matrix::Client> m_client;
  QPointer<direct::DMRoomMap> m_map;
  QSet<QString> m_healed;
  bool m_busy = false;
  bool m_again = false;
  QTimer m_debounce; // sync answers touch many rooms at once: one sweep per burst
};

// Creates the shared map for `client` (replacing one of another client), starts it and its
// healer. Calling it again for the same client changes nothing. Returns the map.
direct::DMRoomMap *startDirectChats(matrix::Client *client);
// The healer of the shared map, or null.
DirectRoomHealer *sharedHealer();

} // namespace hv::im
