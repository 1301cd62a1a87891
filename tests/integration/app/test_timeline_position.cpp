// Where the conversation stands, against the local Synapse: a room with many messages of
// different heights opens with its newest message fully in view — each time the view is made
// anew, and after the user scrolled away in the room before — and a message the user sends
// stays fully in view once it is confirmed. A room opened while the list still moves from the
// wheel in the room before also opens at its newest message.
#include "matrix/client.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

class TestTimelinePosition : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_alice, m_bob;
  QString m_long, m_short;
  std::unique_ptr<matrix::Client> m_client;
  QElapsedTimer m_clock;
  quint64 m_wheelTime = 0;
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};

  QString roomPath(const QString &room) { return m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(room); }
  void fill(const QString &room, int count, const QString &tag) {
    for (int i = 0; i < count; ++i) {
      // Heights differ: one line, a few lines, a long wrapped paragraph.
      QString body = QStringLiteral("%1 message %2").arg(tag).arg(i);
      if (i % 3 == 1)
        body += QStringLiteral("\nsecond line\nthird line");
      if (i % 5 == 2)
        body += QStringLiteral(" ") + QString(QStringLiteral("words that wrap over the width ")).repeated(12);
      QCOMPARE(test::requestJson("PUT", roomPath(room) + QStringLiteral("/send/m.room.message/%1-%2").arg(tag).arg(i),
                                 QJsonObject{{"msgtype", "m.text"}, {"body", body}}, m_bob.accessToken).status,
               200);
    }
  }
  QQuickItem *list() { return m_ui.find(QStringLiteral("timelineList")); }
  QObject *feed() { return m_ui.root()->property("feed").value<QObject *>(); }
  QObject *model() { return feed() ? feed()->property("model").value<QObject *>() : nullptr; }
  QString lastEventId() {
    QObject *m = model();
    const int count = m ? m->property("count").toInt() : 0;
    QString id;
    if (count > 0)
      QMetaObject::invokeMethod(m, "eventIdAt", Q_RETURN_ARG(QString, id), Q_ARG(int, count - 1));
    return id;
  }
  // The newest row exists, is laid out and lies inside the list's viewport, top to bottom.
  bool newestFullyShown(QString *why = nullptr) {
    QQuickItem *l = list();
    if (!l || !QQuickTest::qWaitForPolish(m_ui.window()))
      return false;
    const int count = l->property("count").toInt();
    if (count == 0) {
      if (why)
        *why = QStringLiteral("no rows");
      return false;
    }
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(l, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, count - 1));
    if (!row || row->height() <= 0) {
      if (why)
        *why = QStringLiteral("the newest row is not laid out");
      return false;
    }
    const QPointF top = row->mapToItem(l, QPointF(0, 0));
    const bool inside = top.y() >= -0.5 && top.y() + row->height() <= l->height() + 0.5;
    if (why)
      *why = QStringLiteral("row at %1..%2 in a view of %3 (%4 rows)")
                 .arg(top.y())
                 .arg(top.y() + row->height())
                 .arg(l->height())
                 .arg(count);
    return inside && row->property("eventId").toString() == lastEventId();
  }
  // Open, history loaded, and still in view once everything settled.
  void verifyOpensAtNewest(const QString &what) {
    QTRY_VERIFY_WITH_TIMEOUT(feed() && !feed()->property("loadingHistory").toBool() &&
                                 model()->property("count").toInt() > 40,
                             20000);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(newestFullyShown(&why), qPrintable(what + ": " + why), 10000);
    // Nothing moves it away later (rows finishing their layout, late pages).
    QTest::qWait(300);
    QVERIFY2(newestFullyShown(&why), qPrintable(what + " later: " + why));
  }
  // Wheel turns upwards over the list, as a person scrolls back in the history; the list goes on
  // moving a while after the last turn (`settled`: until it stops).
  void scrollUp(bool settled = true) {
    QQuickItem *l = list();
    const QPointF at = l->mapToScene(QPointF(l->width() / 2, l->height() / 2));
    // Flickable measures wheel speed by the events' own times: evenly spaced ones give the same
    // flick on a loaded machine as on an idle one (the measured clock made a stalled test's
    // turns look slow, too slow to flick). Each turn of the helper starts well after the last.
    m_wheelTime = qMax(m_wheelTime + 1000, quint64(m_clock.elapsed()));
    for (int i = 0; i < 4; ++i) {
      if (i > 0)
        QTest::qWait(20);
      QWheelEvent ev(at, m_ui.window()->mapToGlobal(at), QPoint(0, 0), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
      ev.setTimestamp(m_wheelTime += 20);
      QGuiApplication::sendEvent(m_ui.window(), &ev);
    }
    if (!settled) {
      // Read at once: the last turn (re)starts the flick, and a stalled machine could otherwise
      // see it end before the check.
      QVERIFY(l->property("moving").toBool());
      return;
    }
    QTRY_VERIFY(!l->property("atYEnd").toBool());
    QTRY_VERIFY(!l->property("moving").toBool());
    QVERIFY(!l->property("atYEnd").toBool());
  }

private slots:
  void initTestCase() {
    m_clock.start();
    QVERIFY(m_hs.isValid());
    m_alice = m_hs.registerUser("pos_a");
    m_bob = m_hs.registerUser("pos_b");
    m_long = m_hs.createRoom(m_bob, QJsonObject{{"invite", QJsonArray{m_alice.userId}}, {"name", "Long"}});
    m_short = m_hs.createRoom(m_bob, QJsonObject{{"invite", QJsonArray{m_alice.userId}}, {"name", "Short"}});
    m_hs.join(m_alice, m_long);
    m_hs.join(m_alice, m_short);
    // Both rooms are complete before the client signs in, so it meets the messages as existing
    // history and not as live traffic.
    fill(m_long, 70, QStringLiteral("long"));
    fill(m_short, 45, QStringLiteral("short"));

    auto login = test::libraryLogin(m_hs, m_alice);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath("position"));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_long) && m_client->room(m_short), 20000);
  }

  void opensAtTheNewestMessageEveryTime() {
    // Even rounds open the long room and odd ones the short room, four times each. reset() drops
    // the pane but the client lives on, so later rounds open rooms it already knows.
    for (int i = 0; i < 8; ++i) {
      const QString room = i % 2 ? m_short : m_long;
      m_ui.reset();
      QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                        {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", room}}));
      QVERIFY(m_ui.show());
      verifyOpensAtNewest(QStringLiteral("opening %1").arg(i));
    }
  }

  void anotherRoomOpensAtItsNewestAfterScrollingUp_data() {
    QTest::addColumn<bool>("settled");
    QTest::newRow("once the list stopped") << true;
    // The room changes while the list still moves from the wheel.
    QTest::newRow("while the list moves") << false;
  }
  void anotherRoomOpensAtItsNewestAfterScrollingUp() {
    QFETCH(bool, settled);
    m_ui.reset();
    QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                      {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_long}}));
    QVERIFY(m_ui.show());
    verifyOpensAtNewest(QStringLiteral("first room"));
    for (int i = 0; i < 3; ++i) {
      scrollUp(settled);
      m_ui.root()->setProperty("roomId", i % 2 ? m_long : m_short);
      verifyOpensAtNewest(QStringLiteral("switch %1").arg(i));
    }
  }

  void ownMessageStaysFullyInView_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolledAway");
    QTest::newRow("one line") << QStringLiteral("a short reply") << false;
    QTest::newRow("several lines") << QStringLiteral("first\nsecond\nthird\nfourth") << false;
    QTest::newRow("long paragraph") << QString(QStringLiteral("a long answer that wraps ")).repeated(20) << false;
    QTest::newRow("after scrolling up") << QStringLiteral("sent from further up") << true;
  }
  void ownMessageStaysFullyInView() {
    QFETCH(QString, text);
    QFETCH(bool, scrolledAway);
    // Reuses the pane if it already shows the long room, as it does from the second data row on
    // when all rows run in order.
    if (!m_ui.window() || m_ui.root()->property("roomId").toString() != m_long) {
      m_ui.reset();
      QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 640),
                        {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_long}}));
      QVERIFY(m_ui.show());
    }
    verifyOpensAtNewest(QStringLiteral("before sending"));
    if (scrolledAway)
      scrollUp();
    QQuickItem *field = m_ui.find(QStringLiteral("composerField"));
    QVERIFY(field);
    field->forceActiveFocus();
    // The time in milliseconds makes the text unique, so a message from an earlier row cannot
    // satisfy the check below.
    const QString marker = QStringLiteral(" #%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QStringList lines = (text + marker).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Shift+Return breaks the line and plain Return sends. Four lines therefore take three
      // Shift+Return presses and one final Return.
      if (i > 0)
        m_ui.key(Qt::Key_Return, Qt::ShiftModifier);
      m_ui.type(lines[i]);
    }
    m_ui.key(Qt::Key_Return);
    // Confirmed by the server: the newest row is the sent event, not its local echo.
    QTRY_VERIFY_WITH_TIMEOUT(lastEventId().startsWith(QLatin1Char('$')) && [&] {
      // The room must agree with the view: no echo is pending and the last body equals the typed
      // text, line breaks included.
      const matrix::Room *r = m_client->room(m_long);
      return r && r->localEchoes().isEmpty() && test::bodies(*r).last() == text + marker;
    }(), 20000);
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(newestFullyShown(&why), qPrintable(why), 10000);
    QTest::qWait(300);
    QVERIFY2(newestFullyShown(&why), qPrintable(QStringLiteral("later: ") + why));
  }

  void cleanupTestCase() {
    // The pane goes first, so nothing on screen still uses the client while it stops.
    m_ui.reset();
    if (m_client)
      m_client->stop();
  }
};

QTEST_MAIN(TestTimelinePosition)
#include "test_timeline_position.moc"
