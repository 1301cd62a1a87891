// The invite panel's state for one room: the typed text turned into candidates (a complete
// user ID offers exactly that user; other text searches the user's direct-chat partners who are
// not joined members of the room, followed by the user ID the text means on the own server),
// and the invitation itself. Inviting a third person into a
// direct chat turns it into a group: it gets a name when it has none and leaves m.direct.
#pragma once

#include "features/im/room_store_view.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix
namespace hv::rooms {
class RoomListStore;
}

namespace hv::im {

inline constexpr int INVITE_SEARCH_MATCHES = 100;
inline constexpr int INVITE_SEARCH_SHOWN = 20;

// Partners whose local part contains the query (case-insensitive), in the given order, minus
// `excluded`; at most INVITE_SEARCH_MATCHES.
QStringList matchPartners(const QStringList &partners, const QString &query, const QStringList &excluded);
// The name an unnamed direct chat gets when a third person is invited: the first two joined
// members' names joined by " and " ("" with fewer than two joined members).
QString directChatGroupName(const matrix::Room &room);
// The search field's placeholder for the own user ID.
QString invitePlaceholder(const QString &ownUserId);

class InviteUserState : public RoomStoreView {
  Q_OBJECT
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY knownChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY roomStoreChanged)
  // Shown rows: {userId, name, avatarUrl}.
  Q_PROPERTY(QVariantList candidates READ candidates NOTIFY candidatesChanged)
  // The user ID the field names when it is a valid one, else "".
  Q_PROPERTY(QString validUserId READ validUserId NOTIFY candidatesChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY resultChanged)
  Q_PROPERTY(QString successText READ successText NOTIFY resultChanged)

public:
  explicit InviteUserState(QObject *parent = nullptr);

  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  QString query() const { return m_query; }
  void setQuery(const QString &query);

  bool known() const;
  QString placeholder() const;
  QVariantList candidates() const { return m_candidates; }
  QString validUserId() const { return m_valid; }
  bool busy() const { return m_busy; }
  QString errorText() const { return m_error; }
  QString successText() const { return m_success; }

  // Invites the valid candidate; false when nothing was sent.
  Q_INVOKABLE bool invite(const QString &reason);

signals:
  void roomIdChanged();
  void queryChanged();
  void knownChanged();
  void candidatesChanged();
  void busyChanged();
  void resultChanged();
  void invited(const QString &userId);

protected:
  void bindClient(matrix::Client *) override {}
  void storeChanged() override;

private:
  void search();
  void setBusy(bool busy);
  void setResult(const QString &error, const QString &success);

  QString m_roomId, m_query, m_valid, m_error, m_success;
  QVariantList m_candidates;
  bool m_busy = false;
};

} // namespace hv::im
