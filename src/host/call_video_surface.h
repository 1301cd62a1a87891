// One video surface of a call: draws the newest picture of the registered call's remote or
// local feed, scaled to fit with its aspect kept. Re-binds when the call reports changed feeds
// (its media opened or closed), so a view only names the call and the feed.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace hv::calls {
class MatrixCall;
class WebRtcPeer;
} // namespace hv::calls

namespace hv::host {

class CallVideoSurface : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString callId READ callId WRITE setCallId NOTIFY callIdChanged)
  // "remote" (the other side's camera) or "local" (the own camera, the self-view).
  Q_PROPERTY(QString feed READ feed WRITE setFeed NOTIFY feedChanged)
  // A picture arrived since the surface was bound.
  Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
  // The remote side sends video (false for voice calls and before the tracks arrived).
  Q_PROPERTY(bool remoteHasVideo READ remoteHasVideo NOTIFY pictureChanged)
  // Pictures drawn since the surface was bound (tests read it).
  Q_PROPERTY(int framesShown READ framesShown NOTIFY pictureChanged)

public:
  explicit CallVideoSurface(QQuickItem *parent = nullptr);
  QString callId() const { return m_callId; }
  void setCallId(const QString &id);
  QString feed() const { return m_feed; }
  void setFeed(const QString &feed);
  bool hasPicture() const { return !m_picture.isNull(); }
  bool remoteHasVideo() const;
  int framesShown() const { return m_frames; }
  void paint(QPainter *painter) override;

signals:
  void callIdChanged();
  void feedChanged();
  void pictureChanged();

private:
  void bind();
  void bindMedia();
  void takePicture();

  QString m_callId;
  QString m_feed = QStringLiteral("remote");
  QPointer<calls::MatrixCall> m_call;
  QPointer<calls::WebRtcPeer> m_media;
  QMetaObject::Connection m_feedsConnection, m_frameConnection;
  QImage m_picture;
  int m_frames = 0;
};

} // namespace hv::host
