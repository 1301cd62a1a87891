// The signalling of one Matrix VoIP call (m.call.* room events) as a pure state machine: room
// events, media results and expiry come in, and it answers with what to send, what to ask of
// the media engine and which timer to run. It does no I/O and reads no clock, so every path,
// bad input included, is testable as a sequence of inputs; `MatrixCall` carries the actions out.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace hv::calls {

// The library's call states, with the names the provider maps to its shown state.
enum class CallState { Fledgling, WaitLocalMedia, CreateOffer, InviteSent, CreateAnswer, Ringing, Connecting, Connected, Ended };
// "fledgling", "wait_local_media", "create_offer", "invite_sent", "create_answer", "ringing",
// "connecting", "connected", "ended".
QString callStateName(CallState state);

enum class CallDirection { Incoming, Outgoing };

// Why a call ended. The first six go out as m.call.hangup reasons; the others are local.
namespace end_reason {
inline const char *const USER_HANGUP = "user_hangup";
inline const char *const INVITE_TIMEOUT = "invite_timeout";
inline const char *const ICE_FAILED = "ice_failed";
inline const char *const USER_MEDIA_FAILED = "user_media_failed";
inline const char *const USER_BUSY = "user_busy";
inline const char *const UNKNOWN_ERROR = "unknown_error";
// The other side declined (m.call.reject).
inline const char *const REJECTED = "rejected";
// Another device of the own user answered first (m.call.select_answer chose it).
inline const char *const ANSWERED_ELSEWHERE = "answered_elsewhere";
// Glare: both sides called at once and the other call was kept.
inline const char *const REPLACED = "replaced";
} // namespace end_reason

namespace call_event {
inline const char *const INVITE = "m.call.invite";
inline const char *const ANSWER = "m.call.answer";
inline const char *const CANDIDATES = "m.call.candidates";
inline const char *const SELECT_ANSWER = "m.call.select_answer";
inline const char *const HANGUP = "m.call.hangup";
inline const char *const REJECT = "m.call.reject";
inline const char *const NEGOTIATE = "m.call.negotiate";
} // namespace call_event

// How long an invite we send rings before it times out.
inline constexpr qint64 CALL_INVITE_LIFETIME_MS = 60'000;

// Whether a room event's type is one of the signalling events above.
bool isCallEventType(const QString &type);

// One ICE candidate as the events carry it; an empty `candidate` ends the list.
struct IceCandidate {
  QString candidate;
  QString sdpMid;
  int sdpMLineIndex = 0;
  bool operator==(const IceCandidate &) const = default;
};

// What the machine asks for. `MatrixCall` runs each in order.
struct SendCallEvent {
  QString type;
  QJsonObject content;
};
struct OpenLocalMedia {
  bool video = false;
};
struct CreateOffer {};
struct CreateAnswer {};
struct SetRemoteDescription {
  QString type; // "offer" or "answer"
  QString sdp;
};
struct AddRemoteCandidates {
  QList<IceCandidate> candidates;
};
struct StartInviteTimer {
  qint64 ms = 0;
};
struct StopInviteTimer {};
struct CloseMedia {};
using CallAction = std::variant<SendCallEvent, OpenLocalMedia, CreateOffer, CreateAnswer, SetRemoteDescription,
                                AddRemoteCandidates, StartInviteTimer, StopInviteTimer, CloseMedia>;
using CallActions = QList<CallAction>;

// A room event as the machine reads it.
struct CallEventInput {
  QString type;
  QString sender;
  QJsonObject content;
  // Milliseconds the event has existed when it reached us (unsigned.age, else now − origin_server_ts).
  qint64 ageMs = 0;
};

// Glare, when an invite arrives in a room where this device's own outgoing call is not answered
// yet: a call still being prepared gives way; otherwise the lesser call ID is kept, so both
// sides keep the same call. `TakeIncoming`: end the own call (`replaced`) and answer theirs.
enum class GlareOutcome { KeepOwn, TakeIncoming };
GlareOutcome resolveGlare(CallState ownState, const QString &ownCallId, const QString &incomingCallId);

// The call ID an m.call.* content names ("" when it names none or not as a string).
QString callIdOf(const QJsonObject &content);

class CallMachine {
public:
  // A call this device places; `placeCall` starts it.
  static CallMachine outgoing(QString roomId, QString callId, QString ownUserId, QString ownPartyId,
                              qint64 lifetimeMs = CALL_INVITE_LIFETIME_MS);
  // A call from a received invite; nothing when the invite cannot start a call: no call ID, a
  // version that is neither the number 0 nor a string, no offer SDP, already expired, or sent by
  // the own user (another device of ours calling).
  static std::optional<CallMachine> incoming(QString roomId, const CallEventInput &invite, QString ownUserId,
                                             QString ownPartyId);

  CallActions placeCall(bool video, const QString &inviteeUserId = {});
  // An incoming call starts ringing: its expiry timer (what is left of the invite's lifetime).
  CallActions ring();
  CallActions answer(bool video);
  // Ends the call from this side; sends m.call.hangup (with `reason`) once an invite exists on
  // either side; nothing once ended.
  CallActions hangup(const QString &reason = QLatin1String(end_reason::USER_HANGUP));

  CallActions localMediaReady();
  CallActions localMediaFailed();
  CallActions offerCreated(const QString &sdp);
  CallActions answerCreated(const QString &sdp);
  // Local candidates gathered since the last call (sent as one m.call.candidates).
  CallActions localCandidates(const QList<IceCandidate> &candidates);
  CallActions iceConnected();
  CallActions iceFailed();
  CallActions inviteExpired();
  // Glare: the other side's invite (the lesser call ID) replaces this outgoing call, which ends
  // without a hangup (the other side drops its own greater call the same way).
  CallActions replaced();

  // A signalling event of this call (its call ID matches). Events that do not fit (wrong state,
  // another party, unknown shape) change nothing.
  CallActions onEvent(const CallEventInput &event);

  CallState state() const { return m_state; }
  CallDirection direction() const { return m_direction; }
  bool isVideo() const { return m_video; }
  // The other side's video in the invite (an incoming call's type).
  bool remoteOffersVideo() const { return m_remoteVideo; }
  QString roomId() const { return m_roomId; }
  QString callId() const { return m_callId; }
  QString remoteUserId() const { return m_remoteUserId; }
  QString endReason() const { return m_endReason; }
  // An incoming call's offer (the answer's codecs follow its payload numbers).
  QString remoteOfferSdp() const { return m_remoteOfferSdp; }
  // Who ended it: true when this side did (hangup, expiry of our invite, failure).
  bool endedLocally() const { return m_endedLocally; }
  // An outgoing call whose invite went out and that nobody answered yet (glare window).
  bool awaitingAnswer() const;

private:
  CallMachine() = default;
  QJsonObject base() const;
  CallActions end(const QString &reason, bool local, bool sendHangup);
  bool fromOpponent(const CallEventInput &event) const;

  QString m_roomId;
  QString m_callId;
  QString m_ownUserId;
  QString m_ownPartyId;
  CallDirection m_direction = CallDirection::Outgoing;
  CallState m_state = CallState::Fledgling;
  bool m_video = false;
  bool m_remoteVideo = false;
  QString m_inviteeUserId;
  QString m_remoteUserId;
  QString m_remotePartyId;
  // The remote side speaks version 0 (no party IDs, no select_answer).
  bool m_remoteLegacy = false;
  bool m_inviteExists = false;
  bool m_answerChosen = false;
  bool m_remoteDescriptionSet = false;
  qint64 m_lifetimeMs = CALL_INVITE_LIFETIME_MS;
  QString m_remoteOfferSdp;
  // Remote candidates that came before the remote description was set, by party.
  QList<QPair<QString, IceCandidate>> m_earlyCandidates;
  // Own candidates gathered before the own description went out (sent right after it).
  QList<IceCandidate> m_pendingLocalCandidates;
  bool m_ownDescriptionSent = false;
  QString m_endReason;
  bool m_endedLocally = false;
};

} // namespace hv::calls
