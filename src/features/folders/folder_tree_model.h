// The rows of the folders sidebar (and of one folder's view): folder rows with their level,
// and under an expanded folder its child folders, then its rooms that the lists know, newest
// activity first. Expansion is view state, kept here and never stored.
#pragma once

#include "features/folders/folders_store.h"
#include "features/rooms/room_list_store.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace hv::folders {

struct FolderTreeRow {
  bool isFolder = true;
  int level = 0;
  QString folderId; // the folder, or the folder a room row sits in
  QString name;
  QString icon, color, avatarUrl;
  int chatCount = 0;
  bool hasChildren = false;
  bool expanded = false;
  rooms::RoomRow room; // room rows
  bool operator==(const FolderTreeRow &o) const = default;
};

class FolderTreeModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(hv::folders::FoldersStore *folders READ folders WRITE setFolders NOTIFY sourcesChanged)
  Q_PROPERTY(hv::rooms::RoomListStore *rooms READ rooms WRITE setRooms NOTIFY sourcesChanged)
  // Filters the root folders by name (case-insensitive substring).
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  // "" for the whole tree; a folder ID lists that folder's content (child folders, then rooms).
  Q_PROPERTY(QString rootFolderId READ rootFolderId WRITE setRootFolderId NOTIFY sourcesChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  enum Role {
    IsFolderRole = Qt::UserRole + 1,
    LevelRole,
    FolderIdRole,
    NameRole,
    IconRole,
    ColorRole,
    AvatarUrlRole,
    ChatCountRole,
    HasChildrenRole,
    ExpandedRole,
    RoomIdRole,
    PreviewRole,
    TimestampRole,
    UnreadCountRole,
    IsEncryptedRole,
    IsDirectRole,
    PresenceRole,
  };

  explicit FolderTreeModel(QObject *parent = nullptr);
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  FoldersStore *folders() const { return m_folders; }
  void setFolders(FoldersStore *store);
  rooms::RoomListStore *rooms() const { return m_rooms; }
  void setRooms(rooms::RoomListStore *store);
  QString search() const { return m_search; }
  void setSearch(const QString &text);
  QString rootFolderId() const { return m_rootFolderId; }
  void setRootFolderId(const QString &id);
  int count() const { return int(m_rows.size()); }
  const QVector<FolderTreeRow> &rows() const { return m_rows; }

  Q_INVOKABLE void toggleExpanded(const QString &folderId);
  Q_INVOKABLE void setExpanded(const QString &folderId, bool expanded);
  // The row's folder or room ID, for keyboard handling in views.
  Q_INVOKABLE QVariantMap get(int row) const;
  // Recomputes the rows now (normally on the next event-loop turn after a change).
  void rebuild();

signals:
  void sourcesChanged();
  void searchChanged();
  void countChanged();

private:
  void scheduleRebuild();
  void addFolder(const Folder &f, int level, QVector<FolderTreeRow> &out, QSet<QString> &seen) const;
  void addRooms(const Folder &f, int level, QVector<FolderTreeRow> &out) const;

  QPointer<FoldersStore> m_folders;
  QPointer<rooms::RoomListStore> m_rooms;
  QList<QMetaObject::Connection> m_connections;
  QString m_search;
  QString m_rootFolderId;
  QSet<QString> m_expanded;
  QVector<FolderTreeRow> m_rows;
  QTimer m_rebuild;
};

} // namespace hv::folders
