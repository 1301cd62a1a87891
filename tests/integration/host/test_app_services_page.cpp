// hvsys's storage, database, fetch, WebSocket and framed-page members used from a real app page
// against the development gateway: two apps never see each other's entries or databases, the
// app's back end gets the bearer token while proxied targets do not, the socket goes through
// the gateway's proxy, and without a permission the quiet members answer neutral values while
// the others fail. The token never reaches the log.
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/app_network.h"
#include "features/apps/app_storage.h"
#include "features/apps/hvsys_runtime.h"
#include "features/apps/provider_store.h"
#include "features/apps/signing_keys.h"
#include "host/web/app_page.h"
#include "host/web/launch_key.h"
#include "host/web/web_surface.h"
#include "support/dev_appstore.h"
#include "support/page_js.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>

using namespace hv::host::web;

namespace {
constexpr int WAIT_MS = 60000;
const QString TOKEN = QStringLiteral("syt_services_page_secret");
const QStringList PERMISSIONS = {QStringLiteral("storage.read"), QStringLiteral("storage.write"), QStringLiteral("storage.indexeddb"),
                                 QStringLiteral("network.fetch"), QStringLiteral("network.websocket")};

using hvtest::runJs;

void writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(data);
}

// A test app whose view hands its hvsys to the page, so the test can drive it.
void writeApp(const QString &dir, const QString &name) {
  const QString folder = dir + QLatin1Char('/') + name;
  QDir().mkpath(folder);
  writeFile(folder + QStringLiteral("/bundle.js"), "export default function View({ hvsys }) { window.hvsys = hvsys; return 'ready'; }\n");
  const QByteArray permissions = QJsonDocument(QJsonArray::fromStringList(PERMISSIONS)).toJson(QJsonDocument::Compact);
  writeFile(folder + QStringLiteral("/entry.json"),
            QStringLiteral(R"({"id":"halvion.%1","name":"%1","version":"1.0.0","type":"standalone","icon":"icon.svg",)"
                           R"("author":"Halvion Inc","description":"test app","category":"tests","permissions":%2})")
                .arg(name, QString::fromUtf8(permissions))
                .toUtf8());
  writeFile(folder + QStringLiteral("/manifest.json"),
            QStringLiteral(R"({"name":"%1","type":"standalone","permissions":%2})").arg(name, QString::fromUtf8(permissions)).toUtf8());
}

struct Stores {
  QTemporaryDir dir;
  hv::KvStore kv{dir.filePath(QStringLiteral("kv.sqlite"))};
  hv::apps::HVSysPermissionsStore permissions{&kv};
  hv::apps::HVSysProviderStore providers;
};

// One running app: its page, bridge, runtime and the services under test.
struct Running {
  HostBridge bridge{launchKey()};
  hv::apps::HVSysRuntime runtime;
  hv::apps::HVSysStorageService storage;
  hv::apps::HVSysNetworkService network;
  std::unique_ptr<HostPage> page;
  std::unique_ptr<AppPage> app;
  Running(Stores &s, const hv::apps::HvSysConfig &config)
      : runtime(&s.permissions, &s.kv, &s.providers), storage(&s.kv, 1000), network(config, [] { return TOKEN; }) {}
};
} // namespace

class TestAppServicesPage : public QObject {
  Q_OBJECT
  QWebEngineProfile *m_profile = nullptr;
  WebSchemeHandler *m_handler = nullptr;
  hvtest::DevAppStore m_store;
  hv::apps::HvSysConfig m_config;
  std::unique_ptr<hv::apps::BundleLoader> m_loader;
  Stores m_stores;
  QStringList m_log;
  QString m_port;

  std::unique_ptr<Running> open(const QString &appId) {
    auto r = std::make_unique<Running>(m_stores, m_config);
    hv::apps::HVSysRuntime::Host host;
    host.accessToken = [] { return TOKEN; };
    r->runtime.setHost(host);
    r->runtime.attach(r->bridge.router());
    r->bridge.router().addService(&r->storage);
    r->bridge.router().addService(&r->network);
    for (const QString &p : PERMISSIONS)
      m_stores.permissions.grantPermission(appId, p);
    r->runtime.beginLoad(appId, appId);
    r->runtime.setManifest(QJsonObject{{QStringLiteral("permissions"), QJsonArray::fromStringList(PERMISSIONS)}});
    r->runtime.ready();
    r->page = std::make_unique<HostPage>(m_profile, &r->bridge);
    Running *raw = r.get();
    r->app = std::make_unique<AppPage>(&r->bridge, m_handler, m_loader.get(), [raw](const QUrl &u) { raw->page->load(u); });
    QSignalSpy rendered(r->app.get(), &AppPage::rendered);
    r->app->open(appId);
    if (!rendered.wait(WAIT_MS) || !QTest::qWaitFor([&] { return runJs(*raw->page, QStringLiteral("!!window.hvsys")).toBool(); }, WAIT_MS))
      return nullptr;
    return r;
  }

  // Runs an async function body with `hvsys`, `GW` and `PORT` in scope; its result, or
  // {"error": message}.
  QJsonValue run(Running &r, const QString &body) {
    runJs(*r.page, QStringLiteral("window.__out = undefined; (async (hvsys, GW, PORT) => { %1 })(window.hvsys, '%2', '%3')"
                                  ".then((v) => { window.__out = JSON.stringify({ value: v === undefined ? null : v }); },"
                                  " (e) => { window.__out = JSON.stringify({ error: String(e && e.message || e), name: e && e.name }); }); 1")
                       .arg(body, m_config.GATEWAY_URL, m_port));
    QVariant out;
    (void)QTest::qWaitFor([&] {
      out = runJs(*r.page, QStringLiteral("window.__out"));
      return out.isValid() && !out.isNull();
    }, WAIT_MS);
    const QJsonObject answer = QJsonDocument::fromJson(out.toString().toUtf8()).object();
    if (answer.contains(QStringLiteral("error")))
      return QJsonObject{{QStringLiteral("error"), answer.value(QStringLiteral("error"))}, {QStringLiteral("name"), answer.value(QStringLiteral("name"))}};
    return answer.value(QStringLiteral("value"));
  }

private slots:
  void initTestCase() {
    m_profile = new QWebEngineProfile(this); // off the record
    m_handler = new WebSchemeHandler(this);
    m_handler->setHeadScript([] { return launchKeyHeadScript(launchKey()); });
    configureProfile(m_profile, m_handler);
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
    qputenv("HALVION_DEV_PROXY_ALLOW", "localhost");
    const QString apps = m_store.scratch() + QStringLiteral("/apps");
    writeApp(apps, QStringLiteral("kva"));
    writeApp(apps, QStringLiteral("kvb"));
    QVERIFY(m_store.start(apps));
    m_config.STORE_URL = m_store.url();
    m_config.GATEWAY_URL = m_store.url();
    m_port = QString::number(QUrl(m_store.url()).port());
    m_loader = std::make_unique<hv::apps::BundleLoader>(m_config, hv::apps::pinnedSigningKeys());
  }
  void cleanupTestCase() {
    hv::log::resetSink();
    for (const QString &line : m_log)
      QVERIFY2(!line.contains(TOKEN), qPrintable(line));
  }

  void storageAndDatabaseStayWithTheirApp() {
    auto a = open(QStringLiteral("halvion.kva"));
    QVERIFY(a);
    QCOMPARE(run(*a, QStringLiteral("await hvsys.storage.set('k', 'v'); return [await hvsys.storage.get('k'), await hvsys.storage.get('none'),"
                                    " await hvsys.storage.keys(), await hvsys.storage.size()];")),
             QJsonValue(QJsonArray{QStringLiteral("v"), QJsonValue(), QJsonArray{QStringLiteral("k")}, (19 + 1) * 2}));
    // Over the quota (1000 bytes here): refused with its message, nothing stored.
    QCOMPARE(run(*a, QStringLiteral("await hvsys.storage.set('big', 'x'.repeat(500)); return 'stored';")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("Storage quota exceeded"));
    QCOMPARE(run(*a, QStringLiteral("return hvsys.storage.keys();")), QJsonValue(QJsonArray{QStringLiteral("k")}));

    // The database: structured values, their JSON size, removal and clearing.
    QCOMPARE(run(*a, QStringLiteral("const db = hvsys.storage.indexeddb; await db.set('a', { x: 1 }); await db.set('b', 'text');"
                                    " return [await db.get('a'), await db.get('zz'), (await db.keys()).sort(), await db.size()];")),
             QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("x"), 1}}, QJsonValue(), QJsonArray{QStringLiteral("a"), QStringLiteral("b")},
                                   (1 + 7) * 2 + (1 + 4) * 2}));
    QCOMPARE(run(*a, QStringLiteral("const db = hvsys.storage.indexeddb; await db.remove('b'); return db.keys();")),
             QJsonValue(QJsonArray{QStringLiteral("a")}));
    // Each operation closed the database again: it can be deleted at once, nothing blocks it.
    QCOMPARE(run(*a, QStringLiteral("const names = (await indexedDB.databases()).map((d) => d.name); return names;")),
             QJsonValue(QJsonArray{QStringLiteral("hvsys-storage-halvion.kva")}));

    // The other app: none of the first one's entries, nor its database.
    auto b = open(QStringLiteral("halvion.kvb"));
    QVERIFY(b);
    QCOMPARE(run(*b, QStringLiteral("return [await hvsys.storage.get('k'), await hvsys.storage.keys(), await hvsys.storage.indexeddb.get('a'),"
                                    " await hvsys.storage.indexeddb.keys()];")),
             QJsonValue(QJsonArray{QJsonValue(), QJsonArray(), QJsonValue(), QJsonArray()}));
    QCOMPARE(run(*b, QStringLiteral("await hvsys.storage.set('k', 'b'); await hvsys.storage.clear(); await hvsys.storage.indexeddb.clear();"
                                    " return hvsys.storage.keys();")),
             QJsonValue(QJsonArray()));
    QCOMPARE(run(*a, QStringLiteral("return [await hvsys.storage.get('k'), await hvsys.storage.indexeddb.keys()];")),
             QJsonValue(QJsonArray{QStringLiteral("v"), QJsonArray{QStringLiteral("a")}}));

    // Without its permissions: quiet members answer neutral values, the others fail.
    for (const QString &p : {QStringLiteral("storage.read"), QStringLiteral("storage.write"), QStringLiteral("storage.indexeddb")})
      m_stores.permissions.denyPermission(QStringLiteral("halvion.kva"), p);
    QCOMPARE(run(*a, QStringLiteral("await hvsys.storage.set('k', 'changed'); await hvsys.storage.clear();"
                                    " return [await hvsys.storage.get('k'), await hvsys.storage.keys(), await hvsys.storage.size(),"
                                    " await hvsys.storage.indexeddb.keys(), await hvsys.storage.indexeddb.size()];")),
             QJsonValue(QJsonArray{QJsonValue(), QJsonArray(), 0, QJsonArray(), 0}));
    QCOMPARE(run(*a, QStringLiteral("return hvsys.storage.indexeddb.get('a');")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("Permission denied: storage.indexeddb"));
    QCOMPARE(m_stores.kv.getItem(QStringLiteral("hvsys.halvion.kva.k")), std::optional<QString>(QStringLiteral("v")));
  }

  void fetchSocketsAndFrames() {
    auto a = open(QStringLiteral("halvion.kva"));
    QVERIFY(a);
    // The app's back end on the gateway: the token goes along, the body arrives as sent.
    const QJsonObject direct = run(*a, QStringLiteral(
        "const r = await hvsys.fetch(GW + '/api/backends/halvion.kva/echo', { method: 'POST', body: 'héllo', headers: { 'X-A': '1' } });"
        " return { status: r.status, ok: r.ok, seen: await r.json() };")).toObject();
    QCOMPARE(direct.value(QStringLiteral("status")).toInt(), 200);
    const QJsonObject seen = direct.value(QStringLiteral("seen")).toObject();
    QCOMPARE(seen.value(QStringLiteral("body")).toString(), QStringLiteral("héllo"));
    QCOMPARE(seen.value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + TOKEN);
    QCOMPARE(seen.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-a")).toString(), QStringLiteral("1"));

    // Anything else goes through the proxy; the target never sees the token.
    const QJsonObject proxied = run(*a, QStringLiteral(
        "const r = await hvsys.fetch('http://localhost:' + PORT + '/api/backends/halvion.kva/echo');"
        " return { status: r.status, gateway: r.headers.get('x-hvsys-gateway-auth'), text: await r.text() };")).toObject();
    QCOMPARE(proxied.value(QStringLiteral("status")).toInt(), 200);
    QCOMPARE(proxied.value(QStringLiteral("gateway")).toString(), QStringLiteral("bearer"));
    QVERIFY(!proxied.value(QStringLiteral("text")).toString().contains(TOKEN));
    QVERIFY(proxied.value(QStringLiteral("text")).toString().contains(QStringLiteral("\"method\":\"GET\"")));
    // The proxy's refusal of a loopback target is an answer with its status.
    QCOMPARE(run(*a, QStringLiteral("return (await hvsys.fetch('http://127.0.0.1:' + PORT + '/api/security/public-key')).status;")).toInt(), 403);
    // An aborted signal ends the call as the standard fetch does.
    QCOMPARE(run(*a, QStringLiteral("const c = new AbortController(); c.abort(); return hvsys.fetch(GW + '/api/backends/x/echo', { signal: c.signal });"))
                 .toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("AbortError"));

    // The socket: through the gateway, which took the bearer subprotocol and kept it there.
    const QJsonObject socket = run(*a, QStringLiteral(
        "const ws = await hvsys.network.websocket('ws://localhost:' + PORT + '/api/backends/halvion.kva/ws-echo');"
        " const got = [];"
        " await new Promise((resolve, reject) => { ws.onerror = () => reject(new Error('socket failed'));"
        "   ws.onmessage = (e) => { got.push(e.data); if (got.length === 1) ws.send('ping'); else resolve(); }; });"
        " ws.close(); return { url: ws.url, protocol: ws.protocol, first: JSON.parse(got[0]), second: got[1] };")).toObject();
    QVERIFY2(!socket.contains(QStringLiteral("error")), qPrintable(socket.value(QStringLiteral("error")).toString()));
    QVERIFY(socket.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("ws://127.0.0.1:") + m_port + QStringLiteral("/api/proxy/ws?url=")));
    QCOMPARE(socket.value(QStringLiteral("protocol")).toString(), QStringLiteral("hvsys-bearer.") + TOKEN);
    QCOMPARE(socket.value(QStringLiteral("second")).toString(), QStringLiteral("ping"));
    QVERIFY(!QJsonDocument(socket.value(QStringLiteral("first")).toObject()).toJson().contains(TOKEN.toUtf8()));

    // A framed page's address on the gateway.
    QCOMPARE(run(*a, QStringLiteral("return hvsys.webapp.getUrl('https://site.example/a?b=1');")).toString(),
             m_store.url() + QStringLiteral("/api/webapp?url=https%3A%2F%2Fsite.example%2Fa%3Fb%3D1&app_id=halvion.kva"));

    m_stores.permissions.denyPermission(QStringLiteral("halvion.kva"), QStringLiteral("network.fetch"));
    m_stores.permissions.denyPermission(QStringLiteral("halvion.kva"), QStringLiteral("network.websocket"));
    QCOMPARE(run(*a, QStringLiteral("return hvsys.fetch(GW + '/api/backends/x/echo');")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("Permission denied: network.fetch"));
    QCOMPARE(run(*a, QStringLiteral("return hvsys.network.websocket('ws://localhost/');")).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("Permission denied: network.websocket"));
  }
};

// The web engine frees some objects with a size other than the one they were allocated with
// (its own allocator's sized delete); that report is about the engine, not about us.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }

int main(int argc, char **argv) {
  hvtest::runOnVirtualDisplay(argc, argv);
  if (!createLaunchKey())
    return 1;
  prepareWebEngine();
  QGuiApplication app(argc, argv);
  TestAppServicesPage test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_app_services_page.moc"
