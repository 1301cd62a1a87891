/*
 * Turns room rows into role-keyed data that views read, hands rows out as values, and filters one
 * or two lists by name. The role table ties it together: the models publish it as their role
 * names, and the static model also uses it to look up fields in its maps. Row changes reach a
 * recount through the model's own signals, so the unread total and row count follow without
 * callers asking. The search model sits on top as a proxy, reading names through the same roles
 * and swapping its source when a list is set.
 */
#include "features/navigation/room_list_model.h"

namespace hv::nav {

QHash<int, QByteArray> RoomListModel::roleNames() const { return roomRoleNames(); }

RoomListModel::RoomListModel(QObject *parent) : QAbstractListModel(parent) {
  // The totals start at 0, so nothing is emitted until a row signal arrives. A subclass must
  // therefore announce its changes through the standard model signals, or the unread total goes
  // stale.
  connect(this, &QAbstractItemModel::modelReset, this, &RoomListModel::recount);
  connect(this, &QAbstractItemModel::rowsInserted, this, &RoomListModel::recount);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &RoomListModel::recount);
  connect(this, &QAbstractItemModel::dataChanged, this, &RoomListModel::recount);
}

QHash<int, QByteArray> roomRoleNames() {
  return {
      {RoomListModel::RoomIdRole, "roomId"},
      {RoomListModel::NameRole, "name"},
      {RoomListModel::AvatarUrlRole, "avatarUrl"},
      {RoomListModel::PreviewRole, "preview"},
      {RoomListModel::TimestampRole, "timestamp"},
      {RoomListModel::UnreadCountRole, "unreadCount"},
      {RoomListModel::HighlightCountRole, "highlightCount"},
      {RoomListModel::IsDirectRole, "isDirect"},
      {RoomListModel::IsPinnedRole, "isPinned"},
      {RoomListModel::IsMutedRole, "isMuted"},
      {RoomListModel::TypingNamesRole, "typingNames"},
      {RoomListModel::PreviewTypeRole, "previewType"},
      {RoomListModel::RoleRole, "role"},
      {RoomListModel::PendingInviteRole, "pendingInvite"},
      {RoomListModel::PeerUserIdRole, "peerUserId"},
      {RoomListModel::PresenceRole, "presence"},
      {RoomListModel::IsEncryptedRole, "isEncrypted"},
      {RoomListModel::ActivityRole, "activity"},
  };
}

// Copies just the roles that ListedRoom has fields for; markers such as presence or encryption
// stay in the model. A new field needs a line here as well as in the struct.
ListedRoom listedRoomAt(const QModelIndex &i) {
  ListedRoom r;
  if (!i.isValid())
    return r;
  r.roomId = i.data(RoomListModel::RoomIdRole).toString();
  r.name = i.data(RoomListModel::NameRole).toString();
  r.avatarUrl = i.data(RoomListModel::AvatarUrlRole).toString();
  r.preview = i.data(RoomListModel::PreviewRole).toString();
  r.timestamp = i.data(RoomListModel::TimestampRole).toDouble();
  r.unreadCount = i.data(RoomListModel::UnreadCountRole).toInt();
  r.highlightCount = i.data(RoomListModel::HighlightCountRole).toInt();
  r.isDirect = i.data(RoomListModel::IsDirectRole).toBool();
  r.isPinned = i.data(RoomListModel::IsPinnedRole).toBool();
  r.isMuted = i.data(RoomListModel::IsMutedRole).toBool();
  r.typingNames = i.data(RoomListModel::TypingNamesRole).toStringList();
  return r;
}

ListedRoom RoomListModel::get(int row) const {
  return row < 0 || row >= rowCount() ? ListedRoom{} : listedRoomAt(index(row));
}

// Returns the first match if an id occurs twice. The early exit for an empty id keeps a row
// without an id from matching, since such a row can read as an empty string.
int RoomListModel::indexOfRoom(const QString &roomId) const {
  if (roomId.isEmpty())
    return -1;
  for (int r = 0; r < rowCount(); ++r)
    if (data(index(r), RoomIdRole).toString() == roomId)
      return r;
  return -1;
}

void RoomListModel::recount() {
  int total = 0;
  // Negative counts add nothing: rows with 3, -1 and 2 give 5.
  for (int r = 0; r < rowCount(); ++r)
    total += std::max(0, data(index(r), UnreadCountRole).toInt());
  if (total != m_unreadTotal) {
    m_unreadTotal = total;
    emit unreadTotalChanged();
  }
  // Compared with the last announced count, so a reset that leaves the same number of rows emits
  // no countChanged.
  if (rowCount() != m_lastCount) {
    m_lastCount = rowCount();
    emit countChanged();
  }
}

int StaticRoomListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant StaticRoomListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  // A role outside the table, such as Qt::DisplayRole, has no name here and yields an invalid
  // QVariant.
  const QByteArray name = roleNames().value(role);
  if (name.isEmpty())
    return {};
  const QVariant v = m_rows.at(index.row()).toMap().value(QString::fromLatin1(name));
  if (v.isValid())
    return v;
  // Missing fields read as their empty value, so views need no undefined checks.
  switch (role) {
  case TimestampRole:
  case UnreadCountRole:
  case HighlightCountRole: return 0;
  case ActivityRole: return 0;
  case IsDirectRole:
  case IsPinnedRole:
  case IsMutedRole:
  case PendingInviteRole:
  case IsEncryptedRole: return false;
  case TypingNamesRole: return QStringList();
  default: return QString();
  }
}

// The rows are assigned before endResetModel because that call triggers the recount; by
// rowsChanged, the totals already match the new rows.
void StaticRoomListModel::setRows(const QVariantList &rows) {
  beginResetModel();
  m_rows = rows;
  endResetModel();
  emit rowsChanged();
}

RoomSearchModel::RoomSearchModel(QObject *parent) : QSortFilterProxyModel(parent) {
  // Rows are filtered again when their source data changes, so a renamed room can enter or leave
  // the results without a new query.
  setDynamicSortFilter(true);
  connect(this, &QAbstractItemModel::modelReset, this, &RoomSearchModel::countChanged);
  connect(this, &QAbstractItemModel::rowsInserted, this, &RoomSearchModel::countChanged);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &RoomSearchModel::countChanged);
  connect(this, &QAbstractItemModel::layoutChanged, this, &RoomSearchModel::countChanged);
}

void RoomSearchModel::setRooms(QAbstractItemModel *rooms) {
  if (rooms == m_rooms)
    return;
  m_rooms = rooms;
  rebuildSource();
}

void RoomSearchModel::setMoreRooms(QAbstractItemModel *rooms) {
  if (rooms == m_moreRooms)
    return;
  m_moreRooms = rooms;
  rebuildSource();
}

void RoomSearchModel::rebuildSource() {
  // With two lists, a concatenation is the source; it is rebuilt since it cannot drop a list.
  QConcatenateTablesProxyModel *old = m_concat;
  m_concat = nullptr;
  if (m_rooms && m_moreRooms) {
    m_concat = new QConcatenateTablesProxyModel(this);
    // The order of adding sets the order of results: with 3 rooms in the first list, the second
    // list starts at source row 3.
    m_concat->addSourceModel(m_rooms);
    m_concat->addSourceModel(m_moreRooms);
    setSourceModel(m_concat);
  } else {
    setSourceModel(m_rooms ? m_rooms.data() : m_moreRooms.data());
  }
  // Deleted only after setSourceModel has moved the proxy to its new source, so the proxy never
  // loses its source while still attached to it.
  delete old;
  emit roomsChanged();
  emit countChanged();
}

void RoomSearchModel::setQuery(const QString &query) {
  if (query == m_query)
    return;
  m_query = query;
  // Prepared once per query instead of once per row: " Ann " becomes "ann", while the query
  // property keeps the text as typed. A query of spaces alone leaves an empty needle, which
  // accepts every row.
  m_needle = query.trimmed().toLower();
  invalidateFilter();
  emit queryChanged();
  emit countChanged();
}

QHash<int, QByteArray> RoomSearchModel::roleNames() const {
  // Fixed, so a view can bind before a source is set.
  return roomRoleNames();
}

ListedRoom RoomSearchModel::get(int row) const {
  return row < 0 || row >= rowCount() ? ListedRoom{} : listedRoomAt(index(row, 0));
}

// Row numbers here belong to the source, not to the filtered list. The match may be anywhere in
// the name, so "ann" finds "Joanna".
bool RoomSearchModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
  if (m_needle.isEmpty())
    return true;
  const QModelIndex i = sourceModel()->index(sourceRow, 0, sourceParent);
  return sourceModel()->data(i, RoomListModel::NameRole).toString().toLower().contains(m_needle);
}

} // namespace hv::nav
