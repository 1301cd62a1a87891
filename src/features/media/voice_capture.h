// Sound capture for voice messages through GStreamer: a source (the microphone; for tests and
// developer checks a test tone or a device that does not exist), Opus in a container, and the
// chunks the muxer writes, collected until the stream ends.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace hv::media {

// The error classes the composer shows ("voice_error_" + the name).
enum class VoiceRecordingError { None, Permission, NoDevice, Unsupported };
// "" / "permission" / "no_device" / "unsupported".
QString voiceRecordingErrorName(VoiceRecordingError error);

// Starts GStreamer once for the process; false (with `why`) when it cannot start.
bool initGstreamer(QString *why);
// Whether GStreamer has the element factory `name` (after initGstreamer).
bool gstElementAvailable(const char *name);

// Where sound comes from. Only the microphone is for users; the others replace it where there is
// none (tests, screenshots), chosen by a constructor argument or the developer switch.
enum class CaptureSource { Microphone, TestTone, MissingDevice };
// "microphone", "tone" or "missing"; nothing for any other name.
std::optional<CaptureSource> captureSourceFromName(const QString &name);
// The source new recorders use: the microphone unless the developer switch chose another.
CaptureSource defaultCaptureSource();
void setDefaultCaptureSource(CaptureSource source);

// The user's error class for what GStreamer reported (`domain` is a GQuark, `code` the
// domain's error code, `debug` its debug text): refused access is `permission`; a device that is
// missing or cannot be opened is `no_device`; anything else (missing plugins, formats,
// negotiation, a busy device) is `unsupported`.
VoiceRecordingError classifyCaptureError(quint32 domain, int code, const QString &debug);

struct VoiceContainer {
  QString mimeType;  // the type the file is sent with
  QString extension; // of the file name
  const char *muxer = nullptr;
};
// The container recorded in: the first whose muxer `available` says is installed, in the order
// Ogg, WebM, MP4 (all with Opus); nothing when none is.
std::optional<VoiceContainer> chooseVoiceContainer(const std::function<bool(const char *element)> &available);
// File extension for a recorded type: "webm" when it names WebM, "m4a" for MP4, else "ogg".
QString voiceExtensionForType(const QString &mimeType);

// One running capture. Made by `open` (off the interface thread: finding the device may block),
// then owned on the interface thread; destroying it releases the source at once.
class VoiceCapture : public QObject {
  Q_OBJECT
public:
  struct Opened {
    std::unique_ptr<VoiceCapture> capture; // set when recording runs
    VoiceRecordingError error = VoiceRecordingError::None;
    QString detail; // what GStreamer said, for the log
  };
  // Builds the pipeline and starts recording; the capture then belongs to `owner`'s thread.
  static Opened open(CaptureSource source, QThread *owner);
  ~VoiceCapture() override;

  QString mimeType() const;
  // Ends the stream; `finished` follows once the muxer has written its last page.
  void finish();
  // The non-empty chunks collected so far, in order.
  QList<QByteArray> takeChunks();
  // Some chunk carried encoded sound (not only the stream's headers).
  bool hasSound() const;

signals:
  void finished();
  // The running capture broke (device gone, stream error): recording cannot go on.
  void failed(hv::media::VoiceRecordingError error, const QString &detail);

private:
  VoiceCapture();
  struct Impl;
  std::unique_ptr<Impl> d;
};

} // namespace hv::media
