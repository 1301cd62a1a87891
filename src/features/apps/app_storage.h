// `hvsys.storage`: an app's key-value entries in the profile's key-value store, under a prefix
// that belongs to the app alone, with a size quota; and the gate of its browser database, which
// lives in the app's own web origin under a name the host gives. The calling app is always the
// one the router names, never one the page claims.
#pragma once

#include "features/apps/host_api.h"

#include <QStringList>

namespace hv {
class KvStore;
}

namespace hv::apps {

// "hvsys." + app ID + ".": the trailing dot keeps "halvion.a" from owning "halvion.ab"'s keys.
QString storagePrefix(const QString &appId);
// (full key length + value length) × 2: text counted in 16-bit units.
qint64 storageEntrySize(const QString &fullKey, const QString &value);
// The sum of the entry sizes of every entry under the app's prefix.
qint64 appStorageSize(const KvStore &kv, const QString &appId);
// The app's keys without the prefix.
QStringList appStorageKeys(const KvStore &kv, const QString &appId);
// The size the app's storage would have after writing `value` under `key`.
qint64 storageSizeAfterSet(const KvStore &kv, const QString &appId, const QString &key, const QString &value);
// "hvsys-storage-" + app ID.
QString appDatabaseName(const QString &appId);

inline const QString STORAGE_QUOTA_EXCEEDED = QStringLiteral("Storage quota exceeded");

class HVSysStorageService : public HostApiService {
public:
  HVSysStorageService(KvStore *kv, qint64 quotaBytes);
  QHash<QString, QString> methods() const override;
  QHash<QString, QJsonValue> quietRefusals() const override;
  void invoke(const HostCall &call, HostReply reply) override;

private:
  KvStore *m_kv;
  qint64 m_quota;
};

} // namespace hv::apps
