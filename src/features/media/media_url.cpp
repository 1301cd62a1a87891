/*
 * Turns mxc content URIs into addresses that can be loaded, either HTTP URLs of a media repository
 * or ids for the hvmxc image provider, and finds the picture that stands for a user or a room.
 * parseMxc is the gate: the builders go through it and answer with nothing or an empty string when
 * it refuses, so callers can pass on whatever an event held. The avatar helpers first look up a
 * URI in room state and then size it with avatarUrlFromMxc. Image provider ids make a round trip:
 * inlineImageUrl and avatarProviderUrl write the form that parseInlineImageId reads back, so the
 * two sides must change together.
 */
#include "features/media/media_url.h"

#include "matrix/client.h"
#include "matrix/ids.h"
#include "matrix/room.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace hv::media {

namespace {

// Inserts the server name and media id without escaping them, which relies on parseMxc having
// checked both. Trailing slashes of the base go, as the prefix brings its own.
QString buildUrl(const QString &baseUrl, const char *prefix, const MxcParts &p, const QUrlQuery &query) {
  QString base = baseUrl;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  QString url = base + QLatin1String(prefix) + QLatin1Char('/') + p.serverName + QLatin1Char('/') + p.mediaId;
  if (!query.isEmpty())
    url += QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
  return url;
}

} // namespace

std::optional<MxcParts> parseMxc(const QString &uri) {
  if (!uri.startsWith(QLatin1String("mxc://")))
    return std::nullopt;
  const QString rest = uri.mid(6);
  const int slash = rest.indexOf(QLatin1Char('/'));
  // Refuses both a missing slash (-1) and an empty server name (0).
  if (slash <= 0)
    return std::nullopt;
  MxcParts p{rest.left(slash), rest.mid(slash + 1)};
  // Whatever follows the first slash counts as the id, so a second slash, a query or a fragment
  // lands here and fails the pattern: example.org/x/y gives the id "x/y", which is refused.
  static const QRegularExpression idRe(QStringLiteral("^[A-Za-z0-9_-]+$"));
  if (!matrix::ids::isServerName(p.serverName) || !idRe.match(p.mediaId).hasMatch())
    return std::nullopt;
  return p;
}

// The thumbnail request picks the endpoint and `authenticated` picks its family. An authenticated
// 96 × 96 crop ends in
// /_matrix/client/v1/media/thumbnail/<server>/<id>?width=96&height=96&method=crop&allow_redirect=true;
// with no thumbnail fields set, the download prefix is used and only allow_redirect remains.
std::optional<QString> mxcUrlToHttp(const QString &baseUrl, const QString &mxc, bool authenticated,
                                    const ThumbnailRequest &thumb, bool allowRedirects) {
  const auto parts = parseMxc(mxc);
  if (!parts || baseUrl.isEmpty())
    return std::nullopt;
  QUrlQuery q;
  const bool isThumb = thumb.any();
  if (isThumb) {
    if (thumb.width)
      q.addQueryItem(QStringLiteral("width"), QString::number(std::llround(*thumb.width)));
    if (thumb.height)
      q.addQueryItem(QStringLiteral("height"), QString::number(std::llround(*thumb.height)));
    if (!thumb.method.isEmpty())
      q.addQueryItem(QStringLiteral("method"), thumb.method);
  }
  if (authenticated || allowRedirects)
    q.addQueryItem(QStringLiteral("allow_redirect"), QStringLiteral("true"));
  const char *prefix = authenticated ? (isThumb ? AUTH_THUMBNAIL_PREFIX : AUTH_DOWNLOAD_PREFIX)
                                     : (isThumb ? LEGACY_THUMBNAIL_PREFIX : LEGACY_DOWNLOAD_PREFIX);
  return buildUrl(baseUrl, prefix, *parts, q);
}

// Missing keys read as an empty list and as false, so an empty response means no support.
bool supportsAuthenticatedMedia(const QJsonObject &versions) {
  if (versions.value(QLatin1String("versions")).toArray().contains(QStringLiteral("v1.11")))
    return true;
  return versions.value(QLatin1String("unstable_features")).toObject().value(QLatin1String("org.matrix.msc3916.stable")).toBool();
}

QString Media::srcHttp() const { return mxcUrlToHttp(m_baseUrl, m_mxc, true).value_or(QString()); }

QString Media::getThumbnailOfSourceHttp(double width, double height, const QString &mode, bool authenticated) const {
  return mxcUrlToHttp(m_baseUrl, m_mxc, authenticated, ThumbnailRequest{width, height, mode}).value_or(QString());
}

QString Media::getSquareThumbnailHttp(double size) const { return getThumbnailOfSourceHttp(size, size, QStringLiteral("crop")); }

std::optional<Media> mediaFromMxc(const QString &mxc, const QString &baseUrl) {
  if (!parseMxc(mxc) || baseUrl.isEmpty())
    return std::nullopt;
  return Media(baseUrl, mxc);
}

std::optional<QString> avatarUrlFromMxc(const QString &mxc, int size, const QString &baseUrl, double dpr) {
  const auto m = mediaFromMxc(mxc, baseUrl);
  if (!m)
    return std::nullopt;
  // Rounded down before the URL is built: size 33 at a ratio of 1.5 is 49.5 and asks for 49
  // pixels.
  return m->getSquareThumbnailHttp(std::floor(size * dpr));
}

// Needs no base URL, as the URI's own server is the host. The legacy path is not one that
// isAuthenticatedMediaRequest accepts, so these requests carry no token.
std::optional<QString> avatarUrlFromMxcDirect(const QString &mxc, int size, double dpr) {
  const auto parts = parseMxc(mxc);
  if (!parts)
    return std::nullopt;
  const int px = int(std::floor(size * dpr));
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("width"), QString::number(px));
  q.addQueryItem(QStringLiteral("height"), QString::number(px));
  q.addQueryItem(QStringLiteral("method"), QStringLiteral("crop"));
  q.addQueryItem(QStringLiteral("allow_redirect"), QStringLiteral("true"));
  return buildUrl(QStringLiteral("https://") + parts->serverName, LEGACY_THUMBNAIL_PREFIX, *parts, q);
}

// A missing event, content or avatar_url each falls through to an empty string, which parseMxc
// later refuses.
QString memberAvatarMxc(const matrix::Room &room, const QString &userId) {
  return room.stateEvent(QStringLiteral("m.room.member"), userId)
      .value(QLatin1String("content")).toObject().value(QLatin1String("avatar_url")).toString();
}

std::optional<QString> avatarUrlForMember(const matrix::Room &room, const QString &userId, int size,
                                          const QString &baseUrl, double dpr) {
  return avatarUrlFromMxc(memberAvatarMxc(room, userId), size, baseUrl, dpr);
}

QString userAvatarMxc(const matrix::Client *client, const QString &userId) {
  if (!client)
    return {};
  // The first room with a well-formed URI wins, so the order of rooms() decides when a user has
  // different pictures in different rooms. Malformed URIs are skipped rather than ending the
  // search.
  for (const matrix::Room *room : client->rooms()) {
    const QString mxc = memberAvatarMxc(*room, userId);
    if (parseMxc(mxc))
      return mxc;
  }
  return {};
}

std::optional<QString> avatarUrlForUser(const matrix::Client *client, const QString &userId, int size, double dpr) {
  if (!client)
    return std::nullopt;
  return avatarUrlFromMxc(userAvatarMxc(client, userId), size, client->api()->baseUrl(), dpr);
}

QString avatarImageUrl(const QString &source, int size, const QString &baseUrl, double dpr) {
  // A malformed mxc URI ends here as "" and never reaches the scheme check below. A ratio of 0 or
  // less counts as 1, since it would otherwise ask for a picture of no size.
  if (source.startsWith(QLatin1String("mxc://")))
    return avatarUrlFromMxc(source, size, baseUrl, dpr > 0 ? dpr : 1.0).value_or(QString());
  static const QRegularExpression loadable(QStringLiteral("^(https?|file|qrc|image|data):"),
                                           QRegularExpression::CaseInsensitiveOption);
  return loadable.match(source).hasMatch() ? source : QString();
}

AvatarInfo getAvatarInfoForRoom(const matrix::Client *client, const matrix::Room *room, int size, double dpr) {
  if (!room || !client)
    return {std::nullopt, QStringLiteral("unknown"), QStringLiteral("?"), QString()};
  const QString me = client->userId();
  const QString baseUrl = client->api()->baseUrl();
  const auto direct = client->directChats();
  QStringList partners;
  // The direct-chat map goes from user to room ids, so it is searched backwards for the users
  // whose list holds this room.
  for (auto it = direct.begin(); it != direct.end(); ++it)
    if (it.value().contains(room->id()) && it.key() != me)
      partners << it.key();
  if (!partners.isEmpty()) {
    // The partner the direct-chat list names, when still in the room; else any other joined member.
    QString partner;
    for (const QString &p : partners)
      if (room->memberMembership(p) == QLatin1String("join") || room->memberMembership(p) == QLatin1String("invite")) {
        partner = p;
        break;
      }
    if (partner.isEmpty())
      for (const QString &m : room->memberIds())
        if (m != me) {
          partner = m;
          break;
        }
    // With no partner found, the room is shown under its own name and picture, like a group.
    if (!partner.isEmpty()) {
      const QString name = room->memberDisplayName(partner);
      const QString mxc = memberAvatarMxc(*room, partner);
      const auto url = avatarUrlFromMxc(mxc, size, baseUrl, dpr);
      // The URI is returned only if a URL could be made from it, so `url` and `mxc` are either
      // both set or both empty.
      return {url, partner, name.isEmpty() ? partner : name, url ? mxc : QString()};
    }
  }
  const QString name = room->displayName();
  const auto url = avatarUrlFromMxc(room->avatarUrl(), size, baseUrl, dpr);
  return {url, room->id(), name.isEmpty() ? QStringLiteral("Chat") : name, url ? room->avatarUrl() : QString()};
}

QString inlineImageUrl(const QString &mxc, const QSize &fit) {
  const auto parts = parseMxc(mxc);
  if (!parts)
    return {};
  // Concatenated: the encoded server name holds "%" signs that arg() would read as markers.
  return QStringLiteral("image://hvmxc/") + QString::fromLatin1(QUrl::toPercentEncoding(parts->serverName)) +
         QLatin1Char('/') + parts->mediaId + QStringLiteral("?fit=") + QString::number(qMax(0, fit.width())) +
         QLatin1Char('x') + QString::number(qMax(0, fit.height()));
}

QString avatarProviderUrl(const QString &mxc, int px, AvatarShape shape, bool direct) {
  // At least 1 pixel per side, because 0 in the fit would mean that the side is free.
  const QString base = inlineImageUrl(mxc, QSize(qMax(1, px), qMax(1, px)));
  if (base.isEmpty())
    return {};
  return base + QStringLiteral("&avatar=") + (shape == AvatarShape::Circle ? QStringLiteral("circle") : QStringLiteral("rounded")) +
         (direct ? QStringLiteral("&direct=1") : QString());
}

std::optional<InlineImageRequest> parseInlineImageId(const QString &id) {
  // Groups 1 and 2 are server and media id, 3 and 4 the fit, 6 the shape and 7 the direct flag,
  // which is accepted only after a shape. Five digits at most keep toInt within range.
  static const QRegularExpression re(QStringLiteral(
      "^([^/?]+)/([A-Za-z0-9_-]+)\\?fit=(\\d{1,5})x(\\d{1,5})(&avatar=(circle|rounded)(&direct=1)?)?$"));
  const auto m = re.match(id);
  if (!m.hasMatch())
    return std::nullopt;
  const QString mxc = QStringLiteral("mxc://") + QUrl::fromPercentEncoding(m.captured(1).toLatin1()) + QLatin1Char('/') + m.captured(2);
  // Checked again after decoding, since percent-encoding can hide characters, such as a slash,
  // that the pattern above let through.
  if (!parseMxc(mxc))
    return std::nullopt;
  InlineImageRequest r{mxc, QSize(m.captured(3).toInt(), m.captured(4).toInt())};
  r.avatar = !m.captured(6).isEmpty();
  r.shape = m.captured(6) == QLatin1String("rounded") ? AvatarShape::RoundedSquare : AvatarShape::Circle;
  r.direct = !m.captured(7).isEmpty();
  return r;
}

QSize inlineImageDisplaySize(const QSize &given, int maxWidth, int maxHeight) {
  const int w = given.width(), h = given.height();
  if (w <= 0 || h <= 0)
    return {};
  // The 1.0 prevents enlarging. 1200 × 300 in a box of 300 × 400 gives min(1, 0.25, 1.33) = 0.25,
  // so 300 × 75.
  const double scale = std::min({1.0, double(maxWidth) / w, double(maxHeight) / h});
  // A very flat image keeps at least one pixel: 3000 × 4 scaled by 0.1 would round to a height of
  // 0.
  return QSize(qMax(1, int(std::lround(w * scale))), qMax(1, int(std::lround(h * scale))));
}

} // namespace hv::media
