// Sign-in policy and link rules of the client configuration, and reading config.json.
#include "core/client_config.h"
#include "core/profile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;

namespace {
// Stops the whole run on a fixture that does not parse; otherwise a typo in the JSON could pass
// for a policy that refuses a server.
ClientConfig parse(const char *json) {
  auto r = ClientConfig::fromJson(QByteArray(json));
  if (!r)
    qFatal("bad fixture: %s", qPrintable(r.error().message));
  return r.value();
}
} // namespace

// The policy tests feed small JSON texts through parse and compare the outcome, so they cover
// reading and rules together. The last three tests use process-wide or bundled configuration
// instead.
class ClientConfigTest : public QObject {
  Q_OBJECT
private slots:
  // The canonical name is what server names are compared by: scheme removed in either case, host
  // lower-cased, everything from the first slash dropped, port kept.
  void canonicalName_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare") << "matrix.org" << "matrix.org";
    QTest::newRow("upper scheme, upper host, trailing slash") << "HTTPS://Matrix.ORG/" << "matrix.org";
    QTest::newRow("http with path") << "http://example.com/_matrix/client" << "example.com";
    QTest::newRow("port kept") << "https://localhost:8448" << "localhost:8448";
    QTest::newRow("scheme only once") << "https://https://x" << "https:";
    QTest::newRow("empty") << "" << "";
  }
  void canonicalName() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(canonicalHomeserverName(input), expected);
  }

  // The own server maps to its configured base URL however it is spelled. Another address keeps
  // its scheme if it has one and gets https if it has none.
  void resolveApiBase_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own server by name") << HV_CORE_SERVER_NAME << HV_CORE_HOMESERVER_URL;
    QTest::newRow("own server by URL, upper case") << "HTTPS://" + HV_CORE_SERVER_NAME.toUpper() + "/"
                                                   << HV_CORE_HOMESERVER_URL;
    QTest::newRow("http origin kept, one slash removed") << "http://127.0.0.1:8008/" << "http://127.0.0.1:8008";
    QTest::newRow("only one slash removed") << "http://h//" << "http://h/";
    QTest::newRow("bare host gets https") << "example.com" << "https://example.com";
  }
  void resolveApiBase() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(resolveHomeserverApiBase(input), expected);
  }

  // The address mixes upper case, a scheme and a path around the suffix, so a plain endsWith on
  // the raw input would not match it.
  void testbed() {
    QVERIFY(isTestbedHomeserver(QStringLiteral("https://Staging") + TESTBED_HOMESERVER_SUFFIX.toUpper() + "/x"));
    QVERIFY(!isTestbedHomeserver(HV_CORE_SERVER_NAME));
    QVERIFY(KNOWN_HOMESERVER_API_BASES().size() == 2);
    QVERIFY(LEGACY_HOMESERVER_ALIASES().isEmpty());
  }

  // Rows cover both sides of the comparison: the list and the asked-for server may each be spelled
  // as a name or as a URL, in either case.
  void allowedServer_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("allowed");
    // One entry has a capital and the other is a full URL with a trailing slash, so the listed
    // names must be normalised as well as the input.
    const QString policy = R"({"homeserver":{"allowed":["Matrix.org","https://hv.example/"]}})";
    QTest::newRow("listed") << policy << "matrix.org" << true;
    QTest::newRow("listed, different spelling") << policy << "HTTPS://MATRIX.ORG/" << true;
    QTest::newRow("listed as URL") << policy << "hv.example" << true;
    QTest::newRow("not listed") << policy << "evil.example" << false;
    // "notmatrix.org" ends in "matrix.org", so matching by suffix instead of by whole name would
    // let it in.
    QTest::newRow("suffix is not a match") << policy << "notmatrix.org" << false;
    // Missing policy means refusal: with no list, or an empty one, a server gets in only if
    // allowCustom is true.
    QTest::newRow("empty config refuses") << "{}" << "matrix.org" << false;
    QTest::newRow("empty allowed refuses") << R"({"homeserver":{"allowed":[]}})" << "matrix.org" << false;
    QTest::newRow("allowCustom, allowed empty") << R"({"homeserver":{"allowCustom":true,"allowed":[]}})"
                                                << "anything.example" << true;
    QTest::newRow("allowCustom false") << R"({"homeserver":{"allowCustom":false,"allowed":["a.example"]}})"
                                       << "b.example" << false;
    // "yes" is a string, not a boolean, so it counts as not set and the list decides; b.example is
    // not on it.
    QTest::newRow("allowCustom of wrong type is absent")
        << R"({"homeserver":{"allowCustom":"yes","allowed":["a.example"]}})" << "b.example" << false;
  }
  void allowedServer() {
    QFETCH(QString, config);
    QFETCH(QString, server);
    QFETCH(bool, allowed);
    // The temporary byte array lives until the end of the full expression, so the pointer is still
    // valid while parse copies it.
    QCOMPARE(clientAllowedServer(parse(config.toUtf8().constData()), server), allowed);
  }

  // The servers offered are the options that pass the allowed check. When none are left, the own
  // server is offered, so the list is not empty in these cases.
  void signInServers_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("expected");
    const QStringList fallback{URLS_CONFIG().HOMESERVER_SERVER_NAME};
    QTest::newRow("empty config: own server") << "{}" << fallback;
    // The order comes from options, not from allowed: b, stage, a filtered by the list a, b gives
    // b, a.
    QTest::newRow("options in order, filtered")
        << R"({"homeserver":{"options":["b.example","stage.example","a.example"],"allowed":["a.example","b.example"]}})"
        << QStringList{"b.example", "a.example"};
    QTest::newRow("none allowed: own server")
        << R"({"homeserver":{"options":["x.example"],"allowed":["a.example"]}})" << fallback;
    QTest::newRow("allowCustom offers every option")
        << R"({"homeserver":{"options":["x.example","y.example"],"allowCustom":true}})"
        << QStringList{"x.example", "y.example"};
    // Being allowed is not enough to be offered; a.example is missing from options, so the
    // fallback applies.
    QTest::newRow("options absent") << R"({"homeserver":{"allowed":["a.example"]}})" << fallback;
  }
  void signInServers() {
    QFETCH(QString, config);
    QFETCH(QStringList, expected);
    QCOMPARE(clientSignInServers(parse(config.toUtf8().constData())), expected);
  }

  // Internal means a path, a fragment, or a host equal to or below one of the own domains. The
  // rest counts as external, including "page.html", which is relative but starts with neither
  // slash nor hash.
  void links_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("internal");
    const QString own = INTERNAL_LINK_DOMAINS().value(0);
    QTest::newRow("path") << "/im" << true;
    QTest::newRow("fragment") << "#room" << true;
    QTest::newRow("own domain") << "https://" + own + "/x" << true;
    QTest::newRow("subdomain of own domain") << "https://chat." + own << true;
    QTest::newRow("second domain") << "https://" + INTERNAL_LINK_DOMAINS().value(1) << true;
    QTest::newRow("other site") << "https://example.net/page" << false;
    QTest::newRow("relative without slash") << "page.html" << false;
  }
  void links() {
    QFETCH(QString, url);
    QFETCH(bool, internal);
    QCOMPARE(isInternalLink(url), internal);
    const auto props = getLinkProps(url);
    // Link properties exist exactly for external links; internal ones get none and so open in
    // place.
    QCOMPARE(props.has_value(), !internal);
    if (props) {
      QCOMPARE(props->target, QStringLiteral("_blank"));
      QCOMPARE(props->rel, QStringLiteral("noopener noreferrer"));
    }
  }

  // The base must not end in a slash because the user part brings its own. In the user ID "@"
  // becomes %40 and ":" becomes %3A.
  void matrixLinks() {
    QCOMPARE(INTERNAL_LINK_DOMAINS().size(), 2);
    QCOMPARE(getMatrixLinkBase(), URLS_CONFIG().MATRIX_LINK_BASE);
    QVERIFY(!getMatrixLinkBase().endsWith('/'));
    QCOMPARE(getMatrixLinkUser(QStringLiteral("@alice:hv.example")),
             getMatrixLinkBase() + QStringLiteral("/%40alice%3Ahv.example"));
  }

  void appConfig() {
    QCOMPARE(APP_CONFIG.name, QStringLiteral("Halvion"));
    QVERIFY(!APP_CONFIG.version.isEmpty());
    QCOMPARE(URLS_CONFIG().HOMESERVER_URL, HV_CORE_HOMESERVER_URL);
    QCOMPARE(URLS_CONFIG().ECOSYSTEM.HV_CORE, HV_CORE_HOMESERVER_URL);
  }

  // "[]" is valid JSON but not an object, so it has to fail like the broken texts. Each failure
  // must carry a message.
  void parseFailures_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("truncated") << QByteArray(R"({"homeserver": {)");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("not json") << QByteArray("<html>");
  }
  void parseFailures() {
    QFETCH(QByteArray, json);
    auto r = ClientConfig::fromJson(json);
    QVERIFY(!r);
    QVERIFY(!r.error().message.isEmpty());
  }

  void shippedFileOffersOnlyOwnServer() {
    auto r = loadClientConfigFile(QStringLiteral(":/config/config.json"));
    // error() is asked for its message only when there is a failure.
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QCOMPARE(clientSignInServers(r.value()), QStringList{HV_CORE_SERVER_NAME});
    QVERIFY(clientAllowedServer(r.value(), HV_CORE_SERVER_NAME));
    QVERIFY(!clientAllowedServer(r.value(), QStringLiteral("matrix.org")));
    // Comparing with an optional tells an explicit false from a missing value, which a plain
    // boolean check would not.
    QCOMPARE(r.value().routing->hash, std::optional<bool>(false));
  }

  // Walks up the order of sources: the bundled file when nothing else exists, then config.json in
  // the profile once it is written, then an explicitly given path, which is returned although no
  // such file was created.
  void sourcePrecedence() {
    QTemporaryDir dir;
    // Set before the profile is selected, so that the profile lies in the temporary directory and
    // the test does not touch a real one.
    qputenv("HALVION_DATA_DIR", dir.path().toUtf8());
    Profile::select(QStringLiteral("cfgtest"));
    QCOMPARE(clientConfigSourcePath({}), QStringLiteral(":/config/config.json"));
    QFile f(Profile::path(QStringLiteral("config.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"homeserver":{"options":["local.test"],"allowed":["local.test"]}})");
    // Closing flushes the text to disk before it is read back below.
    f.close();
    QCOMPARE(clientConfigSourcePath({}), Profile::path(QStringLiteral("config.json")));
    QCOMPARE(clientConfigSourcePath(QStringLiteral("/x/given.json")), QStringLiteral("/x/given.json"));
    auto r = loadClientConfigFile(clientConfigSourcePath({}));
    QVERIFY(r.ok());
    QCOMPARE(clientSignInServers(r.value()), QStringList{"local.test"});
    // A path that does not exist is an error; it does not fall back to the bundled file.
    QVERIFY(!loadClientConfigFile(dir.filePath("missing.json")).ok());
  }

  // The provided configuration is global to the process, so the first check holds only while no
  // earlier test has provided one. Test functions run in declaration order, so keep this after any
  // test that needs it unset.
  void providedConfig() {
    auto before = useClientConfig();
    QVERIFY(!before);
    QCOMPARE(before.error().message, QStringLiteral("Client config are not provided!"));
    provideClientConfig(ClientConfig{});
    QVERIFY(useClientConfig().ok());
  }
};

QTEST_GUILESS_MAIN(ClientConfigTest)
#include "test_client_config.moc"
