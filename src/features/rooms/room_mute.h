// A room's one notification setting, used alike by the room menu, the room-info panel and the
// room list's mark: muting writes the room-kind push rule that does not notify. Other clients
// (and earlier builds) mute with an override rule named after the room; that reads as muted
// too, and unmuting removes it, so the switch and the menu never disagree.
#pragma once

#include "core/result.h"

#include <QJsonObject>
#include <QString>
#include <functional>

namespace hv::matrix {
class Client;
}

namespace hv::rooms {

// The room-kind rule that mutes a room: actions ["dont_notify"], matched by its room ID.
QJsonObject muteRoomRule(const QString &roomId);
// An override rule that silences what it matches (no action or "dont_notify") and matches by an
// event field, as a room's override mute does.
bool isMutingOverrideRule(const QJsonObject &rule);
// A room rule for the room whose actions include "dont_notify", or an override rule named
// after the room that matches its events and stays silent.
bool isRoomMuted(const QJsonObject &pushRulesContent, const QString &roomId);
bool isRoomMuted(const matrix::Client &client, const QString &roomId);

// Mutes (puts the room rule, replacing any other room rule of the room) or unmutes (removes
// every muting rule of the room). Removing a rule the server no longer has is no failure.
void setRoomMuted(matrix::Client &client, const QString &roomId, bool muted,
                  std::function<void(Result<QJsonObject>)> done);

} // namespace hv::rooms
