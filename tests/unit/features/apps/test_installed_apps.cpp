// The installed-apps store's rules: orders, pin and archive rules, rollback of failed writes,
// adoption of account data and the catalogue helpers.
#include "features/apps/catalogue_client.h"
#include "features/apps/installed_apps.h"
#include "support/memory_account_data.h"

#include <QJsonArray>
#include <QTest>

using namespace hv::apps;
using hvtest::MemoryAccountData;

namespace {

// Fills HVSysAppType by position, so these values must keep the field order of that struct. The
// name is the id in upper case, as in entry "a" being named "A".
HVSysAppType entry(const QString &id) {
  return {id, id.toUpper(), QStringLiteral("1.0.0"), QStringLiteral("standalone"), {}, QStringLiteral("Halvion Inc"),
          QStringLiteral("d"), QStringLiteral("tools"), {}};
}

// Keeps the order of the list, so a comparison on the result checks the sorting as well as which
// apps are present.
QStringList ids(const QList<InstalledApp> &apps) {
  QStringList out;
  for (const auto &a : apps)
    out << a.id;
  return out;
}
} // namespace

// Tests that need a store build their own, over their own in-memory account data, so nothing
// carries over between slots. They read the store back right after each call, so a write has to
// succeed or fail before the call returns.
class TestInstalledApps : public QObject {
  Q_OBJECT
private slots:
  void contentWithoutAppsChangesNothing() {
    MemoryAccountData port;
    // There is a pin list here but no "apps" key. Such content is ignored as a whole, so the pin
    // for "a" must not get through either.
    port.data.insert(QStringLiteral("halvion.sys.installed_apps"), QJsonObject{{QStringLiteral("pinnedAppIds"), QJsonArray{QStringLiteral("a")}}});
    InstalledAppsStore store;
    store.init(&port);
    QVERIFY(store.getInstalledAppsList().isEmpty());
    QVERIFY(store.pinnedAppIds().isEmpty());
    // The ignored content must not block a later one: this object has "apps" and is adopted, even
    // without an updatedAt.
    store.syncFromAccountData(QJsonObject{{QStringLiteral("apps"), QJsonObject{{QStringLiteral("x"), QJsonObject{{QStringLiteral("name"), QStringLiteral("X")}}}}}});
    QCOMPARE(ids(store.getInstalledAppsList()), QStringList{QStringLiteral("x")});
  }

  void installOrdersAndReports() {
    MemoryAccountData port;
    // The gap between 3 and 7 matters: a new app must follow the highest order, not the number of
    // apps.
    port.data.insert(QStringLiteral("halvion.sys.installed_apps"),
                     QJsonObject{{QStringLiteral("apps"), QJsonObject{{QStringLiteral("a"), QJsonObject{{QStringLiteral("order"), 3}}},
                                                                      {QStringLiteral("b"), QJsonObject{{QStringLiteral("order"), 7}}}}}});
    InstalledAppsStore store;
    QStringList reports;
    // Set before init, so a report made while loading a and b would show up in the list and fail
    // the comparison below.
    store.setReporter([&](const QString &action, const QString &id) { reports << action + QLatin1Char(' ') + id; });
    store.init(&port);
    store.installApp(entry(QStringLiteral("c")));
    // Highest order plus one: 7 + 1 = 8. Counting the two apps would give 3.
    QCOMPARE(store.getInstalledApp(QStringLiteral("c"))->order, 8);
    QCOMPARE(reports, QStringList{QStringLiteral("install c")});
    const QJsonObject written = port.data.value(QStringLiteral("halvion.sys.installed_apps"));
    QVERIFY(written.value(QStringLiteral("apps")).toObject().contains(QStringLiteral("c")));
    // Both lists are written even when nothing is pinned or archived.
    QVERIFY(written.contains(QStringLiteral("pinnedAppIds")));
    QVERIFY(written.contains(QStringLiteral("archivedAppIds")));

    InstalledAppsStore empty;
    // No init and so no port: the install still takes effect in memory, and numbering starts at 1.
    empty.installApp(entry(QStringLiteral("first")));
    QCOMPARE(empty.getInstalledApp(QStringLiteral("first"))->order, 1);
  }

  void ordering() {
    QHash<QString, InstalledApp> apps;
    // The apps go into a QHash, which has no order of its own, so the sequence checked below comes
    // only from orderInstalledApps.
    auto add = [&](const QString &id, std::optional<qint64> order, qint64 at) {
      InstalledApp a;
      a.id = id;
      a.order = order;
      a.installedAt = at;
      apps.insert(id, a);
    };
    add(QStringLiteral("late"), std::nullopt, 1);
    add(QStringLiteral("two"), 2, 5);
    add(QStringLiteral("twoEarlier"), 2, 4);
    add(QStringLiteral("pinnedB"), 1, 1);
    add(QStringLiteral("pinnedA"), 9, 1);
    add(QStringLiteral("gone"), 0, 0);
    // Pinned apps follow the pin list, so pinnedA (order 9) precedes pinnedB (order 1), and the
    // unknown "missing" is skipped. "gone" is archived and drops out despite order 0. The two apps
    // with order 2 are settled by installedAt, 4 before 5. "late" has no order and comes last,
    // although it was installed earlier than both.
    QCOMPARE(ids(orderInstalledApps(apps, {QStringLiteral("pinnedA"), QStringLiteral("pinnedB"), QStringLiteral("missing")}, {QStringLiteral("gone")})),
             (QStringList{QStringLiteral("pinnedA"), QStringLiteral("pinnedB"), QStringLiteral("twoEarlier"), QStringLiteral("two"), QStringLiteral("late")}));
  }

  void pinAndArchiveRules() {
    MemoryAccountData port;
    InstalledAppsStore store;
    store.init(&port);
    store.installApp(entry(QStringLiteral("a")));
    store.installApp(entry(QStringLiteral("b")));
    store.pinApp(QStringLiteral("a"));
    // Pinning twice must leave a single entry in the list.
    store.pinApp(QStringLiteral("a"));
    QCOMPARE(store.pinnedAppIds(), QStringList{QStringLiteral("a")});
    store.archiveApp(QStringLiteral("a")); // archiving a pinned app unpins it
    QVERIFY(store.pinnedAppIds().isEmpty());
    QVERIFY(store.isArchived(QStringLiteral("a")));
    store.pinApp(QStringLiteral("a")); // an archived app cannot be pinned
    QVERIFY(!store.isPinned(QStringLiteral("a")));
    QCOMPARE(ids(store.getInstalledAppsList()), QStringList{QStringLiteral("b")});
    QCOMPARE(ids(store.getArchivedAppsList()), QStringList{QStringLiteral("a")});
    store.unarchiveApp(QStringLiteral("a"));
    // "a" returns ahead of "b", where it was installed, and not at the end of the list.
    QCOMPARE(ids(store.getInstalledAppsList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // "ghost" is not installed, so the pin is refused.
    store.pinApp(QStringLiteral("ghost"));
    QVERIFY(store.pinnedAppIds().isEmpty());
  }

  void failedWritesRollBack() {
    MemoryAccountData port;
    InstalledAppsStore store;
    store.init(&port);
    store.installApp(entry(QStringLiteral("a")));
    store.installApp(entry(QStringLiteral("b")));
    store.pinApp(QStringLiteral("a"));
    store.archiveApp(QStringLiteral("b"));
    // The state above is built while writes still succeed; from here on they fail, and each change
    // must be undone.
    port.failing = true;
    QStringList reports;
    store.setReporter([&](const QString &action, const QString &id) { reports << action + QLatin1Char(' ') + id; });
    // Uninstalling touches the app and its pin together, so the rollback has to bring back both
    // and leave the archive list as it was.
    store.uninstallApp(QStringLiteral("a"));
    QVERIFY(store.isInstalled(QStringLiteral("a")));
    QCOMPARE(store.pinnedAppIds(), QStringList{QStringLiteral("a")});
    QCOMPARE(store.archivedAppIds(), QStringList{QStringLiteral("b")});
    store.installApp(entry(QStringLiteral("c")));
    QVERIFY(!store.isInstalled(QStringLiteral("c")));
    store.unpinApp(QStringLiteral("a"));
    QVERIFY(store.isPinned(QStringLiteral("a")));
    // A report is made only for a change that was written, so three failed actions give none.
    QVERIFY(reports.isEmpty());
  }

  void staleEchoIgnored() {
    MemoryAccountData port;
    InstalledAppsStore store;
    qint64 now = 1000;
    // Captured by reference and held at 1000, so the install below is stamped with a known time.
    store.setClock([&] { return now; });
    store.init(&port);
    store.installApp(entry(QStringLiteral("a")));
    // Stamped 999, before the local write at 1000. If it were adopted, its empty "apps" would
    // remove "a".
    const QJsonObject older{{QStringLiteral("apps"), QJsonObject{}}, {QStringLiteral("updatedAt"), 999}};
    store.syncFromAccountData(older);
    QVERIFY(store.isInstalled(QStringLiteral("a")));
    // 1001 is newer, so it is adopted. An "apps" object that is present but empty means no apps,
    // unlike content without the key, which is ignored.
    store.syncFromAccountData(QJsonObject{{QStringLiteral("apps"), QJsonObject{}}, {QStringLiteral("updatedAt"), 1001}});
    QVERIFY(!store.isInstalled(QStringLiteral("a")));
  }

  void iconsAndCategories() {
    const QString store = QStringLiteral("https://store.test");
    // An app without an icon keeps an empty value and does not get the bare store address.
    QCOMPARE(normalizeIcon(store, QString()), QString());
    QCOMPARE(normalizeIcon(store, QStringLiteral("https://cdn/x.svg")), QStringLiteral("https://cdn/x.svg"));
    QCOMPARE(normalizeIcon(store, QStringLiteral("http://cdn/x.svg")), QStringLiteral("http://cdn/x.svg"));
    // The leading slash is optional, and the joined address has exactly one slash after the host.
    QCOMPARE(normalizeIcon(store, QStringLiteral("icons/a.svg")), normalizeIcon(store, QStringLiteral("/icons/a.svg")));
    QCOMPARE(normalizeIcon(store, QStringLiteral("icons/a.svg")), QStringLiteral("https://store.test/icons/a.svg"));
    QCOMPARE(categoryName(QStringLiteral("tools")), QStringLiteral("Tools"));
  }
};

QTEST_GUILESS_MAIN(TestInstalledApps)
#include "test_installed_apps.moc"
