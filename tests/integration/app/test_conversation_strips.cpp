// The strips around the composer and the reaction chips, against the local Synapse: the
// decryption note for an undecryptable message (recovery key offered, or dismissed once the key
// is there), the edit bar (Escape cancels, Enter sends the replacement the other client sees),
// and a chip click that adds the user's reaction and a second click that redacts it.
// With HALVION_SCREENSHOT_DIR set, the banner and edit states are saved as PNGs.
#include "matrix/client.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {
QQuickItem *named(QQuickItem *root, const QString &name) { return test::findInTree(root, name); }
using test::shown;
} // namespace

class TestConversationStrips : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_alice, m_bob;
  QString m_room, m_plain, m_own;
  std::unique_ptr<matrix::Client> m_client;
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};

  QQuickItem *root() { return m_ui.root(); }
  QObject *composer() { return root()->property("composer").value<QObject *>(); }
  QString roomPath(const QString &room) { return m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(room); }
  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }
  QString relationsPath() {
    return m_hs.baseUrl() + "/_matrix/client/v1/rooms/" + QUrl::toPercentEncoding(m_plain) + "/relations/" + QUrl::toPercentEncoding(m_own);
  }
  // Alice's annotations on her message as the server holds them (redacted ones are gone).
  QStringList aliceReactionKeys() {
    const auto r = test::requestJson("GET", relationsPath() + "/m.annotation", {},
                                     m_bob.accessToken);
    QStringList keys;
    for (const auto &v : r.body.value("chunk").toArray()) {
      const QJsonObject ev = v.toObject();
      if (ev.value("sender").toString() == m_alice.userId)
        keys << ev.value("content").toObject().value("m.relates_to").toObject().value("key").toString();
    }
    return keys;
  }
  QQuickItem *chipOf(const QString &key) {
    QList<QQuickItem *> rows;
    test::collectByType(root(), "ReactionsRow", rows);
    for (QQuickItem *row : rows)
      for (QQuickItem *chip : row->childItems())
        if (chip->property("modelData").toMap().value("key").toString() == key)
          return chip;
    return nullptr;
  }
  QVariantMap chipData(const QString &key) {
    QQuickItem *chip = chipOf(key);
    return chip ? chip->property("modelData").toMap() : QVariantMap();
  }
  void click(QQuickItem *item) { QVERIFY(m_ui.click(item)); }

private slots:
  void initTestCase() {
    QVERIFY(m_hs.isValid());
    m_alice = m_hs.registerUser("strip_a");
    m_bob = m_hs.registerUser("strip_b");
    m_room = m_hs.createRoom(
        m_bob, QJsonObject{{"invite", QJsonArray{m_alice.userId}},
                           {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                                    {"state_key", ""},
                                                                    {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
    m_hs.join(m_alice, m_room);
    // What another client leaves in the room for a message it could not decrypt.
    QCOMPARE(test::requestJson("PUT", roomPath(m_room) + "/send/m.room.message/bad1",
                               QJsonObject{{"msgtype", "m.bad.encrypted"}, {"body", "** Unable to decrypt **"}},
                               m_bob.accessToken).status, 200);
    // Sends from this test's client (no encryption module) go to a plain room.
    m_plain = m_hs.createRoom(m_bob, QJsonObject{{"invite", QJsonArray{m_alice.userId}}});
    m_hs.join(m_alice, m_plain);
    m_own = m_hs.sendText(m_alice, m_plain, "Original text");
    QVERIFY(!m_own.isEmpty());

    auto login = test::libraryLogin(m_hs, m_alice);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath("strips"));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_room) && m_client->room(m_plain), 20000);

    QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                      {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_room}}));
    // The chat view behind the pane gives it the app background.
    QQmlExpression bg(qmlContext(root()), root(), QStringLiteral("Theme.bgApp"));
    m_ui.window()->setColor(bg.evaluate().value<QColor>());
    QVERIFY(m_ui.show());
  }

  void undecryptableMessageShowsTheRecoveryNote() {
    QQuickItem *banner = named(root(), "decryptionBanner");
    QVERIFY(banner);
    QTRY_VERIFY_WITH_TIMEOUT(shown(banner), 20000);
    QCOMPARE(banner->property("text").toString(), QStringLiteral("Some messages can't be decrypted. Enter your recovery key to unlock your message history."));
    QCOMPARE(banner->property("actionText").toString(), QStringLiteral("Enter recovery key"));
    shot("decryption-banner.png");
    QSignalSpy asked(root(), SIGNAL(recoveryKeyRequested()));
    QVERIFY(QMetaObject::invokeMethod(banner, "action"));
    QCOMPARE(asked.count(), 1);
    // The button opens the recovery-key form above the composer, its field focused; the note
    // gives way to it.
    QQuickItem *form = nullptr;
    QTRY_VERIFY((form = named(root(), "recoveryKeyForm")) && shown(form));
    QVERIFY(root()->property("recoveryFormOpen").toBool());
    QTRY_VERIFY(!banner->isVisible());
    QQuickItem *verify = named(root(), "recoveryKeyFormVerify");
    QVERIFY(verify);
    QVERIFY(!verify->isEnabled()); // nothing typed yet
    m_ui.type(QStringLiteral("Halvion-"));
    QTRY_VERIFY(verify->isEnabled());
    QTest::qWait(300);
    shot("recovery-key-form.png");
    // The phrase tab clears the field and masks what is typed.
    QQuickItem *tabs = named(root(), "recoveryKeyFormTabs");
    QVERIFY(QMetaObject::invokeMethod(tabs, "choose", Q_ARG(QVariant, 1)));
    QTRY_VERIFY(!verify->isEnabled());
    QCOMPARE(named(root(), "recoveryKeyFormField")->property("placeholderText").toString(), QStringLiteral("Security Phrase"));
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!root()->property("recoveryFormOpen").toBool());
    QTRY_VERIFY(shown(banner));

    // "Forgot your key? Create a new one" closes the form and opens the new-key dialog.
    QVERIFY(QMetaObject::invokeMethod(banner, "action"));
    QTRY_VERIFY((form = named(root(), "recoveryKeyForm")) && shown(form));
    QVERIFY(QMetaObject::invokeMethod(named(root(), "recoveryKeyFormForgot"), "clicked"));
    QObject *modal = root()->findChild<QObject *>(QStringLiteral("recoveryKeyModal"));
    QVERIFY(modal);
    QTRY_VERIFY(modal->property("opened").toBool());
    QVERIFY(!root()->property("recoveryFormOpen").toBool());
    QCOMPARE(modal->findChild<QObject *>(QStringLiteral("recoveryKeyDialog"))->property("title").toString(),
             QStringLiteral("Generate New Recovery Key"));
    QCOMPARE(m_ui.find(QStringLiteral("recoveryKeyCancel"))->property("text").toString(), QStringLiteral("Cancel"));
    QTest::qWait(300);
    shot("recovery-key-reset.png");
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!modal->property("visible").toBool());

    // With the backup key on this device, the messages are beyond recovery: a dismissable note.
    root()->setProperty("keyBackupPresent", true);
    QCOMPARE(banner->property("text").toString(), QStringLiteral("Some messages can't be decrypted on this device. Their keys are not in your backup."));
    QCOMPARE(banner->property("actionText").toString(), QStringLiteral("Dismiss"));
    QVERIFY(QMetaObject::invokeMethod(banner, "action"));
    QCOMPARE(asked.count(), 2);
    QVERIFY(!banner->isVisible());
    // The dismissal lasts until another room is opened.
    root()->setProperty("roomId", m_plain);
    QTest::qWait(300);
    QVERIFY(!banner->isVisible()); // nothing undecryptable there
    root()->setProperty("roomId", m_room);
    QTRY_VERIFY_WITH_TIMEOUT(shown(banner), 10000);
    root()->setProperty("keyBackupPresent", false);
    root()->setProperty("roomId", m_plain);
  }

  void editBarReplacesTheComposerAndSends() {
    root()->setProperty("roomId", m_plain);
    QQuickItem *field = named(root(), "composerField");
    QVERIFY(field);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_plain)->findEvent(m_own), 10000);
    QVERIFY(!composer()->property("isEditing").toBool());
    QVERIFY(!QMetaObject::invokeMethod(composer(), "startEdit", Q_ARG(QString, QStringLiteral("$missing"))) ||
            !composer()->property("isEditing").toBool());

    bool started = false;
    QVERIFY(QMetaObject::invokeMethod(composer(), "startEdit", Q_RETURN_ARG(bool, started), Q_ARG(QString, m_own)));
    QVERIFY(started);
    QQuickItem *bar = nullptr;
    QTRY_VERIFY((bar = named(root(), "editMessageBar")) && shown(bar));
    QVERIFY(!field->isVisible());
    QQuickItem *edit = named(bar, "editField");
    QVERIFY(edit);
    QCOMPARE(edit->property("text").toString(), QStringLiteral("Original text"));
    QTRY_VERIFY(edit->hasActiveFocus());
    QCOMPARE(edit->property("cursorPosition").toInt(), 13);
    shot("edit-bar.png");

    // Escape cancels: the composer is back, nothing was sent.
    QTest::keyClick(m_ui.window(), Qt::Key_Escape);
    QTRY_VERIFY(!composer()->property("isEditing").toBool());
    QTRY_VERIFY(field->isVisible());

    // Blank text cannot be saved.
    QVERIFY(QMetaObject::invokeMethod(composer(), "startEdit", Q_RETURN_ARG(bool, started), Q_ARG(QString, m_own)));
    QTRY_VERIFY((bar = named(root(), "editMessageBar")) && shown(bar));
    edit = named(bar, "editField");
    QTRY_VERIFY(edit->hasActiveFocus());
    composer()->setProperty("editText", QStringLiteral("   "));
    QVERIFY(!named(bar, "editSave")->isEnabled());
    QTest::keyClick(m_ui.window(), Qt::Key_Return);
    QVERIFY(composer()->property("isEditing").toBool());
    QVERIFY(!composer()->property("isSavingEdit").toBool());

    composer()->setProperty("editText", QStringLiteral("Original text"));
    QTRY_COMPARE(edit->property("cursorPosition").toInt() >= 0, true);
    edit->setProperty("cursorPosition", 13);
    for (QChar c : QStringLiteral(" fixed"))
      QTest::keyClick(m_ui.window(), c.toLatin1());
    QCOMPARE(composer()->property("editText").toString(), QStringLiteral("Original text fixed"));
    QTest::keyClick(m_ui.window(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!composer()->property("isEditing").toBool(), 20000);
    QVERIFY(field->isVisible());

    const auto r = test::requestJson("GET", relationsPath() + "/m.replace", {},
                                     m_bob.accessToken);
    const QJsonArray chunk = r.body.value("chunk").toArray();
    QCOMPARE(chunk.size(), 1);
    const QJsonObject content = chunk.first().toObject().value("content").toObject();
    QCOMPARE(content.value("body").toString(), QStringLiteral("* Original text fixed"));
    QCOMPARE(content.value("msgtype").toString(), QStringLiteral("m.text"));
    QCOMPARE(content.value("m.new_content").toObject(),
             (QJsonObject{{"msgtype", "m.text"}, {"body", "Original text fixed"}}));
    QVERIFY(!content.contains("formatted_body"));

    // A new edit starts from the replaced text; saving it unchanged sends nothing.
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(composer(), "startEdit", Q_RETURN_ARG(bool, started), Q_ARG(QString, m_own)) &&
                                 composer()->property("editText").toString() == QStringLiteral("Original text fixed"),
                             10000);
    QVERIFY(QMetaObject::invokeMethod(composer(), "saveEdit"));
    QVERIFY(!composer()->property("isEditing").toBool());
    QTest::qWait(500);
    QCOMPARE(test::requestJson("GET", relationsPath() + "/m.replace", {},
                               m_bob.accessToken).body.value("chunk").toArray().size(), 1);
  }

  void chipClickTogglesOwnReaction() {
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
    QCOMPARE(test::requestJson("PUT", roomPath(m_plain) + "/send/m.reaction/r1",
                               QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", m_own}, {"key", thumbs}}}},
                               m_bob.accessToken).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(chipOf(thumbs) && shown(chipOf(thumbs)), 20000);
    QCOMPARE(chipData(thumbs).value("count").toInt(), 1);
    QVERIFY(!chipData(thumbs).value("mine").toBool());

    // Someone else's key: a click adds the user to it.
    click(chipOf(thumbs));
    QTRY_COMPARE_WITH_TIMEOUT(aliceReactionKeys(), QStringList{thumbs}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(chipData(thumbs).value("mine").toBool() && chipData(thumbs).value("count").toInt() == 2, 20000);

    // Own key: the next click redacts that reaction, the other sender's stays.
    QTest::qWait(400); // past the double-click interval
    click(chipOf(thumbs));
    QTRY_COMPARE_WITH_TIMEOUT(aliceReactionKeys(), QStringList{}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!chipData(thumbs).value("mine").toBool() && chipData(thumbs).value("count").toInt() == 1, 20000);
  }

  void cleanupTestCase() {
    m_ui.reset();
    if (m_client)
      m_client->stop();
  }
};

QTEST_MAIN(TestConversationStrips)
#include "test_conversation_strips.moc"
