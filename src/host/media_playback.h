// Plays a MediaLoader's bytes (audio, or video into a VideoOutput) straight from memory, so
// decrypted media is never written to a file for the player.
#pragma once

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>

namespace hv::host {

class MediaPlayback : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject *loader READ loader WRITE setLoader NOTIFY loaderChanged)
  Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY loaderChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
  Q_PROPERTY(double position READ position NOTIFY stateChanged)
  Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
public:
  explicit MediaPlayback(QObject *parent = nullptr);
  QObject *loader() const { return m_loader; }
  void setLoader(QObject *loader);
  QObject *videoOutput() const { return m_videoOutput; }
  void setVideoOutput(QObject *output);
  bool playing() const { return m_player && m_player->playbackState() == QMediaPlayer::PlayingState; }
  double position() const { return m_player ? double(m_player->position()) : 0; }
  double duration() const { return m_player ? double(m_player->duration()) : 0; }

  Q_INVOKABLE void play();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void seek(double ms) {
    if (m_player)
      m_player->setPosition(qint64(ms));
  }

signals:
  void loaderChanged();
  void stateChanged();

private:
  void prepare();
  void stop();
  // Created on the first play: a player backend is only loaded for media someone plays.
  QMediaPlayer &player();
  QPointer<QObject> m_loader;
  QPointer<QObject> m_videoOutput;
  QBuffer m_buffer;
  std::unique_ptr<QAudioOutput> m_audio;
  std::unique_ptr<QMediaPlayer> m_player;
  bool m_prepared = false;
};

} // namespace hv::host
