// An app's key-value storage: the prefix that keeps apps apart (its trailing dot included), the
// quota counted over full keys and values, and the quiet refusals that answer a neutral value
// without the service ever seeing the call.
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/app_storage.h"
#include "support/host_calls.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::apps;

namespace {
const QString APP = QStringLiteral("halvion.a");
using Answer = hvtest::HostAnswer;
} // namespace

class TestAppStorage : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<HVSysStorageService> m_service;
  HostApiRouter m_router;
  QStringList m_effective;
  QStringList m_log;
  int m_runs = 0;

  // The service answers while dispatching.
  Answer call(const QString &appId, const QString &method, const QJsonObject &args = {}) {
    return hvtest::dispatchCall(m_router, appId, method, args, 0);
  }
  Answer set(const QString &appId, const QString &key, const QString &value) {
    return call(appId, QStringLiteral("storage.set"), {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
  }

private slots:
  void init() {
    m_service.reset();
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv-%1.sqlite").arg(++m_runs)));
    m_service = std::make_unique<HVSysStorageService>(m_kv.get(), 1000);
    m_router = HostApiRouter();
    m_router.addService(m_service.get());
    m_effective = {QStringLiteral("storage.read"), QStringLiteral("storage.write"), QStringLiteral("storage.indexeddb")};
    m_router.setEffective([this](const QString &, const QString &permission) { return m_effective.contains(permission); });
    m_log.clear();
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanup() { hv::log::resetSink(); }

  void sizesCountFullKeysAndValuesInSixteenBitUnits() {
    QCOMPARE(storagePrefix(APP), QStringLiteral("hvsys.halvion.a."));
    // "hvsys.halvion.a.k" is 17 units, "vé" 2 (one unit each, not bytes of UTF-8).
    QCOMPARE(storageEntrySize(QStringLiteral("hvsys.halvion.a.k"), QStringLiteral("vé")), qint64(38));
    QVERIFY(set(APP, QStringLiteral("k"), QStringLiteral("vé")).ok);
    QCOMPARE(call(APP, QStringLiteral("storage.size")).result.toInt(), 38);
    QCOMPARE(appDatabaseName(APP), QStringLiteral("hvsys-storage-halvion.a"));
  }

  // Quota 1000 bytes; the prefix "hvsys.halvion.a." is 16 units.
  void quota_data() {
    QTest::addColumn<QString>("existingKey");
    QTest::addColumn<int>("existingLength");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    // (16 + 1 + 483) × 2 = 1000: exactly the quota passes.
    QTest::newRow("exactly the quota") << "" << 0 << "k" << 483 << true;
    // The value alone (484 × 2 = 968) would pass; key and value together (1002) do not.
    QTest::newRow("key and value over the quota") << "" << 0 << "k" << 484 << false;
    // Overwriting counts the new entry instead of the old one, not both.
    QTest::newRow("overwrite replaces the old size") << "k" << 400 << "k" << 483 << true;
    QTest::newRow("a second key counts both") << "j" << 100 << "k" << 400 << false;
  }
  void quota() {
    QFETCH(QString, existingKey);
    QFETCH(int, existingLength);
    QFETCH(QString, key);
    QFETCH(int, length);
    QFETCH(bool, stored);
    if (!existingKey.isEmpty())
      QVERIFY(set(APP, existingKey, QString(existingLength, QLatin1Char('x'))).ok);
    const QStringList keysBefore = m_kv->keys();
    const auto before = m_kv->getItem(storagePrefix(APP) + key);
    const Answer a = set(APP, key, QString(length, QLatin1Char('y')));
    QCOMPARE(a.ok, stored);
    if (stored) {
      QCOMPARE(m_kv->getItem(storagePrefix(APP) + key).value_or(QString()).size(), length);
    } else {
      QCOMPARE(a.error, QStringLiteral("Storage quota exceeded"));
      // Nothing changed.
      QCOMPARE(m_kv->keys(), keysBefore);
      QCOMPARE(m_kv->getItem(storagePrefix(APP) + key), before);
    }
  }

  void appsNeverSeeEachOthersEntries() {
    // "halvion.ab" begins with "halvion.a": the dot after the ID keeps them apart.
    const QString other = QStringLiteral("halvion.ab");
    QVERIFY(set(APP, QStringLiteral("k"), QStringLiteral("mine")).ok);
    QVERIFY(set(other, QStringLiteral("k"), QStringLiteral("theirs")).ok);
    QVERIFY(set(other, QStringLiteral("only"), QStringLiteral("theirs")).ok);
    m_kv->setItem(QStringLiteral("halvion.host.setting"), QStringLiteral("host"));
    QCOMPARE(call(APP, QStringLiteral("storage.get"), {{QStringLiteral("key"), QStringLiteral("k")}}).result.toString(), QStringLiteral("mine"));
    QVERIFY(call(APP, QStringLiteral("storage.get"), {{QStringLiteral("key"), QStringLiteral("only")}}).result.isNull());
    QCOMPARE(call(APP, QStringLiteral("storage.keys")).result.toArray(), QJsonArray{QStringLiteral("k")});
    // A key cannot climb out of the prefix: it is only ever appended to it.
    QVERIFY(call(APP, QStringLiteral("storage.get"), {{QStringLiteral("key"), QStringLiteral("./../halvion.ab.k")}}).result.isNull());

    QVERIFY(call(APP, QStringLiteral("storage.clear")).ok);
    QVERIFY(call(APP, QStringLiteral("storage.keys")).result.toArray().isEmpty());
    QCOMPARE(call(other, QStringLiteral("storage.keys")).result.toArray().size(), 2);
    QCOMPARE(m_kv->getItem(QStringLiteral("halvion.host.setting")), std::optional<QString>(QStringLiteral("host")));
    QCOMPARE(call(APP, QStringLiteral("storage.size")).result.toInt(), 0);

    QVERIFY(call(other, QStringLiteral("storage.remove"), {{QStringLiteral("key"), QStringLiteral("k")}}).ok);
    QCOMPARE(call(other, QStringLiteral("storage.keys")).result.toArray(), QJsonArray{QStringLiteral("only")});
  }

  // Without the permission the store is untouched; quiet operations answer their neutral value
  // and log the refusal, the others fail with it.
  void refusals_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QJsonValue>("neutral");
    QTest::newRow("get") << "storage.get" << "storage.read" << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("keys") << "storage.keys" << "storage.read" << true << QJsonValue(QJsonArray());
    QTest::newRow("size") << "storage.size" << "storage.read" << true << QJsonValue(0);
    QTest::newRow("set") << "storage.set" << "storage.write" << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("remove") << "storage.remove" << "storage.write" << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("clear") << "storage.clear" << "storage.write" << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("database get") << "storage.indexeddb.get" << "storage.indexeddb" << false << QJsonValue();
    QTest::newRow("database set") << "storage.indexeddb.set" << "storage.indexeddb" << false << QJsonValue();
    QTest::newRow("database clear") << "storage.indexeddb.clear" << "storage.indexeddb" << false << QJsonValue();
    QTest::newRow("database keys") << "storage.indexeddb.keys" << "storage.indexeddb" << true << QJsonValue(QJsonArray());
    QTest::newRow("database size") << "storage.indexeddb.size" << "storage.indexeddb" << true << QJsonValue(0);
  }
  void refusals() {
    QFETCH(QString, method);
    QFETCH(QString, permission);
    QFETCH(bool, quiet);
    QFETCH(QJsonValue, neutral);
    QVERIFY(set(APP, QStringLiteral("k"), QStringLiteral("kept")).ok);
    m_log.clear();
    m_effective.removeAll(permission);
    const Answer a = call(APP, method, {{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("value"), QStringLiteral("new")}});
    QVERIFY(a.done);
    QCOMPARE(a.ok, quiet);
    if (quiet) {
      QCOMPARE(a.result, neutral);
      QCOMPARE(m_log.filter(QStringLiteral("Permission denied: ") + permission).size(), 1);
    } else {
      QCOMPARE(a.error, QStringLiteral("Permission denied: ") + permission);
    }
    QCOMPARE(m_kv->getItem(storagePrefix(APP) + QStringLiteral("k")), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(appStorageKeys(*m_kv, APP), QStringList{QStringLiteral("k")});
  }

  void databaseGateNamesTheCallersDatabase() {
    const Answer a = call(QStringLiteral("halvion.b"), QStringLiteral("storage.indexeddb.get"), {{QStringLiteral("key"), QStringLiteral("x")}});
    QVERIFY(a.ok);
    // The page cannot pick another app's database: the name comes from the router's app ID.
    QCOMPARE(a.result.toObject().value(QStringLiteral("database")).toString(), QStringLiteral("hvsys-storage-halvion.b"));
  }
};

QTEST_GUILESS_MAIN(TestAppStorage)
#include "test_app_storage.moc"
