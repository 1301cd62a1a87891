// The Matrix room display-name rules: name, canonical alias, then heroes with member counts,
// "Empty Room" when the user is alone; member names disambiguated by user ID when shared.
#pragma once

#include "core/display_text.h"

#include <QList>
#include <QString>
#include <functional>

namespace hv::matrix {

struct RoomNameMember {
  QString userId;
  QString displayName; // from the member event; empty when none
};

struct RoomNameInput {
  QString name;           // m.room.name "name"
  QString canonicalAlias; // m.room.canonical_alias "alias"
  QList<RoomNameMember> heroes; // never the own user
  int joinedCount = 0;  // including the own user
  int invitedCount = 0; // including the own user
  // True when a display name is shared by more than one member of the room.
  std::function<bool(const QString &displayName)> isAmbiguous;
};

// At most this many heroes are named.
constexpr int ROOM_NAME_MAX_HEROES = 5;
// A shown name (room name, alias, display name) is cut to this many UTF-16 units and "…": no
// screen shows more, and laying out a megabyte of name froze the interface. The same bound as
// the views' own name cleaning, so the two never disagree.
constexpr int SHOWN_NAME_MAX_CHARS = text::NAME_MAX_CHARS;

// `name` cut to SHOWN_NAME_MAX_CHARS without splitting a surrogate pair.
QString cutShownName(const QString &name);

QString calculateRoomName(const RoomNameInput &in);
// A member's name as shown in the room: display name, or the user ID when there is none, with
// the user ID appended when another member shares it.
QString disambiguatedName(const QString &userId, const QString &displayName, bool ambiguous);
// The name without such an appended " (user ID)", for views that show the ID elsewhere; a
// parenthesis that holds no valid user ID is part of the name and stays.
QString withoutDisambiguation(const QString &name);

} // namespace hv::matrix
