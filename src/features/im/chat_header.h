// The chat header's lines for the selected room: the title, the second line (a group's member
// count; a direct chat's partner ID and, where the server tells it, their presence) and who is
// typing there. Kept current from the client's room, presence and the typing store.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix
namespace hv::rooms {
class RoomListStore;
class TypingStore;
} // namespace hv::rooms

namespace hv::im {

// The partner of a direct chat: the first joined member other than the user, else the first
// invited one, else the first hero; "" when the room holds nobody else.
QString directPartner(const matrix::Room &room, const QString &ownUserId);
// A partner's display name without a trailing " (@user:server)"; "" when nothing is left or
// the name equals or looks like a full user ID (such a name counts as none).
QString partnerDisplayName(const QString &displayName);
// Title: the display name by the rule above, else the ID's local part, else "Unknown".
QString directTitle(const QString &displayName, const QString &userId);
// Second line: "localpart:server" when the partner has a display name, else "server".
QString directIdLine(const QString &displayName, const QString &userId);
// "Online", "Away", "Last seen ..." from a presence content received at `receivedAtMs`; "" when
// the server gave nothing usable. `lastSeenKnown` false drops the last-seen texts (the
// content's age is only meaningful when the receive time is).
QString presenceText(const QJsonObject &presence, qint64 receivedAtMs, bool lastSeenKnown, const QDateTime &now,
                     const QLocale &locale);
// The typing line's names, by member name, else local part, else "Someone"; own user left out.
QStringList typingNames(const matrix::Room &room, const QStringList &userIds, const QString &ownUserId);

class ChatHeaderState : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("features/rooms/room_list_store.h")
  // The room-list store of the running messenger: its client, classification and typing store.
  Q_PROPERTY(hv::rooms::RoomListStore *roomStore READ roomStore WRITE setRoomStore NOTIFY roomStoreChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool isDirect READ isDirect NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // The second line without typing.
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  Q_PROPERTY(QString partnerUserId READ partnerUserId NOTIFY changed)
  // "online", "unavailable", "offline"; "" without presence information.
  Q_PROPERTY(QString presence READ presence NOTIFY changed)
  Q_PROPERTY(QString presenceText READ presenceText NOTIFY changed)
  Q_PROPERTY(QString typingText READ typingText NOTIFY typingChanged)

public:
  explicit ChatHeaderState(QObject *parent = nullptr);
  ~ChatHeaderState() override;

  rooms::RoomListStore *roomStore() const;
  void setRoomStore(rooms::RoomListStore *store);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);

  bool isDirect() const { return m_isDirect; }
  QString title() const { return m_title; }
  QString subtitle() const { return m_subtitle; }
  int memberCount() const { return m_memberCount; }
  QString partnerUserId() const { return m_partner; }
  QString presence() const { return m_presence; }
  QString presenceText() const { return m_presenceText; }
  QString typingText() const { return m_typingText; }

signals:
  void roomStoreChanged();
  void roomIdChanged();
  void changed();
  void typingChanged();

private:
  matrix::Client *client() const;
  void connectStore();
  void open();
  void recompute();
  void updateTyping();
  void refreshPresence();

  QPointer<rooms::RoomListStore> m_store;
  QPointer<matrix::Client> m_client; // the store's client the connections were made for
  QList<QMetaObject::Connection> m_connections;
  QString m_roomId;
  bool m_isDirect = false;
  QString m_title, m_subtitle, m_partner, m_presence, m_presenceText, m_typingText;
  int m_memberCount = 0;
  // The partner's presence and when it arrived (its last_active_ago counts from then).
  QJsonObject m_presenceContent;
  qint64 m_presenceAt = 0;
  bool m_presenceFresh = false;
  bool m_membersRequested = false;
  quint64 m_generation = 0;
};

} // namespace hv::im
