// Which app requests go straight to the gateway with the bearer token (its own app and back-end
// paths, on the gateway's own scheme, host and port) and which go through its proxy, and the
// address of the proxy socket.
#include "features/apps/app_network.h"

#include <QTest>

using namespace hv::apps;

class TestAppNetwork : public QObject {
  Q_OBJECT
private slots:
  void directPaths_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("direct");
    QTest::newRow("app path") << "https://gw.example:8443/api/apps/halvion.a/data" << true;
    QTest::newRow("back-end path") << "https://gw.example:8443/api/backends/halvion.a/x?y=1" << true;
    QTest::newRow("host case differs") << "https://GW.example:8443/api/apps/x" << true;
    QTest::newRow("other host, same path") << "https://other.example:8443/api/apps/x" << false;
    QTest::newRow("other port") << "https://gw.example/api/apps/x" << false;
    QTest::newRow("other scheme") << "http://gw.example:8443/api/apps/x" << false;
    QTest::newRow("other gateway path") << "https://gw.example:8443/api/proxy/http" << false;
    QTest::newRow("dot segments leave the prefix") << "https://gw.example:8443/api/apps/../proxy/http" << false;
    QTest::newRow("prefix without its slash") << "https://gw.example:8443/api/appsx/y" << false;
    QTest::newRow("user info before the host") << "https://gw.example:8443@evil.example/api/apps/x" << false;
    QTest::newRow("credentials for the gateway") << "https://u:p@gw.example:8443/api/apps/x" << false;
    QTest::newRow("not a URL") << "/api/apps/x" << false;
  }
  void directPaths() {
    QFETCH(QString, url);
    QFETCH(bool, direct);
    HvSysConfig config;
    config.GATEWAY_URL = QStringLiteral("https://gw.example:8443");
    QCOMPARE(isDirectGatewayUrl(config, url), direct);
  }

  void noGatewayMeansNothingIsDirect() {
    HvSysConfig config;
    QVERIFY(!isDirectGatewayUrl(config, QStringLiteral("https://gw.example/api/apps/x")));
  }

  void socketAddressUsesTheWebSocketScheme() {
    HvSysConfig config;
    config.GATEWAY_URL = QStringLiteral("https://gw.example");
    QCOMPARE(webSocketProxyUrl(config, QStringLiteral("wss://chat.example/s?a=1")),
             QStringLiteral("wss://gw.example/api/proxy/ws?url=wss%3A%2F%2Fchat.example%2Fs%3Fa%3D1"));
    config.GATEWAY_URL = QStringLiteral("http://127.0.0.1:9000");
    QCOMPARE(webSocketProxyUrl(config, QStringLiteral("ws://x/")), QStringLiteral("ws://127.0.0.1:9000/api/proxy/ws?url=ws%3A%2F%2Fx%2F"));
  }
};

QTEST_GUILESS_MAIN(TestAppNetwork)
#include "test_app_network.moc"
