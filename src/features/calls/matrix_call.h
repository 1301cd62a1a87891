// The library's one-to-one call: the signalling machine of one call bound to the client (its
// events are sent into the room), to a `webrtcbin` peer (its media) and to the invite timer.
// `CallManager` makes them and routes the room's m.call.* events to them.
#pragma once

#include "features/calls/call_machine.h"
#include "features/calls/webrtc_peer.h"

#include "matrix/client.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>


namespace hv::calls {

class MatrixCall : public QObject {
  Q_OBJECT
public:
  MatrixCall(matrix::Client *client, CallMachine machine, CallMediaSource source, QObject *parent = nullptr);
  ~MatrixCall() override;

  QString callId() const { return m_machine.callId(); }
  QString roomId() const { return m_machine.roomId(); }
  CallState state() const { return m_machine.state(); }
  QString stateName() const { return callStateName(m_machine.state()); }
  CallDirection direction() const { return m_machine.direction(); }
  // The call's type: an incoming call's from its invite, an outgoing one's as placed.
  bool isVideoCall() const;
  QString remoteUserId() const { return m_machine.remoteUserId(); }
  QString endReason() const { return m_machine.endReason(); }
  const CallMachine &machine() const { return m_machine; }
  // The media of the call (null before it opened and after it closed).
  WebRtcPeer *media() const { return m_peer.get(); }

  // Relay servers the media uses; set before placing or answering.
  void setRelayServers(RelayServers relays) { m_relays = std::move(relays); }
  void placeCall(bool video, const QString &inviteeUserId = {});
  void answer(bool video);
  void hangup(const QString &reason = QLatin1String(end_reason::USER_HANGUP));
  void setMicrophoneMuted(bool muted);
  void setLocalVideoMuted(bool off);
  // Screen sharing is not offered by this media engine: asking for it answers false.
  bool setScreensharingEnabled(bool enabled);

  // An incoming call starts ringing (its invite's expiry runs from here).
  void startRinging() { run(m_machine.ring()); }
  void handleEvent(const CallEventInput &event);
  // Glare: the other side's call replaces this one.
  void replace();

signals:
  void stateChanged(const QString &state, const QString &previous);
  // The call ended (the state is "ended"); emitted once.
  void hungUp();
  // Remote or local tracks or pictures changed: views bind again.
  void feedsChanged();

private:
  void run(const CallActions &actions);
  bool openMedia(bool video);

  QPointer<matrix::Client> m_client;
  CallMachine m_machine;
  CallMediaSource m_source;
  RelayServers m_relays;
  std::unique_ptr<WebRtcPeer> m_peer;
  QTimer m_inviteTimer;
  bool m_micMuted = false;
  bool m_cameraOff = false;
  bool m_hungUpSignalled = false;
  CallState m_reportedState = CallState::Fledgling;
};

// The client's calls: places new ones, rings for invites in the client's rooms (resolving glare),
// hands every later m.call.* event to its call, and forgets calls that ended.
class CallManager : public QObject {
  Q_OBJECT
public:
  explicit CallManager(matrix::Client *client, QObject *parent = nullptr);
  ~CallManager() override;

  // Whether calls can run here (GStreamer with `webrtcbin` and the codecs is installed).
  static bool voipSupported();

  // A new outgoing call in the room, not placed yet; null without a client or for an unknown room.
  MatrixCall *createCall(const QString &roomId);
  MatrixCall *call(const QString &callId) const { return m_calls.value(callId); }
  QList<MatrixCall *> calls() const { return m_calls.values(); }
  // How long invites of new calls ring (the usual minute unless a test shortens it).
  void setInviteLifetime(qint64 ms) { m_lifetimeMs = ms; }

  // One room event (the change sets reach here through `changesApplied`; tests feed events directly).
  void handleRoomEvent(const QString &roomId, const QJsonObject &event);

signals:
  // A new call rings (not for invites that glare resolved into an automatic answer).
  void incomingCall(hv::calls::MatrixCall *call);

private:
  void onChanges(const matrix::ChangeSet &changes);
  void adopt(MatrixCall *call);

  QPointer<matrix::Client> m_client;
  CallMediaSource m_source;
  qint64 m_lifetimeMs = CALL_INVITE_LIFETIME_MS;
  QHash<QString, MatrixCall *> m_calls;
  // Calls that ended and events already handled: a late or repeated event never revives a call.
  QSet<QString> m_endedCalls;
  QSet<QString> m_seenEvents;
};

} // namespace hv::calls
