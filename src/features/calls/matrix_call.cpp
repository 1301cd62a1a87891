/*
 * Feeds what happens around a call (user requests, room events, media signals, the invite timer)
 * into a CallMachine and carries out the actions it returns. MatrixCall::run is where those
 * actions take effect, and outcomes such as media that failed to open go back into the machine
 * from there. CallManager sits above: it filters out repeated events and events of ended calls,
 * routes the rest by call id, and settles the case of both sides calling at once. When a call
 * signals hungUp, the manager remembers its id, forgets the call and deletes it later.
 */
#include "features/calls/matrix_call.h"

#include "core/logger.h"
#include "features/media/voice_capture.h"
#include "matrix/change_set.h"
#include "matrix/client.h"

#include <QDateTime>
#include <QUuid>


namespace hv::calls {
namespace {

const log::PlainLogger &callLog() {
  static const log::PlainLogger log = log::createLogger(QStringLiteral("Calls"));
  return log;
}

// Merges several lambdas into one visitor, so std::visit picks the lambda by action type. There is
// no catch-all in run(), so a new action type without a matching lambda fails to compile.
template <class... Ts> struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

CallEventInput inputOf(const QJsonObject &event) {
  CallEventInput in;
  in.type = event.value(QLatin1String("type")).toString();
  in.sender = event.value(QLatin1String("sender")).toString();
  in.content = event.value(QLatin1String("content")).toObject();
  const QJsonValue ts = event.value(QLatin1String("origin_server_ts"));
  const QJsonValue age = event.value(QLatin1String("unsigned")).toObject().value(QLatin1String("age"));
  // The server timestamp is preferred and measured against the local clock: sent at 940000 and
  // read at 1000000 gives an age of 60000 ms. A timestamp ahead of the local clock gives 0, not a
  // negative age. With neither value present, ageMs keeps its default.
  if (ts.isDouble())
    in.ageMs = qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - qint64(ts.toDouble()));
  else if (age.isDouble())
    in.ageMs = qMax<qint64>(0, qint64(age.toDouble()));
  return in;
}

} // namespace

// m_reportedState reads the member m_machine, because the parameter has been moved from by then.
// This relies on m_machine being declared before m_reportedState in the class.
MatrixCall::MatrixCall(matrix::Client *client, CallMachine machine, CallMediaSource source, QObject *parent)
    : QObject(parent), m_client(client), m_machine(std::move(machine)), m_source(source),
      m_reportedState(m_machine.state()) {
  m_inviteTimer.setSingleShot(true);
  connect(&m_inviteTimer, &QTimer::timeout, this, [this] { run(m_machine.inviteExpired()); });
}

MatrixCall::~MatrixCall() = default;

bool MatrixCall::isVideoCall() const {
  return m_machine.direction() == CallDirection::Incoming ? m_machine.remoteOffersVideo() : m_machine.isVideo();
}

// These five have one shape: the machine decides, run() acts. Signals such as stateChanged and
// hungUp can therefore fire before the method returns to its caller.
void MatrixCall::placeCall(bool video, const QString &inviteeUserId) { run(m_machine.placeCall(video, inviteeUserId)); }
void MatrixCall::answer(bool video) { run(m_machine.answer(video)); }
void MatrixCall::hangup(const QString &reason) { run(m_machine.hangup(reason)); }
void MatrixCall::handleEvent(const CallEventInput &event) { run(m_machine.onEvent(event)); }
void MatrixCall::replace() { run(m_machine.replaced()); }

void MatrixCall::setMicrophoneMuted(bool muted) {
  // Kept even without a peer, because openMedia() applies the stored value to the peer it creates.
  m_micMuted = muted;
  if (m_peer)
    m_peer->setMicrophoneMuted(muted);
}

void MatrixCall::setLocalVideoMuted(bool off) {
  m_cameraOff = off;
  if (m_peer)
    m_peer->setCameraOff(off);
  emit feedsChanged();
}

bool MatrixCall::setScreensharingEnabled(bool) { return false; }

bool MatrixCall::openMedia(bool video) {
  m_peer = std::make_unique<WebRtcPeer>(m_source, m_relays);
  WebRtcPeer *p = m_peer.get();
  // Connected before open() so that nothing the peer emits while opening is lost. Each result goes
  // through the machine and back into run(), which is how a created offer can become an event sent
  // to the room.
  connect(p, &WebRtcPeer::offerCreated, this, [this](const QString &sdp) { run(m_machine.offerCreated(sdp)); });
  connect(p, &WebRtcPeer::answerCreated, this, [this](const QString &sdp) { run(m_machine.answerCreated(sdp)); });
  connect(p, &WebRtcPeer::localCandidatesGathered, this,
          [this](const QList<IceCandidate> &c) { run(m_machine.localCandidates(c)); });
  connect(p, &WebRtcPeer::connected, this, [this] { run(m_machine.iceConnected()); });
  connect(p, &WebRtcPeer::failed, this, [this](const QString &what) {
    callLog().warn(QStringLiteral("call media failed: ") + what);
    run(m_machine.iceFailed());
  });
  connect(p, &WebRtcPeer::remoteTracksChanged, this, &MatrixCall::feedsChanged);
  // An answer has to use the payload type numbers the offer assigned, so an incoming call reads
  // them from the remote SDP. An outgoing call has no offer to follow and passes the defaults.
  const PayloadTypes payload = m_machine.direction() == CallDirection::Incoming
                                   ? payloadTypesOf(m_machine.remoteOfferSdp())
                                   : PayloadTypes{};
  if (!p->open(video, payload)) {
    callLog().warn(QStringLiteral("call media did not open: ") + p->error());
    m_peer.reset();
    return false;
  }
  // Applies mute choices made before there was a peer, for example when a call is answered with
  // the camera off.
  p->setMicrophoneMuted(m_micMuted);
  p->setCameraOff(m_cameraOff);
  emit feedsChanged();
  return true;
}

// Works in a fixed order: carry out the actions, report a changed state, signal the end once, then
// run the follow-up actions by recursion.
void MatrixCall::run(const CallActions &actions) {
  // An action may feed the machine again (media that fails to open); those run after these.
  CallActions follow;
  for (const CallAction &action : actions) {
    std::visit(Overloaded{
                   [&](const SendCallEvent &a) {
                     // The client is a QPointer and may be destroyed before the call; the event is
                     // then dropped.
                     if (m_client)
                       m_client->sendEvent(roomId(), a.type, a.content);
                   },
                   [&](const OpenLocalMedia &a) {
                     if (openMedia(a.video))
                       follow << m_machine.localMediaReady();
                     else
                       follow << m_machine.localMediaFailed();
                   },
                   [&](const CreateOffer &) {
                     if (m_peer)
                       m_peer->createOffer();
                   },
                   [&](const CreateAnswer &) {
                     if (m_peer)
                       m_peer->createAnswer();
                   },
                   [&](const SetRemoteDescription &a) {
                     if (m_peer)
                       m_peer->setRemoteDescription(a.type, a.sdp);
                   },
                   [&](const AddRemoteCandidates &a) {
                     if (m_peer)
                       m_peer->addRemoteCandidates(a.candidates);
                   },
                   [&](const StartInviteTimer &a) { m_inviteTimer.start(int(qBound<qint64>(0, a.ms, qint64(3600000)))); },
                   [&](const StopInviteTimer &) { m_inviteTimer.stop(); },
                   [&](const CloseMedia &) {
                     if (m_peer) {
                       callLog().debug(QStringLiteral("call media closed after %1 RTP packets, %2 pictures and %3 "
                                                      "sound buffers received")
                                           .arg(m_peer->receivedRtpPackets())
                                           .arg(m_peer->decodedVideoFrames())
                                           .arg(m_peer->decodedAudioBuffers()));
                       m_peer->close();
                       // Deleted later: a queued signal of the peer may be what brought us here.
                       m_peer.release()->deleteLater();
                       // By now m_peer is empty, so views that react to this get null from media()
                       // and let go of the closed peer.
                       emit feedsChanged();
                     }
                   },
               },
               action);
  }
  // The machine changed state when it made these actions: report against the last state told.
  const CallState after = m_machine.state();
  // Follow-ups have already moved the machine during the loop, so several steps can collapse into
  // one report: from A through B to C is told as C with previous A.
  if (after != m_reportedState) {
    // Updated before the signal goes out, so a slot that re-enters run() doesn't report the same
    // change again.
    const CallState previous = std::exchange(m_reportedState, after);
    emit stateChanged(callStateName(after), callStateName(previous));
  }
  if (after == CallState::Ended && !m_hungUpSignalled) {
    m_hungUpSignalled = true;
    callLog().info(QStringLiteral("call ended: %1 (%2)")
                       .arg(m_machine.endReason(), m_machine.endedLocally() ? QStringLiteral("here") : QStringLiteral("by the other side")));
    emit hungUp();
  }
  if (!follow.isEmpty())
    run(follow);
}

CallManager::CallManager(matrix::Client *client, QObject *parent)
    : QObject(parent), m_client(client), m_source(defaultCallMediaSource()) {
  if (client)
    connect(client, &matrix::Client::changesApplied, this, &CallManager::onChanges);
}

CallManager::~CallManager() {
  // Calls still running end with the client; the other side is told.
  for (MatrixCall *c : std::as_const(m_calls))
    c->hangup();
}

bool CallManager::voipSupported() {
  // Worked out once per process: GStreamer elements installed later are not noticed until a
  // restart.
  static const bool supported = [] {
    QString why;
    if (!media::initGstreamer(&why))
      return false;
    for (const char *needed : CALL_ELEMENTS)
      if (!media::gstElementAvailable(needed))
        return false;
    return true;
  }();
  return supported;
}

void CallManager::adopt(MatrixCall *call) {
  m_calls.insert(call->callId(), call);
  // The id is remembered so that late events can't start the call again. Deletion is deferred
  // because hungUp is emitted from inside the call's own run(), which still uses the object
  // afterwards.
  connect(call, &MatrixCall::hungUp, this, [this, call] {
    m_endedCalls.insert(call->callId());
    m_calls.remove(call->callId());
    call->deleteLater();
  });
}

MatrixCall *CallManager::createCall(const QString &roomId) {
  if (!m_client || !m_client->room(roomId))
    return nullptr;
  // Milliseconds followed by 12 hex digits of a random UUID, so two calls made in the same
  // millisecond still get different ids.
  const QString callId = QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
  auto *call = new MatrixCall(m_client, CallMachine::outgoing(roomId, callId, m_client->userId(), m_client->deviceId(), m_lifetimeMs),
                              m_source, this);
  adopt(call);
  return call;
}

void CallManager::handleRoomEvent(const QString &roomId, const QJsonObject &event) {
  if (!m_client)
    return;
  const QString type = event.value(QLatin1String("type")).toString();
  // Checked before the event id is remembered. An event still encrypted must not count as seen, or
  // its decrypted form arriving through onChanges would be dropped.
  if (!isCallEventType(type))
    return;
  const QString eventId = event.value(QLatin1String("event_id")).toString();
  if (!eventId.isEmpty()) {
    if (m_seenEvents.contains(eventId))
      return;
    m_seenEvents.insert(eventId);
  }
  const CallEventInput in = inputOf(event);
  const QString callId = callIdOf(in.content);
  if (callId.isEmpty() || m_endedCalls.contains(callId))
    return;
  // A repeated invite for a known call id also ends up here, so it never creates a second call.
  if (MatrixCall *existing = m_calls.value(callId)) {
    existing->handleEvent(in);
    return;
  }
  if (type != QLatin1String(call_event::INVITE))
    return; // candidates, answers or hangups of a call we never had
  std::optional<CallMachine> machine = CallMachine::incoming(roomId, in, m_client->userId(), m_client->deviceId());
  if (!machine) {
    callLog().info(QStringLiteral("call invite ignored: ") + callId);
    return;
  }
  // Glare: our own unanswered call to the same room.
  for (MatrixCall *own : std::as_const(m_calls)) {
    // Every path past this check returns, which matters because adopting or replacing a call
    // changes m_calls while the loop is iterating over it.
    if (own->roomId() != roomId || !own->machine().awaitingAnswer())
      continue;
    if (resolveGlare(own->state(), own->callId(), callId) == GlareOutcome::KeepOwn) {
      m_endedCalls.insert(callId); // the other side gives up theirs the same way
      return;
    }
    const bool video = own->machine().isVideo();
    own->replace();
    auto *call = new MatrixCall(m_client, std::move(*machine), m_source, this);
    adopt(call);
    call->startRinging();
    call->answer(video);
    return;
  }
  auto *call = new MatrixCall(m_client, std::move(*machine), m_source, this);
  // Adopted before ringing, so a call that ends at once is already wired for cleanup.
  adopt(call);
  call->startRinging();
  emit incomingCall(call);
}

void CallManager::onChanges(const matrix::ChangeSet &changes) {
  if (!m_client)
    return;
  for (const matrix::RoomChanges &rc : changes.rooms()) {
    for (const QJsonObject &e : rc.newEvents)
      handleRoomEvent(rc.roomId, e);
    if (rc.changedEvents.isEmpty())
      continue;
    // Decrypted call events come as events changed in place.
    const matrix::Room *room = m_client->room(rc.roomId);
    if (!room)
      continue;
    // Only events that arrived encrypted and now read as call events are passed on; other in-place
    // changes are skipped, and repeats stop at m_seenEvents.
    for (const QString &id : rc.changedEvents)
      if (const matrix::TimelineItem *item = room->findEvent(id);
          item && !item->encrypted.isEmpty() && isCallEventType(item->event.type()))
        handleRoomEvent(rc.roomId, item->event.object());
  }
}

} // namespace hv::calls
