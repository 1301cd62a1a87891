#include "features/im/messenger_state.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "matrix/client.h"

namespace hv::im {

MessengerState::MessengerState(QObject *parent) : QObject(parent) {
  m_rooms.setTranslator([](const QString &key, const QString &fallback) { return i18n::t(key, fallback, {}); });
}

MessengerState::~MessengerState() { m_rooms.bind(nullptr, nullptr); }

QObject *MessengerState::clientObject() const { return m_client; }

void MessengerState::setClientObject(QObject *client) { setClient(qobject_cast<matrix::Client *>(client)); }

void MessengerState::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  m_client = client;
  // The map normally exists since the first prepared sync; this covers a client handed over
  // before that step ran (it changes nothing when it did).
  direct::DMRoomMap *map = client ? startDirectChats(client) : nullptr;
  m_rooms.bind(client, map);
  m_directory.setClient(client);
  emit clientChanged();
  loadProfile();
}

void MessengerState::loadProfile() {
  if (!m_client)
    return;
  QPointer<MessengerState> self(this);
  const QString userId = m_client->userId();
  m_client->getProfile(userId, [self, userId](Result<QJsonObject> r) {
    if (!self || !r || !self->m_client || self->m_client->userId() != userId)
      return;
    const QString name = r.value().value(QLatin1String("displayname")).toString();
    if (name != self->m_userName) {
      self->m_userName = name;
      emit self->profileChanged();
    }
  });
}

} // namespace hv::im
