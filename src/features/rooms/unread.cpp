/*
 * Decides which rooms are unread, from three sources: the push rules in the m.push_rules account
 * data, the counts a room carries, and a walk over its timeline. getUnreadInfos ties them together
 * for the joined rooms: the rules drop muted rooms, then the counts or, when those are zero, the
 * walk decide whether a room is listed. No results are kept between calls, so a changed rule or
 * receipt shows only when a caller asks again.
 */
#include "features/rooms/unread.h"

#include "features/rooms/room_mute.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/room.h"

#include <QJsonArray>

namespace hv::rooms {

namespace {

// A missing or wrongly typed level becomes an empty object or array, so the callers' loops run
// zero times.
QJsonArray globalRules(const QJsonObject &pushRules, const char *kind) {
  return pushRules.value(QLatin1String("global")).toObject().value(QLatin1String(kind)).toArray();
}

QString firstAction(const QJsonArray &actions) {
  // Actions are strings or tweak objects; only a string names an action.
  return actions.isEmpty() ? QString() : actions.first().toString();
}

} // namespace

QString notificationTypeName(NotificationType t) {
  switch (t) {
  case NotificationType::Default: return QStringLiteral("default");
  case NotificationType::AllMessages: return QStringLiteral("all_messages");
  case NotificationType::MentionsAndKeywords: return QStringLiteral("mentions_and_keywords");
  case NotificationType::Mute: return QStringLiteral("mute");
  }
  return QStringLiteral("default");
}

// Order does not matter and other tweaks are ignored: "notify" plus a sound tweak gives
// NotifyLoud, while a sound tweak alone or an empty list gives OFF.
NotificationMode notificationModeOf(const QJsonArray &actions) {
  bool notify = false, sound = false;
  for (const QJsonValue &a : actions) {
    if (a.toString() == QLatin1String("notify"))
      notify = true;
    else if (a.isObject() && a.toObject().value(QLatin1String("set_tweak")).toString() == QLatin1String("sound"))
      sound = true;
  }
  if (notify)
    return sound ? NotificationMode::NotifyLoud : NotificationMode::Notify;
  return NotificationMode::OFF;
}

RoomsNotificationPreferences notificationPreferences(const QJsonObject &pushRules) {
  RoomsNotificationPreferences p;
  for (const QJsonValue &v : globalRules(pushRules, "override")) {
    const QJsonObject r = v.toObject();
    const QString id = r.value(QLatin1String("rule_id")).toString();
    // Override rules also exist for things other than rooms, so the ID must be a room ID before it
    // may enter the mute set.
    if (matrix::ids::isRoomId(id) &&
        notificationModeOf(r.value(QLatin1String("actions")).toArray()) == NotificationMode::OFF)
      p.mute.insert(id);
  }
  for (const QJsonValue &v : globalRules(pushRules, "room")) {
    const QJsonObject r = v.toObject();
    const QString id = r.value(QLatin1String("rule_id")).toString();
    if (notificationModeOf(r.value(QLatin1String("actions")).toArray()) == NotificationMode::OFF)
      p.specialMessages.insert(id);
    else
      p.allMessages.insert(id);
  }
  return p;
}

// Room rules are searched first, so a room that has both a room rule and an override gets its type
// from the room rule. The first rule with the room's ID decides; without one the type is Default.
NotificationType getNotificationType(const QJsonObject &pushRules, const QString &roomId) {
  for (const QJsonValue &v : globalRules(pushRules, "room")) {
    const QJsonObject r = v.toObject();
    if (r.value(QLatin1String("rule_id")).toString() != roomId)
      continue;
    // Only the first action counts here, unlike in notificationModeOf: an empty list or a leading
    // tweak object gives MentionsAndKeywords.
    return firstAction(r.value(QLatin1String("actions")).toArray()) == QLatin1String("notify")
               ? NotificationType::AllMessages
               : NotificationType::MentionsAndKeywords;
  }
  for (const QJsonValue &v : globalRules(pushRules, "override")) {
    const QJsonObject r = v.toObject();
    if (r.value(QLatin1String("rule_id")).toString() != roomId)
      continue;
    return isMutingOverrideRule(r) ? NotificationType::Mute : NotificationType::Default;
  }
  return NotificationType::Default;
}

NotificationType getNotificationType(const matrix::Client &client, const QString &roomId) {
  return getNotificationType(client.accountData(QStringLiteral("m.push_rules")), roomId);
}

bool isNotificationEvent(const QJsonObject &event) {
  static const QSet<QString> types{QStringLiteral("m.room.create"), QStringLiteral("m.room.message"),
                                   QStringLiteral("m.room.encrypted"), QStringLiteral("m.sticker")};
  if (!types.contains(matrix::eventType(event)) || matrix::isRedacted(event))
    return false;
  const QJsonObject rel = matrix::eventContent(event).value(QLatin1String("m.relates_to")).toObject();
  // Without a relation the lookups yield an empty string, which differs from "m.replace", so a
  // plain message counts.
  return rel.value(QLatin1String("rel_type")).toString() != QLatin1String("m.replace");
}

UnreadInfo getUnreadInfo(const matrix::Room &room) {
  const matrix::UnreadCounts c = room.unreadCounts();
  UnreadInfo info;
  info.roomId = room.id();
  // Negative counts are treated as zero. With 1 notification and 3 highlights the total becomes 3;
  // with -1 and 0 both values are 0.
  info.highlight = std::max(0, c.highlights);
  info.total = std::max(std::max(0, c.notifications), info.highlight);
  return info;
}

bool roomHaveNotification(const matrix::Room &room) {
  const UnreadInfo i = getUnreadInfo(room);
  return i.total > 0 || i.highlight > 0;
}

// Goes from the newest event to the oldest and stops at the first event that settles the question.
// With a read message followed only by a membership change the result is false; with a new message
// from someone else after it, true.
bool roomHaveUnread(const matrix::Client &client, const matrix::Room &room) {
  const QString own = client.userId();
  const QString readPublic = room.receipt(QStringLiteral("m.read"), own).eventId;
  const QString readPrivate = room.receipt(QStringLiteral("m.read.private"), own).eventId;
  const auto &tl = room.timeline();
  // The walk covers the main timeline: thread replies are their thread's unread, not the room's.
  bool newest = true;
  for (auto it = tl.crbegin(); it != tl.crend(); ++it) {
    const QString id = matrix::eventId(it->event);
    // The empty check keeps an event without an ID from matching an empty receipt ID. This test
    // comes before the thread test, so a receipt on a thread reply ends the walk too.
    if (!id.isEmpty() && (id == readPublic || id == readPrivate))
      return false;
    if (matrix::relationOf(it->event).relType == QLatin1String("m.thread"))
      continue;
    // Skipped thread replies leave `newest` set, so this looks at the newest event of the main
    // timeline: if the own user sent it, the room is read.
    if (newest && matrix::eventSender(it->event) == own)
      return false;
    newest = false;
    if (isNotificationEvent(it->event))
      return true;
  }
  // The walk ran out without meeting a receipt or a deciding event, which includes an empty
  // timeline; such a room counts as unread.
  return true;
}

QList<UnreadInfo> getUnreadInfos(const matrix::Client &client) {
  QList<UnreadInfo> out;
  const QJsonObject pushRules = client.accountData(QStringLiteral("m.push_rules"));
  for (const matrix::Room *r : client.rooms()) {
    if (r->membership() != QLatin1String("join"))
      continue;
    if (getNotificationType(pushRules, r->id()) == NotificationType::Mute)
      continue;
    // A room listed only because of the walk carries total 0 and highlight 0, so zero counts in
    // the result still mean unread.
    if (roomHaveNotification(*r) || roomHaveUnread(client, *r))
      out << getUnreadInfo(*r);
  }
  return out;
}

// An absent `from` and an empty set compare as different.
bool unreadEqual(const Unread &a, const Unread &b) {
  return a.highlight == b.highlight && a.total == b.total && a.from == b.from;
}

Unread unreadInfoToUnread(const UnreadInfo &info) { return Unread{info.total, info.highlight, std::nullopt}; }

} // namespace hv::rooms
