/*
 * Keeps an app's key-value entries in a shared store by putting a prefix before the key, and
 * answers calls on them at once. invoke() builds the prefix from the router's app ID and leans on
 * the free functions, which find an app's entries by scanning the store's keys; no index or
 * running total is kept. Database calls just get a name back.
 */
#include "features/apps/app_storage.h"

#include "core/kv_store.h"

#include <QJsonArray>

namespace hv::apps {

namespace {
const QString READ = QStringLiteral("storage.read");
const QString WRITE = QStringLiteral("storage.write");
const QString DATABASE = QStringLiteral("storage.indexeddb");
const QString DB_PREFIX = QStringLiteral("storage.indexeddb.");
} // namespace

QString storagePrefix(const QString &appId) { return QStringLiteral("hvsys.") + appId + QLatin1Char('.'); }

// For app "halvion.a", key "k" and value "abc" the full key "hvsys.halvion.a.k" has 17 characters,
// so the entry counts (17 + 3) × 2 = 40 bytes.
qint64 storageEntrySize(const QString &fullKey, const QString &value) { return (qint64(fullKey.size()) + value.size()) * 2; }

qint64 appStorageSize(const KvStore &kv, const QString &appId) {
  const QString prefix = storagePrefix(appId);
  qint64 total = 0;
  for (const QString &key : kv.keys())
    if (key.startsWith(prefix))
      total += storageEntrySize(key, kv.getItem(key).value_or(QString()));
  return total;
}

QStringList appStorageKeys(const KvStore &kv, const QString &appId) {
  const QString prefix = storagePrefix(appId);
  QStringList out;
  for (const QString &key : kv.keys())
    if (key.startsWith(prefix))
      out << key.mid(prefix.size());
  return out;
}

qint64 storageSizeAfterSet(const KvStore &kv, const QString &appId, const QString &key, const QString &value) {
  const QString fullKey = storagePrefix(appId) + key;
  qint64 next = appStorageSize(kv, appId);
  // An entry about to be overwritten is taken off first, or replacing a value would count both the
  // old and the new one. With 100 bytes in use, swapping a 40-byte entry for a 50-byte one gives
  // 110.
  if (const auto old = kv.getItem(fullKey))
    next -= storageEntrySize(fullKey, *old);
  return next + storageEntrySize(fullKey, value);
}

QString appDatabaseName(const QString &appId) { return QStringLiteral("hvsys-storage-") + appId; }

HVSysStorageService::HVSysStorageService(KvStore *kv, qint64 quotaBytes) : m_kv(kv), m_quota(quotaBytes) {}

QHash<QString, QString> HVSysStorageService::methods() const {
  QHash<QString, QString> out{{QStringLiteral("storage.get"), READ},    {QStringLiteral("storage.set"), WRITE},
                              {QStringLiteral("storage.remove"), WRITE}, {QStringLiteral("storage.clear"), WRITE},
                              {QStringLiteral("storage.keys"), READ},    {QStringLiteral("storage.size"), READ}};
  for (const char *op : {"get", "set", "remove", "clear", "keys", "size"})
    out.insert(DB_PREFIX + QLatin1String(op), DATABASE);
  return out;
}

QHash<QString, QJsonValue> HVSysStorageService::quietRefusals() const {
  // For the storage.* calls the values have the shape that empty storage would give: null for get,
  // an empty list for keys, 0 for size.
  return {{QStringLiteral("storage.get"), QJsonValue::Null},      {QStringLiteral("storage.set"), QJsonValue::Null},
          {QStringLiteral("storage.remove"), QJsonValue::Null},   {QStringLiteral("storage.clear"), QJsonValue::Null},
          {QStringLiteral("storage.keys"), QJsonArray()},         {QStringLiteral("storage.size"), 0},
          {DB_PREFIX + QStringLiteral("keys"), QJsonArray()},     {DB_PREFIX + QStringLiteral("size"), 0}};
}

void HVSysStorageService::invoke(const HostCall &call, HostReply reply) {
  const QString &m = call.method;
  // The database itself is the page's, in the app's own origin; the host's part is the gate and
  // the name, which comes from the router's app ID.
  if (m.startsWith(DB_PREFIX))
    return reply.resolve(QJsonObject{{QStringLiteral("database"), appDatabaseName(call.appId)}});
  const QString prefix = storagePrefix(call.appId);
  const QString key = call.args.value(QStringLiteral("key")).toString();
  if (m == QLatin1String("storage.get")) {
    const auto value = m_kv->getItem(prefix + key);
    // A key with no entry gives null, which the page can tell from a stored empty string.
    return reply.resolve(value ? QJsonValue(*value) : QJsonValue());
  }
  if (m == QLatin1String("storage.set")) {
    const QString value = call.args.value(QStringLiteral("value")).toString();
    // Checked before writing, so a refused value leaves the old one in place. The test is ">", so
    // an app may fill its quota exactly.
    if (storageSizeAfterSet(*m_kv, call.appId, key, value) > m_quota)
      return reply.reject(STORAGE_QUOTA_EXCEEDED);
    m_kv->setItem(prefix + key, value);
    return reply.resolve();
  }
  if (m == QLatin1String("storage.remove")) {
    m_kv->removeItem(prefix + key);
    return reply.resolve();
  }
  if (m == QLatin1String("storage.clear")) {
    // appStorageKeys() returns its own list, so removing entries doesn't disturb the loop; its
    // keys come without the prefix, which is put back here.
    for (const QString &own : appStorageKeys(*m_kv, call.appId))
      m_kv->removeItem(prefix + own);
    return reply.resolve();
  }
  if (m == QLatin1String("storage.keys"))
    return reply.resolve(QJsonArray::fromStringList(appStorageKeys(*m_kv, call.appId)));
  if (m == QLatin1String("storage.size"))
    return reply.resolve(double(appStorageSize(*m_kv, call.appId)));
  reply.reject(QStringLiteral("Unknown method: ") + m);
}

} // namespace hv::apps
