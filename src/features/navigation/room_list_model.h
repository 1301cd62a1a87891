// The list interface the main screen's room lists read: one row per room with the fields a
// list row draws. The room-list store fills a subclass; `StaticRoomListModel` holds given rows
// (developer preview, tests). `RoomSearchModel` filters one or two lists by name.
#pragma once

#include <QAbstractListModel>
#include <QConcatenateTablesProxyModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

namespace hv::nav {

// Role names of every room list (QML reads rows by these).
QHash<int, QByteArray> roomRoleNames();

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
  };

  explicit RoomListModel(QObject *parent = nullptr);
  QHash<int, QByteArray> roleNames() const override;

  int unreadTotal() const { return m_unreadTotal; }
  int count() const { return rowCount(); }

  // All roles of one row by role name; an empty map outside the list.
  Q_INVOKABLE QVariantMap get(int row) const;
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
  Q_INVOKABLE QVariantMap get(int row) const;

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
