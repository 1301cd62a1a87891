#include "host/media_image_provider.h"

#include "features/media/media_loader.h"
#include "features/media/media_network.h"
#include "features/media/media_url.h"
#include "features/media/picture_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImageReader>
#include <QQuickTextureFactory>

namespace hv::host {

QImage MediaImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
  // Ids are our own counters; anything else finds nothing.
  const auto item = media::MediaMemoryStore::instance().get(id.section(QLatin1Char('?'), 0, 0));
  if (!item)
    return {};
  QBuffer buf;
  buf.setData(item->first);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  reader.setAutoTransform(true);
  const QSize natural = reader.size();
  if (requestedSize.isValid() && natural.isValid() &&
      (natural.width() > requestedSize.width() || natural.height() > requestedSize.height()))
    reader.setScaledSize(natural.scaled(requestedSize, Qt::KeepAspectRatio));
  QImage img = reader.read();
  if (size)
    *size = img.size();
  return img;
}

QNetworkAccessManager *MediaNetworkFactory::create(QObject *parent) {
  // One manager per engine thread; all share the homeserver and token reader of the process.
  auto *nam = new media::MediaNetworkAccessManager(parent);
  nam->setTokenReader([](bool fresh, QObject *context, std::function<void(QString)> done) {
    const auto &reader = media::MediaNetworkAccessManager::instance().tokenReader();
    if (reader)
      reader(fresh, context, std::move(done));
    else
      done(QString());
  });
  // Read per request, so a sign-in after the engine started is followed.
  nam->setHomeserverSource([] { return media::MediaNetworkAccessManager::instance().homeserver(); });
  return nam;
}

namespace {

// Lives on the interface thread (the media interceptor's); the pixmap reader only waits for
// finished() and then takes the picture.
class MxcImageResponse : public QQuickImageResponse {
public:
  explicit MxcImageResponse(media::InlineImageRequest request) : m_request(std::move(request)) {}

  void start() {
    media::fetchPicture(m_request, this, [this](QImage img, QString error) {
      m_image = std::move(img);
      m_error = error;
      if (!error.isEmpty())
        qWarning().noquote() << "[Media] picture not shown:" << m_request.mxc << error;
      emit finished();
    });
  }

  QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
  QString errorString() const override { return m_error; }

private:
  media::InlineImageRequest m_request;
  QImage m_image;
  QString m_error;
};

class FailedImageResponse : public QQuickImageResponse {
public:
  FailedImageResponse() {
    QMetaObject::invokeMethod(this, [this] { emit finished(); }, Qt::QueuedConnection);
  }
  QQuickTextureFactory *textureFactory() const override { return nullptr; }
  QString errorString() const override { return QStringLiteral("not a media picture"); }
};

} // namespace

QImage PictureStoreProvider::requestImage(const QString &id, QSize *size, const QSize &) {
  // Only what the store holds; it never fetches from here.
  const QImage img = media::PictureStore::instance().picture(id);
  if (size)
    *size = img.size();
  return img;
}

QQuickImageResponse *MxcImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
  auto request = media::parseInlineImageId(id);
  if (!request)
    return new FailedImageResponse;
  if (request->fit.isEmpty() && requestedSize.isValid())
    request->fit = requestedSize;
  auto *response = new MxcImageResponse(std::move(*request));
  // Created on the pixmap reader's thread; the network and the reply live on the interface thread.
  response->moveToThread(QCoreApplication::instance()->thread());
  QMetaObject::invokeMethod(response, [response] { response->start(); }, Qt::QueuedConnection);
  return response;
}

} // namespace hv::host
