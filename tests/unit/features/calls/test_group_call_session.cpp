// The group-call state machine as the pure function it is: sequences of inputs (room state and
// time) against the actions it answers with.
#include "features/calls/group_call_session.h"

#include <QJsonDocument>
#include <QtTest>

using namespace hv::calls;

namespace {
// All times are milliseconds. Expiries are absolute timestamps on the same scale as the now passed
// to the session, so tests write both as T0 plus some minutes.
constexpr qint64 T0 = 1'700'000'000'000;
constexpr qint64 MIN = 60'000;

// The room and call IDs match the ones lines() asserts on each action. The session ID is fixed so
// that a test can find it again in the published membership.
CallIdentity me(QString user = "@me:hs", QString device = "MEDEV") {
  return {"!room:hs", "call1", std::move(user), std::move(device), "sess-me"};
}

// One line per action: the kind, then what identifies it ("place @b:hs/B1", "publish_member_state leave").
QStringList lines(const QJsonArray &actions) {
  QStringList out;
  for (const QJsonValue &v : actions) {
    const QJsonObject env = v.toObject();
    Q_ASSERT(env.value("room_id").toString() == "!room:hs" && env.value("group_call_id").toString() == "call1");
    // The action itself sits one level down, inside an envelope with the room and the call. Kinds
    // that have no branch below, such as publish_call_state and ended, come out as their bare
    // name.
    const QJsonObject a = env.value("action").toObject();
    const QString k = a.value("kind").toString();
    if (k == "place_child_call")
      out << "place " + a.value("user_id").toString() + "/" + a.value("device_id").toString() + " " +
                 a.value("session_id").toString();
    else if (k == "hangup_child_call")
      out << "hangup " + a.value("user_id").toString() + "/" + a.value("device_id").toString();
    else if (k == "publish_member_state")
      out << (a.value("entry").isNull() ? "publish_member_state leave" : "publish_member_state join");
    else if (k == "join_denied")
      out << QString("join_denied %1/%2").arg(a.value("limit").toInt()).arg(a.value("current").toInt());
    else if (k == "participants_changed")
      out << QString("participants_changed %1").arg(a.value("participants").toArray().size());
    else
      out << k;
  }
  return out;
}

// Gives the content of one action when the line alone is not enough. If no action has that kind
// the result is an empty object, so later reads give default values instead of crashing.
QJsonObject firstAction(const QJsonArray &actions, const QString &kind) {
  for (const QJsonValue &v : actions)
    if (v.toObject().value("action").toObject().value("kind").toString() == kind)
      return v.toObject().value("action").toObject();
  return {};
}

// A member-state content: one entry for `callId` with the given devices (id, session, expiry).
QByteArray member(const QList<std::tuple<QString, QString, qint64>> &devices, const QString &callId = "call1") {
  // The expiry is written as a JSON double. Timestamps around 1.7e12 are far below 2^53, so no
  // millisecond is lost on the way.
  QJsonArray devs;
  for (const auto &[id, session, expires] : devices)
    devs.append(QJsonObject{{"device_id", id}, {"session_id", session}, {"expires_ts", double(expires)},
                            {"feeds", QJsonArray{QJsonObject{{"purpose", "m.usermedia"}}}}});
  return QJsonDocument(QJsonObject{{"m.calls", QJsonArray{QJsonObject{{"m.call_id", callId}, {"m.devices", devs}}}}})
      .toJson(QJsonDocument::Compact);
}

// Creating a call queues a publish_call_state action. It is drained here so that the tests see
// only the actions of their own steps.
GroupCallSession fresh(std::optional<int> limit = std::nullopt) {
  auto s = GroupCallSession::create(me(), "m.video", "m.room", limit);
  Q_ASSERT(s.ok());
  s.value().drainPending();
  return std::move(s).value();
}

// For content that must be accepted; tests of refused content call onMemberState() directly and
// read the error.
QStringList feed(GroupCallSession &s, const QString &sender, const QByteArray &content, qint64 now) {
  auto r = s.onMemberState(sender, content, now);
  Q_ASSERT(r.ok());
  return lines(r.value());
}
} // namespace

// The session has no timers of its own: time enters as the now argument of enter(),
// onMemberState() and poll(). That lets a test jump by 45 minutes in one call and check the exact
// moment at which something expires.
class TestGroupCallSession : public QObject {
  Q_OBJECT
private slots:
  void createPublishesTheCallStateOnce() {
    auto s = GroupCallSession::create(me(), "m.voice", "m.ring");
    QVERIFY(s.ok());
    // create() cannot return actions beside the session, so they wait inside it until they are
    // drained. The second drain below must be empty, or the call state would be published twice.
    const QJsonArray first = s.value().drainPending();
    QCOMPARE(lines(first), QStringList{"publish_call_state"});
    const QJsonObject content = firstAction(first, "publish_call_state").value("content").toObject();
    // The whole object is compared, so an extra or missing key fails as well as a wrong value.
    QCOMPARE(content, (QJsonObject{{"m.intent", "m.ring"}, {"m.type", "m.voice"}, {"io.element.ptt", false}}));
    QVERIFY(s.value().drainPending().isEmpty());
    const QJsonObject snap = s.value().snapshot();
    QCOMPARE(snap.value("organizer_user_id").toString(), QString("@me:hs"));
    QVERIFY(snap.value("participant_limit").isNull());
    // The organizer is known but has not entered, so nobody is counted yet.
    QCOMPARE(snap.value("participant_user_count").toInt(), 0);
  }

  void badInputIsRefusedWithItsText_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("arg");
    // A message ending in ": " is only a prefix, and the test then also requires the parser's own
    // text after it. The two rows without that ending give the complete message.
    QTest::addColumn<QString>("message");
    QTest::newRow("type") << "create-type" << "m.screen" << "unknown group call type: m.screen";
    QTest::newRow("intent") << "create-intent" << "m.shout" << "unknown group call intent: m.shout";
    QTest::newRow("state text") << "fromState" << "{nope" << "invalid call state content: ";
    // An array is valid JSON but not an object, and it is refused with the same prefix as text
    // that cannot be parsed.
    QTest::newRow("state array") << "fromState" << "[1]" << "invalid call state content: ";
    QTest::newRow("call-state update") << "onCallState" << "{" << "invalid call state content: ";
    QTest::newRow("member state") << "onMemberState" << "not json" << "invalid member state content: ";
  }
  void badInputIsRefusedWithItsText() {
    QFETCH(QString, op);
    QFETCH(QString, arg);
    QFETCH(QString, message);
    QString got;
    if (op == "create-type")
      got = GroupCallSession::create(me(), arg, "m.room").error().message;
    else if (op == "create-intent")
      got = GroupCallSession::create(me(), "m.voice", arg).error().message;
    else if (op == "fromState")
      got = GroupCallSession::fromState(me(), arg.toUtf8()).error().message;
    else {
      GroupCallSession s = fresh();
      // The session is entered first so that the snapshot compared below is that of a running
      // call.
      s.enter(T0);
      const QJsonObject before = s.snapshot();
      got = op == "onCallState" ? s.onCallState(arg.toUtf8()).error().message
                                : s.onMemberState("@b:hs", arg.toUtf8(), T0).error().message;
      QCOMPARE(s.snapshot(), before); // a failed operation changes nothing
    }
    QVERIFY2(got.startsWith(message), qPrintable(got));
    if (message.endsWith(": "))
      QVERIFY2(got.size() > message.size(), "the parser's message follows");
  }

  void whoPlacesTheLeg_data() {
    QTest::addColumn<QString>("ownUser");
    QTest::addColumn<QString>("ownDevice");
    QTest::addColumn<QString>("remoteUser");
    QTest::addColumn<QString>("remoteDevice");
    QTest::addColumn<bool>("places");
    // The user IDs decide alone when they differ; here the own device sorts after the remote one
    // and this side still places the leg. Devices count only between two devices of one user.
    QTest::newRow("remote user sorts later, whatever the devices") << "@a:hs" << "ZZZ" << "@b:hs" << "AAA" << true;
    QTest::newRow("remote user sorts first") << "@b:hs" << "AAA" << "@a:hs" << "ZZZ" << false;
    QTest::newRow("same user, remote device later") << "@a:hs" << "D1" << "@a:hs" << "D2" << true;
    QTest::newRow("same user, remote device first") << "@a:hs" << "D2" << "@a:hs" << "D1" << false;
    QTest::newRow("a prefix sorts first") << "@al:hs" << "D" << "@al:hs2" << "D" << true;
    // The remote "B" is byte 0x42 and the own "b" is 0x62, so the remote side sorts first and
    // places the leg. A locale-aware comparison could order them the other way, and two clients
    // would then disagree.
    QTest::newRow("bytewise, not by locale: upper before lower") << "@a:hs" << "b" << "@a:hs" << "B" << false;
    // The letter z is byte 0x7A, while é starts with 0xC3 in UTF-8, so the own user sorts first.
    QTest::newRow("bytewise over UTF-8") << "@z:hs" << "D" << "@é:hs" << "D" << true;
  }
  void whoPlacesTheLeg() {
    QFETCH(QString, ownUser);
    QFETCH(QString, ownDevice);
    QFETCH(QString, remoteUser);
    QFETCH(QString, remoteDevice);
    QFETCH(bool, places);
    // The side whose user and device sort first places the leg. The swapped check below guards
    // against both sides calling, or neither.
    QCOMPARE(placesLegTo(ownUser, ownDevice, remoteUser, remoteDevice), places);
    // Exactly one of the two sides calls.
    QCOMPARE(placesLegTo(remoteUser, remoteDevice, ownUser, ownDevice), !places);
  }

  void participantLimit_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("count");
    // The limit includes the own user: with 12 others there is no place left, while 11 others plus
    // this user make exactly 12.
    QTest::newRow("full: 12 others, limit 12") << 12 << QStringList{"join_denied 12/12"} << 12;
    QTest::newRow("room for one: 11 others") << 11 << QStringList{"publish_member_state join", "participants_changed 11"} << 12;
  }
  void participantLimit() {
    QFETCH(int, others);
    QFETCH(QStringList, actions);
    QFETCH(int, count);
    GroupCallSession s = fresh(12);
    // Users that sort before the own one ("@a…" < "@me"), so no leg is placed by this side.
    for (int i = 0; i < others; ++i)
      feed(s, QString("@a%1:hs").arg(i, 2, 10, QChar('0')), member({{"D", "s", T0 + 10 * MIN}}), T0);
    // A refused entry returns join_denied alone. No membership is published, so other clients
    // never see this user appear.
    QCOMPARE(lines(s.enter(T0)), actions);
    const bool denied = actions.first().startsWith("join_denied");
    QCOMPARE(s.entered(), !denied);
    if (!denied)
      QCOMPARE(s.snapshot().value("participant_user_count").toInt(), count);
  }

  void memberEventsFillTheRoster() {
    GroupCallSession s = fresh();
    // Expiry equal to now: not in the call.
    QCOMPARE(feed(s, "@z:hs", member({{"D1", "s1", T0}}), T0), QStringList{});
    // Only the entry of this call counts.
    QJsonObject two{{"m.calls", QJsonArray{
        QJsonObject{{"m.call_id", "other"}, {"m.devices", QJsonArray{QJsonObject{{"device_id", "X"}, {"session_id", "x"}, {"expires_ts", double(T0 + MIN)}}}}},
        QJsonObject{{"m.call_id", "call1"}, {"m.devices", QJsonArray{QJsonObject{{"device_id", "D2"}, {"session_id", "s2"}, {"expires_ts", double(T0 + MIN)}}}}}}}};
    // The event lists device X under another call and D2 under this one. Counting both would give
    // 2 participants, so the 1 shows that the entries were filtered by call ID.
    QCOMPARE(feed(s, "@z:hs", QJsonDocument(two).toJson(), T0), QStringList{"participants_changed 1"});
    QCOMPARE(s.participants().first().toObject().value("device_id").toString(), QString("D2"));
    // The own user (this device's echo, or the user's other devices) is never in the roster.
    QCOMPARE(feed(s, "@me:hs", member({{"OTHER", "s", T0 + MIN}}), T0), QStringList{});
    // Outside the call nothing is placed, but the roster is followed.
    QCOMPARE(s.participants().size(), 1);
    // A refresh of the same device and session is not a roster change.
    QCOMPARE(feed(s, "@z:hs", member({{"D2", "s2", T0 + 5 * MIN}}), T0 + MIN / 2), QStringList{});
    // Entering calls the devices this side must call.
    QCOMPARE(lines(s.enter(T0 + MIN / 2)),
             (QStringList{"publish_member_state join", "place @z:hs/D2 s2", "participants_changed 1"}));
  }

  void rosterChangesWhileInTheCall() {
    GroupCallSession s = fresh();
    s.enter(T0);
    QCOMPARE(feed(s, "@z:hs", member({{"D1", "s1", T0 + 30 * MIN}}), T0),
             (QStringList{"place @z:hs/D1 s1", "participants_changed 1"}));
    // A user sorting first calls us: roster changes, no leg from this side.
    QCOMPARE(feed(s, "@a:hs", member({{"A1", "a1", T0 + 30 * MIN}}), T0), QStringList{"participants_changed 2"});
    // A rejoin with a new session closes the old leg before the new one.
    QCOMPARE(feed(s, "@z:hs", member({{"D1", "s9", T0 + 30 * MIN}}), T0 + MIN),
             (QStringList{"hangup @z:hs/D1", "place @z:hs/D1 s9", "participants_changed 2"}));
    // Leaving the call (an empty member event) hangs up.
    QCOMPARE(feed(s, "@z:hs", QByteArray("{\"m.calls\":[]}"), T0 + 2 * MIN),
             (QStringList{"hangup @z:hs/D1", "participants_changed 1"}));
    // The roster leaves out the own user but this count includes it: @a:hs and @me:hs make 2.
    QCOMPARE(s.snapshot().value("participant_user_count").toInt(), 2);
  }

  void pollKeepsTheMembershipAliveAndDropsTheExpired() {
    GroupCallSession s = fresh();
    s.enter(T0);
    // The expiry at 50 minutes lies between the polls at 45 and 89, so the first must keep this
    // device and the second must drop it.
    feed(s, "@z:hs", member({{"D1", "s1", T0 + 50 * MIN}}), T0);
    QCOMPARE(lines(s.poll(T0 + 44 * MIN)), QStringList{});
    // The membership is published again 45 minutes after entering; one minute earlier nothing was
    // due.
    const QJsonArray at45 = s.poll(T0 + 45 * MIN);
    QCOMPARE(lines(at45), QStringList{"publish_member_state join"});
    const QJsonObject dev = firstAction(at45, "publish_member_state")
                                .value("entry").toObject().value("m.devices").toArray().first().toObject();
    // The new expiry is reckoned from the time of this poll and not from the old expiry. The
    // session ID stays the same, because a new one would look like a rejoin to the other side and
    // make it replace the leg.
    QCOMPARE(qint64(dev.value("expires_ts").toDouble()), T0 + 45 * MIN + MEMBERSHIP_LIFETIME_MS);
    QCOMPARE(dev.value("session_id").toString(), QString("sess-me"));
    QCOMPARE(dev.value("feeds").toArray().first().toObject().value("purpose").toString(), QString("m.usermedia"));
    // The next refresh counts from the last publish, not from entering.
    QCOMPARE(lines(s.poll(T0 + 89 * MIN)), (QStringList{"hangup @z:hs/D1", "participants_changed 0"}));
    QCOMPARE(lines(s.poll(T0 + 90 * MIN)), QStringList{"publish_member_state join"});
  }

  void callStateUpdates() {
    GroupCallSession s = fresh();
    s.enter(T0);
    feed(s, "@z:hs", member({{"D1", "s1", T0 + 30 * MIN}}), T0);
    // An update without m.terminated leaves the call running, and the unknown key is no reason to
    // refuse it.
    auto plain = s.onCallState(R"({"m.intent":"m.room","m.type":"m.video","org.example.extra":1})");
    QVERIFY(plain.ok());
    QCOMPARE(lines(plain.value()), QStringList{});
    QVERIFY(!s.ended());
    // The end comes from the room, so the session leaves and hangs up but does not publish the
    // call state, which already says so. When terminate() ends the call, it does publish it.
    auto end = s.onCallState(R"({"m.intent":"m.room","m.type":"m.video","m.terminated":"call_ended"})");
    QCOMPARE(lines(end.value()), (QStringList{"publish_member_state leave", "hangup @z:hs/D1", "ended"}));
    QVERIFY(s.ended() && !s.entered());
    // Terminal: nothing answers any more.
    QCOMPARE(lines(s.enter(T0)), QStringList{});
    QCOMPARE(lines(s.poll(T0 + 60 * MIN)), QStringList{});
    QCOMPARE(feed(s, "@y:hs", member({{"D", "s", T0 + 30 * MIN}}), T0), QStringList{});
    QCOMPARE(lines(s.terminate()), QStringList{});
    QCOMPARE(lines(s.onCallState(R"({"m.terminated":"again"})").value()), QStringList{});
  }

  void leaveTwiceAndEnterAgain() {
    GroupCallSession s = fresh();
    feed(s, "@z:hs", member({{"D1", "s1", T0 + 30 * MIN}}), T0);
    s.enter(T0);
    // Leaving hangs up the legs but keeps the roster, hence still 1 participant: the others remain
    // in the call. The session is not ended, so it can be entered again.
    QCOMPARE(lines(s.leave()), (QStringList{"publish_member_state leave", "hangup @z:hs/D1", "participants_changed 1"}));
    QCOMPARE(lines(s.leave()), QStringList{});
    QVERIFY(!s.ended());
    QCOMPARE(lines(s.enter(T0 + MIN)).first(), QString("publish_member_state join"));
  }

  void adoptedCalls() {
    // Any text in m.terminated marks the call as ended, not just "call_ended". A session adopted
    // in that state answers nothing and has nothing to publish.
    auto ended = GroupCallSession::fromState(me(), R"({"m.intent":"m.ring","m.type":"m.voice","m.terminated":"x"})");
    QVERIFY(ended.ok() && ended.value().ended());
    QCOMPARE(lines(ended.value().enter(T0)), QStringList{});
    QVERIFY(ended.value().drainPending().isEmpty());

    // The organizer and the limit are not in the content; they are handed in beside it and show up
    // in the snapshot.
    auto live = GroupCallSession::fromState(me(), R"({"m.intent":"m.prompt","m.type":"m.voice","io.element.ptt":true,"org.example.keep":{"a":1}})",
                                            QString("@org:hs"), 4);
    QVERIFY(live.ok());
    const QJsonObject snap = live.value().snapshot();
    QCOMPARE(snap.value("call_type").toString(), QString("m.voice"));
    QCOMPARE(snap.value("intent").toString(), QString("m.prompt"));
    QCOMPARE(snap.value("organizer_user_id").toString(), QString("@org:hs"));
    QCOMPARE(snap.value("participant_limit").toInt(), 4);
    live.value().enter(T0);
    const QJsonArray out = live.value().terminate();
    // The own membership is withdrawn before the call state is marked as terminated, and ended
    // comes last, once everything there is to publish has been given out.
    QCOMPARE(lines(out), (QStringList{"publish_member_state leave", "participants_changed 0", "publish_call_state", "ended"}));
    // Members other clients wrote come back unchanged.
    const QJsonObject content = firstAction(out, "publish_call_state").value("content").toObject();
    QCOMPARE(content.value("org.example.keep").toObject(), (QJsonObject{{"a", 1}}));
    QCOMPARE(content.value("m.terminated").toString(), QString("call_ended"));
    // The default of true makes a missing key fail too. The adopted content had true here, so this
    // key is written anew as false, unlike the unknown key checked above.
    QCOMPARE(content.value("io.element.ptt").toBool(true), false);
  }
};

// Runs without any application object and so without an event loop, which works because the
// session is given its time and its events by direct calls.
QTEST_APPLESS_MAIN(TestGroupCallSession)
#include "test_group_call_session.moc"
