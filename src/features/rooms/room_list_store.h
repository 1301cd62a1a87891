// The shared room state of a running client: joined rooms and invitations, direct chats versus
// groups, unread counts, typing members, and the chat lists the main screen shows. Bound to one
// client; each of its change sets updates only the rooms it names, each row once.
#pragma once

#include "features/rooms/preview.h"
#include "features/rooms/room_rows.h"
#include "features/rooms/typing_store.h"
#include "features/rooms/unread.h"
#include "features/rooms/unread_store.h"
#include "features/direct/dm_room_map.h"
#include "matrix/client.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix
namespace hv::direct {
class DMRoomMap;
}

namespace hv::rooms {

struct InviteRow {
  QString roomId;
  QString name;      // the room's name, else the inviter's name
  QString avatarUrl; // the room's avatar, else (direct chats) the inviter's
  QString inviterId;
  QString inviterName;
  bool isDirect = false;
  bool busy = false;
  bool operator==(const InviteRow &o) const = default;
};

class InviteListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
  enum Role { RoomIdRole = Qt::UserRole + 1, NameRole, AvatarUrlRole, InviterIdRole, InviterNameRole, IsDirectRole, BusyRole };
  explicit InviteListModel(QObject *parent = nullptr);
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(m_rows.size()); }
  Q_INVOKABLE QVariantMap get(int row) const;
  const QVector<InviteRow> &rows() const { return m_rows; }

  void upsert(const InviteRow &row); // new rows go to the end
  void removeRoom(const QString &roomId);
  void resetRows(QVector<InviteRow> rows);

signals:
  void countChanged();

private:
  int find(const QString &roomId) const;
  QVector<InviteRow> m_rows;
};

// Direct chat or group, by the classification rules of the list. Exposed for tests.
bool isDirectInvite(const matrix::Room &room, const QString &ownUserId, direct::DMRoomMap *map);
bool isDirectJoined(const matrix::Room &room, const QString &ownUserId, direct::DMRoomMap *map);
// "Admin" >= 100, "Mod" >= 50, else "Member": as "admin", "moderator", "member". By the room's
// power rule, so a creator of a version-12 room (who has no entry) is an admin.
QString roleOf(const matrix::Room &room, const QString &userId);
// A peer's name for the list: display name without a trailing " (@user:server)"; a full user
// ID shortened to its local part.
QString peerName(const QString &displayName, const QString &userId);
QString localPart(const QString &userId);

// What the archive entry row shows: over the archived rooms the lists know.
struct ArchiveStats {
  int archivedCount = 0;
  int unreadCount = 0; // sum of the rooms' total counts
  bool hasUnread = false;
  QString lastMessagePreview; // "" for none
  double lastTimestamp = 0;   // 0 for none
  bool operator==(const ArchiveStats &o) const = default;
};
// Statistics of the given rows: the most recently active one (the first of the greatest
// activity) gives the time and the preview "name: text", cut to 50 characters.
ArchiveStats archiveStatsOf(const QVector<RoomRow> &rows, const QString &chatText);

class RoomListStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::rooms::RoomRowsModel *directRooms READ directRooms CONSTANT)
  Q_PROPERTY(hv::rooms::RoomRowsModel *groupRooms READ groupRooms CONSTANT)
  // Archived rooms of every kind (the archive view), archive pins first.
  Q_PROPERTY(hv::rooms::RoomRowsModel *archivedRooms READ archivedRooms CONSTANT)
  // The archive entry row: how many archived rooms, their unread sum, the latest one's time
  // and "name: preview" ("" for none).
  Q_PROPERTY(int archivedCount READ archivedCount NOTIFY archiveStatsChanged)
  Q_PROPERTY(int archiveUnread READ archiveUnread NOTIFY archiveStatsChanged)
  Q_PROPERTY(QString archivePreview READ archivePreview NOTIFY archiveStatsChanged)
  Q_PROPERTY(double archiveTimestamp READ archiveTimestamp NOTIFY archiveStatsChanged)
  Q_PROPERTY(hv::rooms::InviteListModel *invites READ invites CONSTANT)
  Q_PROPERTY(hv::rooms::InviteListModel *groupInvites READ groupInvites CONSTANT)
  Q_PROPERTY(QString selectedRoomId READ selectedRoomId WRITE setSelectedRoomId NOTIFY selectedRoomIdChanged)

public:
  explicit RoomListStore(QObject *parent = nullptr);
  ~RoomListStore() override;

  // Binds every store to the client (null unbinds). `map` may be null (no m.direct index yet).
  void bind(matrix::Client *client, direct::DMRoomMap *map);
  matrix::Client *client() const { return m_client; }

  RoomRowsModel *directRooms() { return &m_direct; }
  RoomRowsModel *groupRooms() { return &m_groups; }
  RoomRowsModel *archivedRooms() { return &m_archived; }
  int archivedCount() const { return m_archiveStats.archivedCount; }
  int archiveUnread() const { return m_archiveStats.unreadCount; }
  QString archivePreview() const { return m_archiveStats.lastMessagePreview; }
  double archiveTimestamp() const { return m_archiveStats.lastTimestamp; }
  // The row of a joined room in whichever list holds it.
  std::optional<RoomRow> listedRow(const QString &roomId) const;
  InviteListModel *invites() { return &m_invites; }
  InviteListModel *groupInvites() { return &m_groupInvites; }
  UnreadStore *unreadStore() { return &m_unread; }
  TypingStore *typingStore() { return &m_typing; }

  // Membership lists in put order.
  QStringList inviteRoomIds() const { return m_invited; }
  // Every room named in m.direct.
  QSet<QString> mDirects() const { return m_mDirects; }
  RoomsNotificationPreferences preferences() const { return m_prefs; }

  QString selectedRoomId() const { return m_selected; }
  void setSelectedRoomId(const QString &roomId);
  // A room opened from a list: its entry goes and its badge clears at once.
  Q_INVOKABLE void openRoom(const QString &roomId);
  // The archive document's lists: archived rooms leave the chat and group lists for the
  // archive list; pins order each list (the archive's own pins inside it).
  void setArchive(const QStringList &archived, const QStringList &pinned, const QStringList &archivedPinned);
  void setPinnedRoomIds(const QStringList &ids);
  void setHideActivity(bool hide) { m_typing.setHideActivity(hide); }
  void setTranslator(Translator tr) { m_tr = std::move(tr); }

  // Invitation actions; failures are logged and change nothing visible.
  Q_INVOKABLE void acceptInvite(const QString &roomId);
  Q_INVOKABLE void declineInvite(const QString &roomId);
  Q_INVOKABLE void declineAndBlockInvite(const QString &roomId);

  // One room's row as it would be drawn (for tests and the benchmark).
  RoomRow rowFor(const matrix::Room &room) const;
  // Rebuilds everything from the client (the binding and every full recomputation).
  void rebuildAll();
  void resetUnread();
  // One change of the client's model: one pass over the rooms it names, each row computed
  // once (public so the benchmark can drive it).
  void applyChanges(const matrix::ChangeSet &changes);

signals:
  void selectedRoomIdChanged();
  void inviteAccepted(const QString &roomId);
  void inviteFailed(const QString &roomId, const QString &message);
  void listsChanged();
  void archiveStatsChanged();

private:
  // Recomputes the room's row, or (inside a pass) marks it for the pass's end.
  void refreshRoom(const QString &roomId);
  void flushDirty();
  void placeRoom(const QString &roomId, const QString &membership);
  void liveEvents(const matrix::Room &room, const matrix::RoomChanges &changes);
  void unreadChanged(const matrix::Room &room);
  void onPushRules();
  void setInviteBusy(const QString &roomId, bool busy);
  InviteRow inviteRowFor(const matrix::Room &room) const;
  RoomRowsModel &listFor(const RoomRow &row);
  void placeRow(const RoomRow &row);
  void updateArchiveStats();
  static void putIn(QStringList &list, const QString &id);

  QPointer<matrix::Client> m_client;
  QPointer<direct::DMRoomMap> m_map;
  QList<QMetaObject::Connection> m_connections;
  RoomRowsModel m_direct;
  RoomRowsModel m_groups;
  RoomRowsModel m_archived;
  ArchiveStats m_archiveStats;
  QSet<QString> m_archivedIds;
  InviteListModel m_invites;
  InviteListModel m_groupInvites;
  UnreadStore m_unread;
  TypingStore m_typing;
  QStringList m_joined;
  QStringList m_invited;
  QSet<QString> m_mDirects;
  RoomsNotificationPreferences m_prefs;
  QHash<QString, qint64> m_activity;
  QHash<QString, quint64> m_order;
  quint64 m_nextOrder = 0;
  QSet<QString> m_zeroed; // opened rooms whose client counts read 0 until they change
  QSet<QString> m_busy;
  bool m_batching = false;
  QSet<QString> m_dirty;
  QStringList m_dirtyOrder;
  QString m_selected;
  QStringList m_pinned;
  Translator m_tr = englishText;
};

} // namespace hv::rooms
