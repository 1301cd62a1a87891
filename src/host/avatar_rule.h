// The fallback look of an avatar without a picture: initials on a colour that follows from
// the user or room ID, so one person keeps one colour everywhere and on every device.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace hv::host {

// Background colours; each keeps white initials at a contrast of at least 4.5 : 1.
const QStringList &avatarPalette();
// FNV-1a over the UTF-8 bytes of the ID, reduced to a palette index. Stable across runs.
int avatarColorIndex(const QString &id);
QColor avatarColor(const QString &id);
// Up to two upper-cased initials from the display name (first letters of its first two words),
// else from the ID's localpart without its sigil; "?" when nothing usable is left.
QString avatarInitials(const QString &displayName, const QString &id = QString());

// The same rule for QML (singleton `AvatarRule` of `Halvion`), and the picture an avatar
// loads: mxc:// sources become authenticated thumbnails of the signed-in homeserver (the media
// interceptor adds the token), at the drawn size times the device pixel ratio.
class AvatarRule final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Changes when the signed-in homeserver does; bindings that convert sources read it.
  Q_PROPERTY(QString mediaBaseUrl READ mediaBaseUrl NOTIFY mediaChanged)
public:
  explicit AvatarRule(QObject *parent = nullptr);
  Q_INVOKABLE QColor color(const QString &id) const { return avatarColor(id); }
  Q_INVOKABLE QString initials(const QString &displayName, const QString &id = QString()) const {
    return avatarInitials(displayName, id);
  }
  QString mediaBaseUrl() const;
  // "" when the source cannot be shown as a picture (initials then). An mxc:// source becomes
  // the media provider's shaped thumbnail (image://hvmxc/...); `baseUrl` is mediaBaseUrl,
  // passed so that bindings follow its changes (nothing loads before there is one).
  Q_INVOKABLE QString pictureUrl(const QString &source, const QString &baseUrl, int size, double dpr, bool square) const;
  // For a picture the homeserver's proxy refused: the same thumbnail from the server the URI
  // names (public rooms of other servers). "" for anything but a well-formed mxc:// URI.
  Q_INVOKABLE QString directPictureUrl(const QString &source, int size, double dpr, bool square) const;

signals:
  void mediaChanged();
};

} // namespace hv::host
