// QML access to media: image://hvmedia/<id> serves bytes a MediaLoader holds in memory
// (decrypted attachments never touch the disk), and every network load of the QML engine goes
// through the media interceptor, which adds the token to authenticated media requests only.
#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageProvider>

namespace hv::host {

class MediaImageProvider : public QQuickImageProvider {
public:
  MediaImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

class MediaNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
  QNetworkAccessManager *create(QObject *parent) override;
};

} // namespace hv::host
