/*
 * Flattens the folder tree into the rows a view shows and keeps them in step with the stores.
 * Signals from the folders store and the three room lists only start a zero-delay timer, while the
 * setters rebuild at once. Each rebuild walks the tree depth first into a fresh list, compares it
 * with the rows on show and then sends nothing, a data change or a model reset. Reading a row goes
 * to the finished list and does not ask the stores again.
 */
#include "features/folders/folder_tree_model.h"

#include <algorithm>

namespace hv::folders {

FolderTreeModel::FolderTreeModel(QObject *parent) : QAbstractListModel(parent) {
  // Many changes of one turn (a sync answer touching rooms, a document merge) rebuild once.
  m_rebuild.setSingleShot(true);
  m_rebuild.setInterval(0);
  connect(&m_rebuild, &QTimer::timeout, this, &FolderTreeModel::rebuild);
}

QHash<int, QByteArray> FolderTreeModel::roleNames() const {
  return {{IsFolderRole, "isFolder"},       {LevelRole, "level"},           {FolderIdRole, "folderId"},
          {NameRole, "name"},               {IconRole, "icon"},             {ColorRole, "color"},
          {AvatarUrlRole, "avatarUrl"},     {ChatCountRole, "chatCount"},   {HasChildrenRole, "hasChildren"},
          {ExpandedRole, "expanded"},       {RoomIdRole, "roomId"},         {PreviewRole, "preview"},
          {TimestampRole, "timestamp"},     {UnreadCountRole, "unreadCount"}, {IsEncryptedRole, "isEncrypted"},
          {IsDirectRole, "isDirect"},       {PresenceRole, "presence"}};
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  const FolderTreeRow &r = m_rows.at(index.row());
  switch (role) {
  case IsFolderRole: return r.isFolder;
  case LevelRole: return r.level;
  case FolderIdRole: return r.folderId;
  case NameRole: return r.isFolder ? r.name : r.room.name;
  case IconRole: return r.icon;
  case ColorRole: return r.color;
  case AvatarUrlRole: return r.isFolder ? r.avatarUrl : r.room.avatarUrl;
  case ChatCountRole: return r.chatCount;
  case HasChildrenRole: return r.hasChildren;
  case ExpandedRole: return r.expanded;
  case RoomIdRole: return r.room.roomId;
  case PreviewRole: return r.room.preview;
  case TimestampRole: return double(r.room.timestamp);
  case UnreadCountRole: return r.room.unreadCount;
  case IsEncryptedRole: return r.room.isEncrypted;
  case IsDirectRole: return r.room.isDirect;
  case PresenceRole: return r.room.presence;
  default: return {};
  }
}

QVariantMap FolderTreeModel::get(int row) const {
  if (row < 0 || row >= m_rows.size())
    return {};
  const FolderTreeRow &r = m_rows.at(row);
  return {{"isFolder", r.isFolder}, {"folderId", r.folderId}, {"roomId", r.room.roomId}, {"level", r.level},
          {"name", r.isFolder ? r.name : r.room.name}, {"hasChildren", r.hasChildren}, {"expanded", r.expanded}};
}

void FolderTreeModel::setFolders(FoldersStore *store) {
  if (store == m_folders)
    return;
  m_folders = store;
  setRooms(m_rooms); // reconnects both
  emit sourcesChanged();
}

// Also serves setFolders, which passes the current room store: changedRooms is then false and
// setFolders sends sourcesChanged itself, so the signal goes out once. The old connections are cut
// first, or a store that stays would be connected twice.
void FolderTreeModel::setRooms(rooms::RoomListStore *store) {
  for (const auto &c : m_connections)
    disconnect(c);
  m_connections.clear();
  const bool changedRooms = store != m_rooms;
  m_rooms = store;
  if (m_folders)
    m_connections << connect(m_folders, &FoldersStore::changed, this, &FolderTreeModel::scheduleRebuild);
  if (m_rooms)
    for (rooms::RoomRowsModel *m : {m_rooms->directRooms(), m_rooms->groupRooms(), m_rooms->archivedRooms()}) {
      m_connections << connect(m, &QAbstractItemModel::dataChanged, this, &FolderTreeModel::scheduleRebuild);
      m_connections << connect(m, &QAbstractItemModel::rowsInserted, this, &FolderTreeModel::scheduleRebuild);
      m_connections << connect(m, &QAbstractItemModel::rowsRemoved, this, &FolderTreeModel::scheduleRebuild);
      m_connections << connect(m, &QAbstractItemModel::modelReset, this, &FolderTreeModel::scheduleRebuild);
    }
  if (changedRooms)
    emit sourcesChanged();
  rebuild();
}

void FolderTreeModel::setSearch(const QString &text) {
  if (text == m_search)
    return;
  m_search = text;
  emit searchChanged();
  rebuild();
}

void FolderTreeModel::setRootFolderId(const QString &id) {
  if (id == m_rootFolderId)
    return;
  m_rootFolderId = id;
  emit sourcesChanged();
  rebuild();
}

void FolderTreeModel::toggleExpanded(const QString &folderId) { setExpanded(folderId, !m_expanded.contains(folderId)); }

void FolderTreeModel::setExpanded(const QString &folderId, bool expanded) {
  if (expanded == m_expanded.contains(folderId))
    return;
  if (expanded)
    m_expanded.insert(folderId);
  else
    m_expanded.remove(folderId);
  rebuild();
}

// Starting a running timer restarts it, so ten signals in a row still end in one rebuild.
void FolderTreeModel::scheduleRebuild() { m_rebuild.start(); }

void FolderTreeModel::addRooms(const Folder &f, int level, QVector<FolderTreeRow> &out) const {
  if (!m_rooms)
    return;
  // Rooms the lists do not know (left, never joined) are skipped; they still count.
  QVector<rooms::RoomRow> known;
  for (const QString &id : m_folders->getRoomsInFolder(f.id))
    if (auto row = m_rooms->listedRow(id))
      known << *row;
  // Rooms of equal activity keep the folder's own order: activities 5, 9, 5 come out as 9, first
  // 5, second 5.
  std::stable_sort(known.begin(), known.end(),
                   [](const rooms::RoomRow &a, const rooms::RoomRow &b) { return a.activity > b.activity; });
  for (const rooms::RoomRow &r : known) {
    FolderTreeRow row;
    row.isFolder = false;
    row.level = level;
    // A room may sit in several folders; the folder ID tells its rows apart when rebuild()
    // compares shapes.
    row.folderId = f.id;
    row.room = r;
    out << row;
  }
}

// Adds the folder before its content: an expanded root at level 0, its expanded child at 1, that
// child's rooms at 2, then the root's own rooms at 1. `seen` is shared by the whole rebuild, so no
// folder ID gets two folder rows and the recursion ends.
void FolderTreeModel::addFolder(const Folder &f, int level, QVector<FolderTreeRow> &out, QSet<QString> &seen) const {
  if (seen.contains(f.id))
    return;
  seen.insert(f.id);
  const QList<const Folder *> children = m_folders->childFolders(f.id);
  FolderTreeRow row;
  row.level = level;
  row.folderId = f.id;
  row.name = f.name;
  row.icon = f.icon;
  row.color = f.color;
  row.avatarUrl = f.avatarUrl;
  row.chatCount = int(f.roomIds.size());
  row.hasChildren = !children.isEmpty() || !f.roomIds.isEmpty();
  row.expanded = m_expanded.contains(f.id);
  out << row;
  // Folders below a collapsed one stay in m_expanded, so they come back open when it is opened
  // again.
  if (!row.expanded)
    return;
  for (const Folder *c : children)
    addFolder(*c, level + 1, out, seen);
  addRooms(f, level + 1, out);
}

void FolderTreeModel::rebuild() {
  // Drops a pending timed rebuild, since this one already covers its changes.
  m_rebuild.stop();
  QVector<FolderTreeRow> next;
  if (m_folders) {
    QSet<QString> seen;
    if (!m_rootFolderId.isEmpty()) {
      // An ID the store does not know leaves the list empty. The root itself gets no row, and the
      // search text plays no part here.
      if (const Folder *root = m_folders->folderById(m_rootFolderId)) {
        seen.insert(root->id);
        for (const Folder *c : m_folders->childFolders(root->id))
          addFolder(*c, 0, next, seen);
        addRooms(*root, 0, next);
      }
    } else {
      // Only names of root folders are tested: " Wo " becomes "wo" and keeps "Work", while a match
      // on a subfolder's name alone shows nothing.
      const QString needle = m_search.trimmed().toLower();
      for (const Folder *f : m_folders->childFolders(QString()))
        if (needle.isEmpty() || f->name.toLower().contains(needle))
          addFolder(*f, 0, next, seen);
    }
  }
  if (next == m_rows)
    return;
  // The same folders and rooms in the same places need only dataChanged, which lets a view keep
  // its items: a new preview text goes this way, a room moving up takes the reset. The list cannot
  // be empty here, as two empty lists were equal above, so index(0) exists.
  const bool sameShape = next.size() == m_rows.size() &&
                         std::equal(next.begin(), next.end(), m_rows.begin(), [](const auto &a, const auto &b) {
                           return a.isFolder == b.isFolder && a.folderId == b.folderId && a.room.roomId == b.room.roomId;
                         });
  if (sameShape) {
    m_rows = std::move(next);
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    return;
  }
  const int before = int(m_rows.size());
  beginResetModel();
  m_rows = std::move(next);
  endResetModel();
  if (before != m_rows.size())
    emit countChanged();
}

} // namespace hv::folders
