/*
 * Works out a user's rank from the room's create and power-levels events. userPowerLevel asks
 * outrankingCreators first and reads the power-levels content only for users not listed there,
 * with levelValue turning each JSON value into an integer.
 */
#include "matrix/power_levels.h"

#include "matrix/events.h"

#include <QJsonArray>

namespace hv::matrix {

namespace {
// Levels are integers; some rooms hold them as strings of digits.
int levelValue(const QJsonValue &v, int fallback) {
  if (v.isDouble())
    return v.toInt(fallback);
  if (v.isString()) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
  }
  return fallback;
}
} // namespace

QStringList outrankingCreators(const QJsonObject &createEvent) {
  if (createEvent.isEmpty())
    return {};
  const QJsonObject content = eventContent(createEvent);
  const QString version = content.value(QLatin1String("room_version")).toString(QStringLiteral("1"));
  bool numeric = false;
  const int n = version.toInt(&numeric);
  // Versions that are not plain numbers count as new: "11" yields no creators, while "12" or
  // "org.example" goes on to list them.
  if (numeric && n >= 1 && n <= 11)
    return {};
  QStringList out{eventSender(createEvent)};
  for (const QJsonValue &v : content.value(QLatin1String("additional_creators")).toArray()) {
    if (v.isString() && !out.contains(v.toString()))
      out << v.toString();
  }
  return out;
}

int userPowerLevel(const QJsonObject &createEvent, const QJsonObject &powerLevelsEvent, const QString &userId) {
  if (outrankingCreators(createEvent).contains(userId))
    return ROOM_CREATOR_POWER_LEVEL;
  if (powerLevelsEvent.isEmpty())
    return !createEvent.isEmpty() && eventSender(createEvent) == userId ? 100 : 0;
  const QJsonObject pl = eventContent(powerLevelsEvent);
  const QJsonObject users = pl.value(QLatin1String("users")).toObject();
  const int usersDefault = levelValue(pl.value(QLatin1String("users_default")), 0);
  // An entry that cannot be read falls back to `users_default`: with a default of 10, " 50 " gives
  // 50 but "abc" gives 10.
  return users.contains(userId) ? levelValue(users.value(userId), usersDefault) : usersDefault;
}

} // namespace hv::matrix
