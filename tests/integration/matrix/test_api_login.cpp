// The HTTP layer against the local homeserver: sign-in, typed errors, the request gate, token
// refresh on an expired token, endpoint fallback and the logged-out signal.
#include "matrix_test_util.h"

using namespace hv;
using namespace hv::matrix;

namespace {

// Holds every request until released; counts answers.
class HoldingGate : public RequestGate {
public:
  // Starts true, so a gate installed before the first request catches that request. release()
  // turns it off, and nothing here turns it back on.
  bool holding = true;
  QList<std::function<void()>> held;
  QList<int> answers;
  // The request goes out only when `proceed` runs, so storing the closure is what holds it back.
  // Closures queue in arrival order; after release() later requests pass straight through.
  void beforeSend(const QUrl &, std::function<void()> proceed) override {
    if (holding)
      held.append(std::move(proceed));
    else
      proceed();
  }
  // Keeps the HTTP status of each reported answer in order, so one successful request leaves
  // exactly {200}.
  void afterAnswer(const QUrl &, const ApiResponse &a) override { answers.append(a.status); }
  void release() {
    holding = false;
    // A released request may start another one, which enters beforeSend() again. Clearing
    // `holding` first lets that one pass, and moving the list out keeps the loop from walking a
    // list that could change under it.
    auto h = std::move(held);
    held.clear();
    for (auto &p : h)
      p();
  }
};

} // namespace

// Each test builds its own MatrixApi, so tokens, gates and refresh callbacks never leak from one
// test to the next. Only the homeserver handle is shared, and tests that need an account register
// one themselves.
class ApiLoginTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

  // Asks the server which account the current access token belongs to, which makes it the cheapest
  // check that a token is accepted or rejected.
  Result<QJsonObject> whoami(MatrixApi &api) {
    return test::await([&](auto cb) {
      ApiRequest r;
      r.path = QStringLiteral("/_matrix/client/v3/account/whoami");
      api.request(r, cb);
    });
  }

private slots:
  // A failed check in initTestCase makes QtTest skip the test functions, so a missing server gives
  // one clear message instead of a row of timeouts.
  void initTestCase() { QVERIFY2(hs.isValid(), "homeserver fixture not running"); }

  void loginYieldsWorkingTokens() {
    const test::TestUser u = hs.registerUser(QStringLiteral("apilogin"));
    auto login = test::libraryLogin(hs, u);
    QVERIFY2(login.ok(), test::why(login).constData());
    QCOMPARE(login.value().userId, u.userId);
    QVERIFY(!login.value().deviceId.isEmpty());
    // The refresh tests below feed this token back to the server, so they depend on the login
    // returning one.
    QVERIFY(!login.value().refreshToken.isEmpty());
    MatrixApi api(hs.baseUrl());
    api.setAccessToken(login.value().accessToken);
    // A token that merely looks right is not enough: the server has to accept it and name the same
    // user.
    auto me = whoami(api);
    QVERIFY(me.ok());
    QCOMPARE(me.value().value(QLatin1String("user_id")).toString(), u.userId);
  }

  // Each row gives the password, the path and the expected status and code. Both rows post the
  // same login body; in the second the path is already unknown, so the password plays no part.
  void errorsAreTyped_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("wrong password") << "not-it" << "/_matrix/client/v3/login" << 403 << "M_FORBIDDEN";
    QTest::newRow("unknown endpoint") << "" << "/_matrix/client/v3/no_such_thing" << 404 << "M_UNRECOGNIZED";
  }
  void errorsAreTyped() {
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);
    // The account really exists, so in the first row the password is the only thing wrong with the
    // request.
    const test::TestUser u = hs.registerUser(QStringLiteral("apierr"));
    MatrixApi api(hs.baseUrl());
    auto r = test::await([&](auto cb) {
      ApiRequest req;
      req.method = "POST";
      req.path = path;
      req.authenticated = false;
      req.body = QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                             {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                        {QStringLiteral("user"), u.localpart}}},
                             {QStringLiteral("password"), password}};
      api.request(req, cb);
    });
    QVERIFY(!r.ok());
    QCOMPARE(r.error().httpStatus, status);
    QCOMPARE(r.error().code, code);
  }

  void unrecognisedPathFallsBack() {
    MatrixApi api(hs.baseUrl());
    auto r = test::await([&](auto cb) {
      ApiRequest req;
      req.path = QStringLiteral("/_matrix/client/v3/no_such_versions");
      // The first path is unknown to the server, like the 404 M_UNRECOGNIZED row above, so a
      // successful answer can only have come from this second path.
      req.fallbackPaths = {QStringLiteral("/_matrix/client/versions")};
      req.authenticated = false;
      api.request(req, cb);
    });
    QVERIFY2(r.ok(), test::why(r).constData());
    QVERIFY(r.value().contains(QLatin1String("versions")));
  }

  void gateHoldsRequestsUntilReleased() {
    // Declared before `api`, which keeps a plain pointer to it: locals are destroyed in reverse
    // order, so the gate outlives its user.
    HoldingGate gate;
    MatrixApi api(hs.baseUrl());
    api.setRequestGate(&gate);
    std::optional<Result<QJsonObject>> out;
    ApiRequest req;
    req.path = QStringLiteral("/_matrix/client/versions");
    req.authenticated = false;
    api.request(req, [&](Result<QJsonObject> r) { out = r; });
    // Runs the event loop long enough for a request that was not held to reach the local server
    // and answer. Without this wait the empty result below would prove nothing.
    QTest::qWait(300);
    QVERIFY(!out.has_value());
    QCOMPARE(gate.held.size(), 1);
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 10000);
    QVERIFY(out->ok());
    QCOMPARE(gate.answers, QList<int>{200});
  }

  // The refresh endpoint rotates the pair; once the new token is used, the old refresh token is dead.
  void refreshRotatesTokens() {
    const test::TestUser u = hs.registerUser(QStringLiteral("apirefresh"));
    auto login = test::libraryLogin(hs, u);
    QVERIFY(login.ok());
    MatrixApi api(hs.baseUrl());
    std::optional<Result<RefreshedTokens>> first, again;
    Client::refreshAccessToken(&api, login.value().refreshToken, [&](Result<RefreshedTokens> r) { first = r; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
    QVERIFY2(first->ok(), test::why(*first).constData());
    QVERIFY(first->value().accessToken != login.value().accessToken);
    QVERIFY(first->value().refreshToken != login.value().refreshToken);
    // Using the new access token retires the old refresh token.
    MatrixApi user(hs.baseUrl());
    user.setAccessToken(first->value().accessToken);
    QVERIFY(whoami(user).ok());
    // Sends the original refresh token a second time, not the rotated one from `first`.
    Client::refreshAccessToken(&api, login.value().refreshToken, [&](Result<RefreshedTokens> r) { again = r; });
    QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 20000);
    QVERIFY(!again->ok());
    QVERIFY(again->error().httpStatus > 0); // a Matrix error: the session would end
  }

  // A request with a dead access token calls the refresh callback once (concurrent requests
  // share it) and is retried with the new token.
  void expiredTokenIsRefreshedOnce() {
    const test::TestUser u = hs.registerUser(QStringLiteral("apiexpire"));
    auto login = test::libraryLogin(hs, u);
    QVERIFY(login.ok());
    MatrixApi api(hs.baseUrl());
    api.setAccessToken(QStringLiteral("syt_not_a_valid_token"));
    api.setRefreshToken(login.value().refreshToken);
    int calls = 0;
    // The refresh goes through a second MatrixApi without tokens or a refresh callback, so it
    // cannot get caught up with the requests on `api` that are waiting for its result.
    MatrixApi bare(hs.baseUrl());
    api.setTokenRefreshFunction([&](const QString &rt, std::function<void(Result<RefreshedTokens>)> done) {
      ++calls;
      Client::refreshAccessToken(&bare, rt, std::move(done));
    });
    QSignalSpy loggedOut(&api, &MatrixApi::sessionLoggedOut);
    std::optional<Result<QJsonObject>> a, b;
    ApiRequest req;
    req.path = QStringLiteral("/_matrix/client/v3/account/whoami");
    // Both requests start before the event loop runs again, so neither can see a refreshed token.
    // That is what makes the single refresh call below meaningful.
    api.request(req, [&](Result<QJsonObject> r) { a = r; });
    api.request(req, [&](Result<QJsonObject> r) { b = r; });
    QTRY_VERIFY_WITH_TIMEOUT(a.has_value() && b.has_value(), 20000);
    QVERIFY2(a->ok(), test::why(*a).constData());
    QVERIFY(b->ok());
    QCOMPARE(a->value().value(QLatin1String("user_id")).toString(), u.userId);
    QCOMPARE(calls, 1);
    QCOMPARE(loggedOut.count(), 0);
    // The rotated refresh token has to be stored too, because the old one stops working once the
    // new access token is used.
    QVERIFY(api.refreshToken() != login.value().refreshToken);
  }

  void rejectedTokenWithoutRefreshLogsOut() {
    MatrixApi api(hs.baseUrl());
    api.setAccessToken(QStringLiteral("syt_not_a_valid_token"));
    // A spy records only signals emitted after it is created, so it has to exist before the
    // request. With no refresh token or callback set, the rejection goes straight to the caller
    // and the signal.
    QSignalSpy loggedOut(&api, &MatrixApi::sessionLoggedOut);
    auto r = whoami(api);
    QVERIFY(!r.ok());
    QCOMPARE(r.error().code, QStringLiteral("M_UNKNOWN_TOKEN"));
    QCOMPARE(loggedOut.count(), 1);
  }
};

QTEST_GUILESS_MAIN(ApiLoginTest)
#include "test_api_login.moc"
