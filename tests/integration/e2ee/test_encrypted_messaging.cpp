// Two devices of two users on the local Synapse exchange encrypted messages: both ways, after
// either restarts, with a newcomer who reads only what was sent after joining, and with a
// second device of the same user. Nothing secret or decrypted reaches the log.
#include "core/logger.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;

// Lets several devices talk through a live homeserver and checks which of them can decrypt which
// message, and when. Each test registers new users, creates an encrypted room, opens devices with
// device() and steps them by syncOnce(); expectDelivered sends from one device and waits on
// another. The log sink set in initTestCase collects lines from all tests, and cleanupTestCase
// searches them at the end, so the secrecy check covers the whole run.
class EncryptedMessagingTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  // Keeps the stores for the whole run: a reopened device finds its keys here, and the final log
  // check reads the passphrase files from here.
  QTemporaryDir m_profiles;
  QStringList m_logLines;

  std::unique_ptr<CryptoTestClient> device(const TestUser &user, bool clientLibraryHttp = false) {
    // User and device ID together name the store, so two devices of one user stay apart, while
    // opening the same pair again reaches the same store.
    auto c = std::make_unique<CryptoTestClient>(m_hs, user, m_profiles.filePath(user.userId + user.deviceId),
                                                clientLibraryHttp);
    // A failed open is only reported. The caller still gets the object and has to check module()
    // or syncOnce() before it relies on the device.
    if (!c->open())
      qWarning("open failed: %s", qPrintable(c->lastError()));
    return c;
  }

  QString encryptedRoom(const TestUser &creator, const QStringList &invite) {
    // Encryption is part of the room's initial state, so there is no moment in which a message
    // could go out in the clear.
    const QJsonObject body{
        {"preset", "private_chat"},
        {"invite", QJsonArray::fromStringList(invite)},
        {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                 {"state_key", ""},
                                                 {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
    return m_hs.createRoom(creator, body);
  }

  // Sends from `from` and checks that `to` reads it decrypted, with its sender.
  void expectDelivered(CryptoTestClient &from, CryptoTestClient &to, const QString &room, const QString &text) {
    const QString id = from.sendText(room, text);
    QVERIFY2(!id.isEmpty(), qPrintable(from.lastError()));
    // Waits for this very event ID, so another message with the same text cannot pass for it.
    const auto got = to.waitForEvent(room, id);
    QVERIFY2(got.has_value(), qPrintable(text));
    QVERIFY2(got->decrypted, qPrintable(text + QStringLiteral(": ") + got->failureCode));
    QCOMPARE(got->body, text);
    // The type is that of the clear event; the event on the server is an m.room.encrypted
    // envelope.
    QCOMPARE(got->type, QStringLiteral("m.room.message"));
    QCOMPARE(got->sender, from.user().userId);
    QVERIFY(!got->trust.isEmpty());
    QVERIFY(got->trust != QLatin1String("verified")); // nobody verified anybody here
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    // The sink stays installed across all tests and captures this object, so cleanupTestCase has
    // to remove it before the object goes away.
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_logLines.append(line); });
  }

  void cleanupTestCase() {
    hv::log::resetSink();
    // Neither message text nor store passphrases were logged.
    QDirIterator it(m_profiles.path(), {QStringLiteral("passphrase")}, QDir::Files, QDirIterator::Subdirectories);
    // Every message text in these tests starts with this prefix, so one search string covers them
    // all. A new test has to keep to it, or its text escapes the check.
    QStringList secrets{QStringLiteral("secret-")};
    while (it.hasNext()) {
      QFile f(it.next());
      QVERIFY(f.open(QIODevice::ReadOnly));
      secrets.append(QString::fromUtf8(f.readAll()));
    }
    for (const QString &line : std::as_const(m_logLines))
      for (const QString &s : std::as_const(secrets))
        QVERIFY2(!line.contains(s), qPrintable(line));
  }

  void bothDirectionsAndAfterRestarts() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const QString room = encryptedRoom(alice, {bob.userId});
    m_hs.join(bob, room);
    // Alice's requests take the client library's HTTP layer, Bob's the shared HTTP client.
    auto a = device(alice, true);
    auto b = device(bob);
    // module() is checked here because the test calls it directly later on.
    QVERIFY(a->module() && b->module());
    QVERIFY(a->syncOnce() && b->syncOnce());

    expectDelivered(*a, *b, room, QStringLiteral("secret-1 from alice"));
    expectDelivered(*b, *a, room, QStringLiteral("secret-2 from bob"));

    // Copied before close(). A device that lost its store would come back with new identity keys,
    // and the comparison after reopening would fail.
    const QJsonObject bobKeys = b->module()->identityKeys();
    b->close();
    QVERIFY(b->open());
    QCOMPARE(b->module()->identityKeys(), bobKeys); // the same device, not a new one
    expectDelivered(*a, *b, room, QStringLiteral("secret-3 to restarted bob"));
    expectDelivered(*b, *a, room, QStringLiteral("secret-4 from restarted bob"));

    // Alice restarts only after Bob's round is done, so each restart is tested against a partner
    // that kept running.
    a->close();
    QVERIFY(a->open());
    expectDelivered(*b, *a, room, QStringLiteral("secret-5 to restarted alice"));
    expectDelivered(*a, *b, room, QStringLiteral("secret-6 from restarted alice"));
  }

  void eventSeenBeforeItsKeyDecryptsWhenTheKeyArrives() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const QString room = encryptedRoom(alice, {bob.userId});
    m_hs.join(bob, room);
    auto a = device(alice);
    auto b = device(bob);
    // Bob does not sync again until after the first decryption attempt, so the message carrying
    // the room key waits for him on the server.
    QVERIFY(a->syncOnce() && b->syncOnce());
    const QString id = a->sendText(room, QStringLiteral("secret-early event"));
    QVERIFY(!id.isEmpty());

    // Bob fetches the event before his sync has brought the room key.
    const hv::test::JsonReply raw = hv::test::requestJson(
        "GET",
        m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/event/%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(room)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(id))),
        {}, bob.accessToken);
    QCOMPARE(raw.status, 200);
    // Both attempts use the same raw event, so the only thing that can change between them is
    // which keys Bob's device holds.
    auto decrypt = [&] {
      std::optional<hv::matrix::DecryptionOutcome> out;
      b->module()->decryptRoomEvent(room, raw.body, [&](hv::matrix::DecryptionOutcome o) { out = o; });
      hv::test::waitFor([&] { return out.has_value(); });
      return out.value_or(hv::matrix::DecryptionOutcome{});
    };
    const auto early = decrypt();
    QVERIFY(!early.decrypted);
    QCOMPARE(early.failureCode, QStringLiteral("missing_room_key"));

    // Signal and callback are both connected before the sync, because the key is announced while
    // syncOnce() runs.
    QSignalSpy keys(b->module(), &hv::e2ee::EncryptionModule::roomKeysReceived);
    QStringList hookSessions; // the client library's callback sees them too
    b->module()->onRoomKeysReceived = [&](const QString &, const QString &session) { hookSessions << session; };
    QVERIFY(b->syncOnce());
    QVERIFY(keys.count() >= 1);
    // Even the failed attempt names the session it lacked. That ID links the waiting event to the
    // key that arrives.
    QVERIFY(hookSessions.contains(early.sessionId));
    QCOMPARE(keys.first().at(0).toString(), room);
    QCOMPARE(keys.first().at(1).toString(), early.sessionId);
    const auto late = decrypt();
    QVERIFY2(late.decrypted, qPrintable(late.failureCode));
    QCOMPARE(late.clearEvent.value("content").toObject().value("body").toString(), QStringLiteral("secret-early event"));
  }

  void newcomerReadsOnlyWhatFollowsTheirJoin() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const TestUser carol = m_hs.registerUser(QStringLiteral("carol"));
    const QString room = encryptedRoom(alice, {bob.userId, carol.userId});
    m_hs.join(bob, room);
    auto a = device(alice);
    auto b = device(bob);
    QVERIFY(a->syncOnce() && b->syncOnce());
    // Carol is only invited at this point and her device has not been opened yet.
    const QString before = a->sendText(room, QStringLiteral("secret-before carol"));
    QVERIFY(!before.isEmpty());

    m_hs.join(carol, room);
    auto c = device(carol);
    QVERIFY(c->syncOnce());
    // The same sender goes on in the same room, so the difference between the two messages comes
    // from Carol's arrival alone.
    expectDelivered(*a, *c, room, QStringLiteral("secret-after carol joined"));
    expectDelivered(*c, *b, room, QStringLiteral("secret-carol writes"));

    const auto old = c->find(room, before);
    QVERIFY2(old.has_value(), "the earlier event is in the newcomer's timeline");
    QVERIFY(!old->decrypted);
    // Either code is right. If the sender kept its session, Carol got the key from a later
    // position, say index 1, and cannot go back to index 0; if the sender began a new session, she
    // lacks the old one entirely.
    QVERIFY2(old->failureCode == QLatin1String("unknown_message_index") ||
                 old->failureCode == QLatin1String("missing_room_key"),
             qPrintable(old->failureCode));
    // A failed event must not carry any text that a view might show.
    QVERIFY(old->body.isEmpty());
    // Bob, a member all along, reads it.
    const auto atBob = b->waitForEvent(room, before);
    QVERIFY(atBob && atBob->decrypted);
  }

  void secondDeviceOfTheSameUser() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const QString room = encryptedRoom(alice, {bob.userId});
    m_hs.join(bob, room);
    auto a1 = device(alice);
    auto b = device(bob);
    // Same user, new device ID. The ID must differ, since the store path is built from it and both
    // devices would otherwise share one store.
    const TestUser alice2 = hv::test::loginNewDevice(m_hs, alice);
    QVERIFY(!alice2.deviceId.isEmpty() && alice2.deviceId != alice.deviceId);
    auto a2 = device(alice2);
    // All three devices sync before the first message is sent.
    QVERIFY(a1->syncOnce() && a2->syncOnce() && b->syncOnce());

    // The sender's own other device needs the room key as well, so messages between two devices of
    // one user are tested like those between users.
    expectDelivered(*a1, *a2, room, QStringLiteral("secret-to my other device"));
    expectDelivered(*a2, *a1, room, QStringLiteral("secret-from my second device"));
    expectDelivered(*a2, *b, room, QStringLiteral("secret-second device to bob"));
    expectDelivered(*b, *a2, room, QStringLiteral("secret-bob to both devices"));

    // Each device knows the other one of its user.
    std::optional<hv::Result<QJsonArray>> devices;
    // The answer comes by callback, so the result is moved out and read only once it has arrived.
    a1->module()->userDevices(alice.userId, [&](hv::Result<QJsonArray> r) { devices = std::move(r); });
    QVERIFY(hv::test::waitFor([&] { return devices.has_value(); }));
    QVERIFY(devices->ok());
    QStringList ids;
    for (const QJsonValue &d : devices->value())
      ids << d.toObject().value(QLatin1String("deviceId")).toString();
    // Checks only that the second device is listed; the list may hold further entries.
    QVERIFY2(ids.contains(alice2.deviceId), qPrintable(ids.join(',')));
  }
};

QTEST_GUILESS_MAIN(EncryptedMessagingTest)
#include "test_encrypted_messaging.moc"
