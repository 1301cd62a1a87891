// The catalogue client and statistics against the development catalogue, the installed-apps
// list following the account across two devices on the local homeserver, and the start-up
// sequence (legacy IDs, first-party seeding once per account).
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/app_platform.h"
#include "features/apps/catalogue_client.h"
#include "features/apps/installed_apps.h"
#include "integration/matrix/matrix_test_util.h"
#include "support/dev_appstore.h"

#include <QJsonArray>
#include <QTest>

using namespace hv;
using namespace hv::apps;

// Runs the catalogue client against a store process started once in initTestCase, and the
// installed-apps code against real accounts on a homeserver. The config filled at that start is
// what the catalogue tests build their clients from, so they depend on it having succeeded.
// Answers arrive through callbacks that fill optional slots, and the tests run the event loop
// until a slot is set. The account tests log one user in twice, change data on device A and watch
// it arrive on device B through sync.
class TestAppCatalogue : public QObject {
  Q_OBJECT
  hvtest::DevAppStore store;
  // Empty until initTestCase has the store running; the offline case changes a copy, so this one
  // keeps pointing at the live store.
  HvSysConfig config;
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

  // Runs the event loop until the callback has filled the slot, for at most 30 seconds. A timeout
  // is not reported here: the caller gets a default T, such as an empty list or optional. The slot
  // keeps its value, so it must be reset before it is used for another request, or the old answer
  // comes back at once.
  template <typename T> T wait(std::optional<T> &slot) {
    [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return slot.has_value(); }, 30000);
    return slot.value_or(T{});
  }

private slots:
  void initTestCase() {
    QVERIFY(store.start(hvtest::DevAppStore::toolDir() + QStringLiteral("/apps")));
    // Both services are answered by the one development store, so the two URLs are the same.
    config.STORE_URL = store.url();
    config.GATEWAY_URL = store.url();
  }

  void catalogueQueries() {
    CatalogueClient client(config);
    std::optional<Result<QList<HVSysAppType>>> apps;
    client.fetchApps([&](auto r) { apps = r; });
    QVERIFY(QTest::qWaitFor([&] { return apps.has_value(); }, 30000));
    QVERIFY(apps->ok());
    QCOMPARE(apps->value().size(), 7);
    const HVSysAppType hello = apps->value().at(1);
    QCOMPARE(hello.id, QStringLiteral("halvion.hello"));
    // The client hands out a full URL: the store's base URL stands in front of the path.
    QCOMPARE(hello.icon, store.url() + QStringLiteral("/bundles/halvion.hello/icon.svg")); // a path on the service

    std::optional<Result<QList<AppCategory>>> categories;
    client.fetchCategories([&](auto r) { categories = r; });
    QVERIFY(QTest::qWaitFor([&] { return categories.has_value(); }, 30000));
    QCOMPARE(categories->value().size(), 2);
    QCOMPARE(categories->value().at(0).name, QStringLiteral("Games"));
    QCOMPARE(categories->value().at(0).count, 1);

    std::optional<QList<HVSysAppType>> found;
    // The ampersand must reach the service as part of the text. Sent raw in a query string it
    // would end the parameter and leave "greeting ", while the search for "greeting" below does
    // find an app.
    client.searchApps(QStringLiteral("greeting & more"), [&](auto r) { found = r; });
    QVERIFY(wait(found).isEmpty());
    found.reset();
    client.searchApps(QStringLiteral("greeting"), [&](auto r) { found = r; });
    QCOMPARE(wait(found).size(), 1);

    // The outer optional says that the callback has run, the inner one whether the app exists. An
    // unknown ID is therefore an answer with an empty inner value.
    std::optional<std::optional<HVSysAppType>> one;
    client.fetchApp(QStringLiteral("halvion.counter"), [&](auto r) { one = r; });
    QCOMPARE(wait(one)->name, QStringLiteral("Counter"));
    one.reset();
    client.fetchApp(QStringLiteral("halvion.none"), [&](auto r) { one = r; });
    QVERIFY(!wait(one).has_value());

    std::optional<std::optional<QJsonObject>> manifest;
    client.fetchManifest(QStringLiteral("halvion.hello"), [&](auto r) { manifest = r; });
    QCOMPARE(wait(manifest)->value(QStringLiteral("name")).toString(), QStringLiteral("Hello"));

    // The type of an untyped installed record: from the catalogue entry; none for an unknown app.
    std::optional<std::optional<QJsonObject>> type;
    client.lookUpAppType(QStringLiteral("halvion.signer"), [&](auto r) { type = r; });
    QCOMPARE(wait(type)->value(QStringLiteral("type")).toString(), QStringLiteral("standalone"));
    QVERIFY(type->value().value(QStringLiteral("description")).toString().startsWith(QLatin1String("Signs a note")));
    type.reset();
    client.lookUpAppType(QStringLiteral("halvion.none"), [&](auto r) { type = r; });
    QVERIFY(!wait(type).has_value());

    std::optional<Result<QList<HVSysAppType>>> recommended;
    client.fetchRecommendedApps(1, [&](auto r) { recommended = r; });
    QVERIFY(QTest::qWaitFor([&] { return recommended.has_value(); }, 30000));
    QCOMPARE(recommended->value().size(), 1);
    // Recommended entries get the same full icon URLs as the main list.
    QVERIFY(recommended->value().first().icon.startsWith(store.url()));

    // Community WebApps: only active ones, narrowed by a search text and a limit.
    auto community = [&](const QString &search, int limit) {
      // Each call has its own slot, so no reset is needed between the queries below.
      std::optional<Result<QList<WebAppInfo>>> answer;
      client.fetchCommunityWebApps(search, limit, [&](auto r) { answer = r; });
      [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return answer.has_value(); }, 30000);
      QStringList ids;
      for (const WebAppInfo &w : answer ? answer->value() : QList<WebAppInfo>())
        ids << w.webapp_id;
      return ids;
    };
    // A limit of 0 returns both active entries, so it means no limit; the limit of 1 below keeps
    // just the first of them.
    QCOMPARE(community({}, 0), QStringList({QStringLiteral("wa-pin-board"), QStringLiteral("wa-unit-converter")}));
    QCOMPARE(community(QStringLiteral("weights & temperatures"), 0), QStringList());
    QCOMPARE(community(QStringLiteral("temperatures"), 0), QStringList{QStringLiteral("wa-unit-converter")});
    QCOMPARE(community({}, 1), QStringList{QStringLiteral("wa-pin-board")});

    // A service that is down fails the list queries and empties the search.
    HvSysConfig down = config;
    // Nothing is expected to listen on this local port, so the connection fails.
    down.STORE_URL = QStringLiteral("http://127.0.0.1:9");
    CatalogueClient offline(down);
    // The slot still holds the successful list from the start of the test; without the reset the
    // wait would end at once on that old answer.
    apps.reset();
    offline.fetchApps([&](auto r) { apps = r; });
    QVERIFY(QTest::qWaitFor([&] { return apps.has_value(); }, 30000));
    QVERIFY(!apps->ok());
  }

  void statistics() {
    CatalogueClient client(config);
    QStringList warnings;
    // The sink collects lines into a local list, and the default sink is put back before the
    // reports that are meant to succeed. Each warning is looked up straight after its report, so
    // it has to be logged within that call.
    hv::log::setSink([&](hv::log::Level, const QString &line) { warnings << line; });
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    QVERIFY(warnings.contains(QStringLiteral("[AppStore] Stats API not initialized")));
    // The API is now initialised but the user ID is empty, which leads to the second warning
    // instead of the first.
    client.initStatsApi([] { return QString(); });
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    QVERIFY(warnings.contains(QStringLiteral("[AppStore] No user ID for stats request")));
    hv::log::resetSink();
    client.initStatsApi([] { return QStringLiteral("@a:hs"); });
    client.report(QStringLiteral("install"), QStringLiteral("halvion.hello"));
    client.report(QStringLiteral("launch"), QStringLiteral("halvion.hello"));
    std::optional<std::optional<AppStats>> stats;
    // A report gives no completion callback, so the counts are polled with a fresh query each
    // round. Launch is reported three times in this test, but the first two calls had no API or no
    // user ID, so the expected count is 1.
    QVERIFY(QTest::qWaitFor([&] {
      stats.reset();
      client.getAppStats(QStringLiteral("halvion.hello"), [&](auto r) { stats = r; });
      const auto s = wait(stats);
      return s && s->installs == 1 && s->launches == 1;
    }, 30000));
    // The slot still holds the answer that ended the polling. All counted reports carry the same
    // user ID, hence one launcher.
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
    // Both devices must be syncing before the install, as B learns of it through its sync.
    QVERIFY(test::waitForState(*deviceA, matrix::SyncState::Syncing));
    QVERIFY(test::waitForState(*deviceB, matrix::SyncState::Syncing));

    // The ports are declared before the stores, so they are destroyed after them and the pointers
    // given to init stay valid for as long as the stores live.
    ClientAccountData portA(deviceA.get()), portB(deviceB.get());
    InstalledAppsStore storeA, storeB;
    storeA.init(&portA);
    storeB.init(&portB);
    // The store does not listen to the port by itself here, so the test passes B's changes on. A
    // needs no such link, because every change in this test is made on A.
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

  void startUpMigratesAndSeedsOncePerAccount() {
    const test::TestUser me = hs.registerUser(QStringLiteral("seed"));
    auto loginA = test::libraryLogin(hs, me);
    auto loginB = test::libraryLogin(hs, me);
    QVERIFY2(loginA.ok() && loginB.ok(), test::why(loginA).constData());
    auto deviceA = test::makeClient(hs, loginA.value(), test::freshStorePath(QStringLiteral("seed-a")));
    auto deviceB = test::makeClient(hs, loginB.value(), test::freshStorePath(QStringLiteral("seed-b")));
    deviceA->start();
    deviceB->start();
    QVERIFY(test::waitForState(*deviceA, matrix::SyncState::Syncing));
    QVERIFY(test::waitForState(*deviceB, matrix::SyncState::Syncing));
    // An account from before the namespace change.
    const QString type = QStringLiteral("halvion.sys.installed_apps");
    // The old ID stands in three places: the map key, the record's own id and the pin list.
    const QJsonObject legacy{{QStringLiteral("apps"),
                              QJsonObject{{QStringLiteral("tech.brindle.notes"),
                                           QJsonObject{{QStringLiteral("id"), QStringLiteral("tech.brindle.notes")},
                                                       {QStringLiteral("name"), QStringLiteral("Notes")},
                                                       {QStringLiteral("author"), QStringLiteral("Brindle")},
                                                       {QStringLiteral("order"), 1}}}}},
                             {QStringLiteral("pinnedAppIds"), QJsonArray{QStringLiteral("tech.brindle.notes")}}};
    std::optional<bool> written;
    deviceA->setAccountData(type, legacy, [&](Result<QJsonObject> r) { written = r.ok(); });
    QVERIFY(wait(written));
    // Waits until A's own copy of the account data shows the legacy app, so that start-up has
    // something to migrate.
    QTRY_VERIFY_WITH_TIMEOUT(deviceA->accountData(type).value(QLatin1String("apps")).toObject().contains(QLatin1String("tech.brindle.notes")), 30000);

    // The legacy app's grants on this device.
    KvStore::instance().setItem(QStringLiteral("hvsys-permissions"),
                                QStringLiteral(R"({"state":{"permissions":{"tech.brindle.notes":{"ui.toast":{"status":"granted"}}}},"version":0})"));

    AppPlatform *platformA = AppPlatform::of(deviceA.get());
    // Asking again for the same client gives the same platform, not a second one.
    QCOMPARE(AppPlatform::of(deviceA.get()), platformA);
    platformA->start();
    InstalledAppsStore &appsA = platformA->installedApps();
    // One migrated app plus four seeded ones make 5. The list is polled because the start-up work
    // may still be running when start returns.
    QTRY_COMPARE_WITH_TIMEOUT(appsA.getInstalledAppsList().size(), 5, 30000);
    QVERIFY(appsA.isInstalled(QStringLiteral("halvion.notes")));
    QVERIFY(!appsA.isInstalled(QStringLiteral("tech.brindle.notes")));
    QCOMPARE(appsA.pinnedAppIds(), QStringList{QStringLiteral("halvion.notes")});
    // Migration changes more than the ID: the legacy record named another author.
    QCOMPARE(appsA.getInstalledApp(QStringLiteral("halvion.notes"))->author, QStringLiteral("Halvion Inc"));
    // Seeded after the migrated app, in the fixed order.
    QCOMPARE(appsA.getInstalledApp(QStringLiteral("halvion.browser"))->order, 2);
    // The migrated app holds order 1, so the four seeded apps take 2 to 5, and the store comes
    // last.
    QCOMPARE(appsA.getInstalledApp(QStringLiteral("halvion.store"))->order, 5);
    const QString grants = KvStore::instance().getItem(QStringLiteral("hvsys-permissions")).value_or(QString());
    QVERIFY2(grants.contains(QLatin1String("\"halvion.notes\"")) && !grants.contains(QLatin1String("tech.brindle")), qPrintable(grants));
    // The version marker lives in the account data, which is what makes seeding once per account
    // possible. B must have received it before its platform starts, or B would look like a device
    // on an unseeded account.
    QTRY_COMPARE_WITH_TIMEOUT(deviceB->accountData(QStringLiteral("halvion.sys.bootstrap_version")).value(QLatin1String("version")).toInt(), 1, 30000);

    // The user removes a seeded app; the other device's start-up neither seeds it again nor
    // migrates anything, and shows the removal.
    appsA.uninstallApp(QStringLiteral("halvion.tor"));
    // The removal has to reach B before its start-up, because the checks after that do not wait.
    QTRY_VERIFY_WITH_TIMEOUT(!deviceB->accountData(type).value(QLatin1String("apps")).toObject().contains(QLatin1String("halvion.tor")), 30000);
    AppPlatform *platformB = AppPlatform::of(deviceB.get());
    platformB->start();
    // Nothing to migrate or seed: start-up wrote nothing and the store holds what the sync had.
    QCOMPARE(platformB->installedApps().getInstalledAppsList().size(), 4);
    QVERIFY(!platformB->installedApps().isInstalled(QStringLiteral("halvion.tor")));
    QVERIFY(!deviceB->accountData(type).value(QLatin1String("apps")).toObject().contains(QLatin1String("halvion.tor")));
    // And an install on one device still reaches the other's started platform.
    HVSysAppType hello;
    hello.id = QStringLiteral("halvion.hello");
    hello.name = QStringLiteral("Hello");
    appsA.installApp(hello);
    // Unlike the test with bare stores, nothing is connected by hand here; the started platform
    // takes in the synced change itself.
    QTRY_VERIFY_WITH_TIMEOUT(platformB->installedApps().isInstalled(QStringLiteral("halvion.hello")), 30000);
  }
};

// No window is needed, but the core application is: its event loop delivers the network replies
// and sync updates that the waits depend on.
QTEST_GUILESS_MAIN(TestAppCatalogue)
#include "test_app_catalogue.moc"
