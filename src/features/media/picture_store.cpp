/*
 * Downloads pictures, decodes them on a pool thread and keeps the results in memory under a size
 * bound. PictureStore::request hands an id to fetchPicture, whose finished reply starts a decode
 * task, and the result comes back through the callback to put, which stores it and signals. An id
 * moves from m_pending to either m_pictures or m_failed, and a failed one is not retried until
 * MediaService reports a change. Readers on other threads share m_pictures through m_lock, while
 * the rest of the bookkeeping belongs to the interface thread.
 */
#include "features/media/picture_store.h"

#include "features/media/media_network.h"
#include "features/media/media_service.h"

#include <QBuffer>
#include <QDebug>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace hv::media {

namespace {

// Setting the scaled size before read makes the reader deliver the small image directly: 4000 ×
// 3000 with a fit of 400 × 400 comes out as 400 × 300. A fit side of 0 or less leaves that side
// unbounded, and a smaller picture is not enlarged.
QImage decodeFitted(const QByteArray &bytes, const QSize &fit) {
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  reader.setAutoTransform(true);
  const QSize natural = reader.size();
  if (natural.isValid() && !natural.isEmpty()) {
    const QSize bound(fit.width() > 0 ? fit.width() : natural.width(), fit.height() > 0 ? fit.height() : natural.height());
    if (natural.width() > bound.width() || natural.height() > bound.height())
      reader.setScaledSize(natural.scaled(bound, Qt::KeepAspectRatio));
  }
  return reader.read();
}

// The thumbnail filled into px × px (centre crop), cut to a circle or a rounded square with
// smooth edges, transparent outside.
QImage shapeAvatar(const QImage &img, int px, AvatarShape shape) {
  if (img.isNull() || px <= 0)
    return {};
  // The shorter side is scaled to px, so the square is covered: 200 × 100 with px 50 becomes 100 ×
  // 50 and is drawn at x = -25, losing 25 pixels on either side.
  const QImage filled = img.scaled(px, px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the area outside the clip has to be cleared.
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  if (shape == AvatarShape::Circle)
    clip.addEllipse(QRectF(0, 0, px, px));
  else
    clip.addRoundedRect(QRectF(0, 0, px, px), std::round(px * 0.25), std::round(px * 0.25));
  p.setClipPath(clip);
  p.drawImage(QPoint((px - filled.width()) / 2, (px - filled.height()) / 2), filled);
  return out;
}

} // namespace

void fetchPicture(const InlineImageRequest &request, QObject *context, std::function<void(QImage, QString)> done) {
  const auto &service = MediaService::instance();
  const int px = request.fit.width();
  const auto url = !request.avatar ? mxcUrlToHttp(service.baseUrl(), request.mxc, service.authenticatedMedia())
                   : request.direct ? avatarUrlFromMxcDirect(request.mxc, px)
                                    : avatarUrlFromMxc(request.mxc, px, service.baseUrl());
  if (!url) {
    // Here the callback runs before fetchPicture returns, so callers must have their own state
    // ready before the call.
    done({}, QStringLiteral("no homeserver for this picture"));
    return;
  }
  const qint64 cap = service.maxUploadSize() > 0 ? service.maxUploadSize() : PICTURE_MAX_BYTES;
  QNetworkRequest req{QUrl(*url)};
  req.setTransferTimeout(30000);
  QNetworkReply *reply = MediaNetworkAccessManager::instance().get(req);
  // The total is -1 while the length is unknown, hence the check of received bytes as well. The
  // abort ends in the finished handler, which reports it as an error.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
    if (received > cap || total > cap)
      reply->abort();
  });
  // A view that goes away takes its download with it.
  QObject::connect(context, &QObject::destroyed, reply, [reply] {
    // Disconnecting comes first because abort emits finished at once, and that would run the
    // callback for a context already being destroyed.
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
  });
  QPointer<QObject> ctx(context);
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, ctx, request, done = std::move(done)] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      done({}, reply->errorString());
      return;
    }
    // The watcher is a child of the context: if that goes away during the decode, the result is
    // dropped and the callback does not run. The task holds its own bytes and request, so it needs
    // neither object.
    auto *watcher = new QFutureWatcher<QImage>(ctx);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, ctx, [watcher, done] {
      const QImage img = watcher->result();
      watcher->deleteLater();
      done(img, img.isNull() ? QStringLiteral("not a picture") : QString());
    });
    // The future is set after connecting, so that a quick decode cannot finish unnoticed. The
    // readAll in the capture runs here, on the reply's thread, not in the pool.
    watcher->setFuture(QtConcurrent::run([bytes = reply->readAll(), request] {
      if (!request.avatar)
        return decodeFitted(bytes, request.fit);
      return shapeAvatar(QImage::fromData(bytes), request.fit.width(), request.shape);
    }));
  });
}

PictureStore &PictureStore::instance() {
  static auto *s = [] {
    auto *store = new PictureStore();
    // Pictures asked for before the homeserver was known (or of another account) are tried again.
    QObject::connect(&MediaService::instance(), &MediaService::changed, store, [store] {
      store->m_failed.clear();
      // No picture has arrived, but the new revision makes bindings evaluate again and so ask for
      // the ids just cleared.
      ++store->m_revision;
      emit store->pictureReady();
    });
    return store;
  }();
  return *s;
}

void PictureStore::request(const QString &id) {
  if (m_pictures.contains(id) || m_pending.contains(id) || m_failed.contains(id))
    return;
  const auto req = parseInlineImageId(id);
  if (!req) {
    m_failed.insert(id);
    return;
  }
  // This must precede the fetch: the callback may run inside it, and a later insert would leave
  // the id pending for good.
  m_pending.insert(id);
  fetchPicture(*req, this, [this, id](QImage img, QString error) {
    m_pending.remove(id);
    if (img.isNull()) {
      qWarning().noquote() << "[Media] picture not shown:" << id << error;
      m_failed.insert(id);
      return;
    }
    put(id, img);
  });
}

void PictureStore::put(const QString &id, const QImage &picture) {
  {
    QMutexLocker lock(&m_lock);
    // A replaced picture gives back its old bytes and keeps its place in m_order, so age counts
    // from the first insertion.
    if (m_pictures.contains(id))
      m_bytes -= m_pictures.take(id).sizeInBytes();
    else
      m_order.append(id);
    m_bytes += picture.sizeInBytes();
    m_pictures.insert(id, picture);
    // The last remaining entry stays even if it exceeds the bound alone. A dropped id is in none
    // of the three sets, so the next request fetches it again.
    while (m_bytes > PICTURE_STORE_MAX_BYTES && m_order.size() > 1) {
      const QString old = m_order.takeFirst();
      m_bytes -= m_pictures.take(old).sizeInBytes();
    }
  }
  // Signalled after the lock is released, because a slot that calls picture() would otherwise
  // block on the same non-recursive mutex.
  ++m_revision;
  emit pictureReady();
}

} // namespace hv::media
