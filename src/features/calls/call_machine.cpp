/*
 * Runs one call as a state machine without doing any input or output itself: each method takes an
 * event, updates the state and returns the actions the caller has to carry out in list order. An
 * outgoing call goes from local media to offer, invite and answer; an incoming one starts out
 * ringing and goes from local media to its own answer. From there both share connecting, connected
 * and ended. Results of actions come back as further calls, such as localMediaReady() or
 * offerCreated(), and calls that do not fit the current state return no actions.
 */
#include "features/calls/call_machine.h"

#include <QSet>

namespace hv::calls {
namespace {

const QString VERSION = QStringLiteral("1");

// The version field: the number 0 (the first protocol) or a string (this one, or a later one,
// which is read as this one); anything else is not a call event we can trust.
enum class Version { Invalid, Legacy, Current };
// The type matters as well as the value: the string "1" is current, the number 1 is invalid.
Version versionOf(const QJsonObject &content) {
  const QJsonValue v = content.value(QLatin1String("version"));
  if (v.isString())
    return Version::Current;
  if (v.isDouble() && v.toDouble() == 0)
    return Version::Legacy;
  return Version::Invalid;
}

// A missing party ID reads as an empty string, which then compares like any other ID.
QString partyOf(const QJsonObject &content) { return content.value(QLatin1String("party_id")).toString(); }

// Missing, non-string and empty all come out as an empty string, so callers need a single
// isEmpty() test.
QString sdpOf(const QJsonObject &description) {
  const QJsonValue v = description.value(QLatin1String("sdp"));
  return v.isString() ? v.toString() : QString();
}

QList<IceCandidate> candidatesOf(const QJsonObject &content) {
  QList<IceCandidate> out;
  for (const QJsonValue &v : content.value(QLatin1String("candidates")).toArray()) {
    const QJsonObject c = v.toObject();
    if (!c.value(QLatin1String("candidate")).isString())
      continue; // a malformed entry is skipped; the others still help
    // Only the candidate text is required; a missing sdpMid becomes empty and a missing line index
    // becomes 0.
    IceCandidate ic;
    ic.candidate = c.value(QLatin1String("candidate")).toString();
    ic.sdpMid = c.value(QLatin1String("sdpMid")).toString();
    ic.sdpMLineIndex = c.value(QLatin1String("sdpMLineIndex")).toInt();
    out << ic;
  }
  return out;
}

QJsonArray candidatesJson(const QList<IceCandidate> &candidates) {
  QJsonArray out;
  for (const IceCandidate &c : candidates)
    out.append(QJsonObject{{QStringLiteral("candidate"), c.candidate},
                           {QStringLiteral("sdpMid"), c.sdpMid},
                           {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex}});
  return out;
}

// A hangup reason the other side gave, as one of ours (anything unknown is an unknown error).
QString remoteReason(const QJsonObject &content) {
  static const QSet<QString> known{QLatin1String(end_reason::USER_HANGUP),    QLatin1String(end_reason::INVITE_TIMEOUT),
                                   QLatin1String(end_reason::ICE_FAILED),     QLatin1String(end_reason::USER_MEDIA_FAILED),
                                   QLatin1String(end_reason::USER_BUSY),      QLatin1String(end_reason::UNKNOWN_ERROR),
                                   QStringLiteral("ice_timeout"),             QLatin1String(end_reason::REPLACED)};
  const QJsonValue r = content.value(QLatin1String("reason"));
  // A hangup without a usable reason is read as an ordinary one by the user, unlike an unknown
  // word, which becomes an unknown error.
  if (!r.isString() || r.toString().isEmpty())
    return QLatin1String(end_reason::USER_HANGUP);
  return known.contains(r.toString()) ? r.toString() : QLatin1String(end_reason::UNKNOWN_ERROR);
}

} // namespace

QString callStateName(CallState state) {
  switch (state) {
  case CallState::Fledgling: return QStringLiteral("fledgling");
  case CallState::WaitLocalMedia: return QStringLiteral("wait_local_media");
  case CallState::CreateOffer: return QStringLiteral("create_offer");
  case CallState::InviteSent: return QStringLiteral("invite_sent");
  case CallState::CreateAnswer: return QStringLiteral("create_answer");
  case CallState::Ringing: return QStringLiteral("ringing");
  case CallState::Connecting: return QStringLiteral("connecting");
  case CallState::Connected: return QStringLiteral("connected");
  case CallState::Ended: return QStringLiteral("ended");
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new state lacks its name.
  return QStringLiteral("ended");
}

bool isCallEventType(const QString &type) {
  static const QSet<QString> types{QLatin1String(call_event::INVITE),        QLatin1String(call_event::ANSWER),
                                   QLatin1String(call_event::CANDIDATES),    QLatin1String(call_event::SELECT_ANSWER),
                                   QLatin1String(call_event::HANGUP),        QLatin1String(call_event::REJECT),
                                   QLatin1String(call_event::NEGOTIATE)};
  return types.contains(type);
}

QString callIdOf(const QJsonObject &content) {
  const QJsonValue v = content.value(QLatin1String("call_id"));
  return v.isString() ? v.toString() : QString();
}

GlareOutcome resolveGlare(CallState ownState, const QString &ownCallId, const QString &incomingCallId) {
  if (ownState == CallState::Fledgling || ownState == CallState::WaitLocalMedia || ownState == CallState::CreateOffer)
    return GlareOutcome::TakeIncoming; // ours never went out
  // Both sides must reach the same choice without talking to each other, so the IDs are compared
  // by their UTF-8 bytes and the smaller one survives. With own "b7" and incoming "a3" this side
  // takes the incoming call; the other side, seeing "a3" as its own, keeps it.
  return incomingCallId.toUtf8() < ownCallId.toUtf8() ? GlareOutcome::TakeIncoming : GlareOutcome::KeepOwn;
}

CallMachine CallMachine::outgoing(QString roomId, QString callId, QString ownUserId, QString ownPartyId,
                                  qint64 lifetimeMs) {
  CallMachine m;
  m.m_lifetimeMs = lifetimeMs;
  m.m_roomId = std::move(roomId);
  m.m_callId = std::move(callId);
  m.m_ownUserId = std::move(ownUserId);
  m.m_ownPartyId = std::move(ownPartyId);
  // No opponent is set here: several devices may answer, and onEvent() fills in the user and party
  // of the one whose answer is taken.
  m.m_direction = CallDirection::Outgoing;
  return m;
}

std::optional<CallMachine> CallMachine::incoming(QString roomId, const CallEventInput &invite, QString ownUserId,
                                                 QString ownPartyId) {
  const QJsonObject &c = invite.content;
  const Version version = versionOf(c);
  const QString callId = callIdOf(c);
  const QString sdp = sdpOf(c.value(QLatin1String("offer")).toObject());
  // An invite from our own user ID is refused too, so a call placed on another of our devices does
  // not ring here.
  if (invite.type != QLatin1String(call_event::INVITE) || version == Version::Invalid || callId.isEmpty() ||
      sdp.isEmpty() || invite.sender.isEmpty() || invite.sender == ownUserId)
    return std::nullopt;
  const QJsonValue lifetime = c.value(QLatin1String("lifetime"));
  // A missing, non-numeric, zero or negative lifetime falls back to the default.
  const qint64 lifetimeMs = lifetime.isDouble() && lifetime.toDouble() > 0 ? qint64(lifetime.toDouble()) : CALL_INVITE_LIFETIME_MS;
  if (invite.ageMs >= lifetimeMs)
    return std::nullopt; // rang out before we saw it
  // An invite meant for someone else in the room is not ours to ring.
  const QJsonValue invitee = c.value(QLatin1String("invitee"));
  // An invite that names nobody rings for whoever receives it in the room.
  if (invitee.isString() && invitee.toString() != ownUserId)
    return std::nullopt;
  CallMachine m;
  m.m_roomId = std::move(roomId);
  m.m_callId = callId;
  m.m_ownUserId = std::move(ownUserId);
  m.m_ownPartyId = std::move(ownPartyId);
  m.m_direction = CallDirection::Incoming;
  m.m_state = CallState::Ringing;
  m.m_remoteUserId = invite.sender;
  m.m_remotePartyId = partyOf(c);
  m.m_remoteLegacy = version == Version::Legacy;
  m.m_remoteOfferSdp = sdp;
  // Video is recognised by a video media line in the offer's SDP.
  m.m_remoteVideo = sdp.contains(QLatin1String("m=video"));
  // The other side already knows of this call, so ending it locally has to send a hangup.
  m.m_inviteExists = true;
  m.m_answerChosen = true; // the caller is the one opponent
  // Only the rest of the lifetime is left to ring: 60000 with an age of 15000 leaves 45000. The
  // age check above keeps this above zero.
  m.m_lifetimeMs = lifetimeMs - invite.ageMs;
  return m;
}

QJsonObject CallMachine::base() const {
  return QJsonObject{{QStringLiteral("call_id"), m_callId},
                     {QStringLiteral("party_id"), m_ownPartyId},
                     {QStringLiteral("version"), VERSION}};
}

bool CallMachine::awaitingAnswer() const {
  return m_direction == CallDirection::Outgoing && !m_answerChosen &&
         (m_state == CallState::Fledgling || m_state == CallState::WaitLocalMedia ||
          m_state == CallState::CreateOffer || m_state == CallState::InviteSent);
}

// Every way out of a call comes through here. `local` records which side ended it, while
// `sendHangup` decides whether the other side is told; the two are independent, as a replaced call
// shows, which ends locally in silence. The hangup comes first in the list, ahead of stopping the
// timer and closing the media.
CallActions CallMachine::end(const QString &reason, bool local, bool sendHangup) {
  CallActions out;
  // Makes a repeated end harmless: the first reason stays and no second hangup goes out.
  if (m_state == CallState::Ended)
    return out;
  if (sendHangup) {
    QJsonObject c = base();
    c.insert(QStringLiteral("reason"), reason);
    out << SendCallEvent{QLatin1String(call_event::HANGUP), c};
  }
  m_state = CallState::Ended;
  m_endReason = reason;
  m_endedLocally = local;
  out << StopInviteTimer{} << CloseMedia{};
  return out;
}

// Nothing is sent yet. The invite needs an offer and the offer needs local media, so it follows
// only after localMediaReady() and offerCreated().
CallActions CallMachine::placeCall(bool video, const QString &inviteeUserId) {
  if (m_direction != CallDirection::Outgoing || m_state != CallState::Fledgling)
    return {};
  m_video = video;
  m_inviteeUserId = inviteeUserId;
  m_state = CallState::WaitLocalMedia;
  return {OpenLocalMedia{video}};
}

CallActions CallMachine::ring() {
  if (m_direction != CallDirection::Incoming || m_state != CallState::Ringing)
    return {};
  // The state stays Ringing; this only starts the clock that leads to inviteExpired().
  return {StartInviteTimer{m_lifetimeMs}};
}

CallActions CallMachine::answer(bool video) {
  if (m_direction != CallDirection::Incoming || m_state != CallState::Ringing)
    return {};
  m_video = video;
  m_state = CallState::WaitLocalMedia;
  // The user has decided, so the ring timer stops before media opens, which may take a while. The
  // state has left Ringing already, so a timer event still on its way is ignored as well.
  return {StopInviteTimer{}, OpenLocalMedia{video}};
}

// A call given up before its invite went out ends silently, as the other side has never heard of
// it.
CallActions CallMachine::hangup(const QString &reason) { return end(reason, true, m_inviteExists); }

CallActions CallMachine::localMediaReady() {
  if (m_state != CallState::WaitLocalMedia)
    return {};
  if (m_direction == CallDirection::Outgoing) {
    m_state = CallState::CreateOffer;
    return {CreateOffer{}};
  }
  m_state = CallState::CreateAnswer;
  // From here on onEvent() passes remote candidates straight through instead of collecting them.
  // That fits the action order below: the offer is set first, then the collected candidates are
  // added, then the answer is created.
  m_remoteDescriptionSet = true;
  CallActions out{SetRemoteDescription{QStringLiteral("offer"), m_remoteOfferSdp}};
  QList<IceCandidate> early;
  // No filter by party is needed: an incoming call has its opponent from the start, so onEvent()
  // collected candidates from the caller only.
  for (const auto &[party, c] : std::as_const(m_earlyCandidates))
    early << c;
  m_earlyCandidates.clear();
  if (!early.isEmpty())
    out << AddRemoteCandidates{early};
  out << CreateAnswer{};
  return out;
}

CallActions CallMachine::localMediaFailed() {
  if (m_state != CallState::WaitLocalMedia)
    return {};
  // On an incoming call the caller gets a hangup with this reason instead of ringing on; an
  // outgoing call has sent no invite in this state.
  return end(QLatin1String(end_reason::USER_MEDIA_FAILED), true, m_inviteExists);
}

CallActions CallMachine::offerCreated(const QString &sdp) {
  if (m_state != CallState::CreateOffer)
    return {};
  QJsonObject c = base();
  c.insert(QStringLiteral("lifetime"), double(m_lifetimeMs));
  c.insert(QStringLiteral("offer"), QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), sdp}});
  if (!m_inviteeUserId.isEmpty())
    c.insert(QStringLiteral("invitee"), m_inviteeUserId);
  // The state and the flags must change before localCandidates() is called below, as it holds
  // candidates back until the own description is marked as sent.
  m_state = CallState::InviteSent;
  m_inviteExists = true;
  m_ownDescriptionSent = true;
  CallActions out{SendCallEvent{QLatin1String(call_event::INVITE), c}, StartInviteTimer{m_lifetimeMs}};
  // The empty list adds nothing; the call flushes what was gathered while the offer was being
  // made, and its event lands after the invite.
  out << localCandidates({});
  return out;
}

CallActions CallMachine::answerCreated(const QString &sdp) {
  if (m_state == CallState::Connecting || m_state == CallState::Connected) {
    // The answer to a renegotiation offer goes back the way the offer came.
    QJsonObject c = base();
    c.insert(QStringLiteral("lifetime"), double(CALL_INVITE_LIFETIME_MS));
    c.insert(QStringLiteral("description"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), sdp}});
    return {SendCallEvent{QLatin1String(call_event::NEGOTIATE), c}};
  }
  if (m_state != CallState::CreateAnswer)
    return {};
  QJsonObject c = base();
  c.insert(QStringLiteral("answer"), QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), sdp}});
  m_state = CallState::Connecting;
  m_ownDescriptionSent = true;
  CallActions out{SendCallEvent{QLatin1String(call_event::ANSWER), c}};
  // As with the offer, candidates gathered before the answer follow it in the same action list.
  out << localCandidates({});
  return out;
}

CallActions CallMachine::localCandidates(const QList<IceCandidate> &candidates) {
  if (m_state == CallState::Ended)
    return {};
  // New candidates join the waiting ones, so three gathered before the invite go out as one event
  // behind it. Once the description is out, each call with candidates sends them at once.
  m_pendingLocalCandidates << candidates;
  // Candidates never go out before the description they belong to.
  if (!m_ownDescriptionSent || m_pendingLocalCandidates.isEmpty())
    return {};
  QJsonObject c = base();
  c.insert(QStringLiteral("candidates"), candidatesJson(m_pendingLocalCandidates));
  m_pendingLocalCandidates.clear();
  return {SendCallEvent{QLatin1String(call_event::CANDIDATES), c}};
}

CallActions CallMachine::iceConnected() {
  // Reports in other states are ignored, so a repeated one while connected changes nothing.
  if (m_state != CallState::Connecting)
    return {};
  m_state = CallState::Connected;
  return {};
}

CallActions CallMachine::iceFailed() {
  // While ringing, this side has opened no media, so a failure report cannot end the call.
  if (m_state == CallState::Ended || m_state == CallState::Ringing)
    return {};
  return end(QLatin1String(end_reason::ICE_FAILED), true, m_inviteExists);
}

CallActions CallMachine::inviteExpired() {
  // The answer may arrive just as the timer fires, hence the check of state and choice. An
  // unanswered invite is ended with a hangup, so that the callee's devices hear of it.
  if (m_direction == CallDirection::Outgoing && m_state == CallState::InviteSent && !m_answerChosen)
    return end(QLatin1String(end_reason::INVITE_TIMEOUT), true, true);
  if (m_direction == CallDirection::Incoming && m_state == CallState::Ringing)
    return end(QLatin1String(end_reason::INVITE_TIMEOUT), false, false); // missed: nothing to tell
  return {};
}

CallActions CallMachine::replaced() {
  // Once an answer was chosen the call has a partner and can no longer give way to another one.
  if (!awaitingAnswer())
    return {};
  return end(QLatin1String(end_reason::REPLACED), true, false);
}

bool CallMachine::fromOpponent(const CallEventInput &event) const {
  if (event.sender != m_remoteUserId)
    return false;
  // Calls of the first protocol version are matched by sender alone; for the others the party ID
  // must be equal too, which tells one user's devices apart.
  return m_remoteLegacy || partyOf(event.content) == m_remotePartyId;
}

CallActions CallMachine::onEvent(const CallEventInput &event) {
  const QJsonObject &c = event.content;
  const Version version = versionOf(c);
  // Events for other calls and late events for an ended one stop here, so the branches below can
  // assume a live call with a matching ID.
  if (m_state == CallState::Ended || version == Version::Invalid || callIdOf(c) != m_callId)
    return {};
  const QString party = partyOf(c);
  // The user ID alone is not enough: the same user with another party ID is a second device,
  // handled separately below.
  const bool own = event.sender == m_ownUserId;
  if (own && party == m_ownPartyId)
    return {}; // our own event coming back
  const QString &type = event.type;

  if (own) {
    // Another device of ours dealt with a call that rings here.
    if (m_direction != CallDirection::Incoming || m_state != CallState::Ringing)
      return {};
    // Both endings here send nothing, since the other device has already replied to the caller.
    if (type == QLatin1String(call_event::ANSWER))
      return end(QLatin1String(end_reason::ANSWERED_ELSEWHERE), false, false);
    if (type == QLatin1String(call_event::HANGUP) || type == QLatin1String(call_event::REJECT))
      return end(QLatin1String(end_reason::REJECTED), false, false);
    return {};
  }

  if (type == QLatin1String(call_event::ANSWER)) {
    // The first usable answer wins. Later ones, from the same device or another, find the choice
    // already made and are ignored.
    if (m_direction != CallDirection::Outgoing || m_state != CallState::InviteSent || m_answerChosen)
      return {};
    if (!m_inviteeUserId.isEmpty() && event.sender != m_inviteeUserId)
      return {};
    const QString sdp = sdpOf(c.value(QLatin1String("answer")).toObject());
    if (sdp.isEmpty())
      return {}; // an answer we cannot use; another device may still answer, else the invite runs out
    // These fields fix the opponent for the rest of the call; fromOpponent() compares later events
    // with them.
    m_answerChosen = true;
    m_remoteUserId = event.sender;
    m_remotePartyId = party;
    m_remoteLegacy = version == Version::Legacy;
    m_remoteDescriptionSet = true;
    m_state = CallState::Connecting;
    CallActions out{StopInviteTimer{}};
    // Tells all devices that answered which one was picked; the ones left out end their call in
    // the select-answer branch below. An opponent on the first version gets no such event.
    if (!m_remoteLegacy) {
      QJsonObject s = base();
      s.insert(QStringLiteral("selected_party_id"), party);
      out << SendCallEvent{QLatin1String(call_event::SELECT_ANSWER), s};
    }
    out << SetRemoteDescription{QStringLiteral("answer"), sdp};
    QList<IceCandidate> early;
    // Candidates may have come from several devices before the choice. If A and B sent some and A
    // answers, only A's are used and B's are dropped. With a first-version opponent all are taken,
    // without comparing party IDs.
    for (const auto &[p, cand] : std::as_const(m_earlyCandidates))
      if (m_remoteLegacy || p == party)
        early << cand;
    m_earlyCandidates.clear();
    if (!early.isEmpty())
      out << AddRemoteCandidates{early};
    return out;
  }

  if (type == QLatin1String(call_event::CANDIDATES)) {
    const QList<IceCandidate> list = candidatesOf(c);
    if (list.isEmpty())
      return {};
    const bool opponentKnown = m_answerChosen;
    if (opponentKnown && !fromOpponent(event))
      return {};
    // Two cases wait here: an outgoing call without a chosen answer, and an incoming one whose
    // offer has not been set yet because the user is still to pick up or media is still opening.
    // The party is stored along with each candidate for the later choice.
    if (!opponentKnown || !m_remoteDescriptionSet) {
      for (const IceCandidate &ic : list)
        m_earlyCandidates << qMakePair(party, ic);
      return {};
    }
    return {AddRemoteCandidates{list}};
  }

  if (type == QLatin1String(call_event::SELECT_ANSWER)) {
    if (m_direction != CallDirection::Incoming || !fromOpponent(event))
      return {};
    const QString selected = c.value(QLatin1String("selected_party_id")).toString();
    // Our own party ID confirms that this device got the call, so nothing changes. Another one
    // means a different device took it, and this one ends without a hangup, which would otherwise
    // reach a caller already in the call.
    if (selected == m_ownPartyId)
      return {};
    return end(QLatin1String(end_reason::ANSWERED_ELSEWHERE), false, false);
  }

  if (type == QLatin1String(call_event::HANGUP)) {
    // Before an answer was chosen, any callee device may end our invite; after it, only the one.
    if (m_answerChosen ? !fromOpponent(event)
                       : (!m_inviteeUserId.isEmpty() && event.sender != m_inviteeUserId))
      return {};
    // The other side has ended the call, so no hangup is sent in return.
    return end(remoteReason(c), false, false);
  }

  if (type == QLatin1String(call_event::REJECT)) {
    // A reject after an answer was chosen is disregarded: the call goes on with that device.
    if (m_direction != CallDirection::Outgoing || m_answerChosen)
      return {};
    if (!m_inviteeUserId.isEmpty() && event.sender != m_inviteeUserId)
      return {};
    return end(QLatin1String(end_reason::REJECTED), false, false);
  }

  if (type == QLatin1String(call_event::NEGOTIATE)) {
    // Renegotiation is possible only after the first offer and answer, and it leaves the call
    // state as it is.
    if ((m_state != CallState::Connecting && m_state != CallState::Connected) || !fromOpponent(event))
      return {};
    const QJsonObject d = c.value(QLatin1String("description")).toObject();
    const QString sdp = sdpOf(d);
    const QString kind = d.value(QLatin1String("type")).toString();
    if (sdp.isEmpty())
      return {};
    // The answer created for this offer comes back through answerCreated(), which sends it as a
    // negotiate event because the call is already connecting or connected. An answer to an offer
    // of ours only needs to be set.
    if (kind == QLatin1String("offer"))
      return {SetRemoteDescription{kind, sdp}, CreateAnswer{}};
    if (kind == QLatin1String("answer"))
      return {SetRemoteDescription{kind, sdp}};
    return {};
  }
  return {};
}

} // namespace hv::calls
