/*
 * Runs the media of one call as a GStreamer pipeline: open() builds the sending half from a
 * textual description, links it to `webrtcbin` and starts it, and the receiving half is added
 * piece by piece as remote pads appear. Descriptions and ICE candidates go in through the public
 * methods and come back as Qt signals, since `webrtcbin` answers asynchronously. The static
 * callbacks of Impl can run on GStreamer's threads; they hand their results to post(), which
 * continues on the peer's thread, where the plain members are used without a lock. Pictures and
 * counters are the exception: the callbacks write them directly, under a mutex and as atomics. The
 * usual order is open(), then the offer and answer exchange with candidates, then close(), which
 * the destructor also calls.
 */
#include "features/calls/webrtc_peer.h"

#include "features/media/voice_capture.h"

#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <atomic>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace hv::calls {
namespace {

// A peer gets its source in its constructor, so changing this default does not touch a peer that
// already exists.
std::atomic<CallMediaSource> g_defaultSource{CallMediaSource::Devices};

// The result is the head of a pipeline description, so it must stay valid gst-launch syntax that "
// ! " can follow. Devices leaves the switch and uses the return below it; with no default label, a
// compiler can warn when a new enumerator is not handled.
QString audioSource(CallMediaSource s) {
  switch (s) {
  // A live source produces data at clock speed, as a real device does, instead of as fast as the
  // pipeline takes it.
  case CallMediaSource::TestPattern: return QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
  case CallMediaSource::MissingDevice: return QStringLiteral("alsasrc device=halvion-missing-device");
  case CallMediaSource::Devices: break;
  }
  return QStringLiteral("autoaudiosrc");
}

QString videoSource(CallMediaSource s) {
  switch (s) {
  case CallMediaSource::TestPattern: return QStringLiteral("videotestsrc is-live=true pattern=ball");
  case CallMediaSource::MissingDevice: return QStringLiteral("v4l2src device=halvion-missing-device");
  case CallMediaSource::Devices: break;
  }
  return QStringLiteral("autovideosrc");
}

// Pictures for the screen: 32-bit RGB that QImage reads without converting.
const char *const PICTURE_CAPS = "video/x-raw,format=BGRx";

// Copies a BGRx sample into an image that owns its pixels. A sample without caps, buffer or a
// positive size, or one whose buffer cannot be mapped, gives a null image, which takeSample() does
// not show.
QImage pictureOf(GstSample *sample) {
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer)
    return {};
  const GstStructure *st = gst_caps_get_structure(caps, 0);
  int w = 0, h = 0;
  if (!gst_structure_get_int(st, "width", &w) || !gst_structure_get_int(st, "height", &h) || w <= 0 || h <= 0)
    return {};
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
    return {};
  QImage out;
  // The row length comes from the buffer itself, so padded rows are read correctly. A 320 by 240
  // picture of 307200 bytes gives 1280, exactly 320 * 4; a shorter row would make QImage read past
  // the buffer, so such a picture stays null. The height was checked above, so the division cannot
  // be by zero. The copy() is needed because the mapped memory is only valid until the unmap.
  const int stride = int(map.size) / h;
  if (stride >= w * 4)
    out = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
  gst_buffer_unmap(buffer, &map);
  return out;
}

// Returns a description the caller must free, or null when the text does not parse.
GstWebRTCSessionDescription *parseDescription(const QString &type, const QString &sdp) {
  GstSDPMessage *msg = nullptr;
  if (gst_sdp_message_new(&msg) != GST_SDP_OK)
    return nullptr;
  const QByteArray text = sdp.toUtf8();
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()), msg) !=
      GST_SDP_OK) {
    gst_sdp_message_free(msg);
    return nullptr;
  }
  // Any type other than "offer" is treated as an answer.
  const GstWebRTCSDPType t = type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
  // The new description takes ownership of the message, so it is freed here only on the failure
  // path above.
  return gst_webrtc_session_description_new(t, msg);
}

} // namespace

// The match is exact and case-sensitive: "Pattern" gives nothing.
std::optional<CallMediaSource> callMediaSourceFromName(const QString &name) {
  if (name == QLatin1String("devices"))
    return CallMediaSource::Devices;
  if (name == QLatin1String("pattern"))
    return CallMediaSource::TestPattern;
  if (name == QLatin1String("missing"))
    return CallMediaSource::MissingDevice;
  return std::nullopt;
}
CallMediaSource defaultCallMediaSource() { return g_defaultSource.load(); }
void setDefaultCallMediaSource(CallMediaSource source) { g_defaultSource.store(source); }

QStringList webrtcRelayUris(const RelayServers &servers) {
  QStringList out;
  const QString user = QString::fromLatin1(QUrl::toPercentEncoding(servers.username));
  const QString pass = QString::fromLatin1(QUrl::toPercentEncoding(servers.password));
  for (const QString &uri : servers.uris) {
    QString scheme;
    if (uri.startsWith(QLatin1String("turns:")))
      scheme = QStringLiteral("turns");
    else if (uri.startsWith(QLatin1String("turn:")))
      scheme = QStringLiteral("turn");
    else
      continue;
    const QString rest = uri.mid(scheme.size() + 1);
    if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')))
      continue;
    out << scheme + QStringLiteral("://") + user + QLatin1Char(':') + pass + QLatin1Char('@') + rest;
  }
  return out;
}

// The first usable line for each codec wins, and a codec without one keeps its default. An offer
// with "a=rtpmap:109 opus/48000/2" and "a=rtpmap:120 VP8/90000" gives 109 and 120; the pattern
// ends after the clock rate, so the channel count "/2" does not matter.
PayloadTypes payloadTypesOf(const QString &offerSdp) {
  PayloadTypes out;
  static const QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) ([A-Za-z0-9]+)/(\\d+)"),
                                         QRegularExpression::MultilineOption);
  bool opus = false, vp8 = false;
  for (auto it = rtpmap.globalMatch(offerSdp); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString codec = m.captured(2).toUpper();
    // A number too large for an int becomes 0 and is dropped by the range check below.
    const int pt = m.captured(1).toInt();
    if (pt < 96 || pt > 127)
      continue; // dynamic numbers only
    if (!opus && codec == QLatin1String("OPUS") && m.captured(3) == QLatin1String("48000")) {
      out.opus = pt;
      opus = true;
    } else if (!vp8 && codec == QLatin1String("VP8") && m.captured(3) == QLatin1String("90000")) {
      out.vp8 = pt;
      vp8 = true;
    }
  }
  return out;
}

// Trimming removes the '\r' of SDP line ends, which would otherwise become part of the mid.
QStringList sdpMids(const QString &sdp) {
  QStringList mids;
  int section = -1;
  for (const QString &raw : sdp.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("m="))) {
      ++section;
      // The empty entry holds the place of a section without a mid, so that list positions stay
      // equal to m-line indexes. Mid lines before the first section are ignored.
      mids << QString();
    } else if (section >= 0 && line.startsWith(QLatin1String("a=mid:"))) {
      mids[section] = line.mid(6);
    }
  }
  return mids;
}

struct WebRtcPeer::Impl {
  WebRtcPeer *q = nullptr;
  GstElement *pipeline = nullptr;
  // Borrowed: the pipeline owns this element once open() has added it.
  GstElement *webrtc = nullptr;
  // This and the valve below are references of their own, released in close(). The valve is null
  // in a call without video.
  GstElement *micVolume = nullptr;
  GstElement *camValve = nullptr;

  // Runs `f` on the peer's thread, unless the peer is gone by then.
  template <typename F> void post(F f) {
    // `f` runs later and on another thread, so it must carry its data by value. It gets the peer
    // rather than Impl, because close() may have deleted Impl by the time it runs.
    QPointer<WebRtcPeer> peer(q);
    QMetaObject::invokeMethod(q, [peer, f]() { if (peer) f(peer.data()); }, Qt::QueuedConnection);
  }

  static void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer self) {
    auto *impl = static_cast<Impl *>(self);
    const QString text = QString::fromUtf8(candidate);
    const int index = int(mline);
    impl->post([text, index](WebRtcPeer *p) {
      IceCandidate c;
      c.candidate = text;
      c.sdpMLineIndex = index;
      // The mids are filled by a call that onDescription() queues before it sets the local
      // description, so they are normally known here. Without a mid for the section, the index
      // serves as its name: section 1 becomes "1".
      c.sdpMid = index < p->m_localMids.size() ? p->m_localMids.at(index) : QString::number(index);
      p->m_gathered << c;
      // Candidates come in bursts; one event carries a burst.
      if (!p->m_flushQueued) {
        // The first candidate starts the timer and later ones only join the list. With candidates
        // at 0, 30 and 120 ms, the first two go out together at about 100 ms, and the third starts
        // a new wait that ends at about 220 ms.
        p->m_flushQueued = true;
        QTimer::singleShot(100, p, [p] {
          p->m_flushQueued = false;
          const QList<IceCandidate> batch = std::exchange(p->m_gathered, {});
          if (!batch.isEmpty())
            emit p->localCandidatesGathered(batch);
        });
      }
    });
  }

  // Connected to the change notices of both properties, so it reads both and decides the same way
  // whichever one changed.
  static void onStateNotify(GstElement *webrtc, GParamSpec *, gpointer self) {
    auto *impl = static_cast<Impl *>(self);
    GstWebRTCPeerConnectionState pc = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &pc, "ice-connection-state", &ice, nullptr);
    if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
      impl->post([](WebRtcPeer *p) {
        // Both notices can find the connection up, and it can come up again after a drop; the flag
        // limits the signal to the first time. failed() has no such flag, so its receivers must
        // cope with getting it more than once.
        if (!p->m_connectedOnce) {
          p->m_connectedOnce = true;
          emit p->connected();
        }
      });
    else if (pc == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || ice == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
      impl->post([](WebRtcPeer *p) { emit p->failed(QStringLiteral("ice")); });
  }

  static GstPadProbeReturn countRtp(GstPad *, GstPadProbeInfo *, gpointer self) {
    // Runs on a streaming thread for each buffer. Relaxed order is enough because no other data
    // depends on the count.
    static_cast<Impl *>(self)->q->m_rtpPackets.fetchAndAddRelaxed(1);
    return GST_PAD_PROBE_OK;
  }
  static GstPadProbeReturn countAudio(GstPad *, GstPadProbeInfo *, gpointer self) {
    static_cast<Impl *>(self)->q->m_audioBuffers.fetchAndAddRelaxed(1);
    return GST_PAD_PROBE_OK;
  }

  // A decoded picture for the screen: the remote one (counted) or the own camera's.
  static GstFlowReturn takeSample(GstAppSink *sink, Impl *impl, bool remote) {
    GstSample *sample = gst_app_sink_pull_sample(sink);
    // No sample means the stream ended or the sink is stopping, which is not an error.
    if (!sample)
      return GST_FLOW_OK;
    const QImage img = pictureOf(sample);
    gst_sample_unref(sample);
    // Counted even when the picture turns out unreadable, so the count tells what was decoded, not
    // what was shown.
    if (remote)
      impl->q->m_videoFrames.fetchAndAddRelaxed(1);
    if (!img.isNull()) {
      {
        // The lock covers only the assignment, which shares the pixels instead of copying them, so
        // a reader hardly delays the streaming thread. It is released before the change signal is
        // queued.
        QMutexLocker lock(&impl->q->m_frameLock);
        (remote ? impl->q->m_remoteFrame : impl->q->m_localFrame) = img;
      }
      impl->post([remote](WebRtcPeer *p) {
        if (remote)
          emit p->remoteFrameChanged();
        else
          emit p->localFrameChanged();
      });
    }
    return GST_FLOW_OK;
  }
  static GstFlowReturn onRemoteSample(GstAppSink *sink, gpointer self) { return takeSample(sink, static_cast<Impl *>(self), true); }
  static GstFlowReturn onLocalSample(GstAppSink *sink, gpointer self) { return takeSample(sink, static_cast<Impl *>(self), false); }

  // Makes a sink that hands each picture to `onSample` on a streaming thread. The element comes
  // back without an owner; the caller adds it to a bin, which takes it.
  GstElement *pictureSink(GstFlowReturn (*onSample)(GstAppSink *, gpointer)) {
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstCaps *caps = gst_caps_from_string(PICTURE_CAPS);
    // Pictures are shown as they arrive rather than timed by the clock. At most two wait, and the
    // oldest is dropped when more come, so a slow consumer cannot hold up the stream.
    g_object_set(sink, "caps", caps, "emit-signals", FALSE, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks cb{};
    cb.new_sample = onSample;
    // The sink copies the callback table, so the local variable may go out of scope.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, this, nullptr);
    return sink;
  }

  // A decoded remote stream: pictures to the screen, sound to the speakers.
  static void onDecodedPad(GstElement *, GstPad *pad, gpointer self) {
    auto *impl = static_cast<Impl *>(self);
    // A pad that has not settled its format has no current caps; what it could produce is then
    // enough to tell video from audio.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
      caps = gst_pad_query_caps(pad, nullptr);
    const QString name = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
    gst_caps_unref(caps);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    GstElement *convert = nullptr;
    GstElement *sink = nullptr;
    GstElement *middle = nullptr;
    if (name.startsWith(QLatin1String("video/"))) {
      convert = gst_element_factory_make("videoconvert", nullptr);
      middle = gst_element_factory_make("videoscale", nullptr);
      sink = impl->pictureSink(onRemoteSample);
      impl->post([](WebRtcPeer *p) {
        p->m_remoteVideo = true;
        emit p->remoteTracksChanged();
      });
    } else if (name.startsWith(QLatin1String("audio/"))) {
      convert = gst_element_factory_make("audioconvert", nullptr);
      middle = gst_element_factory_make("audioresample", nullptr);
      sink = gst_element_factory_make("autoaudiosink", nullptr);
      if (sink)
        g_object_set(sink, "sync", FALSE, nullptr);
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countAudio, impl, nullptr);
    }
    // Also reached for a stream that is neither video nor audio, since nothing was made for it but
    // the queue. The elements are in no bin yet, so they must be released here.
    if (!convert || !middle || !sink || !queue) {
      for (GstElement *e : {queue, convert, middle, sink})
        if (e)
          gst_object_unref(e);
      return;
    }
    gst_bin_add_many(GST_BIN(impl->pipeline), queue, convert, middle, sink, nullptr);
    gst_element_link_many(queue, convert, middle, sink, nullptr);
    // Elements added to a running pipeline do not start by themselves. They are started before the
    // pad is linked, so that the first data meets elements ready to take it.
    for (GstElement *e : {queue, convert, middle, sink})
      gst_element_sync_state_with_parent(e);
    GstPad *in = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
  }

  // A remote track arrived (RTP, already decrypted): count it and decode it.
  static void onIncomingPad(GstElement *, GstPad *pad, gpointer self) {
    auto *impl = static_cast<Impl *>(self);
    // The signal is also raised for sink pads, which carry our own media and need no decoder.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
      return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countRtp, impl, nullptr);
    GstElement *decode = gst_element_factory_make("decodebin", nullptr);
    // Connected before the decoder starts, so that no decoded pad is missed.
    g_signal_connect(decode, "pad-added", G_CALLBACK(onDecodedPad), impl);
    gst_bin_add(GST_BIN(impl->pipeline), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad *in = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
  }

  static void onOffer(GstPromise *promise, gpointer self) { onDescription(promise, self, "offer"); }
  static void onAnswer(GstPromise *promise, gpointer self) { onDescription(promise, self, "answer"); }
  // Shared end of createOffer() and createAnswer(), called when the promise is settled, so the
  // wait returns at once. `field` is the name under which the reply holds the description; a reply
  // with an error lacks it, and the peer then reports "negotiation".
  static void onDescription(GstPromise *promise, gpointer self, const char *field) {
    auto *impl = static_cast<Impl *>(self);
    GstWebRTCSessionDescription *desc = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
      const GstStructure *reply = gst_promise_get_reply(promise);
      if (reply)
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    }
    // The description was read out as a copy, so it outlives the promise and is freed separately
    // at the end.
    gst_promise_unref(promise);
    if (!desc) {
      impl->post([](WebRtcPeer *p) { emit p->failed(QStringLiteral("negotiation")); });
      return;
    }
    gchar *text = gst_sdp_message_as_text(desc->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    const bool offer = std::strcmp(field, "offer") == 0;
    // The description goes out before its candidates, which follow setting it.
    impl->post([sdp, offer](WebRtcPeer *p) {
      // Set before the signal goes out and before any candidate is handled, because candidates
      // look up their mid here.
      p->m_localMids = sdpMids(sdp);
      if (offer)
        emit p->offerCreated(sdp);
      else
        emit p->answerCreated(sdp);
    });
    g_signal_emit_by_name(impl->webrtc, "set-local-description", desc, nullptr);
    gst_webrtc_session_description_free(desc);
  }

  // Errors raised while the pipeline runs, such as a device that disappears, arrive here. Emitting
  // through post() lets a receiver call close() without deleting Impl under this callback.
  static gboolean onBusMessage(GstBus *, GstMessage *msg, gpointer self) {
    auto *impl = static_cast<Impl *>(self);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError *err = nullptr;
      gst_message_parse_error(msg, &err, nullptr);
      const QString what = err ? QString::fromUtf8(err->message) : QStringLiteral("stream error");
      g_clear_error(&err);
      impl->post([what](WebRtcPeer *p) { emit p->failed(what); });
    }
    // Returning FALSE would remove the watch, and later errors would go unnoticed.
    return TRUE;
  }
};

// Only stores the settings; no device or pipeline is touched until open().
WebRtcPeer::WebRtcPeer(CallMediaSource source, RelayServers relays, QObject *parent)
    : QObject(parent), m_source(source), m_relays(std::move(relays)) {}

WebRtcPeer::~WebRtcPeer() { close(); }

// On an open peer this returns true and ignores its arguments. Each failure leaves `d` null, so
// the other methods do nothing and open() may be tried again.
bool WebRtcPeer::open(bool video, PayloadTypes payload) {
  if (d)
    return true;
  if (!media::initGstreamer(&m_error))
    return false;
  // Checked before anything is built, so that a missing plugin is reported by name instead of as a
  // pipeline that cannot be built.
  for (const char *needed : CALL_ELEMENTS)
    if (!media::gstElementAvailable(needed)) {
      m_error = QStringLiteral("missing GStreamer element ") + QLatin1String(needed);
      return false;
    }
  d = new Impl;
  d->q = this;
  d->pipeline = gst_pipeline_new("call");
  d->webrtc = gst_element_factory_make("webrtcbin", "webrtc");
  // All media shares one transport, so audio and video need one ICE connection between them.
  g_object_set(d->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  for (const QString &uri : webrtcRelayUris(m_relays)) {
    gboolean added = FALSE;
    g_signal_emit_by_name(d->webrtc, "add-turn-server", uri.toUtf8().constData(), &added);
  }
  gst_bin_add(GST_BIN(d->pipeline), d->webrtc);

  // The volume sits before the encoder, so muting sends silence and the stream goes on. The queue
  // at the end has a name because linkOut() looks it up. The arg() call applies only to this
  // literal and fills both of its %1 places.
  QString send = audioSource(m_source) +
                 QStringLiteral(" ! volume name=mic ! audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=%1"
                                " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=%1 ! queue name=audioout")
                     .arg(payload.opus);
  // The valve sits before the tee, so turning the camera off stops both the sent video and the own
  // view. A key frame comes at least every 30 frames, which is 2 seconds at 15 frames a second.
  // The own view's queue drops old pictures when full, so a slow screen cannot hold back the
  // branch that is sent.
  if (video)
    send += QStringLiteral(" ") + videoSource(m_source) +
            QStringLiteral(" ! videoconvert ! videoscale ! video/x-raw,width=640,height=480 ! videorate"
                           " ! video/x-raw,framerate=15/1 ! valve name=cam ! tee name=t"
                           " t. ! queue ! vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30 ! rtpvp8pay pt=%1"
                           " ! application/x-rtp,media=video,encoding-name=VP8,payload=%1 ! queue name=videoout"
                           " t. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! videoscale"
                           " ! video/x-raw,width=320,height=240 ! videoconvert ! ") +
            QLatin1String(PICTURE_CAPS) + QStringLiteral(" ! queue name=selfview");
  // The audio part has its number already, so only the video places are left to fill. With the
  // defaults the audio reads pt=111 and the video pt=96; leaving both parts open until here would
  // give them the same number.
  if (video)
    send = send.arg(payload.vp8);
  GError *err = nullptr;
  // FALSE keeps the parser from exposing unlinked pads by itself; linkOut() does that by name, so
  // each output is known for certain.
  GstElement *bin = gst_parse_bin_from_description(send.toUtf8().constData(), FALSE, &err);
  if (!bin) {
    m_error = err ? QString::fromUtf8(err->message) : QStringLiteral("cannot build the call pipeline");
    g_clear_error(&err);
    close();
    return false;
  }
  g_clear_error(&err); // a warning (a property a version lacks) leaves a usable bin
  gst_bin_add(GST_BIN(d->pipeline), bin);
  d->micVolume = gst_bin_get_by_name(GST_BIN(bin), "mic");
  d->camValve = gst_bin_get_by_name(GST_BIN(bin), "cam");
  // A pad inside a bin cannot be linked to an element outside it, so the named queue's output is
  // exposed through a ghost pad on the bin. The bin owns the ghost pad and the returned pointer is
  // borrowed.
  auto linkOut = [&](const char *name) {
    GstElement *out = gst_bin_get_by_name(GST_BIN(bin), name);
    GstPad *src = gst_element_get_static_pad(out, "src");
    GstPad *ghost = gst_ghost_pad_new(nullptr, src);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
    gst_object_unref(src);
    gst_object_unref(out);
    return ghost;
  };
  GstPad *audioOut = linkOut("audioout");
  // Requesting a sink pad makes `webrtcbin` set up the sending side for that track, so the pads
  // must exist before the transceiver loop below.
  GstPad *audioIn = gst_element_request_pad_simple(d->webrtc, "sink_%u");
  gst_pad_link(audioOut, audioIn);
  gst_object_unref(audioIn);
  if (video) {
    GstPad *videoOut = linkOut("videoout");
    GstPad *videoIn = gst_element_request_pad_simple(d->webrtc, "sink_%u");
    gst_pad_link(videoOut, videoIn);
    gst_object_unref(videoIn);
    GstPad *selfOut = linkOut("selfview");
    GstElement *self = d->pictureSink(Impl::onLocalSample);
    gst_bin_add(GST_BIN(d->pipeline), self);
    GstPad *selfIn = gst_element_get_static_pad(self, "sink");
    gst_pad_link(selfOut, selfIn);
    gst_object_unref(selfIn);
  }
  // Every track is sent and received, so the answer carries the other side's media too.
  GArray *transceivers = nullptr;
  g_signal_emit_by_name(d->webrtc, "get-transceivers", &transceivers);
  if (transceivers) {
    for (guint i = 0; i < transceivers->len; ++i)
      g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver *, i), "direction",
                   GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    g_array_unref(transceivers);
  }
  // The callbacks are connected before the pipeline starts, so that no early state change,
  // candidate or pad is lost.
  g_signal_connect(d->webrtc, "on-ice-candidate", G_CALLBACK(Impl::onIceCandidate), d);
  g_signal_connect(d->webrtc, "notify::connection-state", G_CALLBACK(Impl::onStateNotify), d);
  g_signal_connect(d->webrtc, "notify::ice-connection-state", G_CALLBACK(Impl::onStateNotify), d);
  g_signal_connect(d->webrtc, "pad-added", G_CALLBACK(Impl::onIncomingPad), d);
  GstBus *bus = gst_element_get_bus(d->pipeline);
  gst_bus_add_watch(bus, Impl::onBusMessage, d);
  gst_object_unref(bus);
  // Catches sources that fail at once. One that fails later, while the pipeline is still starting,
  // is reported through the bus and failed() instead.
  if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    m_error = QStringLiteral("the microphone or camera cannot be opened");
    close();
    return false;
  }
  return true;
}

// Returns at once; the result comes as offerCreated() or failed(). onDescription() releases the
// promise.
void WebRtcPeer::createOffer() {
  if (!d)
    return;
  GstPromise *p = gst_promise_new_with_change_func(Impl::onOffer, d, nullptr);
  g_signal_emit_by_name(d->webrtc, "create-offer", nullptr, p);
}

// Needs the remote offer to be set first. It may be called right after setRemoteDescription(), as
// `webrtcbin` handles the two in order.
void WebRtcPeer::createAnswer() {
  if (!d)
    return;
  GstPromise *p = gst_promise_new_with_change_func(Impl::onAnswer, d, nullptr);
  g_signal_emit_by_name(d->webrtc, "create-answer", nullptr, p);
}

// Text that does not parse is reported at once, from within this call, unlike the failures that
// come through post().
void WebRtcPeer::setRemoteDescription(const QString &type, const QString &sdp) {
  if (!d)
    return;
  GstWebRTCSessionDescription *desc = parseDescription(type, sdp);
  if (!desc) {
    emit failed(QStringLiteral("unreadable session description"));
    return;
  }
  GstPromise *p = gst_promise_new();
  g_signal_emit_by_name(d->webrtc, "set-remote-description", desc, p);
  gst_promise_interrupt(p); // nothing waits for it; the next step queues behind it
  gst_promise_unref(p);
  // The signal does not take the description over, so it is still ours to free.
  gst_webrtc_session_description_free(desc);
}

// The section is chosen by index alone; the mid of a candidate is not used here.
void WebRtcPeer::addRemoteCandidates(const QList<IceCandidate> &candidates) {
  if (!d)
    return;
  for (const IceCandidate &c : candidates) {
    if (c.candidate.isEmpty())
      continue; // the end of the list needs nothing from us
    QString line = c.candidate;
    if (line.startsWith(QLatin1String("a=")))
      line = line.mid(2);
    // The signal takes an unsigned index, and -1 would turn into 4294967295; negative values
    // therefore mean the first section.
    g_signal_emit_by_name(d->webrtc, "add-ice-candidate", guint(qMax(0, c.sdpMLineIndex)), line.toUtf8().constData());
  }
}

void WebRtcPeer::setMicrophoneMuted(bool muted) {
  if (d && d->micVolume)
    g_object_set(d->micVolume, "mute", muted ? TRUE : FALSE, nullptr);
}

// Has no effect in a call opened without video. While the camera is off, localFrame() keeps
// returning the last picture taken before.
void WebRtcPeer::setCameraOff(bool off) {
  if (d && d->camValve)
    g_object_set(d->camValve, "drop", off ? TRUE : FALSE, nullptr);
}

// May be called repeatedly and from a failed open(), which is why each member is checked. The last
// pictures and the counters are left as they are and can still be read afterwards.
void WebRtcPeer::close() {
  if (!d)
    return;
  // Clearing `d` first makes the other methods do nothing from here on.
  Impl *impl = std::exchange(d, nullptr);
  if (impl->pipeline) {
    // Stopping the pipeline ends its streaming threads, whose callbacks hold a raw pointer to
    // Impl; it must therefore come before the delete. The bus watch holds the same pointer and is
    // removed for the same reason.
    gst_element_set_state(impl->pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(impl->pipeline);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
  }
  if (impl->micVolume)
    gst_object_unref(impl->micVolume);
  if (impl->camValve)
    gst_object_unref(impl->camValve);
  if (impl->pipeline)
    gst_object_unref(impl->pipeline);
  delete impl;
}

QImage WebRtcPeer::remoteFrame() const {
  // A streaming thread may be replacing the picture. The returned image shares its pixels, and the
  // next picture replaces the member rather than drawing into it, so the caller's image does not
  // change.
  QMutexLocker lock(&m_frameLock);
  return m_remoteFrame;
}

QImage WebRtcPeer::localFrame() const {
  QMutexLocker lock(&m_frameLock);
  return m_localFrame;
}

} // namespace hv::calls
