// Interoperability with a reference Matrix client library and its own Rust crypto (run under
// Node from tests/interop): in one encrypted room each side decrypts what the other sent; and
// a backup Halvion made under its recovery key is restored by the reference client, signed in
// as a new device of the same account, which then reads a message from before it existed.
#include "e2ee/recovery_key.h"
#include "e2ee/secret_storage.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"
#include "support/js_peer.h"

#include <QTemporaryDir>
#include <QtTest>

using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;

class JsInteropTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;
  hv::test::JsPeer m_peer;

private slots:
  void initTestCase() { QVERIFY2(m_hs.isValid(), "homeserver fixture not running"); }

  void cleanupTestCase() { m_peer.quit(); }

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
};

QTEST_GUILESS_MAIN(JsInteropTest)
#include "test_js_interop.moc"
