// The list interface the main screen's room lists read: one row per room with the fields a
// list row draws. The room-list store fills a subclass; `StaticRoomListModel` holds given rows
// (developer preview, tests). `RoomSearchModel` filters one or two lists by name.
#pragma once

#include <QAbstractListModel>
#include <QConcatenateTablesProxyModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

namespace hv::nav {

// Role names of every room list (QML reads rows by these).
QHash<int, QByteArray> roomRoleNames();

// One row of a room list as a value (QML `listedRoom`): what the page keeps of the selected
// room and what a list hands out by position. An empty `roomId` means no row.
struct ListedRoom {
  Q_GADGET
  Q_PROPERTY(QString roomId MEMBER roomId)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
  Q_PROPERTY(QString preview MEMBER preview)
  Q_PROPERTY(double timestamp MEMBER timestamp)
  Q_PROPERTY(int unreadCount MEMBER unreadCount)
  Q_PROPERTY(int highlightCount MEMBER highlightCount)
  Q_PROPERTY(bool isDirect MEMBER isDirect)
  Q_PROPERTY(bool isPinned MEMBER isPinned)
  Q_PROPERTY(bool isMuted MEMBER isMuted)
  Q_PROPERTY(QStringList typingNames MEMBER typingNames)
public:
  QString roomId, name, avatarUrl, preview;
  double timestamp = 0;
  int unreadCount = 0, highlightCount = 0;
  bool isDirect = false, isPinned = false, isMuted = false;
  QStringList typingNames;
  bool operator==(const ListedRoom &) const = default;
};

// The row at `index` of any model with the room roles.
ListedRoom listedRoomAt(const QModelIndex &index);

class RoomListModel : public QAbstractListModel {
  Q_OBJECT
  // Sum of the rows' unread counts (a control-bar badge).
  Q_PROPERTY(int unreadTotal READ unreadTotal NOTIFY unreadTotalChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  enum Role {
    RoomIdRole = Qt::UserRole + 1,
    NameRole,
    AvatarUrlRole,
    PreviewRole,
    TimestampRole, // ms since the epoch of the row's time, 0 for none
    UnreadCountRole,
    HighlightCountRole,
    IsDirectRole,
    IsPinnedRole,
    IsMutedRole,
    TypingNamesRole, // names of the members typing now
    // The row's markers (every list names them, so a search proxy passes them on).
    PreviewTypeRole,   // media kind of the preview ("image", "voice", ...; "text")
    RoleRole,          // groups: "admin", "moderator", "member"
    PendingInviteRole, // a direct chat whose peer has not joined yet
    PeerUserIdRole,
    PresenceRole,      // direct chats: "online", "unavailable", "offline"
    IsEncryptedRole,
    ActivityRole,      // ms of the last event in the live timeline, 0 for none
  };

  explicit RoomListModel(QObject *parent = nullptr);
  QHash<int, QByteArray> roleNames() const override;

  int unreadTotal() const { return m_unreadTotal; }
  int count() const { return rowCount(); }

  // One row; an empty one outside the list.
  Q_INVOKABLE hv::nav::ListedRoom get(int row) const;
  // The room's row; an empty one when the list does not hold it.
  Q_INVOKABLE hv::nav::ListedRoom findRoom(const QString &roomId) const { return get(indexOfRoom(roomId)); }
  Q_INVOKABLE int indexOfRoom(const QString &roomId) const;
  Q_INVOKABLE bool containsRoom(const QString &roomId) const { return indexOfRoom(roomId) >= 0; }

signals:
  void unreadTotalChanged();
  void countChanged();

private:
  void recount();
  int m_unreadTotal = 0;
  int m_lastCount = 0;
};

// Rows given as a list of maps with the role names as keys.
class StaticRoomListModel : public RoomListModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)

public:
  explicit StaticRoomListModel(QObject *parent = nullptr) : RoomListModel(parent) {}
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariantList rows() const { return m_rows; }
  void setRows(const QVariantList &rows);

signals:
  void rowsChanged();

private:
  QVariantList m_rows;
};

// Rooms whose name, lower-cased, contains the trimmed, lower-cased query; the source order kept.
class RoomSearchModel : public QSortFilterProxyModel {
  Q_OBJECT
  Q_PROPERTY(QAbstractItemModel *rooms READ rooms WRITE setRooms NOTIFY roomsChanged)
  // A second list searched after the first (the room switcher searches chats and groups).
  Q_PROPERTY(QAbstractItemModel *moreRooms READ moreRooms WRITE setMoreRooms NOTIFY roomsChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  explicit RoomSearchModel(QObject *parent = nullptr);
  QAbstractItemModel *rooms() const { return m_rooms; }
  QAbstractItemModel *moreRooms() const { return m_moreRooms; }
  void setRooms(QAbstractItemModel *rooms);
  void setMoreRooms(QAbstractItemModel *rooms);
  QString query() const { return m_query; }
  void setQuery(const QString &query);
  int count() const { return rowCount(); }
  QHash<int, QByteArray> roleNames() const override;
  Q_INVOKABLE hv::nav::ListedRoom get(int row) const;

signals:
  void roomsChanged();
  void queryChanged();
  void countChanged();

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
  void rebuildSource();
  QPointer<QAbstractItemModel> m_rooms;
  QPointer<QAbstractItemModel> m_moreRooms;
  QConcatenateTablesProxyModel *m_concat = nullptr;
  QString m_needle;
  QString m_query;
};

} // namespace hv::nav

Q_DECLARE_METATYPE(hv::nav::ListedRoom)
