// Reading a /sync answer off the interface thread: the model gets it as a JSON object, and the
// store gets the server's own bytes of each room event (found with simdjson, by section and
// position), so applying the answer on the interface thread does not serialise every event again.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace hv::matrix {

// The compact JSON of one room's events, in the order of the answer's arrays.
struct RoomEventBytes {
  QList<QByteArray> state;    // state.events, invite_state.events or knock_state.events
  QList<QByteArray> timeline; // timeline.events
};

struct ParsedSync {
  QJsonObject response;
  // By section of "rooms" ("join", "invite", "knock", "leave"), then room ID. Missing where
  // simdjson refused the answer (integers beyond 64 bits, unpaired surrogate escapes) or where a
  // key on the way to the events is repeated (so the bytes could differ from what the model
  // holds); the store then serialises those events itself.
  QHash<QString, QHash<QString, RoomEventBytes>> eventBytes;
  const RoomEventBytes *bytesOf(const QString &section, const QString &roomId) const;
};

// Thread-safe. An answer that is not a JSON object gives an empty response.
ParsedSync parseSyncAnswer(QByteArray body);

} // namespace hv::matrix
