/*
 * Answers questions about one room from its state events, held by type and state key, and from its
 * timeline, and derives the display name and unread counts from them. applyState stores a state
 * event and keeps the index of shown names in step once shownNameCount has built it. recomputeName
 * and recountUnread store their results in the room, and applyState runs neither, so a caller has
 * to run them after changing what they read.
 */
#include "matrix/room.h"

#include "matrix/events.h"
#include "matrix/room_name.h"
#include "matrix/sync_applier.h"

#include <QJsonArray>
#include <algorithm>

namespace hv::matrix {

QString deliveryStateName(DeliveryState s) {
  switch (s) {
  case DeliveryState::None: return QString();
  case DeliveryState::Queued: return QStringLiteral("queued");
  case DeliveryState::Sending: return QStringLiteral("sending");
  case DeliveryState::Sent: return QStringLiteral("sent");
  case DeliveryState::Failed: return QStringLiteral("failed");
  }
  return QString();
}

// A missing event comes back as an empty object, on which the JSON readers below end in an empty
// string, so callers need no separate check.
QJsonObject Room::stateEvent(const QString &type, const QString &key) const {
  const auto t = m_state.constFind(type);
  return t == m_state.cend() ? QJsonObject() : t->value(key);
}

QList<QJsonObject> Room::stateEvents(const QString &type) const {
  const auto t = m_state.constFind(type);
  return t == m_state.cend() ? QList<QJsonObject>() : t->values();
}

QString Room::topic() const {
  return eventContent(stateEvent(QStringLiteral("m.room.topic"))).value(QLatin1String("topic")).toString();
}
QString Room::avatarUrl() const {
  return eventContent(stateEvent(QStringLiteral("m.room.avatar"))).value(QLatin1String("url")).toString();
}
QString Room::canonicalAlias() const {
  return eventContent(stateEvent(QStringLiteral("m.room.canonical_alias"))).value(QLatin1String("alias")).toString();
}
QString Room::replacementRoomId() const {
  return eventContent(stateEvent(QStringLiteral("m.room.tombstone")))
      .value(QLatin1String("replacement_room"))
      .toString();
}
QString Room::predecessorRoomId() const {
  return eventContent(stateEvent(QStringLiteral("m.room.create")))
      .value(QLatin1String("predecessor"))
      .toObject()
      .value(QLatin1String("room_id"))
      .toString();
}
QString Room::roomType() const {
  return eventContent(stateEvent(QStringLiteral("m.room.create"))).value(QLatin1String("type")).toString();
}

QString Room::memberMembership(const QString &userId) const {
  return eventContent(stateEvent(QStringLiteral("m.room.member"), userId)).value(QLatin1String("membership")).toString();
}

QString Room::memberDisplayName(const QString &userId) const {
  return eventContent(stateEvent(QStringLiteral("m.room.member"), userId))
      .value(QLatin1String("displayname"))
      .toString();
}

QString Room::memberName(const QString &userId) const {
  const QString dn = memberDisplayName(userId).trimmed();
  if (dn.isEmpty())
    return userId;
  // The count includes this member while joined or invited, hence more than 1: "Ann" and " Ann "
  // in one room count as 2, because names are compared trimmed.
  return disambiguatedName(userId, dn, shownNameCount(dn) > 1);
}

QStringList Room::memberIds(const QStringList &memberships) const {
  QStringList out;
  const auto members = m_state.value(QStringLiteral("m.room.member"));
  for (auto it = members.cbegin(); it != members.cend(); ++it)
    if (memberships.contains(eventContent(it.value()).value(QLatin1String("membership")).toString()))
      out << it.key();
  // recomputeName takes the first few of these IDs, so the order must depend on the IDs alone.
  std::sort(out.begin(), out.end());
  return out;
}

int Room::joinedMemberCount() const {
  // A negative summary count means none is known and the member events are counted; 0 is a real
  // count and is returned as it is.
  return m_summaryJoined >= 0 ? m_summaryJoined : int(memberIds({QStringLiteral("join")}).size());
}
int Room::invitedMemberCount() const {
  return m_summaryInvited >= 0 ? m_summaryInvited : int(memberIds({QStringLiteral("invite")}).size());
}

int Room::powerLevelOf(const QString &userId) const {
  return userPowerLevel(stateEvent(QStringLiteral("m.room.create")), stateEvent(QStringLiteral("m.room.power_levels")), userId);
}

int Room::notificationPowerLevel(const QString &key) const {
  const QJsonObject pl = eventContent(stateEvent(QStringLiteral("m.room.power_levels")));
  return pl.value(QLatin1String("notifications")).toObject().value(key).toInt(50);
}

QString Room::inviter(const QString &ownUserId) const {
  const QJsonObject m = stateEvent(QStringLiteral("m.room.member"), ownUserId);
  // The sender of the user's own member event is the inviter only while the membership is
  // "invite"; a join is sent by the joining user.
  return eventContent(m).value(QLatin1String("membership")).toString() == QLatin1String("invite") ? eventSender(m)
                                                                                                   : QString();
}

const TimelineItem *Room::findEvent(const QString &eventId) const {
  const int i = indexOf(eventId);
  // Points into the timeline, so it must not be held across a change to it.
  return i < 0 ? nullptr : &m_timeline[size_t(i)];
}

int Room::indexOf(const QString &eventId) const {
  const auto it = m_eventIndex.constFind(eventId);
  if (it == m_eventIndex.cend())
    return -1;
  // The index keeps running numbers, not positions. With a front number of 100, an event numbered
  // 105 is at position 5; if the front number becomes 102, it is at 3 with its entry untouched.
  // Numbers outside the window give -1.
  const qint64 i = *it - m_frontNumber;
  return i >= 0 && i < qint64(m_timeline.size()) ? int(i) : -1;
}

Receipt Room::receipt(const QString &receiptType, const QString &userId) const {
  return m_receipts.value(receiptType).value(userId);
}

qint64 Room::lastActivityTs() const {
  return m_timeline.empty() ? 0 : originServerTs(m_timeline.back().event);
}

namespace {
// The trimmed display name a member event counts under, empty when it does not count (neither
// joined nor invited, or no name).
QString countedName(const QJsonObject &member) {
  const QJsonObject c = eventContent(member);
  const QString ms = c.value(QLatin1String("membership")).toString();
  if (ms != QLatin1String("join") && ms != QLatin1String("invite"))
    return {};
  return c.value(QLatin1String("displayname")).toString().trimmed();
}
} // namespace

// Up to this many members a question walks them: no index to keep.
constexpr qsizetype NAME_INDEX_MIN_MEMBERS = 32;

// Expects a trimmed, non-empty name, since countedName returns an empty string for members that do
// not count. Up to 32 members are walked on each call; the first call with 33 or more fills the
// index, which then answers even if the room has fewer later.
int Room::shownNameCount(const QString &trimmedName) const {
  const auto members = m_state.constFind(QStringLiteral("m.room.member"));
  if (members == m_state.cend())
    return 0;
  if (!m_shownNamesCounted) {
    if (members->size() <= NAME_INDEX_MIN_MEMBERS)
      return int(std::count_if(members->cbegin(), members->cend(),
                               [&](const QJsonObject &m) { return countedName(m) == trimmedName; }));
    for (const QJsonObject &m : *members)
      if (const QString name = countedName(m); !name.isEmpty())
        ++m_shownNameCount[name];
    m_shownNamesCounted = true;
  }
  return m_shownNameCount.value(trimmedName);
}

void Room::applyState(const QJsonObject &event) {
  const QString type = eventType(event);
  auto &byKey = m_state[type];
  // Until the index exists there is nothing to adjust, as its first build reads all members.
  // Afterwards the old name is taken off and the new one added: a change from "Ann" to "Bob" moves
  // one count across, and a leave only subtracts.
  if (type == QLatin1String("m.room.member") && m_shownNamesCounted) {
    const auto old = byKey.constFind(stateKey(event));
    if (old != byKey.cend())
      if (const QString before = countedName(*old); !before.isEmpty())
        if (auto n = m_shownNameCount.find(before); n != m_shownNameCount.end() && --*n <= 0)
          m_shownNameCount.erase(n);
    if (const QString after = countedName(event); !after.isEmpty())
      ++m_shownNameCount[after];
  }
  // Must come after the name counts, which still read the previous event stored under this key.
  byKey.insert(stateKey(event), event);
}

void Room::recomputeName(const QString &ownUserId) {
  RoomNameInput in;
  in.name = eventContent(stateEvent(QStringLiteral("m.room.name"))).value(QLatin1String("name")).toString();
  in.canonicalAlias = canonicalAlias();
  QStringList heroIds = m_heroes;
  if (heroIds.isEmpty()) {
    // No summary from the server: the first members by user ID stand in for heroes.
    heroIds = memberIds({QStringLiteral("join"), QStringLiteral("invite")});
    // Removed before the list is cut to the maximum, or the own user would take up a hero's place.
    heroIds.removeAll(ownUserId);
    // When nobody else is left in a room the user has left or been banned from, former members
    // supply the name.
    if (heroIds.isEmpty() && (m_membership == QLatin1String("leave") || m_membership == QLatin1String("ban"))) {
      heroIds = memberIds({QStringLiteral("leave"), QStringLiteral("ban")});
      heroIds.removeAll(ownUserId);
    }
    if (heroIds.size() > ROOM_NAME_MAX_HEROES)
      heroIds = heroIds.mid(0, ROOM_NAME_MAX_HEROES);
  }
  // Needed for heroes from the summary, which have not passed the removal above.
  heroIds.removeAll(ownUserId);
  for (const QString &h : heroIds)
    in.heroes.append(RoomNameMember{h, memberDisplayName(h)});
  in.joinedCount = joinedMemberCount();
  in.invitedCount = invitedMemberCount();
  // One joined and none invited becomes one and one, for example; larger totals stay as they are.
  if (m_membership == QLatin1String("invite") && in.joinedCount + in.invitedCount <= 1 && !in.heroes.isEmpty()) {
    // Invitations carry only stripped state; the inviter alone still names the room.
    in.joinedCount = std::max(in.joinedCount, 1);
    in.invitedCount = std::max(in.invitedCount, 1);
  }
  in.isAmbiguous = [this](const QString &dn) { return shownNameCount(dn) > 1; };
  m_displayName = calculateRoomName(in);
}

// Walks back from the newest event to the read position or the user's own latest message outside
// threads, then decides whether that local count can stand without the server's.
void Room::recountUnread(const QString &ownUserId, const PushRuleSet &rules) {
  // The own read position: the newer of the public and private receipts in the window.
  int readIndex = -1;
  for (const char *t : {"m.read", "m.read.private"}) {
    const QString id = m_receipts.value(QLatin1String(t)).value(ownUserId).eventId;
    // A receipt for an event outside the window gives -1 and so changes nothing; positions 7 and 9
    // give 9.
    if (!id.isEmpty())
      readIndex = std::max(readIndex, indexOf(id));
  }
  UnreadCounts local;
  // With ten events and a read position of 6, this looks at 9, 8 and 7; with -1 it may go through
  // the whole window.
  for (int i = int(m_timeline.size()) - 1; i > readIndex; --i) {
    TimelineItem &it = m_timeline[size_t(i)];
    // Thread replies count in their thread (the server's per-thread counts), not in the room.
    if (it.event.relType() == QLatin1String("m.thread"))
      continue;
    if (it.event.sender() == ownUserId) {
      // Sending a message implies having read what came before it.
      break;
    }
    // The result is kept on the item and reused by later recounts, so a change of rules has no
    // effect on it until `push` is reset.
    if (!it.push)
      it.push = evaluatePushFor(rules, ownUserId, *this, it.event);
    if (it.push->notify)
      ++local.notifications;
    if (it.push->highlight)
      ++local.highlights;
  }
  // Once the timeline reaches the room's creation, no unread event can lie before the window, even
  // without a receipt.
  const bool readInWindow = readIndex >= 0 || m_reachedCreation;
  bool ownMessageInWindow = false;
  for (auto it = m_timeline.crbegin(); it != m_timeline.crend(); ++it)
    if (it->event.sender() == ownUserId) {
      ownMessageInWindow = true;
      break;
    }
  if (readInWindow || ownMessageInWindow) {
    m_unread = local;
  } else {
    // The read position may lie before the window, so the local count can be too low, while the
    // server cannot judge encrypted events. Taking the larger of each covers both: local 3 and 2
    // against server 12 and 0 gives 12 notifications and 2 highlights.
    m_unread.notifications = std::max(local.notifications, m_serverUnread.notifications);
    m_unread.highlights = std::max(local.highlights, m_serverUnread.highlights);
  }
}

} // namespace hv::matrix
