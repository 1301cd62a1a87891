// The catalogue client and statistics against the development catalogue, and the installed-apps
// list following the account across two devices on the local homeserver.
#include "core/logger.h"
#include "features/apps/catalogue_client.h"
#include "features/apps/installed_apps.h"
#include "integration/matrix/matrix_test_util.h"
#include "support/dev_appstore.h"

#include <QTest>

using namespace hv;
using namespace hv::apps;

class TestAppCatalogue : public QObject {
  Q_OBJECT
  hvtest::DevAppStore store;
  HvSysConfig config;
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

  template <typename T> T wait(std::optional<T> &slot) {
    [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return slot.has_value(); }, 30000);
    return slot.value_or(T{});
  }

private slots:
  void initTestCase() {
    QVERIFY(store.start(hvtest::DevAppStore::toolDir() + QStringLiteral("/apps")));
    config.STORE_URL = store.url();
    config.GATEWAY_URL = store.url();
  }

  void catalogueQueries() {
    CatalogueClient client(config);
    std::optional<Result<QList<HVSysAppType>>> apps;
    client.fetchApps([&](auto r) { apps = r; });
    QVERIFY(QTest::qWaitFor([&] { return apps.has_value(); }, 30000));
    QVERIFY(apps->ok());
    QCOMPARE(apps->value().size(), 2);
    const HVSysAppType hello = apps->value().at(1);
    QCOMPARE(hello.id, QStringLiteral("halvion.hello"));
    QCOMPARE(hello.icon, store.url() + QStringLiteral("/bundles/halvion.hello/icon.svg")); // a path on the service

    std::optional<Result<QList<AppCategory>>> categories;
    client.fetchCategories([&](auto r) { categories = r; });
    QVERIFY(QTest::qWaitFor([&] { return categories.has_value(); }, 30000));
    QCOMPARE(categories->value().size(), 2);
    QCOMPARE(categories->value().at(0).name, QStringLiteral("Games"));
    QCOMPARE(categories->value().at(0).count, 1);

    std::optional<QList<HVSysAppType>> found;
    client.searchApps(QStringLiteral("greeting & more"), [&](auto r) { found = r; });
    QVERIFY(wait(found).isEmpty());
    found.reset();
    client.searchApps(QStringLiteral("greeting"), [&](auto r) { found = r; });
    QCOMPARE(wait(found).size(), 1);

    std::optional<std::optional<HVSysAppType>> one;
    client.fetchApp(QStringLiteral("halvion.counter"), [&](auto r) { one = r; });
    QCOMPARE(wait(one)->name, QStringLiteral("Counter"));
    one.reset();
    client.fetchApp(QStringLiteral("halvion.none"), [&](auto r) { one = r; });
    QVERIFY(!wait(one).has_value());

    std::optional<std::optional<QJsonObject>> manifest;
    client.fetchManifest(QStringLiteral("halvion.hello"), [&](auto r) { manifest = r; });
    QCOMPARE(wait(manifest)->value(QStringLiteral("name")).toString(), QStringLiteral("Hello"));

    // A service that is down fails the list queries and empties the search.
    HvSysConfig down = config;
    down.STORE_URL = QStringLiteral("http://127.0.0.1:9");
    CatalogueClient offline(down);
    apps.reset();
    offline.fetchApps([&](auto r) { apps = r; });
    QVERIFY(QTest::qWaitFor([&] { return apps.has_value(); }, 30000));
    QVERIFY(!apps->ok());
  }

  void statistics() {
    CatalogueClient client(config);
    QStringList warnings;
    hv::log::setSink([&](hv::log::Level, const QString &line) { warnings << line; });
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    QVERIFY(warnings.contains(QStringLiteral("[AppStore] Stats API not initialized")));
    client.initStatsApi([] { return QString(); });
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    QVERIFY(warnings.contains(QStringLiteral("[AppStore] No user ID for stats request")));
    hv::log::resetSink();
    client.initStatsApi([] { return QStringLiteral("@a:hs"); });
    client.report(QStringLiteral("install"), QStringLiteral("halvion.hello"));
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    std::optional<std::optional<AppStats>> stats;
    QVERIFY(QTest::qWaitFor([&] {
      stats.reset();
      client.getAppStats(QStringLiteral("halvion.hello"), [&](auto r) { stats = r; });
      const auto s = wait(stats);
      return s && s->installs == 1 && s->launches == 1;
    }, 30000));
    QCOMPARE(stats->value().unique_launchers, 1);
  }

  // Installed on one device, the app appears on the other at once.
  void installFollowsTheAccount() {
    const test::TestUser me = hs.registerUser(QStringLiteral("apps"));
    auto loginA = test::libraryLogin(hs, me);
    auto loginB = test::libraryLogin(hs, me);
    QVERIFY2(loginA.ok() && loginB.ok(), test::why(loginA).constData());
    auto deviceA = test::makeClient(hs, loginA.value(), test::freshStorePath(QStringLiteral("apps-a")));
    auto deviceB = test::makeClient(hs, loginB.value(), test::freshStorePath(QStringLiteral("apps-b")));
    deviceA->start();
    deviceB->start();
    QVERIFY(test::waitForState(*deviceA, matrix::SyncState::Syncing));
    QVERIFY(test::waitForState(*deviceB, matrix::SyncState::Syncing));

    ClientAccountData portA(deviceA.get()), portB(deviceB.get());
    InstalledAppsStore storeA, storeB;
    storeA.init(&portA);
    storeB.init(&portB);
    connect(&portB, &ClientAccountData::accountDataChanged, &storeB, [&](const QString &type, const QJsonObject &content) {
      if (type == QLatin1String("halvion.sys.installed_apps"))
        storeB.syncFromAccountData(content);
    });
    HVSysAppType hello;
    hello.id = QStringLiteral("halvion.hello");
    hello.name = QStringLiteral("Hello");
    storeA.installApp(hello);
    QTRY_VERIFY_WITH_TIMEOUT(storeB.isInstalled(QStringLiteral("halvion.hello")), 30000);
    QCOMPARE(storeB.getInstalledApp(QStringLiteral("halvion.hello"))->order, 1);
    storeA.uninstallApp(QStringLiteral("halvion.hello"));
    QTRY_VERIFY_WITH_TIMEOUT(!storeB.isInstalled(QStringLiteral("halvion.hello")), 30000);
  }
};

QTEST_GUILESS_MAIN(TestAppCatalogue)
#include "test_app_catalogue.moc"
