// Interoperability with a reference Matrix client library and its own Rust crypto (run under
// Node from tests/interop): in one encrypted room each side decrypts what the other sent; a
// backup Halvion made under its recovery key is restored by the reference client, signed in
// as a new device of the same account, which then reads a message from before it existed, and
// the other way round (the reference client makes the key and the backup, by a drawn key or a
// phrase, and a new Halvion device unlocks with it); and emoji verification between a Halvion
// device and the reference client's device of the same account, whichever side asks: the
// emoji and decimals agree, the new device carries the self-signing key's signature on the
// server, and the reference client trusts our identity and through it the Halvion device.
#include "e2ee/recovery_key.h"
#include "e2ee/secret_storage.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"
#include "support/js_peer.h"
#include "support/verifying_device.h"

#include <QTemporaryDir>
#include <QtTest>

using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::waitFor;
using hv::e2ee::VerificationPhase;
using hv::e2ee::VerificationService;

namespace {

QJsonObject encryptedRoomBody() {
  return QJsonObject{
      {"preset", "private_chat"},
      {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                               {"state_key", ""},
                                               {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
}

QString dump(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

class JsInteropTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;
  hv::test::JsPeer m_peer;

private slots:
  void initTestCase() { QVERIFY2(m_hs.isValid(), "homeserver fixture not running"); }

  void cleanupTestCase() { m_peer.quit(); }
  // A test that failed half-way leaves its peer running.
  void cleanup() { m_peer.quit(); }

  void messagesCrossBothWays() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("jsbob"));
    const QJsonObject body{
        {"preset", "private_chat"},
        {"invite", QJsonArray{bob.userId}},
        {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                 {"state_key", ""},
                                                 {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
    const QString room = m_hs.createRoom(alice, body);
    m_hs.join(bob, room);

    CryptoTestClient halvion(m_hs, alice, m_profiles.filePath(QStringLiteral("alice")));
    QVERIFY2(halvion.open(), qPrintable(halvion.lastError()));
    QVERIFY(halvion.syncOnce());

    const QString started = m_peer.start(m_hs, bob, room, m_profiles.filePath(QStringLiteral("peer.log")));
    QVERIFY2(started.isEmpty(), qPrintable(started));

    // The peer uploads its device keys shortly after it is ready; Halvion learns of them from
    // its sync's device-list changes, as it would while running.
    // Members of encrypted rooms are tracked (the client library does this on join).
    halvion.module()->updateTrackedUsers({bob.userId});
    bool knowsPeer = false;
    for (int i = 0; i < 40 && !knowsPeer; ++i) {
      QVERIFY(halvion.syncOnce(250));
      std::optional<hv::Result<QJsonArray>> devices;
      halvion.module()->userDevices(bob.userId, [&](hv::Result<QJsonArray> r) { devices = std::move(r); });
      QVERIFY(hv::test::waitFor([&] { return devices.has_value(); }));
      for (const QJsonValue &d : devices->ok() ? devices->value() : QJsonArray{})
        knowsPeer |= d.toObject().value("deviceId").toString() == bob.deviceId;
    }
    QVERIFY2(knowsPeer, "the reference client's device keys never appeared");

    // Halvion → reference client.
    const QString toJs = QStringLiteral("from halvion to the reference client");
    QVERIFY2(!halvion.sendText(room, toJs).isEmpty(), qPrintable(halvion.lastError()));
    const QJsonObject received = m_peer.ask({{"expect", toJs}});
    QCOMPARE(received.value("received").toString(), toJs);
    QCOMPARE(received.value("sender").toString(), alice.userId);

    // Reference client → Halvion.
    const QString toHalvion = QStringLiteral("from the reference client to halvion");
    const QJsonObject sent = m_peer.ask({{"send", toHalvion}});
    const QString eventId = sent.value("sent").toString();
    QVERIFY2(!eventId.isEmpty(), QJsonDocument(sent).toJson().constData());
    const auto got = halvion.waitForEvent(room, eventId, 40);
    QVERIFY(got.has_value());
    QVERIFY2(got->decrypted, qPrintable(got->failureCode));
    QCOMPARE(got->body, toHalvion);
    QCOMPARE(got->sender, bob.userId);
    m_peer.quit();
  }

  void referenceClientRestoresHalvionsBackup() {
    const TestUser carol = m_hs.registerUser(QStringLiteral("carol"));
    const QJsonObject body{
        {"preset", "private_chat"},
        {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                 {"state_key", ""},
                                                 {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
    const QString room = m_hs.createRoom(carol, body);
    CryptoTestClient halvion(m_hs, carol, m_profiles.filePath(QStringLiteral("carol")), true);
    QVERIFY2(halvion.open(), qPrintable(halvion.lastError()));
    QVERIFY(halvion.syncOnce());
    const QString early = QStringLiteral("written before the reference client signed in");
    QVERIFY2(!halvion.sendText(room, early).isEmpty(), qPrintable(halvion.lastError()));
    std::optional<hv::Result<QString>> key;
    hv::e2ee::createRecoveryKey(halvion.module(), {}, [&](hv::Result<QString> k) { key = std::move(k); });
    QVERIFY(hv::test::waitFor([&] { return key.has_value(); }, 90000));
    if (!key->ok())
      QFAIL(qPrintable(key->error().message));

    const QString started = m_peer.start(m_hs, hv::test::loginNewDevice(m_hs, carol), room,
                                         m_profiles.filePath(QStringLiteral("carol-peer.log")));
    QVERIFY2(started.isEmpty(), qPrintable(started));
    if (QTest::currentTestFailed())
      return;
    // The standard grouped form, which the reference library reads.
    m_peer.command({{"restoreBackup", hv::e2ee::hvCoreToMatrixFormat(key->value()).value()}});
    const QJsonObject restored = m_peer.readLine(120000);
    QVERIFY2(restored.value("restored").toInt() >= 1, QJsonDocument(restored).toJson().constData());
    m_peer.command({{"expect", early}});
    const QJsonObject received = m_peer.readLine();
    QCOMPARE(received.value("received").toString(), early);
    QCOMPARE(received.value("sender").toString(), carol.userId);
    m_peer.quit();
  }

  // The server's record of the account's keys (device keys, master and self-signing keys).
  QJsonObject keysOnServer(const TestUser &user) {
    return hv::test::requestJson("POST", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/keys/query"),
                                 QJsonObject{{"device_keys", QJsonObject{{user.userId, QJsonArray{}}}}}, user.accessToken)
        .body;
  }

  // Whether the server holds the self-signing key's signature on `deviceId`.
  bool crossSignedOnServer(const TestUser &user, const QString &deviceId) {
    const QJsonObject keys = keysOnServer(user);
    const QString selfSigning = keys["self_signing_keys"][user.userId]["keys"].toObject().keys().value(0);
    const QJsonObject device = keys["device_keys"][user.userId][deviceId].toObject();
    return !selfSigning.isEmpty() && device["signatures"][user.userId].toObject().contains(selfSigning);
  }

  // A Halvion device holding the account's cross-signing keys and the reference client as a
  // new device of the same account, each knowing the other's device keys.
  bool twoOwnDevices(const QString &name, hv::test::VerifyingDevice &halvion, TestUser &peerUser) {
    const TestUser user = m_hs.registerUser(name);
    const QString room = m_hs.createRoom(user, encryptedRoomBody());
    halvion.device = std::make_unique<CryptoTestClient>(m_hs, user, m_profiles.filePath(name), true);
    if (!halvion.device->open() || !halvion.device->syncOnce())
      return false;
    std::optional<hv::Result<QString>> key;
    hv::e2ee::createRecoveryKey(halvion.device->module(), {}, [&](hv::Result<QString> k) { key = std::move(k); });
    if (!waitFor([&] { return key.has_value(); }, 90000) || !key->ok())
      return false;
    peerUser = hv::test::loginNewDevice(m_hs, user);
    const QString started = m_peer.start(m_hs, peerUser, room, m_profiles.filePath(name + QStringLiteral(".log")));
    if (!started.isEmpty()) {
      qWarning("%s", qPrintable(started));
      return false;
    }
    halvion.peer = user.userId;
    halvion.attach();
    halvion.device->module()->updateTrackedUsers({user.userId});
    for (int i = 0; i < 40; ++i) {
      if (!halvion.device->syncOnce(250))
        return false;
      if (!halvion.deviceOf(user.userId, peerUser.deviceId).isEmpty())
        return true;
    }
    return false;
  }

  void sasWithTheReferenceClient_data() {
    QTest::addColumn<bool>("halvionAsks");
    QTest::newRow("halvion asks") << true;
    QTest::newRow("reference client asks") << false;
  }

  void sasWithTheReferenceClient() {
    QFETCH(bool, halvionAsks);
    hv::test::VerifyingDevice halvion;
    TestUser peerUser;
    QVERIFY(twoOwnDevices(halvionAsks ? QStringLiteral("sasout") : QStringLiteral("sasin"), halvion, peerUser));
    const QString userId = peerUser.userId;
    const QString halvionDevice = halvion.device->user().deviceId;
    const auto sync = [&] { halvion.device->syncOnce(100); };
    const auto syncUntil = [&](const std::function<bool()> &done) {
      for (int i = 0; i < 60; ++i) {
        if (done())
          return true;
        sync();
      }
      return done();
    };

    if (halvionAsks) {
      std::optional<hv::Result<QString>> flow;
      halvion.service->requestDevice(userId, peerUser.deviceId, [&](hv::Result<QString> f) { flow = std::move(f); });
      QVERIFY(waitFor([&] { return flow.has_value(); }));
      QVERIFY(flow->ok());
      halvion.flowId = flow->value();
      const QJsonObject request = m_peer.awaitKey("verificationRequest", sync);
      QCOMPARE(request["verificationRequest"]["deviceId"].toString(), halvionDevice);
      QCOMPARE(request["verificationRequest"]["transactionId"].toString(), halvion.flowId);
      m_peer.command({{"acceptVerification", true}});
      const QJsonObject accepted = m_peer.awaitKey("accepted", sync);
      QVERIFY2(accepted.contains("accepted"), qPrintable(dump(accepted)));
      QVERIFY(syncUntil([&] { return halvion.phaseIs(VerificationPhase::Ready); }));
      QVERIFY(halvion.state()->weStarted);
      QVERIFY(halvion.run(&VerificationService::startSas));
    } else {
      m_peer.command({{"requestVerification", halvionDevice}});
      const QJsonObject requested = m_peer.awaitKey("requested", sync);
      QVERIFY2(requested.contains("requested"), qPrintable(dump(requested)));
      QVERIFY(syncUntil([&] { return !halvion.flowId.isEmpty(); }));
      QVERIFY(halvion.incomingRoom.isEmpty());
      QVERIFY(halvion.state()->isSelfVerification);
      QVERIFY(!halvion.state()->weStarted);
      QCOMPARE(halvion.state()->otherDeviceId, peerUser.deviceId);
      QVERIFY(halvion.run(&VerificationService::accept));
      // The reference client starts the emoji method once it sees us ready; we accept it.
      QVERIFY(syncUntil([&] {
        auto st = halvion.state();
        return st && st->hasSas && st->sasState == QLatin1String("started");
      }));
      QVERIFY(!halvion.state()->sasWeStarted);
      QVERIFY(halvion.run(&VerificationService::startSas));
    }

    const QJsonObject sas = m_peer.awaitKey("sas", sync);
    QVERIFY2(sas.contains("sas"), qPrintable(dump(sas)));
    QVERIFY(syncUntil([&] { return halvion.state()->canBePresented; }));
    const hv::e2ee::VerificationState ours = *halvion.state();
    QStringList names;
    for (const auto &e : ours.emoji)
      names.append(e.name);
    QCOMPARE(names.size(), 7);
    QCOMPARE(names, sas["sas"].toVariant().toStringList());
    QList<int> theirDecimals;
    for (const QJsonValue &d : sas["decimals"].toArray())
      theirDecimals.append(d.toInt());
    QCOMPARE(QList<int>(ours.decimals.begin(), ours.decimals.end()), theirDecimals);

    QVERIFY(halvion.run(&VerificationService::confirm));
    m_peer.command({{"confirmSas", true}});
    const QJsonObject confirmed = m_peer.awaitKey("confirmed", sync);
    QVERIFY2(confirmed.contains("confirmed"), qPrintable(dump(confirmed)));
    const QJsonObject done = m_peer.awaitKey("verificationDone", sync);
    QVERIFY2(done.contains("verificationDone"), qPrintable(dump(done)));
    QVERIFY(syncUntil([&] { return halvion.phaseIs(VerificationPhase::Done); }));

    // Halvion trusts the new device and signed it with the self-signing key.
    QVERIFY(syncUntil([&] { return halvion.deviceOf(userId, peerUser.deviceId).value("verified").toBool(); }));
    QVERIFY(syncUntil([&] { return crossSignedOnServer(peerUser, peerUser.deviceId); }));
    // The reference client trusts the identity, and through it the Halvion device.
    QJsonObject trust;
    for (int i = 0; i < 30 && !trust.value("trusted").toBool(); ++i) {
      trust = m_peer.ask({{"trust", halvionDevice}});
      sync();
    }
    QVERIFY2(trust.value("trusted").toBool() && trust.value("identityVerified").toBool(), qPrintable(dump(trust)));
    m_peer.quit();
  }

  // The reference client makes the recovery key and the backup; a new Halvion device unlocks
  // with the key (its grouped form or ours) or the phrase and reads what was sent before.
  void halvionRestoresTheReferenceClientsBackup_data() {
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("prefixed");
    QTest::newRow("grouped key") << QString() << false;
    QTest::newRow("prefixed key") << QString() << true;
    QTest::newRow("phrase") << QStringLiteral("a phrase the reference client derived") << false;
  }

  void halvionRestoresTheReferenceClientsBackup() {
    QFETCH(QString, phrase);
    QFETCH(bool, prefixed);
    const TestUser dave = m_hs.registerUser(QStringLiteral("dave"));
    const QString room = m_hs.createRoom(dave, encryptedRoomBody());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HV_PASSWORD"), dave.password);
    const QString started = m_peer.start(m_hs, dave, room, m_profiles.filePath(dave.localpart + ".log"), extra);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QJsonObject setup = m_peer.ask({{"setupRecovery", phrase}}, 120000);
    const QString key = setup.value("recoveryKey").toString();
    const QString version = setup.value("backupVersion").toString();
    QVERIFY2(!key.isEmpty() && !version.isEmpty(), qPrintable(dump(setup)));
    QStringList sent;
    for (const QString &text : {QStringLiteral("old message one"), QStringLiteral("old message two")}) {
      const QJsonObject r = m_peer.ask({{"send", text}});
      QVERIFY2(r.contains("sent"), qPrintable(dump(r)));
      sent.append(r.value("sent").toString());
    }
    // The library uploads room keys to the backup on its own schedule; wait for the server.
    const auto backedUp = [&] {
      const hv::test::JsonReply r = hv::test::requestJson(
          "GET", m_hs.baseUrl() + "/_matrix/client/v3/room_keys/version/" + version, {}, dave.accessToken);
      return r.body.value("count").toInt() >= 1;
    };
    bool uploaded = false;
    for (int i = 0; i < 150 && !uploaded; ++i) {
      uploaded = backedUp();
      if (!uploaded)
        QTest::qWait(200);
    }
    QVERIFY2(uploaded, "the reference client never backed up its room key");
    m_peer.quit();

    CryptoTestClient halvion(m_hs, hv::test::loginNewDevice(m_hs, dave), m_profiles.filePath(dave.localpart), true);
    QVERIFY2(halvion.open(), qPrintable(halvion.lastError()));
    QVERIFY(halvion.syncOnce());
    auto seen = halvion.waitForEvent(room, sent.first());
    QVERIFY(seen && !seen->decrypted);

    std::optional<hv::Result<hv::e2ee::BackupRestoreCounts>> restored;
    const auto done = [&](hv::Result<hv::e2ee::BackupRestoreCounts> r) { restored = std::move(r); };
    if (!phrase.isEmpty())
      hv::e2ee::unlockWithPassphrase(halvion.module(), phrase, {}, done);
    else
      hv::e2ee::unlockWithRecoveryKey(halvion.module(), prefixed ? hv::e2ee::matrixToHvCoreFormat(key) : key, {}, done);
    QVERIFY(waitFor([&] { return restored.has_value(); }, 120000));
    QVERIFY2(restored->ok(), qPrintable(restored->ok() ? QString() : restored->error().message));
    QVERIFY(restored->value().imported >= 1);
    QCOMPARE(restored->value().failed, 0);
    QVERIFY(halvion.syncOnce());
    const QStringList bodies{QStringLiteral("old message one"), QStringLiteral("old message two")};
    for (qsizetype i = 0; i < sent.size(); ++i) {
      auto e = halvion.find(room, sent[i]);
      QVERIFY(e);
      QVERIFY2(e->decrypted, qPrintable(e->failureCode));
      QCOMPARE(e->body, bodies[i]);
    }
    // The reference client's cross-signing keys came out of its secret storage: this device is
    // signed by them now.
    std::optional<hv::Result<QJsonValue>> self;
    halvion.module()->device(dave.userId, halvion.user().deviceId, [&](hv::Result<QJsonValue> v) { self = std::move(v); });
    QVERIFY(waitFor([&] { return self.has_value(); }) && self->ok());
    QVERIFY(self->value().toObject().value("crossSignedByOwner").toBool());
  }
};

QTEST_GUILESS_MAIN(JsInteropTest)
#include "test_js_interop.moc"
