// Single sign-on against a real Synapse whose identity provider is a loopback CAS server: the
// SSO button's address is followed by a test browser through Synapse and CAS back to the
// program's loopback listener, which hands the login token to the token login. The same
// account then confirms a protected request through the SSO stage of in-app authentication.
#include "core/kv_store.h"
#include "session/auth_controller.h"
#include "session/session.h"
#include "session/uia.h"
#include "support/homeserver.h"
#include "support/sso_support.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace hv;
using namespace hv::auth;
using hv::test::TestHomeserver;

class TestSsoLogin : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  std::unique_ptr<test::CasServer> m_cas;
  TestHomeserver m_hs{QString()};
  QString m_casUser = QStringLiteral("casuser%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000);

  ClientConfig config() const {
    ClientConfig c;
    c.homeserver = HomeserverPolicy{QStringList{m_hs.baseUrl()}, QStringList{m_hs.baseUrl()}, false};
    return c;
  }

  void forgetEverything() {
    bool done = false;
    QObject ctx;
    clearHalvionData(&ctx, [&] { done = true; });
    QTRY_VERIFY(done);
  }

  // Signs in by SSO through the controller and answers the session's access token.
  void ssoSignIn(QString *accessToken, QString *deviceId) {
    AuthController c(config(), {});
    QList<QUrl> opened;
    c.setUrlOpener([&](const QUrl &u) { opened << u; });
    c.start();
    QTRY_COMPARE_WITH_TIMEOUT(c.flows(), QStringLiteral("ready"), 15000);
    QVERIFY(c.ssoFlow());
    const QVariantList idps = c.identityProviderList();
    QCOMPARE(idps.size(), 1);
    QCOMPARE(idps.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("CAS"));

    QSignalSpy nav(&c, &AuthController::navigateRequested);
    c.startSso(idps.at(0).toMap().value(QStringLiteral("id")).toString());
    QCOMPARE(c.ssoState(), QStringLiteral("waiting"));
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.at(0).toString().startsWith(m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/login/sso/redirect/")),
             qPrintable(opened.at(0).toString()));
    const QString redirect = QUrlQuery(opened.at(0)).queryItemValue(QStringLiteral("redirectUrl"), QUrl::FullyDecoded);
    QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/sso/[0-9a-f]{32}$")).match(redirect).hasMatch(),
             qPrintable(redirect));

    const int before = m_cas->validations;
    const test::BrowserPage page = test::browse(opened.at(0));
    QCOMPARE(page.status, 200);
    QVERIFY2(page.body.contains("You can close this window"), page.body.constData());
    QCOMPARE(m_cas->validations, before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(nav.size(), 1, 20000);
    QCOMPARE(nav.at(0).at(0).toString(), QStringLiteral("/im"));
    QCOMPARE(c.tokenLogin(), QStringLiteral("running")); // the overlay stays until the screen changes

    // The listener served its one login: the same address now refuses the connection.
    QCOMPARE(test::browse(QUrl(page.finalUrl)).status, 0);

    const auto s = session::getFallbackSession();
    QVERIFY(s);
    QCOMPARE(s->userId, QStringLiteral("@%1:localhost").arg(m_casUser));
    QVERIFY(s->refreshToken && !s->refreshToken->isEmpty());
    *accessToken = s->accessToken;
    *deviceId = s->deviceId;
  }

private slots:
  void initTestCase() {
    m_cas = std::make_unique<test::CasServer>(m_casUser);
    QVERIFY(m_cas->isListening());
    m_hs = test::startSsoHomeserver(m_dir.path(), *m_cas);
    QVERIFY2(m_hs.isValid(), "the SSO homeserver did not start");
  }
  void cleanupTestCase() {
    if (m_hs.isValid())
      m_hs.stop();
  }
  void init() { forgetEverything(); }

  void signInThroughBrowser() {
    QString token, device;
    ssoSignIn(&token, &device);
  }

  void cancelledAttemptLeavesNothingToAnswer() {
    AuthController c(config(), {});
    QList<QUrl> opened;
    c.setUrlOpener([&](const QUrl &u) { opened << u; });
    c.start();
    QTRY_COMPARE_WITH_TIMEOUT(c.flows(), QStringLiteral("ready"), 15000);
    c.startSso();
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.at(0).path().endsWith(QStringLiteral("/login/sso/redirect")));
    c.cancelSso();
    QCOMPARE(c.ssoState(), QStringLiteral("idle"));
    QSignalSpy tokenRuns(&c, &AuthController::tokenLoginChanged);
    // The browser still finishes the SSO page, but nobody listens at the address any more.
    const test::BrowserPage page = test::browse(opened.at(0));
    QVERIFY(page.status != 200);
    QVERIFY(!page.body.contains("close this window"));
    QTest::qWait(300);
    QCOMPARE(tokenRuns.size(), 0);
    QVERIFY(!session::getFallbackSession());
  }

  void ssoStageOfInAppAuthentication() {
    QString token, device;
    ssoSignIn(&token, &device);
    QObject ctx;
    std::optional<uia::UIAAction> action;
    bool resolved = false;
    uia::runWithUIA(
        uia::authenticatedJsonRequest(m_hs.baseUrl(), token, "POST", QStringLiteral("/_matrix/client/v3/delete_devices"),
                                      QJsonObject{{QStringLiteral("devices"), QJsonArray{device}}}, &ctx),
        [&](uia::UIAAction a) { action = std::move(a); }, [&](const QJsonObject &) { resolved = true; },
        [&](std::optional<Error>) { QFAIL("rejected"); });
    QTRY_VERIFY_WITH_TIMEOUT(action.has_value(), 15000);

    const QString userId = QStringLiteral("@%1:localhost").arg(m_casUser);
    uia::ActionUIAState state(*action, userId, m_hs.baseUrl());
    QList<QUrl> opened;
    state.setUrlOpener([&](const QUrl &u) { opened << u; });
    // An SSO-only account: the single supported flow is the SSO stage.
    QVERIFY(state.supported());
    QCOMPARE(state.stageType(), QStringLiteral("m.login.sso"));
    QCOMPARE(state.current(), 1);
    QCOMPARE(state.total(), 1);
    QVERIFY(!state.ssoOpened());
    state.openSso();
    QVERIFY(state.ssoOpened());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).path(), QStringLiteral("/_matrix/client/v3/auth/m.login.sso/fallback/web"));

    // "Continue" before the browser finished: the server asks again.
    state.continueSso();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 15000);
    QCOMPARE(state.outcome(), QStringLiteral("running"));
    QCOMPARE(state.stageType(), QStringLiteral("m.login.sso"));

    // The person confirms in the browser: the fallback page links to the identity provider.
    const test::BrowserPage confirm = test::browse(opened.at(0));
    QCOMPARE(confirm.status, 200);
    const QRegularExpressionMatch link =
        QRegularExpression(QStringLiteral("href=\"(http://127\\.0\\.0\\.1:\\d+/cas/login[^\"]+)\"")).match(QString::fromUtf8(confirm.body));
    QVERIFY2(link.hasMatch(), confirm.body.constData());
    const test::BrowserPage done = test::browse(QUrl(link.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"))));
    QCOMPARE(done.status, 200);
    QVERIFY2(done.body.contains("authDone"), done.body.constData());

    state.continueSso();
    QTRY_COMPARE_WITH_TIMEOUT(state.outcome(), QStringLiteral("resolved"), 15000);
    QVERIFY(resolved);
    // The device (and its token) is gone.
    QCOMPARE(test::requestJson("GET", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/account/whoami"), {}, token).status, 401);
  }
};

QTEST_MAIN(TestSsoLogin)
#include "test_sso_login.moc"
