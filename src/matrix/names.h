// Protocol names that several parts of the program compare against, spelt once: membership
// values and the member event type. Meant for use inside functions (they are initialised with
// the program's other globals, so another global's initialiser must not read them).
#pragma once

#include <QString>

namespace hv::matrix {

namespace membership {
inline const QString JOIN = QStringLiteral("join");
inline const QString INVITE = QStringLiteral("invite");
inline const QString LEAVE = QStringLiteral("leave");
inline const QString BAN = QStringLiteral("ban");
inline const QString KNOCK = QStringLiteral("knock");
} // namespace membership

namespace event_type {
inline const QString MEMBER = QStringLiteral("m.room.member");
} // namespace event_type

} // namespace hv::matrix
