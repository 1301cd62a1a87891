/*
 * Carries a voice message from the first press to a queued room event. start() opens a capture on
 * a pool thread and started() adopts it; stop() ends its stream, and flushed() joins the chunks
 * into a Recording for send(), which prepares, uploads and queues it. Dropping a capture and
 * raising m_attempt are what keep late results of abandoned recordings out. A recording that fails
 * before its event is queued goes to m_unsent, from where retryUnsent() passes it to send() again.
 */
#include "features/media/voice_message.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "features/media/encrypted_file.h"
#include "features/media/upload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThreadPool>
#include <cmath>

namespace hv::media {

namespace {
auto &log() {
  static auto l = hv::log::createLogger(QStringLiteral("Voice"));
  return l;
}

// Counts from the first call, so a single reading means nothing and only differences do. Being
// monotonic, it keeps a change of the system clock out of the measured length.
qint64 monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// A stopped capture normally ends within milliseconds; one that never ends is not waited for.
constexpr int FLUSH_LIMIT_MS = 3000;
} // namespace

QJsonObject voiceMessageContent(const QString &fileName, const QString &mimeType, qint64 size, qint64 durationMs,
                                const QString &mxc, const QJsonObject &encryptedFile) {
  QJsonObject content{
      {QStringLiteral("msgtype"), QStringLiteral("m.audio")},
      {QStringLiteral("body"), fileName},
      {QStringLiteral("info"), QJsonObject{{QStringLiteral("mimetype"), mimeType},
                                           {QStringLiteral("size"), double(size)},
                                           {QStringLiteral("duration"), double(durationMs)}}},
      {QStringLiteral("org.matrix.msc1767.audio"), QJsonObject{{QStringLiteral("duration"), double(durationMs)}}},
      {QStringLiteral("org.matrix.msc3245.voice"), QJsonObject{}},
  };
  if (!encryptedFile.isEmpty())
    content.insert(QStringLiteral("file"), encryptedFile);
  else
    content.insert(QStringLiteral("url"), mxc);
  return content;
}

QString voiceFileName(qint64 msSinceEpoch, const QString &extension) {
  return QStringLiteral("voice-message-") + QString::number(msSinceEpoch) + QLatin1Char('.') + extension;
}

// Halves round up: 1499 gives 1000, 1500 gives 2000. Anything under 500, and any negative span,
// gives 0, which flushed() takes as nothing to send.
qint64 voiceDurationMs(qint64 elapsedMs) { return std::llround(double(std::max<qint64>(elapsedMs, 0)) / 1000.0) * 1000; }

VoiceMessage::VoiceMessage(QObject *parent) : VoiceMessage(defaultCaptureSource(), &monotonicMs, parent) {}

VoiceMessage::VoiceMessage(CaptureSource source, Clock clock, QObject *parent)
    : QObject(parent), m_source(source), m_now(clock ? std::move(clock) : Clock(&monotonicMs)) {
  m_counter.setInterval(1000);
  connect(&m_counter, &QTimer::timeout, this, &VoiceMessage::tick);
  m_flushGuard.setSingleShot(true);
  m_flushGuard.setInterval(FLUSH_LIMIT_MS);
  connect(&m_flushGuard, &QTimer::timeout, this, &VoiceMessage::flushed);
}

VoiceMessage::~VoiceMessage() { teardown(); }

void VoiceMessage::setClient(matrix::Client *client) {
  if (m_client == client)
    return;
  teardown();
  m_client = client;
}

void VoiceMessage::setRoomId(const QString &roomId) {
  if (roomId == m_roomId)
    return;
  // Must come before m_roomId changes: flushed() stamps a recording with the room that is open at
  // that moment.
  teardown();
  m_roomId = roomId;
  // The error belongs to the attempt in the room it was made in.
  m_error = VoiceRecordingError::None;
  emit changed();
}

QString VoiceMessage::recordingErrorText() const {
  if (m_error == VoiceRecordingError::None)
    return {};
  return i18n::t(QStringLiteral("chat.voice_error_") + voiceRecordingErrorName(m_error));
}

int VoiceMessage::unsentCount() const {
  int n = 0;
  for (const Recording &r : m_unsent)
    if (r.roomId == m_roomId)
      ++n;
  return n;
}

void VoiceMessage::toggleRecording() {
  if (!m_client || m_roomId.isEmpty())
    return;
  // While a capture is starting or stopping isRecording() is false, so the press reaches start(),
  // which ignores it.
  if (isRecording())
    stop();
  else
    start();
}

void VoiceMessage::start() {
  // A start under way, or the last recording is still being written: one at a time.
  if (m_starting || m_capture)
    return;
  const quint64 attempt = ++m_attempt;
  m_starting = true;
  m_discardOnStop = false;
  m_error = VoiceRecordingError::None;
  emit changed();
  // Finding and opening the device may block: off the interface thread. A result that comes
  // back after the room changed (another attempt number) is released unused.
  QPointer<VoiceMessage> self(this);
  // Thread and source are read here and copied into the job, so the pool thread never reads this
  // object's members.
  QThread *ui = thread();
  const CaptureSource source = m_source;
  QThreadPool::globalInstance()->start([self, ui, source, attempt] {
    // Opened can only be moved because it holds a unique_ptr; the shared pointer keeps the lambda
    // below copyable.
    auto opened = std::make_shared<VoiceCapture::Opened>(VoiceCapture::open(source, ui));
    // The application object is the receiver because this one may be destroyed while the device
    // opens. `self` is tested only after the hop; if it is null, the capture is released along
    // with the lambda.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, attempt, opened] {
          if (self)
            self->started(attempt, std::move(*opened));
        },
        Qt::QueuedConnection);
  });
}

void VoiceMessage::started(quint64 attempt, VoiceCapture::Opened opened) {
  if (attempt != m_attempt)
    return; // abandoned: the capture is released as `opened` goes
  // Only the current attempt gets this far, so an abandoned one cannot clear the flag of a newer
  // start.
  m_starting = false;
  if (!opened.capture) {
    setError(opened.error, opened.detail);
    emit changed();
    return;
  }
  m_capture = std::move(opened.capture);
  connect(m_capture.get(), &VoiceCapture::failed, this, &VoiceMessage::captureFailed);
  connect(m_capture.get(), &VoiceCapture::finished, this, &VoiceMessage::flushed);
  // Taken once the capture runs, so the time spent opening the device is not part of the length.
  m_startedAt = m_now();
  m_duration = 0;
  m_recording = true;
  m_counter.start();
  emit changed();
}

void VoiceMessage::tick() {
  if (!m_recording)
    return;
  // Read from the clock instead of counting ticks, so late timer events add no drift. It
  // truncates: 2999 ms shows 2, while voiceDurationMs() sends 3000.
  const int seconds = int((m_now() - m_startedAt) / 1000);
  if (seconds != m_duration) {
    m_duration = seconds;
    emit changed();
  }
}

// Needs a live m_capture, which toggleRecording() ensures through isRecording(). m_recording must
// be false before finish(), because flushed() returns early while it is set, and the guard is
// armed first so that `finished` can stop it.
void VoiceMessage::stop() {
  m_recording = false;
  m_counter.stop();
  m_stoppedAt = m_now();
  emit changed();
  m_flushGuard.start();
  m_capture->finish();
}

// Runs on the capture's `finished` or on the guard timer, whichever comes first; the later one
// finds m_capture null and returns. After a timeout the chunks collected so far are used.
void VoiceMessage::flushed() {
  m_flushGuard.stop();
  if (!m_capture || m_recording)
    return;
  const bool sound = m_capture->hasSound();
  const QList<QByteArray> chunks = m_capture->takeChunks();
  const QString mime = m_capture->mimeType();
  // Everything needed has been copied out by now. Releasing before changed() lets its handlers see
  // isStopping() false and start a new recording.
  releaseCapture();
  const qint64 durationMs = voiceDurationMs(m_stoppedAt - m_startedAt);
  m_duration = 0;
  emit changed();
  // A handler of the changed() above may have called teardown(), for example through setRoomId();
  // m_roomId would then name the wrong room for this recording.
  if (m_discardOnStop)
    return;
  // Nothing heard, or too short to be anything (it would say 0:00): nothing to send.
  if (chunks.isEmpty() || !sound || durationMs == 0)
    return;
  Recording r;
  r.roomId = m_roomId;
  r.mimeType = mime;
  r.durationMs = durationMs;
  r.fileName = voiceFileName(QDateTime::currentMSecsSinceEpoch(), voiceExtensionForType(mime));
  for (const QByteArray &c : chunks)
    r.data += c;
  send(std::move(r));
}

// Can arrive while recording or while stopping, so both timers are stopped. The chunks collected
// so far go with the capture; nothing is added to m_unsent.
void VoiceMessage::captureFailed(VoiceRecordingError error, const QString &detail) {
  if (!m_capture)
    return;
  m_recording = false;
  m_counter.stop();
  m_flushGuard.stop();
  releaseCapture();
  m_duration = 0;
  setError(error, detail);
  emit changed();
}

void VoiceMessage::setError(VoiceRecordingError error, const QString &detail) {
  m_error = error;
  log().error(QStringLiteral("Voice recording error: ") + voiceRecordingErrorName(error) + QStringLiteral(": ") + detail);
}

void VoiceMessage::releaseCapture() {
  if (!m_capture)
    return;
  // Disconnected first, so that a signal raised during destruction cannot re-enter flushed() or
  // captureFailed().
  m_capture->disconnect(this);
  m_capture.reset();
}

void VoiceMessage::teardown() {
  // Makes the result of an open still under way stale, so started() drops it.
  ++m_attempt;
  m_discardOnStop = true;
  m_counter.stop();
  m_flushGuard.stop();
  // Read before the release and the resets below, which clear all three.
  const bool wasActive = m_capture || m_starting || m_recording;
  releaseCapture(); // its chunks go with it
  m_recording = false;
  m_starting = false;
  m_duration = 0;
  if (wasActive)
    emit changed();
}

void VoiceMessage::send(Recording recording) {
  // Looked up by the recording's own room, since a different one may be open by the time of a
  // retry.
  matrix::Room *room = m_client ? m_client->room(recording.roomId) : nullptr;
  if (!room) {
    uploadFailed(std::move(recording), QStringLiteral("the room is not known"));
    return;
  }
  auto prepared = prepareRoomUpload(recording.data, recording.mimeType, room->isEncrypted());
  if (!prepared) {
    uploadFailed(std::move(recording), prepared.error().message);
    return;
  }
  const RoomUpload upload = prepared.value();
  ++m_sending;
  emit changed();
  QPointer<VoiceMessage> self(this);
  // Shared by both callbacks below, since either may have to hand the recording to uploadFailed().
  auto rec = std::make_shared<Recording>(std::move(recording));
  UploadOptions o;
  o.name = rec->fileName;
  o.type = upload.type;
  o.onSuccess = [self, rec, encInfo = upload.encryptedInfo](QString mxc) {
    if (!self)
      return;
    // No changed() here: each path below emits it, through uploadFailed() or once the event is
    // queued.
    --self->m_sending;
    // Size and type come from the recording, not from the prepared payload that was uploaded.
    const QJsonObject content = voiceMessageContent(rec->fileName, rec->mimeType, rec->data.size(), rec->durationMs,
                                                    mxc, encryptedFileWithUrl(encInfo, mxc));
    if (!self->m_client) {
      self->uploadFailed(std::move(*rec), QStringLiteral("signed out"));
      return;
    }
    // From here the client's queue owns it: a failed send stays in the timeline with Retry.
    const QString txn = self->m_client->sendEvent(
        rec->roomId, QStringLiteral("m.room.message"), content, [self](const matrix::SendOutcome &out) {
          if (!self)
            return;
          if (out.ok) {
            emit self->sent(out.eventId);
          } else {
            log().error(QStringLiteral("Failed to send voice message: ") + out.error);
            emit self->sendFailed(out.error);
          }
        });
    // An empty id means the event was not queued, so the recording is kept and a retry uploads it
    // afresh.
    if (txn.isEmpty()) {
      self->uploadFailed(std::move(*rec), QStringLiteral("the room is not known"));
      return;
    }
    emit self->changed();
    emit self->queued(rec->roomId, txn);
  };
  o.onError = [self, rec](Error e) {
    if (!self)
      return;
    --self->m_sending;
    self->uploadFailed(std::move(*rec), e.message);
  };
  uploadContent(m_client, upload.payload, std::move(o));
}

void VoiceMessage::uploadFailed(Recording recording, const QString &message) {
  // Kept, not lost: the composer offers Retry and Delete for it.
  log().error(QStringLiteral("Failed to send voice message: ") + message);
  m_unsent.append(std::move(recording));
  emit changed();
  emit sendFailed(message);
}

// Matching recordings are moved out before any is sent. send() can fail at once and append to
// m_unsent, which would upset a loop running over that list and could repeat the same recording
// without end.
void VoiceMessage::retryUnsent() {
  QList<Recording> again;
  for (auto it = m_unsent.begin(); it != m_unsent.end();) {
    if (it->roomId == m_roomId) {
      again.append(std::move(*it));
      it = m_unsent.erase(it);
    } else {
      ++it;
    }
  }
  if (again.isEmpty())
    return;
  emit changed();
  for (Recording &r : again)
    send(std::move(r));
}

void VoiceMessage::discardUnsent() {
  const qsizetype before = m_unsent.size();
  m_unsent.removeIf([this](const Recording &r) { return r.roomId == m_roomId; });
  if (m_unsent.size() != before)
    emit changed();
}

} // namespace hv::media
