// The running messenger's shared state for the main screen: the room-list store bound to the
// client and its direct-chat map, and the public group directory. One per main screen.
#pragma once

#include "features/archive/archive_store.h"
#include "features/folders/folders_store.h"
#include "features/im/public_room_directory.h"
#include "features/im/room_actions.h"
#include "features/rooms/room_list_store.h"

#include <QObject>
#include <QPointer>

namespace hv::matrix {
class Client;
}

namespace hv::im {

class MessengerState : public QObject {
  Q_OBJECT
  // The running client (ClientRoot's); binding happens when it is set.
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(hv::rooms::RoomListStore *rooms READ rooms CONSTANT)
  Q_PROPERTY(hv::im::PublicRoomDirectory *directory READ directory CONSTANT)
  // Archived and pinned chats (account data), and the room context menu's actions.
  Q_PROPERTY(hv::archive::ArchiveStore *archive READ archive CONSTANT)
  Q_PROPERTY(hv::im::RoomActions *roomActions READ roomActions CONSTANT)
  // The user's chat folders (account data).
  Q_PROPERTY(hv::folders::FoldersStore *folders READ folders CONSTANT)
  Q_PROPERTY(QString userName READ userName NOTIFY profileChanged)
  Q_PROPERTY(QString userAvatar READ userAvatar NOTIFY profileChanged)
  Q_PROPERTY(bool bound READ bound NOTIFY clientChanged)

public:
  explicit MessengerState(QObject *parent = nullptr);
  ~MessengerState() override;

  void setClient(matrix::Client *client);
  matrix::Client *client() const { return m_client; }
  bool bound() const { return !m_client.isNull(); }

  rooms::RoomListStore *rooms() { return &m_rooms; }
  PublicRoomDirectory *directory() { return &m_directory; }
  archive::ArchiveStore *archive() { return &m_archive; }
  RoomActions *roomActions() { return &m_actions; }
  folders::FoldersStore *folders() { return &m_folders; }
  // The user's display name, else "" (the control bar falls back to the local part).
  QString userName() const { return m_userName; }
  // The user's picture (mxc://), else "": the profile's, else what the shared rooms know.
  QString userAvatar() const { return m_userAvatar; }

  // The ID of a room the client knows by that ID, or by that canonical alias (never a room
  // that was replaced); "" when none.
  Q_INVOKABLE QString resolveRoomId(const QString &roomIdOrAlias) const;
  // A user named by a link: their direct chat opens (`roomRequested`), started when there is
  // none yet; nothing for the user themself. A failure is logged and reported.
  Q_INVOKABLE void openDirectChat(const QString &userId);
  // Reads the own profile again (after the user changed it: a user in no room gets no member
  // event that would tell).
  Q_INVOKABLE void reloadProfile() { loadProfile(); }

signals:
  void clientChanged();
  void profileChanged();
  void roomRequested(const QString &roomId);
  void directChatFailed(const QString &message);

private:
  void loadProfile();

  QPointer<matrix::Client> m_client;
  rooms::RoomListStore m_rooms;
  archive::ArchiveStore m_archive;
  RoomActions m_actions{&m_archive};
  folders::FoldersStore m_folders;
  PublicRoomDirectory m_directory;
  QString m_userName;
  QString m_userAvatar;
  bool m_profileReloadQueued = false;
};

} // namespace hv::im
