// The grammar of Matrix room IDs, checked before an ID from a server or a link becomes a room:
// "!" + opaque part + ":" + server name, or (room version 12) "!" + the 43-character hash of
// the create event with no server part.
#pragma once

#include <QStringView>

namespace hv::matrix {

inline constexpr int MAX_ID_BYTES = 255;

// host [":" port]: a DNS name, an IPv4 address or a bracketed IPv6 address.
bool isValidServerName(QStringView name);
bool isValidRoomId(QStringView id);

} // namespace hv::matrix
