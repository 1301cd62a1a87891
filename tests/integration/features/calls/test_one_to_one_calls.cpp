// One-to-one calls between two clients of the local homeserver, each with its own system VoIP
// provider and real media (test tone and test picture through webrtcbin on this machine): ring,
// answer, media both ways, hang up; declined and unanswered calls; bad call events sent by a
// peer straight through the client-server API.
#include "features/calls/voip_provider.h"
#include "support/homeserver.h"
#include "support/synced_client.h"

#include <QDateTime>
#include <QUrl>
#include <QtTest>

using namespace hv;
using namespace hv::calls;

namespace {

template <typename T> std::optional<Result<T>> waitFor(const std::function<void(std::function<void(Result<T>)>)> &call) {
  std::optional<Result<T>> out;
  call([&](Result<T> r) { out = std::move(r); });
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
    qWarning("no answer within 20 s");
  return out;
}

// Media that flowed into one side of a call.
struct Received {
  int rtp = 0, frames = 0, audio = 0;
};
Received receivedBy(const QString &callId, SystemVoipProvider &side) {
  MatrixCall *call = side.manager()->call(callId);
  WebRtcPeer *m = call ? call->media() : nullptr;
  return m ? Received{m->receivedRtpPackets(), m->decodedVideoFrames(), m->decodedAudioBuffers()} : Received{};
}

} // namespace

class OneToOneCallsTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser alice, bob;
  QString roomId;
  std::unique_ptr<matrix::Client> aliceClient, bobClient;
  std::unique_ptr<SystemVoipProvider> a, b;

  QString sendAsBob(const QString &type, const QJsonObject &content) { return hs.sendEvent(bob, roomId, type, content); }

  QString place(SystemVoipProvider &caller, bool video) {
    auto r = waitFor<QString>([&](auto done) { caller.startCall(roomId, video, done); });
    if (!r || !*r)
      return {};
    return r->value();
  }

  // Where a call's end reason lands once it ends (the call object goes away afterwards).
  static std::shared_ptr<QString> endReasonOf(MatrixCall *call) {
    auto out = std::make_shared<QString>();
    if (call)
      QObject::connect(call, &MatrixCall::hungUp, call, [out, call] { *out = call->endReason(); });
    return out;
  }

private slots:
  // Each test starts with no call left over from one that failed.
  void init() {
    for (SystemVoipProvider *p : {a.get(), b.get()})
      if (p)
        for (MatrixCall *c : p->manager()->calls())
          c->hangup();
  }
  void initTestCase() {
    setDefaultCallMediaSource(CallMediaSource::TestPattern);
    if (!CallManager::voipSupported())
      QFAIL("GStreamer's webrtcbin, nice, VP8 or Opus elements are missing (scripts/setup installs them)");
    alice = hs.registerUser("callalice");
    bob = hs.registerUser("callbob");
    roomId = hs.createRoom(alice, QJsonObject{{"preset", "private_chat"}, {"invite", QJsonArray{bob.userId}}});
    hs.join(bob, roomId);
    aliceClient = test::syncedClient(hs, alice);
    bobClient = test::syncedClient(hs, bob);
    QVERIFY(aliceClient && bobClient);
    QVERIFY(QTest::qWaitFor([&] {
      const matrix::Room *r = aliceClient->room(roomId);
      return r && r->memberMembership(bob.userId) == "join";
    }, 20000));
    a = std::make_unique<SystemVoipProvider>();
    b = std::make_unique<SystemVoipProvider>();
    a->setClient(aliceClient.get());
    b->setClient(bobClient.get());
    QVERIFY(a->running() && b->running());
  }

  void videoCallRingsConnectsAndCarriesMediaBothWays() {
    const QString callId = place(*a, true);
    QVERIFY(!callId.isEmpty());
    QCOMPARE(a->activeCall()->direction, "outgoing");
    QVERIFY(a->activeCall()->isVideo);
    QCOMPARE(a->activeCall()->remoteUserId, bob.userId);
    // The callee rings; the caller shows its invite as ringing.
    QVERIFY(QTest::qWaitFor([&] { return b->incomingCall().has_value(); }, 20000));
    QCOMPARE(b->incomingCall()->callId, callId);
    QCOMPARE(b->incomingCall()->state, "ringing");
    QVERIFY(b->incomingCall()->isVideo);
    QCOMPARE(b->incomingCall()->remoteUserId, alice.userId);
    QVERIFY(!b->activeCall());
    QCOMPARE(a->activeCall()->state, "ringing");

    QVERIFY(waitFor<Unit>([&](auto done) { b->answerCall(callId, true, done); })->ok());
    QVERIFY(!b->incomingCall());
    QCOMPARE(b->activeCall()->state, "connected");
    QVERIFY(QTest::qWaitFor([&] {
      MatrixCall *ca = a->manager()->call(callId), *cb = b->manager()->call(callId);
      return ca && cb && ca->state() == CallState::Connected && cb->state() == CallState::Connected;
    }, 30000));
    QCOMPARE(a->activeCall()->state, "connected");
    // Pictures and sound arrive on both sides, decoded.
    QVERIFY2(QTest::qWaitFor([&] {
      const Received ra = receivedBy(callId, *a), rb = receivedBy(callId, *b);
      return ra.frames >= 10 && rb.frames >= 10 && ra.audio >= 10 && rb.audio >= 10;
    }, 30000), "media did not flow both ways");
    QVERIFY(receivedBy(callId, *a).rtp > 0 && receivedBy(callId, *b).rtp > 0);
    QVERIFY(!a->manager()->call(callId)->media()->remoteFrame().isNull());
    QVERIFY(!b->manager()->call(callId)->media()->localFrame().isNull());

    // The registry finds the live call (both sides share this process and the call ID here, so
    // either side's); toggles answer their new values.
    QVERIFY(getRegisteredCall(callId));
    QVERIFY(getRegisteredCall(callId) == a->manager()->call(callId) || getRegisteredCall(callId) == b->manager()->call(callId));
    QCOMPARE(waitFor<bool>([&](auto done) { a->toggleMute(callId, done); })->value(), true);
    QCOMPARE(waitFor<bool>([&](auto done) { a->toggleVideo(callId, done); })->value(), true);
    QCOMPARE(a->getActiveCalls().size(), 1);
    QCOMPARE(a->getActiveCalls().first().isVideo, false); // camera off
    // This media engine offers no screen sharing: the control stays off.
    QCOMPARE(waitFor<bool>([&](auto done) { a->toggleScreenshare(callId, done); })->value(), false);

    // The caller hangs up; the other side follows without doing anything.
    const auto bobReason = endReasonOf(b->manager()->call(callId));
    QVERIFY(waitFor<Unit>([&](auto done) { a->endCall(callId, done); })->ok());
    QVERIFY(!a->activeCall());
    QCOMPARE(a->getCallHistory().size(), 1);
    QCOMPARE(a->getCallHistory().first().state, "completed");
    QCOMPARE(a->getCallHistory().first().direction, "outgoing");
    QVERIFY(QTest::qWaitFor([&] { return !b->activeCall(); }, 20000));
    QCOMPARE(*bobReason, "user_hangup");
    QCOMPARE(b->getCallHistory().first().direction, "incoming");
    QVERIFY(!getRegisteredCall(callId));
    QVERIFY(a->getActiveCalls().isEmpty() && b->getActiveCalls().isEmpty());
  }

  void declinedCallEndsOnBothSides() {
    const int before = a->getCallHistory().size();
    const QString callId = place(*a, false);
    QVERIFY(!callId.isEmpty());
    const auto reason = endReasonOf(a->manager()->call(callId));
    QVERIFY(QTest::qWaitFor([&] { return b->incomingCall().has_value(); }, 20000));
    QVERIFY(!b->incomingCall()->isVideo);
    QVERIFY(waitFor<Unit>([&](auto done) { b->endCall(callId, done); })->ok());
    QVERIFY(!b->incomingCall());
    QVERIFY(QTest::qWaitFor([&] { return !reason->isEmpty(); }, 20000));
    QCOMPARE(*reason, "user_hangup");
    QVERIFY(!a->activeCall());
    QCOMPARE(a->getCallHistory().size(), before + 1);
  }

  void unansweredCallRingsOut() {
    a->manager()->setInviteLifetime(1500);
    const QString callId = place(*a, false);
    a->manager()->setInviteLifetime(CALL_INVITE_LIFETIME_MS);
    const auto reason = endReasonOf(a->manager()->call(callId));
    QVERIFY(QTest::qWaitFor([&] { return b->incomingCall().has_value(); }, 20000));
    // Nobody answers: the caller's invite times out and tells the callee, whose overlay goes.
    QVERIFY(QTest::qWaitFor([&] { return !reason->isEmpty(); }, 20000));
    QCOMPARE(*reason, "invite_timeout");
    QVERIFY(QTest::qWaitFor([&] { return !b->incomingCall().has_value(); }, 20000));
    QVERIFY(!a->activeCall());
  }

  // Events a peer sends straight into the room: none of the bad ones rings or sticks.
  void badCallEventsFromAPeer() {
    const QJsonObject offer{{"type", "offer"}, {"sdp", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"}};
    auto base = [](const QString &callId, QJsonValue version = "1") {
      return QJsonObject{{"call_id", callId}, {"party_id", "PEER"}, {"version", version}};
    };
    auto with = [](QJsonObject o, const QString &k, const QJsonValue &v) { o.insert(k, v); return o; };
    sendAsBob("m.call.candidates", with(base("nocall"), "candidates", QJsonArray{QJsonObject{{"candidate", "x"}, {"sdpMLineIndex", 0}}}));
    sendAsBob("m.call.hangup", with(base("nocall"), "reason", "user_hangup"));
    sendAsBob("m.call.invite", with(with(base("badversion", 1), "offer", offer), "lifetime", 60000));
    sendAsBob("m.call.invite", with(with(base("nosdp"), "offer", QJsonObject{{"type", "offer"}}), "lifetime", 60000));
    sendAsBob("m.call.answer", with(base("nocall"), "answer", QJsonObject{{"type", "answer"}, {"sdp", "v=0"}}));
    // A good invite after them rings: the bad ones were read and dropped, not stuck in front.
    sendAsBob("m.call.invite", with(with(base("good"), "offer", offer), "lifetime", 60000));
    QVERIFY(QTest::qWaitFor([&] { return a->incomingCall().has_value(); }, 20000));
    QCOMPARE(a->incomingCall()->callId, "good");
    QCOMPARE(a->manager()->calls().size(), 1);
    // A hangup for another call leaves it ringing; one for this call ends it.
    sendAsBob("m.call.hangup", with(base("other"), "reason", "user_hangup"));
    sendAsBob("m.call.hangup", with(base("good"), "reason", "user_busy"));
    QVERIFY(QTest::qWaitFor([&] { return !a->incomingCall().has_value(); }, 20000));
    QVERIFY(a->manager()->calls().isEmpty());
    QCOMPARE(a->getCallHistory().first().callId, "good");
    // A late event for the ended call does not bring it back.
    sendAsBob("m.call.invite", with(with(base("good"), "offer", offer), "lifetime", 60000));
    sendAsBob("m.call.invite", with(with(base("after"), "offer", offer), "lifetime", 60000));
    QVERIFY(QTest::qWaitFor([&] { return a->incomingCall().has_value(); }, 20000));
    QCOMPARE(a->incomingCall()->callId, "after");
    QVERIFY(waitFor<Unit>([&](auto done) { a->endCall("after", done); })->ok());
    QVERIFY(a->manager()->calls().isEmpty());
  }

  void voiceAnswerToAVideoCall() {
    const QString callId = place(*a, true);
    QVERIFY(QTest::qWaitFor([&] { return b->incomingCall().has_value(); }, 20000));
    QVERIFY(waitFor<Unit>([&](auto done) { b->answerCall(callId, false, done); })->ok());
    // Answered without video: the camera is off and the call is a voice call here.
    QVERIFY(!b->activeCall()->isVideo);
    QCOMPARE(b->getActiveCalls().size(), 1);
    QVERIFY(!b->getActiveCalls().first().isVideo);
    QCOMPARE(waitFor<bool>([&](auto done) { b->toggleVideo(callId, done); })->value(), false); // back on
    QVERIFY(QTest::qWaitFor([&] { return receivedBy(callId, *a).audio >= 5 && receivedBy(callId, *b).audio >= 5; }, 30000));
    QVERIFY(waitFor<Unit>([&](auto done) { b->endCall(callId, done); })->ok());
    QVERIFY(QTest::qWaitFor([&] { return !a->activeCall(); }, 20000));
  }

  // Fifty finished calls are kept, newest first.
  void historyKeepsTheNewestFifty() {
    const QJsonObject offer{{"type", "offer"}, {"sdp", "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"}};
    for (int i = 0; i < 51; ++i) {
      const QString id = QStringLiteral("hist%1").arg(i);
      const QJsonObject base{{"call_id", id}, {"party_id", "PEER"}, {"version", "1"}};
      QJsonObject inv = base;
      inv.insert("offer", offer);
      inv.insert("lifetime", 60000);
      sendAsBob("m.call.invite", inv);
      QJsonObject up = base;
      up.insert("reason", "user_hangup");
      sendAsBob("m.call.hangup", up);
    }
    QVERIFY(QTest::qWaitFor([&] { return !a->getCallHistory().isEmpty() && a->getCallHistory().first().callId == "hist50"; }, 60000));
    const QList<CallHistoryEntry> h = a->getCallHistory();
    QCOMPARE(h.size(), CALL_HISTORY_LIMIT);
    QCOMPARE(h.last().callId, "hist1");
    QCOMPARE(h.first().direction, "incoming");
    QCOMPARE(h.first().remoteUserId, bob.userId);
    QVERIFY(!a->incomingCall());
  }

  // In a room of three the one-to-one buttons are not offered (a conference would start there).
  void headerButtonsOnlyWhereTheCallIsOneToOne() {
    const test::TestUser carol = hs.registerUser("callcarol");
    const QString group = hs.createRoom(alice, QJsonObject{{"preset", "private_chat"}, {"name", "Three of us"},
                                                           {"invite", QJsonArray{bob.userId, carol.userId}}});
    hs.join(bob, group);
    hs.join(carol, group);
    QVERIFY(QTest::qWaitFor([&] {
      const matrix::Room *r = bobClient->room(group);
      return r && r->joinedMemberCount() == 3;
    }, 20000));
    // b registered last: the registry's VoIP provider is b's.
    QStringList inGroup, inPair;
    for (const auto &act : apps::HVSysProviderStore::instance().getChatHeaderActions(group))
      if (!act.isAvailable || act.isAvailable(group))
        inGroup << act.id;
    for (const auto &act : apps::HVSysProviderStore::instance().getChatHeaderActions(roomId))
      if (!act.isAvailable || act.isAvailable(roomId))
        inPair << act.id;
    QVERIFY(!inGroup.contains("system.hv-core.voip:voice"));
    QVERIFY(inPair.contains("system.hv-core.voip:voice") && inPair.contains("system.hv-core.voip:video"));
    QCOMPARE(apps::HVSysProviderStore::instance().activeVoIPProvider(), "system.hv-core.voip");
  }

  // Without a microphone the call ends before any invite goes out.
  void noMicrophone() {
    setDefaultCallMediaSource(CallMediaSource::MissingDevice);
    SystemVoipProvider c;
    c.setClient(aliceClient.get());
    setDefaultCallMediaSource(CallMediaSource::TestPattern);
    const int before = int(b->getCallHistory().size());
    const QString callId = place(c, false);
    QVERIFY(!callId.isEmpty());
    QVERIFY(!c.activeCall());
    QCOMPARE(c.getCallHistory().size(), 1);
    QCOMPARE(c.getCallHistory().first().callId, callId);
    // No invite went out: the room holds no event of that call.
    const test::JsonReply page = test::requestJson(
        "GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=50")
                                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(roomId))),
        {}, alice.accessToken);
    QVERIFY(!page.body.value("chunk").toArray().isEmpty());
    for (const QJsonValue &ev : page.body.value("chunk").toArray())
      QVERIFY(ev.toObject().value("content").toObject().value("call_id").toString() != callId);
    QVERIFY(!b->incomingCall());
    QCOMPARE(int(b->getCallHistory().size()), before);
    c.setClient(nullptr);
    // The registry's provider went with it; the first ones placed and answered on their own.
    a->setClient(nullptr);
    b->setClient(nullptr);
    a->setClient(aliceClient.get());
    b->setClient(bobClient.get());
  }

  void unknownCallsAndNoProvider() {
    QCOMPARE(waitFor<Unit>([&](auto done) { a->answerCall("missing", false, done); })->error().message, "Call not found");
    QCOMPARE(waitFor<bool>([&](auto done) { a->toggleMute("missing", done); })->error().message, "Call not found");
    QVERIFY(waitFor<Unit>([&](auto done) { a->endCall("missing", done); })->ok());
    QCOMPARE(waitFor<QString>([&](auto done) { a->startCall("!unknown:localhost", false, done); })->error().message,
             "Unable to create Matrix call");
  }

  void cleanupTestCase() {
    a.reset();
    b.reset();
  }
};

QTEST_MAIN(OneToOneCallsTest)
#include "test_one_to_one_calls.moc"
