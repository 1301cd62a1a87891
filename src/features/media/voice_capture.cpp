/*
 * Records mono voice as Opus through a GStreamer pipeline running from a sound source to an
 * appsink. Opening picks a container and builds and starts the pipeline; it yields either a
 * running capture moved to the owner's thread or an error class with a detail text. From then on
 * streaming threads append encoded chunks under a mutex and the owner drains them, while end of
 * stream and the first error reach the owner as queued signals. A recording ends by sending end of
 * stream and waiting for the finished signal, because the muxer's last chunks arrive before it;
 * destroying the capture sooner loses them.
 */
#include "features/media/voice_capture.h"

#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

namespace hv::media {

namespace {
std::atomic<CaptureSource> g_defaultSource{CaptureSource::Microphone};

// Voice, mono: 48 kHz is Opus's own rate, 32 kbit/s is plenty for speech.
constexpr int SAMPLE_RATE = 48000;
// 32000 bits per second is 4000 bytes, so a 100 ms chunk holds roughly 400 bytes of speech plus
// container overhead.
constexpr int BITRATE = 32000;
// The muxer writes a page at least every 100 ms, so the chunks follow the recording closely.
constexpr guint64 CHUNK_INTERVAL_NS = 100'000'000;
// An ALSA device name no system defines: opening it fails the way a missing device does.
constexpr const char *MISSING_DEVICE = "halvion-no-such-device";


// The system's default sound input (else its first), never a monitor of an output.
GstElement *microphoneSource() {
  GstDeviceMonitor *monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  const bool started = gst_device_monitor_start(monitor);
  GList *devices = gst_device_monitor_get_devices(monitor);
  GstDevice *pick = nullptr;
  for (GList *l = devices; l; l = l->next) {
    GstDevice *device = GST_DEVICE(l->data);
    bool isMonitor = false;
    gboolean isDefault = FALSE;
    if (GstStructure *props = gst_device_get_properties(device)) {
      const gchar *cls = gst_structure_get_string(props, "device.class");
      isMonitor = cls && std::strcmp(cls, "monitor") == 0;
      gst_structure_get_boolean(props, "is-default", &isDefault);
      gst_structure_free(props);
    }
    if (isMonitor)
      continue;
    // The first real input is the fallback and a later default replaces it: for a monitor, A, then
    // B marked default, the pick goes from nothing to A to B and the loop stops.
    if (!pick || isDefault)
      pick = device;
    if (isDefault)
      break;
  }
  // The pick is borrowed from the list, so the element has to be made before the list is freed.
  GstElement *source = pick ? gst_device_create_element(pick, nullptr) : nullptr;
  g_list_free_full(devices, gst_object_unref);
  if (started)
    gst_device_monitor_stop(monitor);
  gst_object_unref(monitor);
  return source;
}

// Returns a new element with a floating reference, which the caller must put in a bin or free.
// Null means the plugin is missing or, for the microphone, that no input was found.
GstElement *makeSource(CaptureSource source) {
  switch (source) {
  case CaptureSource::Microphone:
    return microphoneSource();
  case CaptureSource::TestTone: {
    GstElement *e = gst_element_factory_make("audiotestsrc", nullptr);
    if (e)
      // Live: it delivers sound at the pace of the clock, as a microphone does.
      g_object_set(e, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
    return e;
  }
  case CaptureSource::MissingDevice: {
    GstElement *e = gst_element_factory_make("alsasrc", nullptr);
    if (e)
      g_object_set(e, "device", MISSING_DEVICE, nullptr);
    return e;
  }
  }
  return nullptr;
}
} // namespace

// Looks the element up in the registry without making one, so GStreamer must be initialised first.
bool gstElementAvailable(const char *name) {
  GstElementFactory *f = gst_element_factory_find(name);
  if (!f)
    return false;
  gst_object_unref(f);
  return true;
}

// Only the first call initialises; its outcome is remembered, so after a failure each later call
// returns false with the same text. `detail` is written on failure only and must not be null.
bool initGstreamer(QString *detail) {
  static std::once_flag once;
  static bool ok = false;
  static QString why;
  std::call_once(once, [] {
    GError *err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok) {
      why = err ? QString::fromUtf8(err->message) : QStringLiteral("GStreamer did not start");
      g_clear_error(&err);
    }
  });
  if (!ok)
    *detail = why;
  return ok;
}

QString voiceRecordingErrorName(VoiceRecordingError error) {
  switch (error) {
  case VoiceRecordingError::None:
    return {};
  case VoiceRecordingError::Permission:
    return QStringLiteral("permission");
  case VoiceRecordingError::NoDevice:
    return QStringLiteral("no_device");
  case VoiceRecordingError::Unsupported:
    return QStringLiteral("unsupported");
  }
  return {};
}

std::optional<CaptureSource> captureSourceFromName(const QString &name) {
  if (name == QLatin1String("microphone"))
    return CaptureSource::Microphone;
  if (name == QLatin1String("tone"))
    return CaptureSource::TestTone;
  if (name == QLatin1String("missing"))
    return CaptureSource::MissingDevice;
  return std::nullopt;
}

CaptureSource defaultCaptureSource() { return g_defaultSource.load(); }
void setDefaultCaptureSource(CaptureSource source) { g_defaultSource.store(source); }

// Codes are numbered per domain, so the domain is checked first. `debug` is searched for the
// system's wording: a failed open for reading that mentions "Permission denied" is Permission, the
// same code without it is NoDevice, and a busy device falls to Unsupported.
VoiceRecordingError classifyCaptureError(quint32 domain, int code, const QString &debug) {
  if (domain == GST_RESOURCE_ERROR) {
    switch (code) {
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
      return VoiceRecordingError::Permission;
    case GST_RESOURCE_ERROR_NOT_FOUND:
    case GST_RESOURCE_ERROR_OPEN_READ:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
      // The sound system says why it could not open the device; a refusal is not absence.
      if (debug.contains(QLatin1String("Permission denied")) || debug.contains(QLatin1String("Access denied")))
        return VoiceRecordingError::Permission;
      return VoiceRecordingError::NoDevice;
    default:
      return VoiceRecordingError::Unsupported;
    }
  }
  return VoiceRecordingError::Unsupported;
}

// Asks `available` about each muxer in order and takes the first hit: with only mp4mux present the
// result is audio/mp4 with extension m4a.
std::optional<VoiceContainer> chooseVoiceContainer(const std::function<bool(const char *element)> &available) {
  // Ogg first: it is what voice messages of other Matrix clients use, every player here reads
  // it, and it needs no index written at the end (WebM from a live muxer has no duration).
  static const VoiceContainer order[] = {
      {QStringLiteral("audio/ogg"), QStringLiteral("ogg"), "oggmux"},
      {QStringLiteral("audio/webm"), QStringLiteral("webm"), "webmmux"},
      {QStringLiteral("audio/mp4"), QStringLiteral("m4a"), "mp4mux"},
  };
  for (const VoiceContainer &c : order)
    if (available(c.muxer))
      return c;
  return std::nullopt;
}

// Matches by substring, so parameters do no harm: "audio/webm;codecs=opus" gives webm. An empty or
// unknown type gives ogg.
QString voiceExtensionForType(const QString &mimeType) {
  if (mimeType.contains(QLatin1String("webm")))
    return QStringLiteral("webm");
  if (mimeType.contains(QLatin1String("mp4")))
    return QStringLiteral("m4a");
  return QStringLiteral("ogg");
}

// State shared by the owner and GStreamer's threads. The mutex guards the chunks, the sound flag,
// the handover flag and the error fields; the callbacks hold a raw pointer to this struct, so it
// must outlive the pipeline.
struct VoiceCapture::Impl {
  VoiceCapture *owner = nullptr;
  GstElement *pipeline = nullptr;
  GstBus *bus = nullptr;
  QString mimeType;
  mutable QMutex mutex;
  QList<QByteArray> chunks;
  // Set once a non-empty buffer that is not a container header arrives. It says that encoded audio
  // exists, not that it is loud: recorded silence sets it too.
  bool sound = false;
  // Errors before the capture is handed over are kept for `open`; afterwards they are posted.
  bool handedOver = false;
  // Only the first error is kept and reported; the ones that follow it are dropped.
  bool hasError = false;
  quint32 errorDomain = 0;
  int errorCode = 0;
  QString errorText;

  // Runs on a streaming thread for each muxed buffer. A buffer that cannot be mapped is skipped
  // and the recording goes on.
  static GstFlowReturn onSample(GstAppSink *sink, gpointer data) {
    auto *self = static_cast<Impl *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
      return GST_FLOW_OK;
    if (GstBuffer *buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (map.size > 0) {
          QMutexLocker lock(&self->mutex);
          // The bytes are copied because the mapped memory is valid only until the unmap below.
          self->chunks.append(QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
          if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER))
            self->sound = true;
        }
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  // Runs on whichever thread posts the message.
  static GstBusSyncReply onMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<Impl *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: {
      QMutexLocker lock(&self->mutex);
      // Queued, so the signal is emitted on the owner's thread, and dropped by Qt if the owner is
      // destroyed first. An end of stream before the handover is not reported.
      if (self->handedOver)
        QMetaObject::invokeMethod(self->owner, [o = self->owner] { emit o->finished(); }, Qt::QueuedConnection);
      break;
    }
    case GST_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      gst_message_parse_error(message, &err, &debug);
      const quint32 domain = err ? err->domain : 0;
      const int code = err ? err->code : 0;
      // The debug part is joined to the message because classification searches this text, and the
      // reason for a refused device is often found only there.
      QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("stream error");
      if (debug)
        text += QStringLiteral(" (") + QString::fromUtf8(debug) + QLatin1Char(')');
      g_clear_error(&err);
      g_free(debug);
      QMutexLocker lock(&self->mutex);
      if (!self->hasError) {
        self->hasError = true;
        self->errorDomain = domain;
        self->errorCode = code;
        self->errorText = text;
        if (self->handedOver) {
          const VoiceRecordingError cls = classifyCaptureError(domain, code, text);
          QMetaObject::invokeMethod(self->owner, [o = self->owner, cls, text] { emit o->failed(cls, text); },
                                    Qt::QueuedConnection);
        }
      }
      break;
    }
    default:
      break;
    }
    // A sync handler that drops a message must release it itself. Since nothing is left on the
    // bus, no main loop or bus watch is needed.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  // May be called again, as each pointer is cleared once freed. It must not run on a streaming
  // thread or with the mutex held: stopping waits for those threads, and one of them may be
  // waiting for the mutex.
  void release() {
    if (pipeline) {
      // Joins the streaming threads: no callback runs after this.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    if (bus) {
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      bus = nullptr;
    }
  }
};

VoiceCapture::VoiceCapture() : d(std::make_unique<Impl>()) { d->owner = this; }

// The pipeline has to stop before Impl is freed, since its callbacks still point there.
VoiceCapture::~VoiceCapture() { d->release(); }

VoiceCapture::Opened VoiceCapture::open(CaptureSource source, QThread *owner) {
  Opened out;
  auto unsupported = [&out](const QString &why) {
    out.error = VoiceRecordingError::Unsupported;
    out.detail = why;
    // `out` is captured by reference, so a plain return would try to copy it instead of moving.
    return std::move(out);
  };
  QString why;
  if (!initGstreamer(&why))
    return unsupported(why);
  const auto container = chooseVoiceContainer(gstElementAvailable);
  if (!container)
    return unsupported(QStringLiteral("no container muxer (oggmux, webmmux, mp4mux) is installed"));
  // Checked before anything is built, so that the detail can name the missing element.
  for (const char *name : {"audioconvert", "audioresample", "capsfilter", "opusenc", "appsink"})
    if (!gstElementAvailable(name))
      return unsupported(QStringLiteral("the GStreamer element %1 is not installed").arg(QLatin1String(name)));

  GstElement *src = makeSource(source);
  if (!src) {
    if (source == CaptureSource::Microphone) {
      out.error = VoiceRecordingError::NoDevice;
      out.detail = QStringLiteral("no sound input device");
      return out;
    }
    return unsupported(QStringLiteral("the test source is not installed"));
  }

  std::unique_ptr<VoiceCapture> capture(new VoiceCapture);
  Impl *impl = capture->d.get();
  impl->mimeType = container->mimeType;
  GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement *resample = gst_element_factory_make("audioresample", nullptr);
  GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
  GstElement *encode = gst_element_factory_make("opusenc", nullptr);
  GstElement *mux = gst_element_factory_make(container->muxer, nullptr);
  GstElement *sink = gst_element_factory_make("appsink", nullptr);
  impl->pipeline = gst_pipeline_new("voice-message");
  GstElement *all[] = {src, convert, resample, caps, encode, mux, sink};
  for (GstElement *e : all)
    if (!e) {
      // These elements are not in the pipeline yet, so freeing it would not free them. Sinking the
      // floating reference first makes it an owned one that can be released.
      for (GstElement *f : all)
        if (f)
          gst_object_unref(gst_object_ref_sink(f));
      gst_object_unref(impl->pipeline);
      impl->pipeline = nullptr;
      return unsupported(QStringLiteral("a GStreamer element could not be made"));
    }
  // Fixes what the encoder receives whatever the device delivers: stereo at 44100 Hz is mixed down
  // by audioconvert and brought to 48000 Hz by audioresample.
  GstCaps *raw = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, SAMPLE_RATE, "channels", G_TYPE_INT, 1, nullptr);
  g_object_set(caps, "caps", raw, nullptr);
  gst_caps_unref(raw);
  g_object_set(encode, "bitrate", BITRATE, nullptr);
  // Set for oggmux alone, as the other muxers lack these properties. The value must stay a 64-bit
  // type, because g_object_set reads its variable arguments by the property's width.
  if (std::strcmp(container->muxer, "oggmux") == 0)
    g_object_set(mux, "max-delay", CHUNK_INTERVAL_NS, "max-page-delay", CHUNK_INTERVAL_NS, nullptr);
  // Chunks are handed over as soon as they are muxed instead of being held until their playback
  // time.
  g_object_set(sink, "sync", FALSE, nullptr);
  // The pipeline owns the elements from here on, so on later failures dropping the capture frees
  // them all.
  gst_bin_add_many(GST_BIN(impl->pipeline), src, convert, resample, caps, encode, mux, sink, nullptr);
  if (!gst_element_link_many(src, convert, resample, caps, encode, mux, sink, nullptr)) {
    capture.reset();
    return unsupported(QStringLiteral("the recording elements do not fit together"));
  }
  // The callbacks and the bus handler are installed before the start, so that neither the first
  // chunk nor an early error is missed.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &Impl::onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, impl, nullptr);
  impl->bus = gst_pipeline_get_bus(GST_PIPELINE(impl->pipeline));
  gst_bus_set_sync_handler(impl->bus, &Impl::onMessage, impl, nullptr);

  // The mutex is not held here, because a failing element can post its error from within this call
  // and the handler then locks it.
  const GstStateChangeReturn ret = gst_element_set_state(impl->pipeline, GST_STATE_PLAYING);
  {
    // Checking for an error and setting the handover flag under one lock leaves no gap: an error
    // is either seen here or posted as a signal later.
    QMutexLocker lock(&impl->mutex);
    if (ret == GST_STATE_CHANGE_FAILURE || impl->hasError) {
      out.error = impl->hasError ? classifyCaptureError(impl->errorDomain, impl->errorCode, impl->errorText)
                                 : VoiceRecordingError::Unsupported;
      out.detail = impl->hasError ? impl->errorText : QStringLiteral("the recording did not start");
      // The reset destroys this mutex and waits for streaming threads that may want it, so it has
      // to be unlocked first.
      lock.unlock();
      capture.reset();
      return out;
    }
    impl->handedOver = true;
  }
  // Must be called on the thread that created the object, which is the one running this function.
  // Signals already queued since the handover move along with it.
  capture->moveToThread(owner);
  out.capture = std::move(capture);
  return out;
}

QString VoiceCapture::mimeType() const { return d->mimeType; }

// Returns at once; the encoder and muxer then flush what they hold, and chunks keep coming until
// the finished signal.
void VoiceCapture::finish() {
  if (d->pipeline)
    gst_element_send_event(d->pipeline, gst_event_new_eos());
}

// Swaps the list for an empty one under the lock, so each chunk is given out once and in recording
// order. The result is empty when nothing new has arrived.
QList<QByteArray> VoiceCapture::takeChunks() {
  QMutexLocker lock(&d->mutex);
  return std::exchange(d->chunks, {});
}

bool VoiceCapture::hasSound() const {
  QMutexLocker lock(&d->mutex);
  return d->sound;
}

} // namespace hv::media
