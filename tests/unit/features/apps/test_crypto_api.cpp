// The app crypto API driven through the router as a page drives it, over recording primitives
// and a real secure storage: the permission gate before anything runs, the confirmation that
// every decrypt and sign waits for (refused: nothing happens), the room rule, the error texts,
// verification's answers, the payload size text, and the secure store's sealing, expiry, legacy
// take-over and separation between apps.
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/crypto_api.h"
#include "session/secure_storage.h"

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::apps;

namespace {
const QString APP = QStringLiteral("halvion.tour");
const QString ROOM = QStringLiteral("!joined:localhost");
// cleanup() searches the captured log for this text and for SIGNATURE, so both must stay
// distinctive enough not to turn up in a harmless log line.
const QString SECRET = QStringLiteral("the plaintext secret");
const QString SIGNATURE = QStringLiteral("c2lnbmF0dXJlLWJ5dGVz");

// Holds what one call has been told so far. "done" separates a call that is still waiting from one
// that was refused, since "ok" is false in both cases.
struct Answer {
  bool done = false;
  bool ok = false;
  QJsonValue result;
  QString error;
};
} // namespace

// Each test goes through call(), which hands a request to the router; the router asks m_effective
// about the permission and then passes the call to the service. The service uses the lambdas from
// primitives(), which note their use in m_used and answer from the m_ fields below. A test can
// therefore steer the fake runtime by changing a field, even between two calls.
class TestCryptoApi : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // The order of these members matters. They are destroyed from the bottom up, so the router goes
  // before the service it points to, and the service before the two stores it was given.
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<hv::secure::SecureStorage> m_secure;
  std::unique_ptr<HVSysCryptoService> m_service;
  HostApiRouter m_router;
  // The permissions in force. The router's callback looks here at call time, so inserting or
  // removing an ID takes effect on the next call.
  QSet<QString> m_effective;
  QStringList m_used; // primitives that ran
  QJsonObject m_identity;
  QJsonObject m_signatures;
  QJsonValue m_device;
  // The service's clock, in milliseconds, moved by hand. It starts well above zero so that an
  // entry with a small expiry time, such as 5, already counts as expired.
  qint64 m_now = 1'000'000;
  QStringList m_log;

  // These fakes answer before they return, so once a confirmation is answered the reply is already
  // there and the tests need no event loop for it. The lambdas capture this and read the fields
  // when called, not when they are built.
  CryptoPrimitives primitives() {
    CryptoPrimitives p;
    p.identity = [this] { return m_identity; };
    // An empty string means the room may be used; any other text is the reason for refusal, which
    // the tests expect back as the error.
    p.roomRefusal = [](const QString &roomId) { return roomId == ROOM ? QString() : QStringLiteral("Room not found"); };
    p.encrypt = [this](const QString &roomId, const QString &text, CryptoDone<QJsonObject> done) {
      m_used << QStringLiteral("encrypt:") + roomId + QLatin1Char(':') + text;
      // The reply uses the runtime's own field name, session_id, and has no sender key.
      // approvedOperations() checks that the service renames the one and fills in the other.
      done(QJsonObject{{"ciphertext", "Q0lQSEVS"}, {"session_id", "sess"}});
    };
    p.decrypt = [this](const QJsonObject &event, CryptoDone<QJsonObject> done) {
      // The ciphertext is read from inside the event's content, so the recorded entry also proves
      // that the service wrapped the app's flat arguments into an event.
      m_used << QStringLiteral("decrypt:") + event.value("content").toObject().value("ciphertext").toString();
      // An event built without the right room_id fails here, so a successful decrypt also shows
      // that the room was passed on.
      if (event.value("room_id").toString() != ROOM)
        return done(hv::Error::make(QStringLiteral("wrong room")));
      done(QJsonObject{{"event", QJsonObject{{"sender", "@bob:localhost"}, {"content", QJsonObject{{"body", SECRET}}}}},
                       {"senderVerified", true},
                       {"senderDeviceId", "BOBDEV"}});
    };
    p.sign = [this](const QString &text, CryptoDone<QJsonObject> done) {
      m_used << QStringLiteral("sign:") + text;
      // The signatures are nested by user ID and then by key ID, such as "ed25519:MYDEV". The
      // service has to pick out the one made by the own device.
      done(m_signatures);
    };
    p.verify = [this](const QString &text, const QString &signature, const QString &key, CryptoDone<bool> done) {
      m_used << QStringLiteral("verify:") + key;
      // This key value stands for an error raised inside the module, as opposed to a signature
      // that simply does not match. One row of verify_data() uses it.
      if (key == QLatin1String("broken"))
        return done(hv::Error::make(QStringLiteral("publicKey: bad base64")));
      done(text == QLatin1String("hello") && signature == SIGNATURE);
    };
    // The requested user and device are ignored; the test decides through m_device what the lookup
    // finds, and a null value means no such device.
    p.device = [this](const QString &, const QString &, CryptoDone<QJsonValue> done) { done(m_device); };
    // The second device has JSON null for its name and both keys, so that
    // publicKeysAndVerification() can show how the service turns missing values into its own
    // output.
    p.userDevices = [](const QString &userId, CryptoDone<QJsonArray> done) {
      done(QJsonArray{QJsonObject{{"userId", userId}, {"deviceId", "D1"}, {"displayName", "Laptop"}, {"ed25519", "E1"},
                                  {"curve25519", "C1"}, {"verified", true}},
                      QJsonObject{{"userId", userId}, {"deviceId", "D2"}, {"displayName", QJsonValue()}, {"ed25519", QJsonValue()},
                                  {"curve25519", QJsonValue()}, {"verified", false}}});
    };
    p.userVerified = [](const QString &userId, CryptoDone<bool> done) { done(userId == QLatin1String("@bob:localhost")); };
    return p;
  }

  std::shared_ptr<Answer> call(const QString &method, const QJsonObject &args = {}, const QString &appId = APP) {
    // The reply handler holds its own reference to the answer, so a reply that arrives late still
    // has a valid place to write to, even if the test has dropped its copy.
    auto a = std::make_shared<Answer>();
    m_router.dispatch(HostCall{appId, method, args}, HostReply([a](bool ok, const QJsonValue &result, const QString &error) {
                        a->done = true;
                        a->ok = ok;
                        a->result = result;
                        a->error = error;
                      }));
    return a;
  }
  // Waits for calls that may answer later through the event loop, as those of the secure store
  // may. It returns at once if the answer is already there. It aborts on a timeout because the
  // QVERIFY macros return without a value and so cannot be used in a function that returns one.
  std::shared_ptr<Answer> settled(const std::shared_ptr<Answer> &a) {
    if (!QTest::qWaitFor([&] { return a->done; }, 5000))
      qFatal("no answer");
    return a;
  }
  void allow(const QStringList &ids) {
    for (const auto &id : ids)
      m_effective.insert(id);
  }

private slots:
  // Runs before every test and every data row, so each starts with empty storage, no permissions
  // and default answers.
  void init() {
    // Taken down from the user to the used: the router drops its pointer to the old service first,
    // then the service, the secure store and the plain store go. Another order would leave
    // something holding a destroyed object.
    m_router = HostApiRouter();
    m_service.reset();
    m_secure.reset();
    m_kv.reset();
    // The file can go only now that the old store is closed. The new store below then starts
    // without items from the previous test.
    QFile::remove(m_dir.filePath(QStringLiteral("kv.sqlite")));
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv.sqlite")));
    hv::secure::StorageKeyOptions key;
    // The storage key is kept in a file in the temporary directory, so the tests neither need a
    // desktop keyring nor change one.
    key.useKeyring = false;
    key.keyringAccount = QStringLiteral("test");
    key.keyFilePath = m_dir.filePath(QStringLiteral("secure.key"));
    key.lockFilePath = m_dir.filePath(QStringLiteral("secure.key.lock"));
    m_secure = std::make_unique<hv::secure::SecureStorage>(*m_kv, key);
    m_service = std::make_unique<HVSysCryptoService>(m_kv.get(), m_secure.get());
    m_service->setPrimitives(primitives());
    m_service->setAppName([](const QString &) { return QStringLiteral("Host Tour"); });
    m_service->setClock([this] { return m_now; });
    m_router.addService(m_service.get());
    m_effective.clear();
    // The app ID is ignored, so a granted permission holds for every app. storeSeparatesApps()
    // relies on this to call as three different apps.
    m_router.setEffective([this](const QString &, const QString &permission) { return m_effective.contains(permission); });
    m_used.clear();
    m_identity = QJsonObject{{"userId", "@me:localhost"}, {"deviceId", "MYDEV"}, {"ed25519", "MYED"}, {"curve25519", "MYCURVE"}};
    m_signatures = QJsonObject{{"@me:localhost", QJsonObject{{"ed25519:MYDEV", SIGNATURE}}}};
    m_device = QJsonObject{{"deviceId", "BOBDEV"}, {"ed25519", "BOBKEY"}, {"verified", true}};
    m_log.clear();
    // Collects every line logged during the test for the check in cleanup(). The sink captures
    // this object, so it must be removed again afterwards.
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanup() {
    // The sink is restored before the checks because a failing QVERIFY2 returns from the function
    // at once and would leave it installed.
    hv::log::resetSink();
    // Neither a secret nor a signature is ever written to the log.
    for (const QString &line : m_log) {
      QVERIFY2(!line.contains(SECRET) && !line.contains(SIGNATURE) && !line.contains(QLatin1String("sealed-value")), qPrintable(line));
    }
  }

  // Without its permission a call never reaches the service: no primitive, no dialog.
  void gateComesFirst_data() {
    // The permission is not always the method's name: user verification needs crypto.read, device
    // keys need crypto.keys.public, and the four store methods share a single permission.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("permission");
    QTest::newRow("encrypt") << "crypto.encrypt" << "crypto.encrypt";
    QTest::newRow("decrypt") << "crypto.decrypt" << "crypto.decrypt";
    QTest::newRow("sign") << "crypto.sign" << "crypto.sign";
    QTest::newRow("verify") << "crypto.verify" << "crypto.verify";
    QTest::newRow("user verification") << "crypto.getUserVerification" << "crypto.read";
    QTest::newRow("device keys") << "crypto.getDeviceKeys" << "crypto.keys.public";
    QTest::newRow("store get") << "crypto.secureStore.get" << "crypto.secureStore";
    QTest::newRow("store set") << "crypto.secureStore.set" << "crypto.secureStore";
    QTest::newRow("store remove") << "crypto.secureStore.remove" << "crypto.secureStore";
    QTest::newRow("store clear") << "crypto.secureStore.clear" << "crypto.secureStore";
  }
  void gateComesFirst() {
    QFETCH(QString, method);
    QFETCH(QString, permission);
    // Every other crypto permission is effective; the one the method needs is not.
    allow({"crypto.encrypt", "crypto.decrypt", "crypto.sign", "crypto.verify", "crypto.read", "crypto.keys.public", "crypto.secureStore"});
    m_effective.remove(permission);
    // One set of arguments serves all the methods; each reads the fields it needs. They are valid,
    // so the missing permission is the only possible reason for refusal.
    const QJsonObject args{{"data", "hello"}, {"roomId", ROOM}, {"ciphertext", "x"}, {"userId", "@bob:localhost"},
                           {"deviceId", "BOBDEV"}, {"signature", SIGNATURE}, {"key", "k"}, {"value", "v"}};
    auto a = call(method, args);
    // Checked without waiting: the refusal must come straight from the dispatch.
    QVERIFY(a->done);
    QVERIFY(!a->ok);
    QCOMPARE(a->error, QStringLiteral("Permission denied: ") + permission);
    QVERIFY(m_used.isEmpty());
    QVERIFY(!m_service->confirmations()->active());
    // With it, the same call gets through.
    m_effective.insert(permission);
    auto b = call(method, args);
    // Only decrypt and sign open a question, so the answer is given just where one is showing. The
    // other methods go straight on to settled().
    if (m_service->confirmations()->active())
      m_service->confirmations()->answer(true);
    settled(b);
    QVERIFY2(b->ok, qPrintable(b->error));
  }

  void refusedConfirmationDoesNothing_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("sizeText");
    // The size is that of the text the app passed in: the ciphertext has 8 characters and "hello"
    // has 5. The sign row expects no room although the call sends one, because signing is not tied
    // to a room.
    QTest::newRow("decrypt") << "crypto.decrypt" << "decrypt" << ROOM << "8 B";
    QTest::newRow("sign") << "crypto.sign" << "sign" << "" << "5 B";
  }
  void refusedConfirmationDoesNothing() {
    QFETCH(QString, method);
    QFETCH(QString, operation);
    QFETCH(QString, roomId);
    QFETCH(QString, sizeText);
    allow({"crypto.decrypt", "crypto.sign"});
    auto a = call(method, {{"data", "hello"}, {"ciphertext", "Q0lQSEVS"}, {"roomId", ROOM}});
    // Still unanswered: the call has to wait for the user and must be neither refused nor carried
    // out yet.
    QVERIFY(!a->done);
    QVERIFY(m_service->confirmations()->active());
    // Copied before answering, because current() moves on as soon as the question is settled.
    const QVariantMap shown = m_service->confirmations()->current();
    QCOMPARE(shown.value("operation").toString(), operation);
    QCOMPARE(shown.value("appName").toString(), QStringLiteral("Host Tour"));
    QCOMPARE(shown.value("roomId").toString(), roomId);
    QCOMPARE(shown.value("sizeText").toString(), sizeText);
    m_service->confirmations()->answer(false);
    // The refusal is delivered inside answer(), so no event loop runs in between.
    QVERIFY(a->done);
    QCOMPARE(a->error, QStringLiteral("User denied ") + method);
    QVERIFY(m_used.isEmpty());
    // The app closing refuses what is still waiting, the same way.
    auto b = call(method, {{"data", "hello"}, {"ciphertext", "Q0lQSEVS"}, {"roomId", ROOM}});
    // Ending the service must settle the open request. Otherwise the page would wait forever for a
    // reply to its call.
    m_service->end();
    QCOMPARE(b->error, QStringLiteral("User denied ") + method);
    QVERIFY(m_used.isEmpty());
  }

  // One question at a time, in the order asked; each answer goes to its own request.
  void confirmationsQueueInOrder() {
    allow({"crypto.sign", "crypto.decrypt"});
    auto first = call("crypto.sign", {{"data", "one"}});
    auto second = call("crypto.decrypt", {{"ciphertext", "Q0lQSEVS"}, {"roomId", ROOM}});
    auto third = call("crypto.sign", {{"data", "three"}});
    // waiting() leaves out the question on show: three requests give one current and two waiting.
    QCOMPARE(m_service->confirmations()->waiting(), 2);
    QCOMPARE(m_service->confirmations()->current().value("operation").toString(), QStringLiteral("sign"));
    m_service->confirmations()->answer(true);
    QVERIFY(first->ok);
    // Answering one question brings up the next one immediately, without a round through the event
    // loop.
    QCOMPARE(m_service->confirmations()->current().value("operation").toString(), QStringLiteral("decrypt"));
    m_service->confirmations()->answer(false);
    QCOMPARE(second->error, QStringLiteral("User denied crypto.decrypt"));
    m_service->confirmations()->answer(true);
    QVERIFY(third->ok);
    // The missing decrypt entry shows that the "no" reached the second request alone and did not
    // shift the later "yes" to the wrong one.
    QCOMPARE(m_used, QStringList({"sign:one", "sign:three"}));
  }

  void approvedOperations() {
    allow({"crypto.encrypt", "crypto.decrypt", "crypto.sign"});
    // Encrypting asks nothing, so the reply is there right after the call, unlike for the two
    // operations below.
    auto enc = call("crypto.encrypt", {{"data", "hello"}, {"roomId", ROOM}});
    QVERIFY(enc->ok);
    // The module left the sender key out: the own identity key stands in.
    QCOMPARE(enc->result.toObject(), QJsonObject({{"ciphertext", "Q0lQSEVS"}, {"sessionId", "sess"}, {"senderKey", "MYCURVE"},
                                                  {"algorithm", "megolm"}}));
    auto dec = call("crypto.decrypt", {{"ciphertext", "Q0lQSEVS"}, {"roomId", ROOM}, {"senderKey", "K"}, {"sessionId", "sess"}});
    m_service->confirmations()->answer(true);
    // The nested runtime reply is flattened: the plaintext comes from event.content.body and the
    // sender ID from event.sender.
    QCOMPARE(dec->result.toObject(), QJsonObject({{"plaintext", SECRET}, {"senderVerified", true}, {"senderId", "@bob:localhost"},
                                                  {"senderDeviceId", "BOBDEV"}}));
    auto sig = call("crypto.sign", {{"data", "hello"}});
    m_service->confirmations()->answer(true);
    // The signature is looked up under the own user and the key ID "ed25519:MYDEV". The device ID
    // and public key beside it come from the identity.
    QCOMPARE(sig->result.toObject(), QJsonObject({{"signature", SIGNATURE}, {"deviceId", "MYDEV"}, {"userId", "@me:localhost"},
                                                  {"algorithm", "ed25519"}, {"publicKey", "MYED"}}));
    QCOMPARE(m_used, QStringList({"encrypt:" + ROOM + ":hello", "decrypt:Q0lQSEVS", "sign:hello"}));
  }

  // Rooms the user has not joined (or unknown ones) are refused before any dialog.
  void roomRule_data() {
    QTest::addColumn<QString>("method");
    QTest::newRow("encrypt") << "crypto.encrypt";
    QTest::newRow("decrypt") << "crypto.decrypt";
  }
  void roomRule() {
    QFETCH(QString, method);
    allow({"crypto.encrypt", "crypto.decrypt"});
    // Tries a room the fake runtime does not know and then an empty room ID; both must give the
    // same error text.
    for (const QString &room : {QStringLiteral("!elsewhere:localhost"), QString()}) {
      auto a = call(method, {{"data", "hello"}, {"ciphertext", "Q0lQSEVS"}, {"roomId", room}});
      QCOMPARE(a->error, QStringLiteral("Room not found"));
    }
    // Checking the room first spares the user a question about an operation that could not go
    // ahead anyway.
    QVERIFY(!m_service->confirmations()->active());
    QVERIFY(m_used.isEmpty());
  }

  void signFailures() {
    allow({"crypto.sign"});
    // An identity with a user but no device ID or signing key. The error appears once the user has
    // agreed, yet still before the sign primitive runs, as the empty m_used shows.
    m_identity = QJsonObject{{"userId", "@me:localhost"}};
    auto a = call("crypto.sign", {{"data", "hello"}});
    m_service->confirmations()->answer(true);
    QCOMPARE(a->error, QStringLiteral("Session has no device identity to sign with"));
    QVERIFY(m_used.isEmpty());
    m_identity = QJsonObject{{"userId", "@me:localhost"}, {"deviceId", "MYDEV"}, {"ed25519", "MYED"}};
    // The runtime did sign, but with another device's key. The service must report an error and
    // not pass that signature off as the own device's.
    m_signatures = QJsonObject{{"@me:localhost", QJsonObject{{"ed25519:OTHER", SIGNATURE}}}};
    auto b = call("crypto.sign", {{"data", "hello"}});
    m_service->confirmations()->answer(true);
    QCOMPARE(b->error, QStringLiteral("Runtime returned no signature for the own device key"));
    // Bytes: their byte length is the payload shown.
    auto c = call("crypto.sign", {{"data", "h"}, {"byteLength", 1536}});
    QCOMPARE(m_service->confirmations()->current().value("sizeText").toString(), QStringLiteral("1.5 KB"));
    m_service->confirmations()->answer(false);
    QCOMPARE(c->error, QStringLiteral("User denied crypto.sign"));
  }

  void notSupported() {
    allow({"crypto.encrypt", "crypto.decrypt", "crypto.sign", "crypto.verify", "crypto.read", "crypto.keys.public"});
    // A runtime that is present but has no functions set. This differs from std::nullopt further
    // down, which means there is no runtime at all; only then does crypto.available answer false.
    m_service->setPrimitives(CryptoPrimitives{});
    for (const char *op : {"encrypt", "decrypt", "sign", "verify"}) {
      auto a = call(QStringLiteral("crypto.") + QLatin1String(op), {{"data", "x"}, {"roomId", ROOM}, {"deviceId", "D"}});
      QCOMPARE(a->error, QStringLiteral("crypto.") + QLatin1String(op) + QStringLiteral(" is not supported by this runtime"));
    }
    // The check for a missing function comes before the confirmation, so the user is not asked to
    // approve something that cannot run.
    QVERIFY(!m_service->confirmations()->active());
    // The two read methods report the lack of a device lookup in words of their own, unlike the
    // four operations above.
    QCOMPARE(call("crypto.getUserVerification", {{"userId", "@bob:localhost"}})->error, QStringLiteral("Crypto not available"));
    QCOMPARE(call("crypto.getDeviceKeys", {{"userId", "@bob:localhost"}})->error, QStringLiteral("Crypto not available"));
    QCOMPARE(call("crypto.available")->result.toBool(), true);
    m_service->setPrimitives(std::nullopt);
    QCOMPARE(call("crypto.available")->result.toBool(), false);
  }

  void verify_data() {
    QTest::addColumn<QJsonValue>("device");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QJsonObject>("expected");
    const QJsonValue bob = QJsonObject{{"deviceId", "BOBDEV"}, {"ed25519", "BOBKEY"}, {"verified", true}};
    // A result for a check that could not be carried out: it carries the reason but no
    // signerDeviceId, which is present only when the signature was really compared.
    auto invalid = [](const char *error) { return QJsonObject{{"valid", false}, {"signerVerified", false}, {"error", error}}; };
    QTest::newRow("valid") << bob << "BOBDEV" << "hello" << QJsonObject{{"valid", true}, {"signerVerified", true}, {"signerDeviceId", "BOBDEV"}};
    // signerVerified describes the device and not the signature, so it stays true when the data
    // does not match.
    QTest::newRow("other data") << bob << "BOBDEV" << "hullo" << QJsonObject{{"valid", false}, {"signerVerified", true}, {"signerDeviceId", "BOBDEV"}};
    QTest::newRow("no device ID") << bob << "" << "hello" << invalid("Signer device ID is required");
    QTest::newRow("unknown device") << QJsonValue() << "BOBDEV" << "hello" << invalid("Device not found");
    QTest::newRow("no signing key") << QJsonValue(QJsonObject{{"deviceId", "BOBDEV"}, {"ed25519", QJsonValue()}}) << "BOBDEV" << "hello"
                                    << invalid("Device has no signing key");
    // An error from the module ends up inside the result as "error" and does not fail the call, so
    // apps find every outcome in one place.
    QTest::newRow("module error") << QJsonValue(QJsonObject{{"deviceId", "BOBDEV"}, {"ed25519", "broken"}}) << "BOBDEV" << "hello"
                                  << invalid("publicKey: bad base64");
  }
  void verify() {
    QFETCH(QJsonValue, device);
    QFETCH(QString, deviceId);
    QFETCH(QString, data);
    QFETCH(QJsonObject, expected);
    allow({"crypto.verify"});
    m_device = device;
    auto a = call("crypto.verify", {{"data", data}, {"signature", SIGNATURE}, {"userId", "@bob:localhost"}, {"deviceId", deviceId}});
    QVERIFY(a->ok); // verify reports, it never throws
    QCOMPARE(a->result.toObject(), expected);
  }

  void publicKeysAndVerification() {
    allow({"crypto.read", "crypto.keys.public"});
    // The expected form after translation: the key fields gain the suffix "Key", the verified flag
    // becomes a word, a null display name is left out and null keys become empty strings.
    const QJsonArray devices{QJsonObject{{"deviceId", "D1"}, {"userId", "@bob:localhost"}, {"displayName", "Laptop"}, {"ed25519Key", "E1"},
                                         {"curve25519Key", "C1"}, {"verified", "verified"}},
                             QJsonObject{{"deviceId", "D2"}, {"userId", "@bob:localhost"}, {"ed25519Key", ""}, {"curve25519Key", ""},
                                         {"verified", "unverified"}}};
    QCOMPARE(call("crypto.getDeviceKeys", {{"userId", "@bob:localhost"}})->result.toArray(), devices);
    QCOMPARE(call("crypto.getUserVerification", {{"userId", "@bob:localhost"}})->result.toObject(),
             QJsonObject({{"userId", "@bob:localhost"}, {"verified", "verified"}, {"crossSigned", true}, {"devices", devices}}));
    // The fake runtime returns the same devices for this user, the first one verified, yet the
    // user is unverified. The state must come from the user check and not be derived from the
    // devices.
    QCOMPARE(call("crypto.getUserVerification", {{"userId", "@eve:localhost"}})->result.toObject().value("verified").toString(),
             QStringLiteral("unverified"));
  }

  void payloadSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(1023) << "1023 B";
    QTest::newRow("one kilobyte") << qint64(1024) << "1 KB";
    QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
    QTest::newRow("rounded") << qint64(1100) << "1.1 KB";
    // The unit is chosen before rounding: 1,048,575 is below a megabyte, so it is divided by 1024
    // to about 1023.999 and then rounds to 1024 KB instead of becoming 1 MB.
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1024 KB";
    QTest::newRow("one megabyte") << qint64(1048576) << "1 MB";
    // 5 * 1,048,576 + 524,288 is five and a half megabytes. One decimal is shown, and a zero
    // decimal is dropped, as in "1 MB" above.
    QTest::newRow("megabytes") << qint64(5 * 1048576 + 524288) << "5.5 MB";
  }
  void payloadSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatPayloadSize(bytes), text);
  }

  // ---- secure store ----

  void storeRoundTripSealedAndExpiring() {
    allow({"crypto.secureStore"});
    QVERIFY(settled(call("crypto.secureStore.set", {{"key", "token"}, {"value", "sealed-value"}}))->ok);
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "token"}}))->result.toString(), QStringLiteral("sealed-value"));
    // At rest it is sealed: no stored text holds the value.
    for (const QString &k : m_kv->keys())
      QVERIFY(!m_kv->getItem(k).value_or(QString()).contains(QLatin1String("sealed-value")));
    // The stored name is the secure storage prefix, then "hvsys.secure.", the app ID, a dot and
    // the key. The tests below build the same name to look directly into the plain store.
    const QString sealedName = QString::fromLatin1(hv::secure::SECURE_STORAGE_PREFIX) + "hvsys.secure." + APP + ".token";
    QVERIFY(m_kv->getItem(sealedName).has_value());

    // A lifetime of one second: gone two seconds later, and its item deleted by that read.
    QVERIFY(settled(call("crypto.secureStore.set", {{"key", "otp"}, {"value", 42}, {"lifetime", 1}}))->ok);
    // The value was stored as a number and must come back as one, so the JSON type survives
    // sealing.
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "otp"}}))->result.toInt(), 42);
    // The lifetime is given in seconds while the clock counts milliseconds: set at 1,000,000, the
    // entry ends at 1,001,000 and is read again at 1,002,000.
    m_now += 2000;
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "otp"}}))->result.isNull());
    // Retried for a while, because the deletion may finish after the read has already been
    // answered.
    QTRY_VERIFY(!m_kv->getItem(QString::fromLatin1(hv::secure::SECURE_STORAGE_PREFIX) + "hvsys.secure." + APP + ".otp").has_value());

    QVERIFY(settled(call("crypto.secureStore.remove", {{"key", "token"}}))->ok);
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "token"}}))->result.isNull());
    QCOMPARE(settled(call("crypto.secureStore.get", {}))->error, QStringLiteral("A secure store key is required"));
  }

  void storeTakesOverLegacyPlainEntries() {
    allow({"crypto.secureStore"});
    const QString name = "hvsys.secure." + APP + ".legacy";
    // A legacy entry is readable JSON under the same name but without the secure storage prefix.
    // This one has no expiresAt and so does not expire.
    m_kv->setItem(name, QStringLiteral(R"({"value":"sealed-value","storedAt":1})"));
    m_kv->setItem("hvsys.secure." + APP + ".stale", QStringLiteral(R"({"value":"x","storedAt":1,"expiresAt":5})"));
    m_kv->setItem("hvsys.secure." + APP + ".junk", QStringLiteral("{not json"));
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "legacy"}}))->result.toString(), QStringLiteral("sealed-value"));
    // Returned once from the plain entry; from now on it lives only sealed.
    QVERIFY(!m_kv->getItem(name).has_value());
    // The sealed copy must exist once the plain one is gone, or the take-over would lose the
    // value. The second read below can only be served from that copy.
    QVERIFY(m_kv->getItem(QString::fromLatin1(hv::secure::SECURE_STORAGE_PREFIX) + name).has_value());
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "legacy"}}))->result.toString(), QStringLiteral("sealed-value"));
    // Expired and unreadable plain entries are dropped on read.
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "stale"}}))->result.isNull());
    // An unreadable entry reads as null, just like a missing key, so the app does not have to
    // handle a separate error.
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "junk"}}))->result.isNull());
    QVERIFY(!m_kv->getItem("hvsys.secure." + APP + ".stale").has_value());
    QVERIFY(!m_kv->getItem("hvsys.secure." + APP + ".junk").has_value());
    // A write removes a plain entry of the key.
    m_kv->setItem("hvsys.secure." + APP + ".w", QStringLiteral(R"({"value":"old","storedAt":1})"));
    // If the old plain entry stayed behind, a value the app has replaced would remain readable on
    // disk.
    QVERIFY(settled(call("crypto.secureStore.set", {{"key", "w"}, {"value", "new"}}))->ok);
    QVERIFY(!m_kv->getItem("hvsys.secure." + APP + ".w").has_value());
  }

  // "halvion.tour" and "halvion.tour.x" share a textual prefix; neither reaches the other's keys.
  void storeSeparatesApps() {
    allow({"crypto.secureStore"});
    const QString nested = APP + ".x";
    QVERIFY(settled(call("crypto.secureStore.set", {{"key", "k"}, {"value", "nested-secret"}}, nested))->ok);
    // Without escaping, this key and the nested app's "k" would both be named
    // "hvsys.secure.halvion.tour.x.k", and the second write would overwrite the first.
    QVERIFY(settled(call("crypto.secureStore.set", {{"key", "x.k"}, {"value", "own"}}))->ok);
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "x.k"}}))->result.toString(), QStringLiteral("own"));
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "k"}}, nested))->result.toString(), QStringLiteral("nested-secret"));
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "k"}}, QStringLiteral("halvion.other")))->result.isNull());
    // A legacy plain entry of the nested app is not handed to the outer one under a dotted key.
    m_kv->setItem("hvsys.secure." + nested + ".old", QStringLiteral(R"({"value":"nested-legacy","storedAt":1})"));
    // For the outer app, key "x.old" spells exactly the name of the nested app's plain entry. It
    // must read as missing, and the entry must stay where it is for its owner.
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "x.old"}}))->result.isNull());
    QVERIFY(m_kv->getItem("hvsys.secure." + nested + ".old").has_value());
    // Clearing the outer app leaves the nested app's items.
    QVERIFY(settled(call("crypto.secureStore.clear"))->ok);
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "x.k"}}))->result.isNull());
    // The nested app's names also begin with "hvsys.secure.halvion.tour.", so clearing by that
    // prefix alone would have removed this item as well.
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "k"}}, nested))->result.toString(), QStringLiteral("nested-secret"));
    QCOMPARE(settled(call("crypto.secureStore.get", {{"key", "old"}}, nested))->result.toString(), QStringLiteral("nested-legacy"));
    // Dots in a key become %2E, so the last dot in a name always divides the app ID from the key.
    // The percent sign is escaped as well; otherwise the keys "a.b" and "a%2Eb" would get the same
    // name.
    QCOMPARE(secureItemName(APP, QStringLiteral("a.b%c")), "hvsys.secure." + APP + ".a%2Eb%25c");
  }

  void storeDropsUnreadableSealedItems() {
    allow({"crypto.secureStore"});
    const QString name = "hvsys.secure." + APP + ".bad";
    // The callback writes to this local by reference, so the test waits below until it is set
    // before going on.
    std::optional<bool> stored;
    // Written through the secure storage directly and not through the service, which gives an item
    // that unseals correctly but holds broken JSON.
    m_secure->setSecureItem(name, QStringLiteral("{oops"), this, [&](hv::Result<hv::Unit> r) { stored = r.ok(); });
    QTRY_VERIFY(stored.has_value());
    // Read as null, the same as a missing key. The read also removes the item, so a broken entry
    // does not stay behind to be met again each time.
    QVERIFY(settled(call("crypto.secureStore.get", {{"key", "bad"}}))->result.isNull());
    QTRY_VERIFY(!m_kv->getItem(QString::fromLatin1(hv::secure::SECURE_STORAGE_PREFIX) + name).has_value());
  }
};

QTEST_GUILESS_MAIN(TestCryptoApi)
#include "test_crypto_api.moc"
