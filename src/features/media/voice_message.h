// Voice messages of the composer: the microphone button starts a recording and a second press
// sends it (uploaded, encrypted first in encrypted rooms). A room change discards a recording in
// progress; a recording whose upload failed is kept for Retry or Delete.
#pragma once

#include "features/media/voice_capture.h"
#include "matrix/client.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace hv::media {

// The m.audio content of a voice message; `encryptedFile` (with its url) replaces `url`.
QJsonObject voiceMessageContent(const QString &fileName, const QString &mimeType, qint64 size, qint64 durationMs,
                                const QString &mxc, const QJsonObject &encryptedFile);
// "voice-message-" + milliseconds since the epoch + "." + extension.
QString voiceFileName(qint64 msSinceEpoch, const QString &extension);
// The recorded length as sent: rounded to whole seconds, in milliseconds.
qint64 voiceDurationMs(qint64 elapsedMs);

class VoiceMessage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
  Q_PROPERTY(bool isStarting READ isStarting NOTIFY changed)
  // Stopped; the last of the recording is still being written (a new one waits for it).
  Q_PROPERTY(bool isStopping READ isStopping NOTIFY changed)
  // Whole seconds since recording started.
  Q_PROPERTY(int recordingDuration READ recordingDuration NOTIFY changed)
  // "", "permission", "no_device" or "unsupported".
  Q_PROPERTY(QString recordingError READ recordingErrorName NOTIFY changed)
  Q_PROPERTY(QString recordingErrorText READ recordingErrorText NOTIFY changed)
  // Recordings are being uploaded or sent.
  Q_PROPERTY(bool isSending READ isSending NOTIFY changed)
  // Recordings of the open room whose upload failed, waiting for Retry or Delete.
  Q_PROPERTY(int unsentCount READ unsentCount NOTIFY changed)
public:
  using Clock = std::function<qint64()>; // monotonic milliseconds

  // Records from the default source (the microphone unless the developer switch says otherwise).
  explicit VoiceMessage(QObject *parent = nullptr);
  // Tests: their own source, and a clock they move.
  VoiceMessage(CaptureSource source, Clock clock, QObject *parent = nullptr);
  ~VoiceMessage() override;

  void setClient(matrix::Client *client);
  // Another room: a recording in progress is discarded, never sent to the next room.
  void setRoomId(const QString &roomId);
  QString roomId() const { return m_roomId; }

  bool isRecording() const { return m_capture && m_recording; }
  bool isStarting() const { return m_starting; }
  bool isStopping() const { return m_capture && !m_recording; }
  int recordingDuration() const { return m_duration; }
  VoiceRecordingError recordingError() const { return m_error; }
  QString recordingErrorName() const { return voiceRecordingErrorName(m_error); }
  QString recordingErrorText() const;
  bool isSending() const { return m_sending > 0; }
  int unsentCount() const;

  // Starts when idle; stops and sends when recording. Nothing without an open room.
  Q_INVOKABLE void toggleRecording();
  // The open room's unsent recordings are uploaded again / dropped.
  Q_INVOKABLE void retryUnsent();
  Q_INVOKABLE void discardUnsent();
  // Room left or chat closed: the recording in progress (or starting) is dropped.
  void teardown();

signals:
  void changed();
  // The voice message's event was queued (its local echo is in the timeline).
  void queued(const QString &roomId, const QString &txnId);
  // The server accepted it.
  void sent(const QString &eventId);
  // Upload or send failed: kept as unsent (upload) or as a failed event in the timeline (send).
  void sendFailed(const QString &message);

private:
  struct Recording {
    QString roomId;
    QString fileName;
    QString mimeType;
    QByteArray data;
    qint64 durationMs = 0;
  };
  void start();
  void stop();
  void started(quint64 attempt, VoiceCapture::Opened opened);
  void flushed();
  void captureFailed(VoiceRecordingError error, const QString &detail);
  void setError(VoiceRecordingError error, const QString &detail);
  void releaseCapture();
  void tick();
  void send(Recording recording);
  void uploadFailed(Recording recording, const QString &message);

  QPointer<matrix::Client> m_client;
  QString m_roomId;
  CaptureSource m_source;
  Clock m_now;
  std::unique_ptr<VoiceCapture> m_capture;
  bool m_recording = false;
  bool m_starting = false;
  bool m_discardOnStop = false;
  quint64 m_attempt = 0;
  qint64 m_startedAt = 0;
  qint64 m_stoppedAt = 0;
  int m_duration = 0;
  VoiceRecordingError m_error = VoiceRecordingError::None;
  QTimer m_counter;
  QTimer m_flushGuard;
  int m_sending = 0;
  QList<Recording> m_unsent;
};

} // namespace hv::media
