// The installed-WebApps store (orders, pins, rollback of failed writes, adoption of account
// data) and the open-WebApps list.
#include "core/logger.h"
#include "features/apps/installed_webapps.h"
#include "features/apps/open_webapps.h"
#include "support/memory_account_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace hv::apps;
using hvtest::MemoryAccountData;

namespace {
// The account data key the store writes under. Tests use it both to seed the port before init()
// and to read back what was written.
const QString TYPE = QStringLiteral("halvion.sys.installed_webapps");


WebAppInstallInfo info(const char *webappId) {
  WebAppInstallInfo w;
  w.id = QStringLiteral("17");
  w.webapp_id = QString::fromLatin1(webappId);
  w.name = w.webapp_id.toUpper();
  w.url = QStringLiteral("https://") + w.webapp_id + QStringLiteral(".example.org/");
  w.icon_url = QStringLiteral("https://example.org/i.png");
  return w;
}

QStringList ids(const QList<InstalledWebApp> &list) {
  QStringList out;
  for (const auto &w : list)
    out << w.id;
  return out;
}
} // namespace

// Each store test declares its port before the store, so the store, which is given a pointer to it
// in init(), is destroyed first. Keep that order in new tests.
class TestWebApps : public QObject {
  Q_OBJECT
private slots:
  // A document without "webapps" is ignored as a whole: the pin on "a" is not taken over either.
  // Once a document brings "webapps", its records and its pins are adopted together.
  void adoptsOnlyContentWithWebApps() {
    MemoryAccountData port;
    port.data.insert(TYPE, QJsonObject{{QStringLiteral("pinnedWebAppIds"), QJsonArray{QStringLiteral("a")}}});
    InstalledWebAppsStore store;
    store.init(&port);
    QVERIFY(store.getInstalledWebAppsList().isEmpty());
    QVERIFY(store.pinnedWebAppIds().isEmpty());
    store.syncFromAccountData(QJsonDocument::fromJson(R"({"webapps":{"w":{"name":"W","url":"w.example.org"}},"pinnedWebAppIds":["w"]})").object());
    QCOMPARE(ids(store.getInstalledWebAppsList()), QStringList{QStringLiteral("w")});
    QVERIFY(store.isPinned(QStringLiteral("w")));
  }

  void installRecordsAndOrders() {
    QStringList log;
    hv::log::setSink([&](hv::log::Level, const QString &line) { log << line; });
    MemoryAccountData port;
    InstalledWebAppsStore store;
    // A fixed clock lets the test compare installedAt with an exact value.
    store.setClock([] { return 500; });
    store.init(&port);
    store.installWebApp(info("one"));
    const auto one = store.getInstalledWebApp(QStringLiteral("one"));
    QVERIFY(one);
    // Orders start at 1 in an empty store.
    QCOMPARE(one->order, std::optional<qint64>(1));
    QCOMPARE(one->iconUrl, std::optional<QString>(QStringLiteral("https://example.org/i.png")));
    QCOMPARE(one->installedAt, 500);
    QVERIFY(log.contains(QStringLiteral("[InstalledWebApps] Installed WebApp one, saved to account_data")));
    hv::log::resetSink();
    // Written whole: the record under its WebApp ID.
    const QJsonObject written = port.data.value(TYPE).value(QLatin1String("webapps")).toObject().value(QLatin1String("one")).toObject();
    QCOMPARE(written.value(QLatin1String("id")).toString(), QStringLiteral("one"));
    QCOMPARE(written.value(QLatin1String("url")).toString(), QStringLiteral("https://one.example.org/"));

    // The synced document replaces the local list, so "one" is gone afterwards. The next order is
    // the highest one plus 1: 7 + 1 = 8. App c has no order and does not affect this.
    store.syncFromAccountData(QJsonDocument::fromJson(R"({"webapps":{"a":{"order":3},"b":{"order":7},"c":{}},"updatedAt":900})").object());
    store.installWebApp(info("next"));
    QCOMPARE(store.getInstalledWebApp(QStringLiteral("next"))->order, std::optional<qint64>(8));
    // Pinned first, then by order, a missing order last.
    store.pinWebApp(QStringLiteral("b"));
    // b leads because it is pinned, despite its order 7; then come a with 3, next with 8, and c
    // without one.
    QCOMPARE(ids(store.getInstalledWebAppsList()), QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("next"), QStringLiteral("c")}));
    // Pinning an unknown app or one already pinned changes nothing, so the list of pins still
    // holds just b.
    store.pinWebApp(QStringLiteral("unknown"));
    store.pinWebApp(QStringLiteral("b"));
    QCOMPARE(store.pinnedWebAppIds(), QStringList{QStringLiteral("b")});
    store.pinWebApp(QStringLiteral("c"));
    // Among pinned apps the pin order decides and not the order field: c goes first although it
    // has no order.
    store.reorderPinnedWebApps({QStringLiteral("c"), QStringLiteral("b")});
    QCOMPARE(ids(store.getInstalledWebAppsList()).mid(0, 2), QStringList({QStringLiteral("c"), QStringLiteral("b")}));
    QCOMPARE(QJsonValue(port.data.value(TYPE).value(QLatin1String("pinnedWebAppIds"))).toArray().size(), 2);
  }

  // The app is installed and pinned while writes still work, so there is a state to return to.
  // After that every write fails, and install, uninstall and unpin must each leave the list as it
  // was before the call.
  void failedWritesRollBack() {
    MemoryAccountData port;
    InstalledWebAppsStore store;
    store.init(&port);
    store.installWebApp(info("kept"));
    store.pinWebApp(QStringLiteral("kept"));
    port.failing = true;
    store.installWebApp(info("lost"));
    QVERIFY(!store.isInstalled(QStringLiteral("lost")));
    store.uninstallWebApp(QStringLiteral("kept"));
    QVERIFY(store.isInstalled(QStringLiteral("kept")));
    // A rolled-back uninstall has to bring back the pin as well as the record.
    QCOMPARE(store.pinnedWebAppIds(), QStringList{QStringLiteral("kept")});
    store.unpinWebApp(QStringLiteral("kept"));
    QVERIFY(store.isPinned(QStringLiteral("kept")));
    // The last-used time is only logged when it cannot be saved.
    store.updateLastUsed(QStringLiteral("kept"));
    // The new time stays in memory after the failed write; this is the one change here that is not
    // rolled back.
    QVERIFY(store.getInstalledWebApp(QStringLiteral("kept"))->lastUsedAt);
  }

  void openList() {
    OpenWebAppsStore open;
    open.setClock([] { return 42; });
    // The trailing 0 is the openedAt passed in. The store stamps its own clock's time instead,
    // which is why b reads 42 below.
    open.openWebApp({QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("https://a/"), std::nullopt, 0});
    open.openWebApp({QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("https://b/"), std::nullopt, 0});
    // Opening an app that is already open adds no second entry but makes it the active one again,
    // in place of b.
    open.openWebApp({QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("https://a/"), std::nullopt, 0});
    QCOMPARE(open.openWebApps().size(), 2);
    QCOMPARE(open.activeWebAppId(), QStringLiteral("a"));
    QCOMPARE(open.getOpenWebApp(QStringLiteral("b"))->openedAt, 42);
    // Minimizing clears the active app only; the app stays in the open list and can be activated
    // again.
    open.minimizeWebApp();
    QVERIFY(open.activeWebAppId().isEmpty());
    QVERIFY(open.isOpen(QStringLiteral("a")));
    // An ID that is not open is ignored, so nothing becomes active.
    open.activateWebApp(QStringLiteral("none"));
    QVERIFY(open.activeWebAppId().isEmpty());
    open.activateWebApp(QStringLiteral("b"));
    QVERIFY(open.isActive(QStringLiteral("b")));
    // Closing one that is not shown leaves the shown one.
    open.closeWebApp(QStringLiteral("a"));
    QVERIFY(open.isActive(QStringLiteral("b")));
    open.closeWebApp(QStringLiteral("b"));
    QVERIFY(open.activeWebAppId().isEmpty());
    QVERIFY(open.openWebApps().isEmpty());
    open.openWebApp({QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("https://c/"), std::nullopt, 0});
    open.closeAllWebApps();
    QVERIFY(open.openWebApps().isEmpty());
    QVERIFY(!open.isActive(QStringLiteral("c")));
  }
};

QTEST_GUILESS_MAIN(TestWebApps)
#include "test_webapps.moc"
