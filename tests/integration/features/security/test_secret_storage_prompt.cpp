// The recovery-key prompt and the key-creation flow against the local homeserver, on the client
// the start-up path makes from a stored session. An account without secret storage gets the
// set-up prompt once the first sync is complete; closing it remembers the dismissal for that
// user only. The flow creates the key (generated: shown once, copied or saved before it may end;
// from a phrase: at least 12 characters, typed twice, the password when the server asks for it),
// after which the server holds exactly one backup version and the prompt is no longer needed. A
// device of an account whose key was made elsewhere gets the restore prompt, with the phrase
// offered when the key has one. Neither key nor phrase reaches the log.
#include "../../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/navigation/navigation_store.h"
#include "features/security/recovery_key_setup.h"
#include "features/security/secret_storage_watcher.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/session.h"
#include "support/crypto_test_client.h"
#include "support/stored_session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
const QString PROMPT = QStringLiteral("secret-storage-prompt");
const QString PHRASE = QStringLiteral("correct horse battery staple");
} // namespace

class SecretStoragePromptTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  std::unique_ptr<client::ClientRoot> root;
  QTemporaryDir dir;
  QStringList logLines;
  QStringList secrets{PHRASE};

  bool start(const TestUser &user) {
    root.reset();
    KvStore::instance().clear();
    session::resetSessionCache();
    const auto login = libraryLogin(hs, user);
    if (!login.ok() || !storeSession(hs, login.value(), true))
      return false;
    root = std::make_unique<client::ClientRoot>();
    root->begin();
    return QTest::qWaitFor([&] { return root->phase() == QLatin1String("ready"); }, 60000);
  }

  int backupVersions(const TestUser &u) {
    // The server keeps only the current version readable; older ones answer 404 once deleted.
    int count = 0;
    for (int v = 1; v <= 20; ++v) {
      const auto r = requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/room_keys/version/%1").arg(v),
                                 {}, u.accessToken);
      if (r.status == 200)
        ++count;
    }
    return count;
  }

  // Runs the flow to the shown key; the password is given when the server asks.
  QString createKey(security::RecoveryKeySetupController &setup, const QString &phrase, const QString &password) {
    setup.setClient(root->client());
    setup.setMethod(phrase.isEmpty() ? QStringLiteral("generate") : QStringLiteral("phrase"));
    setup.proceed();
    if (!phrase.isEmpty()) {
      setup.submitPhrase(phrase);
      setup.confirmPhrase(phrase);
    }
    if (!QTest::qWaitFor([&] { return setup.phase() != QLatin1String("generating") || setup.authRequired(); }, 90000))
      return {};
    if (setup.authRequired()) {
      setup.submitPassword(password);
      (void)QTest::qWaitFor([&] { return setup.phase() != QLatin1String("generating"); }, 90000);
    }
    if (setup.phase() != QLatin1String("show_key"))
      qWarning("flow ended in %s: %s", qPrintable(setup.phase()), qPrintable(setup.error()));
    secrets.append(setup.recoveryKey().mid(8));
    return setup.recoveryKey();
  }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    QVERIFY(dir.isValid());
    client::setPageLoader([](const QString &) {});
    log::setSink([this](log::Level, const QString &line) { logLines.append(line); });
  }

  void cleanupTestCase() {
    root.reset();
    log::resetSink();
    for (const QString &line : std::as_const(logLines))
      for (const QString &s : std::as_const(secrets))
        QVERIFY2(s.isEmpty() || !line.contains(s), qPrintable(line));
  }

  void setupPromptOnceAndItsDismissal() {
    const TestUser me = hs.registerUser(QStringLiteral("prompt"));
    QVERIFY(start(me));
    nav::NavigationStore navigation(static_cast<KvStore *>(nullptr));
    security::SecretStorageWatcher watcher;
    watcher.setNavigation(&navigation);
    watcher.setClient(root->client());
    QTRY_COMPARE_WITH_TIMEOUT(navigation.inlinePanel(), PROMPT, 30000);
    QCOMPARE(navigation.inlinePanelProps().value(QStringLiteral("mode")).toString(), QStringLiteral("setup"));
    QVERIFY(watcher.promptShown());
    QVERIFY(watcher.setupNeeded());
    QVERIFY(!watcher.restoreNeeded());
    QVERIFY(!security::isSetupDismissed(me.userId));

    // Closing it while set-up is still needed: dismissed for this user only.
    navigation.closeInlinePanel();
    QTRY_VERIFY_WITH_TIMEOUT(security::isSetupDismissed(me.userId), 30000);
    QVERIFY(!security::isRestoreDismissed(me.userId));
    QVERIFY(!security::isSetupDismissed(QStringLiteral("@someone-else:localhost")));
    QVERIFY(!security::isSetupDismissed(QString()));

    // At most once per session, and after a reload the dismissal holds.
    watcher.recheck();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.statusKnown(), 30000);
    QVERIFY(navigation.inlinePanel().isEmpty());
    security::SecretStorageWatcher reloaded;
    reloaded.setNavigation(&navigation);
    reloaded.setClient(root->client());
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.statusKnown(), 30000);
    QVERIFY(reloaded.setupNeeded());
    QVERIFY(!reloaded.promptShown());
    QVERIFY(navigation.inlinePanel().isEmpty());

    // Cleared: the prompt comes back; but not over a panel that is open.
    security::setSetupDismissed(me.userId, false);
    QVERIFY(!security::isSetupDismissed(me.userId));
    navigation.openInlinePanel(QStringLiteral("create-room"));
    security::SecretStorageWatcher third;
    third.setNavigation(&navigation);
    third.setClient(root->client());
    QTRY_VERIFY_WITH_TIMEOUT(third.statusKnown(), 30000);
    QCOMPARE(navigation.inlinePanel(), QStringLiteral("create-room"));
    QVERIFY(!third.promptShown());
  }

  void generatedKeyIsShownOnceAndMustBeSaved() {
    const TestUser me = hs.registerUser(QStringLiteral("gen"));
    QVERIFY(start(me));
    nav::NavigationStore navigation(static_cast<KvStore *>(nullptr));
    security::SecretStorageWatcher watcher;
    watcher.setNavigation(&navigation);
    watcher.setClient(root->client());
    QTRY_COMPARE_WITH_TIMEOUT(navigation.inlinePanel(), PROMPT, 30000);

    security::RecoveryKeySetupController setup;
    QSignalSpy created(&setup, &security::RecoveryKeySetupController::keyCreated);
    // Continue needs a method.
    setup.proceed();
    QCOMPARE(setup.phase(), QStringLiteral("choose_method"));
    const QString key = createKey(setup, QString(), me.password);
    QVERIFY2(QRegularExpression(QStringLiteral("^Halvion-[1-9A-HJ-NP-Za-km-z]{40,}$")).match(key).hasMatch(), qPrintable(key));
    QCOMPARE(created.count(), 1);
    QVERIFY(setup.created());
    QVERIFY(!setup.keySaved());
    QCOMPARE(setup.maskedKey(), QStringLiteral("Halvion-") + QString(40, QLatin1Char('*')));

    // Saving writes the key file (owner-only); copying puts the key on the clipboard.
    const QString file = dir.filePath(QStringLiteral("key.txt"));
    QVERIFY(setup.saveKey(QUrl::fromLocalFile(file)));
    QVERIFY(setup.keySaved());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(saved.readAll()), security::recoveryKeyFileText(key));
    QCOMPARE(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QVERIFY(!setup.copied());
    setup.copyKey();
    QVERIFY(setup.copied());
    QCOMPARE(QGuiApplication::clipboard()->text(), key);
    QTRY_VERIFY_WITH_TIMEOUT(!setup.copied(), 5000);

    // Exactly one backup version, and this device holds everything: no prompt is needed.
    QCOMPARE(backupVersions(me), 1);
    watcher.recheck();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.statusKnown() && !watcher.defaultKeyId().isEmpty(), 30000);
    QVERIFY(!watcher.setupNeeded());
    QVERIFY(!watcher.restoreNeeded());
    QVERIFY(!watcher.hasPassphrase());

    // Closing the prompt after the key was made dismisses nothing.
    navigation.closeInlinePanel();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.statusKnown(), 30000);
    QTest::qWait(0);
    QVERIFY(!security::isSetupDismissed(me.userId));
    QVERIFY(!security::isRestoreDismissed(me.userId));

    setup.restart();
    QCOMPARE(setup.phase(), QStringLiteral("choose_method"));
    QVERIFY(setup.recoveryKey().isEmpty());
  }

  void newDeviceIsOfferedTheRestoreAndAPhraseKeyNeedsThePassword() {
    const TestUser me = hs.registerUser(QStringLiteral("restore"));
    // Another device made the key from a phrase.
    {
      CryptoTestClient other(hs, me, dir.filePath(QStringLiteral("other")), true);
      QVERIFY2(other.open(), qPrintable(other.lastError()));
      std::optional<Result<QString>> r;
      e2ee::CreateRecoveryKeyOptions o;
      o.phrase = PHRASE;
      e2ee::createRecoveryKey(other.module(), o, [&](Result<QString> k) { r = std::move(k); });
      QVERIFY(waitFor([&] { return r.has_value(); }, 90000));
      if (!r->ok())
        QFAIL(qPrintable(r->error().message));
      secrets.append(r->value().mid(8));
    }
    QVERIFY(start(me));
    nav::NavigationStore navigation(static_cast<KvStore *>(nullptr));
    security::SecretStorageWatcher watcher;
    watcher.setNavigation(&navigation);
    watcher.setClient(root->client());
    QTRY_COMPARE_WITH_TIMEOUT(navigation.inlinePanel(), PROMPT, 30000);
    QCOMPARE(navigation.inlinePanelProps().value(QStringLiteral("mode")).toString(), QStringLiteral("restore"));
    QVERIFY(watcher.restoreNeeded());
    QVERIFY(watcher.hasKeyDescription());
    QVERIFY(watcher.hasPassphrase());

    // Closing the restore prompt remembers that dismissal.
    navigation.closeInlinePanel();
    QTRY_VERIFY_WITH_TIMEOUT(security::isRestoreDismissed(me.userId), 30000);
    QVERIFY(!security::isSetupDismissed(me.userId));

    // Resetting from a phrase: too short is refused, a different confirmation too; the new
    // signing keys need the password, cancelling returns to the method with its text.
    security::RecoveryKeySetupController setup;
    setup.setClient(root->client());
    setup.setMethod(QStringLiteral("phrase"));
    setup.proceed();
    QCOMPARE(setup.phase(), QStringLiteral("enter_phrase"));
    setup.submitPhrase(QStringLiteral("elevenchars"));
    QCOMPARE(setup.phase(), QStringLiteral("enter_phrase"));
    setup.submitPhrase(QStringLiteral("twelve chars"));
    QCOMPARE(setup.phase(), QStringLiteral("confirm_phrase"));
    setup.confirmPhrase(QStringLiteral("twelve chart"));
    QCOMPARE(setup.phase(), QStringLiteral("confirm_phrase"));
    setup.back();
    QCOMPARE(setup.phase(), QStringLiteral("enter_phrase"));
    setup.submitPhrase(PHRASE);
    setup.confirmPhrase(PHRASE);
    QCOMPARE(setup.phase(), QStringLiteral("generating"));
    QTRY_VERIFY_WITH_TIMEOUT(setup.authRequired(), 90000);
    setup.cancelAuth();
    QTRY_COMPARE_WITH_TIMEOUT(setup.phase(), QStringLiteral("choose_method"), 30000);
    QCOMPARE(setup.error(), QStringLiteral("Authentication cancelled."));

    security::RecoveryKeySetupController again;
    const QString key = createKey(again, PHRASE, me.password);
    QVERIFY(key.startsWith(QStringLiteral("Halvion-")));
    QCOMPARE(backupVersions(me), 1);
    watcher.recheck();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.statusKnown() && watcher.hasPassphrase() && !watcher.restoreNeeded(), 30000);
  }
};

QTEST_MAIN(SecretStoragePromptTest)
#include "test_secret_storage_prompt.moc"
