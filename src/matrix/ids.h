// Matrix identifiers: server names, user IDs, room IDs, room aliases and event IDs, checked by
// the protocol's grammar before text from a server, a link, the store or a person is taken for
// one of them. Every such check in the program goes through here, so they cannot disagree.
//
// - server name: host [":" port]; the host a DNS name (dot-separated labels of 1 to 63 letters,
//   digits and inner hyphens; a dotted IPv4 address is one) or an IPv6 literal in brackets
//   (2 to 45 hex digits, ":" and "."); the port 1 to 5 digits, 1 to 65535.
// - user ID: "@" localpart ":" server name. Localparts we would create use a-z 0-9 . _ = - / +;
//   servers once issued any printable ASCII except ":" (upper case among them), and such
//   historical IDs still name real users, so they are accepted.
// - room ID: "!" opaque ":" server name, or "!" and the 43-character unpadded URL-safe base64
//   hash of the create event with no server part (room version 12). The opaque part is
//   printable ASCII without the characters that would split or escape a path, URL or quote.
// - room alias: "#" localpart ":" server name; the localpart any text without ":", white space
//   or control characters.
// - event ID: "$" and printable ASCII; the hash forms of later room versions have no ":", the
//   early "$opaque:server" form names a valid server after its first ":".
// Each is at most 255 bytes of UTF-8, sigil and server included; nothing is trimmed first.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace hv::matrix::ids {

inline constexpr int MAX_BYTES = 255;

bool isServerName(QStringView name);
bool isUserId(QStringView id);
bool isRoomId(QStringView id);
bool isRoomAlias(QStringView id);
bool isEventId(QStringView id);

// The two parts of an ID of the form sigil localpart ":" server.
struct Parts {
  QString localpart;
  QString server;
};
std::optional<Parts> parseUserId(QStringView id);
// A user ID, a room alias or an event ID of the "$opaque:server" form; room IDs and event IDs
// of the hash forms carry no localpart and yield nothing.
std::optional<Parts> parseQualified(QStringView id);

} // namespace hv::matrix::ids
