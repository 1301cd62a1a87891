// The app crypto API on the local Synapse: an app signs with the device of a user who runs the
// client as the start-up path makes it, and a second user's device verifies that signature
// (and refuses a changed text); the app encrypts for an encrypted room it is in and the other
// member's device decrypts it; its own device decrypts it as well, again and again; rooms it has
// not joined or that are not encrypted are refused; device keys come from the server's list.
#include "core/kv_store.h"
#include "features/apps/crypto_api.h"
#include "integration/matrix/matrix_test_util.h"
#include "matrix/room.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/secure_storage.h"
#include "session/session.h"
#include "support/crypto_test_client.h"
#include "support/stored_session.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::apps;
using namespace hv::test;

namespace {
const QString APP = QStringLiteral("halvion.crypto-check");

struct Answer {
  bool done = false;
  bool ok = false;
  QJsonValue result;
  QString error;
};

// One app's host side: a router with every crypto permission effective and the service.
struct AppHost {
  HostApiRouter router;
  HVSysCryptoService service{&KvStore::instance(), &secure::SecureStorage::instance()};
  explicit AppHost(CryptoPrimitives primitives) {
    service.setPrimitives(std::move(primitives));
    router.addService(&service);
    router.setEffective([](const QString &, const QString &) { return true; });
  }
  // Answers the confirmation (when one is asked) and waits for the result.
  Answer run(const QString &method, const QJsonObject &args, bool confirm = true) {
    auto a = std::make_shared<Answer>();
    router.dispatch(HostCall{APP, method, args}, HostReply([a](bool ok, const QJsonValue &result, const QString &error) {
                      *a = Answer{true, ok, result, error};
                    }));
    if (service.confirmations()->active())
      service.confirmations()->answer(confirm);
    waitFor([&] { return a->done; }, 60000);
    return *a;
  }
};
} // namespace

class AppCryptoTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  QTemporaryDir profiles;
  TestUser alice, bob;
  std::unique_ptr<client::ClientRoot> root;
  std::unique_ptr<CryptoTestClient> bobDevice;
  QString room;

  CryptoPrimitives bobPrimitives() {
    CryptoPrimitives p = moduleCryptoPrimitives([this] { return bobDevice->module(); });
    // Bob's test device has no room list; the room rule is the client's and tested on Alice.
    p.roomRefusal = [](const QString &) { return QString(); };
    return p;
  }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    client::setPageLoader([](const QString &) {});
    alice = hs.registerUser(QStringLiteral("appcrypto_a"));
    bob = hs.registerUser(QStringLiteral("appcrypto_b"));
    KvStore::instance().clear();
    session::resetSessionCache();
    const auto login = libraryLogin(hs, alice);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(hs, login.value()));
    root = std::make_unique<client::ClientRoot>();
    root->begin();
    QTRY_COMPARE_WITH_TIMEOUT(root->phase(), QStringLiteral("ready"), 60000);
    bobDevice = std::make_unique<CryptoTestClient>(hs, bob, profiles.filePath(QStringLiteral("bob")));
    QVERIFY2(bobDevice->open(), qPrintable(bobDevice->lastError()));

    room = hs.createRoom(alice, {{"preset", "private_chat"},
                                 {"invite", QJsonArray{bob.userId}},
                                 {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                                          {"state_key", ""},
                                                                          {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
    QVERIFY(!room.isEmpty());
    hs.join(bob, room);
    QVERIFY(bobDevice->syncOnce());
    QTRY_VERIFY_WITH_TIMEOUT(root->client()->room(room) && root->client()->room(room)->isEncrypted() &&
                                 root->client()->room(room)->memberIds().contains(bob.userId),
                             30000);
  }

  void cleanupTestCase() {
    bobDevice.reset();
    root.reset();
  }

  void anotherUsersDeviceVerifiesTheAppsSignature() {
    AppHost app(clientCryptoPrimitives(root->client()));
    const QString text = QStringLiteral("Signed by the app, checked elsewhere");
    const Answer signed_ = app.run(QStringLiteral("crypto.sign"), {{"data", text}});
    QVERIFY2(signed_.ok, qPrintable(signed_.error));
    const QJsonObject s = signed_.result.toObject();
    QCOMPARE(s.value("userId").toString(), alice.userId);
    QCOMPARE(s.value("deviceId").toString(), root->client()->deviceId());
    QCOMPARE(s.value("algorithm").toString(), QStringLiteral("ed25519"));
    QVERIFY(!s.value("signature").toString().isEmpty());

    AppHost other(bobPrimitives());
    auto verify = [&](const QString &data, const QString &deviceId) {
      return other.run(QStringLiteral("crypto.verify"), {{"data", data},
                                                         {"signature", s.value("signature")},
                                                         {"userId", alice.userId},
                                                         {"deviceId", deviceId}}).result.toObject();
    };
    const QJsonObject good = verify(text, s.value("deviceId").toString());
    QCOMPARE(good.value("valid").toBool(), true);
    QCOMPARE(good.value("signerVerified").toBool(), false); // nobody verified Alice's device
    QCOMPARE(good.value("signerDeviceId").toString(), root->client()->deviceId());
    // The public key Bob's device knows is the one the app was told it signed with.
    const Answer keys = other.run(QStringLiteral("crypto.getDeviceKeys"), {{"userId", alice.userId}});
    QVERIFY2(keys.ok, qPrintable(keys.error));
    QStringList published;
    for (const QJsonValue &d : keys.result.toArray())
      published << d.toObject().value("ed25519Key").toString();
    QVERIFY(published.contains(s.value("publicKey").toString()));

    QCOMPARE(verify(text + QLatin1Char('!'), s.value("deviceId").toString()).value("valid").toBool(), false);
    QCOMPARE(verify(text, QStringLiteral("NOSUCHDEVICE")).value("error").toString(), QStringLiteral("Device not found"));
  }

  void roomEncryptionReachesTheOtherMember() {
    AppHost app(clientCryptoPrimitives(root->client()));
    const Answer enc = app.run(QStringLiteral("crypto.encrypt"), {{"data", "for the room's members"}, {"roomId", room}});
    QVERIFY2(enc.ok, qPrintable(enc.error));
    const QJsonObject e = enc.result.toObject();
    QCOMPARE(e.value("algorithm").toString(), QStringLiteral("megolm"));
    QVERIFY(!e.value("sessionId").toString().isEmpty());
    const QJsonObject request{{"ciphertext", e.value("ciphertext")}, {"roomId", room},
                              {"senderKey", e.value("senderKey")}, {"sessionId", e.value("sessionId")}};

    // The sending device itself, twice: a detached ciphertext is no replay of itself.
    for (int i = 0; i < 2; ++i) {
      const Answer own = app.run(QStringLiteral("crypto.decrypt"), request);
      QVERIFY2(own.ok, qPrintable(own.error));
      QCOMPARE(own.result.toObject().value("plaintext").toString(), QStringLiteral("for the room's members"));
      QCOMPARE(own.result.toObject().value("senderId").toString(), alice.userId);
    }

    // Bob's device receives the room key over to-device messages and decrypts.
    AppHost other(bobPrimitives());
    Answer theirs;
    QVERIFY(waitFor(
        [&] {
          bobDevice->syncOnce();
          theirs = other.run(QStringLiteral("crypto.decrypt"), request);
          return theirs.ok;
        },
        60000));
    QCOMPARE(theirs.result.toObject().value("plaintext").toString(), QStringLiteral("for the room's members"));
    QCOMPARE(theirs.result.toObject().value("senderId").toString(), alice.userId);
    QCOMPARE(theirs.result.toObject().value("senderDeviceId").toString(), root->client()->deviceId());

    // Refused: nothing is decrypted.
    const Answer refused = app.run(QStringLiteral("crypto.decrypt"), request, false);
    QCOMPARE(refused.error, QStringLiteral("User denied crypto.decrypt"));
  }

  void roomsTheAppMayNotUse() {
    AppHost app(clientCryptoPrimitives(root->client()));
    // A room of Bob's that Alice never joined, and a plain room Alice is in.
    const QString notJoined = hs.createRoom(bob, {{"preset", "private_chat"},
                                                  {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                                                           {"state_key", ""},
                                                                                           {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
    const QString plain = hs.createRoom(alice, {{"preset", "private_chat"}});
    QTRY_VERIFY_WITH_TIMEOUT(root->client()->room(plain) != nullptr, 30000);
    for (const QString &method : {QStringLiteral("crypto.encrypt"), QStringLiteral("crypto.decrypt")}) {
      QCOMPARE(app.run(method, {{"data", "x"}, {"ciphertext", "x"}, {"roomId", notJoined}}).error, QStringLiteral("Room not found"));
      QCOMPARE(app.run(method, {{"data", "x"}, {"ciphertext", "x"}, {"roomId", plain}}).error, QStringLiteral("Room is not encrypted"));
    }
  }

  void verificationStatusAndDeviceKeys() {
    AppHost app(clientCryptoPrimitives(root->client()));
    const Answer info = app.run(QStringLiteral("crypto.getUserVerification"), {{"userId", bob.userId}});
    QVERIFY2(info.ok, qPrintable(info.error));
    const QJsonObject o = info.result.toObject();
    QCOMPARE(o.value("verified").toString(), QStringLiteral("unverified"));
    QCOMPARE(o.value("crossSigned").toBool(), false);
    const QJsonArray devices = o.value("devices").toArray();
    QCOMPARE(devices.size(), 1);
    const QJsonObject d = devices.first().toObject();
    QCOMPARE(d.value("deviceId").toString(), bob.deviceId);
    QCOMPARE(d.value("ed25519Key").toString(), bobDevice->module()->identityKeys().value("ed25519").toString());
    QCOMPARE(d.value("curve25519Key").toString(), bobDevice->module()->identityKeys().value("curve25519").toString());
    QCOMPARE(d.value("verified").toString(), QStringLiteral("unverified"));
  }
};

QTEST_MAIN(AppCryptoTest)
#include "test_app_crypto.moc"
