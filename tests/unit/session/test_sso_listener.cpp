// The loopback listener that receives the login token from the browser: only the one path
// with its random state and a token is an answer, it answers once, and it gives up after its
// time-out.
#include "session/sso_login.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace hv::auth;

namespace {

struct Answer {
  int status = 0; // 0: no HTTP answer
  QByteArray body;
};

// Sends one GET and blocks until it ends. The nested event loop keeps this thread's events flowing
// meanwhile. A reply without a status code, such as a refused connection or a time-out, has no
// such attribute, and toInt() turns that into 0.
Answer get(const QString &url) {
  // Created on the first call, when the application object of QTEST_MAIN already exists.
  static QNetworkAccessManager nam;
  QNetworkRequest req{QUrl(url)};
  // A request that stalls for 5 seconds is aborted and still emits finished, so the loop below
  // cannot hang.
  req.setTransferTimeout(5000);
  QNetworkReply *r = nam.get(req);
  QEventLoop loop;
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  Answer a{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll()};
  r->deleteLater();
  return a;
}

QString origin(const QString &redirectUrl) {
  const QUrl u(redirectUrl);
  return QStringLiteral("http://127.0.0.1:%1").arg(u.port());
}

} // namespace

class TestSsoListener : public QObject {
  Q_OBJECT
private slots:
  void redirectAddresses_data() {
    QTest::addColumn<QString>("idp");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server's own page")
        << "" << "https://hs.example/_matrix/client/v3/login/sso/redirect?redirectUrl=http%3A%2F%2F127.0.0.1%3A5%2Fsso%2Fab";
    QTest::newRow("one provider")
        << "oidc-x" << "https://hs.example/_matrix/client/v3/login/sso/redirect/oidc-x?redirectUrl=http%3A%2F%2F127.0.0.1%3A5%2Fsso%2Fab";
    // Left unescaped, the slash would start a new path segment and the question mark would start
    // the query.
    QTest::newRow("provider ID is escaped")
        << "a/b?c" << "https://hs.example/_matrix/client/v3/login/sso/redirect/a%2Fb%3Fc?redirectUrl=http%3A%2F%2F127.0.0.1%3A5%2Fsso%2Fab";
  }
  void redirectAddresses() {
    QFETCH(QString, idp);
    QFETCH(QString, expected);
    // The server address ends in a slash, yet the expected addresses have no double one. Full
    // encoding keeps the escapes visible in the comparison.
    QCOMPARE(ssoRedirectUrl(QStringLiteral("https://hs.example/"), QStringLiteral("http://127.0.0.1:5/sso/ab"), idp)
                 .toString(QUrl::FullyEncoded),
             expected);
  }

  // Of the three entries the one without an id is dropped, which leaves two. The last has no name
  // and shows its id, gh, in its place.
  void providersOfTheFlow() {
    const QJsonObject flow = QJsonDocument::fromJson(R"({"type":"m.login.sso","identity_providers":[
        {"id":"cas","name":"CAS"},{"name":"no id"},{"id":"gh"}]})").object();
    const QList<IdentityProvider> idps = identityProviders(flow);
    QCOMPARE(idps.size(), 2);
    QCOMPARE(idps.at(0).name, QStringLiteral("CAS"));
    QCOMPARE(idps.at(1).id, QStringLiteral("gh"));
    QCOMPARE(idps.at(1).name, QStringLiteral("gh"));
  }

  // Requests that must not end the login, then the one that does.
  void onlyTheStatePathWithATokenIsAnswered_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("wrong state") << "/sso/0123456789abcdef0123456789abcdef?loginToken=evil";
    // One extra character after the right state: the whole path segment has to match, not just its
    // start.
    QTest::newRow("state prefix") << "/sso/{state}x?loginToken=evil";
    QTest::newRow("no token") << "/sso/{state}";
    QTest::newRow("empty token") << "/sso/{state}?loginToken=";
    QTest::newRow("other path") << "/favicon.ico";
    QTest::newRow("state as query") << "/sso?state={state}&loginToken=evil";
  }
  void onlyTheStatePathWithATokenIsAnswered() {
    QFETCH(QString, path);
    SsoLoopbackListener l;
    QVERIFY(l.start());
    QSignalSpy tokens(&l, &SsoLoopbackListener::tokenReceived);
    // Drops the five characters of "/sso/" and leaves the random state, which then replaces
    // {state} in the row's path.
    const QString state = QUrl(l.redirectUrl()).path().mid(5);
    QCOMPARE(state.size(), 32);
    QCOMPARE(get(origin(l.redirectUrl()) + QString(path).replace(QStringLiteral("{state}"), state)).status, 404);
    QCOMPARE(tokens.size(), 0);
    QVERIFY(l.isListening());

    // Sent to the same listener, so the refused request has not used up its one answer. The
    // escaped token arrives decoded as tok/en, and the additional parameter does no harm.
    const Answer ok = get(l.redirectUrl() + QStringLiteral("?loginToken=tok%2Fen&x=1"));
    QCOMPARE(ok.status, 200);
    QVERIFY(ok.body.contains("You can close this window"));
    QCOMPARE(tokens.size(), 1);
    QCOMPARE(tokens.at(0).at(0).toString(), QStringLiteral("tok/en"));
    // One answer only: a second request is refused.
    QCOMPARE(get(l.redirectUrl() + QStringLiteral("?loginToken=second")).status, 0);
    QCOMPARE(tokens.size(), 1);
  }

  void everyAttemptHasItsOwnState() {
    SsoLoopbackListener a, b;
    QVERIFY(a.start());
    QVERIFY(b.start());
    // Only the paths are compared, because two listeners open at once differ in their ports
    // anyway.
    QVERIFY(QUrl(a.redirectUrl()).path() != QUrl(b.redirectUrl()).path());
  }

  void givesUpAfterTheTimeOut() {
    SsoLoopbackListener l;
    QSignalSpy timedOut(&l, &SsoLoopbackListener::timedOut);
    QVERIFY(l.start(200));
    const QString url = l.redirectUrl();
    // Runs the event loop while it waits, so the 200 ms timer can fire.
    QTRY_COMPARE(timedOut.size(), 1);
    QVERIFY(!l.isListening());
    QCOMPARE(get(url + QStringLiteral("?loginToken=late")).status, 0);
  }

  void closeStopsListening() {
    SsoLoopbackListener l;
    QVERIFY(l.start());
    // Taken before closing, so the request below goes to the address that was really open.
    const QString url = l.redirectUrl();
    l.close();
    QCOMPARE(get(url + QStringLiteral("?loginToken=t")).status, 0);
  }
};

QTEST_MAIN(TestSsoListener)
#include "test_sso_listener.moc"
