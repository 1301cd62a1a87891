// Interoperability with a reference Matrix client library and its own Rust crypto (run under
// Node from tests/interop): in one encrypted room each side decrypts what the other sent; and
// a backup Halvion made under its recovery key is restored by the reference client, signed in
// as a new device of the same account, which then reads a message from before it existed.
#include "e2ee/recovery_key.h"
#include "e2ee/secret_storage.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;

class JsInteropTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;
  QProcess m_peer;
  QByteArray m_buffer;

  // Next protocol line of the peer (its log goes to stderr); empty object on time-out.
  QJsonObject readLine(int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
      const int nl = m_buffer.indexOf('\n');
      if (nl >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        return QJsonDocument::fromJson(line).object();
      }
      if (m_peer.state() == QProcess::NotRunning)
        break;
      m_peer.waitForReadyRead(100);
      m_buffer += m_peer.readAllStandardOutput();
    }
    // Show what the peer said about itself, to tell why it did not answer.
    QFile log(m_profiles.filePath(QStringLiteral("peer.log")));
    if (log.open(QIODevice::ReadOnly))
      qWarning("peer log (tail):\n%s", log.readAll().right(4000).constData());
    return {};
  }

  void command(const QJsonObject &cmd) {
    m_peer.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    m_peer.waitForBytesWritten(5000);
  }

  // The reference client as `user` in `room`, ready.
  void startPeer(const TestUser &user, const QString &room) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is needed (installed by scripts/setup)");
    const QString interop = qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/tests/interop");
    QVERIFY2(QFileInfo::exists(interop + QStringLiteral("/node_modules/matrix-js-sdk")),
             "run scripts/setup to install the reference client library");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HV_BASE_URL"), m_hs.baseUrl());
    env.insert(QStringLiteral("HV_USER_ID"), user.userId);
    env.insert(QStringLiteral("HV_ACCESS_TOKEN"), user.accessToken);
    env.insert(QStringLiteral("HV_DEVICE_ID"), user.deviceId);
    env.insert(QStringLiteral("HV_ROOM_ID"), room);
    m_peer.setProcessEnvironment(env);
    m_peer.setWorkingDirectory(interop);
    m_peer.setProcessChannelMode(QProcess::SeparateChannels);
    m_peer.setStandardErrorFile(m_profiles.filePath(user.deviceId + QStringLiteral("-peer.log")));
    m_peer.start(node, {QStringLiteral("peer.mjs")});
    QVERIFY(m_peer.waitForStarted(10000));
    const QJsonObject ready = readLine();
    QVERIFY2(ready.value("ready").toBool(), QJsonDocument(ready).toJson().constData());
  }

  void stopPeer() {
    if (m_peer.state() == QProcess::NotRunning)
      return;
    command({{"quit", true}});
    if (!m_peer.waitForFinished(10000))
      m_peer.kill();
  }

private slots:
  void initTestCase() { QVERIFY2(m_hs.isValid(), "homeserver fixture not running"); }

  void cleanupTestCase() { stopPeer(); }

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

    startPeer(bob, room);
    if (QTest::currentTestFailed())
      return;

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
    command({{"expect", toJs}});
    const QJsonObject received = readLine();
    QCOMPARE(received.value("received").toString(), toJs);
    QCOMPARE(received.value("sender").toString(), alice.userId);

    // Reference client → Halvion.
    const QString toHalvion = QStringLiteral("from the reference client to halvion");
    command({{"send", toHalvion}});
    const QJsonObject sent = readLine();
    const QString eventId = sent.value("sent").toString();
    QVERIFY2(!eventId.isEmpty(), QJsonDocument(sent).toJson().constData());
    const auto got = halvion.waitForEvent(room, eventId, 40);
    QVERIFY(got.has_value());
    QVERIFY2(got->decrypted, qPrintable(got->failureCode));
    QCOMPARE(got->body, toHalvion);
    QCOMPARE(got->sender, bob.userId);
    stopPeer();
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

    startPeer(hv::test::loginNewDevice(m_hs, carol), room);
    if (QTest::currentTestFailed())
      return;
    // The standard grouped form, which the reference library reads.
    command({{"restoreBackup", hv::e2ee::hvCoreToMatrixFormat(key->value()).value()}});
    const QJsonObject restored = readLine(120000);
    QVERIFY2(restored.value("restored").toInt() >= 1, QJsonDocument(restored).toJson().constData());
    command({{"expect", early}});
    const QJsonObject received = readLine();
    QCOMPARE(received.value("received").toString(), early);
    QCOMPARE(received.value("sender").toString(), carol.userId);
    stopPeer();
  }
};

QTEST_GUILESS_MAIN(JsInteropTest)
#include "test_js_interop.moc"
