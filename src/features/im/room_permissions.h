// The room permission model: power levels with their defaults filled in, the room's creators
// (who outrank power levels from room version 12 on) and the checks views use to decide what the
// user may do. Shared by the room-info, room-settings, profile and auto-delete views.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace hv::matrix {
class Room;
}

namespace hv::im {

// Content of m.room.power_levels with every missing field taken from its default.
struct PowerLevels {
  int usersDefault = 0;
  int stateDefault = 50;
  int eventsDefault = 0;
  int historical = 0;
  int invite = 0;
  int redact = 50;
  int kick = 50;
  int ban = 50;
  int notificationsRoom = 50; // notifications.room
  QHash<QString, int> events;
  QHash<QString, int> users;
  // The room has a power-levels event at all.
  bool present = false;
};

PowerLevels fillPowerLevels(const QJsonObject &content, bool present = true);
PowerLevels roomPowerLevels(const matrix::Room &room);

// The reading rules: a user's level, the level an event type needs (message or state) and the
// level of an action ("invite", "redact", "kick", "ban", "historical"; anything else: 50).
int readUserLevel(const PowerLevels &levels, const QString &userId);
int readEventLevel(const PowerLevels &levels, const QString &eventType, bool isState);
int readActionLevel(const PowerLevels &levels, const QString &action);

// Creators of a room from its m.room.create event: none for room versions "1" to "11" (and a
// room without a version, which is version 1); the sender plus `additional_creators` otherwise.
QStringList getRoomCreators(const QJsonObject &createEvent);

class RoomPermissions {
public:
  RoomPermissions() = default;
  RoomPermissions(QStringList creators, PowerLevels levels, QString fallbackCreator = {});

  bool event(const QString &eventType, const QString &userId) const;
  bool stateEvent(const QString &eventType, const QString &userId) const;
  bool action(const QString &action, const QString &userId) const;
  // The user's level as the checks count it (a creator ranks above every level).
  int levelOf(const QString &userId) const;
  const PowerLevels &levels() const { return m_levels; }
  bool isCreator(const QString &userId) const { return m_creators.contains(userId); }

private:
  QStringList m_creators;
  PowerLevels m_levels;
  // In a room without a power-levels event the server gives its creator 100.
  QString m_fallbackCreator;
};

RoomPermissions getRoomPermissions(const matrix::Room &room);
// The level to show for a user: a creator (who outranks every level) shows as 100.
int shownPowerLevel(const RoomPermissions &permissions, const QString &userId);

// "admin" (100 and above), "moderator" (50 to 99) or "" (below 50).
QString roleOf(int level);
// The role's text: "Admin", "Moderator", or for profiles "Member" below 50 ("" in lists).
QString roleText(int level, bool memberForNone);

} // namespace hv::im
