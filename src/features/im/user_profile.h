// A person as one room sees them, for the profile panel and the compact card: display name
// and picture (the room's member event at once, then the server's profile, kept current by
// later member events), role and power level in the room, whether the account ignores them,
// and a direct chat with them.
#pragma once

#include "features/im/room_store_view.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace hv::matrix {
class Client;
}
namespace hv::rooms {
class RoomListStore;
}

namespace hv::im {

// m.ignored_user_list content with the user added or removed (other entries kept).
QJsonObject withIgnoredUser(const QJsonObject &content, const QString &userId, bool ignored);
bool isIgnoredIn(const QJsonObject &content, const QString &userId);

class UserProfileState : public RoomStoreView {
  Q_OBJECT
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY targetChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY targetChanged)
  // The user is a member (joined or invited) of the room.
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(bool isSelf READ isSelf NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
  Q_PROPERTY(int powerLevel READ powerLevel NOTIFY changed)
  // "Admin", "Moderator" or "Member".
  Q_PROPERTY(QString roleText READ roleText NOTIFY changed)
  Q_PROPERTY(bool ignored READ ignored NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool opening READ opening NOTIFY busyChanged)

public:
  explicit UserProfileState(QObject *parent = nullptr);

  QString userId() const { return m_userId; }
  void setUserId(const QString &id);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);

  bool found() const { return m_found; }
  bool isSelf() const;
  QString displayName() const { return m_displayName; }
  QString avatarUrl() const { return m_avatarUrl; }
  int powerLevel() const { return m_powerLevel; }
  QString roleText() const { return m_roleText; }
  bool ignored() const { return m_ignored; }
  bool busy() const { return m_busy; }
  bool opening() const { return m_opening; }

  // Adds the user to the account's ignored users, or removes them. False when nothing was sent.
  Q_INVOKABLE bool setBlocked(bool blocked);
  // The direct chat with the user (an existing one is reused); `chatOpened` names it.
  Q_INVOKABLE bool startChat();

signals:
  void targetChanged();
  void changed();
  void busyChanged();
  void chatOpened(const QString &roomId);

protected:
  void bindClient(matrix::Client *client) override;
  void storeChanged() override { open(); }

private:
  void open();
  void recompute();

  QString m_userId, m_roomId;
  bool m_found = false, m_ignored = false, m_busy = false, m_opening = false;
  QString m_displayName, m_avatarUrl, m_roleText;
  int m_powerLevel = 0;
  // The server's profile answer; member events of the room replace it when they change.
  QJsonObject m_profile;
  bool m_profileNewer = false;
  quint64 m_generation = 0;
};

} // namespace hv::im
