// App permissions: the vocabulary, the holding rule with records of every status, the effective
// rule with the manifest, the stored form, and the install dialog's grouping.
#include "core/kv_store.h"
#include "features/apps/permissions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::apps;

namespace {
// Fixed time in milliseconds that the store's clock returns, so expiry tests can use offsets from
// it without depending on the real time.
constexpr qint64 NOW = 1'700'000'000'000;
const QString APP = QStringLiteral("halvion.tour");
} // namespace

// Every test function and data row starts with an empty database and a store on top of it, because
// Qt Test calls init and cleanup around each one. The store works through a plain pointer to the
// KvStore, which therefore has to outlive it.
class TestPermissions : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // Declared before m_store, since members are destroyed in reverse order and the store must go
  // before the database it points to.
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<HVSysPermissionsStore> m_store;

  // The order matters: the store is dropped first, then the database it points to, and only then
  // is the file removed, so that it is not deleted while open. The new pair is built the other way
  // round.
  void fresh() {
    m_store.reset();
    m_kv.reset();
    QFile::remove(m_dir.filePath(QStringLiteral("kv.sqlite")));
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv.sqlite")));
    m_store = std::make_unique<HVSysPermissionsStore>(m_kv.get());
    m_store->setClock([] { return NOW; });
  }

private slots:
  void init() { fresh(); }
  // Leaves no open database behind, so the temporary directory can be removed at the end.
  void cleanup() {
    m_store.reset();
    m_kv.reset();
  }

  void vocabulary() {
    const auto &all = PERMISSION_DEFINITIONS();
    // Adding or removing a permission must change this count, which makes a change to the
    // vocabulary a deliberate one.
    QCOMPARE(all.size(), 34);
    QStringList defaults, categories;
    for (const auto &p : all) {
      if (p.defaultGranted)
        defaults << p.id;
      // Collects categories in order of first appearance. The comparison with
      // PERMISSION_CATEGORIES below then also proves that no category is without a permission and
      // that both lists share one order.
      if (!categories.contains(p.category))
        categories << p.category;
      QVERIFY2(PERMISSION_CATEGORIES().contains(p.category), qPrintable(p.id));
      QVERIFY2(QStringList({"low", "medium", "high", "critical"}).contains(p.risk), qPrintable(p.id));
    }
    // These four are held without any record, and they are the ones grantDefaultPermissions
    // records in recordsStayAndPersist.
    QCOMPARE(defaults, QStringList({"user.profile.read", "storage.read", "storage.write", "ui.fullscreen"}));
    QCOMPARE(categories, PERMISSION_CATEGORIES());
    const auto priv = getPermissionInfo(QStringLiteral("crypto.keys.private"));
    QVERIFY(priv);
    QCOMPARE(priv->name, QStringLiteral("Access Private Keys"));
    QCOMPARE(priv->description, QStringLiteral("Access private keys (almost never granted)"));
    QCOMPARE(priv->risk, QStringLiteral("critical"));
    const auto gateway = getPermissionInfo(QStringLiteral("network.gateway"));
    QCOMPARE(gateway->description, QStringLiteral("Access authenticated Gateway API for app backends"));
    QCOMPARE(all.last().id, QStringLiteral("network.gateway")); // listed last, after the client rows
    QVERIFY(!getPermissionInfo(QStringLiteral("network.everything")));
    QStringList network;
    for (const auto &p : getPermissionsByCategory(QStringLiteral("network")))
      network << p.id;
    // network.gateway is found by its category, although it stands apart from the other two in the
    // table.
    QCOMPARE(network, QStringList({"network.fetch", "network.websocket", "network.gateway"}));
    QCOMPARE(riskColour(QStringLiteral("low")), QStringLiteral("#22c55e"));
    QCOMPARE(riskColour(QStringLiteral("medium")), QStringLiteral("#f59e0b"));
    QCOMPARE(riskColour(QStringLiteral("high")), QStringLiteral("#ef4444"));
    QCOMPARE(riskColour(QStringLiteral("critical")), QStringLiteral("#dc2626"));
  }

  // record: none, granted, denied, revoked, expired (granted, past expiry), future (not yet).
  void holding_data() {
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("status");
    // Status and holding can differ: an expired grant still has the status "granted" but is no
    // longer held. A record outweighs the default, so a denied storage.read is not held. An id
    // outside the vocabulary has no default but can be granted.
    const QList<std::tuple<const char *, const char *, bool, const char *>> rows = {
        {"storage.read", "none", true, "not_requested"},   {"storage.read", "granted", true, "granted"},
        {"storage.read", "denied", false, "denied"},       {"storage.read", "revoked", false, "revoked"},
        {"storage.read", "expired", false, "granted"},     {"network.fetch", "none", false, "not_requested"},
        {"network.fetch", "granted", true, "granted"},     {"network.fetch", "denied", false, "denied"},
        {"network.fetch", "expired", false, "granted"},    {"network.fetch", "future", true, "granted"},
        {"unknown.thing", "none", false, "not_requested"}, {"unknown.thing", "granted", true, "granted"},
    };
    for (const auto &[permission, record, held, status] : rows)
      QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(permission), QLatin1String(record))))
          << QString::fromLatin1(permission) << QString::fromLatin1(record) << held << QString::fromLatin1(status);
  }
  void holding() {
    QFETCH(QString, permission);
    QFETCH(QString, record);
    QFETCH(bool, held);
    QFETCH(QString, status);
    if (record == QLatin1String("granted"))
      m_store->grantPermission(APP, permission);
    else if (record == QLatin1String("denied"))
      m_store->denyPermission(APP, permission);
    else if (record == QLatin1String("revoked")) {
      // Revoking without a record does nothing, so the grant has to come first to get the status
      // "revoked".
      m_store->grantPermission(APP, permission);
      m_store->revokePermission(APP, permission);
    } else if (record == QLatin1String("expired"))
      m_store->grantPermission(APP, permission, NOW - 1000);
    else if (record == QLatin1String("future"))
      m_store->grantPermission(APP, permission, NOW + 1000);
    QCOMPARE(m_store->hasPermission(APP, permission), held);
    QCOMPARE(m_store->getPermissionStatus(APP, permission), status);
    // Only the record whose expiry lies before NOW counts as expired. A plain grant has no expiry,
    // and missing, denied and revoked records are not expired either.
    QCOMPARE(m_store->isPermissionExpired(APP, permission), record == QLatin1String("expired"));
    // Another app's records never count.
    QCOMPARE(m_store->hasPermission(QStringLiteral("halvion.other"), permission),
             getPermissionInfo(permission) && getPermissionInfo(permission)->defaultGranted);
  }

  // Effective = declared in the manifest and held; a default grant still needs the declaration.
  void effective_data() {
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("effective");
    // Two permissions, declared or not, granted or not: eight rows. One permission is a default
    // and the other is not, so storage.read declared without a grant is effective, while
    // matrix.send.messages in the same state is not.
    for (const char *p : {"storage.read", "matrix.send.messages"})
      for (bool declared : {false, true})
        for (bool granted : {false, true}) {
          const bool isDefault = QLatin1String(p) == QLatin1String("storage.read");
          QTest::newRow(qPrintable(QStringLiteral("%1 declared=%2 granted=%3").arg(QLatin1String(p)).arg(declared).arg(granted)))
              << QString::fromLatin1(p) << declared << granted << (declared && (granted || isDefault));
        }
  }
  void effective() {
    QFETCH(QString, permission);
    QFETCH(bool, declared);
    QFETCH(bool, granted);
    QFETCH(bool, effective);
    if (granted)
      m_store->grantPermission(APP, permission);
    // The undeclared case still lists another permission, so the result depends on the missing
    // entry and not on an empty manifest.
    const QStringList manifest = declared ? QStringList{permission} : QStringList{QStringLiteral("ui.fullscreen")};
    QCOMPARE(isEffective(manifest, *m_store, APP, permission), effective);
  }

  void recordsStayAndPersist() {
    // Counts the signals to show which calls really change something; the total is checked further
    // down.
    QSignalSpy changed(m_store.get(), &HVSysPermissionsStore::changed);
    // No record: revoke does nothing, and a default permission stays held.
    m_store->revokePermission(APP, QStringLiteral("storage.read"));
    QCOMPARE(m_store->getPermissionStatus(APP, QStringLiteral("storage.read")), PERMISSION_NOT_REQUESTED);
    QVERIFY(m_store->hasPermission(APP, QStringLiteral("storage.read")));
    QCOMPARE(changed.size(), 0);
    m_store->denyPermission(APP, QStringLiteral("storage.read"));
    QVERIFY(!m_store->hasPermission(APP, QStringLiteral("storage.read")));
    m_store->grantPermission(APP, QStringLiteral("storage.read"));
    QVERIFY(m_store->hasPermission(APP, QStringLiteral("storage.read")));
    m_store->grantPermission(APP, QStringLiteral("network.fetch"), NOW + 5);
    m_store->revokeAllPermissions(APP);
    // Revoking keeps the records and changes their status, so both storage.read and network.fetch
    // are still listed.
    QCOMPARE(m_store->getAppPermissions(APP).size(), 2);
    for (const auto &g : m_store->getAppPermissions(APP))
      QCOMPARE(g.status, PERMISSION_REVOKED);
    // Writes a real record for each default permission, although the app would hold them without
    // one.
    m_store->grantDefaultPermissions(QStringLiteral("halvion.b"));
    QCOMPARE(m_store->getAppPermissions(QStringLiteral("halvion.b")).size(), 4);
    // Deny, two grants, revoke all and grant defaults make five. The calls that touch several
    // records signal once each, and the first revoke, which had no record, does not signal.
    QCOMPARE(changed.size(), 5);

    // The stored form, and a second store on the same database reads it back.
    const auto doc = QJsonDocument::fromJson(m_kv->getItem(QStringLiteral("hvsys-permissions"))->toUtf8()).object();
    // The fallback of -1 tells a missing version apart from a stored 0.
    QCOMPARE(doc.value(QStringLiteral("version")).toInt(-1), 0);
    // Records are nested by app id and then by permission id.
    const auto record = doc[QStringLiteral("state")][QStringLiteral("permissions")][APP][QStringLiteral("network.fetch")].toObject();
    QCOMPARE(record.value(QStringLiteral("status")).toString(), PERMISSION_REVOKED);
    // JSON numbers are doubles, and a millisecond time of this size is held exactly. Revoking
    // leaves the expiry and the grant time in the record.
    QCOMPARE(record.value(QStringLiteral("expiresAt")).toDouble(), double(NOW + 5));
    QCOMPARE(record.value(QStringLiteral("grantedAt")).toDouble(), double(NOW));
    HVSysPermissionsStore again(m_kv.get());
    QCOMPARE(again.getPermissionStatus(APP, QStringLiteral("network.fetch")), PERMISSION_REVOKED);
    QVERIFY(again.hasPermission(QStringLiteral("halvion.b"), QStringLiteral("ui.fullscreen")));
    // hasPermission would be true here by default even if nothing had been read, so the status is
    // what proves the record was loaded.
    QCOMPARE(again.getPermissionStatus(QStringLiteral("halvion.b"), QStringLiteral("ui.fullscreen")), PERMISSION_GRANTED);
    QCOMPARE(again.getAppPermissions(QStringLiteral("halvion.b")).size(), 4);
  }

  void unreadableStoredFormStartsEmpty() {
    // The bad text has to be in place before a store is built. The store from init already exists,
    // so a new one is made to read it.
    m_kv->setItem(QStringLiteral("hvsys-permissions"), QStringLiteral("{not json"));
    HVSysPermissionsStore store(m_kv.get());
    QVERIFY(store.getAppPermissions(APP).isEmpty());
    QVERIFY(store.hasPermission(APP, QStringLiteral("storage.write"))); // defaults still apply
    QVERIFY(!store.hasPermission(APP, QStringLiteral("network.fetch")));
  }

  void installGrouping() {
    // Five ids give two groups: "made.up" is unknown and dropped, and the second network.fetch is
    // not listed again. Groups follow the first appearance of their category in the request, so
    // network comes before storage.
    const auto groups = groupForInstall({"network.fetch", "storage.read", "network.websocket", "made.up", "network.fetch"});
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].category, QStringLiteral("network"));
    QCOMPARE(groups[0].icon, QStringLiteral("globe"));
    QCOMPARE(groups[0].permissions.size(), 2);
    QCOMPARE(groups[0].permissions[1].name, QStringLiteral("WebSocket Connections"));
    QCOMPARE(groups[1].category, QStringLiteral("storage"));
    QCOMPARE(groups[1].permissions.size(), 1);
    // Each id belongs to a different category, so there are as many groups as ids.
    QCOMPARE(groupForInstall({"crypto.sign", "client.voice.write", "ui.camera", "matrix.read.rooms", "user.profile.read"}).size(), 5);
    QStringList icons;
    for (const auto &g : groupForInstall({"crypto.sign", "client.voice.write", "ui.camera", "matrix.read.rooms"}))
      icons << g.icon;
    // Same order as the request: crypto, client, ui, matrix.
    QCOMPARE(icons, QStringList({"key", "zap", "shield", "message-circle"}));
    // With only unknown ids there is no group at all, not an empty one.
    QVERIFY(groupForInstall({"made.up"}).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
