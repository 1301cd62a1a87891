// Pictures of the homeserver's media store for views that cannot wait for an image to load:
// rich text draws only pictures it has at once, so inline images and emoticons of formatted
// messages are fetched here first (through the media interceptor, capped in size, decoded off
// the interface thread) and drawn from memory once they are in. Avatars use the same fetch.
#pragma once

#include "features/media/media_url.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

namespace hv::media {

// The most a picture may download: the server's upload limit when known, else this.
inline constexpr qint64 PICTURE_MAX_BYTES = 50LL * 1024 * 1024;

// Fetches and decodes the picture `request` names; `done` runs on the interface thread with the
// picture, or a null image and the reason.
void fetchPicture(const InlineImageRequest &request, QObject *context, std::function<void(QImage, QString)> done);

class PictureStore : public QObject {
  Q_OBJECT
  // Grows each time a picture arrives; rich-text bindings read it to draw again.
  Q_PROPERTY(int revision READ revision NOTIFY pictureReady)
public:
  static PictureStore &instance();

  int revision() const { return m_revision; }
  // `id` as in image://hvmxc/<id> (inlineImageUrl without its prefix). Any thread (image
  // providers read from theirs); everything else on the interface thread.
  QImage picture(const QString &id) const {
    QMutexLocker lock(&m_lock);
    return m_pictures.value(id);
  }
  bool has(const QString &id) const {
    QMutexLocker lock(&m_lock);
    return m_pictures.contains(id);
  }
  // Starts a fetch unless the picture is here, on its way, or failed before.
  void request(const QString &id);
  // Keeps a picture (what a finished fetch does), dropping the oldest beyond the memory bound.
  void put(const QString &id, const QImage &picture);

signals:
  void pictureReady();

private:
  mutable QMutex m_lock; // guards m_pictures
  QHash<QString, QImage> m_pictures;
  QList<QString> m_order; // oldest first, for the memory bound
  qint64 m_bytes = 0;
  QSet<QString> m_pending;
  QSet<QString> m_failed;
  int m_revision = 0;
};

// Pictures held in memory at most; the oldest go first.
inline constexpr qint64 PICTURE_STORE_MAX_BYTES = 64LL * 1024 * 1024;

} // namespace hv::media
