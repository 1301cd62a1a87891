// A room whose first history page does not come (the homeserver is slow or gone) shows its
// spinner at the top of the conversation only while that top is in view: scrolled out of sight
// it would still step the shared animation clock, redrawing the whole window ten times a second.
// Against the local Synapse, behind a proxy that never answers the history requests.
#include "matrix/client.h"
#include "support/fault_proxy.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

class TestHistorySpinner : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};

  QQuickItem *list() { return m_ui.find(QStringLiteral("timelineList")); }
  QObject *feed() { return m_ui.root()->property("feed").value<QObject *>(); }
  bool animating(QQuickItem *spinner) { return spinner && spinner->property("animating").toBool(); }

private slots:
  void spinsOnlyWhileInView() {
    QVERIFY(m_hs.isValid());
    const TestUser alice = m_hs.registerUser("spin_a"), bob = m_hs.registerUser("spin_b");
    const QString room = m_hs.createRoom(bob, QJsonObject{{"invite", QJsonArray{alice.userId}}, {"name", "Slow"}});
    m_hs.join(alice, room);
    // More than a sync's window, and taller than the view.
    for (int i = 0; i < 40; ++i)
      m_hs.sendText(bob, room, QStringLiteral("message %1\nsecond line\nthird line").arg(i));

    test::FaultProxy proxy(m_hs.baseUrl());
    QVERIFY(proxy.isListening());
    proxy.inject(QStringLiteral("/messages"), test::ProxyFault::stall(), -1);
    auto login = test::libraryLogin(m_hs, alice);
    QVERIFY(login.ok());
    matrix::ClientOptions o;
    o.baseUrl = proxy.baseUrl();
    o.userId = login.value().userId;
    o.deviceId = login.value().deviceId;
    o.accessToken = login.value().accessToken;
    o.storePath = test::freshStorePath("spinner");
    matrix::Client client(o);
    client.start();
    QVERIFY(test::waitForState(client, matrix::SyncState::Syncing));
    QTRY_VERIFY_WITH_TIMEOUT(client.room(room) && client.room(room)->timeline().size() >= 20, 20000);

    QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                      {{"client", QVariant::fromValue<QObject *>(&client)}, {"roomId", room}}));
    QVERIFY(m_ui.show());
    // Opened at the newest message while the first history page is asked for and never comes.
    QTRY_VERIFY_WITH_TIMEOUT(feed() && feed()->property("loadingHistory").toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(proxy.seen(QStringLiteral("/messages")) > 0, 20000);
    QQuickItem *l = list();
    QVERIFY(l);
    QTRY_VERIFY_WITH_TIMEOUT(l->property("count").toInt() >= 20 && l->property("atYEnd").toBool(), 20000);
    QVERIFY(QQuickTest::qWaitForPolish(m_ui.window()));
    QQuickItem *spinner = m_ui.find(QStringLiteral("historySpinner"));
    QVERIFY(spinner);
    QVERIFY2(!l->property("atYBeginning").toBool(), "the conversation fits the view: nothing to scroll");
    QTRY_VERIFY(!animating(spinner));

    // Back at the top the spinner shows and turns; away again, it stops.
    QMetaObject::invokeMethod(l, "positionViewAtBeginning");
    QTRY_VERIFY(l->property("atYBeginning").toBool());
    QTRY_VERIFY(animating(spinner));
    m_ui.shot(QStringLiteral("history_spinner_top.png"));
    QMetaObject::invokeMethod(l, "positionViewAtEnd");
    QTRY_VERIFY(l->property("atYEnd").toBool());
    QTRY_VERIFY(!animating(spinner));
    QVERIFY(feed()->property("loadingHistory").toBool());
    m_ui.reset();
  }
};

QTEST_MAIN(TestHistorySpinner)
#include "test_history_spinner.moc"
