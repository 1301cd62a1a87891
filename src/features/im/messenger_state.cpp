#include "features/im/messenger_state.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "core/settings.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "features/media/media_service.h"
#include "features/media/media_url.h"
#include "matrix/client.h"
#include "matrix/ids.h"
#include "matrix/room.h"

namespace hv::im {

MessengerState::MessengerState(QObject *parent) : QObject(parent) {
  m_rooms.setTranslator([](const QString &key, const QString &fallback) { return i18n::t(key, fallback, {}); });
  // The user's "hide activity" choice keeps other people's typing out of the lists.
  auto &settings = SettingsStore::instance();
  m_rooms.setHideActivity(settings.hideActivity());
  connect(&settings, &SettingsStore::hideActivityChanged, this,
          [this] { m_rooms.setHideActivity(SettingsStore::instance().hideActivity()); });
  // The lists leave archived rooms out and put pinned ones first.
  connect(&m_archive, &archive::ArchiveStore::changed, this, [this] {
    m_rooms.setArchive(m_archive.archivedRoomIds(), m_archive.pinnedRoomIds(), m_archive.archivedPinnedRoomIds());
  });
}

MessengerState::~MessengerState() {
  m_archive.start(nullptr);
  m_folders.start(nullptr);
  m_rooms.bind(nullptr, nullptr);
}



void MessengerState::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  m_client = client;
  // The map normally exists since the first prepared sync; this covers a client handed over
  // before that step ran (it changes nothing when it did).
  direct::DMRoomMap *map = client ? startDirectChats(client) : nullptr;
  m_rooms.bind(client, map);
  m_actions.setClient(client);
  // The archive and folder documents are read from the server when the main screen opens, then
  // follow sync.
  m_archive.start(client);
  m_folders.start(client);
  m_directory.setClient(client);
  // The lists show pictures before any chat opens: the media facts follow the client from here.
  if (client)
    media::MediaService::instance().bindClient(client);
  emit clientChanged();
  if (client)
    // A changed own picture or name shows in the member events of every room: read the profile
    // again, once for the whole burst.
    connect(client, &matrix::Client::changesApplied, this, [this, client](const matrix::ChangeSet &cs) {
      if (client != m_client || m_profileReloadQueued)
        return;
      const QString own = client->userId();
      const bool ownMember = std::any_of(cs.rooms().cbegin(), cs.rooms().cend(), [&](const matrix::RoomChanges &rc) {
        return std::any_of(rc.state.cbegin(), rc.state.cend(), [&](const matrix::StateChange &s) {
          return s.type == QLatin1String("m.room.member") && s.stateKey == own;
        });
      });
      if (!ownMember)
        return;
      m_profileReloadQueued = true;
      QMetaObject::invokeMethod(this, [this] {
        m_profileReloadQueued = false;
        loadProfile();
      }, Qt::QueuedConnection);
    });
  loadProfile();
}

void MessengerState::loadProfile() {
  if (!m_client)
    return;
  QPointer<MessengerState> self(this);
  const QString userId = m_client->userId();
  m_client->getProfile(userId, [self, userId](Result<QJsonObject> r) {
    // The client may have been replaced while the request ran; an answer for another user is
    // dropped.
    if (!self || !self->m_client || self->m_client->userId() != userId)
      return;
    // A failed request keeps the known name, while the picture becomes empty and is then looked up
    // through the rooms below. A successful answer without a name clears it.
    const QString name = r ? r.value().value(QLatin1String("displayname")).toString() : self->m_userName;
    QString avatar = r ? r.value().value(QLatin1String("avatar_url")).toString() : QString();
    if (!media::parseMxc(avatar))
      avatar = media::userAvatarMxc(self->m_client, userId);
    if (name != self->m_userName || avatar != self->m_userAvatar) {
      self->m_userName = name;
      self->m_userAvatar = avatar;
      emit self->profileChanged();
    }
  });
}

QString MessengerState::resolveRoomId(const QString &roomIdOrAlias) const {
  if (!m_client || roomIdOrAlias.isEmpty())
    return QString();
  if (matrix::ids::isRoomId(roomIdOrAlias))
    return m_client->room(roomIdOrAlias) ? roomIdOrAlias : QString();
  // A replaced room can still carry the alias in its state, so one with a tombstone is passed over
  // and the search goes on.
  for (matrix::Room *r : m_client->rooms())
    if (r->canonicalAlias() == roomIdOrAlias && r->stateEvent(QStringLiteral("m.room.tombstone")).isEmpty())
      return r->id();
  return QString();
}

void MessengerState::openDirectChat(const QString &userId) {
  if (!m_client || userId.isEmpty() || userId == m_client->userId())
    return;
  // Returns the existing map if it already belongs to this client, so startDM() gets one even if
  // start-up has not created it yet.
  direct::DMRoomMap *map = startDirectChats(m_client);
  QPointer<MessengerState> self(this);
  direct::startDM(m_client, map, userId, [self, userId](Result<direct::StartDMResult> r) {
    if (!self)
      return;
    if (!r) {
      log::createLogger(QStringLiteral("PageIM")).warn(QStringLiteral("Failed to open the direct chat with ") + userId +
                                                       QStringLiteral(": ") + r.error().message);
      emit self->directChatFailed(r.error().message);
      return;
    }
    emit self->roomRequested(r.value().roomId);
  });
}

} // namespace hv::im
