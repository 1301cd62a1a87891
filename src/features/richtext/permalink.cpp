/*
 * Recognises permalinks, writes them back and turns them into pill labels. Parsing goes in stages:
 * the host check yields a tail, the tail is split into decoded segments and `via` servers, and
 * each parser then accepts only its own number and kind of segments. The resulting reference holds
 * no client state; names and highlighting are looked up later through the callbacks of a
 * MentionContext. The configured link host is the one piece of shared mutable state, and it is
 * guarded by a mutex.
 */
#include "features/richtext/permalink.h"

#include "matrix/ids.h"

#include <QMutex>
#include <QUrl>

namespace hv::richtext {
namespace {

// Guards hostStorage(); hold it for every access to that string. Both are function-local statics,
// so they are constructed on first use.
QMutex &hostMutex() {
  static QMutex m;
  return m;
}
QString &hostStorage() {
  static QString h;
  return h;
}

const QString PUBLIC_HOST = QStringLiteral("matrix.to");

// The part after the host (and after "#/" for the public form), or none.
std::optional<QStringView> permalinkTail(QStringView href, const QString &ownHost) {
  qsizetype pos;
  if (href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    pos = 8;
  else if (href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
    pos = 7;
  else
    return std::nullopt;
  const qsizetype slash = href.indexOf(QChar('/'), pos);
  if (slash < 0)
    return std::nullopt;
  // The authority is compared whole, including a port or user part, so the public host followed by
  // ":443" is not recognised.
  const QStringView authority = href.mid(pos, slash - pos);
  const QStringView rest = href.mid(slash + 1);
  // Checked before the own host, so the public host needs its "#/" even if it is also configured
  // as our own.
  if (authority.compare(PUBLIC_HOST, Qt::CaseInsensitive) == 0) {
    if (!rest.startsWith(QLatin1String("#/")))
      return std::nullopt;
    return rest.mid(2);
  }
  if (!ownHost.isEmpty() && authority.compare(ownHost, Qt::CaseInsensitive) == 0)
    return rest;
  return std::nullopt;
}

struct Split {
  QStringList segments; // percent-decoded
  bool hasQuery = false;
  QStringList via;
};

std::optional<Split> splitTail(QStringView href, const QString &ownHost) {
  const auto tail = permalinkTail(href, ownHost);
  if (!tail || tail->isEmpty())
    return std::nullopt;
  Split s;
  QStringView path = *tail;
  // The query and the path are cut before percent-decoding, so an encoded "/" or "?" inside an
  // identifier does not split it: "a%2Fb" stays one segment and becomes "a/b".
  const qsizetype q = path.indexOf(QChar('?'));
  if (q >= 0) {
    // Set even for a bare "?" with nothing after it, which is enough for parseMatrixToUser to
    // refuse the link.
    s.hasQuery = true;
    for (QStringView pair : path.mid(q + 1).split(QChar('&'))) {
      const qsizetype eq = pair.indexOf(QChar('='));
      if (eq < 0 || pair.left(eq) != QLatin1String("via"))
        continue;
      const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
      if (!value.isEmpty())
        s.via << value;
    }
    path = path.left(q);
  }
  // "a/" splits into "a" and an empty segment, which is removed below; "a//" still leaves two
  // segments, so it does not pass as a single identifier.
  for (QStringView seg : path.split(QChar('/')))
    s.segments << QUrl::fromPercentEncoding(seg.toUtf8());
  // One trailing "/" is allowed.
  if (s.segments.size() > 1 && s.segments.back().isEmpty())
    s.segments.removeLast();
  return s;
}

bool isRoomIdOrAlias(const QString &s) { return matrix::ids::isRoomId(s) || matrix::ids::isRoomAlias(s); }

} // namespace

void setOwnLinkHost(const QString &baseUrlOrHost) {
  QString host = baseUrlOrHost.trimmed();
  // A full URL is reduced to its host and explicit port, dropping scheme and path, because
  // permalinkTail compares against the authority alone. Without "://" the value is taken as the
  // host as it stands.
  if (host.contains(QLatin1String("://"))) {
    const QUrl url(host);
    host = url.host();
    if (url.port() > 0)
      host += QChar(':') + QString::number(url.port());
  }
  QMutexLocker lock(&hostMutex());
  hostStorage() = host.toLower();
}

QString ownLinkHost() {
  // Returns a copy made under the lock, so callers can keep it while another thread sets a new
  // host.
  QMutexLocker lock(&hostMutex());
  return hostStorage();
}

bool testMatrixTo(QStringView href, const QString &ownHost) {
  const auto tail = permalinkTail(href, ownHost);
  return tail && !tail->isEmpty();
}

std::optional<QString> parseMatrixToUser(QStringView href, const QString &ownHost) {
  const auto s = splitTail(href, ownHost);
  if (!s || s->hasQuery || s->segments.size() != 1 || !matrix::ids::isUserId(s->segments[0]))
    return std::nullopt;
  return s->segments[0];
}

std::optional<MatrixToRoom> parseMatrixToRoom(QStringView href, const QString &ownHost) {
  const auto s = splitTail(href, ownHost);
  if (!s || s->segments.size() != 1 || !isRoomIdOrAlias(s->segments[0]))
    return std::nullopt;
  return MatrixToRoom{s->segments[0], s->via};
}

std::optional<MatrixToRoomEvent> parseMatrixToRoomEvent(QStringView href, const QString &ownHost) {
  const auto s = splitTail(href, ownHost);
  if (!s || s->segments.size() != 2 || !isRoomIdOrAlias(s->segments[0]) || !matrix::ids::isEventId(s->segments[1]))
    return std::nullopt;
  return MatrixToRoomEvent{s->segments[0], s->segments[1], s->via};
}

std::optional<MentionRef> parseMention(QStringView href, const QString &ownHost) {
  if (!testMatrixTo(href, ownHost))
    return std::nullopt;
  // The kinds are tried in turn, each parsing the href afresh. One segment can name a user or a
  // room, while two can only name an event; fields that do not belong to the kind found stay
  // empty.
  if (auto user = parseMatrixToUser(href, ownHost))
    return MentionRef{MentionKind::User, *user, {}, {}, {}};
  if (auto room = parseMatrixToRoom(href, ownHost))
    return MentionRef{MentionKind::Room, {}, room->roomIdOrAlias, {}, room->viaServers};
  if (auto ev = parseMatrixToRoomEvent(href, ownHost))
    return MentionRef{MentionKind::Event, {}, ev->roomIdOrAlias, ev->eventId, ev->viaServers};
  return std::nullopt;
}

QString mentionHref(const MentionRef &ref) {
  QString out = QStringLiteral("https://matrix.to/#/");
  switch (ref.kind) {
  case MentionKind::User:
    // Returns before the query is built, since parseMatrixToUser rejects a link with one.
    return out + ref.userId;
  case MentionKind::Room:
    out += ref.roomIdOrAlias;
    break;
  case MentionKind::Event:
    out += ref.roomIdOrAlias + QChar('/') + ref.eventId;
    break;
  }
  QStringList via;
  // Encoding keeps a server's own characters from being read as query syntax: "srv:8448" is
  // written as "via=srv%3A8448", and splitTail decodes it again.
  for (const QString &server : ref.viaServers)
    via << QStringLiteral("via=") + QString::fromUtf8(QUrl::toPercentEncoding(server));
  if (!via.isEmpty())
    out += QChar('?') + via.join(QChar('&'));
  return out;
}

std::optional<KnownRoom> resolveRoom(const MentionContext &ctx, const QString &roomIdOrAlias) {
  // Aliases are searched linearly and matched exactly, with the first hit winning. Room IDs go
  // straight to roomById, whose result is returned without a tombstone check.
  if (roomIdOrAlias.startsWith(QChar('#'))) {
    if (!ctx.knownRooms)
      return std::nullopt;
    for (const KnownRoom &r : ctx.knownRooms())
      if (!r.tombstoned && r.canonicalAlias == roomIdOrAlias)
        return r;
    return std::nullopt;
  }
  return ctx.roomById ? ctx.roomById(roomIdOrAlias) : std::nullopt;
}

MentionPill resolveMention(const MentionRef &ref, const MentionContext &ctx, const QString &linkText, bool textOnly) {
  MentionPill pill;
  pill.kind = ref.kind;
  if (ref.kind == MentionKind::User) {
    const QString name = ctx.memberDisplayName ? ctx.memberDisplayName(ctx.currentRoomId, ref.userId) : QString();
    const qsizetype colon = ref.userId.indexOf(QChar(':'));
    // For "@ann:srv" the colon is at 4, so mid(1, 3) gives "ann"; without a colon, -1 takes
    // everything after the first character.
    const QString localpart = ref.userId.mid(1, colon > 0 ? colon - 1 : -1);
    // A display name equal to the full user ID counts as no name, so the shorter local part is
    // shown. The link's own text is not used for users.
    pill.label = QChar('@') + ((!name.isEmpty() && name != ref.userId) ? name : localpart);
    pill.highlighted = !ctx.ownUserId.isEmpty() && ref.userId == ctx.ownUserId;
    return pill;
  }
  const auto room = resolveRoom(ctx, ref.roomIdOrAlias);
  if (room)
    pill.resolvedRoomId = room->roomId;
  // A known room called "Lobby" gives "#Lobby", and an event in it "Message: #Lobby"; an unknown
  // or unnamed room shows its ID or alias unchanged.
  QString fallback = (room && !room->name.isEmpty()) ? QChar('#') + room->name : ref.roomIdOrAlias;
  if (ref.kind == MentionKind::Event)
    fallback = QStringLiteral("Message: ") + fallback;
  pill.label = (textOnly && !linkText.trimmed().isEmpty()) ? linkText : fallback;
  // Needs a resolved room: an unknown one is not highlighted even if its ID equals currentRoomId.
  pill.highlighted = room && !ctx.currentRoomId.isEmpty() && room->roomId == ctx.currentRoomId;
  return pill;
}

std::optional<MentionPill> renderMatrixMention(const MentionContext &ctx, QStringView href, const QString &linkText,
                                               bool textOnly, const QString &ownHost) {
  const auto ref = parseMention(href, ownHost);
  if (!ref)
    return std::nullopt;
  return resolveMention(*ref, ctx, linkText, textOnly);
}

} // namespace hv::richtext
