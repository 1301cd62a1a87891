// Content URIs (mxc://server/id) to HTTP URLs of the homeserver's media repository, the
// `Media` handle views use, and the avatar helpers. Authenticated endpoints need the access
// token, which only the media interceptor attaches; nothing here ever sees a token.
#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <optional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::media {

inline constexpr const char *AUTH_DOWNLOAD_PREFIX = "/_matrix/client/v1/media/download";
inline constexpr const char *AUTH_THUMBNAIL_PREFIX = "/_matrix/client/v1/media/thumbnail";
inline constexpr const char *LEGACY_DOWNLOAD_PREFIX = "/_matrix/media/v3/download";
inline constexpr const char *LEGACY_THUMBNAIL_PREFIX = "/_matrix/media/v3/thumbnail";

struct MxcParts {
  QString serverName;
  QString mediaId;
};

// Nothing unless `uri` is exactly mxc://<valid server name>/<media id of [A-Za-z0-9_-]>.
std::optional<MxcParts> parseMxc(const QString &uri);

struct ThumbnailRequest {
  std::optional<double> width;
  std::optional<double> height;
  QString method; // "crop" or "scale"; empty = server default
  bool any() const { return width || height || !method.isEmpty(); }
};

// A thumbnail is asked for whenever the request names a width, height or method. Authenticated
// URLs always carry allow_redirect=true. Non-mxc input yields nothing: direct links are never
// passed through.
std::optional<QString> mxcUrlToHttp(const QString &baseUrl, const QString &mxc, bool authenticated,
                                    const ThumbnailRequest &thumb = {}, bool allowRedirects = false);

// The homeserver serves authenticated media: v1.11 listed or org.matrix.msc3916.stable set.
bool supportsAuthenticatedMedia(const QJsonObject &versionsResponse);

class Media {
public:
  Media(QString baseUrl, QString mxc) : m_baseUrl(std::move(baseUrl)), m_mxc(std::move(mxc)) {}
  QString mxc() const { return m_mxc; }
  QString srcHttp() const;
  QString getThumbnailOfSourceHttp(double width, double height, const QString &mode, bool authenticated = true) const;
  QString getSquareThumbnailHttp(double size) const;

private:
  QString m_baseUrl;
  QString m_mxc;
};

std::optional<Media> mediaFromMxc(const QString &mxc, const QString &baseUrl);

// Square crop thumbnails at size × device pixel ratio, rounded down.
std::optional<QString> avatarUrlFromMxc(const QString &mxc, int size, const QString &baseUrl, double dpr = 1.0);
// Legacy thumbnail straight from the server named in the URI (some federated servers refuse the
// homeserver's proxy). HTTPS only.
std::optional<QString> avatarUrlFromMxcDirect(const QString &mxc, int size, double dpr = 1.0);
std::optional<QString> avatarUrlForMember(const matrix::Room &room, const QString &userId, int size,
                                          const QString &baseUrl, double dpr = 1.0);
// The content URI of a member's picture in this room ("" when none); views size it later.
QString memberAvatarMxc(const matrix::Room &room, const QString &userId);

// The user's picture as the rooms shared with them know it (their member events).
std::optional<QString> avatarUrlForUser(const matrix::Client *client, const QString &userId, int size, double dpr = 1.0);
QString userAvatarMxc(const matrix::Client *client, const QString &userId);

struct AvatarInfo {
  std::optional<QString> url;
  QString id;
  QString name;
  QString mxc; // what `url` was made from ("" when there is no picture)
};
AvatarInfo getAvatarInfoForRoom(const matrix::Client *client, const matrix::Room *room, int size, double dpr = 1.0);

// Pictures of the homeserver's media store go through the "hvmxc" image provider, which fetches
// them through the interceptor and scales them to fit `fit` pixels (0 = that side is free):
// image://hvmxc/<server, percent-encoded>/<media id>?fit=WxH. "" for a malformed URI.
QString inlineImageUrl(const QString &mxc, const QSize &fit);
// Avatars: the square crop thumbnail of `px` pixels, cut to a circle (or a rounded square) by
// the provider, so no view needs a shader for the shape. `direct` asks the server the URI
// names instead of the homeserver (avatarUrlFromMxcDirect).
enum class AvatarShape { Circle, RoundedSquare };
QString avatarProviderUrl(const QString &mxc, int px, AvatarShape shape, bool direct = false);
struct InlineImageRequest {
  QString mxc;
  QSize fit;
  bool avatar = false; // the square crop thumbnail, shaped
  AvatarShape shape = AvatarShape::Circle;
  bool direct = false;
};
// The request an image provider id (what follows "image://hvmxc/") names, or nothing.
std::optional<InlineImageRequest> parseInlineImageId(const QString &id);
// The drawn size of an inline image whose sender gave `given` (either side may be 0): scaled
// down, keeping the aspect ratio, to at most `maxWidth` × `maxHeight`. Invalid when unknown.
QSize inlineImageDisplaySize(const QSize &given, int maxWidth, int maxHeight);

// What a view's avatar may load: an mxc:// URI becomes its authenticated square thumbnail at
// size × dpr (avatarUrlFromMxc); web, file, resource and image-provider addresses pass;
// anything else is "".
QString avatarImageUrl(const QString &source, int size, const QString &baseUrl, double dpr);

} // namespace hv::media
