/*
 * Turns a room's m.room.power_levels and m.room.create events into yes/no answers and role labels.
 * fillPowerLevels reads the raw content into a PowerLevels with the gaps filled, the read
 * functions look levels up in it, and RoomPermissions puts the creator rules on top before it
 * compares a user's level with the needed one. getRoomPermissions builds that object by value, so
 * it is a snapshot: after a state change it has to be built again.
 */
#include "features/im/room_permissions.h"

#include "core/i18n.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QJsonArray>
#include <limits>

namespace hv::im {

namespace {
// Levels are integers; rooms of old servers carry them as numeric strings too.
int levelValue(const QJsonValue &v, int fallback) {
  // Casting a double outside the int range is undefined behaviour, so 1e12 gives the fallback. A
  // fraction is cut off: 49.9 becomes 49.
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
      return static_cast<int>(d);
    return fallback;
  }
  if (v.isString()) {
    // " 50 " reads as 50; "", "abc" and "50.5" give the fallback.
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
  }
  return fallback;
}

// An entry of another JSON type is dropped, so its user or event type gets the default on lookup.
// An unreadable string is kept as level 0 instead.
QHash<QString, int> levelMap(const QJsonValue &v) {
  QHash<QString, int> out;
  const QJsonObject o = v.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (it.value().isDouble() || it.value().isString())
      out.insert(it.key(), levelValue(it.value(), 0));
  }
  return out;
}

// The largest int, so the >= checks pass for a creator whatever level a room asks for.
constexpr int CREATOR_LEVEL = std::numeric_limits<int>::max();
} // namespace

PowerLevels fillPowerLevels(const QJsonObject &c, bool present) {
  PowerLevels p;
  p.present = present;
  p.usersDefault = levelValue(c.value(QLatin1String("users_default")), 0);
  p.stateDefault = levelValue(c.value(QLatin1String("state_default")), 50);
  p.eventsDefault = levelValue(c.value(QLatin1String("events_default")), 0);
  p.historical = levelValue(c.value(QLatin1String("historical")), 0);
  p.invite = levelValue(c.value(QLatin1String("invite")), 0);
  p.redact = levelValue(c.value(QLatin1String("redact")), 50);
  p.kick = levelValue(c.value(QLatin1String("kick")), 50);
  p.ban = levelValue(c.value(QLatin1String("ban")), 50);
  p.notificationsRoom = levelValue(c.value(QLatin1String("notifications")).toObject().value(QLatin1String("room")), 50);
  p.events = levelMap(c.value(QLatin1String("events")));
  p.users = levelMap(c.value(QLatin1String("users")));
  return p;
}

// An empty event means the room has none. The defaults are the same then, but `present` stays
// false, which levelOf needs for its creator rule.
PowerLevels roomPowerLevels(const matrix::Room &room) {
  const QJsonObject ev = room.stateEvent(QStringLiteral("m.room.power_levels"));
  return fillPowerLevels(matrix::eventContent(ev), !ev.isEmpty());
}

int readUserLevel(const PowerLevels &p, const QString &userId) { return p.users.value(userId, p.usersDefault); }

// An entry in `events` wins over both defaults; `isState` matters only for a type without one.
int readEventLevel(const PowerLevels &p, const QString &eventType, bool isState) {
  return p.events.value(eventType, isState ? p.stateDefault : p.eventsDefault);
}

int readActionLevel(const PowerLevels &p, const QString &action) {
  if (action == QLatin1String("invite"))
    return p.invite;
  if (action == QLatin1String("redact"))
    return p.redact;
  if (action == QLatin1String("kick"))
    return p.kick;
  if (action == QLatin1String("ban"))
    return p.ban;
  if (action == QLatin1String("historical"))
    return p.historical;
  return 50;
}

QStringList getRoomCreators(const QJsonObject &createEvent) { return matrix::outrankingCreators(createEvent); }

RoomPermissions::RoomPermissions(QStringList creators, PowerLevels levels, QString fallbackCreator)
    : m_creators(std::move(creators)), m_levels(std::move(levels)), m_fallbackCreator(std::move(fallbackCreator)) {}

// The order decides: a listed creator outranks even an own entry in `users`. The fallback creator
// gets 100 only while the power-levels event is absent; once it exists, that user counts like the
// others, so 0 without an entry and with no users_default.
int RoomPermissions::levelOf(const QString &userId) const {
  if (m_creators.contains(userId))
    return CREATOR_LEVEL;
  if (!m_levels.present && !m_fallbackCreator.isEmpty() && userId == m_fallbackCreator)
    return 100;
  return readUserLevel(m_levels, userId);
}

bool RoomPermissions::event(const QString &eventType, const QString &userId) const {
  return levelOf(userId) >= readEventLevel(m_levels, eventType, false);
}

bool RoomPermissions::stateEvent(const QString &eventType, const QString &userId) const {
  return levelOf(userId) >= readEventLevel(m_levels, eventType, true);
}

bool RoomPermissions::action(const QString &action, const QString &userId) const {
  return levelOf(userId) >= readActionLevel(m_levels, action);
}

RoomPermissions getRoomPermissions(const matrix::Room &room) {
  const QJsonObject create = room.stateEvent(QStringLiteral("m.room.create"));
  return RoomPermissions(getRoomCreators(create), roomPowerLevels(room), matrix::eventSender(create));
}

// Without this case a creator would show as 2147483647.
int shownPowerLevel(const RoomPermissions &permissions, const QString &userId) {
  return permissions.isCreator(userId) ? 100 : permissions.levelOf(userId);
}

QString roleOf(int level) {
  if (level >= 100)
    return QStringLiteral("admin");
  if (level >= 50)
    return QStringLiteral("moderator");
  return {};
}

QString roleText(int level, bool memberForNone) {
  const QString role = roleOf(level);
  if (role == QLatin1String("admin"))
    return i18n::t(QStringLiteral("room_settings.admin"), "Admin");
  if (role == QLatin1String("moderator"))
    return i18n::t(QStringLiteral("room_settings.moderator"), "Moderator");
  return memberForNone ? i18n::t(QStringLiteral("room_settings.member"), "Member") : QString();
}

} // namespace hv::im
