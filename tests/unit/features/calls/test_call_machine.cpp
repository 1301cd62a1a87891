// The one-to-one call signalling as the pure machine it is: sequences of room events, media
// results and expiry against what it sends and asks for, and the state every path ends in.
#include "features/calls/call_machine.h"

#include <QtTest>

using namespace hv::calls;

namespace {

// The machines in these tests act for ME on device MEDEV, and BOB is the other side. An event with
// ME as its sender therefore stands for our own echo or for another device of ours, told apart by
// its party ID.
const QString ME = "@me:hs";
const QString BOB = "@bob:hs";

// One line per action ("send m.call.invite", "open video", "remote answer", "candidates 2").
QStringList lines(const CallActions &actions) {
  // Lines keep the order of the actions, and the tests compare whole lists, so a changed order
  // fails as surely as a missing action. An action kind without a branch below adds no line, so a
  // new kind needs its own branch before the lists can show it.
  QStringList out;
  for (const CallAction &a : actions) {
    if (auto *s = std::get_if<SendCallEvent>(&a)) {
      QString l = "send " + s->type;
      // The reason is part of the line because the same event type is sent for a timeout, a user
      // hangup and a failure: "send m.call.hangup ice_failed" against "send m.call.hangup
      // user_hangup".
      if (s->type == call_event::HANGUP)
        l += " " + s->content.value("reason").toString();
      if (s->type == call_event::SELECT_ANSWER)
        l += " " + s->content.value("selected_party_id").toString();
      // Only the size of the batch is shown, so a test tells two senders' candidates apart by
      // giving them different counts, such as 2 for B1 and 3 for B2.
      if (s->type == call_event::CANDIDATES)
        l += QString(" %1").arg(s->content.value("candidates").toArray().size());
      out << l;
    } else if (auto *o = std::get_if<OpenLocalMedia>(&a)) {
      out << (o->video ? "open video" : "open voice");
    } else if (std::holds_alternative<CreateOffer>(a)) {
      out << "create offer";
    } else if (std::holds_alternative<CreateAnswer>(a)) {
      out << "create answer";
    } else if (auto *r = std::get_if<SetRemoteDescription>(&a)) {
      out << "remote " + r->type;
    } else if (auto *c = std::get_if<AddRemoteCandidates>(&a)) {
      out << QString("candidates %1").arg(c->candidates.size());
    } else if (auto *t = std::get_if<StartInviteTimer>(&a)) {
      out << QString("timer %1").arg(t->ms);
    } else if (std::holds_alternative<StopInviteTimer>(a)) {
      out << "stop timer";
    } else if (std::holds_alternative<CloseMedia>(a)) {
      out << "close";
    }
  }
  return out;
}

// The call and party IDs overwrite the same keys in extra, so a test that needs a wrong or absent
// call ID has to change the finished content. The version keeps its JSON type, which matters
// because "1" and the number 1 are treated differently. An Undefined version leaves the key out.
QJsonObject content(const QString &callId, const QString &party, QJsonObject extra = {}, QJsonValue version = "1") {
  extra.insert("call_id", callId);
  extra.insert("party_id", party);
  if (!version.isUndefined())
    extra.insert("version", version);
  return extra;
}

// The age is in milliseconds and counts against the invite's lifetime: an age of 15000 on a
// lifetime of 60000 leaves 45000 for the ring timer. No clock is read, so a test sets lateness
// directly.
CallEventInput ev(const QString &type, const QString &sender, QJsonObject c, qint64 age = 0) {
  return CallEventInput{type, sender, std::move(c), age};
}

// The default text has an audio line and no video line; the invite helper passes its own text to
// offer both.
QJsonObject sdp(const QString &type, const QString &text = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n") {
  return QJsonObject{{"type", type}, {"sdp", text}};
}

// The answer is for call c1, the ID used by both machine helpers. A test for another call replaces
// call_id in the returned content.
CallEventInput answerFrom(const QString &party, const QString &sender = BOB, QJsonValue version = "1") {
  return ev(call_event::ANSWER, sender, content("c1", party, {{"answer", sdp("answer")}}, version));
}

// Builds n well-formed candidates that differ only in their number, sent by BOB. What varies is
// the party, which decides whether they are used, and the call ID, which decides whether they
// belong to this call at all.
CallEventInput candidatesFrom(const QString &party, int n, const QString &callId = "c1") {
  QJsonArray list;
  for (int i = 0; i < n; ++i)
    list.append(QJsonObject{{"candidate", QString("candidate:%1 1 udp 1 127.0.0.1 5000 typ host").arg(i)},
                            {"sdpMid", "0"},
                            {"sdpMLineIndex", 0}});
  return ev(call_event::CANDIDATES, BOB, content(callId, party, {{"candidates", list}}));
}

// The offer and lifetime are filled in only when their keys are absent. An explicit null offer
// counts as present and so reaches the machine as null, while a missing lifetime can only be had
// by removing the key afterwards. The default offer has a video line, which makes
// remoteOffersVideo() true.
CallEventInput invite(QJsonObject extra = {}, QJsonValue version = "1", qint64 age = 0, const QString &sender = BOB) {
  if (!extra.contains("offer"))
    extra.insert("offer", sdp("offer", "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"));
  if (!extra.contains("lifetime"))
    extra.insert("lifetime", 60000);
  return ev(call_event::INVITE, sender, content("c1", "BOBDEV", extra, version), age);
}

// An outgoing call whose invite went out.
CallMachine invited(bool video = true) {
  // Steps through the calls in the order the machine expects, dropping the actions, and leaves it
  // in InviteSent. The outgoing test checks what the same steps return.
  CallMachine m = CallMachine::outgoing("!r:hs", "c1", ME, "MEDEV");
  // Naming BOB as the invitee is what later makes an answer from another user count for nothing.
  m.placeCall(video, BOB);
  m.localMediaReady();
  m.offerCreated("v=0\r\n");
  return m;
}

// An incoming call that was answered and whose answer went out.
CallMachine answered() {
  // The optional is dereferenced unchecked, so this helper relies on the default invite being
  // accepted; the first row of invitesThatStartNoCall covers that.
  CallMachine m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV");
  m.ring();
  m.answer(true);
  // Local media has to be ready before the answer exists: this call is what makes the machine
  // apply the remote offer and ask for an answer, and answerCreated() then sends it and moves the
  // state to Connecting.
  m.localMediaReady();
  m.answerCreated("v=0\r\n");
  return m;
}

} // namespace

// Each test drives its own machine by hand and reads back the returned actions, state() and
// endReason(). There is no network, media or timer: those results arrive as calls such as
// localMediaReady() and inviteExpired(). In the table tests a number named which selects a case in
// the switch, so a new row needs a matching case.
class TestCallMachine : public QObject {
  Q_OBJECT
private slots:
  // Pins the spelling of the names, so a renamed state fails here even when the transitions still
  // work.
  void stateNames() {
    QCOMPARE(callStateName(CallState::Fledgling), "fledgling");
    QCOMPARE(callStateName(CallState::WaitLocalMedia), "wait_local_media");
    QCOMPARE(callStateName(CallState::CreateOffer), "create_offer");
    QCOMPARE(callStateName(CallState::InviteSent), "invite_sent");
    QCOMPARE(callStateName(CallState::CreateAnswer), "create_answer");
    QCOMPARE(callStateName(CallState::Ringing), "ringing");
    QCOMPARE(callStateName(CallState::Connecting), "connecting");
    QCOMPARE(callStateName(CallState::Connected), "connected");
    QCOMPARE(callStateName(CallState::Ended), "ended");
  }

  void outgoingCallFromPlacingToHangup() {
    CallMachine m = CallMachine::outgoing("!r:hs", "c1", ME, "MEDEV");
    // Placing the call only asks for media. Nothing goes to the room until an offer exists, so a
    // call dropped before then needs no hangup event.
    QCOMPARE(lines(m.placeCall(true, BOB)), QStringList{"open video"});
    QCOMPARE(m.state(), CallState::WaitLocalMedia);
    QCOMPARE(lines(m.localMediaReady()), QStringList{"create offer"});
    // Candidates gathered before the invite wait for it.
    QCOMPARE(lines(m.localCandidates({{"candidate:1", "0", 0}})), QStringList{});
    // The actions are kept because they are read twice, once as lines and once for the content of
    // the invite. The invite has to come first: std::get on another kind of action would throw.
    const CallActions sent = m.offerCreated("v=0\r\n");
    // The one candidate held back above follows the invite in the same batch, so the callee never
    // sees candidates for a call it has not heard of.
    QCOMPARE(lines(sent), (QStringList{"send m.call.invite", "timer 60000", "send m.call.candidates 1"}));
    const QJsonObject inv = std::get<SendCallEvent>(sent.first()).content;
    QCOMPARE(inv.value("version").toString(), "1");
    QCOMPARE(inv.value("party_id").toString(), "MEDEV");
    QCOMPARE(inv.value("lifetime").toInt(), 60000);
    QCOMPARE(inv.value("invitee").toString(), BOB);
    QCOMPARE(inv.value("offer").toObject().value("type").toString(), "offer");
    QCOMPARE(m.state(), CallState::InviteSent);
    QVERIFY(m.awaitingAnswer());
    // Candidates of two callee devices before any answer: only the chosen one's are used.
    QCOMPARE(lines(m.onEvent(candidatesFrom("B1", 2))), QStringList{});
    QCOMPARE(lines(m.onEvent(candidatesFrom("B2", 3))), QStringList{});
    // The first answer picks B1 as the opponent. The remote description comes before the
    // candidates, since a peer connection cannot use candidates without one. The count of 2 shows
    // that B1's held candidates were released and the 3 from B2 were not.
    QCOMPARE(lines(m.onEvent(answerFrom("B1"))),
             (QStringList{"stop timer", "send m.call.select_answer B1", "remote answer", "candidates 2"}));
    QCOMPARE(m.state(), CallState::Connecting);
    // The second device's answer and candidates no longer count.
    QCOMPARE(lines(m.onEvent(answerFrom("B2"))), QStringList{});
    QCOMPARE(lines(m.onEvent(candidatesFrom("B2", 1))), QStringList{});
    // With the remote description set, the opponent's candidates are no longer held and pass
    // straight through.
    QCOMPARE(lines(m.onEvent(candidatesFrom("B1", 1))), QStringList{"candidates 1"});
    m.iceConnected();
    QCOMPARE(m.state(), CallState::Connected);
    // The timer was already stopped by the answer, yet ending the call asks for it again. Whatever
    // carries out these actions must accept a stop with no timer running.
    QCOMPARE(lines(m.hangup()), (QStringList{"send m.call.hangup user_hangup", "stop timer", "close"}));
    QCOMPARE(m.state(), CallState::Ended);
    QCOMPARE(m.endReason(), "user_hangup");
    QVERIFY(m.endedLocally());
    // Ended is terminal.
    QCOMPARE(lines(m.hangup()), QStringList{});
    QCOMPARE(lines(m.onEvent(candidatesFrom("B1", 1))), QStringList{});
  }

  void incomingCallFromRingingToRemoteHangup() {
    // The event is already 15 seconds old on arrival, so that ring() has less than the full
    // lifetime to work with.
    std::optional<CallMachine> m = CallMachine::incoming("!r:hs", invite({}, "1", 15000), ME, "MEDEV");
    QVERIFY(m);
    QCOMPARE(m->state(), CallState::Ringing);
    QVERIFY(m->remoteOffersVideo());
    QCOMPARE(m->remoteUserId(), BOB);
    // What is left of the lifetime.
    QCOMPARE(lines(m->ring()), QStringList{"timer 45000"});
    // These candidates arrive while the call still rings. They are held until the remote offer has
    // been applied, and come out after localMediaReady().
    QCOMPARE(lines(m->onEvent(candidatesFrom("BOBDEV", 2))), QStringList{});
    // The choice made here decides the media, not the offer: the invite offers video, but
    // answering without it opens voice only. Answering also stops the ring timer, so the call
    // cannot expire while the microphone is being opened.
    QCOMPARE(lines(m->answer(false)), (QStringList{"stop timer", "open voice"}));
    // The order matters: the offer must be set before its candidates can be added and before an
    // answer can be made for it.
    QCOMPARE(lines(m->localMediaReady()), (QStringList{"remote offer", "candidates 2", "create answer"}));
    QCOMPARE(lines(m->answerCreated("v=0\r\n")), QStringList{"send m.call.answer"});
    QCOMPARE(m->state(), CallState::Connecting);
    QCOMPARE(lines(m->onEvent(candidatesFrom("BOBDEV", 1))), QStringList{"candidates 1"});
    // select_answer naming us changes nothing.
    QCOMPARE(lines(m->onEvent(ev(call_event::SELECT_ANSWER, BOB, content("c1", "BOBDEV", {{"selected_party_id", "MEDEV"}})))),
             QStringList{});
    m->iceConnected();
    QCOMPARE(m->state(), CallState::Connected);
    // The other side ended the call, so no hangup goes back; only the local timer and media are
    // cleaned up, and endedLocally() stays false.
    QCOMPARE(lines(m->onEvent(ev(call_event::HANGUP, BOB, content("c1", "BOBDEV", {{"reason", "user_hangup"}})))),
             (QStringList{"stop timer", "close"}));
    QCOMPARE(m->state(), CallState::Ended);
    QCOMPARE(m->endReason(), "user_hangup");
    QVERIFY(!m->endedLocally());
  }

  // Invites that cannot start a call ring nowhere.
  void invitesThatStartNoCall_data() {
    QTest::addColumn<int>("which");
    // Tells whether incoming() should return a machine at all; a refused invite yields an empty
    // optional and no actions.
    QTest::addColumn<bool>("rings");
    QTest::newRow("version string 1") << 0 << true;
    QTest::newRow("a later version string is read as 1") << 1 << true;
    QTest::newRow("legacy version 0") << 2 << true;
    QTest::newRow("version as the number 1") << 3 << false;
    QTest::newRow("version missing") << 4 << false;
    QTest::newRow("version an object") << 5 << false;
    QTest::newRow("no offer") << 6 << false;
    QTest::newRow("offer without SDP") << 7 << false;
    QTest::newRow("SDP not a string") << 8 << false;
    QTest::newRow("no call ID") << 9 << false;
    QTest::newRow("rang out before it arrived") << 10 << false;
    QTest::newRow("one millisecond left") << 11 << true;
    QTest::newRow("from the own user") << 12 << false;
    QTest::newRow("meant for someone else") << 13 << false;
    QTest::newRow("meant for us") << 14 << true;
    QTest::newRow("no lifetime: the usual minute") << 15 << true;
  }
  void invitesThatStartNoCall() {
    QFETCH(int, which);
    QFETCH(bool, rings);
    CallEventInput in;
    switch (which) {
    case 0: in = invite(); break;
    // Any text will do as a version in these rows, but of the numbers only 0 is accepted, as case
    // 2 and case 3 show.
    case 1: in = invite({}, "2.5-experimental"); break;
    case 2: in = invite({}, 0); break;
    case 3: in = invite({}, 1); break;
    case 4: in = invite({}, QJsonValue::Undefined); break;
    case 5: in = invite({}, QJsonObject{}); break;
    // The null value keeps the key in place, so the helper does not put its default offer there.
    case 6: in = invite({{"offer", QJsonValue::Null}}); break;
    case 7: in = invite({{"offer", QJsonObject{{"type", "offer"}}}}); break;
    case 8: in = invite({{"offer", QJsonObject{{"type", "offer"}, {"sdp", 5}}}}); break;
    case 9: in = invite(); in.content.remove("call_id"); break;
    // The boundary of the lifetime: 60000 - 60000 leaves 0 and the invite is refused, while in the
    // next case 60000 - 59999 leaves 1 ms and it still rings.
    case 10: in = invite({}, "1", 60000); break;
    case 11: in = invite({}, "1", 59999); break;
    case 12: in = invite({}, "1", 0, ME); break;
    // An invite that names an invitee rings only for that user; one without the key, like the
    // default, rings too.
    case 13: in = invite({{"invitee", "@carol:hs"}}); break;
    case 14: in = invite({{"invitee", ME}}); break;
    case 15: in = invite(); in.content.remove("lifetime"); break;
    }
    const std::optional<CallMachine> m = CallMachine::incoming("!r:hs", in, ME, "MEDEV");
    QCOMPARE(bool(m), rings);
    if (which == 15) {
      std::optional<CallMachine> usual = m;
      // With no lifetime in the content and an age of 0, the timer shows the fallback of 60000 ms
      // in full. The optional m is const, so ring() runs on a copy.
      QCOMPARE(lines(usual->ring()), QStringList{"timer 60000"});
    }
  }

  // Bad or foreign events for a call that waits for its answer: each is ignored, so the call
  // stays in invite_sent and its invite lifetime ends it ("ended", invite_timeout, hangup sent).
  void badEventsLeaveTheInviteToExpire_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("answer without SDP") << 0;
    QTest::newRow("answer with an empty SDP") << 1;
    QTest::newRow("answer with the number 1 as version") << 2;
    QTest::newRow("answer for another call") << 3;
    QTest::newRow("hangup for another call") << 4;
    QTest::newRow("candidates for another call") << 5;
    QTest::newRow("select_answer to the caller") << 6;
    QTest::newRow("answer from someone not invited") << 7;
    QTest::newRow("our own invite coming back") << 8;
    QTest::newRow("negotiate before any answer") << 9;
    QTest::newRow("malformed candidates") << 10;
  }
  void badEventsLeaveTheInviteToExpire() {
    QFETCH(int, which);
    // Each row starts from an outgoing call in InviteSent, feeds it one event and then lets the
    // invite expire, so the checks after the switch are the same for all rows.
    CallMachine m = invited();
    CallEventInput in;
    switch (which) {
    case 0: in = ev(call_event::ANSWER, BOB, content("c1", "B1", {{"answer", QJsonObject{{"type", "answer"}}}})); break;
    case 1: in = ev(call_event::ANSWER, BOB, content("c1", "B1", {{"answer", sdp("answer", "")}})); break;
    // An answer's version follows the same rule as an invite's: the number 1 is refused although
    // the text "1" is valid.
    case 2: in = answerFrom("B1", BOB, 1); break;
    case 3: in = answerFrom("B1"); in.content["call_id"] = "other"; break;
    case 4: in = ev(call_event::HANGUP, BOB, content("other", "B1", {{"reason", "user_hangup"}})); break;
    case 5: in = candidatesFrom("B1", 2, "other"); break;
    // Only the caller picks an answer, so a select_answer reaching the caller has no meaning, even
    // when it names the device that sent it.
    case 6: in = ev(call_event::SELECT_ANSWER, BOB, content("c1", "B1", {{"selected_party_id", "B1"}})); break;
    case 7: in = answerFrom("C1", "@carol:hs"); break;
    case 8: in = ev(call_event::INVITE, ME, content("c1", "MEDEV", {{"offer", sdp("offer")}})); break;
    // A renegotiation needs a chosen opponent, and before the first answer there is none.
    case 9: in = ev(call_event::NEGOTIATE, BOB, content("c1", "B1", {{"description", sdp("offer")}})); break;
    // Neither the number nor the text is an object, so no candidate can be read from the list.
    case 10: in = ev(call_event::CANDIDATES, BOB, content("c1", "B1", {{"candidates", QJsonArray{5, "x"}}})); break;
    }
    QCOMPARE(lines(m.onEvent(in)), QStringList{});
    QCOMPARE(m.state(), CallState::InviteSent);
    // Our invite is still open at the callee, so expiry has to send a hangup. An incoming call
    // that rings out sends nothing, as the endings table shows.
    QCOMPARE(lines(m.inviteExpired()), (QStringList{"send m.call.hangup invite_timeout", "stop timer", "close"}));
    QCOMPARE(m.state(), CallState::Ended);
    QCOMPARE(m.endReason(), "invite_timeout");
  }

  // Every way a call ends, with the state and reason it ends in and what goes out.
  void endings_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("reason");
    // Every row ends with the timer stopped and the media closed. A hangup goes first only where
    // this side ends a call the other side already knows of and did not simply let ring out.
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("remote reject of our invite") << 0 << "rejected" << QStringList{"stop timer", "close"};
    QTest::newRow("remote hangup before an answer") << 1 << "user_hangup" << QStringList{"stop timer", "close"};
    QTest::newRow("unanswered incoming call rings out") << 2 << "invite_timeout" << QStringList{"stop timer", "close"};
    QTest::newRow("declined here") << 3 << "user_hangup"
                                   << QStringList{"send m.call.hangup user_hangup", "stop timer", "close"};
    QTest::newRow("another device of ours answered") << 4 << "answered_elsewhere" << QStringList{"stop timer", "close"};
    QTest::newRow("another device of ours declined") << 5 << "rejected" << QStringList{"stop timer", "close"};
    QTest::newRow("caller chose another device") << 6 << "answered_elsewhere" << QStringList{"stop timer", "close"};
    // The camera fails before the invite is sent, so there is nobody to tell. In the next row the
    // caller is already waiting, and the same failure does send a hangup.
    QTest::newRow("no camera for an outgoing call") << 7 << "user_media_failed" << QStringList{"stop timer", "close"};
    QTest::newRow("no microphone for an answer") << 8 << "user_media_failed"
                                                 << QStringList{"send m.call.hangup user_media_failed", "stop timer", "close"};
    QTest::newRow("connection failed") << 9 << "ice_failed"
                                       << QStringList{"send m.call.hangup ice_failed", "stop timer", "close"};
    // A reason the machine does not know is replaced by unknown_error instead of being passed on,
    // while a missing reason is read as user_hangup.
    QTest::newRow("remote hangup with a reason we do not know") << 10 << "unknown_error" << QStringList{"stop timer", "close"};
    QTest::newRow("remote hangup without a reason") << 11 << "user_hangup" << QStringList{"stop timer", "close"};
    QTest::newRow("hung up before the invite went out") << 12 << "user_hangup" << QStringList{"stop timer", "close"};
    QTest::newRow("glare replaced our call") << 13 << "replaced" << QStringList{"stop timer", "close"};
    QTest::newRow("legacy callee ends without party IDs") << 14 << "user_busy" << QStringList{"stop timer", "close"};
  }
  void endings() {
    QFETCH(int, which);
    QFETCH(QString, reason);
    QFETCH(QStringList, actions);
    // Cases 7, 12 and 13 use this fresh outgoing call as it is; the others replace it with a call
    // that has got further.
    CallMachine m = CallMachine::outgoing("!r:hs", "c1", ME, "MEDEV");
    CallActions got;
    switch (which) {
    case 0: m = invited(); got = m.onEvent(ev(call_event::REJECT, BOB, content("c1", "B1"))); break;
    case 1: m = invited(); got = m.onEvent(ev(call_event::HANGUP, BOB, content("c1", "B1", {{"reason", "user_hangup"}}))); break;
    case 2: m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV"); got = m.inviteExpired(); break;
    case 3: m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV"); got = m.hangup(); break;
    case 4: m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV");
            // The sender is our own user but the party is OTHERDEV, not MEDEV, so this is another
            // device of ours taking the call. This one must stop ringing without sending a hangup,
            // which would reach the caller of a call that is now running.
            got = m.onEvent(ev(call_event::ANSWER, ME, content("c1", "OTHERDEV", {{"answer", sdp("answer")}}))); break;
    case 5: m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV");
            got = m.onEvent(ev(call_event::REJECT, ME, content("c1", "OTHERDEV"))); break;
    case 6: m = answered();
            // We did answer, but the caller selected OTHERDEV. The call ends here quietly because
            // it goes on elsewhere.
            got = m.onEvent(ev(call_event::SELECT_ANSWER, BOB, content("c1", "BOBDEV", {{"selected_party_id", "OTHERDEV"}}))); break;
    case 7: m.placeCall(true); got = m.localMediaFailed(); break;
    case 8: m = *CallMachine::incoming("!r:hs", invite(), ME, "MEDEV"); m.answer(false); got = m.localMediaFailed(); break;
    case 9: m = answered(); m.iceConnected(); got = m.iceFailed(); break;
    case 10: m = answered(); got = m.onEvent(ev(call_event::HANGUP, BOB, content("c1", "BOBDEV", {{"reason", "gremlins"}}))); break;
    case 11: m = answered(); got = m.onEvent(ev(call_event::HANGUP, BOB, content("c1", "BOBDEV"))); break;
    // Media is ready but no offer has been created, so the state is CreateOffer and no invite has
    // gone out. The hangup stays local.
    case 12: m.placeCall(false); m.localMediaReady(); got = m.hangup(); break;
    case 13: m.placeCall(false); got = m.replaced(); break;
    // The answer and the hangup both use the number 0 as version and the same party ID, so the
    // hangup counts as coming from the chosen opponent and its reason is kept.
    case 14: m = invited(); m.onEvent(answerFrom("", BOB, 0));
             got = m.onEvent(ev(call_event::HANGUP, BOB, content("c1", "", {{"reason", "user_busy"}}, 0))); break;
    }
    QCOMPARE(lines(got), actions);
    QCOMPARE(m.state(), CallState::Ended);
    QCOMPARE(m.endReason(), reason);
  }

  // Events from someone other than the chosen opponent change nothing once the call runs.
  void onlyTheOpponentCountsOnceAnswered() {
    CallMachine m = invited();
    // From here on the opponent is BOB on device B1, and both parts must match.
    m.onEvent(answerFrom("B1"));
    // The right user on the wrong device. The next check has the right party ID under the wrong
    // user, and is ignored as well.
    QCOMPARE(lines(m.onEvent(ev(call_event::HANGUP, BOB, content("c1", "B2", {{"reason", "user_hangup"}})))), QStringList{});
    QCOMPARE(lines(m.onEvent(ev(call_event::HANGUP, "@carol:hs", content("c1", "B1")))), QStringList{});
    // A reject after the answer was chosen is disregarded.
    QCOMPARE(lines(m.onEvent(ev(call_event::REJECT, BOB, content("c1", "B2")))), QStringList{});
    QCOMPARE(m.state(), CallState::Connecting);
    // Expiry no longer applies to an answered call.
    QCOMPARE(lines(m.inviteExpired()), QStringList{});
    QCOMPARE(m.state(), CallState::Connecting);
  }

  void renegotiation() {
    CallMachine m = answered();
    m.iceConnected();
    // A new offer during the call reuses the steps of answering, but without opening media again,
    // and the state stays Connected throughout.
    QCOMPARE(lines(m.onEvent(ev(call_event::NEGOTIATE, BOB, content("c1", "BOBDEV", {{"description", sdp("offer")}})))),
             (QStringList{"remote offer", "create answer"}));
    // The same answerCreated() that sent m.call.answer for the first offer sends m.call.negotiate
    // now, since the call is already set up. The description inside has to be marked as an answer.
    const CallActions reply = m.answerCreated("v=0\r\n");
    QCOMPARE(lines(reply), QStringList{"send m.call.negotiate"});
    QCOMPARE(std::get<SendCallEvent>(reply.first()).content.value("description").toObject().value("type").toString(), "answer");
    // An answer inside a negotiate event is only applied; it calls for no reply, or the two sides
    // would go on answering each other.
    QCOMPARE(lines(m.onEvent(ev(call_event::NEGOTIATE, BOB, content("c1", "BOBDEV", {{"description", sdp("answer")}})))),
             QStringList{"remote answer"});
    QCOMPARE(lines(m.onEvent(ev(call_event::NEGOTIATE, BOB, content("c1", "BOBDEV", {{"description", QJsonObject{{"type", "offer"}}}})))),
             QStringList{});
    QCOMPARE(m.state(), CallState::Connected);
  }

  void glare_data() {
    // The state is stored as an int and cast back in the test.
    QTest::addColumn<int>("ownState");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<bool>("takeIncoming");
    // The IDs play no part before our invite is out: "a" sorts before "z", so ours would win by
    // ID, and still the incoming call is taken.
    QTest::newRow("ours still preparing") << int(CallState::WaitLocalMedia) << "a" << "z" << true;
    QTest::newRow("ours creating its offer") << int(CallState::CreateOffer) << "a" << "z" << true;
    // Once both invites are out, the call with the lesser ID survives: "a" comes before "b", so
    // theirs is taken, and in the next row ours is kept.
    QTest::newRow("theirs is the lesser") << int(CallState::InviteSent) << "b" << "a" << true;
    QTest::newRow("ours is the lesser") << int(CallState::InviteSent) << "a" << "b" << false;
    QTest::newRow("a prefix is the lesser") << int(CallState::InviteSent) << "abc" << "ab" << true;
  }
  void glare() {
    QFETCH(int, ownState);
    QFETCH(QString, own);
    QFETCH(QString, theirs);
    QFETCH(bool, takeIncoming);
    // Any outcome other than TakeIncoming compares as false here. For two sent invites the check
    // is repeated with the IDs swapped and must give the opposite result, or the two users would
    // keep different calls.
    QCOMPARE(resolveGlare(CallState(ownState), own, theirs) == GlareOutcome::TakeIncoming, takeIncoming);
    // Both sides come to the same call.
    if (CallState(ownState) == CallState::InviteSent)
      QCOMPARE(resolveGlare(CallState::InviteSent, theirs, own) == GlareOutcome::TakeIncoming, !takeIncoming);
  }

  void callEventTypes() {
    for (const char *t : {"m.call.invite", "m.call.answer", "m.call.candidates", "m.call.select_answer", "m.call.hangup",
                          "m.call.reject", "m.call.negotiate"})
      QVERIFY(isCallEventType(t));
    // The m.call. prefix alone does not make an event part of this signalling; the type has to be
    // one of the known ones.
    QVERIFY(!isCallEventType("m.call.sdp_stream_metadata_changed"));
    QVERIFY(!isCallEventType("m.room.message"));
    // A call ID that is not text reads as empty and is not converted to "5".
    QCOMPARE(callIdOf(QJsonObject{{"call_id", 5}}), "");
  }
};

// Runs the tests with a QCoreApplication and no GUI. The moc output is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCallMachine)
#include "test_call_machine.moc"
