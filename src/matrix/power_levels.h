// A user's power in a room, the one rule every view and check counts by: from room version 12
// on the room's creators rank above every power level (they need no entry in `users`); before
// that, and for everyone else, the power-levels event decides.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace hv::matrix {

// The level a creator counts as where creators outrank power levels.
constexpr int ROOM_CREATOR_POWER_LEVEL = 1 << 30;

// Creators who outrank power levels, from the m.room.create event: none for room versions "1"
// to "11" (and a room without a version, which is version 1); otherwise the sender and every
// string of `additional_creators`, each once.
QStringList outrankingCreators(const QJsonObject &createEvent);

// ROOM_CREATOR_POWER_LEVEL for an outranking creator; without a power-levels event the sender
// of m.room.create has 100 and everyone else 0; otherwise the user's entry in `users`, else
// `users_default`, else 0.
int userPowerLevel(const QJsonObject &createEvent, const QJsonObject &powerLevelsEvent, const QString &userId);

} // namespace hv::matrix
