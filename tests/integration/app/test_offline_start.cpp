// Starting with a saved session while the homeserver is down: the messenger shows from its cache
// with the offline state (no failure dialog), and once the server is back it reconnects, loads
// the server configuration and syncs without anyone pressing Retry. Also: the shared HTTP client
// sends the session's token to requests that ask for it.
#include "../matrix/matrix_test_util.h"
#include "core/http_client.h"
#include "core/kv_store.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/session.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {

// Runs a ClientRoot from a saved session while a private homeserver is up, stopped and started
// again. storeSession saves a login as the fallback session and waits for the asynchronous result;
// each ClientRoot then picks its account up from there. initTestCase has to run first, because it
// sets the directory and port that startAgain reuses. The tests share the server, the KvStore and
// the session cache, so the offline test clears the latter two before saving its own login. The
// last test is a table over error values and contacts no server.
bool storeSession(const TestHomeserver &hs, const matrix::LoginResult &l) {
  QObject ctx;
  // Empty means no answer yet, which differs from a stored false. After ten seconds without an
  // answer, qWaitFor gives false and the && keeps *ok from being read.
  std::optional<bool> ok;
  // An empty refresh token is passed on as nullopt, so a login without one is not saved as having
  // an empty token.
  session::setFallbackSession(l.accessToken, l.deviceId, l.userId, hs.baseUrl(),
                              l.refreshToken.isEmpty() ? std::nullopt : std::optional<QString>(l.refreshToken), &ctx,
                              [&](Result<Unit> r) { ok = r.ok(); });
  return QTest::qWaitFor([&] { return ok.has_value(); }, 10000) && *ok;
}

} // namespace

class OfflineStartTest : public QObject {
  Q_OBJECT
  QString m_dir;
  // Chosen once in initTestCase and kept for the restart: the saved session holds the base URL, so
  // the server must come back on the same port.
  int m_port = 0;
  TestHomeserver m_hs{QString()};

  // Blocks until the script exits; a crash or a script that cannot be run also gives a non-zero
  // result, hence false. The same directory is passed because the test goes on using the accounts
  // and the room made before the stop.
  bool startAgain() {
    return QProcess::execute(qEnvironmentVariable("HALVION_HOMESERVER_SCRIPT"),
                             {QStringLiteral("start"), QStringLiteral("--dir"), m_dir, QStringLiteral("--port"),
                              QString::number(m_port)}) == 0;
  }

private slots:
  void initTestCase() {
    client::setPageLoader([](const QString &) {});
    m_dir = qEnvironmentVariable("HALVION_DATA_DIR", QDir::tempPath()) + QStringLiteral("/offline-start-hs");
    // Listening on port 0 lets the system pick a free port. The probe must be closed before the
    // homeserver starts, or the server could not bind to that port.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
    probe.close();
    m_hs = TestHomeserver::startPrivate(m_dir, {QStringLiteral("--port"), QString::number(m_port)});
    QVERIFY2(m_hs.isValid(), "private homeserver did not start");
    // A sync cache left by an earlier run belongs to another account.
    client::clearClientDatabases();
    KvStore::instance().clear();
    session::resetSessionCache();
  }
  void cleanupTestCase() { m_hs.stop(); }

  // whoami names the owner of the token it receives, so a matching user_id shows that the stored
  // token went out with the request. The test itself never puts the token into the options.
  void httpClientSendsTheSessionToken() {
    const TestUser u = m_hs.registerUser(QStringLiteral("token"));
    const auto login = libraryLogin(m_hs, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(m_hs, login.value()));
    session::installHttpAccessTokenProvider();
    HttpRequestOptions opts;
    opts.useAccessToken = true;
    std::optional<Result<QJsonDocument>> got;
    HttpClient::instance().getJson(QUrl(m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/account/whoami")), opts, this,
                                   [&](Result<QJsonDocument> r) { got = r; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
    // error() is read only when the result is a failure.
    QVERIFY2(got->ok(), got->ok() ? "" : qPrintable(got->error().message));
    QCOMPARE(got->value().object().value("user_id").toString(), u.userId);
  }

  void startsOfflineFromTheCacheAndReconnects() {
    KvStore::instance().clear();
    session::resetSessionCache();
    const TestUser me = m_hs.registerUser(QStringLiteral("offme"));
    const TestUser other = m_hs.registerUser(QStringLiteral("offother"));
    const QString roomId = m_hs.createRoom(other, QJsonObject{{"name", "Offline room"}, {"invite", QJsonArray{me.userId}}});
    m_hs.join(me, roomId);
    m_hs.sendText(other, roomId, QStringLiteral("cached"));
    const auto login = libraryLogin(m_hs, me);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(m_hs, login.value()));

    // A first run fills the sync cache.
    {
      // This run lives in its own scope, so it is destroyed before the server stops and the second
      // ClientRoot has to work from what was stored.
      client::ClientRoot first;
      first.begin();
      QTRY_COMPARE_WITH_TIMEOUT(first.phase(), QStringLiteral("ready"), 60000);
      // The ready phase alone does not promise that the message has arrived, so the room and its
      // text are awaited separately. The pointer is tested first because the room may not be there
      // yet.
      QTRY_VERIFY_WITH_TIMEOUT(first.client()->room(roomId) && bodies(*first.client()->room(roomId)).contains("cached"),
                               30000);
      QTRY_VERIFY_WITH_TIMEOUT(first.serverConfigsLoaded(), 30000);
      QCOMPARE(first.homeserverMode(), QStringLiteral("generic_matrix"));
      QCOMPARE(first.connectionState(), QStringLiteral("online"));
      first.client()->stop();
    }

    m_hs.stop();
    client::ClientRoot root;
    root.begin();
    // The messenger shows what the cache holds, with the offline state, and no dialog.
    QTRY_COMPARE_WITH_TIMEOUT(root.phase(), QStringLiteral("ready"), 60000);
    QCOMPARE(root.errorText(), QString());
    QCOMPARE(root.connectionState(), QStringLiteral("offline"));
    QVERIFY(root.client()->room(roomId));
    QVERIFY(bodies(*root.client()->room(roomId)).contains("cached"));
    // Still false here, which shows that the ready phase was reached without the server's
    // configuration.
    QVERIFY(!root.serverConfigsLoaded());
    // A failing sync may be seen in either state, depending on when the poll looks. The phase is
    // checked again afterwards, since the failure must not take the messenger away from ready.
    QTRY_VERIFY_WITH_TIMEOUT(root.client()->syncState() == matrix::SyncState::Reconnecting ||
                                 root.client()->syncState() == matrix::SyncState::Error,
                             30000);
    QCOMPARE(root.phase(), QStringLiteral("ready"));

    // The network returns: the client goes back online on its own.
    QVERIFY(startAgain());
    // Nothing in the test triggers the reconnect, so the long limit leaves room for the client's
    // own retry timing.
    QTRY_COMPARE_WITH_TIMEOUT(root.connectionState(), QStringLiteral("online"), 90000);
    QTRY_COMPARE_WITH_TIMEOUT(root.syncState(), QStringLiteral("SYNCING"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(root.serverConfigsLoaded(), 30000);
    // A message sent only now cannot come from the cache, so its arrival proves that the sync
    // really delivers again.
    m_hs.sendText(other, roomId, QStringLiteral("after the outage"));
    QTRY_VERIFY_WITH_TIMEOUT(bodies(*root.client()->room(roomId)).contains("after the outage"), 60000);
    QCOMPARE(root.phase(), QStringLiteral("ready"));
    root.client()->stop();
  }

  // Which first-sync failures end the start with the dialog: only a server that answers wrongly.
  void startFailureIsForWrongAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<bool>("startFailure");
    // Status 0 means there was no HTTP status, so the code has to decide: "network" and "timeout"
    // count as unreachable, while "invalid_json" in the last row is a start failure.
    QTest::newRow("no answer") << 0 << "network" << true << false;
    QTest::newRow("timed out") << 0 << "timeout" << true << false;
    QTest::newRow("gateway") << 502 << "" << true << false;
    QTest::newRow("unavailable") << 503 << "" << true << false;
    // This row and the next are neither unreachable nor a start failure, so the two predicates are
    // not opposites and both need their own column.
    QTest::newRow("rate limited") << 429 << "M_LIMIT_EXCEEDED" << false << false;
    QTest::newRow("token rejected") << 401 << "M_UNKNOWN_TOKEN" << false << false;
    QTest::newRow("not found") << 404 << "M_UNRECOGNIZED" << false << true;
    QTest::newRow("refused") << 403 << "M_FORBIDDEN" << false << true;
    // 500 counts as an answer from the server and ends the start, unlike 502 and 503 above, which
    // count as unreachable.
    QTest::newRow("server error") << 500 << "M_UNKNOWN" << false << true;
    QTest::newRow("not a sync answer") << 0 << "invalid_json" << false << true;
  }
  void startFailureIsForWrongAnswers() {
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(bool, unreachable);
    QFETCH(bool, startFailure);
    const Error e = Error::make(QStringLiteral("x"), code, status);
    QCOMPARE(client::isUnreachable(e), unreachable);
    QCOMPARE(client::isStartFailure(e), startFailure);
  }
};

QTEST_GUILESS_MAIN(OfflineStartTest)
#include "test_offline_start.moc"
