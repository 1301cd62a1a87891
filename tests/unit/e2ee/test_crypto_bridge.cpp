// The encryption machine through the C ABI: identity keys survive a restart on the same
// store, another account on that store is refused, bad calls answer errors.
#include "e2ee/crypto_bridge.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using hv::e2ee::CryptoBridge;

// Calls go through one entry point that takes a method name and a JSON object and answers with a
// result. An opened machine is afterwards named by the integer handle from machine.open.
class CryptoBridgeTest : public QObject {
  Q_OBJECT

  static QJsonObject openArgs(const QString &store, const QString &user = QStringLiteral("@alice:localhost"),
                              const QString &device = QStringLiteral("DEVICEA")) {
    // User and device have defaults, so two calls with the same store path describe the same
    // account unless a test changes one of them.
    return {{QStringLiteral("userId"), user},
            {QStringLiteral("deviceId"), device},
            {QStringLiteral("storePath"), store},
            {QStringLiteral("passphrase"), QStringLiteral("test-passphrase-not-secret")}};
  }

private slots:
  void versionIsReported() {
    const QJsonObject v = CryptoBridge::version();
    QVERIFY(!v.value(QLatin1String("version")).toString().isEmpty());
    QVERIFY(v.value(QLatin1String("crypto")).toString().contains(QLatin1String("matrix-sdk-crypto")));
  }

  void identityKeysSurviveRestart() {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("crypto"));
    QJsonObject first;
    {
      // The inner scope destroys this bridge before the second one opens the store. Equal keys
      // afterwards must then have come from disk and not from memory.
      CryptoBridge bridge;
      auto r = bridge.call(QStringLiteral("machine.open"), openArgs(store));
      // The condition inside the message keeps error() from being read on a successful result.
      QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().message));
      first = r.value().toObject().value(QLatin1String("identityKeys")).toObject();
      // A key of 32 bytes is 256 bits, and at 6 bits per character unpadded base64 needs 43
      // characters.
      QCOMPARE(first.value(QLatin1String("ed25519")).toString().size(), 43);
      QCOMPARE(first.value(QLatin1String("curve25519")).toString().size(), 43);
    }
    CryptoBridge again;
    auto r = again.call(QStringLiteral("machine.open"), openArgs(store));
    QVERIFY(r.ok());
    QCOMPARE(r.value().toObject().value(QLatin1String("identityKeys")).toObject(), first);
    const int handle = r.value().toObject().value(QLatin1String("machine")).toInt();
    // This call returns the key object itself, whereas machine.open wraps it in a larger answer
    // under identityKeys. Both must agree.
    auto keys = again.call(QStringLiteral("machine.identityKeys"), {{QStringLiteral("machine"), handle}});
    QVERIFY(keys.ok());
    QCOMPARE(keys.value().toObject(), first);
  }

  void storeOfAnotherAccountIsRefused() {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("crypto"));
    CryptoBridge bridge;
    QVERIFY(bridge.call(QStringLiteral("machine.open"), openArgs(store)).ok());
    // Only the user differs; path, device and passphrase stay the same. The refusal is therefore
    // about the account and not about a failure to unlock the store.
    auto other = bridge.call(QStringLiteral("machine.open"), openArgs(store, QStringLiteral("@bob:localhost")));
    QVERIFY(!other.ok());
    QCOMPARE(other.error().code, QStringLiteral("mismatched_account"));
  }

  void badCallsAnswerErrors_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonObject>("args");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown method") << "nope" << QJsonObject{} << "unknown_method";
    // The device, store path and passphrase are all missing here, which must give an error answer
    // rather than an opening with blanks.
    QTest::newRow("missing fields") << "machine.open" << QJsonObject{{"userId", "@a:b"}} << "invalid_arguments";
    QTest::newRow("bad user id") << "machine.open" << openArgs("/tmp/x", "not-a-user") << "invalid_arguments";
    // Starts from a complete set of arguments and changes one field, so the passphrase is the only
    // possible cause of the error.
    QJsonObject empty = openArgs("/tmp/x");
    empty["passphrase"] = "";
    QTest::newRow("empty passphrase") << "machine.open" << empty << "invalid_arguments";
    // Each row runs on a new bridge that has opened nothing, so no handle can be valid.
    QTest::newRow("unknown machine") << "machine.identityKeys" << QJsonObject{{"machine", 999}} << "unknown_machine";
  }
  void badCallsAnswerErrors() {
    QFETCH(QString, method);
    QFETCH(QJsonObject, args);
    QFETCH(QString, code);
    CryptoBridge bridge;
    auto r = bridge.call(method, args);
    QVERIFY(!r.ok());
    QCOMPARE(r.error().code, code);
  }

  void asyncCallAnswersOnCallerThread() {
    CryptoBridge bridge;
    // The context object belongs to the test's thread, and the answer must be delivered there
    // whichever thread did the work.
    QObject context;
    bool answered = false;
    // A failed check inside the callback leaves only the callback. The flag then stays false, and
    // the wait below ends the test as failed too.
    bridge.callAsync(QStringLiteral("bridge.version"), {}, &context, [&](hv::Result<QJsonValue> r) {
      QVERIFY(r.ok());
      QCOMPARE(QThread::currentThread(), context.thread());
      answered = true;
    });
    QTRY_VERIFY(answered);
  }
};

QTEST_GUILESS_MAIN(CryptoBridgeTest)
#include "test_crypto_bridge.moc"
