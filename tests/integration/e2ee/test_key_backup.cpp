// Recovery key and key backup on the local Synapse: one device creates the key (every earlier
// backup version goes), its room keys reach the backup; a new device of the same account
// unlocks with the key in either text form or with the phrase, becomes cross-signed and reads
// the old messages; wrong keys and phrases give their texts; a backup that cannot be read is
// removed; a backup deleted or replaced on the server is no longer uploaded to, and unlocking
// still succeeds without it; a restore that broke off is resumed at the next start. Neither the key nor its bytes reach the log.
#include "core/logger.h"
#include "e2ee/recovery_key.h"
#include "e2ee/secret_storage.h"
#include "support/crypto_test_client.h"
#include "support/fault_proxy.h"
#include "support/homeserver.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv;
using namespace hv::e2ee;
using hv::test::CryptoTestClient;
using hv::test::JsonReply;
using hv::test::requestJson;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::waitFor;

// Each test registers its own account and plays its devices as CryptoTestClient objects, while
// plain HTTP calls with the account's token show what the server really holds. The crypto calls
// report through callbacks, so the helpers start a call, wait for its callback and hand back a
// plain value that a test can check line by line. Tests build state in order: sync, create a room,
// sync again so the client knows it, then send, back up and unlock on a further login. Log lines
// and secret texts pile up in two shared lists over the whole run and are compared once at the
// end.
class KeyBackupTest : public QObject {
  Q_OBJECT

  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_profiles;
  // Filled by the log sink from initTestCase on, across all tests, and read once the sink has been
  // reset.
  QStringList m_logLines;
  // Texts that must not appear in a log line. create adds the keys it makes; a test that uses a
  // phrase has to add it itself.
  QStringList m_secrets;

  // The profile directory is named after user id and device id, so two logins of one account never
  // share a store. A failed open only warns and still returns the client, so callers must check
  // the next step, as they do with syncOnce.
  std::unique_ptr<CryptoTestClient> device(const TestUser &user) {
    auto c = std::make_unique<CryptoTestClient>(m_hs, user, m_profiles.filePath(user.userId + user.deviceId), true);
    if (!c->open())
      qWarning("open failed: %s", qPrintable(c->lastError()));
    return c;
  }

  // Encryption is part of the initial state, so the room is encrypted before anyone can send to
  // it. Callers sync afterwards so that the client has seen this before its first sendText.
  QString encryptedRoom(const TestUser &creator) {
    const QJsonObject body{
        {"preset", "private_chat"},
        {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                 {"state_key", ""},
                                                 {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
    return m_hs.createRoom(creator, body);
  }

  // Returns the new key, or an empty string on an error or after 60 seconds. `error` is written
  // only when the call itself reports one, so an empty result with `error` still empty means a
  // timeout. Without `error` the failure goes to the log as a warning.
  QString create(CryptoTestClient &c, const QString &phrase = {}, AuthProvider auth = {}, QString *error = nullptr) {
    std::optional<Result<QString>> r;
    CreateRecoveryKeyOptions o;
    o.phrase = phrase;
    o.auth = std::move(auth);
    createRecoveryKey(c.module(), o, [&](Result<QString> k) { r = std::move(k); });
    if (!waitFor([&] { return r.has_value(); }, 60000))
      return {};
    if (!r->ok()) {
      if (error)
        *error = r->error().message;
      else
        qWarning("create failed: %s", qPrintable(r->error().message));
      return {};
    }
    // mid(8) drops the prefix "Halvion-", which is 8 characters long, so a key logged without its
    // prefix is found too.
    m_secrets.append(r->value().mid(8));
    // The first 12 characters on their own also catch a log line that shows just the beginning of
    // the key.
    m_secrets.append(r->value().mid(8, 12));
    return r->value();
  }

  // Mode 0 takes the text as a recovery key, mode 1 as a passphrase, and other values let the
  // library find out which of the two it is.
  Result<BackupRestoreCounts> unlock(CryptoTestClient &c, const QString &text, int mode) {
    std::optional<Result<BackupRestoreCounts>> r;
    auto done = [&](Result<BackupRestoreCounts> x) { r = std::move(x); };
    if (mode == 0)
      unlockWithRecoveryKey(c.module(), text, {}, done);
    else if (mode == 1)
      unlockWithPassphrase(c.module(), text, {}, done);
    else
      unlockWithKeyOrPassphrase(c.module(), text, {}, done);
    // A timeout becomes an ordinary error with its own text, so a test comparing messages fails
    // with "timeout" shown instead of reading an empty result.
    if (!waitFor([&] { return r.has_value(); }, 60000))
      return Error::make(QStringLiteral("timeout"));
    return *r;
  }

  // Goes to the server directly and not through a client, so the answer does not depend on what a
  // device believes.
  JsonReply api(const TestUser &u, const char *method, const QString &path, const QJsonObject &body = {}) {
    return requestJson(method, m_hs.baseUrl() + path, body, u.accessToken);
  }

  // Asks the device's own crypto module about itself. A timeout or an error counts as not signed.
  bool crossSigned(CryptoTestClient &c) {
    std::optional<Result<QJsonValue>> r;
    c.module()->device(c.user().userId, c.user().deviceId, [&](Result<QJsonValue> v) { r = std::move(v); });
    // The order matters: r may be read only after waitFor has confirmed that the callback filled
    // it.
    return waitFor([&] { return r.has_value(); }) && r->ok() &&
           r->value().toObject().value(QLatin1String("crossSignedByOwner")).toBool();
  }

  // A new account whose first device has made a recovery key, with an encrypted room.
  struct KeyedAccount {
    TestUser user;
    std::unique_ptr<CryptoTestClient> first;
    QString room;
    QString key;
  };
  // Returns a bool because QVERIFY leaves its function with a plain return and so does not fit
  // here. On false, `out` is filled only up to the step that failed. No message has been sent yet,
  // so the test decides which room keys come into being.
  bool keyedAccount(const QString &prefix, KeyedAccount &out) {
    out.user = m_hs.registerUser(prefix);
    out.first = device(out.user);
    if (!out.first->syncOnce())
      return false;
    out.room = encryptedRoom(out.user);
    if (!out.first->syncOnce())
      return false;
    out.key = create(*out.first);
    return !out.key.isEmpty();
  }

  // True means that the upload run has ended, not that a key arrived: the callback carries no
  // result. With the backup deleted it is still expected to be true, so tests look at the server
  // or at backupState afterwards.
  bool backUp(CryptoTestClient &c) {
    bool uploaded = false;
    c.module()->uploadRoomKeyBackup([&] { uploaded = true; });
    return waitFor([&] { return uploaded; });
  }

  // Gives an empty object on a timeout or an error, in which "enabled" reads as false and the
  // counts as 0.
  QJsonObject backupState(CryptoTestClient &c) {
    std::optional<Result<QJsonValue>> r;
    c.module()->callMachine(QStringLiteral("backup.state"), {}, [&](Result<QJsonValue> v) { r = std::move(v); });
    return waitFor([&] { return r.has_value(); }) && r->ok() ? r->value().toObject() : QJsonObject{};
  }

private slots:
  // A failure here makes Qt Test skip the test functions, so they need not check the fixture
  // again.
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_logLines.append(line); });
  }

  // The comparison waits until the end because a key is known only when create returns, after the
  // lines logged while it was being made. The sink is reset first so that the list no longer grows
  // while it is walked.
  void cleanupTestCase() {
    hv::log::resetSink();
    for (const QString &line : std::as_const(m_logLines))
      for (const QString &s : std::as_const(m_secrets))
        QVERIFY2(!line.contains(s), qPrintable(line));
  }

  void newDeviceRestoresOldMessagesWithTheKey() {
    const TestUser alice = m_hs.registerUser(QStringLiteral("alice"));
    auto a = device(alice);
    QVERIFY(a->syncOnce());
    const QString room = encryptedRoom(alice);
    QVERIFY(a->syncOnce());
    const QString before = a->sendText(room, QStringLiteral("sent before the key existed"));
    QVERIFY(!before.isEmpty());
    // An older backup version, which creating the key removes.
    const JsonReply old = api(alice, "POST", QStringLiteral("/_matrix/client/v3/room_keys/version"),
                              QJsonObject{{"algorithm", "m.megolm_backup.v1.curve25519-aes-sha2"},
                                          {"auth_data", QJsonObject{{"public_key", "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo"}}}});
    QCOMPARE(old.status, 200);

    const QString key = create(*a);
    QVERIFY(key.startsWith(QLatin1String("Halvion-")));
    QCOMPARE(api(alice, "GET", "/_matrix/client/v3/room_keys/version/" + old.body.value("version").toString()).status, 404);
    const JsonReply current = api(alice, "GET", QStringLiteral("/_matrix/client/v3/room_keys/version"));
    QCOMPARE(current.status, 200);
    QVERIFY(current.body.value("version").toString() != old.body.value("version").toString());

    const QString after = a->sendText(room, QStringLiteral("sent after the key existed"));
    QVERIFY(!after.isEmpty());
    QVERIFY(backUp(*a));
    const JsonReply keys = api(alice, "GET", "/_matrix/client/v3/room_keys/keys?version=" + current.body.value("version").toString());
    // Both messages went out under one megolm session, so one entry is expected. It also shows
    // that a room key older than the recovery key gets into the backup.
    QCOMPARE(keys.body.value("rooms").toObject().value(room).toObject().value("sessions").toObject().size(), 1);

    // A second device cannot read either message until it is unlocked.
    auto b = device(hv::test::loginNewDevice(m_hs, alice));
    QVERIFY(b->syncOnce());
    // The event must have arrived and be unreadable; testing `seen` first keeps a missing event
    // from being dereferenced.
    auto seen = b->waitForEvent(room, before);
    QVERIFY(seen && !seen->decrypted);
    QVERIFY(!crossSigned(*b));

    QString changed = key;
    // Position 12 is the fifth character after the 8-character prefix. Putting 'a' there, or 'b'
    // where an 'a' already stands, makes sure the text really changes. The result must be refused
    // as malformed.
    changed[12] = changed[12] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    auto bad = unlock(*b, changed, 0);
    QVERIFY(!bad.ok());
    QCOMPARE(bad.error().message, QStringLiteral("Invalid recovery key format"));
    // A well-formed key made of 32 'k' bytes passes the format check and fails only against the
    // account, hence the different message.
    auto other = unlock(*b, encodeRecoveryKey(QByteArray(32, 'k')), 0);
    QVERIFY(!other.ok());
    QCOMPARE(other.error().message, QStringLiteral("Invalid recovery key"));
    auto empty = unlock(*b, QStringLiteral("   "), 0);
    QCOMPARE(empty.error().message, QStringLiteral("Please enter a recovery key"));
    // The key was created without a phrase, so this must be told apart from a wrong phrase.
    auto noPhrase = unlock(*b, QStringLiteral("a phrase of some length"), 1);
    QCOMPARE(noPhrase.error().message, QStringLiteral("No passphrase configured for this account"));

    // The standard grouped form, as other clients show it.
    auto ok = unlock(*b, "  " + hvCoreToMatrixFormat(key).value() + "\n", 0);
    QVERIFY2(ok.ok(), qPrintable(ok.ok() ? QString() : ok.error().message));
    QVERIFY(ok.value().imported >= 1);
    QCOMPARE(ok.value().failed, 0);
    // `before` had already come in undecrypted on this device, so the loop shows that old events
    // become readable, not just ones that arrive after the unlock.
    QVERIFY(b->syncOnce());
    for (const QString &id : {before, after}) {
      auto e = b->find(room, id);
      QVERIFY(e);
      QVERIFY2(e->decrypted, qPrintable(e->failureCode));
    }
    QCOMPARE(b->find(room, before)->body, QStringLiteral("sent before the key existed"));
    QVERIFY(crossSigned(*b));

    // The prefixed form on a third device.
    auto c = device(hv::test::loginNewDevice(m_hs, alice));
    QVERIFY(c->syncOnce());
    QVERIFY(unlock(*c, key, 2).ok());
    QVERIFY(crossSigned(*c));
  }

  void phraseUnlocksInBothFields() {
    const TestUser carol = m_hs.registerUser(QStringLiteral("carol"));
    auto a = device(carol);
    QVERIFY(a->syncOnce());
    const QString phrase = QStringLiteral("correct horse battery staple");
    // create records only the key, so the phrase is added here for the log check.
    m_secrets.append(phrase);
    QVERIFY(!create(*a, phrase).isEmpty());
    // Two lookups are needed: the default_key entry holds the id of the key in use, and that id
    // completes the name of the entry describing it. The user id is percent-encoded because it
    // contains '@' and ':'.
    const JsonReply defaultKey = api(carol, "GET", "/_matrix/client/v3/user/" + QUrl::toPercentEncoding(carol.userId) +
                                                       "/account_data/m.secret_storage.default_key");
    const JsonReply description =
        api(carol, "GET", "/_matrix/client/v3/user/" + QUrl::toPercentEncoding(carol.userId) +
                              "/account_data/m.secret_storage.key." + defaultKey.body.value("key").toString());
    const QJsonObject p = description.body.value("passphrase").toObject();
    QCOMPARE(p.value("algorithm").toString(), QStringLiteral("m.pbkdf2"));
    QCOMPARE(p.value("iterations").toInt(), DEFAULT_PBKDF2_ITERATIONS);
    QCOMPARE(p.value("salt").toString().size(), 32);

    auto b = device(hv::test::loginNewDevice(m_hs, carol));
    QVERIFY(b->syncOnce());
    // One extra letter at the end is enough to fail. The same wrong text gives a different message
    // in mode 2, where it could have been meant as a key.
    auto wrong = unlock(*b, QStringLiteral("correct horse battery stapler"), 1);
    QCOMPARE(wrong.error().message, QStringLiteral("Invalid passphrase"));
    auto neither = unlock(*b, QStringLiteral("correct horse battery stapler"), 2);
    QCOMPARE(neither.error().message, QStringLiteral("Invalid recovery key or passphrase"));
    QVERIFY(unlock(*b, phrase, 2).ok());
    QVERIFY(crossSigned(*b));
  }

  void replacingTheKeyAsksForThePassword() {
    const TestUser erin = m_hs.registerUser(QStringLiteral("erin"));
    auto a = device(erin);
    QVERIFY(a->syncOnce());
    const QString first = create(*a);
    QVERIFY(!first.isEmpty());
    // New signing keys replace the account's: the server wants the password.
    int asked = 0;
    QString error;
    // Answering with nullopt stands for a user who closes the password prompt. The call must end
    // with its own message and not ask a second time.
    QVERIFY(create(*a, {}, [&](const QJsonObject &, auto answer) { ++asked; answer(std::nullopt); }, &error).isEmpty());
    QCOMPARE(asked, 1);
    QCOMPARE(error, QStringLiteral("Authentication cancelled."));
    const QString second = create(*a, {}, [&](const QJsonObject &challenge, auto answer) {
      ++asked;
      QJsonObject auth{{"type", "m.login.password"},
                       {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", erin.userId}}},
                       {"password", erin.password}};
      // The session from the challenge is sent back so that the server can match the password to
      // the request it interrupted.
      if (challenge.contains(QLatin1String("session")))
        auth.insert(QStringLiteral("session"), challenge.value(QLatin1String("session")));
      answer(auth);
    });
    QVERIFY(!second.isEmpty());
    // The counter still includes the cancelled attempt, so 2 means the password was asked for once
    // more and accepted at the first try.
    QCOMPARE(asked, 2);
    QVERIFY(second != first);
    auto b = device(hv::test::loginNewDevice(m_hs, erin));
    QVERIFY(b->syncOnce());
    QCOMPARE(unlock(*b, first, 0).error().message, QStringLiteral("Invalid recovery key"));
    QVERIFY(unlock(*b, second, 0).ok());
    QVERIFY(crossSigned(*b));
  }

  void unreadableBackupIsRemoved() {
    const TestUser dave = m_hs.registerUser(QStringLiteral("dave"));
    auto a = device(dave);
    QVERIFY(a->syncOnce());
    // The server stores the version although the signature under this device's key id is not
    // base64, so finding the damage is left to the client.
    const JsonReply corrupt = api(dave, "POST", QStringLiteral("/_matrix/client/v3/room_keys/version"),
                                  QJsonObject{{"algorithm", "m.megolm_backup.v1.curve25519-aes-sha2"},
                                              {"auth_data", QJsonObject{{"public_key", "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo"},
                                                                        {"signatures", QJsonObject{{dave.userId, QJsonObject{{"ed25519:" + dave.deviceId, "not base64 !"}}}}}}}});
    QCOMPARE(corrupt.status, 200);
    std::optional<bool> removed;
    // The check is not waited for. The purge requested right behind it must still report the
    // damaged backup as removed.
    checkKeyBackupAndEnableSafe(a->module(), [] {});
    purgeCorruptKeyBackupIfNeeded(a->module(), [&](bool r) { removed = r; });
    QVERIFY(waitFor([&] { return removed.has_value(); }));
    QVERIFY(*removed);
    QCOMPARE(api(dave, "GET", QStringLiteral("/_matrix/client/v3/room_keys/version")).status, 404);
    // Nothing left to remove, and a key can now be set up.
    removed.reset();
    purgeCorruptKeyBackupIfNeeded(a->module(), [&](bool r) { removed = r; });
    QVERIFY(waitFor([&] { return removed.has_value(); }));
    QVERIFY(!*removed);
    QVERIFY(!create(*a).isEmpty());
  }

  // The backup the key was made with is gone from the server (deleted, or replaced by a version
  // of another key): the device that backed up stops instead of uploading into nothing, and a
  // new device still unlocks and is cross-signed, but restores nothing and backs up nowhere.
  void backupGoneFromTheServer_data() {
    QTest::addColumn<bool>("replaced");
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced by another key's version") << true;
  }
  void backupGoneFromTheServer() {
    QFETCH(bool, replaced);
    KeyedAccount account;
    QVERIFY(keyedAccount(QStringLiteral("erin"), account));
    const TestUser &erin = account.user;
    CryptoTestClient *a = account.first.get();
    const QString &room = account.room;
    const QString &key = account.key;
    // Makes sure the backup was running, otherwise finding it disabled further down would prove
    // nothing.
    QVERIFY(backupState(*a).value("enabled").toBool());
    const QString version = api(erin, "GET", QStringLiteral("/_matrix/client/v3/room_keys/version")).body.value("version").toString();
    QCOMPARE(api(erin, "DELETE", "/_matrix/client/v3/room_keys/version/" + version).status, 200);
    if (replaced)
      QCOMPARE(api(erin, "POST", QStringLiteral("/_matrix/client/v3/room_keys/version"),
                   QJsonObject{{"algorithm", "m.megolm_backup.v1.curve25519-aes-sha2"},
                               {"auth_data", QJsonObject{{"public_key", "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo"}}}})
                   .status,
               200);

    const QString message = a->sendText(room, QStringLiteral("sent after the backup went"));
    QVERIFY(!message.isEmpty());
    QVERIFY(backUp(*a));
    const QJsonObject stopped = backupState(*a);
    QVERIFY2(!stopped.value("enabled").toBool(), QJsonDocument(stopped).toJson().constData());
    // The room key of the message just sent is counted in roomKeys but was not uploaded, so
    // backedUp has to stay behind.
    QVERIFY(stopped.value("backedUp").toInt() < stopped.value("roomKeys").toInt());

    auto b = device(hv::test::loginNewDevice(m_hs, erin));
    QVERIFY(b->syncOnce());
    auto ok = unlock(*b, key, 0);
    QVERIFY2(ok.ok(), qPrintable(ok.ok() ? QString() : ok.error().message));
    // Unlocking and restoring are separate outcomes: the key still opens the account's secrets,
    // which is enough for cross-signing, while there is no backup of this key to import from.
    QCOMPARE(ok.value().imported, 0);
    QVERIFY(crossSigned(*b));
    QVERIFY(!backupState(*b).value("enabled").toBool());
    auto seen = b->waitForEvent(room, message);
    QVERIFY(seen && !seen->decrypted);
    if (replaced) {
      // Nothing of ours reached the foreign version.
      const JsonReply current = api(erin, "GET", QStringLiteral("/_matrix/client/v3/room_keys/version"));
      // Neither the first device's upload nor the second device's unlock may have put a key under
      // a version whose public key is not theirs.
      QCOMPARE(current.body.value("count").toInt(), 0);
    }
  }

  // The restore after an unlock breaks off (the keys do not come): the unlock still succeeds,
  // the restore stays pending on this device, and the next start takes it up and finishes it.
  void interruptedRestoreIsResumed() {
    KeyedAccount account;
    QVERIFY(keyedAccount(QStringLiteral("fay"), account));
    const TestUser &fay = account.user;
    const QString &room = account.room;
    const QString &key = account.key;
    const QString before = account.first->sendText(room, QStringLiteral("sent before the restore broke off"));
    QVERIFY(!before.isEmpty());
    QVERIFY(backUp(*account.first));

    hv::test::FaultProxy proxy(m_hs.baseUrl());
    QVERIFY(proxy.isListening());
    // Only the download of the room keys is answered with a 502; the other requests of the unlock
    // pass through the proxy to the server.
    proxy.inject(QStringLiteral("/room_keys/keys"),
                 hv::test::ProxyFault::answer(502, R"({"errcode":"M_UNKNOWN","error":"bad gateway"})"), 1);
    const TestUser second = hv::test::loginNewDevice(m_hs, fay);
    // A fixed directory, because the same login has to be opened again below on the same store,
    // where the pending restore is remembered.
    const QString dir = m_profiles.filePath(QStringLiteral("fay-second"));
    auto b = std::make_unique<CryptoTestClient>(m_hs.through(proxy.baseUrl()), second, dir, true);
    QVERIFY(b->open());
    QVERIFY(b->syncOnce());
    auto ok = unlock(*b, key, 0);
    QVERIFY2(ok.ok(), qPrintable(ok.ok() ? QString() : ok.error().message));
    QCOMPARE(ok.value().imported, 0);
    // One request and no more: the unlock does not try the download again by itself but leaves it
    // to the next start.
    QCOMPARE(proxy.seen(QStringLiteral("/room_keys/keys")), 1);
    QVERIFY(crossSigned(*b));
    auto seen = b->waitForEvent(room, before);
    QVERIFY(seen && !seen->decrypted);

    // The next start of that device.
    b.reset();
    // This time the client talks to the homeserver directly, without the proxy.
    b = std::make_unique<CryptoTestClient>(m_hs, second, dir, true);
    QVERIFY(b->open());
    // The outer optional says that the callback has run, the inner one whether there was a restore
    // to resume. With a single optional, "nothing pending" would look like "no answer yet".
    std::optional<std::optional<BackupRestoreCounts>> resumed;
    resumeInterruptedRestore(b->module(), [&](std::optional<BackupRestoreCounts> r) { resumed = r; });
    QVERIFY(waitFor([&] { return resumed.has_value(); }, 60000));
    QVERIFY(resumed->has_value());
    QVERIFY((*resumed)->imported >= 1);
    QVERIFY(b->syncOnce());
    auto e = b->find(room, before);
    QVERIFY(e);
    QVERIFY2(e->decrypted, qPrintable(e->failureCode));
    // Finished: nothing is pending any more.
    resumed.reset();
    resumeInterruptedRestore(b->module(), [&](std::optional<BackupRestoreCounts> r) { resumed = r; });
    QVERIFY(waitFor([&] { return resumed.has_value(); }));
    QVERIFY(!resumed->has_value());
  }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(KeyBackupTest)
#include "test_key_backup.moc"
