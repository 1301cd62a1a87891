// Permalinks to users, rooms and events, in the two forms we recognise (over http or https):
// our own link host with the identifier directly in the path ("https://HOST/@user:server"), and
// the public form with the identifier after "#/" ("https://matrix.to/#/@user:server"). Also the
// resolution of a recognised permalink into the text of a mention pill.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace hv::richtext {

// The host (with port, if any) of the configured link-redirector base URL. Accepts the base URL
// or a bare host; an empty value leaves only the public form.
void setOwnLinkHost(const QString &baseUrlOrHost);
QString ownLinkHost();

struct MatrixToRoom {
  QString roomIdOrAlias;
  QStringList viaServers;
  bool operator==(const MatrixToRoom &) const = default;
};

struct MatrixToRoomEvent {
  QString roomIdOrAlias;
  QString eventId;
  QStringList viaServers;
  bool operator==(const MatrixToRoomEvent &) const = default;
};

// Whether `href` points into one of the two permalink forms at all (it may still not parse).
bool testMatrixTo(QStringView href, const QString &ownHost = ownLinkHost());
// A full user ID, an optional trailing "/", nothing else (no query).
std::optional<QString> parseMatrixToUser(QStringView href, const QString &ownHost = ownLinkHost());
// A room ID or alias, an optional "/", an optional query whose `via` values are kept.
std::optional<MatrixToRoom> parseMatrixToRoom(QStringView href, const QString &ownHost = ownLinkHost());
// Room, "/", event ID, optional "/", optional query.
std::optional<MatrixToRoomEvent> parseMatrixToRoomEvent(QStringView href, const QString &ownHost = ownLinkHost());

enum class MentionKind { User, Room, Event };

// What a permalink names; decided once when a body is built.
struct MentionRef {
  MentionKind kind = MentionKind::User;
  QString userId;        // User
  QString roomIdOrAlias; // Room, Event
  QString eventId;       // Event
  QStringList viaServers;
  bool operator==(const MentionRef &) const = default;
};

std::optional<MentionRef> parseMention(QStringView href, const QString &ownHost = ownLinkHost());
// The public permalink of a reference: what a drawn pill links to, so that a click on it opens
// what it names (parseMention gives the same reference back).
QString mentionHref(const MentionRef &ref);

struct KnownRoom {
  QString roomId;
  QString name;
  QString canonicalAlias;
  bool tombstoned = false;
};

// What the client knows at draw time. Missing callbacks count as "unknown".
struct MentionContext {
  QString ownUserId;
  QString currentRoomId;
  std::function<QString(const QString &roomId, const QString &userId)> memberDisplayName;
  std::function<std::optional<KnownRoom>(const QString &roomId)> roomById;
  std::function<std::vector<KnownRoom>()> knownRooms; // for alias lookup
};

struct MentionPill {
  MentionKind kind = MentionKind::User;
  QString label;
  bool highlighted = false; // the signed-in user, or the current room
  QString resolvedRoomId;   // Room, Event: empty when the room is not known
};

// An alias names a room only through a known room that has it as canonical alias and no
// tombstone.
std::optional<KnownRoom> resolveRoom(const MentionContext &ctx, const QString &roomIdOrAlias);

// `linkText` and `textOnly` describe the link's own content: a room or event link that held only
// text shows that text.
MentionPill resolveMention(const MentionRef &ref, const MentionContext &ctx, const QString &linkText, bool textOnly);

// A pill for `href`, or none when it is not a user, room or event permalink.
std::optional<MentionPill> renderMatrixMention(const MentionContext &ctx, QStringView href, const QString &linkText,
                                               bool textOnly, const QString &ownHost = ownLinkHost());

} // namespace hv::richtext
