/*
 * Paints the newest frame of a call's video, following the call and its stream through two signal
 * connections. bind() looks up the call and listens for changed feeds, bindMedia() attaches to the
 * call's current peer, and takePicture() stores a frame and asks for a repaint. Call and peer are
 * held by guarded pointers, which are tested before use because either may be deleted first.
 */
#include "host/call_video_surface.h"

#include "features/calls/voip_provider.h"

#include <QPainter>

namespace hv::host {

CallVideoSurface::CallVideoSurface(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setOpaquePainting(false);
}

void CallVideoSurface::setCallId(const QString &id) {
  if (id == m_callId)
    return;
  m_callId = id;
  emit callIdChanged();
  bind();
}

void CallVideoSurface::setFeed(const QString &feed) {
  if (feed == m_feed)
    return;
  m_feed = feed;
  emit feedChanged();
  bind();
}

bool CallVideoSurface::remoteHasVideo() const { return m_media && m_media->remoteHasVideo(); }

void CallVideoSurface::bind() {
  disconnect(m_feedsConnection);
  m_call = calls::getRegisteredCall(m_callId);
  if (m_call)
    m_feedsConnection = connect(m_call, &calls::MatrixCall::feedsChanged, this, &CallVideoSurface::bindMedia);
  bindMedia();
}

void CallVideoSurface::bindMedia() {
  calls::WebRtcPeer *media = m_call ? m_call->media() : nullptr;
  // With no peer before or now, a leftover picture still has to go, so that case falls through to
  // the reset. The signal is sent even when nothing is rebound, because remoteHasVideo may have
  // changed.
  if (media == m_media && (media || m_picture.isNull())) {
    emit pictureChanged();
    return; // the same stream: not bound again
  }
  disconnect(m_frameConnection);
  m_media = media;
  m_picture = QImage();
  m_frames = 0;
  if (media)
    m_frameConnection = connect(media, m_feed == QLatin1String("local") ? &calls::WebRtcPeer::localFrameChanged
                                                                        : &calls::WebRtcPeer::remoteFrameChanged,
                                this, &CallVideoSurface::takePicture);
  emit pictureChanged();
  update();
}

void CallVideoSurface::takePicture() {
  if (!m_media)
    return;
  m_picture = m_feed == QLatin1String("local") ? m_media->localFrame() : m_media->remoteFrame();
  ++m_frames;
  emit pictureChanged();
  update();
}

void CallVideoSurface::paint(QPainter *painter) {
  if (m_picture.isNull())
    return;
  const QSizeF box = size();
  // A 1280x720 picture in a 400x400 item is drawn at 400x225, 87.5 from the top.
  QSizeF fitted = QSizeF(m_picture.size()).scaled(box, Qt::KeepAspectRatio);
  const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                      fitted.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, m_picture);
}

} // namespace hv::host
