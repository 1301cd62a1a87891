// QML access to media: image://hvmedia/<id> serves bytes a MediaLoader holds in memory
// (decrypted attachments never touch the disk), and every network load of the QML engine goes
// through the media interceptor, which adds the token to authenticated media requests only.
#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QQuickAsyncImageProvider>
#include <QQuickImageProvider>

namespace hv::host {

class MediaImageProvider : public QQuickImageProvider {
public:
  MediaImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// image://hvmxc/<server>/<media id>?fit=WxH (media::inlineImageUrl): pictures inside formatted
// messages, and with &avatar=circle|rounded (media::avatarProviderUrl) avatars. Fetched through
// the media interceptor (authenticated media when the homeserver serves it; avatars are its
// square crop thumbnails), capped in size, decoded off the interface thread, scaled down to fit
// or cut to the avatar's shape.
class MxcImageProvider : public QQuickAsyncImageProvider {
public:
  QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// image://hvpic/<id>: pictures media::PictureStore already holds (rich text draws only what it
// has at once); nothing else.
class PictureStoreProvider : public QQuickImageProvider {
public:
  PictureStoreProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

class MediaNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
  QNetworkAccessManager *create(QObject *parent) override;
};

} // namespace hv::host
