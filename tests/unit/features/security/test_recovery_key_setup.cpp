// The rules of the key-creation flow that need no server: the phrase confirmation's three
// states, the saved key file's text, the masked key, the flow's steps before anything is
// generated, and the clipboard, which gives the key back up after its time.
#include "features/security/recovery_key_setup.h"
#include "features/security/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using namespace hv::security;

class RecoveryKeySetupTest : public QObject {
  Q_OBJECT
private slots:
  void phraseMatch_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("state");
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("beginning") << "correct ho" << "none";
    QTest::newRow("equal") << "correct horse" << "match";
    QTest::newRow("wrong letter") << "corrext" << "mismatch";
    QTest::newRow("longer") << "correct horse!" << "mismatch";
    QTest::newRow("case") << "Correct" << "mismatch";
  }
  void phraseMatch() {
    QFETCH(QString, typed);
    QFETCH(QString, state);
    QCOMPARE(phraseMatchState(QStringLiteral("correct horse"), typed), state);
  }

  void keyFileAndMask() {
    const QString key = QStringLiteral("Halvion-EsTcabcd");
    QCOMPARE(recoveryKeyFileText(key), QStringLiteral("Halvion Recovery Key\n====================\n\nHalvion-EsTcabcd\n\n"
                                                      "Keep this file in a safe place."));
    QCOMPARE(maskedRecoveryKey(), QStringLiteral("Halvion-****************************************"));
    QCOMPARE(QString::fromLatin1(RECOVERY_KEY_FILE_NAME), QStringLiteral("hv-web-recovery-key.txt"));
  }

  void stepsBeforeGenerating() {
    RecoveryKeySetupController c;
    QCOMPARE(c.phase(), QStringLiteral("choose_method"));
    c.proceed(); // no method yet
    QCOMPARE(c.phase(), QStringLiteral("choose_method"));
    c.setMethod(QStringLiteral("something"));
    QCOMPARE(c.method(), QString());
    c.setMethod(QStringLiteral("phrase"));
    c.proceed();
    QCOMPARE(c.phase(), QStringLiteral("enter_phrase"));
    c.submitPhrase(QString(PHRASE_MIN_LENGTH - 1, QLatin1Char('a')));
    QCOMPARE(c.phase(), QStringLiteral("enter_phrase"));
    c.submitPhrase(QString(PHRASE_MIN_LENGTH, QLatin1Char('a')));
    QCOMPARE(c.phase(), QStringLiteral("confirm_phrase"));
    c.back();
    QCOMPARE(c.phase(), QStringLiteral("enter_phrase"));
    c.back();
    QCOMPARE(c.phase(), QStringLiteral("choose_method"));
    // Nothing to copy or save before a key exists.
    c.copyKey();
    QVERIFY(!c.keySaved());
    QVERIFY(!c.saveKey(QUrl::fromLocalFile(QStringLiteral("/nonexistent/key.txt"))));
    // Without a client the generation fails back to the method choice with a text.
    c.setMethod(QStringLiteral("generate"));
    c.proceed();
    QTRY_COMPARE(c.phase(), QStringLiteral("choose_method"));
    QCOMPARE(c.error(), QStringLiteral("Crypto not available"));
    QVERIFY(!c.created());
  }

  void clipboardIsClearedLater() {
    QClipboard *cb = QGuiApplication::clipboard();
    copySecretToClipboard(QStringLiteral("Halvion-secret"), 50);
    QCOMPARE(cb->text(), QStringLiteral("Halvion-secret"));
    QTRY_COMPARE(cb->text(), QString());
    // Something else copied meanwhile stays.
    copySecretToClipboard(QStringLiteral("Halvion-secret"), 50);
    cb->setText(QStringLiteral("a link"));
    QTest::qWait(120);
    QCOMPARE(cb->text(), QStringLiteral("a link"));
  }
};

QTEST_MAIN(RecoveryKeySetupTest)
#include "test_recovery_key_setup.moc"
