// Our own HTTP client against the local Synapse: versions, then a password sign-in.
#include "core/http_client.h"
#include "support/homeserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace hv;

// Exercises the shared HTTP client against a running homeserver, with a plain JSON request and
// with password sign-ins that succeed and fail. send() turns the callback interface into a
// blocking call by running the event loop, and the tests inspect the Result it returns. The client
// is reached through one instance, so a token provider set by a test stays in force until that
// test clears it.
class HomeserverLoginTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

  Result<HttpResponse> send(const QString &path, HttpRequestOptions opts) {
    std::optional<Result<HttpResponse>> out;
    HttpClient::instance().request(QUrl(hs.baseUrl() + path), opts, this, [&](Result<HttpResponse> r) { out = r; });
    // Waiting runs the event loop, which the reply needs in order to arrive. After 20 seconds the
    // caller gets an error Result, so it never reads an empty optional.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
      return Error::make(QStringLiteral("no answer in time"));
    return *out;
  }

private slots:
  void initTestCase() { QVERIFY2(hs.isValid(), "homeserver fixture not running"); }

  void readsVersions() {
    std::optional<Result<QJsonDocument>> out;
    HttpClient::instance().getJson(QUrl(hs.baseUrl() + QStringLiteral("/_matrix/client/versions")), {}, this,
                                   [&](Result<QJsonDocument> r) { out = r; });
    QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000);
    QVERIFY(out->ok());
    const QJsonArray versions = out->value().object().value(QLatin1String("versions")).toArray();
    QVERIFY(versions.contains(QStringLiteral("v1.11")) || !versions.isEmpty());
  }

  void signsInRegisteredUser() {
    const test::TestUser user = hs.registerUser(QStringLiteral("login"));
    QVERIFY(!user.userId.isEmpty());
    HttpRequestOptions opts;
    opts.method = "POST";
    // Lets the test compare the status itself. Without this option a rejected request comes back
    // as an error, as wrongPasswordIsAnError shows.
    opts.acceptAnyStatus = true;
    // The request must ask for a refresh token, because the server is not expected to return one
    // otherwise and the check further down needs it.
    opts.body = QJsonDocument(QJsonObject{
                                  {QStringLiteral("type"), QStringLiteral("m.login.password")},
                                  {QStringLiteral("identifier"),
                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                               {QStringLiteral("user"), user.localpart}}},
                                  {QStringLiteral("password"), user.password},
                                  {QStringLiteral("refresh_token"), true},
                              })
                    .toJson();
    auto r = send(QStringLiteral("/_matrix/client/v3/login"), opts);
    QVERIFY(r.ok());
    QCOMPARE(r.value().status, 200);
    const QJsonObject body = QJsonDocument::fromJson(r.value().body).object();
    QCOMPARE(body.value(QLatin1String("user_id")).toString(), user.userId);
    QVERIFY(!body.value(QLatin1String("access_token")).toString().isEmpty());
    QVERIFY(!body.value(QLatin1String("refresh_token")).toString().isEmpty());

    // The token works, and is sent only when a request asks for it.
    const QString token = body.value(QLatin1String("access_token")).toString();
    // The provider is installed before the first whoami request, so the 401 there shows that
    // having a token is not enough: useAccessToken must be set on the request too.
    HttpClient::instance().setAccessTokenProvider([token] { return token; });
    HttpRequestOptions who;
    who.acceptAnyStatus = true;
    QCOMPARE(send(QStringLiteral("/_matrix/client/v3/account/whoami"), who).value().status, 401);
    who.useAccessToken = true;
    auto me = send(QStringLiteral("/_matrix/client/v3/account/whoami"), who);
    QCOMPARE(me.value().status, 200);
    // An empty function removes the provider, so later requests through the shared client cannot
    // pick up this user's token.
    HttpClient::instance().setAccessTokenProvider({});
  }

  void wrongPasswordIsAnError() {
    const test::TestUser user = hs.registerUser(QStringLiteral("wrongpw"));
    HttpRequestOptions opts;
    opts.method = "POST";
    opts.body = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                          {QStringLiteral("user"), user.localpart},
                                          {QStringLiteral("password"), QStringLiteral("not-it")}})
                    .toJson();
    auto r = send(QStringLiteral("/_matrix/client/v3/login"), opts);
    QVERIFY(!r.ok());
    // The server's status survives inside the error, which lets callers tell a refused password
    // from a lost connection.
    QCOMPARE(r.error().httpStatus, 403);
  }
};

QTEST_GUILESS_MAIN(HomeserverLoginTest)
#include "test_homeserver_login.moc"
