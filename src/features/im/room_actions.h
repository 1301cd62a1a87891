// What the room context menu does to a room: read receipt, mute (the shared room setting), pin,
// archive (which also mutes), leave. Failures are logged; nothing visible changes then.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

namespace hv::matrix {
class Client;
}
namespace hv::archive {
class ArchiveStore;
}

namespace hv::im {

// The account's room-specific push rule of the room, if there is one ({} otherwise).
QJsonObject roomPushRule(const QJsonObject &pushRulesContent, const QString &roomId);

class RoomActions : public QObject {
  Q_OBJECT
public:
  explicit RoomActions(archive::ArchiveStore *archive, QObject *parent = nullptr);
  void setClient(matrix::Client *client) { m_client = client; }

  // Whether the menu offers Unmute: the room's one mute reading, shared with room info and the list.
  Q_INVOKABLE bool isMuted(const QString &roomId) const;
  // Whether Pin or Unpin applies: the archive's own pins for an archived room.
  Q_INVOKABLE bool isPinned(const QString &roomId) const;
  Q_INVOKABLE bool isArchived(const QString &roomId) const;

  Q_INVOKABLE void markAsRead(const QString &roomId);
  Q_INVOKABLE void toggleMute(const QString &roomId);
  Q_INVOKABLE void togglePin(const QString &roomId);
  Q_INVOKABLE void toggleArchive(const QString &roomId);
  Q_INVOKABLE void leave(const QString &roomId);

signals:
  // One action's request has been answered (ok or not): tests and views wait on it.
  void actionFinished(const QString &action, const QString &roomId, bool ok);

private:
  void setMuted(const QString &roomId, bool muted, const QString &action, const char *failure);

  QPointer<matrix::Client> m_client;
  archive::ArchiveStore *m_archive;
};

} // namespace hv::im
