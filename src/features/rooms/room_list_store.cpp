/*
 * Keeps the chat list's models (direct, group and archived rows, and invitations) in step with a
 * Matrix client. bind attaches the client and fills the lists through resetUnread; from then on
 * change sets enter at applyChanges, which queues the touched room ids and lets flushDirty compute
 * each row once. Outside such a pass refreshRoom updates a row at once. rowFor and inviteRowFor
 * build rows from the room's state plus the unread, typing, order and selection data held here,
 * and listFor picks the one list a joined room belongs to.
 */
#include "features/rooms/room_list_store.h"

#include "core/display_text.h"
#include "core/model_row.h"
#include "features/direct/dm_room_map.h"
#include "features/rooms/room_mute.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/names.h"
#include "matrix/room.h"
#include "matrix/room_name.h"

#include <QDebug>
#include <QJsonArray>

namespace hv::rooms {

namespace {
using matrix::membership::JOIN;
using matrix::membership::INVITE;
using matrix::event_type::MEMBER;

int joinedPlusInvited(const matrix::Room &r) { return r.joinedMemberCount() + r.invitedMemberCount(); }

// The user's own member event may carry is_direct; failing that, a direct inviter found by
// directInviter counts as well.
bool ownIsDirectFlag(const matrix::Room &r, const QString &own) {
  const QJsonObject ev = r.stateEvent(MEMBER, own);
  if (matrix::eventContent(ev).value(QLatin1String("is_direct")).toBool())
    return true;
  return !direct::directInviter(r, own).isEmpty();
}

// The other participant of a direct chat: the partner m.direct names when still a member, else
// the first joined member other than the user, else the first invited one, else a hero.
QString peerOf(const matrix::Room &r, const QString &own, direct::DMRoomMap *map) {
  const QString partner = map ? map->getUserIdForRoomId(r.id()) : QString();
  if (!partner.isEmpty() && partner != own && !r.memberMembership(partner).isEmpty())
    return partner;
  for (const QString &u : r.memberIds({JOIN}))
    if (u != own)
      return u;
  for (const QString &u : r.memberIds({INVITE}))
    if (u != own)
      return u;
  for (const QString &u : r.heroes())
    if (u != own)
      return u;
  // Reached when nobody else was found, so this can be empty or the user's own id; rowFor falls
  // back to the room's display name when it is empty.
  return partner;
}
} // namespace

// ---- rules ----------------------------------------------------------------------------------

QString localPart(const QString &userId) {
  // For "@anna:hs" the colon is at index 5, so mid(1, 4) gives "anna". Without a colon only the
  // "@" is dropped, and a string that does not start with "@" comes back unchanged.
  if (!userId.startsWith(QLatin1Char('@')))
    return userId;
  const int colon = userId.indexOf(QLatin1Char(':'));
  return colon > 1 ? userId.mid(1, colon - 1) : userId.mid(1);
}

// A display name that is blank, or is itself a user id, is reduced to a local part so that rows do
// not show full ids.
QString peerName(const QString &displayName, const QString &userId) {
  const QString n = matrix::withoutDisambiguation(displayName.trimmed());
  if (n.isEmpty())
    return localPart(userId);
  if (matrix::ids::isUserId(n))
    return localPart(n);
  return n;
}

QString roleOf(const matrix::Room &room, const QString &userId) {
  // The room's own rule: a creator of a version-12 room needs no entry to rank as admin.
  const int level = room.powerLevelOf(userId);
  // The levels are lower bounds: 75 ranks as moderator, 49 as member.
  if (level >= 100)
    return QStringLiteral("admin");
  if (level >= 50)
    return QStringLiteral("moderator");
  return QStringLiteral("member");
}

bool isDirectInvite(const matrix::Room &room, const QString &own, direct::DMRoomMap *map) {
  if (map && !map->getUserIdForRoomId(room.id()).isEmpty())
    return true;
  return !direct::directInviter(room, own).isEmpty();
}

// The order of the tests matters: with more than two people joined or invited, only
// isEffectiveDMRoom can make the room direct. Two joined and one invited make 3, so neither the
// map entry nor the is_direct flag is consulted.
bool isDirectJoined(const matrix::Room &room, const QString &own, direct::DMRoomMap *map) {
  if (direct::isEffectiveDMRoom(room, map))
    return true;
  if (joinedPlusInvited(room) > 2)
    return false;
  if (map && !map->getUserIdForRoomId(room.id()).isEmpty())
    return true;
  return ownIsDirectFlag(room, own);
}

// ---- invitation rows ------------------------------------------------------------------------

InviteListModel::InviteListModel(QObject *parent) : QAbstractListModel(parent) {
  for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(this, sig, this, &InviteListModel::countChanged);
  connect(this, &QAbstractItemModel::modelReset, this, &InviteListModel::countChanged);
}
// A flat list: a valid parent has no children.
int InviteListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
QHash<int, QByteArray> InviteListModel::roleNames() const {
  return {{RoomIdRole, "roomId"},           {NameRole, "name"},         {AvatarUrlRole, "avatarUrl"},
          {InviterIdRole, "inviterId"},     {InviterNameRole, "inviterName"},
          {IsDirectRole, "isDirect"},       {BusyRole, "busy"}};
}
QVariant InviteListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  const InviteRow &r = m_rows.at(index.row());
  switch (role) {
  case RoomIdRole: return r.roomId;
  case NameRole: return r.name;
  case AvatarUrlRole: return r.avatarUrl;
  case InviterIdRole: return r.inviterId;
  case InviterNameRole: return r.inviterName;
  case IsDirectRole: return r.isDirect;
  case BusyRole: return r.busy;
  default: return {};
  }
}
QVariantMap InviteListModel::get(int row) const { return modelRowToMap(*this, row); }
int InviteListModel::find(const QString &roomId) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].roomId == roomId)
      return i;
  return -1;
}
// Keeps one row per room. An identical row emits nothing, which spares the views a redraw when a
// refresh changed nothing visible.
void InviteListModel::upsert(const InviteRow &row) {
  const int at = find(row.roomId);
  if (at < 0) {
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
  } else if (!(m_rows[at] == row)) {
    m_rows[at] = row;
    emit dataChanged(index(at), index(at));
  }
}
void InviteListModel::removeRoom(const QString &roomId) {
  const int at = find(roomId);
  if (at < 0)
    return;
  beginRemoveRows({}, at, at);
  m_rows.removeAt(at);
  endRemoveRows();
}
void InviteListModel::resetRows(QVector<InviteRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// ---- the store ------------------------------------------------------------------------------

RoomListStore::RoomListStore(QObject *parent) : QObject(parent) {
  // The unread store drives the badges of the rows.
  connect(&m_unread, &UnreadStore::roomChanged, this, &RoomListStore::refreshRoom);
  // A reset can touch the badge of every room, so the lists are rebuilt whole; resetUnread relies
  // on this connection to refresh them.
  connect(&m_unread, &UnreadStore::wasReset, this, &RoomListStore::rebuildAll);
  // Rows show who is typing (nothing while the user hides activity).
  connect(&m_typing, &TypingStore::typingChanged, this, &RoomListStore::refreshRoom);
  // The archive entry row follows the archived list.
  for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&m_archived, sig, this, &RoomListStore::updateArchiveStats);
  connect(&m_archived, &QAbstractItemModel::modelReset, this, &RoomListStore::updateArchiveStats);
  connect(&m_archived, &QAbstractItemModel::dataChanged, this, &RoomListStore::updateArchiveStats);
  // A reordering is followed too; updateArchiveStats emits only when the figures differ.
  connect(&m_archived, &QAbstractItemModel::layoutChanged, this, &RoomListStore::updateArchiveStats);
}

RoomListStore::~RoomListStore() { bind(nullptr, nullptr); }

void RoomListStore::putIn(QStringList &list, const QString &id) {
  // A re-put room moves to the end.
  list.removeAll(id);
  list.append(id);
}

void RoomListStore::bind(matrix::Client *client, direct::DMRoomMap *map) {
  // The old connections go first; otherwise the previous client's change sets would still reach
  // this store.
  for (const auto &c : m_connections)
    disconnect(c);
  m_connections.clear();
  m_client = client;
  m_map = map;
  m_joined.clear();
  m_invited.clear();
  m_activity.clear();
  m_zeroed.clear();
  // The typing store follows the change sets inside this store's pass.
  m_typing.bind(client, false);
  if (!client) {
    m_direct.resetRows({});
    m_groups.resetRows({});
    m_archived.resetRows({});
    m_invites.resetRows({});
    m_groupInvites.resetRows({});
    // m_client is already null at this point, so a rebuildAll triggered by this reset returns at
    // once.
    m_unread.reset({});
    return;
  }
  using C = matrix::Client;
  // Each connection is recorded so that the next bind can cut it.
  auto on = [this](auto signal, auto slot) { m_connections << connect(m_client.data(), signal, this, slot); };
  on(&C::changesApplied, [this](const matrix::ChangeSet &cs) { applyChanges(cs); });
  on(&C::syncStateChanged, [this](matrix::SyncState s, matrix::SyncState prev) {
    // The first prepared sync, and every return to syncing (reconnects) recompute everything.
    if ((s == matrix::SyncState::Prepared && prev == matrix::SyncState::Stopped) ||
        (s == matrix::SyncState::Syncing && prev != matrix::SyncState::Syncing))
      resetUnread();
  });
  if (map)
    m_connections << connect(map, &direct::DMRoomMap::changed, this, &RoomListStore::rebuildAll);

  // Rooms with another membership, such as left ones, enter neither list.
  for (matrix::Room *r : client->rooms()) {
    if (r->membership() == JOIN)
      m_joined << r->id();
    else if (r->membership() == INVITE)
      m_invited << r->id();
  }
  // Stored before the first reset so that onPushRules has something to compare with.
  m_prefs = notificationPreferences(client->accountData(QStringLiteral("m.push_rules")));
  resetUnread(); // rebuilds the lists too
}

// Forgets which badges were cleared early and recounts from the client. The rows follow through
// the unread store's wasReset signal.
void RoomListStore::resetUnread() {
  if (!m_client)
    return;
  m_zeroed.clear();
  QList<UnreadInfo> infos = getUnreadInfos(*m_client);
  // The open room gets no entry, since its badge stays clear while it is selected.
  if (!m_selected.isEmpty())
    infos.removeIf([this](const UnreadInfo &i) { return i.roomId == m_selected; });
  m_unread.reset(infos);
}

// Needs a bound client, which applyChanges has checked. A push rule change that leaves the derived
// preferences equal costs no recount.
void RoomListStore::onPushRules() {
  const RoomsNotificationPreferences next = notificationPreferences(m_client->accountData(QStringLiteral("m.push_rules")));
  if (next == m_prefs)
    return;
  m_prefs = next;
  resetUnread();
}

void RoomListStore::applyChanges(const matrix::ChangeSet &cs) {
  if (!m_client)
    return;
  // One pass: every row the change touches is computed once, at the end.
  m_batching = true;
  // rebuild asks for a full pass instead of the queued rows; listsMoved records that a room was
  // created or changed membership, which listeners must hear about after the rows are in place.
  bool rebuild = false, listsMoved = false;
  // With a map, m.direct changes arrive through its changed signal, so they force a rebuild here
  // only when there is none.
  for (const auto &[type, content] : cs.accountData) {
    if (type == QLatin1String("m.push_rules"))
      onPushRules();
    else if (type == QLatin1String(direct::M_DIRECT) && !m_map)
      rebuild = true;
  }
  if (!cs.presence.isEmpty()) {
    QSet<QString> users;
    for (const auto &[user, content] : cs.presence)
      users.insert(user);
    // refreshRoom only queues ids while m_batching is set; placing rows inside this loop could
    // alter the very rows being walked.
    for (const RoomRow &row : m_direct.rows())
      if (users.contains(row.peerUserId))
        refreshRoom(row.roomId);
  }
  m_typing.applyChanges(cs);
  const QString own = m_client->userId();
  for (const matrix::RoomChanges &rc : cs.rooms()) {
    const QString &id = rc.roomId;
    const matrix::Room *r = m_client->room(id);
    if (!r)
      continue;
    if (rc.created || rc.membership) {
      placeRoom(id, r->membership());
      listsMoved = true;
    }
    // Must come before liveEvents, which records the activity of the new events; the other way
    // round that fresh value would be lost.
    if (rc.timelineReset)
      m_activity.remove(id);
    if (!rc.newEvents.isEmpty() || !rc.addedEchoes.isEmpty())
      liveEvents(*r, rc);
    // The user's own receipt, perhaps sent from another device, drops the stored entry.
    // unreadChanged runs after this, so counts that remain are put back.
    for (const matrix::ReceiptChange &rcpt : rc.receipts)
      if (rcpt.userId == own)
        m_unread.remove(id);
    if (rc.unreadChanged)
      unreadChanged(*r);
    if (rc.roomChanged || rc.timelineReset || rc.created || rc.membership || !rc.changedEvents.isEmpty() ||
        !rc.redacted.isEmpty())
      refreshRoom(id);
  }
  // Must be cleared before the flush, or refreshRoom would queue the rooms again instead of
  // updating them.
  m_batching = false;
  // The rebuild computes the rows afresh, so the queue is dropped. rebuildAll emits listsChanged
  // itself, hence the early return.
  if (rebuild) {
    m_dirty.clear();
    m_dirtyOrder.clear();
    rebuildAll();
    return;
  }
  flushDirty();
  if (listsMoved)
    emit listsChanged();
}

void RoomListStore::flushDirty() {
  // The queue is emptied before the work starts, so ids queued from here on would start a new one.
  const QStringList dirty = std::exchange(m_dirtyOrder, {});
  m_dirty.clear();
  // Small batches go room by room; above the threshold, rows are grouped by target list so that
  // each model takes its share in one call.
  if (dirty.size() <= UPSERT_MANY_THRESHOLD) {
    for (const QString &id : dirty)
      refreshRoom(id);
    return;
  }
  // Rows of joined rooms are computed here and placed in one go per list; invitations and rooms
  // that left the lists go one by one as before.
  QHash<RoomRowsModel *, QVector<RoomRow>> into;
  for (const QString &id : dirty) {
    const matrix::Room *r = m_client ? m_client->room(id) : nullptr;
    if (r && r->membership() == JOIN && r->roomType() != QLatin1String("m.space")) {
      // A room gets its number once and keeps it. This must precede rowFor, which copies the
      // number into the row and would read 0 for an unknown room.
      if (!m_order.contains(id))
        m_order.insert(id, m_nextOrder++);
      RoomRow row = rowFor(*r);
      RoomRowsModel *target = &listFor(row);
      // A room may have changed lists, for example from groups to direct, and must not show up in
      // two.
      for (RoomRowsModel *m : {&m_direct, &m_groups, &m_archived})
        if (m != target)
          m->removeRoom(id);
      into[target] << std::move(row);
      m_invites.removeRoom(id);
      m_groupInvites.removeRoom(id);
    } else {
      refreshRoom(id);
    }
  }
  for (RoomRowsModel *m : {&m_direct, &m_groups, &m_archived})
    if (into.contains(m))
      m->upsertMany(std::move(into[m]));
}

// Removing the id from both lists first means that any membership other than join or invite leaves
// the room in neither.
void RoomListStore::placeRoom(const QString &roomId, const QString &membership) {
  m_joined.removeAll(roomId);
  m_invited.removeAll(roomId);
  if (membership == JOIN)
    putIn(m_joined, roomId);
  else if (membership == INVITE)
    putIn(m_invited, roomId);
  if (membership != JOIN)
    m_unread.remove(roomId);
}

void RoomListStore::liveEvents(const matrix::Room &r, const matrix::RoomChanges &rc) {
  const QString &roomId = r.id();
  // operator[] starts an unseen room at 0. The reference points into the hash, so nothing may be
  // inserted into m_activity while it is in use.
  qint64 &act = m_activity[roomId];
  act = std::max(act, r.lastActivityTs());
  bool notifying = false, fromOthers = false;
  for (const QList<QJsonObject> *list : {&rc.newEvents, &rc.addedEchoes})
    for (const QJsonObject &e : *list) {
      // Every event counts towards activity, not just those that notify, and an older timestamp
      // cannot move it back.
      act = std::max(act, matrix::originServerTs(e));
      if (isNotificationEvent(e)) {
        notifying = true;
        // The user's own messages notify nobody here: if they are the only ones, no unread entry
        // is made.
        fromOthers = fromOthers || matrix::eventSender(e) != m_client->userId();
      }
    }
  // The model is complete when the change arrives: one unread entry for all of the events.
  if (notifying && r.membership() == JOIN) {
    if (getNotificationType(*m_client, roomId) == NotificationType::Mute)
      m_unread.remove(roomId);
    else if (fromOthers && roomId != m_selected)
      m_unread.put(getUnreadInfo(r));
  }
  refreshRoom(roomId);
}

void RoomListStore::unreadChanged(const matrix::Room &r) {
  const QString &id = r.id();
  // New counts end the early clearing done by openRoom. This happens before the return below, so
  // it holds for the selected or a muted room as well.
  m_zeroed.remove(id);
  // Decryption and receipts change the locally evaluated counts after the event arrived.
  if (r.membership() != JOIN || id == m_selected || getNotificationType(*m_client, id) == NotificationType::Mute)
    return;
  const UnreadInfo info = getUnreadInfo(r);
  // An existing entry is overwritten even with zeros, which clears its badge; without one, zero
  // counts create nothing.
  if (info.total > 0 || info.highlight > 0 || m_unread.get(id))
    m_unread.put(info);
  refreshRoom(id);
}

// Only reads the store, so it can be used for single rows, bulk updates and rebuilds alike. The
// caller must have given the room its m_order number.
RoomRow RoomListStore::rowFor(const matrix::Room &r) const {
  RoomRow row;
  const QString own = m_client ? m_client->userId() : QString();
  row.roomId = r.id();
  row.isDirect = isDirectJoined(r, own, m_map);
  row.isEncrypted = r.isEncrypted();
  if (row.isDirect) {
    row.peerUserId = peerOf(r, own, m_map);
    const QString dn = r.memberDisplayName(row.peerUserId);
    row.name = row.peerUserId.isEmpty() ? r.displayName() : peerName(dn, row.peerUserId);
    // The peer's own avatar wins; the room's is used only when the peer has none.
    row.avatarUrl = matrix::eventContent(r.stateEvent(MEMBER, row.peerUserId)).value(QLatin1String("avatar_url")).toString();
    if (row.avatarUrl.isEmpty())
      row.avatarUrl = r.avatarUrl();
    const QString p = m_client ? m_client->presence(row.peerUserId).value(QLatin1String("presence")).toString() : QString();
    row.presence = p.isEmpty() ? QStringLiteral("offline") : p;
    // The user is alone in the chat and the other side has not accepted yet.
    row.pendingInvite = r.joinedMemberCount() == 1 && r.invitedMemberCount() >= 1;
  } else {
    // The explicit room name wins over the computed one. The "Empty Room" placeholder becomes an
    // empty name, for which archiveStatsOf has its own substitute.
    row.name = matrix::eventContent(r.stateEvent(QStringLiteral("m.room.name"))).value(QLatin1String("name")).toString();
    if (row.name.isEmpty())
      row.name = r.displayName() == QLatin1String("Empty Room") ? QString() : r.displayName();
    row.avatarUrl = r.avatarUrl();
    row.role = roleOf(r, own);
  }
  const matrix::TimelineItem *latest = findLatestPreviewableEvent(r);
  const RoomPreviewInfo preview = getRoomPreviewInfo(latest, m_tr);
  row.preview = preview.text;
  row.previewType = preview.type;
  row.timestamp = latest ? matrix::originServerTs(latest->event) : r.lastActivityTs();
  // Can be later than timestamp: liveEvents also counts events that findLatestPreviewableEvent
  // skips, such as edits.
  row.activity = std::max(m_activity.value(r.id()), r.lastActivityTs());
  if (m_client)
    row.isMuted = isRoomMuted(*m_client, r.id());
  // The selected room keeps the row's default counts. For others a stored entry comes first; a
  // room in m_zeroed without an entry shows no badge; the rest are counted from the room directly.
  if (r.id() != m_selected) {
    if (const auto u = m_unread.get(r.id())) {
      row.unreadCount = u->total;
      row.highlightCount = u->highlight;
    } else if (!m_zeroed.contains(r.id())) {
      const UnreadInfo i = getUnreadInfo(r);
      row.unreadCount = i.total;
      row.highlightCount = i.highlight;
    }
  }
  // A typing user without a display name is shown by the local part of the id.
  for (const QString &u : m_typing.typingUserIds(r.id())) {
    const QString dn = r.memberDisplayName(u).trimmed();
    row.typingNames << (dn.isEmpty() ? localPart(u) : peerName(dn, u));
  }
  row.order = m_order.value(r.id());
  // Names and previews come from other people: one line, no direction overrides, bounded.
  row.name = text::cleanLine(row.name, text::NAME_MAX_CHARS);
  row.preview = text::cleanLine(row.preview, text::PREVIEW_MAX_CHARS);
  return row;
}

InviteRow RoomListStore::inviteRowFor(const matrix::Room &r) const {
  InviteRow row;
  const QString own = m_client->userId();
  row.roomId = r.id();
  // The direct inviter is preferred; for invitations that are not direct, r.inviter supplies the
  // sender.
  row.inviterId = direct::directInviter(r, own);
  if (row.inviterId.isEmpty())
    row.inviterId = r.inviter(own);
  const QString memberName = r.memberDisplayName(row.inviterId).trimmed();
  row.inviterName = !memberName.isEmpty() ? memberName : !row.inviterId.isEmpty() ? localPart(row.inviterId) : QString();
  row.isDirect = isDirectInvite(r, own, m_map);
  const QString name = matrix::eventContent(r.stateEvent(QStringLiteral("m.room.name"))).value(QLatin1String("name")).toString();
  const QString shown = !name.isEmpty() ? name : r.displayName();
  if (shown.isEmpty() || shown == QLatin1String("Empty Room") || shown == QLatin1String("Empty room")) {
    // The server strips names from direct-chat invitations: name and draw it by the inviter.
    row.name = row.inviterName;
    // Forced even when isDirectInvite said no, which also keeps the row out of m_groupInvites.
    row.isDirect = true;
  } else {
    row.name = shown;
  }
  row.avatarUrl = r.avatarUrl();
  // Depends on the final isDirect, so it must follow the name check above: a nameless invitation
  // then also gets the inviter's picture.
  if (row.avatarUrl.isEmpty() && row.isDirect)
    row.avatarUrl =
        matrix::eventContent(r.stateEvent(MEMBER, row.inviterId)).value(QLatin1String("avatar_url")).toString();
  row.busy = m_busy.contains(r.id());
  row.name = text::cleanLine(row.name, text::NAME_MAX_CHARS);
  row.inviterName = text::cleanLine(row.inviterName, text::NAME_MAX_CHARS);
  return row;
}

// The single entry point for updating a room's row. While a change set is being applied it only
// notes the id; otherwise it computes the row and puts it where the membership says.
void RoomListStore::refreshRoom(const QString &roomId) {
  if (m_batching) {
    // The set answers whether an id is queued; the list keeps the order in which ids came.
    if (!m_dirty.contains(roomId)) {
      m_dirty.insert(roomId);
      m_dirtyOrder << roomId;
    }
    return;
  }
  // Without a client, or for an unknown room, the membership is empty, and the room is removed
  // from all five models.
  const matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  const QString membership = r ? r->membership() : QString();
  // Joined spaces get no row.
  if (membership == JOIN && r->roomType() != QLatin1String("m.space")) {
    if (!m_order.contains(roomId))
      m_order.insert(roomId, m_nextOrder++);
    placeRow(rowFor(*r));
  } else {
    m_direct.removeRoom(roomId);
    m_groups.removeRoom(roomId);
    m_archived.removeRoom(roomId);
  }
  // m_invites holds every invitation, m_groupInvites only those that are not direct, so a row that
  // turns direct must leave the second.
  if (membership == INVITE) {
    const InviteRow row = inviteRowFor(*r);
    m_invites.upsert(row);
    if (row.isDirect)
      m_groupInvites.removeRoom(roomId);
    else
      m_groupInvites.upsert(row);
  } else {
    m_invites.removeRoom(roomId);
    m_groupInvites.removeRoom(roomId);
  }
}

// Ignores m_batching and replaces the contents of all lists. The rows are computed first and the
// models reset afterwards.
void RoomListStore::rebuildAll() {
  if (!m_client)
    return;
  m_mDirects.clear();
  if (m_map)
    for (const QString &id : m_map->getRoomIds())
      m_mDirects.insert(id);
  QVector<RoomRow> direct, groups, archived;
  // Walks m_joined in order, so rooms without a number get theirs in that order. The archive takes
  // precedence over direct and group.
  for (const QString &id : std::as_const(m_joined)) {
    const matrix::Room *r = m_client->room(id);
    if (!r || r->roomType() == QLatin1String("m.space"))
      continue;
    if (!m_order.contains(id))
      m_order.insert(id, m_nextOrder++);
    RoomRow row = rowFor(*r);
    (m_archivedIds.contains(id) ? archived : row.isDirect ? direct : groups) << std::move(row);
  }
  QVector<InviteRow> invites, groupInvites;
  for (const QString &id : std::as_const(m_invited))
    if (const matrix::Room *r = m_client->room(id)) {
      InviteRow row = inviteRowFor(*r);
      // The copy for m_groupInvites must be made before the row is moved away below.
      if (!row.isDirect)
        groupInvites << row;
      invites << std::move(row);
    }
  m_direct.resetRows(std::move(direct));
  m_groups.resetRows(std::move(groups));
  m_archived.resetRows(std::move(archived));
  m_invites.resetRows(std::move(invites));
  m_groupInvites.resetRows(std::move(groupInvites));
  emit listsChanged();
}

void RoomListStore::setSelectedRoomId(const QString &roomId) {
  if (roomId == m_selected)
    return;
  const QString prev = m_selected;
  m_selected = roomId;
  emit selectedRoomIdChanged();
  // m_selected has already changed, so rowFor no longer suppresses the counts of the room just
  // left.
  if (!prev.isEmpty())
    refreshRoom(prev);
  if (!roomId.isEmpty())
    openRoom(roomId);
}

void RoomListStore::openRoom(const QString &roomId) {
  // The badge clears before the read receipt has made the round trip.
  m_zeroed.insert(roomId);
  // When an entry was removed, the unread store's roomChanged signal refreshes the row; without
  // one the refresh has to be asked for here.
  if (!m_unread.remove(roomId))
    refreshRoom(roomId);
}

void RoomListStore::setPinnedRoomIds(const QStringList &ids) {
  m_pinned = ids;
  m_direct.setPinned(ids);
  m_groups.setPinned(ids);
}

// Only rooms that enter or leave the archive are refreshed: going from {A, B} to {B, C} moves C
// and A and leaves B alone.
void RoomListStore::setArchive(const QStringList &archived, const QStringList &pinned,
                               const QStringList &archivedPinned) {
  const QSet<QString> next(archived.begin(), archived.end());
  QStringList moved;
  for (const QString &id : next)
    if (!m_archivedIds.contains(id))
      moved << id;
  for (const QString &id : std::as_const(m_archivedIds))
    if (!next.contains(id))
      moved << id;
  // Must be replaced before the refreshes below, since listFor reads it to choose the target list.
  m_archivedIds = next;
  setPinnedRoomIds(pinned);
  m_archived.setPinned(archivedPinned);
  for (const QString &id : std::as_const(moved))
    refreshRoom(id);
}

RoomRowsModel &RoomListStore::listFor(const RoomRow &row) {
  if (m_archivedIds.contains(row.roomId))
    return m_archived;
  return row.isDirect ? m_direct : m_groups;
}

void RoomListStore::placeRow(const RoomRow &row) {
  RoomRowsModel &target = listFor(row);
  for (RoomRowsModel *m : {&m_direct, &m_groups, &m_archived})
    if (m != &target)
      m->removeRoom(row.roomId);
  target.upsert(row);
}

// Returns a copy, which stays valid when the model changes; invitations are not looked up.
std::optional<RoomRow> RoomListStore::listedRow(const QString &roomId) const {
  for (const RoomRowsModel *m : {&m_direct, &m_groups, &m_archived}) {
    const int at = m->find(roomId);
    if (at >= 0)
      return m->rows().at(at);
  }
  return std::nullopt;
}

ArchiveStats archiveStatsOf(const QVector<RoomRow> &rows, const QString &chatText) {
  ArchiveStats s;
  s.archivedCount = int(rows.size());
  const RoomRow *latest = nullptr;
  for (const RoomRow &r : rows) {
    s.unreadCount += r.unreadCount;
    // The strict comparison keeps the first row when two have the same activity.
    if (!latest || r.activity > latest->activity)
      latest = &r;
  }
  s.hasUnread = s.unreadCount > 0;
  if (latest) {
    s.lastTimestamp = double(latest->activity);
    if (!latest->preview.isEmpty()) {
      const QString name = latest->name.isEmpty() ? chatText
                           : matrix::ids::isUserId(latest->name) ? localPart(latest->name)
                                                                  : latest->name;
      // The limit covers the name too: a 10-character name and ": " leave 38 characters of the
      // preview.
      s.lastMessagePreview = (name + QStringLiteral(": ") + latest->preview).left(50);
    }
  }
  return s;
}

// Runs on each signal from the archived list, so it emits only when the summary really differs.
void RoomListStore::updateArchiveStats() {
  const ArchiveStats next = archiveStatsOf(m_archived.rows(), m_tr(QStringLiteral("common.chat"), QStringLiteral("Chat")));
  if (next == m_archiveStats)
    return;
  m_archiveStats = next;
  emit archiveStatsChanged();
}

// The flag reaches the view through the rebuilt invitation row; accept and decline also test it to
// ignore a second click.
void RoomListStore::setInviteBusy(const QString &roomId, bool busy) {
  if (busy)
    m_busy.insert(roomId);
  else
    m_busy.remove(roomId);
  refreshRoom(roomId);
}

void RoomListStore::acceptInvite(const QString &roomId) {
  matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  if (!r || m_busy.contains(roomId))
    return;
  // Remember the inviter now: joining replaces the invite event.
  const QString inviter = direct::directInviter(*r, m_client->userId());
  setInviteBusy(roomId, true);
  // The answer may arrive after the store is gone; the guarded pointer is then null and the
  // callback does nothing.
  QPointer<RoomListStore> self(this);
  m_client->joinRoom(roomId, {}, [self, roomId, inviter](Result<QJsonObject> res) {
    if (!self)
      return;
    // Cleared on success and failure alike, or a failed invitation could not be tried again.
    self->setInviteBusy(roomId, false);
    if (!res) {
      qWarning().noquote() << "[PageIM] Failed to accept invite:" << res.error().message;
      emit self->inviteFailed(roomId, res.error().message);
      return;
    }
    // The inviter is empty for an invitation that was not direct, and the client may have been
    // unbound meanwhile. inviteAccepted does not wait for this write.
    if (!inviter.isEmpty() && self->m_client)
      direct::setDMRoom(self->m_client, self->m_map, roomId, inviter, [](Result<Unit> w) {
        // The is_direct flag still classifies the room when this fails.
        if (!w)
          qWarning().noquote() << "[PageIM] Failed to mark the direct chat:" << w.error().message;
      });
    emit self->inviteAccepted(roomId);
  });
}

void RoomListStore::declineInvite(const QString &roomId) {
  if (!m_client || m_busy.contains(roomId) || !m_client->room(roomId))
    return;
  setInviteBusy(roomId, true);
  QPointer<RoomListStore> self(this);
  // Success emits no signal of its own; the row goes once a change set reports the new membership.
  m_client->leaveRoom(roomId, [self, roomId](Result<QJsonObject> res) {
    if (!self)
      return;
    self->setInviteBusy(roomId, false);
    if (!res) {
      qWarning().noquote() << "[PageIM] Failed to decline invite:" << res.error().message;
      emit self->inviteFailed(roomId, res.error().message);
    }
  });
}

void RoomListStore::declineAndBlockInvite(const QString &roomId) {
  matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  if (!r || m_busy.contains(roomId))
    return;
  // Read before leaving, while the room still holds the invitation. The fallback lets an inviter
  // be blocked for invitations that are not direct too.
  QString inviter = direct::directInviter(*r, m_client->userId());
  if (inviter.isEmpty())
    inviter = r->inviter(m_client->userId());
  setInviteBusy(roomId, true);
  QPointer<RoomListStore> self(this);
  m_client->leaveRoom(roomId, [self, roomId, inviter](Result<QJsonObject> res) {
    if (!self)
      return;
    self->setInviteBusy(roomId, false);
    if (!res) {
      qWarning().noquote() << "[PageIM] Failed to decline and block invite:" << res.error().message;
      emit self->inviteFailed(roomId, res.error().message);
      // Nobody is blocked when declining failed.
      return;
    }
    if (inviter.isEmpty() || !self->m_client)
      return;
    const QString type = QStringLiteral("m.ignored_user_list");
    // Setting account data replaces the whole content, so the current list is read and extended;
    // writing only the new id would drop the users ignored earlier.
    QJsonObject content = self->m_client->accountData(type);
    QJsonObject ignored = content.value(QLatin1String("ignored_users")).toObject();
    if (ignored.contains(inviter))
      return;
    // The user id is the key and the value is an empty object, the form Matrix defines for this
    // list.
    ignored.insert(inviter, QJsonObject());
    content.insert(QStringLiteral("ignored_users"), ignored);
    self->m_client->setAccountData(type, content, [](Result<QJsonObject> w) {
      if (!w)
        qWarning().noquote() << "[PageIM] Failed to decline and block invite:" << w.error().message;
    });
  });
}

} // namespace hv::rooms
