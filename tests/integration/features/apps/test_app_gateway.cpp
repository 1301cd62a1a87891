// An app's fetch, WebSocket address and framed pages against the development gateway: its own
// back end gets the bearer token directly; any other URL goes through the gateway's proxy,
// which refuses private and loopback targets (only "localhost" is allowed here) and never
// hands the token on; the frame ticket needs the token. The token never reaches the log.
#include "core/http_client.h"
#include "core/logger.h"
#include "features/apps/app_network.h"
#include "support/dev_appstore.h"
#include "support/host_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace hv;
using namespace hv::apps;

namespace {
// Plays the part of an app and sends its network calls through a HostApiRouter into
// HVSysNetworkService, with a real gateway started once in initTestCase. The echo back end answers
// with the request as it arrived, so the tests read the answer's body to learn which headers,
// method and body reached the far side. The service asks for the session token through a lambda
// over m_token, which lets a test clear the token between two calls; init() puts it back. Log
// lines are gathered in m_log by a sink that lives from initTestCase to cleanupTestCase.
const QString APP = QStringLiteral("halvion.net");
// Needs to stay a distinctive string: the tests search joined log lines and whole serialized
// requests for it, and a common word could match by chance.
const QString TOKEN = QStringLiteral("syt_gateway_secret_4711");

using Answer = hvtest::HostAnswer;

// The fetch result carries the body as base64 text, so it is decoded before parsing. A body that
// is not a JSON object comes out as an empty object.
QJsonObject bodyJson(const QJsonObject &response) {
  return QJsonDocument::fromJson(QByteArray::fromBase64(response.value(QStringLiteral("body")).toString().toLatin1())).object();
}

// Headers arrive as an array of [name, value] pairs; the first match wins and a missing name gives
// a null string. The comparison is case-sensitive, so callers spell names in lower case as the
// result does.
QString header(const QJsonObject &response, const QString &name) {
  for (const QJsonValue &pair : response.value(QStringLiteral("headers")).toArray())
    if (pair.toArray().at(0).toString() == name)
      return pair.toArray().at(1).toString();
  return {};
}
} // namespace

class TestAppGateway : public QObject {
  Q_OBJECT
  hvtest::DevAppStore m_store;
  HvSysConfig m_config;
  QString m_token = TOKEN;
  // Built late, because the gateway's address is known only after the store has started. It is
  // declared before m_router, which holds a raw pointer to it, so the router is destroyed first.
  std::unique_ptr<HVSysNetworkService> m_service;
  HostApiRouter m_router;
  QStringList m_log;
  QString m_port;

  Answer call(const QString &method, const QJsonObject &args) { return hvtest::dispatchCall(m_router, APP, method, args); }
  // The URL is inserted last and so replaces any "url" key in extra.
  Answer fetch(const QString &url, const QJsonObject &extra = {}) {
    QJsonObject args = extra;
    args.insert(QStringLiteral("url"), url);
    return call(QStringLiteral("fetch"), args);
  }

private slots:
  void initTestCase() {
    // Set before the store starts, so that the exemption is in the environment when the gateway
    // comes up. The tests that use localhost as a proxied target depend on it.
    qputenv("HALVION_DEV_PROXY_ALLOW", "localhost");
    QVERIFY(m_store.start(hvtest::DevAppStore::toolDir() + QStringLiteral("/apps")));
    m_config.GATEWAY_URL = m_store.url();
    m_port = QString::number(QUrl(m_store.url()).port());
    m_service = std::make_unique<HVSysNetworkService>(m_config, [this] { return m_token; });
    m_router.addService(m_service.get());
    // Two permissions are enough for the whole class: the webapp calls are checked against
    // network.fetch as well.
    m_router.setEffective([](const QString &, const QString &permission) {
      return permission == QLatin1String("network.fetch") || permission == QLatin1String("network.websocket");
    });
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanupTestCase() {
    // The sink captures this, so it has to be removed before the test object goes away.
    hv::log::resetSink();
    // The token was never written to the log, in any line.
    QVERIFY(!m_log.join(QLatin1Char('\n')).contains(TOKEN));
  }
  void init() { m_token = TOKEN; }

  void ownBackEndGetsTheTokenDirectly() {
    m_log.clear();
    const QString url = m_store.url() + QStringLiteral("/api/backends/halvion.net/echo");
    // The method is given in lower case on purpose, as the echo must report POST. Bodies travel to
    // the host as base64: "ping" is passed as "cGluZw==" and must arrive as "ping" again.
    const Answer a = fetch(url, {{QStringLiteral("method"), QStringLiteral("post")},
                                 {QStringLiteral("headers"), QJsonObject{{QStringLiteral("X-Trace"), QStringLiteral("t1")}}},
                                 {QStringLiteral("body"), QString::fromLatin1(QByteArray("ping").toBase64())}});
    QVERIFY2(a.ok, qPrintable(a.error));
    const QJsonObject seen = bodyJson(a.result.toObject());
    QCOMPARE(seen.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(seen.value(QStringLiteral("body")).toString(), QStringLiteral("ping"));
    QCOMPARE(seen.value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + TOKEN);
    QCOMPARE(seen.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-trace")).toString(), QStringLiteral("t1"));
    // The filter matches substrings, so a size of 1 means that one request wrote this text exactly
    // once.
    QCOMPARE(m_log.filter(QStringLiteral("[RU Zav] Direct Gateway request: ") + url + QStringLiteral(" (token: present)")).size(), 1);

    // Without a session token: no header, and the log says so.
    m_token.clear();
    const Answer bare = fetch(url);
    QVERIFY(!bodyJson(bare.result.toObject()).value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
    QVERIFY(m_log.last().endsWith(QStringLiteral("(token: absent)")));
  }

  void otherHostsGoThroughTheProxyWithoutTheToken() {
    // The same back-end path on another host name is not the gateway: it is proxied.
    const QString url = QStringLiteral("http://localhost:") + m_port + QStringLiteral("/api/backends/halvion.net/echo?q=1");
    // Emptied here so that the last check of this test looks only at what this request logged.
    m_log.clear();
    const Answer a = fetch(url, {{QStringLiteral("method"), QStringLiteral("PUT")},
                                 {QStringLiteral("headers"), QJsonObject{{QStringLiteral("X-Mixed-Case"), QStringLiteral("v")}}},
                                 {QStringLiteral("body"), QString::fromLatin1(QByteArray("{\"a\":1}").toBase64())}});
    QVERIFY2(a.ok, qPrintable(a.error));
    const QJsonObject response = a.result.toObject();
    QCOMPARE(response.value(QStringLiteral("status")).toInt(), 200);
    // The gateway saw the bearer token; the target did not.
    QCOMPARE(header(response, QStringLiteral("x-hvsys-gateway-auth")), QStringLiteral("bearer"));
    const QJsonObject seen = bodyJson(response);
    QCOMPARE(seen.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    QCOMPARE(seen.value(QStringLiteral("body")).toString(), QStringLiteral("{\"a\":1}"));
    QCOMPARE(seen.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-mixed-case")).toString(), QStringLiteral("v"));
    // Searches the whole echoed request, so a token in any other header or in the body would be
    // found too, not just one in Authorization.
    QVERIFY(!QJsonDocument(seen).toJson().contains(TOKEN.toUtf8()));
    QVERIFY(m_log.filter(QStringLiteral("Direct Gateway request")).isEmpty());
  }

  // The proxy's refusals and the targets' own statuses are answers, not failures.
  void statusesAreAnswered_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    // Same host and port as the gateway, but outside its back-end path, so a matching host alone
    // does not earn the direct route.
    QTest::newRow("loopback address") << "http://127.0.0.1:%1/api/security/public-key" << 403;
    QTest::newRow("private address") << "http://10.0.0.7/" << 403;
    QTest::newRow("link-local metadata address") << "http://169.254.169.254/latest/meta-data" << 403;
    QTest::newRow("IPv6 loopback") << "http://[::1]:%1/" << 403;
    QTest::newRow("not http") << "file:///etc/passwd" << 403;
    QTest::newRow("credentials in the URL") << "http://u:p@localhost:%1/api/backends/x/echo" << 403;
    // The one row whose request gets past the proxy: the 404 is the target's own answer.
    QTest::newRow("target's not found") << "http://localhost:%1/no/such/path" << 404;
  }
  void statusesAreAnswered() {
    QFETCH(QString, url);
    QFETCH(int, status);
    const Answer a = fetch(url.contains(QLatin1String("%1")) ? url.arg(m_port) : url);
    QVERIFY2(a.ok, qPrintable(a.error));
    QCOMPARE(a.result.toObject().value(QStringLiteral("status")).toInt(), status);
  }

  void transportFailureRejects() {
    HvSysConfig nowhere;
    // Nothing is expected to listen on this port, so the connection to the gateway itself fails.
    // The requested site is not contacted, as its URL would have to go through that gateway.
    nowhere.GATEWAY_URL = QStringLiteral("http://127.0.0.1:1");
    HVSysNetworkService service(nowhere, [] { return QString(); });
    HostApiRouter router;
    router.addService(&service);
    router.setEffective([](const QString &, const QString &) { return true; });
    const Answer a = hvtest::dispatchCall(router, APP, QStringLiteral("fetch"), {{QStringLiteral("url"), QStringLiteral("https://example.org/")}});
    // Checked apart from ok, because a call that merely timed out would not be ok either.
    QVERIFY(a.done);
    QVERIFY(!a.ok);
  }

  void webSocketOffersTheBearerOnlyWithAToken() {
    // The call only hands back an address and subprotocols. The target becomes one percent-encoded
    // query value (":" as %3A, "/" as %2F), and the token travels as a subprotocol because a
    // browser's WebSocket constructor takes no request headers.
    const Answer a = call(QStringLiteral("network.websocket"), {{QStringLiteral("url"), QStringLiteral("wss://chat.example/s")}});
    QCOMPARE(a.result.toObject().value(QStringLiteral("url")).toString(),
             QStringLiteral("ws://127.0.0.1:") + m_port + QStringLiteral("/api/proxy/ws?url=wss%3A%2F%2Fchat.example%2Fs"));
    QCOMPARE(a.result.toObject().value(QStringLiteral("protocols")).toArray(), QJsonArray{QStringLiteral("hvsys-bearer.") + TOKEN});
    m_token.clear();
    const Answer none = call(QStringLiteral("network.websocket"), {{QStringLiteral("url"), QStringLiteral("wss://chat.example/s")}});
    QVERIFY(none.result.toObject().value(QStringLiteral("protocols")).toArray().isEmpty());
  }

  void framedPagesAndTheirTickets() {
    const QString target = QStringLiteral("http://localhost:") + m_port + QStringLiteral("/api/backends/halvion.net/echo");
    const Answer plain = call(QStringLiteral("webapp.getUrl"), {{QStringLiteral("url"), target}});
    QCOMPARE(plain.result.toString(), getWebAppGatewayUrl(m_config, target, APP));

    const Answer authorized = call(QStringLiteral("webapp.getAuthorizedUrl"), {{QStringLiteral("url"), target}});
    QVERIFY2(authorized.ok, qPrintable(authorized.error));
    const QString framed = authorized.result.toString();
    QVERIFY(framed.startsWith(getWebAppGatewayUrl(m_config, target, APP) + QStringLiteral("&ticket=")));

    // Fetches a URL as a frame would, without a token header. acceptAnyStatus turns a 403 into a
    // result; a transport failure gives 0 and a timeout -1, so neither can pass for an expected
    // status.
    auto status = [this](const QString &url) {
      std::optional<int> got;
      HttpRequestOptions options;
      options.acceptAnyStatus = true;
      HttpClient::instance().request(QUrl(url), options, this, [&](Result<HttpResponse> r) { got = r.ok() ? r.value().status : 0; });
      [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return got.has_value(); }, 30000);
      return got.value_or(-1);
    };
    // The gateway serves the target in the frame with the ticket, refuses a ticket for another
    // app or a forged one.
    QCOMPARE(status(framed), 200);
    // Keeps the valid ticket and changes only the app id, which shows that a ticket is bound to
    // the app it was issued for.
    QCOMPARE(status(QString(framed).replace(QStringLiteral("app_id=halvion.net"), QStringLiteral("app_id=halvion.other"))), 403);
    QCOMPARE(status(getWebAppGatewayUrl(m_config, target, APP) + QStringLiteral("&ticket=1.forged")), 403);

    // Without a token the ticket request fails, and so does the call.
    m_token.clear();
    const Answer refused = call(QStringLiteral("webapp.getAuthorizedUrl"), {{QStringLiteral("url"), target}});
    QVERIFY(!refused.ok);
  }

  void withoutThePermissionNothingIsSent() {
    // A second router over the same service, so that refusing everything here leaves the shared
    // router's permissions alone.
    HostApiRouter router;
    router.addService(m_service.get());
    router.setEffective([](const QString &, const QString &) { return false; });
    for (const QString &method : {QStringLiteral("fetch"), QStringLiteral("network.websocket"), QStringLiteral("webapp.getUrl"),
                                  QStringLiteral("webapp.getAuthorizedUrl")}) {
      // With a wait of 0 the answer has to arrive during the dispatch itself.
      const Answer a = hvtest::dispatchCall(router, APP, method, {{QStringLiteral("url"), m_store.url() + QStringLiteral("/api/backends/x/echo")}}, 0);
      QVERIFY(a.done); // refused at once: no request went out
      QCOMPARE(a.error, QStringLiteral("Permission denied: ") +
                            (method == QLatin1String("network.websocket") ? QStringLiteral("network.websocket") : QStringLiteral("network.fetch")));
    }
  }
};

QTEST_GUILESS_MAIN(TestAppGateway)
#include "test_app_gateway.moc"
