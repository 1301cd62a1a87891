// Opening the encryption module: the store passphrase is made once and kept, a store of
// another account is discarded and rebuilt, a store is unreadable without its passphrase,
// and a passphrase that cannot be kept opens nothing.
#include "e2ee/encryption_module.h"
#include "e2ee/store_passphrase.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <optional>

using namespace hv;
using namespace hv::e2ee;

namespace {

// Holds secrets in memory the way a system keyring would, surviving from one module to the next.
// The provider's functions point back at this object, so it must outlive them and stay in place.
struct FakeSecureStorage {
  QHash<QString, QString> items;
  bool failWrites = false;
  // Counts attempts, including those that fail, since it rises before failWrites is looked at.
  int writes = 0;

  PassphraseProvider provider() {
    // Answers at once, before returning. An empty optional means there is no such item, which is
    // what leads to a new passphrase being made.
    SecureGet get = [this](const QString &name, QObject *, std::function<void(std::optional<QString>)> done) {
      if (items.contains(name))
        done(items.value(name));
      else
        done(std::nullopt);
    };
    SecureSet set = [this](const QString &name, const QString &value, QObject *, std::function<void(Result<Unit>)> done) {
      ++writes;
      // A failed write returns before the insert, so a later read still finds nothing.
      if (failWrites)
        return done(Error::make(QStringLiteral("keyring locked")));
      items.insert(name, value);
      done(Unit{});
    };
    return makeStorePassphraseProvider(get, set);
  }
};

// No request may leave in these tests; a send is a test failure.
CryptoRequestSender noNetwork(bool *sent) {
  // Besides setting the flag, the sender answers with an error, so a caller waiting for a reply is
  // not left hanging. The flag must outlive the module that holds this function.
  return [sent](const CryptoHttpRequest &, QObject *, std::function<void(Result<CryptoHttpAnswer>)> done) {
    *sent = true;
    done(Error::make(QStringLiteral("offline"), QStringLiteral("network")));
  };
}

// Turns the asynchronous open into a blocking call. On success the caller owns the returned
// module, which has no parent, and has to delete it.
Result<EncryptionModule *> openModule(const QString &user, const QString &device, const QString &dir,
                                      PassphraseProvider passphrase, bool *sent) {
  EncryptionModuleConfig config{user, device, dir, std::move(passphrase), noNetwork(sent)};
  std::optional<Result<EncryptionModule *>> out;
  EncryptionModule::open(config, nullptr, [&](Result<EncryptionModule *> r) { out = std::move(r); });
  QEventLoop loop;
  QTimer t;
  // The timer checks for an answer every 5 ms instead of the callback quitting the loop itself.
  // The callback may run before the loop has started, when a quit would have no effect.
  QObject::connect(&t, &QTimer::timeout, &loop, [&] {
    if (out)
      loop.quit();
  });
  t.start(5);
  // Gives up after 20 seconds, and the missing answer then becomes a timeout error below.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // An open that answered immediately needs no event loop at all.
  if (!out)
    loop.exec();
  if (!out)
    return Error::make(QStringLiteral("timeout"));
  return *out;
}

} // namespace

class EncryptionModuleTest : public QObject {
  Q_OBJECT
private slots:
  void passphraseIsRandomAndKept() {
    const QString a = generateStorePassphrase();
    // The passphrase is base64 text, so it is decoded first and the length checked in raw bytes.
    QCOMPARE(QByteArray::fromBase64(a.toLatin1()).size(), CRYPTO_STORE_PASSPHRASE_BYTES);
    QVERIFY(a != generateStorePassphrase());

    FakeSecureStorage storage;
    QTemporaryDir dir;
    bool sent = false;
    auto first = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(first.ok());
    const QJsonObject keys = first.value()->identityKeys();
    // The first module is deleted before the second opens the same directory, which makes this
    // equivalent to a restart.
    delete first.value();
    auto second = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(second.ok());
    QCOMPARE(second.value()->identityKeys(), keys);
    QVERIFY(!second.value()->storeWasReset());
    delete second.value();
    // Two openings cause one write: the first makes and stores the passphrase, the second reads it
    // back.
    QCOMPARE(storage.writes, 1);
    QVERIFY(!sent);
  }

  void storeIsUnreadableWithoutItsPassphrase() {
    FakeSecureStorage storage;
    QTemporaryDir dir;
    bool sent = false;
    auto first = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(first.ok());
    delete first.value();
    FakeSecureStorage other; // a fresh, different passphrase
    auto wrong = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), other.provider(), &sent);
    // A wrong passphrase must end in an error and not in a rebuilt store, unlike the account
    // mismatch in the next test.
    QVERIFY(!wrong.ok());
    // Either code will do. What matters is that the store is the reported cause, not at which
    // point the failure was noticed.
    QVERIFY(wrong.error().code == QLatin1String("store_open_failed") ||
            wrong.error().code == QLatin1String("store_error"));
  }

  void storeOfAnotherAccountIsRebuilt_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("device");
    // Changing the device alone is enough for a mismatch, because a store belongs to one user on
    // one device.
    QTest::newRow("other device") << "@a:localhost" << "DEV2";
    QTest::newRow("other user") << "@b:localhost" << "DEV1";
  }
  void storeOfAnotherAccountIsRebuilt() {
    QFETCH(QString, user);
    QFETCH(QString, device);
    FakeSecureStorage storage;
    QTemporaryDir dir;
    bool sent = false;
    auto first = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(first.ok());
    const QJsonObject oldKeys = first.value()->identityKeys();
    delete first.value();

    // The same secure storage is used again, so the only thing that no longer fits the store is
    // the account.
    auto other = openModule(user, device, dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY2(other.ok(), qPrintable(other.ok() ? QString() : other.error().message));
    QVERIFY(other.value()->storeWasReset());
    // New identity keys show that the old store was really discarded and not taken over by the new
    // account.
    QVERIFY(other.value()->identityKeys() != oldKeys);
    QCOMPARE(other.value()->userId(), user);
    delete other.value();
    // The rebuilt store now belongs to the new account.
    auto again = openModule(user, device, dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(again.ok());
    // The flag describes this opening alone. A store rebuilt earlier no longer counts as reset
    // once it opens normally.
    QVERIFY(!again.value()->storeWasReset());
    delete again.value();
  }

  void passphraseThatCannotBeKeptOpensNothing() {
    FakeSecureStorage storage;
    storage.failWrites = true;
    QTemporaryDir dir;
    bool sent = false;
    auto r = openModule("@a:localhost", "DEV1", dir.filePath("crypto"), storage.provider(), &sent);
    QVERIFY(!r.ok());
    QCOMPARE(r.error().code, QStringLiteral("passphrase_unavailable"));
    // The directory must not even exist, so the passphrase has to be secured before anything is
    // created on disk. Otherwise a store could be left behind that nobody can open again.
    QVERIFY(!QDir(dir.filePath("crypto")).exists());
  }

  void ownEventDecryptsAndForeignDeviceSaysWhyNot() {
    FakeSecureStorage storage;
    QTemporaryDir dir;
    bool sent = false;
    // The two accounts get separate directories; sharing one would make the second opening discard
    // the first store.
    auto a = openModule("@a:localhost", "DEVA", dir.filePath("a"), storage.provider(), &sent);
    auto b = openModule("@b:localhost", "DEVB", dir.filePath("b"), storage.provider(), &sent);
    QVERIFY(a.ok() && b.ok());
    // With no other members there is nobody to share with, so nothing needs the network.
    std::optional<Result<QJsonObject>> enc;
    a.value()->encryptRoomEvent("!r:localhost", "m.room.message", QJsonObject{{"msgtype", "m.text"}, {"body", "hi"}}, {},
                                [&](Result<QJsonObject> r) { enc = std::move(r); });
    QTRY_VERIFY_WITH_TIMEOUT(enc.has_value(), 20000);
    QVERIFY2(enc->ok(), qPrintable(enc->ok() ? QString() : enc->error().message));
    // Encryption returns only the content, so the surrounding event is put together by hand. Its
    // sender and room are the ones used for encrypting.
    const QJsonObject event{{"type", "m.room.encrypted"}, {"event_id", "$x"},      {"sender", "@a:localhost"},
                            {"origin_server_ts", 1},      {"room_id", "!r:localhost"}, {"content", enc->value()}};

    std::optional<hv::matrix::DecryptionOutcome> own, foreign;
    a.value()->decryptRoomEvent("!r:localhost", event, [&](hv::matrix::DecryptionOutcome o) { own = o; });
    b.value()->decryptRoomEvent("!r:localhost", event, [&](hv::matrix::DecryptionOutcome o) { foreign = o; });
    // Both answers may arrive later, so the test waits for the two together before looking at
    // either.
    QTRY_VERIFY(own.has_value() && foreign.has_value());
    QVERIFY(own->decrypted);
    // The text "hi" must come back unchanged from the decrypted event's content.
    QCOMPARE(own->clearEvent.value("content").toObject().value("body").toString(), QStringLiteral("hi"));
    QVERIFY(!foreign->decrypted);
    // The second account was never sent the room key, so the failure must name that cause rather
    // than a general error.
    QCOMPARE(foreign->failureCode, QStringLiteral("missing_room_key"));
    QVERIFY(!foreign->failureReason.isEmpty());
    // The session id from the encrypted content is reported even on failure, which tells the
    // caller which key is missing.
    QCOMPARE(foreign->sessionId, enc->value().value("session_id").toString());
    delete a.value();
    delete b.value();
  }
};

QTEST_GUILESS_MAIN(EncryptionModuleTest)
#include "test_encryption_module.moc"
