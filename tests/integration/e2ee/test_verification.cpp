// Interactive verification by emoji on the local Synapse: two devices of one user (the new one
// becomes cross-signed), two users in a room (each trusts the other's identity), and the
// mismatch and cancel paths (nobody is trusted). The seven emoji and the decimals agree on both
// sides, and each emoji is the Matrix SAS table's entry for its index. A verified new device
// receives the secrets (cross-signing keys, backup key) and restores old room keys; an
// unverified one gets none.
#include "e2ee/secret_storage.h"
#include "e2ee/verification.h"
#include "support/crypto_test_client.h"
#include "support/homeserver.h"
#include "support/verifying_device.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv;
using namespace hv::e2ee;
using hv::test::CryptoTestClient;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::waitFor;

namespace {

// The Matrix SAS emoji table, by index.
const char *const SAS_TABLE[64][2] = {
    {"🐶", "Dog"},       {"🐱", "Cat"},      {"🦁", "Lion"},       {"🐎", "Horse"},     {"🦄", "Unicorn"},
    {"🐷", "Pig"},       {"🐘", "Elephant"}, {"🐰", "Rabbit"},     {"🐼", "Panda"},     {"🐓", "Rooster"},
    {"🐧", "Penguin"},   {"🐢", "Turtle"},   {"🐟", "Fish"},       {"🐙", "Octopus"},   {"🦋", "Butterfly"},
    {"🌷", "Flower"},    {"🌳", "Tree"},     {"🌵", "Cactus"},     {"🍄", "Mushroom"},  {"🌏", "Globe"},
    {"🌙", "Moon"},      {"☁️", "Cloud"},    {"🔥", "Fire"},       {"🍌", "Banana"},    {"🍎", "Apple"},
    {"🍓", "Strawberry"}, {"🌽", "Corn"},    {"🍕", "Pizza"},      {"🎂", "Cake"},      {"❤️", "Heart"},
    {"😀", "Smiley"},    {"🤖", "Robot"},    {"🎩", "Hat"},        {"👓", "Glasses"},   {"🔧", "Spanner"},
    {"🎅", "Santa"},     {"👍", "Thumbs Up"}, {"☂️", "Umbrella"},  {"⌛", "Hourglass"}, {"⏰", "Clock"},
    {"🎁", "Gift"},      {"💡", "Light Bulb"}, {"📕", "Book"},     {"✏️", "Pencil"},    {"📎", "Paperclip"},
    {"✂️", "Scissors"},  {"🔒", "Lock"},     {"🔑", "Key"},        {"🔨", "Hammer"},    {"☎️", "Telephone"},
    {"🏁", "Flag"},      {"🚂", "Train"},    {"🚲", "Bicycle"},    {"✈️", "Aeroplane"}, {"🚀", "Rocket"},
    {"🏆", "Trophy"},    {"⚽", "Ball"},     {"🎸", "Guitar"},     {"🎺", "Trumpet"},   {"🔔", "Bell"},
    {"⚓", "Anchor"},    {"🎧", "Headphones"}, {"📁", "Folder"},   {"📌", "Pin"},
};

using Side = hv::test::VerifyingDevice;

bool syncBoth(Side &a, Side &b) { return a.device->syncOnce(200) && b.device->syncOnce(200); }

// Syncs both sides until `done` holds (bounded by rounds, not by time).
bool syncUntil(Side &a, Side &b, const std::function<bool()> &done, int rounds = 30) {
  for (int i = 0; i < rounds; ++i) {
    if (done())
      return true;
    if (!syncBoth(a, b))
      return false;
  }
  return done();
}

bool phaseIs(Side &s, VerificationPhase p) { return s.phaseIs(p); }

} // namespace

class VerificationTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;

  std::unique_ptr<CryptoTestClient> device(const TestUser &user) {
    auto c = std::make_unique<CryptoTestClient>(m_hs, user, m_profiles.filePath(user.userId + user.deviceId), true);
    if (!c->open())
      qWarning("open failed: %s", qPrintable(c->lastError()));
    return c;
  }

  // Cross-signing keys (and a recovery key) for the account, made on this device.
  bool crossSign(CryptoTestClient &c) {
    std::optional<Result<QString>> r;
    createRecoveryKey(c.module(), {}, [&](Result<QString> k) { r = std::move(k); });
    return waitFor([&] { return r.has_value(); }, 60000) && r->ok();
  }


  QJsonObject identityOf(CryptoTestClient &c, const QString &userId) {
    std::optional<Result<QJsonValue>> r;
    c.module()->userIdentity(userId, [&](Result<QJsonValue> v) { r = std::move(v); });
    return waitFor([&] { return r.has_value(); }) && r->ok() ? r->value().toObject() : QJsonObject{};
  }

  // Whether the room's recent timeline holds an event of this type sent by `user`.
  bool hasEventFrom(const QString &room, const QString &type, const TestUser &user) {
    const hv::test::JsonReply r = hv::test::requestJson(
        "GET",
        m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=50")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(room))),
        {}, user.accessToken);
    for (const QJsonValue &e : r.body.value(QLatin1String("chunk")).toArray())
      if (e[QLatin1String("type")].toString() == type && e[QLatin1String("sender")].toString() == user.userId)
        return true;
    return false;
  }

  // Two devices of one user; the first holds the cross-signing keys (and does `before` while it
  // is alone). The first asks the second.
  void ownDevices(const QString &name, Side &a, Side &b, const std::function<void(CryptoTestClient &)> &before = {}) {
    const TestUser user = m_hs.registerUser(name);
    a.device = device(user);
    QVERIFY(a.device->syncOnce());
    QVERIFY(crossSign(*a.device));
    if (before)
      before(*a.device);
    b.device = device(hv::test::loginNewDevice(m_hs, user));
    a.peer = b.peer = user.userId;
    a.attach();
    b.attach();
    QVERIFY(syncBoth(a, b));
    QVERIFY(syncBoth(a, b));
    std::optional<Result<QString>> flow;
    a.service->requestDevice(user.userId, b.device->user().deviceId, [&](Result<QString> f) { flow = std::move(f); });
    QVERIFY(waitFor([&] { return flow.has_value(); }));
    QVERIFY2(flow->ok(), qPrintable(flow->ok() ? QString() : flow->error().message));
    a.flowId = flow->value();
    QVERIFY(syncUntil(a, b, [&] { return b.flowId == a.flowId; }));
    QVERIFY(b.incomingRoom.isEmpty());
  }

  // Both sides past the key exchange, showing the same strings.
  void untilStringsShown(Side &a, Side &b) {
    QVERIFY(phaseIs(b, VerificationPhase::Requested));
    QVERIFY(!b.state()->weStarted);
    QVERIFY(b.run(&VerificationService::accept));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Ready); }));
    QVERIFY(a.state()->weStarted);
    QVERIFY(a.run(&VerificationService::startSas));
    QVERIFY(syncUntil(a, b, [&] {
      auto s = b.state();
      return s && s->hasSas && s->sasState == QLatin1String("started");
    }));
    // The other side accepts the method the initiator started.
    QVERIFY(b.run(&VerificationService::startSas));
    QVERIFY(syncUntil(a, b, [&] { return a.state()->canBePresented && b.state()->canBePresented; }));
    const VerificationState sa = *a.state();
    const VerificationState sb = *b.state();
    QCOMPARE(sa.phase, VerificationPhase::Started);
    QCOMPARE(sa.emoji.size(), 7);
    QCOMPARE(sa.decimals.size(), 3);
    for (qsizetype i = 0; i < 7; ++i) {
      QCOMPARE(sa.emoji[i].name, sb.emoji[i].name);
      QVERIFY(sa.emoji[i].index >= 0 && sa.emoji[i].index < 64);
      QCOMPARE(sa.emoji[i].symbol, QString::fromUtf8(SAS_TABLE[sa.emoji[i].index][0]));
      QCOMPARE(sa.emoji[i].name, QString::fromUtf8(SAS_TABLE[sa.emoji[i].index][1]));
    }
    QCOMPARE(sa.decimals, sb.decimals);
    for (int d : sa.decimals)
      QVERIFY(d >= 1000 && d <= 9191);
  }

private slots:
  void initTestCase() { QVERIFY2(m_hs.isValid(), "homeserver fixture not running"); }

  void newDeviceOfTheSameUserBecomesCrossSigned() {
    Side a, b;
    ownDevices(QStringLiteral("vera"), a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(b.state()->isSelfVerification);
    untilStringsShown(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(a.run(&VerificationService::confirm));
    QVERIFY(!phaseIs(a, VerificationPhase::Done)); // the other side has not confirmed yet
    QVERIFY(b.run(&VerificationService::confirm));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Done) && phaseIs(b, VerificationPhase::Done); }));
    const QString user = a.device->user().userId;
    const QString newDevice = b.device->user().deviceId;
    QVERIFY(syncUntil(a, b, [&] {
      return b.deviceOf(user, newDevice).value(QLatin1String("crossSignedByOwner")).toBool() &&
             a.deviceOf(user, newDevice).value(QLatin1String("verified")).toBool();
    }));
    // The new device trusts the account's identity, so it sees the old device as verified too.
    QVERIFY(b.deviceOf(user, a.device->user().deviceId).value(QLatin1String("verified")).toBool());
  }

  // The verified new device asks for the secrets: the old one sends the cross-signing keys and
  // the backup key, and the new one restores the room keys of messages from before it existed.
  void verifiedDeviceTakesTheSecretsAndRestoresTheBackup() {
    Side a, b;
    QString room, before;
    ownDevices(QStringLiteral("gossip"), a, b, [&](CryptoTestClient &first) {
      room = m_hs.createRoom(first.user(), QJsonObject{{"preset", "private_chat"},
                                                       {"initial_state", QJsonArray{QJsonObject{
                                                           {"type", "m.room.encryption"},
                                                           {"state_key", ""},
                                                           {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
      QVERIFY(first.syncOnce());
      before = first.sendText(room, QStringLiteral("written before the second device"));
      bool uploaded = false;
      first.module()->uploadRoomKeyBackup([&] { uploaded = true; });
      QVERIFY(waitFor([&] { return uploaded; }));
    });
    if (QTest::currentTestFailed())
      return;
    QVERIFY(!before.isEmpty());
    auto seen = b.device->waitForEvent(room, before);
    QVERIFY(seen && !seen->decrypted);
    untilStringsShown(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(a.run(&VerificationService::confirm));
    QVERIFY(b.run(&VerificationService::confirm));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Done) && phaseIs(b, VerificationPhase::Done); }));

    std::optional<Result<BackupRestoreCounts>> restored;
    QList<int> progress;
    restoreWithGossipedSecrets(b.device->module(), 20, [&](int done, int) { progress.append(done); },
                               [&](Result<BackupRestoreCounts> r) { restored = std::move(r); });
    QVERIFY(syncUntil(a, b, [&] { return restored.has_value(); }));
    if (!restored->ok())
      QFAIL(qPrintable(restored->error().message));
    QVERIFY(restored->value().imported >= 1);
    QVERIFY(!progress.isEmpty());
    QVERIFY(b.device->syncOnce());
    auto e = b.device->find(room, before);
    QVERIFY(e);
    QVERIFY2(e->decrypted, qPrintable(e->failureCode));
    QCOMPARE(e->body, QStringLiteral("written before the second device"));
    // The cross-signing keys came along: the new device can sign others now.
    std::optional<Result<QJsonValue>> status;
    b.device->module()->callMachine(QStringLiteral("machine.crossSigningStatus"), {},
                                    [&](Result<QJsonValue> v) { status = std::move(v); });
    QVERIFY(waitFor([&] { return status.has_value(); }) && status->ok());
    const QJsonObject cs = status->value().toObject();
    QVERIFY(cs.value("hasMaster").toBool() && cs.value("hasSelfSigning").toBool() && cs.value("hasUserSigning").toBool());
    // A device that holds the backup key answers at once.
    std::optional<Result<BackupRestoreCounts>> again;
    restoreWithGossipedSecrets(b.device->module(), 0, {}, [&](Result<BackupRestoreCounts> r) { again = std::move(r); });
    QVERIFY(waitFor([&] { return again.has_value(); }));
    QVERIFY(again->ok());
  }

  // Without a finished verification the old device sends nothing.
  void unverifiedDeviceGetsNoSecrets() {
    Side a, b;
    ownDevices(QStringLiteral("nogossip"), a, b);
    if (QTest::currentTestFailed())
      return;
    untilStringsShown(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(b.run(&VerificationService::mismatch));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Cancelled); }));
    std::optional<Result<BackupRestoreCounts>> restored;
    restoreWithGossipedSecrets(b.device->module(), 3, {}, [&](Result<BackupRestoreCounts> r) { restored = std::move(r); });
    QVERIFY(syncUntil(a, b, [&] { return restored.has_value(); }, 10));
    QVERIFY(!restored->ok());
    QCOMPARE(restored->error().code, QStringLiteral("no_gossiped_key"));
    std::optional<Result<QJsonValue>> status;
    b.device->module()->callMachine(QStringLiteral("machine.crossSigningStatus"), {},
                                    [&](Result<QJsonValue> v) { status = std::move(v); });
    QVERIFY(waitFor([&] { return status.has_value(); }) && status->ok());
    QVERIFY(!status->value().toObject().value("hasMaster").toBool());
  }

  void mismatchTrustsNobody() {
    Side a, b;
    ownDevices(QStringLiteral("mona"), a, b);
    if (QTest::currentTestFailed())
      return;
    untilStringsShown(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(a.run(&VerificationService::confirm));
    QVERIFY(b.run(&VerificationService::mismatch));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Cancelled); }));
    QCOMPARE(a.state()->cancelCode, QStringLiteral("m.mismatched_sas"));
    QVERIFY(!a.state()->cancelledByUs);
    QCOMPARE(b.state()->phase, VerificationPhase::Cancelled);
    QVERIFY(b.state()->cancelledByUs);
    QVERIFY(syncBoth(a, b));
    const QString user = a.device->user().userId;
    QVERIFY(!a.deviceOf(user, b.device->user().deviceId).value(QLatin1String("verified")).toBool());
    QVERIFY(!b.deviceOf(user, b.device->user().deviceId).value(QLatin1String("crossSignedByOwner")).toBool());
    // Nothing is left to cancel.
    QVERIFY(a.run(&VerificationService::cancel));
    QCOMPARE(a.state()->cancelCode, QStringLiteral("m.mismatched_sas"));
  }

  void cancelBeforeAcceptReachesTheOtherDevice() {
    Side a, b;
    ownDevices(QStringLiteral("cleo"), a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(b.run(&VerificationService::cancel));
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Cancelled); }));
    QCOMPARE(a.state()->cancelCode, QStringLiteral("m.user"));
    QVERIFY(!a.state()->cancelledByUs);
    // A step on a cancelled flow changes nothing.
    QVERIFY(!a.run(&VerificationService::startSas) || phaseIs(a, VerificationPhase::Cancelled));
    QVERIFY(phaseIs(a, VerificationPhase::Cancelled));
  }

  void twoUsersInARoomTrustEachOther() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alma"));
    const TestUser bob = m_hs.registerUser(QStringLiteral("boris"));
    Side a, b;
    a.device = device(alice);
    b.device = device(bob);
    QVERIFY(a.device->syncOnce());
    QVERIFY(b.device->syncOnce());
    QVERIFY(crossSign(*a.device));
    QVERIFY(crossSign(*b.device));
    const QString room = m_hs.createRoom(alice, QJsonObject{{"preset", "private_chat"}, {"invite", QJsonArray{bob.userId}}, {"is_direct", true}});
    QVERIFY(!room.isEmpty());
    QCOMPARE(hv::test::requestJson("POST", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/join/") + QString::fromLatin1(QUrl::toPercentEncoding(room)),
                                   QJsonObject{}, bob.accessToken).status, 200);
    a.peer = bob.userId;
    b.peer = alice.userId;
    a.attach();
    b.attach();
    a.device->module()->updateTrackedUsers({alice.userId, bob.userId});
    b.device->module()->updateTrackedUsers({alice.userId, bob.userId});
    QVERIFY(syncBoth(a, b));
    QVERIFY(syncUntil(a, b, [&] { return !identityOf(*a.device, bob.userId).isEmpty() && !identityOf(*b.device, alice.userId).isEmpty(); }));
    QVERIFY(!identityOf(*a.device, bob.userId).value(QLatin1String("verified")).toBool());

    std::optional<Result<QString>> flow;
    a.service->requestUserInRoom(bob.userId, room, [&](Result<QString> f) { flow = std::move(f); });
    QVERIFY(waitFor([&] { return flow.has_value(); }));
    QVERIFY2(flow->ok(), qPrintable(flow->ok() ? QString() : flow->error().message));
    a.flowId = flow->value();
    QVERIFY(a.flowId.startsWith(QLatin1Char('$'))); // the request's event ID
    QVERIFY(syncUntil(a, b, [&] { return b.flowId == a.flowId; }));
    QCOMPARE(b.incomingRoom, room);
    QVERIFY(!b.state()->isSelfVerification);
    QCOMPARE(b.state()->roomId, room);
    untilStringsShown(a, b);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(a.run(&VerificationService::confirm));
    QVERIFY(b.run(&VerificationService::confirm));
    // Only the first side syncs until it has answered the other's MAC with its done event, so
    // the second side gets the first one's MAC and done in one sync: its flow only finishes
    // (and signs the other's identity) when they are handled in timeline order.
    bool doneSent = false;
    for (int i = 0; i < 30 && !doneSent; ++i) {
      QVERIFY(a.device->syncOnce(200));
      doneSent = hasEventFrom(room, QStringLiteral("m.key.verification.done"), alice);
    }
    QVERIFY(doneSent);
    QVERIFY(syncUntil(a, b, [&] { return phaseIs(a, VerificationPhase::Done) && phaseIs(b, VerificationPhase::Done); }));
    QVERIFY(syncUntil(a, b, [&] {
      return identityOf(*a.device, bob.userId).value(QLatin1String("verified")).toBool() &&
             identityOf(*b.device, alice.userId).value(QLatin1String("verified")).toBool();
    }));
  }
};

QTEST_MAIN(VerificationTest)
#include "test_verification.moc"
