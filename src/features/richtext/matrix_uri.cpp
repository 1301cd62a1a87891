/*
 * Turns a link that arrives from outside into a MentionRef. The entry point sends matrix: links to
 * the URI parser here and the rest to the permalink parser. The URI parser splits the path, puts
 * back the sigil that the URI form leaves out, and has the ID checks judge the result.
 */
#include "features/richtext/matrix_uri.h"

#include "matrix/ids.h"

#include <QUrl>
#include <QUrlQuery>

namespace hv::richtext {

std::optional<MentionRef> parseMatrixUri(QStringView uri) {
  const QUrl url(uri.toString().trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("matrix"), Qt::CaseInsensitive) != 0 || !url.fragment().isEmpty())
    return std::nullopt;
  // The path without the optional authority; segments are percent-decoded one by one, so an
  // encoded "/" inside an identifier stays part of it.
  QString path = url.path(QUrl::FullyEncoded);
  // With an authority the path starts with "/", which would otherwise add an empty first segment.
  if (url.authority().size() > 0 && path.startsWith(QLatin1Char('/')))
    path.remove(0, 1);
  const QStringList segments = path.split(QLatin1Char('/'));
  // "r/room:example.org" gives two segments, with "/e/event" four; a trailing slash makes three
  // and is refused.
  if (segments.size() != 2 && segments.size() != 4)
    return std::nullopt;
  auto decoded = [&](int i) { return QUrl::fromPercentEncoding(segments[i].toUtf8()); };
  const QString kind = segments[0];
  MentionRef ref;
  if (kind == QLatin1String("u"))
    ref.userId = QLatin1Char('@') + decoded(1);
  else if (kind == QLatin1String("r"))
    ref.roomIdOrAlias = QLatin1Char('#') + decoded(1);
  else if (kind == QLatin1String("roomid"))
    ref.roomIdOrAlias = QLatin1Char('!') + decoded(1);
  else
    return std::nullopt;
  // Non-empty exactly when the kind was "u", as the sigil is always added.
  if (!ref.userId.isEmpty()) {
    if (segments.size() != 2 || !matrix::ids::isUserId(ref.userId))
      return std::nullopt;
    ref.kind = MentionKind::User;
    return ref;
  }
  if (!matrix::ids::isRoomId(ref.roomIdOrAlias) && !matrix::ids::isRoomAlias(ref.roomIdOrAlias))
    return std::nullopt;
  ref.kind = MentionKind::Room;
  if (segments.size() == 4) {
    if (segments[2] != QLatin1String("e"))
      return std::nullopt;
    ref.eventId = QLatin1Char('$') + decoded(3);
    if (!matrix::ids::isEventId(ref.eventId))
      return std::nullopt;
    ref.kind = MentionKind::Event;
  }
  // User links returned earlier, so their query is ignored.
  for (const QString &server : QUrlQuery(url).allQueryItemValues(QStringLiteral("via"), QUrl::FullyDecoded))
    if (!server.isEmpty())
      ref.viaServers << server;
  return ref;
}

std::optional<MentionRef> parseExternalLink(QStringView link, const QString &ownHost) {
  // A malformed matrix: link yields nothing; it is not retried as a permalink.
  if (link.trimmed().startsWith(QLatin1String("matrix:"), Qt::CaseInsensitive))
    return parseMatrixUri(link);
  return parseMention(link.trimmed(), ownHost);
}

} // namespace hv::richtext
