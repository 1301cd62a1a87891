// hvsys.matrix against the local homeserver: each operation's permission, its result shapes,
// messages read after a best-effort pagination, state, account data, profile and rooms, the
// homeserver's refusals passed on, and the notes vault room with its pointer.
#include "core/logger.h"
#include "features/apps/app_matrix.h"
#include "matrix/room.h"
#include "integration/matrix/matrix_test_util.h"
#include "support/host_calls.h"
#include "support/synced_client.h"

#include <QJsonArray>
#include <QTest>

using namespace hv;
using namespace hv::apps;

namespace {
// Signs a fresh user in on a real homeserver, keeps that user's client syncing, and calls
// HVSysMatrixService through a HostApiRouter as an app would. Writes go out through the host API,
// and their effect is then read back either through the API or from the client's own room model,
// often by polling because a change becomes visible only with a later sync. A second user, peer,
// creates the rooms in which the first one is a guest or lacks power. The test functions share one
// account and one room, m_room, so some of them depend on running in the order in which they are
// declared.
const QString APP = QStringLiteral("halvion.mx");

using Answer = hvtest::HostAnswer;

QJsonObject text(const QString &body) {
  return {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}};
}

// Counts only m.room.message events, since the timeline also holds the room's creation, membership
// and other state. A null room counts as 0, which allows polling before the client knows the room.
int messageCount(const matrix::Room *room) {
  int n = 0;
  for (const auto &item : room ? room->timeline() : std::deque<matrix::TimelineItem>())
    n += item.event.value(QLatin1String("type")).toString() == QLatin1String("m.room.message");
  return n;
}
} // namespace

class TestAppMatrix : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser me;
  test::TestUser peer;
  // Declared ahead of the service and the router, so destruction runs router, service, client and
  // neither of the others outlives what it points to.
  std::unique_ptr<matrix::Client> m_client;
  std::unique_ptr<HVSysMatrixService> m_service;
  HostApiRouter m_router;
  // Holds what is denied, not what is granted: each entry is a permission with a "-" in front, and
  // an empty list grants everything. "-matrix.read.rooms" switches off matrix.read.rooms alone.
  QStringList m_effective;
  QString m_room;
  QStringList m_log;

  Answer call(const QString &method, const QJsonObject &args = {}) { return hvtest::dispatchCall(m_router, APP, method, args); }
  // Turns the callback into a return value with three outcomes: a room id, an empty string when
  // the vault could not be ensured, and "(no answer)" after 30 seconds without a callback. The
  // last one fails the check for a leading "!" and shows up in the test's message.
  QString ensureVault() {
    std::optional<QString> got;
    ensureNotesVaultRoom(m_client.get(), [&](const QString &roomId) { got = roomId; });
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return got.has_value(); }, 30000);
    return got.value_or(QStringLiteral("(no answer)"));
  }
  // Reads the pointer the way an app would, through the host API. When none is stored, the null
  // result becomes an empty object.
  QJsonObject vaultPointer() { return call(QStringLiteral("matrix.accountData.get"), {{QStringLiteral("type"), NOTES_VAULT_POINTER_TYPE}}).result.toObject(); }

private slots:
  void initTestCase() {
    QVERIFY(hs.isValid());
    me = hs.registerUser(QStringLiteral("appmx"));
    peer = hs.registerUser(QStringLiteral("appmxpeer"));
    m_room = hs.createRoom(me, {{QStringLiteral("name"), QStringLiteral("Digest")}, {QStringLiteral("topic"), QStringLiteral("What happened")}});
    // Sent one after another before the client exists, so the order is fixed and the messages are
    // already there at its first sync.
    for (const QString &body : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
      hs.sendText(me, m_room, body);
    m_client = test::syncedClient(hs, me);
    QVERIFY(m_client);
    // The read test counts on these three being in the timeline, so setup does not end before they
    // have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(messageCount(m_client->room(m_room)), 3, 30000);
    m_service = std::make_unique<HVSysMatrixService>([this] { return m_client.get(); });
    m_router.addService(m_service.get());
    // The router asks this lambda for its decision, so a test changes the permissions just by
    // assigning m_effective.
    m_router.setEffective([this](const QString &, const QString &permission) { return !m_effective.contains(QStringLiteral("-") + permission); });
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanupTestCase() { hv::log::resetSink(); }
  // Qt Test runs this before each test function and each data row, so a denial left behind by a
  // failed test does not spread to the next one.
  void init() { m_effective.clear(); }

  void membership_data() {
    QTest::addColumn<QString>("membership");
    QTest::addColumn<QString>("reported");
    // These four are passed through unchanged.
    for (const char *same : {"join", "invite", "leave", "ban"})
      QTest::newRow(same) << same << same;
    // A knock, like a value the mapping does not know, is reported to apps as "leave": the user is
    // not in the room.
    QTest::newRow("knock") << "knock" << "leave";
    QTest::newRow("unknown") << "x.custom" << "leave";
  }
  void membership() {
    QFETCH(QString, membership);
    QFETCH(QString, reported);
    QCOMPARE(appMembership(membership), reported);
  }

  // Has to run before sendsMessagesAndReactions, which adds events to the same room; after that
  // the last three would no longer be "one", "two" and "three". Qt Test keeps the order of
  // declaration.
  void readsTheLastMessagesOldestFirst() {
    const Answer last = call(QStringLiteral("matrix.messages.read"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("limit"), 3}});
    QVERIFY2(last.ok, qPrintable(last.error));
    const QJsonArray events = last.result.toArray();
    QCOMPARE(events.size(), 3);
    QStringList bodies;
    for (const QJsonValue &e : events) {
      const QJsonObject ev = e.toObject();
      QCOMPARE(ev.value(QStringLiteral("type")).toString(), QStringLiteral("m.room.message"));
      QCOMPARE(ev.value(QStringLiteral("sender")).toString(), me.userId);
      QCOMPARE(ev.value(QStringLiteral("roomId")).toString(), m_room);
      // Matrix event ids begin with "$", so this tells a real id from an empty or local one.
      QVERIFY(ev.value(QStringLiteral("eventId")).toString().startsWith(QLatin1Char('$')));
      QVERIFY(ev.value(QStringLiteral("timestamp")).toDouble() > 0);
      bodies << ev.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString();
    }
    QCOMPARE(bodies, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    // Asking for more than the room has: pagination reaches its creation, all of it is answered.
    const QJsonArray all = call(QStringLiteral("matrix.messages.read"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("limit"), 200}}).result.toArray();
    // The creation event is the first of any room, so finding it in front means that the history
    // was read to its very start.
    QCOMPARE(all.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("m.room.create"));
    QCOMPARE(all.last().toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("three"));
    // Compared after the call, when pagination has already filled the client's timeline; the
    // answer must hold as many events as that timeline.
    QCOMPARE(qsizetype(all.size()), qsizetype(m_client->room(m_room)->timeline().size()));
    // Shows that the room's length, and not the limit, ended the list.
    QVERIFY(all.size() < 200);

    // Reading an unknown room answers an empty list and not an error.
    QCOMPARE(call(QStringLiteral("matrix.messages.read"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}}).result.toArray(), QJsonArray());
  }

  void readPaginatesOlderHistoryFirst() {
    // The public_chat preset lets the user join without an invitation.
    const QString room = hs.createRoom(peer, {{QStringLiteral("preset"), QStringLiteral("public_chat")}});
    hs.join(me, room);
    for (int i = 1; i <= 30; ++i)
      hs.sendText(peer, room, QStringLiteral("m%1").arg(i));
    // The newest message has to be in the timeline first, because the read counts back from its
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(room) && test::bodies(*m_client->room(room)).endsWith(QStringLiteral("m30")), 30000);
    const QJsonArray events = call(QStringLiteral("matrix.messages.read"), {{QStringLiteral("roomId"), room}, {QStringLiteral("limit"), 25}}).result.toArray();
    QCOMPARE(events.size(), 25);
    // The last 25 of 30 messages start at 30 - 25 + 1 = 6. The size, the first body and the last
    // body together pin the window, whatever part of the history the sync had delivered.
    QCOMPARE(events.first().toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("m6"));
    QCOMPARE(events.last().toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("m30"));
  }

  void sendsMessagesAndReactions() {
    const Answer sent = call(QStringLiteral("matrix.messages.send"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("content"), text(QStringLiteral("from the app"))}});
    QVERIFY2(sent.ok, qPrintable(sent.error));
    const QString eventId = sent.result.toString();
    QVERIFY(eventId.startsWith(QLatin1Char('$')));
    // Waits until the message has come back through sync, so the reaction below refers to an event
    // the client already holds.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_room)->findEvent(eventId), 30000);
    const Answer reacted = call(QStringLiteral("matrix.messages.sendReaction"),
                                {{QStringLiteral("roomId"), m_room}, {QStringLiteral("eventId"), eventId}, {QStringLiteral("key"), QStringLiteral("👍")}});
    QVERIFY2(reacted.ok, qPrintable(reacted.error));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_room)->findEvent(reacted.result.toString()), 30000);
    // Looks the reaction up by the id the call returned, which also proves that the result is the
    // event id of the reaction itself.
    const QJsonObject relation = m_client->room(m_room)->findEvent(reacted.result.toString())->event.value(QStringLiteral("content")).toObject().value(QStringLiteral("m.relates_to")).toObject();
    // Compared as a whole object, so an additional or missing key in the relation fails as well.
    QCOMPARE(relation, (QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")}, {QStringLiteral("event_id"), eventId}, {QStringLiteral("key"), QStringLiteral("👍")}}));

    // Unlike a read, sending to an unknown room is an error.
    const Answer unknown = call(QStringLiteral("matrix.messages.send"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}, {QStringLiteral("content"), text(QStringLiteral("x"))}});
    QVERIFY(!unknown.ok);
  }

  void stateAndMembers() {
    // No stateKey is passed; the call then looks up the event with the empty state key, which is
    // where Matrix keeps a room's topic.
    const QJsonObject topic = call(QStringLiteral("matrix.state.get"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("m.room.topic")}}).result.toObject();
    QCOMPARE(topic.value(QStringLiteral("type")).toString(), QStringLiteral("m.room.topic"));
    QCOMPARE(topic.value(QStringLiteral("stateKey")).toString(), QString());
    // The comparison above would also hold for a missing key, as that too reads as an empty
    // string. This check makes sure the key is really there.
    QVERIFY(topic.contains(QStringLiteral("stateKey")));
    QCOMPARE(topic.value(QStringLiteral("content")).toObject().value(QStringLiteral("topic")).toString(), QStringLiteral("What happened"));
    QCOMPARE(topic.value(QStringLiteral("sender")).toString(), me.userId);
    // A type that was never set and a room that is unknown both answer null, without telling the
    // two apart.
    QVERIFY(call(QStringLiteral("matrix.state.get"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("x.none")}}).result.isNull());
    QVERIFY(call(QStringLiteral("matrix.state.get"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}, {QStringLiteral("type"), QStringLiteral("m.room.topic")}}).result.isNull());

    const Answer set = call(QStringLiteral("matrix.state.set"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("halvion.test.state")},
                                                                 {QStringLiteral("stateKey"), QStringLiteral("k")}, {QStringLiteral("content"), QJsonObject{{QStringLiteral("v"), 1}}}});
    QVERIFY2(set.ok, qPrintable(set.error));
    // Reading state goes by what the client has synced, so the call is repeated until the new
    // event has arrived. The state key "k" is passed again, because the same type under the empty
    // key would be a different event.
    QTRY_COMPARE_WITH_TIMEOUT(call(QStringLiteral("matrix.state.get"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("halvion.test.state")}, {QStringLiteral("stateKey"), QStringLiteral("k")}})
                                  .result.toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("v")).toInt(), 1, 30000);

    // In the peer's public room the user may not change state: the homeserver's refusal is passed on.
    const QString theirs = hs.createRoom(peer, {{QStringLiteral("preset"), QStringLiteral("public_chat")}, {QStringLiteral("name"), QStringLiteral("Theirs")}});
    hs.join(me, theirs);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(theirs) && m_client->room(theirs)->membership() == QLatin1String("join"), 30000);
    // Renaming a room needs a raised power level by default, while someone who just joined has 0.
    const Answer refused = call(QStringLiteral("matrix.state.set"), {{QStringLiteral("roomId"), theirs}, {QStringLiteral("type"), QStringLiteral("m.room.name")},
                                                                     {QStringLiteral("content"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mine now")}}}});
    QVERIFY(!refused.ok);
    // The Matrix error code must survive in the text the app receives, so that an app can tell a
    // refusal from other failures.
    QVERIFY2(refused.error.contains(QStringLiteral("M_FORBIDDEN")), qPrintable(refused.error));

    const QJsonArray members = call(QStringLiteral("matrix.state.getMembers"), {{QStringLiteral("roomId"), theirs}}).result.toArray();
    QCOMPARE(members.size(), 2);
    // Keyed by user id, as the order of the members is not part of what is tested.
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &m : members)
      byId.insert(m.toObject().value(QStringLiteral("userId")).toString(), m.toObject());
    // The creator: 100, or above every level in room versions where creators outrank all.
    QVERIFY(byId.value(peer.userId).value(QStringLiteral("powerLevel")).toInt() >= 100);
    // No level is set for this user, so the default of 0 applies.
    QCOMPARE(byId.value(me.userId).value(QStringLiteral("powerLevel")).toInt(), 0);
    QCOMPARE(byId.value(me.userId).value(QStringLiteral("membership")).toString(), QStringLiteral("join"));
    QVERIFY(!byId.value(me.userId).value(QStringLiteral("displayName")).toString().isEmpty());
    QCOMPARE(call(QStringLiteral("matrix.state.getMembers"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}}).result.toArray(), QJsonArray());
  }

  void accountData() {
    const QJsonObject content{{QStringLiteral("a"), 1}};
    QVERIFY(call(QStringLiteral("matrix.accountData.set"), {{QStringLiteral("type"), QStringLiteral("halvion.test.x")}, {QStringLiteral("content"), content}}).ok);
    // Read back at once, without polling: a set that has been answered must already be visible to
    // the next get. The room's account data below is polled until it shows.
    QCOMPARE(call(QStringLiteral("matrix.accountData.get"), {{QStringLiteral("type"), QStringLiteral("halvion.test.x")}}).result.toObject(), content);
    const Answer missing = call(QStringLiteral("matrix.accountData.get"), {{QStringLiteral("type"), QStringLiteral("halvion.test.missing")}});
    // Data that was never stored is an answer of null, not a failed call.
    QVERIFY(missing.ok);
    QVERIFY(missing.result.isNull());

    QVERIFY(call(QStringLiteral("matrix.accountData.setRoom"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("halvion.test.r")}, {QStringLiteral("content"), content}}).ok);
    QTRY_COMPARE_WITH_TIMEOUT(call(QStringLiteral("matrix.accountData.getRoom"), {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("halvion.test.r")}}).result.toObject(), content, 30000);
    QVERIFY(call(QStringLiteral("matrix.accountData.getRoom"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}, {QStringLiteral("type"), QStringLiteral("halvion.test.r")}}).result.isNull());
  }

  void profile() {
    // This name stays on the account for the later tests, which therefore compare against a name
    // they read themselves.
    QVERIFY(call(QStringLiteral("matrix.profile.setDisplayName"), {{QStringLiteral("name"), QStringLiteral("App Named")}}).ok);
    const QJsonObject own = call(QStringLiteral("matrix.profile.get")).result.toObject();
    QCOMPARE(own.value(QStringLiteral("userId")).toString(), me.userId);
    QCOMPARE(own.value(QStringLiteral("displayName")).toString(), QStringLiteral("App Named"));
    // As long as no avatar is set the key is left out altogether. This has to come before the
    // avatar is set below.
    QVERIFY(!own.contains(QStringLiteral("avatarUrl")));
    QVERIFY(call(QStringLiteral("matrix.profile.setAvatarUrl"), {{QStringLiteral("url"), QStringLiteral("mxc://localhost/abc")}}).ok);
    QCOMPARE(call(QStringLiteral("matrix.profile.get")).result.toObject().value(QStringLiteral("avatarUrl")).toString(), QStringLiteral("mxc://localhost/abc"));
    // With a userId the call answers for that user, without one for the user who is signed in.
    QCOMPARE(call(QStringLiteral("matrix.profile.get"), {{QStringLiteral("userId"), peer.userId}}).result.toObject().value(QStringLiteral("userId")).toString(), peer.userId);
  }

  void roomsInfoJoinAndLeave() {
    const QJsonObject info = call(QStringLiteral("matrix.rooms.getInfo"), {{QStringLiteral("roomId"), m_room}}).result.toObject();
    // The whole object is compared, so a new key in the result breaks this test. The member count
    // is 1 because nobody else was ever invited to m_room.
    QCOMPARE(info, (QJsonObject{{QStringLiteral("roomId"), m_room}, {QStringLiteral("name"), QStringLiteral("Digest")},
                                {QStringLiteral("topic"), QStringLiteral("What happened")}, {QStringLiteral("memberCount"), 1},
                                {QStringLiteral("isDirect"), false}, {QStringLiteral("isEncrypted"), false}}));
    QVERIFY(call(QStringLiteral("matrix.rooms.getInfo"), {{QStringLiteral("roomId"), QStringLiteral("!nope:localhost")}}).result.isNull());
    bool listed = false;
    // An entry of the list must equal the getInfo answer for the same room, key by key.
    for (const QJsonValue &r : call(QStringLiteral("matrix.rooms.list")).result.toArray())
      listed |= r.toObject() == info;
    QVERIFY(listed);

    // A direct chat the peer invited the user to; joining needs no permission at all.
    const QString direct = hs.createRoom(peer, {{QStringLiteral("is_direct"), true}, {QStringLiteral("invite"), QJsonArray{me.userId}},
                                                {QStringLiteral("preset"), QStringLiteral("trusted_private_chat")}});
    // The invitation has to reach the client through sync before the room can be joined and
    // inspected.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(direct), 30000);
    // Takes away the permission for the other room calls, to show that joining does not depend on
    // it.
    m_effective = {QStringLiteral("-matrix.read.rooms")};
    const Answer joined = call(QStringLiteral("matrix.rooms.join"), {{QStringLiteral("roomIdOrAlias"), direct}});
    QVERIFY2(joined.ok, qPrintable(joined.error));
    QCOMPARE(joined.result.toString(), direct);
    // Given back before getInfo, which is refused without it.
    m_effective.clear();
    // Both conditions matter: the user's own join and a full count of two are needed for the
    // member count checked below.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(direct)->membership() == QLatin1String("join") && m_client->room(direct)->joinedMemberCount() == 2, 30000);
    const QJsonObject directInfo = call(QStringLiteral("matrix.rooms.getInfo"), {{QStringLiteral("roomId"), direct}}).result.toObject();
    QCOMPARE(directInfo.value(QStringLiteral("isDirect")).toBool(), true);
    QCOMPARE(directInfo.value(QStringLiteral("memberCount")).toInt(), 2);
    // The peer gave this room no name, so the client works one out, and the app must be shown the
    // same one.
    QCOMPARE(directInfo.value(QStringLiteral("name")).toString(), m_client->room(direct)->displayName());
    QVERIFY(call(QStringLiteral("matrix.rooms.leave"), {{QStringLiteral("roomId"), direct}}).ok);
    // A room that was left is still known to the client, now with the membership "leave".
    QTRY_COMPARE_WITH_TIMEOUT(m_client->room(direct)->membership(), QStringLiteral("leave"), 30000);
  }

  // Pairs each method with the permission it needs. Several methods share one: sending a reaction
  // counts as sending a message, and room account data falls under the same permission as global
  // account data.
  void withoutThePermissionTheClientIsNeverAsked_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("permission");
    QTest::newRow("read") << "matrix.messages.read" << "matrix.read.messages";
    QTest::newRow("send") << "matrix.messages.send" << "matrix.send.messages";
    QTest::newRow("reaction") << "matrix.messages.sendReaction" << "matrix.send.messages";
    QTest::newRow("state get") << "matrix.state.get" << "matrix.read.state";
    QTest::newRow("state set") << "matrix.state.set" << "matrix.write.state";
    QTest::newRow("members") << "matrix.state.getMembers" << "matrix.read.state";
    QTest::newRow("account data get") << "matrix.accountData.get" << "matrix.read.account_data";
    QTest::newRow("account data set") << "matrix.accountData.set" << "matrix.write.account_data";
    QTest::newRow("room account data get") << "matrix.accountData.getRoom" << "matrix.read.account_data";
    QTest::newRow("room account data set") << "matrix.accountData.setRoom" << "matrix.write.account_data";
    QTest::newRow("profile") << "matrix.profile.get" << "matrix.user.profile";
    QTest::newRow("display name") << "matrix.profile.setDisplayName" << "matrix.user.profile";
    QTest::newRow("avatar") << "matrix.profile.setAvatarUrl" << "matrix.user.profile";
    QTest::newRow("rooms") << "matrix.rooms.list" << "matrix.read.rooms";
    QTest::newRow("room info") << "matrix.rooms.getInfo" << "matrix.read.rooms";
  }
  void withoutThePermissionTheClientIsNeverAsked() {
    QFETCH(QString, method);
    QFETCH(QString, permission);
    // Remembered so that the end of the test can prove the name unchanged. It matters most for the
    // display name row, whose argument would otherwise rename the account.
    const QString before = call(QStringLiteral("matrix.profile.get")).result.toObject().value(QStringLiteral("displayName")).toString();
    m_effective = {QStringLiteral("-") + permission};
    // Answered before anything went out: the refusal comes while dispatching.
    const Answer a = hvtest::dispatchCall(m_router, APP, method,
                                          {{QStringLiteral("roomId"), m_room}, {QStringLiteral("type"), QStringLiteral("m.room.topic")},
                                           {QStringLiteral("name"), QStringLiteral("Hijacked")}, {QStringLiteral("content"), text(QStringLiteral("x"))}},
                                          0);
    // The dispatch was given a wait of 0, so a refusal that needed the event loop would not be
    // done yet.
    QVERIFY(a.done);
    QCOMPARE(a.error, QStringLiteral("Permission denied: ") + permission);
    // Reading the profile needs a permission too, and in three of the rows that is the one just
    // denied.
    m_effective.clear();
    QCOMPARE(call(QStringLiteral("matrix.profile.get")).result.toObject().value(QStringLiteral("displayName")).toString(), before);
  }

  void withoutAClientThereIsNoMatrix() {
    // The service gets its client from a callback, and here that callback yields null, as when
    // nobody is signed in.
    HVSysMatrixService none([] { return nullptr; });
    HostApiRouter router;
    router.addService(&none);
    router.setEffective([](const QString &, const QString &) { return true; });
    // Asking for availability is a plain answer of false, while the other call below has to fail.
    // An app can therefore ask first.
    QCOMPARE(hvtest::dispatchCall(router, APP, QStringLiteral("matrix.available")).result.toBool(), false);
    const Answer read = hvtest::dispatchCall(router, APP, QStringLiteral("matrix.rooms.list"));
    QVERIFY(read.done);
    QVERIFY(!read.ok);
    QCOMPARE(call(QStringLiteral("matrix.available")).result.toBool(), true);
  }

  void notesVault() {
    // The account is new and has no pointer yet, so this first call creates the room and stores
    // the pointer.
    const QString vault = ensureVault();
    QVERIFY2(vault.startsWith(QLatin1Char('!')), qPrintable(vault));
    const QJsonObject pointer = vaultPointer();
    QCOMPARE(pointer.value(QStringLiteral("v")).toInt(), 1);
    QCOMPARE(pointer.value(QStringLiteral("roomId")).toString(), vault);
    // The format must include milliseconds; a string in another form gives an invalid date and
    // fails here.
    QVERIFY(QDateTime::fromString(pointer.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs).isValid());
    // Joining and the room's state may not show up at the same moment. Waiting for the guest
    // access event as well keeps the checks below from reading state that has not arrived.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(vault) && m_client->room(vault)->membership() == QLatin1String("join") &&
                                 !m_client->room(vault)->stateEvent(QStringLiteral("m.room.guest_access")).isEmpty(),
                             30000);
    const matrix::Room *room = m_client->room(vault);
    QCOMPARE(room->displayName(), QStringLiteral("Notes Vault"));
    QCOMPARE(room->topic(), QStringLiteral("Personal notes (encrypted)"));
    QCOMPARE(room->stateEvent(QStringLiteral("m.room.encryption")).value(QStringLiteral("content")).toObject().value(QStringLiteral("algorithm")).toString(),
             QStringLiteral("m.megolm.v1.aes-sha2"));
    QCOMPARE(room->stateEvent(QStringLiteral("m.room.guest_access")).value(QStringLiteral("content")).toObject().value(QStringLiteral("guest_access")).toString(),
             QStringLiteral("forbidden"));
    // The vault is personal: nobody but the user is in it.
    QCOMPARE(room->joinedMemberCount(), 1);

    // While the user is in it, the same room serves again.
    QCOMPARE(ensureVault(), vault);
    // An unchanged creation time shows that the second call left the pointer alone and did not
    // merely write the same room id again.
    QCOMPARE(vaultPointer().value(QStringLiteral("createdAt")), pointer.value(QStringLiteral("createdAt")));

    // A pointer naming a room the user has left gets a new room and a new pointer.
    QVERIFY(call(QStringLiteral("matrix.rooms.leave"), {{QStringLiteral("roomId"), vault}}).ok);
    // The client must have seen the leave before the next call, or the old room could still count
    // as joined and be used again.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->room(vault)->membership(), QStringLiteral("leave"), 30000);
    // Cleared so that the check at the end covers only the replacement of the vault, which must
    // not log a failure.
    m_log.clear();
    const QString next = ensureVault();
    QVERIFY(next.startsWith(QLatin1Char('!')));
    QVERIFY(next != vault);
    QCOMPARE(vaultPointer().value(QStringLiteral("roomId")).toString(), next);
    QVERIFY(m_log.filter(QStringLiteral("[Notes Vault]")).isEmpty());
  }

  void vaultFailureIsLoggedAndYieldsNone() {
    // A client whose token the server does not accept: every step fails.
    matrix::ClientOptions o;
    // Address, user and device are the real ones and only the token is wrong, so the failure comes
    // from the server's refusal and not from an unreachable host.
    o.baseUrl = hs.baseUrl();
    o.userId = me.userId;
    o.deviceId = me.deviceId;
    o.accessToken = QStringLiteral("not_a_token");
    matrix::Client broken(o);
    m_log.clear();
    std::optional<QString> got;
    ensureNotesVaultRoom(&broken, [&](const QString &roomId) { got = roomId; });
    // The callback has to come on failure too; a caller waiting for the vault would otherwise
    // never go on.
    QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
    // Failure is reported as an empty room id, so callers have to test for that before using it.
    QCOMPARE(*got, QString());
    // One failed attempt writes one line, however many of its steps could have failed.
    QCOMPARE(m_log.filter(QStringLiteral("[Notes Vault] Failed to ensure vault room")).size(), 1);
  }
};

// Runs with a QCoreApplication, which gives the event loop that the network calls and waits need
// without requiring a display.
QTEST_GUILESS_MAIN(TestAppMatrix)
#include "test_app_matrix.moc"
