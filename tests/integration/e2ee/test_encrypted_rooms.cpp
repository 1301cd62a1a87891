// The client library in encrypted rooms on the local Synapse: whose devices get the room key
// (history visibility decides for invited members), key rotation after a number of messages,
// and an event whose key arrives late being decrypted in place with the views told.
#include "matrix/client.h"
#include "matrix/events.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"
#include "support/change_signals.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using hv::e2ee::EncryptionModule;
using hv::matrix::Client;
using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::waitFor;

namespace {

// Runs the client library with its encryption module against a live homeserver and checks who
// receives room keys, when sessions rotate and how a late key changes the timeline. Each test
// makes its own users and room, starts the library side with libraryDevice() and waits in
// roomReady() before it goes on, because recipients and settings depend on synced room state.
// CryptoTestClient peers move only when the test syncs them, while the library client syncs by
// itself. Answers arrive by callback, so the helpers run the event loop in waitFor() until a flag
// is set.
QString enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// A Halvion device as the program runs it: the client library's sync loop with the
// encryption module as its hook.
struct LibraryDevice {
  // Declared before the client and so destroyed after it, since the client is given a plain
  // pointer to this module.
  std::unique_ptr<EncryptionModule> module;
  // Null if the module could not be opened, which is why the tests check it before they use the
  // device.
  std::unique_ptr<Client> client;
};

} // namespace

// The tests share only the homeserver and the directory for the stores; users, rooms and devices
// belong to a single test or data row.
class EncryptedRoomsTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;

  // Opens the module of one device and blocks until it is ready for use. Null means that opening
  // failed or gave no answer in time; otherwise the caller owns the module. The sender is a
  // parameter so that a test can step between module and server, as
  // lateKeyDecryptsTheTimelineItemInPlace does.
  std::unique_ptr<EncryptionModule> openModule(const TestUser &user, hv::e2ee::CryptoRequestSender send) {
    const QString dir = m_profiles.filePath(user.userId + user.deviceId);
    QDir().mkpath(dir);
    auto passphrase = std::make_shared<QString>(QStringLiteral("test-store-passphrase-") + user.deviceId);
    // Answers every read at once with the passphrase made above, whatever key is asked for, so no
    // system key store is involved.
    hv::e2ee::SecureGet get = [passphrase](const QString &, QObject *, std::function<void(std::optional<QString>)> done) {
      done(*passphrase);
    };
    // Writes are confirmed and dropped. That is enough here, because a read never reports the
    // passphrase as missing.
    hv::e2ee::SecureSet set = [](const QString &, const QString &, QObject *, std::function<void(hv::Result<hv::Unit>)> done) {
      done(hv::Unit{});
    };
    hv::e2ee::EncryptionModuleConfig config;
    config.userId = user.userId;
    config.deviceId = user.deviceId;
    config.storeDir = QDir(dir).filePath(QStringLiteral("crypto"));
    config.passphrase = hv::e2ee::makeStorePassphraseProvider(get, set);
    config.send = std::move(send);
    EncryptionModule *out = nullptr;
    bool finished = false;
    EncryptionModule::open(config, nullptr, [&](hv::Result<EncryptionModule *> r) {
      finished = true;
      if (r.ok())
        out = r.value();
    });
    waitFor([&] { return finished; });
    // Waits until the requests queued by opening have been handled, so that the device's keys can
    // be on the server before another device looks for them.
    if (out) {
      bool flushed = false;
      out->flushOutgoingRequests([&] { flushed = true; });
      waitFor([&] { return flushed; });
    }
    return std::unique_ptr<EncryptionModule>(out);
  }

  hv::e2ee::CryptoRequestSender directSender(const TestUser &user) {
    // The token is copied into the lambda, so the sender does not depend on how long the user
    // object lives.
    const QString token = user.accessToken;
    return hv::e2ee::makeHttpClientSender(m_hs.baseUrl(), [token] { return token; });
  }

  // Brings up a complete device in a fixed order: the module first, because the client receives it
  // when constructed, then the sync loop, then the wait for the initial sync.
  LibraryDevice libraryDevice(const TestUser &user) {
    LibraryDevice d;
    d.module = openModule(user, directSender(user));
    if (!d.module)
      return d;
    hv::matrix::ClientOptions o;
    o.baseUrl = m_hs.baseUrl();
    o.userId = user.userId;
    o.deviceId = user.deviceId;
    o.accessToken = user.accessToken;
    o.encryption = d.module.get();
    d.client = std::make_unique<Client>(o);
    d.client->start();
    // A timeout is not reported from here; roomReady() in the tests catches a client that has not
    // caught up.
    waitFor([&] { return d.client->isInitialSyncComplete(); });
    return d;
  }

  QString encryptedRoom(const TestUser &creator, const QStringList &invite, const QJsonObject &encryption,
                        const QString &historyVisibility) {
    // Encryption and history visibility are both in the initial state, so they hold before the
    // first message. The encryption content is passed through whole, which lets a test add a
    // rotation period or name an unknown algorithm.
    const QJsonObject body{
        {"preset", "private_chat"},
        {"invite", QJsonArray::fromStringList(invite)},
        {"initial_state",
         QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", encryption}},
                    QJsonObject{{"type", "m.room.history_visibility"},
                                {"state_key", ""},
                                {"content", QJsonObject{{"history_visibility", historyVisibility}}}}}}};
    return m_hs.createRoom(creator, body);
  }

  static QJsonObject megolm() { return QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}; }

  // Waits until the client knows the room as encrypted with `userId` in it.
  static bool roomReady(Client &c, const QString &roomId, const QString &userId, const QString &membership) {
    // The room is looked up again on every poll, since it does not exist in the client until a
    // sync has brought it.
    return waitFor([&] {
      hv::matrix::Room *r = c.room(roomId);
      return r && r->isEncrypted() && r->memberMembership(userId) == membership;
    });
  }

  // Sends through the library's queue and waits for the server's event ID.
  static QString sendThroughLibrary(Client &c, const QString &roomId, const QString &text) {
    QString eventId;
    bool failed = false;
    QString txn;
    // The connections end when this function returns, which they must, as the handlers write to
    // its local variables.
    QObject ctx;
    hv::test::ChangeSignals changes(&c);
    QObject::connect(&changes, &hv::test::ChangeSignals::localEchoRemoved, &ctx, [&](const QString &, const QString &t, const QString &id) {
      if (t == txn)
        eventId = id;
    });
    QObject::connect(&changes, &hv::test::ChangeSignals::localEchoChanged, &ctx,
                     [&](const QString &, const QString &t, hv::matrix::DeliveryState s) {
                       if (t == txn && s == hv::matrix::DeliveryState::Failed)
                         failed = true;
                     });
    // The handlers are connected before the send, and both compare the transaction ID, so other
    // messages in the queue cannot end the wait.
    txn = c.sendText(roomId, text);
    // A failed delivery ends the wait early. The result is then empty, as it is after 30 seconds
    // without an answer.
    waitFor([&] { return !eventId.isEmpty() || failed; }, 30000);
    return eventId;
  }

  // Takes the session ID from the raw encrypted event. Two events with equal IDs were encrypted
  // with the same Megolm session.
  static QString sessionOf(const hv::test::ReceivedEvent &e) {
    return e.raw.value(QLatin1String("content")).toObject().value(QLatin1String("session_id")).toString();
  }

private slots:
  void initTestCase() { QVERIFY2(m_hs.isValid(), "homeserver fixture not running"); }

  void historyVisibilityDecidesWhetherInvitedDevicesGetTheKey_data() {
    QTest::addColumn<QString>("initial");
    // Empty means that the visibility stays as the room was created.
    QTest::addColumn<QString>("changeTo");
    QTest::addColumn<bool>("invitedGetsKey");
    QTest::newRow("joined") << "joined" << "" << false;
    QTest::newRow("shared") << "shared" << "" << true;
    QTest::newRow("invited") << "invited" << "" << true;
    // This row and the next show that the setting at the time of sending decides, not the one the
    // room began with.
    QTest::newRow("shared, then changed to joined") << "shared" << "joined" << false;
    QTest::newRow("joined, then changed to shared") << "joined" << "shared" << true;
  }

  void historyVisibilityDecidesWhetherInvitedDevicesGetTheKey() {
    QFETCH(QString, initial);
    QFETCH(QString, changeTo);
    QFETCH(bool, invitedGetsKey);
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const TestUser carol = m_hs.registerUser(QStringLiteral("carol"));
    const QString room = encryptedRoom(alice, {bob.userId, carol.userId}, megolm(), initial);
    // Bob joins and Carol stays invited. He is the control who has to decrypt in every row, so a
    // missing key on Carol's side cannot be blamed on a failed send.
    m_hs.join(bob, room);
    CryptoTestClient b(m_hs, bob, m_profiles.filePath(bob.userId));
    CryptoTestClient c(m_hs, carol, m_profiles.filePath(carol.userId));
    QVERIFY(b.open() && c.open()); // both devices have published their keys
    QVERIFY(b.syncOnce() && c.syncOnce());

    // Alice comes up last, when both peers have already published the keys she needs to address
    // them.
    LibraryDevice a = libraryDevice(alice);
    QVERIFY(a.client);
    QVERIFY(roomReady(*a.client, room, carol.userId, QStringLiteral("invite")));
    if (!changeTo.isEmpty()) {
      bool sent = false;
      a.client->sendStateEvent(room, QStringLiteral("m.room.history_visibility"), QString(),
                               QJsonObject{{"history_visibility", changeTo}},
                               [&](hv::Result<QJsonObject> r) { sent = r.ok(); });
      QVERIFY(waitFor([&] { return sent; }));
      // The accepted request and the client's own settings are awaited separately. The recipients
      // are read just once below, so the new visibility must be in effect by then.
      QVERIFY(waitFor([&] { return a.client->encryptionSettings(room).historyVisibility == changeTo; }));
    }
    // The decision is tested twice: here as the client's list of recipients, and further down by
    // what actually reaches Carol's device.
    QCOMPARE(a.client->keyRecipients(room).contains(carol.userId), invitedGetsKey);

    // Connected before the message is sent, so a key that comes in during any later sync is
    // recorded.
    QSignalSpy carolKeys(c.module(), &EncryptionModule::roomKeysReceived);
    const QString id = sendThroughLibrary(*a.client, room, QStringLiteral("secret-for the members"));
    QVERIFY(!id.isEmpty());
    const auto atBob = b.waitForEvent(room, id);
    QVERIFY(atBob && atBob->decrypted); // the joined member always reads it
    const QString session = sessionOf(*atBob);

    // Room and session must both match. The session is taken from the event Bob received, so a key
    // for anything else does not count.
    auto carolHasKey = [&] {
      for (const QList<QVariant> &args : std::as_const(carolKeys))
        if (args.at(0).toString() == room && args.at(1).toString() == session)
          return true;
      return false;
    };
    // Carol's device learns of keys only when it syncs. If a key is expected, there are up to 10
    // rounds and the loop ends once it is there; if not, 3 rounds without it are taken as proof.
    for (int i = 0; i < (invitedGetsKey ? 10 : 3) && !carolHasKey(); ++i)
      QVERIFY(c.syncOnce(300));
    QCOMPARE(carolHasKey(), invitedGetsKey);

    if (invitedGetsKey) {
      // Once she joins, the invited member reads what was sent while she was invited.
      m_hs.join(carol, room);
      // Carol fetches the event with her own token after joining, but her device is not synced in
      // between, so it decrypts with the key it received while she was invited.
      const hv::test::JsonReply raw = hv::test::requestJson(
          "GET", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/event/%2").arg(enc(room), enc(id)), {},
          carol.accessToken);
      QCOMPARE(raw.status, 200);
      std::optional<hv::matrix::DecryptionOutcome> out;
      c.module()->decryptRoomEvent(room, raw.body, [&](hv::matrix::DecryptionOutcome o) { out = o; });
      QVERIFY(waitFor([&] { return out.has_value(); }));
      QVERIFY2(out->decrypted, qPrintable(out->failureCode));
    }
  }

  void rotationAfterAGivenNumberOfMessages_data() {
    QTest::addColumn<int>("rotationMsgs");
    QTest::addColumn<QList<int>>("sessionOfMessage"); // equal numbers: the same session
    // A session serves two messages: 0 and 1 share the first, 2 and 3 the second, and 4 starts the
    // third.
    QTest::newRow("every 2 messages") << 2 << QList<int>{0, 0, 1, 1, 2};
    QTest::newRow("every message") << 1 << QList<int>{0, 1, 2};
    // Zero leaves the period out of the room's encryption event. Five messages are expected to
    // stay below the limit that then applies, so they share one session.
    QTest::newRow("machine default") << 0 << QList<int>{0, 0, 0, 0, 0};
  }

  void rotationAfterAGivenNumberOfMessages() {
    QFETCH(int, rotationMsgs);
    QFETCH(QList<int>, sessionOfMessage);
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    QJsonObject encryption = megolm();
    if (rotationMsgs > 0)
      encryption.insert(QStringLiteral("rotation_period_msgs"), rotationMsgs);
    const QString room = encryptedRoom(alice, {bob.userId}, encryption, QStringLiteral("shared"));
    m_hs.join(bob, room);
    CryptoTestClient b(m_hs, bob, m_profiles.filePath(bob.userId));
    QVERIFY(b.open() && b.syncOnce());
    LibraryDevice a = libraryDevice(alice);
    QVERIFY(a.client);
    QVERIFY(roomReady(*a.client, room, bob.userId, QStringLiteral("join")));
    // The client has to have read the period before the first send; a missing one is reported as
    // 0.
    QCOMPARE(a.client->encryptionSettings(room).rotationPeriodMsgs, qint64(rotationMsgs));

    QStringList sessions;
    for (int i = 0; i < sessionOfMessage.size(); ++i) {
      const QString text = QStringLiteral("secret-message %1").arg(i);
      const QString id = sendThroughLibrary(*a.client, room, text);
      QVERIFY(!id.isEmpty());
      // Each message is received before the next one is sent, so position i in sessions belongs to
      // message i.
      const auto got = b.waitForEvent(room, id);
      QVERIFY(got && got->decrypted);
      QCOMPARE(got->body, text);
      sessions << sessionOf(*got);
    }
    // Session IDs cannot be predicted, so only their equality is compared. For 0, 0, 1, 1, 2
    // messages 2 and 3 must agree and 1 and 2 must differ. Testing every pair also rules out a
    // return to an older session.
    for (int i = 0; i < sessions.size(); ++i)
      for (int j = 0; j < i; ++j)
        QCOMPARE(sessions[i] == sessions[j], sessionOfMessage[i] == sessionOfMessage[j]);
  }

  // A room asking for a scheme this device does not implement gets no message at all:
  // neither clear text nor another algorithm, and the send fails instead of waiting forever.
  void unknownAlgorithmFailsTheSend() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const QString room = encryptedRoom(alice, {}, QJsonObject{{"algorithm", "org.example.unknown"}}, QStringLiteral("shared"));
    LibraryDevice a = libraryDevice(alice);
    QVERIFY(a.client);
    // Alice is the only member. roomReady also requires isEncrypted(), so the room must count as
    // encrypted although its algorithm is unknown.
    QVERIFY(roomReady(*a.client, room, alice.userId, QStringLiteral("join")));
    QString error;
    QObject ctx;
    hv::test::ChangeSignals changes(a.client.get());
    connect(&changes, &hv::test::ChangeSignals::localEchoChanged, &ctx,
            [&](const QString &, const QString &txn, hv::matrix::DeliveryState s) {
              // The echo must still be in the room when it turns to Failed, because its error text
              // is read from there.
              if (s == hv::matrix::DeliveryState::Failed)
                for (const hv::matrix::LocalEcho &e : a.client->room(room)->localEchoes())
                  if (e.txnId == txn)
                    error = e.error;
            });
    a.client->sendText(room, QStringLiteral("secret-never sent"));
    // Waits for the text and not just the state, so a failure without an explanation does not
    // pass.
    QVERIFY(waitFor([&] { return !error.isEmpty(); }, 10000));
    // Asks the server rather than the client. Reading backwards from the newest event, 50 entries
    // are ample for a new room with one member, so a message that slipped out would be on this
    // page.
    const hv::test::JsonReply page = hv::test::requestJson(
        "GET", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=50").arg(enc(room)), {},
        alice.accessToken);
    for (const QJsonValue &v : page.body.value(QLatin1String("chunk")).toArray()) {
      const QString type = v.toObject().value(QLatin1String("type")).toString();
      QVERIFY2(type != QLatin1String("m.room.message") && type != QLatin1String("m.room.encrypted"), qPrintable(type));
    }
  }

  // Encrypting, sending the event and delivering its key are separate steps here, so Alice is a
  // bare module with a sender of the test's own. Bob is a full library client, because his
  // timeline is what is being tested.
  void lateKeyDecryptsTheTimelineItemInPlace() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("bob"));
    const QString room = encryptedRoom(alice, {bob.userId}, megolm(), QStringLiteral("shared"));
    m_hs.join(bob, room);

    // Alice's room keys reach the server only when the test lets them: her module is told
    // they went out, so the message goes first and its key follows later.
    auto held = std::make_shared<QList<hv::e2ee::CryptoHttpRequest>>();
    // Shared pointers, because the sender lives on inside the module while the test reads the list
    // and clears the flag from outside.
    auto holdKeys = std::make_shared<bool>(true);
    const hv::e2ee::CryptoRequestSender real = directSender(alice);
    hv::e2ee::CryptoRequestSender sender = [real, held, holdKeys](const hv::e2ee::CryptoHttpRequest &request,
                                                                 QObject *context,
                                                                 std::function<void(hv::Result<hv::e2ee::CryptoHttpAnswer>)> done) {
      // Only encrypted to-device messages are caught. Key uploads, queries and claims go through,
      // since the module needs their real answers to set up a channel to Bob's device.
      if (*holdKeys && request.method == "PUT" && request.path.contains(QLatin1String("/sendToDevice/m.room.encrypted/"))) {
        held->append(request);
        // An ordinary success answer lets the module regard the key as delivered, so the
        // encryption below completes.
        done(hv::e2ee::CryptoHttpAnswer{200, QByteArray("{}")});
        return;
      }
      real(request, context, std::move(done));
    };
    std::unique_ptr<EncryptionModule> aliceModule = openModule(alice, sender);
    QVERIFY(aliceModule);

    // Bob's device must be up before Alice encrypts, or there would be no device of his to address
    // the key to.
    LibraryDevice b = libraryDevice(bob);
    QVERIFY(b.client);
    QVERIFY(roomReady(*b.client, room, bob.userId, QStringLiteral("join")));

    std::optional<hv::Result<QJsonObject>> encrypted;
    aliceModule->encryptRoomEvent(room, QStringLiteral("m.room.message"),
                                  QJsonObject{{"msgtype", "m.text"}, {"body", "secret-late key"}},
                                  {alice.userId, bob.userId}, [&](hv::Result<QJsonObject> r) { encrypted = std::move(r); });
    QVERIFY(waitFor([&] { return encrypted.has_value(); }));
    QVERIFY(encrypted->ok());
    // Guards the premise of the test: if the filter matched nothing, the key would already be on
    // its way and the rest would prove nothing.
    QVERIFY2(!held->isEmpty(), "the room key was held back");
    // The module only encrypted the content, so the test posts the event itself. It reaches Bob
    // while the key is still in the held list.
    const hv::test::JsonReply sent = hv::test::requestJson(
        "PUT", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.encrypted/late1").arg(enc(room)),
        encrypted->value(), alice.accessToken);
    const QString id = sent.body.value(QLatin1String("event_id")).toString();
    QVERIFY(!id.isEmpty());

    // Looks the event up on every call instead of keeping a pointer while the event loop runs,
    // since a sync may change the timeline meanwhile. Null until the event has arrived.
    auto item = [&]() -> const hv::matrix::TimelineItem * {
      hv::matrix::Room *r = b.client->room(room);
      return r ? r->findEvent(id) : nullptr;
    };
    QVERIFY(waitFor([&] { return item() && !item()->decryptionFailure.isEmpty(); }));
    QCOMPARE(item()->decryptionFailureCode, QStringLiteral("missing_room_key"));
    // While decryption fails, the item keeps showing the encrypted event, and the failure is
    // recorded beside it.
    QCOMPARE(hv::matrix::eventType(item()->event), QStringLiteral("m.room.encrypted"));

    // A full retry without the key settles with the event still failing.
    std::optional<int> attempted;
    // The number counts events tried, not events decrypted: at least 1 here although the key is
    // still missing, and 0 at the end when none is left.
    b.client->decryptAllEvents(room, [&](int n) { attempted = n; });
    QVERIFY(waitFor([&] { return attempted.has_value(); }));
    QVERIFY(*attempted >= 1);
    QCOMPARE(item()->decryptionFailureCode, QStringLiteral("missing_room_key"));

    // Connected only now, so the signals checked below come from the arrival of the key and not
    // from the failed attempts before it.
    hv::test::ChangeSignals changes(b.client.get());
    QSignalSpy updated(&changes, &hv::test::ChangeSignals::eventUpdated);
    QSignalSpy keys(b.client.get(), &Client::roomKeysReceived);
    *holdKeys = false;
    // Replays the held requests unchanged, with the same method, path and body and Alice's token,
    // so the server passes the key on to Bob as if it had merely been slow.
    for (const hv::e2ee::CryptoHttpRequest &r : std::as_const(*held)) {
      const hv::test::JsonReply delivered = hv::test::requestJson(
          r.method, m_hs.baseUrl() + r.path, QJsonDocument::fromJson(r.body).object(), alice.accessToken);
      QCOMPARE(delivered.status, 200);
    }
    // Nothing asks for another attempt here. The client has to decrypt the event by itself once
    // its sync brings the key.
    QVERIFY(waitFor([&] {
      return hv::matrix::eventType(item()->event) == QLatin1String("m.room.message");
    }, 30000));
    QCOMPARE(hv::matrix::eventContent(item()->event).value(QLatin1String("body")).toString(), QStringLiteral("secret-late key"));
    QVERIFY(item()->decryptionFailure.isEmpty());
    QVERIFY(item()->decryptionFailureCode.isEmpty());
    QVERIFY(!item()->encrypted.isEmpty()); // the original stays beside the clear event
    QVERIFY(keys.count() >= 1);
    QCOMPARE(keys.first().at(0).toString(), room);
    bool told = false;
    // Other events may be updated as well, so the whole list is searched for this room and event.
    for (const QList<QVariant> &args : std::as_const(updated))
      told = told || (args.at(0).toString() == room && args.at(1).toString() == id);
    QVERIFY2(told, "views were told the event changed");

    // Nothing left to decrypt: a full retry settles at once.
    attempted.reset();
    b.client->decryptAllEvents(QString(), [&](int n) { attempted = n; });
    QVERIFY(waitFor([&] { return attempted.has_value(); }));
    QCOMPARE(*attempted, 0);
  }
};

QTEST_GUILESS_MAIN(EncryptedRoomsTest)
#include "test_encrypted_rooms.moc"
