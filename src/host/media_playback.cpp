/*
 * Feeds a loader's in-memory bytes to a media player through a buffer. `play` prepares the source
 * on demand, `prepare` fills the buffer once the loader is ready, and `stop` marks it stale, so
 * the next `play` reads the loader again. A change of loader, or of the loader's state, leads to
 * `stop`.
 */
#include "host/media_playback.h"

#include "features/media/media_loader.h"

#include <QMimeDatabase>
#include <QVideoSink>

namespace hv::host {

MediaPlayback::MediaPlayback(QObject *parent) : QObject(parent) {}

QMediaPlayer &MediaPlayback::player() {
  if (!m_player) {
    m_audio = std::make_unique<QAudioOutput>();
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_audio.get());
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, &MediaPlayback::stateChanged);
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, &MediaPlayback::stateChanged);
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, &MediaPlayback::stateChanged);
    // An output set before the player existed was only remembered, so it is attached now.
    if (m_videoOutput)
      m_player->setVideoSink(qvariant_cast<QVideoSink *>(m_videoOutput->property("videoSink")));
  }
  return *m_player;
}

void MediaPlayback::stop() {
  if (m_player)
    m_player->stop();
  m_prepared = false;
}

void MediaPlayback::setLoader(QObject *loader) {
  if (loader == m_loader)
    return;
  stop();
  m_loader = loader;
  if (auto *l = qobject_cast<media::MediaLoader *>(loader))
    connect(l, &media::MediaLoader::stateChanged, this, &MediaPlayback::stop);
  emit loaderChanged();
}

void MediaPlayback::setVideoOutput(QObject *output) {
  m_videoOutput = output;
  if (output && m_player)
    m_player->setVideoSink(qvariant_cast<QVideoSink *>(output->property("videoSink")));
  emit loaderChanged();
}

void MediaPlayback::prepare() {
  auto *l = qobject_cast<media::MediaLoader *>(m_loader);
  if (!l || l->status() != QLatin1String("ready"))
    return;
  // The player lets go of the buffer before its contents are replaced, and `QBuffer` accepts new
  // data only while closed.
  player().setSourceDevice(nullptr);
  m_buffer.close();
  m_buffer.setData(l->bytes());
  m_buffer.open(QIODevice::ReadOnly);
  // The URL only tells the backend the type; nothing is fetched from it.
  const QString mime = l->content().value(QStringLiteral("info")).toMap().value(QStringLiteral("mimetype")).toString();
  const QString suffix = QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
  // A `video/mp4` file becomes `memory.mp4`; an unknown type becomes `memory.bin`.
  player().setSourceDevice(&m_buffer, QUrl(QStringLiteral("memory.") + (suffix.isEmpty() ? QStringLiteral("bin") : suffix)));
  m_prepared = true;
}

void MediaPlayback::play() {
  if (!m_prepared)
    prepare();
  // Checked again because `prepare` does nothing while the loader is not ready. After a pause the
  // flag is still set, so playback resumes in place.
  if (m_prepared)
    player().play();
}

void MediaPlayback::pause() {
  if (m_player)
    m_player->pause();
}

} // namespace hv::host
