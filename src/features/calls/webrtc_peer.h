// The media side of one call: a GStreamer `webrtcbin` peer connection with the local
// microphone and camera (or test sources) sent as Opus and VP8, the remote tracks decoded (video
// handed over as pictures, sound played), ICE through the given relay servers. Lives on the
// interface thread; GStreamer's threads reach it only through queued calls.
#pragma once

#include "features/calls/call_machine.h"

#include <QAtomicInteger>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv::calls {

// The GStreamer elements a call needs (the peer connection, ICE, DTLS-SRTP, the codecs).
inline constexpr const char *CALL_ELEMENTS[] = {"webrtcbin", "nicesrc", "dtlssrtpenc", "opusenc", "rtpopuspay", "vp8enc", "rtpvp8pay"};

// Where the sound and the picture come from. Only the devices are for users; the test pattern
// (a tone and a moving picture) stands in for them where there are none (tests, screenshots,
// the demo), and the missing device makes opening fail as a camera that is not there would.
enum class CallMediaSource { Devices, TestPattern, MissingDevice };
// "devices", "pattern", "missing"; nothing for any other name.
std::optional<CallMediaSource> callMediaSourceFromName(const QString &name);
CallMediaSource defaultCallMediaSource();
void setDefaultCallMediaSource(CallMediaSource source);

// Relay servers from the homeserver (`uris` as it gives them: "turn:host:port?transport=udp").
struct RelayServers {
  QStringList uris;
  QString username;
  QString password;
};
// The relay URIs as `webrtcbin` takes them, credentials inside (percent-encoded); "turn:" and
// "turns:" only, others are left out.
QStringList webrtcRelayUris(const RelayServers &servers);

// Payload numbers of Opus and VP8 in an offer (the answer sends with the offerer's numbers; 111
// and 96 when the offer names none).
struct PayloadTypes {
  int opus = 111;
  int vp8 = 96;
  bool operator==(const PayloadTypes &) const = default;
};
PayloadTypes payloadTypesOf(const QString &offerSdp);

// The `a=mid` of each media section of an SDP, in order (candidates name their section by both).
QStringList sdpMids(const QString &sdp);

class WebRtcPeer : public QObject {
  Q_OBJECT
public:
  WebRtcPeer(CallMediaSource source, RelayServers relays, QObject *parent = nullptr);
  ~WebRtcPeer() override;

  // Builds the pipeline with the local tracks (audio, and video when asked) and starts it.
  // False when the sources cannot be opened or an element is missing (`error` says which).
  bool open(bool video, PayloadTypes payload = {});
  QString error() const { return m_error; }

  void createOffer();
  void createAnswer();
  void setRemoteDescription(const QString &type, const QString &sdp);
  void addRemoteCandidates(const QList<IceCandidate> &candidates);
  void setMicrophoneMuted(bool muted);
  void setCameraOff(bool off);
  void close();

  // What arrived from the other side: RTP packets of every track, decoded pictures, decoded
  // sound buffers (the tests measure media with these).
  int receivedRtpPackets() const { return m_rtpPackets.loadRelaxed(); }
  int decodedVideoFrames() const { return m_videoFrames.loadRelaxed(); }
  int decodedAudioBuffers() const { return m_audioBuffers.loadRelaxed(); }
  bool remoteHasVideo() const { return m_remoteVideo; }
  // The newest remote picture and the newest picture of the own camera (null before the first).
  QImage remoteFrame() const;
  QImage localFrame() const;

signals:
  void offerCreated(const QString &sdp);
  void answerCreated(const QString &sdp);
  void localCandidatesGathered(const QList<hv::calls::IceCandidate> &candidates);
  void connected();
  void failed(const QString &what);
  void remoteFrameChanged();
  void localFrameChanged();
  void remoteTracksChanged();

private:
  struct Impl;
  friend struct Impl;
  Impl *d = nullptr;
  CallMediaSource m_source;
  RelayServers m_relays;
  QString m_error;
  QStringList m_localMids;
  bool m_remoteVideo = false;
  bool m_connectedOnce = false;
  QAtomicInteger<int> m_rtpPackets{0};
  QAtomicInteger<int> m_videoFrames{0};
  QAtomicInteger<int> m_audioBuffers{0};
  mutable QMutex m_frameLock;
  QImage m_remoteFrame;
  QImage m_localFrame;
  QList<IceCandidate> m_gathered;
  bool m_flushQueued = false;
};

} // namespace hv::calls
