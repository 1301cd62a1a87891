// Bundle IDs of the legacy namespaces, their migration in the installed-apps document, and the
// one-time seeding of first-party apps, with the failure paths of both writes.
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/app_bootstrap.h"
#include "features/apps/bundle_ids.h"
#include "features/apps/permissions.h"
#include "support/memory_account_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace hv::apps;
using hvtest::MemoryAccountData;

namespace {
const QString APPS = QStringLiteral("halvion.sys.installed_apps");


QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

HvSysConfig config() {
  HvSysConfig c;
  c.STORE_URL = QStringLiteral("https://store.example.org");
  return c;
}

QStringList strings(const QJsonValue &v) {
  QStringList out;
  for (const QJsonValue &x : v.toArray())
    out << x.toString();
  return out;
}

qint64 orderOf(const QJsonObject &content, const char *id) {
  return static_cast<qint64>(content.value(QLatin1String("apps")).toObject().value(QLatin1String(id)).toObject().value(QLatin1String("order")).toDouble());
}
} // namespace

class TestAppBootstrap : public QObject {
  Q_OBJECT
  QStringList m_log;

private slots:
  void init() {
    m_log.clear();
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanup() { hv::log::resetSink(); }

  void legacyIds_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("mapped");
    QTest::newRow("oldest namespace") << QStringLiteral("tech.brindletech.notes") << QStringLiteral("halvion.notes");
    QTest::newRow("short namespace") << QStringLiteral("tech.brindle.ai") << QStringLiteral("halvion.ai");
    QTest::newRow("company namespace") << QStringLiteral("tech.halvioninc.store") << QStringLiteral("halvion.store");
    QTest::newRow("nested rest kept") << QStringLiteral("tech.brindle.tools.qr") << QStringLiteral("halvion.tools.qr");
    QTest::newRow("current ID") << QStringLiteral("halvion.notes") << QStringLiteral("");
    QTest::newRow("prefix without its dot") << QStringLiteral("tech.brindletechx.notes") << QStringLiteral("");
    QTest::newRow("another publisher") << QStringLiteral("org.example.notes") << QStringLiteral("");
  }
  void legacyIds() {
    QFETCH(QString, id);
    QFETCH(QString, mapped);
    QCOMPARE(mapLegacyBundleId(id).value_or(QString()), mapped);
    QCOMPARE(isLegacyBundleId(id), !mapped.isEmpty());
    QCOMPARE(resolveBundleId(id), mapped.isEmpty() ? id : mapped);
  }

  void authors() {
    QCOMPARE(normalizeBundleAuthor(QString()), QStringLiteral("Halvion Inc"));
    QCOMPARE(normalizeBundleAuthor(QStringLiteral("BrindleTech Ltd")), QStringLiteral("Halvion Inc"));
    QCOMPARE(normalizeBundleAuthor(QStringLiteral("Someone Else")), QStringLiteral("Someone Else"));
    QCOMPARE(HVSYS_BUNDLE_IDS().size(), 14);
    for (const char *key : {"browser", "tor", "ai", "store", "notes", "craftery"})
      QCOMPARE(HVSYS_BUNDLE_IDS().value(QLatin1String(key)), QStringLiteral("halvion.") + QLatin1String(key));
  }

  void migration() {
    QVERIFY(!migrateLegacyBundleIds(json(R"({"apps":{"halvion.a":{"id":"halvion.a"}}})"), config(), 5));
    const auto m = migrateLegacyBundleIds(json(R"({
      "apps": {
        "tech.brindle.x": {"id": "tech.brindle.x", "name": "first", "author": "Brindle", "icon": "old.svg", "order": 2},
        "tech.brindletech.x": {"id": "tech.brindletech.x", "name": "second"},
        "tech.halvioninc.kept": {"id": "tech.halvioninc.kept", "name": "legacy copy"},
        "halvion.kept": {"id": "halvion.kept", "name": "current", "author": "Brindle"},
        "other.app": {"id": "other.app", "author": "Someone"}
      },
      "pinnedAppIds": ["tech.brindle.x", "other.app", "halvion.x", "tech.brindletech.x"],
      "archivedAppIds": ["tech.halvioninc.kept", "halvion.kept"]})"), config(), 5);
    QVERIFY(m);
    QCOMPARE(m->pairs.size(), 3);
    const QJsonObject apps = m->content.value(QLatin1String("apps")).toObject();
    QCOMPARE(apps.keys(), QStringList({QStringLiteral("halvion.kept"), QStringLiteral("halvion.x"), QStringLiteral("other.app")}));
    // Two legacy IDs of one app: the first copy is kept, under the new ID, with the first-party
    // author and the new ID's icon.
    const QJsonObject x = apps.value(QLatin1String("halvion.x")).toObject();
    QCOMPARE(x.value(QLatin1String("id")).toString(), QStringLiteral("halvion.x"));
    QCOMPARE(x.value(QLatin1String("name")).toString(), QStringLiteral("first"));
    QCOMPARE(x.value(QLatin1String("author")).toString(), QStringLiteral("Halvion Inc"));
    QCOMPARE(x.value(QLatin1String("icon")).toString(), QStringLiteral("https://store.example.org/bundles/halvion.x/icon.svg"));
    QCOMPARE(x.value(QLatin1String("order")).toInt(), 2);
    // A legacy ID whose new ID is installed only disappears; the installed record is untouched.
    QCOMPARE(apps.value(QLatin1String("halvion.kept")).toObject(), json(R"({"id":"halvion.kept","name":"current","author":"Brindle"})"));
    QCOMPARE(apps.value(QLatin1String("other.app")).toObject(), json(R"({"id":"other.app","author":"Someone"})"));
    // Lists mapped, repeats dropped where they first occur.
    QCOMPARE(strings(m->content.value(QLatin1String("pinnedAppIds"))), QStringList({QStringLiteral("halvion.x"), QStringLiteral("other.app")}));
    QCOMPARE(strings(m->content.value(QLatin1String("archivedAppIds"))), QStringList({QStringLiteral("halvion.kept")}));
    QCOMPARE(m->content.value(QLatin1String("updatedAt")).toInteger(), 5);
  }

  void migrationWrites() {
    MemoryAccountData port;
    port.data.insert(APPS, json(R"({"apps":{"tech.brindle.notes":{"id":"tech.brindle.notes","name":"Notes"}},"pinnedAppIds":["tech.brindle.notes"]})"));
    InstalledAppsStore store;
    std::optional<bool> migrated;
    maybeMigrateLegacyBundleIds(&port, &store, nullptr, [&](bool m) { migrated = m; });
    QCOMPARE(migrated, std::optional<bool>(true));
    QVERIFY(store.isInstalled(QStringLiteral("halvion.notes")));
    QCOMPARE(store.pinnedAppIds(), QStringList{QStringLiteral("halvion.notes")});
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav migration] Remapped 1 legacy bundle IDs")));
    // Nothing legacy is left: a second start writes nothing.
    migrated.reset();
    maybeMigrateLegacyBundleIds(&port, &store, nullptr, [&](bool m) { migrated = m; });
    QCOMPARE(migrated, std::optional<bool>(false));
    QCOMPARE(port.written.size(), 1);

    // A failed write changes nothing and says so.
    MemoryAccountData failing;
    failing.failingTypes = QStringList{APPS};
    failing.data.insert(APPS, json(R"({"apps":{"tech.brindle.notes":{"id":"tech.brindle.notes"}}})"));
    InstalledAppsStore untouched;
    migrated.reset();
    maybeMigrateLegacyBundleIds(&failing, &untouched, nullptr, [&](bool m) { migrated = m; });
    QCOMPARE(migrated, std::optional<bool>(false));
    QVERIFY(untouched.getInstalledAppsList().isEmpty());
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav migration] Failed to persist migrated bundle IDs:")));
  }

  void grants_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // empty: left as it was
    const QString form = QStringLiteral(R"({"state":{"permissions":{%1}},"version":0})");
    const QString old = QStringLiteral(R"("tech.brindle.a":{"network.fetch":{"appId":"tech.brindle.a","permission":"network.fetch","status":"granted","grantedAt":5}})");
    const QString other = QStringLiteral(R"("other":{"storage.read":{"appId":"other","permission":"storage.read","status":"denied"}})");
    const QString own = QStringLiteral(R"("halvion.a":{"crypto.sign":{"appId":"halvion.a","permission":"crypto.sign","status":"revoked"}})");
    QTest::newRow("moved to the new ID")
        << form.arg(old + QLatin1Char(',') + other)
        << form.arg(QStringLiteral(R"("halvion.a":{"network.fetch":{"appId":"halvion.a","permission":"network.fetch","status":"granted","grantedAt":5}},)") + other);
    QTest::newRow("new ID keeps its own") << form.arg(old + QLatin1Char(',') + own) << form.arg(own);
    QTest::newRow("nothing of the old ID") << form.arg(other) << QString();
    QTest::newRow("not JSON") << QStringLiteral("{broken") << QString();
  }
  void grants() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    hv::KvStore kv(dir.filePath(QStringLiteral("kv.sqlite")));
    kv.setItem(QStringLiteral("hvsys-permissions"), stored);
    // The store is open while the migration runs, as in the application.
    HVSysPermissionsStore grants(&kv);
    QSignalSpy changed(&grants, &HVSysPermissionsStore::changed);
    migrateLegacyGrants(grants, {{QStringLiteral("tech.brindle.a"), QStringLiteral("halvion.a")}});
    const QString after = kv.getItem(QStringLiteral("hvsys-permissions")).value_or(QString());
    if (expected.isEmpty()) {
      QCOMPARE(after, stored);
      QVERIFY(changed.isEmpty());
      return;
    }
    QCOMPARE(json(after.toUtf8().constData()), json(expected.toUtf8().constData()));
    // The open store answers for the new ID at once, and nothing of the old one is left.
    QVERIFY(grants.getAppPermissions(QStringLiteral("tech.brindle.a")).isEmpty());
    QVERIFY(!grants.getAppPermissions(QStringLiteral("halvion.a")).isEmpty());
    for (const auto &g : grants.getAppPermissions(QStringLiteral("halvion.a")))
      QCOMPARE(g.appId, QStringLiteral("halvion.a"));
    QCOMPARE(grants.hasPermission(QStringLiteral("halvion.a"), QStringLiteral("network.fetch")), !stored.contains(QLatin1String("crypto.sign")));
    QVERIFY(!changed.isEmpty());
  }

  void bootstrapFlag_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("version");
    QTest::newRow("missing") << QStringLiteral("{}") << 0;
    QTest::newRow("number") << QStringLiteral(R"({"version":1})") << 1;
    QTest::newRow("later") << QStringLiteral(R"({"version":2})") << 2;
    QTest::newRow("text counts as none") << QStringLiteral(R"({"version":"1"})") << 0;
    QTest::newRow("null") << QStringLiteral(R"({"version":null})") << 0;
  }
  void bootstrapFlag() {
    QFETCH(QString, flag);
    QFETCH(int, version);
    QCOMPARE(bootstrapVersion(json(flag.toUtf8().constData())), version);
  }

  void seeding() {
    const auto fresh = seedFirstPartyApps({}, config(), 7);
    QVERIFY(fresh);
    for (const auto &[id, order] : {std::pair{"halvion.browser", 1}, {"halvion.tor", 2}, {"halvion.ai", 3}, {"halvion.store", 4}})
      QCOMPARE(orderOf(*fresh, id), order);
    const QJsonObject browser = fresh->value(QLatin1String("apps")).toObject().value(QLatin1String("halvion.browser")).toObject();
    QCOMPARE(browser.value(QLatin1String("name")).toString(), QStringLiteral("Browser"));
    QCOMPARE(browser.value(QLatin1String("description")).toString(), QStringLiteral("Sandboxed web browser running as a first-party RU Zav app."));
    QCOMPARE(browser.value(QLatin1String("version")).toString(), QStringLiteral("0.1.0"));
    QCOMPARE(browser.value(QLatin1String("type")).toString(), QStringLiteral("standalone"));
    QCOMPARE(browser.value(QLatin1String("author")).toString(), QStringLiteral("Halvion Inc"));
    QCOMPARE(browser.value(QLatin1String("icon")).toString(), QStringLiteral("https://store.example.org/bundles/halvion.browser/icon.svg"));
    QCOMPARE(browser.value(QLatin1String("installedAt")).toInteger(), 7);

    // Store already there: only the other three, after the largest order; lists kept.
    const auto some = seedFirstPartyApps(json(R"({"apps":{"halvion.store":{"id":"halvion.store","name":"Mine","order":5},
      "x":{"id":"x","order":7}},"pinnedAppIds":["x"],"archivedAppIds":["halvion.store"]})"), config(), 7);
    QVERIFY(some);
    QCOMPARE(orderOf(*some, "halvion.browser"), 8);
    QCOMPARE(orderOf(*some, "halvion.tor"), 9);
    QCOMPARE(orderOf(*some, "halvion.ai"), 10);
    QCOMPARE(some->value(QLatin1String("apps")).toObject().value(QLatin1String("halvion.store")).toObject().value(QLatin1String("name")).toString(),
             QStringLiteral("Mine"));
    QCOMPARE(strings(some->value(QLatin1String("pinnedAppIds"))), QStringList{QStringLiteral("x")});
    QCOMPARE(strings(some->value(QLatin1String("archivedAppIds"))), QStringList{QStringLiteral("halvion.store")});

    QVERIFY(!seedFirstPartyApps(*fresh, config(), 8));
  }

  void seedingWrites() {
    // Seeds once, then the flag stops it, even after the user removed a seeded app.
    MemoryAccountData port;
    InstalledAppsStore store;
    bool done = false;
    maybeBootstrapFirstPartyApps(&port, &store, [&] { done = true; });
    QVERIFY(done);
    QCOMPARE(port.written, QStringList({APPS, BOOTSTRAP_VERSION_TYPE}));
    QCOMPARE(store.getInstalledAppsList().size(), 4);
    QCOMPARE(bootstrapVersion(port.data.value(BOOTSTRAP_VERSION_TYPE)), 1);
    QVERIFY(QDateTime::fromString(port.data.value(BOOTSTRAP_VERSION_TYPE).value(QLatin1String("completedAt")).toString(), Qt::ISODate).isValid());
    store.init(&port);
    store.uninstallApp(QStringLiteral("halvion.tor"));
    port.written.clear();
    maybeBootstrapFirstPartyApps(&port, &store, [] {});
    QVERIFY(port.written.isEmpty());
    QVERIFY(!store.isInstalled(QStringLiteral("halvion.tor")));

    // Everything present already: only the flag is written.
    MemoryAccountData complete;
    complete.data.insert(APPS, port.data.value(APPS));
    complete.data[APPS] = *seedFirstPartyApps(complete.data.value(APPS), config(), 1);
    maybeBootstrapFirstPartyApps(&complete, &store, [] {});
    QCOMPARE(complete.written, QStringList{BOOTSTRAP_VERSION_TYPE});

    // A failed seeding write leaves no flag, so the next start tries again.
    MemoryAccountData failing;
    failing.failingTypes = QStringList{APPS};
    InstalledAppsStore empty;
    done = false;
    maybeBootstrapFirstPartyApps(&failing, &empty, [&] { done = true; });
    QVERIFY(done);
    QCOMPARE(failing.written, QStringList{APPS});
    QVERIFY(empty.getInstalledAppsList().isEmpty());
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav bootstrap] Failed to seed first-party apps:")));

    // A failed flag write is logged; the apps stay seeded.
    MemoryAccountData noFlag;
    noFlag.failingTypes = QStringList{BOOTSTRAP_VERSION_TYPE};
    InstalledAppsStore seeded;
    maybeBootstrapFirstPartyApps(&noFlag, &seeded, [] {});
    QCOMPARE(seeded.getInstalledAppsList().size(), 4);
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav bootstrap] Failed to persist bootstrap version flag:")));
  }
};

QTEST_GUILESS_MAIN(TestAppBootstrap)
#include "test_app_bootstrap.moc"
