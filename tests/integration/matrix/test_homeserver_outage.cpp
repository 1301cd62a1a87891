// A private homeserver stopped and started again under a running client: the sync loop goes
// through its reconnect states and resumes, and a message sent during the outage stays queued
// and reaches the room exactly once.
#include "matrix/events.h"
#include "matrix_test_util.h"

#include <QProcess>
#include <QTcpServer>

using namespace hv;
using namespace hv::matrix;

// One scenario drives a private server and a client through an outage. initTestCase fixes the port
// and starts the server; the test method logs in, syncs, stops the server, queues a message,
// starts the server again on the same directory and port, and checks first the client's timeline
// and then the server's own history. The directory and port are shared state: the client keeps the
// base URL it was built with, so the server has to come back at the same address with the same
// data.
class HomeserverOutageTest : public QObject {
  Q_OBJECT
  QString dir;
  int port = 0;
  test::TestHomeserver hs{QString()};

  // Runs the server script and waits for it to exit; an exit code of 0 counts as started. The
  // method relies on the dir and port set in initTestCase.
  bool startAgain() {
    return QProcess::execute(qEnvironmentVariable("HALVION_HOMESERVER_SCRIPT"),
                             {QStringLiteral("start"), QStringLiteral("--dir"), dir, QStringLiteral("--port"),
                              QString::number(port)}) == 0;
  }

private slots:
  void initTestCase() {
    dir = qEnvironmentVariable("HALVION_DATA_DIR", QDir::tempPath()) + QStringLiteral("/outage-hs");
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number is kept for the restart, and the probe
    // is closed so that the server can bind it.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
    probe.close();
    hs = test::TestHomeserver::startPrivate(dir, {QStringLiteral("--port"), QString::number(port)});
    QVERIFY2(hs.isValid(), "private homeserver did not start");
  }

  void queuedSendSurvivesOutageAndIsSentOnce() {
    const test::TestUser me = hs.registerUser(QStringLiteral("outme"));
    const test::TestUser other = hs.registerUser(QStringLiteral("outother"));
    auto login = test::libraryLogin(hs, me);
    QVERIFY2(login.ok(), test::why(login).constData());
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    hs.sendText(other, roomId, QStringLiteral("before"));

    auto client = test::makeClient(hs, login.value(), test::freshStorePath(QStringLiteral("outage")));
    QList<SyncState> states;
    QObject scope;
    connect(client.get(), &Client::syncStateChanged, &scope, [&](SyncState s, SyncState) { states.append(s); });
    client->start();
    QVERIFY(test::waitForState(*client, SyncState::Syncing));
    Room *r = client->room(roomId);
    QVERIFY(r);
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r).count(QStringLiteral("before")), 1, 20000);

    hs.stop();
    QVERIFY(QTest::qWaitFor([&] { return client->syncState() == SyncState::Reconnecting; }, 60000));
    const QString txn = client->sendText(roomId, QStringLiteral("during outage"));
    // At least one attempt together with the Queued state shows that a send was tried during the
    // outage and the message went back to waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!r->localEchoes().isEmpty() && r->localEchoes().first().attempts >= 1 &&
                                 r->localEchoes().first().state == DeliveryState::Queued,
                             20000);
    QTest::qWait(2500); // a few failed attempts, all with the same transaction ID
    QVERIFY(r->localEchoes().first().state != DeliveryState::Failed);

    QVERIFY(startAgain());
    QVERIFY(test::waitForState(*client, SyncState::Syncing, 90000));
    // Waiting for the echo to go before the other user writes fixes the order compared below:
    // before, during outage, after.
    QTRY_VERIFY_WITH_TIMEOUT(r->localEchoes().isEmpty(), 90000);
    hs.sendText(other, roomId, QStringLiteral("after"));
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r).count(QStringLiteral("after")), 1, 30000);
    QCOMPARE(test::bodies(*r), (QStringList{QStringLiteral("before"), QStringLiteral("during outage"), QStringLiteral("after")}));
    QVERIFY(states.contains(SyncState::Reconnecting));

    // The server holds the message exactly once.
    const auto page = test::requestJson(
        "GET",
        hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=50")
                           .arg(QString::fromUtf8(QUrl::toPercentEncoding(roomId))),
        {}, me.accessToken);
    // Counted in the server's raw events, so a duplicate would show even if the client's timeline
    // had merged it.
    int copies = 0;
    for (const QJsonValue &v : page.body.value(QLatin1String("chunk")).toArray())
      if (eventContent(v.toObject()).value(QLatin1String("body")).toString() == QLatin1String("during outage"))
        ++copies;
    QCOMPARE(copies, 1);
    Q_UNUSED(txn);
    client->stop();
  }

  void cleanupTestCase() {
    if (!dir.isEmpty())
      hs.stop();
  }
};

QTEST_GUILESS_MAIN(HomeserverOutageTest)
#include "test_homeserver_outage.moc"
