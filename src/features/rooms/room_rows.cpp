/*
 * Keeps chat rows in one sorted order and reports each change to the views as an insert, move,
 * removal, layout change or reset. Pinned rows lead by rank, then newer activity, then the lower
 * order number. upsert relies on m_rows already being sorted, as its binary search uses the same
 * comparison, so a change of pin ranks re-sorts the whole list. The isPinned flag is derived here
 * from the pin ranks, whatever the caller passed in.
 */
#include "features/rooms/room_rows.h"

#include <algorithm>

namespace hv::rooms {

int RoomRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> RoomRowsModel::roleNames() const {
  return nav::roomRoleNames();
}

QVariant RoomRowsModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
    return {};
  const RoomRow &r = m_rows.at(index.row());
  switch (role) {
  case RoomIdRole: return r.roomId;
  case NameRole: return r.name;
  case AvatarUrlRole: return r.avatarUrl;
  case PreviewRole: return r.preview;
  // A double holds whole numbers exactly up to 2^53, so millisecond times survive the conversion.
  case TimestampRole: return double(r.timestamp);
  case UnreadCountRole: return r.unreadCount;
  case HighlightCountRole: return r.highlightCount;
  case IsDirectRole: return r.isDirect;
  case IsPinnedRole: return r.isPinned;
  case IsMutedRole: return r.isMuted;
  case PreviewTypeRole: return r.previewType;
  case RoleRole: return r.role;
  case PendingInviteRole: return r.pendingInvite;
  case PeerUserIdRole: return r.peerUserId;
  case PresenceRole: return r.presence;
  case IsEncryptedRole: return r.isEncrypted;
  case ActivityRole: return double(r.activity);
  case TypingNamesRole: return r.typingNames;
  default: return {};
  }
}

int RoomRowsModel::find(const QString &roomId) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].roomId == roomId)
      return i;
  return -1;
}

bool RoomRowsModel::before(const RoomRow &a, const RoomRow &b, const QHash<QString, int> &pinRank) {
  // Unpinned rooms get -1, as real ranks start at 0. With ranks a=0 and b=1, a goes before b even
  // if b is newer, and both go before an unpinned room.
  const int pa = pinRank.value(a.roomId, -1), pb = pinRank.value(b.roomId, -1);
  if ((pa >= 0) != (pb >= 0))
    return pa >= 0;
  if (pa >= 0)
    return pa < pb;
  if (a.activity != b.activity)
    return a.activity > b.activity;
  return a.order < b.order;
}

int RoomRowsModel::targetIndex(const RoomRow &row, int skip) const {
  // Binary search over the sorted rows without the one at `skip` (its old place): the result is
  // the row's index in the list once it has left that place.
  const int n = int(m_rows.size()) - (skip >= 0 ? 1 : 0);
  // With rows A, B, C, D and skip 1, the indexes 0, 1, 2 read A, C, D.
  auto at = [&](int i) -> const RoomRow & { return m_rows[skip >= 0 && i >= skip ? i + 1 : i]; };
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (before(at(mid), row, m_pinRank))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void RoomRowsModel::upsert(const RoomRow &in) {
  RoomRow row = in;
  row.isPinned = m_pinRank.contains(row.roomId);
  const int at = find(row.roomId);
  if (at < 0) {
    const int to = targetIndex(row, -1);
    beginInsertRows({}, to, to);
    m_rows.insert(to, row);
    endInsertRows();
    return;
  }
  // The stored number wins over the caller's, so an update can't change how ties with other rows
  // fall.
  row.order = m_rows[at].order;
  const int dest = targetIndex(row, at);
  // Moving B from 1 to 2 in A, B, C, D gives A, C, B, D: Qt is told 3, while the vector's own move
  // takes 2.
  if (dest != at) {
    // Qt's move destination counts the moved row as still present.
    beginMoveRows({}, at, at, {}, dest > at ? dest + 1 : dest);
    m_rows.move(at, dest);
    endMoveRows();
  }
  // Compared in full after the move, so an unchanged row sends no dataChanged.
  if (!(m_rows[dest] == row)) {
    m_rows[dest] = row;
    emit dataChanged(index(dest), index(dest));
  }
}

void RoomRowsModel::upsertMany(QVector<RoomRow> rows) {
  // A few rows move one by one, so views can follow each move.
  if (rows.size() <= UPSERT_MANY_THRESHOLD) {
    for (const RoomRow &r : rows)
      upsert(r);
    return;
  }
  // These indexes hold until the sort below, since the loop before it only overwrites rows in
  // place.
  QHash<QString, int> at;
  at.reserve(m_rows.size());
  for (int i = 0; i < m_rows.size(); ++i)
    at.insert(m_rows[i].roomId, i);
  QVector<RoomRow> fresh;
  const QModelIndexList persistent = persistentIndexList();
  QStringList persistentIds;
  for (const QModelIndex &i : persistent)
    persistentIds << m_rows.value(i.row()).roomId;
  // Many rows: one re-sort as a layout change (views keep their delegates), then one data
  // change over the list.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  for (RoomRow &row : rows) {
    row.isPinned = m_pinRank.contains(row.roomId);
    const auto it = at.constFind(row.roomId);
    if (it == at.constEnd()) {
      // The row count must not change during a layout change, so new rooms wait and go in one by
      // one afterwards, each with its own insert signals.
      fresh << std::move(row);
    } else {
      row.order = m_rows[*it].order;
      m_rows[*it] = std::move(row);
    }
  }
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [this](const RoomRow &a, const RoomRow &b) { return before(a, b, m_pinRank); });
  if (!persistent.isEmpty()) {
    QHash<QString, int> now;
    for (int i = 0; i < m_rows.size(); ++i)
      now.insert(m_rows[i].roomId, i);
    QModelIndexList to;
    for (const QString &id : std::as_const(persistentIds))
      to << (now.contains(id) ? index(now.value(id)) : QModelIndex());
    changePersistentIndexList(persistent, to);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  if (!m_rows.isEmpty())
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
  for (const RoomRow &r : std::as_const(fresh))
    upsert(r);
}

void RoomRowsModel::removeRoom(const QString &roomId) {
  const int at = find(roomId);
  if (at < 0)
    return;
  beginRemoveRows({}, at, at);
  m_rows.removeAt(at);
  endRemoveRows();
}

void RoomRowsModel::resetRows(QVector<RoomRow> rows) {
  for (RoomRow &r : rows)
    r.isPinned = m_pinRank.contains(r.roomId);
  std::stable_sort(rows.begin(), rows.end(), [this](const RoomRow &a, const RoomRow &b) { return before(a, b, m_pinRank); });
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

void RoomRowsModel::setPinned(const QStringList &pinned) {
  QHash<QString, int> rank;
  // The list a, b, a, c gives a=0, b=1, c=2: the first place counts and the ranks have no gaps.
  for (const QString &id : pinned)
    if (!rank.contains(id))
      rank.insert(id, int(rank.size()));
  if (rank == m_pinRank)
    return;
  m_pinRank = rank;
  // resetRows takes its argument by value, so the current rows stay intact until the reset begins.
  resetRows(m_rows);
}

} // namespace hv::rooms
