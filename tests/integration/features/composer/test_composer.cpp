// The composer against the local Synapse: a rich reply arrives with exactly its relation and
// fallback, typing notices reach the other client, failed sends restore the text, drafts stay
// with their room, nothing is sent before the initial sync, and a direct chat takes no message
// before the partner joined.
#include "core/client_config.h"
#include "features/composer/message_sender.h"
#include "core/kv_store.h"
#include "matrix/client.h"
#include "matrix/events.h"

#include "../../matrix/matrix_test_util.h"

#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

// Each test registers fresh users and rooms, binds a MessageSender to a logged-in client, types
// and sends through it, then checks the result at the server or at a second client rather than
// only in the sender's own state. The tests share nothing but the homeserver handle. A sender
// needs setClient and setRoomId before text is set, because drafts, replies and send blocking all
// depend on the current room. In each test the client is declared before its senders, so it is
// destroyed after them. Waits poll with a timeout, since sync and sending finish in the event
// loop.
class TestComposer : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();

  // Logs the user in and builds a client whose store name includes the new device id, so another
  // login of the same user gets a different name. A failed login, or a client that never reaches
  // Syncing, gives null. Callers check this with QVERIFY, which cannot stand here because it
  // returns without a value. With start false the client is handed back before any sync.
  std::unique_ptr<matrix::Client> client(const TestUser &u, bool start = true) {
    auto login = test::libraryLogin(m_hs, u);
    if (!login.ok())
      return nullptr;
    auto c = test::makeClient(m_hs, login.value(), test::freshStorePath(u.localpart + login.value().deviceId));
    if (start) {
      c->start();
      if (!test::waitForState(*c, matrix::SyncState::Syncing))
        return nullptr;
    }
    return c;
  }

  // Reads the event over plain HTTP with the given user's token, so the client under test cannot
  // influence what is compared. Room and event ids contain characters such as "!", "$" and ":",
  // hence the percent encoding. The status is not looked at; an error body simply fails the
  // caller's comparison.
  static QJsonObject fetchEvent(const TestHomeserver &hs, const TestUser &as, const QString &roomId, const QString &eventId) {
    return test::requestJson("GET", hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) + "/event/" +
                                        QUrl::toPercentEncoding(eventId),
                             {}, as.accessToken)
        .body;
  }

private slots:
  // Qt Test runs this before the other slots, and a failure here skips them all, so a missing
  // homeserver is reported once.
  void initTestCase() { QVERIFY(m_hs.isValid()); }

  void replyCarriesExactlyItsRelationAndFallback() {
    const TestUser alice = m_hs.registerUser("comp_a");
    const TestUser bob = m_hs.registerUser("comp_b");
    const QString roomId = m_hs.createRoom(bob, QJsonObject{{"invite", QJsonArray{alice.userId}}});
    m_hs.join(alice, roomId);
    // The angle brackets, the ampersand and the line break are deliberate: they exercise HTML
    // escaping and the quoting of a second line.
    const QString quoted = m_hs.sendText(bob, roomId, "first <line>\nsecond & last");
    auto a = client(alice);
    QVERIFY(a);
    // The reply is made from the event id alone, so the client must already hold the quoted event.
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId) && a->room(roomId)->findEvent(quoted), 30000);

    composer::MessageSender sender;
    sender.setClient(a.get());
    // A fixed link base makes the expected HTML below predictable.
    sender.setLinkBase("https://links.example");
    sender.setRoomId(roomId);
    QVERIFY(sender.replyToEvent(quoted));
    QCOMPARE(sender.replyTo().value("sender").toString(), bob.userId);
    QSignalSpy sent(&sender, &composer::MessageSender::sent);
    // Outer spaces, a shortcode and Markdown in one text: the body must come out trimmed with the
    // emoji in place and the asterisks kept, while the HTML turns them into strong.
    sender.setMessageText("  :agree: **sure**  ");
    sender.sendMessage();
    QCOMPARE(sender.messageText(), QString()); // cleared at once
    QVERIFY(sender.isSending());
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);
    QVERIFY(!sender.isSending());
    QVERIFY(sender.replyTo().isEmpty());

    // The first argument of the sent signal is the event id the server assigned.
    const QJsonObject ev = fetchEvent(m_hs, bob, roomId, sent.at(0).at(0).toString());
    const QString text = QString::fromUtf8("👍 **sure**");
    // In the plain body the sender stands only on the first quoted line, each quoted line starts
    // with "> ", and a blank line separates the reply. Markup characters stay raw there but are
    // escaped in the HTML. The whole content object is compared, so one extra key fails the test
    // too.
    const QJsonObject expected{
        {"msgtype", "m.text"},
        {"body", "> <" + bob.userId + "> first <line>\n> second & last\n\n" + text},
        {"format", "org.matrix.custom.html"},
        {"formatted_body", "<mx-reply><blockquote><a href=\"https://links.example/" + roomId + "/" + quoted +
                               "\">In reply to</a> <a href=\"https://links.example/" + bob.userId + "\">" + bob.userId +
                               "</a><br>first &lt;line&gt;\nsecond &amp; last</blockquote></mx-reply><p>" +
                               QString::fromUtf8("👍 <strong>sure</strong></p>")},
        {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", quoted}}}}}};
    QCOMPARE(ev.value("content").toObject(), expected);
  }

  void typingNoticesReachTheOtherClient() {
    const TestUser alice = m_hs.registerUser("type_a");
    const TestUser bob = m_hs.registerUser("type_b");
    const QString roomId = m_hs.createRoom(alice, QJsonObject{{"invite", QJsonArray{bob.userId}}});
    m_hs.join(bob, roomId);
    auto a = client(alice);
    auto b = client(bob);
    QVERIFY(a && b);
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId) && b->room(roomId), 30000);
    composer::MessageSender sender;
    sender.setClient(a.get());
    sender.setRoomId(roomId);
    // Setting a single character counts as typing; nothing has been sent yet.
    sender.setMessageText("h");
    QTRY_VERIFY_WITH_TIMEOUT(b->room(roomId)->typingUsers().contains(alice.userId), 20000);
    // Sending stops the notice at once.
    sender.setMessageText("hello");
    sender.sendMessage();
    QTRY_VERIFY_WITH_TIMEOUT(!b->room(roomId)->typingUsers().contains(alice.userId), 20000);

    // With the setting off nothing is sent.
    sender.setTypingEnabled(false);
    sender.setMessageText("quiet");
    // Absence cannot be polled for, so a fixed wait gives a notice time to arrive before the
    // check.
    QTest::qWait(2500);
    QVERIFY(!b->room(roomId)->typingUsers().contains(alice.userId));
  }

  void draftsStayWithTheirRoomAndBlockedSendsDoNothing() {
    const TestUser alice = m_hs.registerUser("draft_a");
    const QString r1 = m_hs.createRoom(alice, QJsonObject{});
    const QString r2 = m_hs.createRoom(alice, QJsonObject{});
    // The client is not started, which holds the sender in the state before the initial sync.
    auto a = client(alice, false);
    QVERIFY(a);
    composer::MessageSender sender;
    sender.setClient(a.get());
    sender.setRoomId(r1);
    // Before the initial sync: blocked, Enter does nothing.
    QCOMPARE(sender.sendBlockedReason(), composer::MessageSendBlockReason::InitialSync);
    QCOMPARE(sender.sendBlockedKey(), QStringLiteral("chat.send_blocked_syncing"));
    // The refused text stays in the field and becomes the draft of the first room, which is looked
    // for again after the room switches below.
    sender.setMessageText("not yet");
    sender.sendMessage();
    QVERIFY(!sender.isSending());
    QCOMPARE(sender.messageText(), QStringLiteral("not yet"));

    a->start();
    QVERIFY(test::waitForState(*a, matrix::SyncState::Syncing));
    QTRY_VERIFY_WITH_TIMEOUT(a->room(r1) && a->room(r2), 20000);
    QCOMPARE(sender.sendBlockedReason(), composer::MessageSendBlockReason::None);
    // The target is made up: it is only kept and given back here, never sent, so no such event has
    // to exist.
    sender.setReplyTarget(composer::ReplyTarget{"$x", "@someone:s", "quoted"});
    // Switching rooms puts away both the text and the reply target; the second room has no draft
    // yet and starts empty.
    sender.setRoomId(r2);
    QCOMPARE(sender.messageText(), QString());
    QVERIFY(sender.replyTo().isEmpty());
    sender.setMessageText("second room");
    sender.setRoomId(r1);
    QCOMPARE(sender.messageText(), QStringLiteral("not yet"));
    QCOMPARE(sender.replyTo().value("eventId").toString(), QStringLiteral("$x"));
    sender.setRoomId(r2);
    QCOMPARE(sender.messageText(), QStringLiteral("second room"));
  }

  // Messages written while earlier ones are still unconfirmed are queued, not refused: each
  // clears the field, only the first carries the reply, and they arrive in the order written.
  void messagesWrittenBeforeTheFirstIsConfirmedAllGoInOrder() {
    const TestUser alice = m_hs.registerUser("queue_a");
    const TestUser bob = m_hs.registerUser("queue_b");
    const QString roomId = m_hs.createRoom(bob, QJsonObject{{"invite", QJsonArray{alice.userId}}});
    m_hs.join(alice, roomId);
    const QString quoted = m_hs.sendText(bob, roomId, "question");
    auto a = client(alice);
    QVERIFY(a);
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId) && a->room(roomId)->findEvent(quoted), 30000);
    composer::MessageSender sender;
    sender.setClient(a.get());
    sender.setRoomId(roomId);
    QVERIFY(sender.replyToEvent(quoted));
    QSignalSpy sent(&sender, &composer::MessageSender::sent);
    const QStringList texts{"one", "two", "three"};
    // The loop does not wait between sends, so the second and third messages are written while the
    // first is still unconfirmed. The sending flag stays set until the whole queue has drained,
    // and the reply target is gone after the first send.
    for (const QString &t : texts) {
      sender.setMessageText(t);
      sender.sendMessage();
      QCOMPARE(sender.messageText(), QString());
      QVERIFY(sender.isSending());
      QVERIFY(sender.replyTo().isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 30000);
    QVERIFY(!sender.isSending());
    const auto page = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) +
                                                   "/messages?dir=b&limit=10", {}, bob.accessToken).body;
    QStringList bodies;
    bool firstIsReply = false, othersAreReplies = false;
    for (const QJsonValue &v : page.value("chunk").toArray()) {
      const QJsonObject e = v.toObject();
      // Skips the quoted question, which bob sent, and the state events of the room.
      if (e.value("sender").toString() != alice.userId || e.value("type").toString() != "m.room.message")
        continue;
      const QJsonObject c = e.value("content").toObject();
      const bool reply = c.value("m.relates_to").toObject().contains("m.in_reply_to");
      // A reply's body starts with the quoted fallback and a blank line, so the part after the
      // last blank line is the typed text. "two" has no blank line and comes back whole.
      const QString body = c.value("body").toString().section("\n\n", -1);
      // The page runs from newest to oldest; prepending restores the order of writing.
      bodies.prepend(body);
      if (body == "one")
        firstIsReply = reply;
      else
        othersAreReplies = othersAreReplies || reply;
    }
    QCOMPARE(bodies, texts);
    QVERIFY(firstIsReply);
    QVERIFY(!othersAreReplies);
  }

  // Unsent text outlives the composer (a restart, a crash after the short save delay), is not
  // kept in clear on disk, and is gone once sent.
  void unsentTextIsKeptAcrossRestarts() {
    const TestUser alice = m_hs.registerUser("keep_a");
    const QString roomId = m_hs.createRoom(alice, QJsonObject{});
    auto a = client(alice);
    QVERIFY(a);
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId), 20000);
    const QString secret = QStringLiteral("half a thought about the launch");
    {
      // The inner scope destroys this composer after the save, standing in for a restart.
      composer::MessageSender first;
      first.setClient(a.get());
      first.setRoomId(roomId);
      first.setMessageText(secret);
      QTest::qWait(800); // past the save delay, as after a pause in typing
    }
    // Goes through every stored value, looking for a word of the draft in clear; the key is
    // printed on failure. That the text was saved at all is shown by the second composer, which
    // gets it back.
    for (const QString &key : KvStore::instance().keys())
      QVERIFY2(!KvStore::instance().getItem(key).value_or(QString()).contains(QStringLiteral("launch")), qPrintable(key));
    composer::MessageSender second;
    second.setClient(a.get());
    second.setRoomId(roomId);
    QTRY_COMPARE_WITH_TIMEOUT(second.messageText(), secret, 10000);
    QSignalSpy sent(&second, &composer::MessageSender::sent);
    second.sendMessage();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);

    composer::MessageSender third;
    third.setClient(a.get());
    third.setRoomId(roomId);
    // A draft may be restored some time after the room is set, so an immediate check could pass
    // before a leftover one appeared.
    QTest::qWait(500);
    QCOMPARE(third.messageText(), QString());
  }

  // Without any caller telling it, the composer knows a room of m.direct as a direct chat and
  // holds the message until the invited partner joined; its reply links are absolute.
  void directChatWaitsForThePartner() {
    const TestUser alice = m_hs.registerUser("dm_a");
    const TestUser bob = m_hs.registerUser("dm_b");
    const QString roomId = m_hs.createRoom(alice, QJsonObject{{"invite", QJsonArray{bob.userId}}, {"is_direct", true}});
    // The is_direct flag at creation only marks the invite; the room counts as direct through the
    // m.direct account data, which a client has to write itself.
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/user/" + QUrl::toPercentEncoding(alice.userId) +
                                          "/account_data/m.direct",
                               QJsonObject{{bob.userId, QJsonArray{roomId}}}, alice.accessToken)
                 .status,
             200);
    auto a = client(alice);
    QVERIFY(a);
    // Room and account data are both needed, or the sender could not yet tell that this chat is
    // direct.
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId) && a->directChats().value(bob.userId).contains(roomId), 20000);
    composer::MessageSender sender;
    QVERIFY(sender.linkBase().startsWith("http"));
    QCOMPARE(sender.linkBase(), getMatrixLinkBase());
    sender.setClient(a.get());
    sender.setRoomId(roomId);
    QVERIFY(sender.isDirect());
    QCOMPARE(sender.sendBlockedReason(), composer::MessageSendBlockReason::RecipientNotJoined);
    QCOMPARE(sender.sendBlockedKey(), QStringLiteral("chat.send_blocked_recipient_not_joined"));
    sender.setMessageText("too early");
    sender.sendMessage();
    QVERIFY(!sender.isSending());
    QCOMPARE(sender.messageText(), QStringLiteral("too early"));

    m_hs.join(bob, roomId);
    // The block must lift by itself once the join has synced; the room is not set again.
    QTRY_COMPARE_WITH_TIMEOUT(sender.sendBlockedReason(), composer::MessageSendBlockReason::None, 20000);
    // A room nobody listed as direct is not blocked by the recipient rule.
    const QString group = m_hs.createRoom(alice, QJsonObject{{"invite", QJsonArray{bob.userId}}});
    // Bob is invited but not joined here as well, so the missing m.direct entry is the only
    // difference that matters.
    QTRY_VERIFY_WITH_TIMEOUT(a->room(group), 20000);
    sender.setRoomId(group);
    QVERIFY(!sender.isDirect());
    QCOMPARE(sender.sendBlockedReason(), composer::MessageSendBlockReason::None);
  }

  void failedSendRestoresTheTypedText() {
    const TestUser alice = m_hs.registerUser("fail_a");
    const TestUser admin = m_hs.registerUser("fail_admin", true);
    const QString roomId = m_hs.createRoom(admin, QJsonObject{{"invite", QJsonArray{alice.userId}}});
    m_hs.join(alice, roomId);
    auto a = client(alice);
    QVERIFY(a);
    QTRY_VERIFY_WITH_TIMEOUT(a->room(roomId), 20000);
    // Only the admin may speak now: the server refuses alice's message (403).
    auto pl = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) + "/state/m.room.power_levels/",
                                {}, admin.accessToken).body;
    // Message events now need level 50, which alice with the default level 0 does not reach. A
    // state event replaces the previous one entirely, so the fetched content is changed and sent
    // back whole.
    pl["events_default"] = 50;
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) + "/state/m.room.power_levels/",
                               pl, admin.accessToken).status, 200);
    composer::MessageSender sender;
    sender.setClient(a.get());
    sender.setRoomId(roomId);
    QSignalSpy failed(&sender, &composer::MessageSender::sendFailed);
    sender.setMessageText(":agree: hello");
    sender.sendMessage();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    // The text comes back as typed, with the shortcode and not the emoji it would be sent as.
    QCOMPARE(sender.messageText(), QStringLiteral(":agree: hello"));
    QVERIFY(!sender.isSending());

    // Deleted: it leaves the queue; the text given back stays in the field to be edited.
    matrix::Room *room = a->room(roomId);
    // The refused message remains in the room as a local echo, and its transaction id is the
    // handle for discarding or retrying it.
    QCOMPARE(room->localEchoes().size(), 1);
    QVERIFY(sender.discardFailed(room->localEchoes().at(0).txnId));
    QVERIFY(room->localEchoes().isEmpty());
    QCOMPARE(sender.messageText(), QStringLiteral(":agree: hello"));

    // Retried once the user may speak again: its text leaves the field and it goes out once.
    sender.setMessageText(QStringLiteral("second try"));
    sender.sendMessage();
    // The spy counts over the whole test, so the second refusal brings it to 2.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 20000);
    QCOMPARE(sender.messageText(), QStringLiteral("second try"));
    pl["events_default"] = 0;
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) + "/state/m.room.power_levels/",
                               pl, admin.accessToken).status, 200);
    // Waits until alice's own client has seen the new levels, not just the server. The fallback of
    // 50 keeps a missing value from passing as 0.
    QTRY_COMPARE_WITH_TIMEOUT(matrix::eventContent(room->stateEvent(QStringLiteral("m.room.power_levels"))).value("events_default").toInt(50), 0, 20000);
    QSignalSpy sent(&sender, &composer::MessageSender::sent);
    QVERIFY(sender.retryFailed(room->localEchoes().at(0).txnId));
    // The field still held the text given back after the failure; leaving it there would invite
    // sending it twice.
    QCOMPARE(sender.messageText(), QString());
    QVERIFY(sender.isSending());
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);
    QCOMPARE(failed.count(), 2);
    const auto page = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) +
                                                   "/messages?dir=b&limit=20",
                                        {}, admin.accessToken).body;
    QStringList bodies;
    for (const QJsonValue &v : page.value("chunk").toArray())
      if (v.toObject().value("type").toString() == "m.room.message")
        bodies << matrix::eventContent(v.toObject()).value("body").toString();
    // Exactly one message reached the room: the discarded one never did, and the retried one is
    // there once.
    QCOMPARE(bodies, QStringList{QStringLiteral("second try")});
  }
};

// Runs on a QCoreApplication, so no display is needed, yet there is still an event loop for the
// network and the timers.
QTEST_GUILESS_MAIN(TestComposer)
#include "test_composer.moc"
