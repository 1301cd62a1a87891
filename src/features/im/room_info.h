// The room-info panel's content for one room: profile (name, picture, description, encryption,
// joined count), members with presence and roles, what was shared recently (media, files and
// links of the loaded timeline), the notification setting and leaving. Follows the client's
// change sets, so it shows what the room state says.
#pragma once

#include "features/im/room_permissions.h"
#include "features/im/room_store_view.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix
namespace hv::rooms {
class RoomListStore;
}

namespace hv::im {

// What a room's loaded timeline shared, newest first, each list cut to `limit` entries: media
// (m.image, m.video), files (m.file, m.audio) and every http(s) link of m.text bodies.
struct SharedContent {
  QVariantList media; // {eventId, mxc, body}; encrypted media (no plain URL) is left out
  QVariantList files; // {eventId, name, size}
  QVariantList links; // {eventId, url}
};
SharedContent sharedContent(const matrix::Room &room, int limit = 50);
// The same over events in timeline order (oldest first).
SharedContent sharedContent(const QList<QJsonObject> &events, int limit = 50);
// Every "http://" or "https://" followed by non-space characters.
QStringList linksInText(const QString &text);
// "12.3 KB" (kilobytes with one decimal); "" for an unknown size.
QString fileSizeText(qint64 bytes);
// A member's shown name: a name that is itself a full user ID shows only its local part.
QString memberShownName(const QString &name, const QString &userId);
// Members for the lists: invited ones first, then joined, each {userId, name, avatarUrl,
// membership, powerLevel, role, roleText, isSelf, presence}.
QVariantList memberRows(const matrix::Room &room, const matrix::Client *client, const QString &ownUserId);

class RoomInfoState : public RoomStoreView {
  Q_OBJECT
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY changed)
  Q_PROPERTY(QString ownUserId READ ownUserId NOTIFY changed)
  Q_PROPERTY(bool isDirect READ isDirect NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString topic READ topic NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
  Q_PROPERTY(bool isEncrypted READ isEncrypted NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  Q_PROPERTY(QVariantList members READ members NOTIFY changed)
  Q_PROPERTY(bool canInvite READ canInvite NOTIFY changed)
  Q_PROPERTY(QVariantList media READ media NOTIFY sharedChanged)
  Q_PROPERTY(QVariantList files READ files NOTIFY sharedChanged)
  Q_PROPERTY(QVariantList links READ links NOTIFY sharedChanged)
  // The room's one mute setting, as the room menu and the list's mark read it.
  Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
  explicit RoomInfoState(QObject *parent = nullptr);

  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);

  bool known() const { return m_known; }
  QString ownUserId() const;
  bool isDirect() const { return m_isDirect; }
  QString name() const { return m_name; }
  QString topic() const { return m_topic; }
  QString avatarUrl() const { return m_avatarUrl; }
  bool isEncrypted() const { return m_encrypted; }
  int memberCount() const { return m_memberCount; }
  QVariantList members() const { return m_members; }
  bool canInvite() const { return m_canInvite; }
  QVariantList media() const { return m_shared.media; }
  QVariantList files() const { return m_shared.files; }
  QVariantList links() const { return m_shared.links; }
  bool muted() const { return m_muted; }
  bool busy() const { return m_busy; }
  QString errorText() const { return m_error; }

  Q_INVOKABLE void copyText(const QString &text) const;
  Q_INVOKABLE void openUrl(const QString &url) const;
  // Mutes or unmutes the room through the shared setting. False when nothing was sent.
  Q_INVOKABLE bool setMuted(bool muted);
  // Leaves the room; `left` follows the server's answer.
  Q_INVOKABLE bool leave();

signals:
  void roomIdChanged();
  void changed();
  void sharedChanged();
  void mutedChanged();
  void busyChanged();
  void errorTextChanged();
  void left(const QString &roomId);

protected:
  void bindClient(matrix::Client *client) override;
  void storeChanged() override { recompute(); }

private:
  void recompute();
  void recomputeShared();
  void recomputeMuted();
  void setBusy(bool busy);
  void setError(const QString &text);

  QString m_roomId;
  bool m_known = false, m_isDirect = false, m_encrypted = false, m_canInvite = false, m_muted = false;
  bool m_busy = false, m_membersRequested = false;
  QString m_name, m_topic, m_avatarUrl, m_error;
  int m_memberCount = 0;
  QVariantList m_members;
  SharedContent m_shared;
  quint64 m_generation = 0;
};

} // namespace hv::im
