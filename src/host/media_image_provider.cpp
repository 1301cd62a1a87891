#include "host/media_image_provider.h"

#include "features/media/media_loader.h"
#include "features/media/media_network.h"

#include <QBuffer>
#include <QImageReader>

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

} // namespace hv::host
