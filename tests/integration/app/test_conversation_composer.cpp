// The conversation view as a person uses it, against the local Synapse: an image another client
// sent shows in its tile through authenticated media, Enter sends formatted text, Shift+Enter
// makes a new line (and the other way round with sendOnEnter off).
#include "core/settings.h"
#include "features/media/media_loader.h"
#include "features/media/media_network.h"
#include "matrix/client.h"
#include "support/images.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::pngBytes;

// Runs one ConversationPane in a window for Alice, whose matrix client lives in this process,
// while Bob acts only through plain HTTP requests. The setup slot creates the users, the room and
// Bob's picture, starts Alice's client, then loads the pane on it. Qt Test runs the slots in
// declaration order on that same window and room, so each one that types has to leave the composer
// empty for the next. What was sent is checked twice: in the field, and as the server returns it
// to Bob.
class TestConversationComposer : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_alice, m_bob;
  QString m_room;
  std::unique_ptr<matrix::Client> m_client;
  // Declared after m_client, so it is destroyed before it: the pane is given a raw pointer to that
  // client.
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};
  QByteArray m_image;

  // Asks for the newest event only, backwards with a limit of one. A failed request or an empty
  // chunk yields an empty object, so callers can simply poll.
  QJsonObject lastMessage() {
    const auto r = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(m_room) +
                                                "/messages?dir=b&limit=1",
                                     {}, m_bob.accessToken);
    return r.body.value("chunk").toArray().first().toObject();
  }
  // Delegates of lists have no QObject parent, so the visual tree is walked.
  static void collectLoaders(QQuickItem *item, QList<media::MediaLoader *> &out) {
    // Direct children only, because the recursion below visits every child item itself; a deep
    // search would list the same loader again for each ancestor.
    for (auto *l : item->findChildren<media::MediaLoader *>(Qt::FindDirectChildrenOnly))
      out << l;
    for (QQuickItem *child : item->childItems())
      collectLoaders(child, out);
  }
  QList<media::MediaLoader *> loaders() {
    QList<media::MediaLoader *> out;
    collectLoaders(m_ui.root(), out);
    return out;
  }
  QQuickItem *field() { return m_ui.find("composerField"); }
  void type(const QString &text) { m_ui.type(text); }

private slots:
  void initTestCase() {
    QVERIFY(m_hs.isValid());
    m_alice = m_hs.registerUser("conv_a");
    m_bob = m_hs.registerUser("conv_b");
    m_room = m_hs.createRoom(m_bob, QJsonObject{{"invite", QJsonArray{m_alice.userId}}});
    m_hs.join(m_alice, m_room);

    // Bob's client uploads and sends a picture.
    m_image = pngBytes(600, 300, QColor("#2F6FEB"));
    // The upload has to come first, as the event only carries the mxc URI it returns.
    const QString mxc = m_hs.upload(m_bob, m_image, QStringLiteral("image/png"), QStringLiteral("plan.png"));
    QVERIFY(mxc.startsWith("mxc://"));
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(m_room) + "/send/m.room.message/img1",
                               QJsonObject{{"msgtype", "m.image"}, {"body", "plan.png"}, {"url", mxc},
                                           {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 600}, {"h", 300}}}},
                               m_bob.accessToken).status, 200);

    auto login = test::libraryLogin(m_hs, m_alice);
    QVERIFY(login.ok());
    // Replaces the registration token, so the media requests below use the same login as the
    // client.
    m_alice.accessToken = login.value().accessToken;
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath("conversation"));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_room), 20000);
    // The program reads the token from secure storage; here the test hands it over.
    const QString token = m_alice.accessToken;
    // Set before the pane loads, since its tiles need a token to fetch media. The lambda keeps its
    // own copy and answers at once.
    media::MediaNetworkAccessManager::instance().setTokenReader(
        [token](bool, QObject *, std::function<void(QString)> done) { done(token); });

    QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                      {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_room}}));
    QVERIFY(m_ui.show());
  }

  void imageOfAnotherClientShowsInItsTile() {
    media::MediaLoader *tile = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          // The loaders are collected afresh on each poll, as the view may still be creating or
          // replacing delegates.
          for (auto *l : loaders())
            if (l->status() == "ready" && l->kind() == "image")
              tile = l;
          return tile != nullptr;
        },
        20000);
    QVERIFY(tile);
    // The tile holds the server's 320 px thumbnail of the picture.
    const QImage shown = QImage::fromData(tile->bytes());
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.width(), 320);
    // The 600x300 picture is laid out at half size, 300x150, independent of the 320 px wide bytes.
    QCOMPARE(tile->tileWidth(), 300.0);
    QCOMPARE(tile->tileHeight(), 150.0);
  }

  void enterSendsShiftEnterBreaksTheLine_data() {
    QTest::addColumn<bool>("sendOnEnter");
    QTest::newRow("send on Enter") << true;
    QTest::newRow("send on Shift+Enter") << false;
  }
  void enterSendsShiftEnterBreaksTheLine() {
    QFETCH(bool, sendOnEnter);
    // The store is shared by the whole process, so the value outlives this row.
    SettingsStore::instance().setSetting(&Settings::sendOnEnter, sendOnEnter);
    QQuickItem *f = field();
    QVERIFY(f);
    f->forceActiveFocus();
    // The timestamp tells this row's message from the previous row's, which would otherwise
    // satisfy the wait on the server.
    const QString marker = QStringLiteral("m%1").arg(QDateTime::currentMSecsSinceEpoch());
    type("**" + marker + "**");
    const Qt::KeyboardModifiers newline = sendOnEnter ? Qt::ShiftModifier : Qt::NoModifier;
    const Qt::KeyboardModifiers send = sendOnEnter ? Qt::NoModifier : Qt::ShiftModifier;
    QTest::keyClick(m_ui.window(), Qt::Key_Return, newline);
    type("two");
    // Both lines still being in the field shows that the first Return did not send.
    QCOMPARE(f->property("text").toString(), "**" + marker + "**\ntwo");
    QTest::keyClick(m_ui.window(), Qt::Key_Return, send);
    QTRY_COMPARE_WITH_TIMEOUT(f->property("text").toString(), QString(), 5000);
    // An empty field doesn't prove that the server has the event, so this polls until the newest
    // message carries the marker.
    QTRY_VERIFY_WITH_TIMEOUT(lastMessage().value("content").toObject().value("body").toString().contains(marker), 20000);
    const QJsonObject c = lastMessage().value("content").toObject();
    QCOMPARE(c.value("body").toString(), "**" + marker + "**\ntwo");
    // The body keeps the Markdown source, while here the asterisks become strong and the single
    // line break becomes a br tag.
    QCOMPARE(c.value("formatted_body").toString(), "<p><strong>" + marker + "</strong><br>\ntwo</p>");
    // One row only, as both would write the same file name.
    if (sendOnEnter)
      QVERIFY(m_ui.shot(QStringLiteral("media-conversation.png")));
  }

  // Tab leaves the text field for the next control and Shift+Tab comes back; Ctrl+Tab types a
  // tab character. Every control met on the way has a name.
  void tabLeavesTheComposer() {
    QQuickItem *f = field();
    QVERIFY(f);
    f->setProperty("text", QString());
    f->forceActiveFocus(Qt::TabFocusReason);
    type(QStringLiteral("ab"));
    m_ui.key(Qt::Key_Tab);
    QQuickItem *next = m_ui.window()->activeFocusItem();
    QVERIFY(next && next != f);
    QCOMPARE(test::accessibleName(next), test::catalogueText("chat.send_message"));
    // Unchanged text shows that Tab moved the focus and was not typed.
    QCOMPARE(f->property("text").toString(), QStringLiteral("ab"));
    // On through the composer's other buttons, each named, to Attach; then back to the field.
    int steps = 1;
    // Steps starts at 1 for the Tab already pressed and counts every further one, so the same
    // number of Backtabs leads back. With Attach as the third stop it ends at 3. The limit of 6
    // ends the loop if Attach is never reached, and the comparison after it then fails.
    while (steps < 6 && test::accessibleName(m_ui.window()->activeFocusItem()) != test::catalogueText("chat.attach_file")) {
      m_ui.key(Qt::Key_Tab);
      ++steps;
      QVERIFY(!test::accessibleName(m_ui.window()->activeFocusItem()).isEmpty());
    }
    QCOMPARE(test::accessibleName(m_ui.window()->activeFocusItem()), test::catalogueText("chat.attach_file"));
    for (int i = 0; i < steps; ++i)
      m_ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(m_ui.window()->activeFocusItem(), f);
    m_ui.key(Qt::Key_Tab, Qt::ControlModifier);
    // The tab landing behind "ab" also shows that the round trip left the text unselected and the
    // cursor at its end.
    QCOMPARE(f->property("text").toString(), QStringLiteral("ab\t"));
    QCOMPARE(m_ui.window()->activeFocusItem(), f);
    // Before the field: the security marks, each named.
    m_ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QQuickItem *before = m_ui.window()->activeFocusItem();
    QVERIFY(before && before != f);
    QVERIFY(!test::accessibleName(before).isEmpty());
    f->setProperty("text", QString());
  }

  void cleanupTestCase() {
    m_ui.reset();
    // The last data row leaves this false in the shared store.
    SettingsStore::instance().setSetting(&Settings::sendOnEnter, true);
  }
};

// The macro creates the application object before the test object, which the harness member needs.
QTEST_MAIN(TestConversationComposer)
#include "test_conversation_composer.moc"
