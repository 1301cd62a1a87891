// Secure storage: text items sealed with AES-256-GCM in the profile's KvStore under
// "hv_web_secure:" + name, with an in-memory cache that other processes' writes invalidate.
// An item that does not open with the key is discarded (the user signs in again); while the key
// itself is unavailable, items stay as they are.
#pragma once

#include "core/result.h"
#include "session/storage_key.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv {
class KvStore;
}

namespace hv::secure {

inline constexpr const char *SECURE_STORAGE_PREFIX = "hv_web_secure:";

using DoneCallback = std::function<void(Result<Unit>)>;
using ItemCallback = std::function<void(std::optional<QString>)>;

class SecureStorage : public QObject {
  Q_OBJECT
  // False when the key lives in the fallback file (no keyring was reachable); the security
  // section of the settings says so.
  Q_PROPERTY(bool keyInKeyring READ keyInKeyring NOTIFY keyLocationChanged)
  Q_PROPERTY(bool keyInFile READ keyInFile NOTIFY keyLocationChanged)
public:
  // Storage of the selected profile: KvStore::instance() and the profile's key.
  static SecureStorage &instance();

  SecureStorage(KvStore &store, StorageKeyOptions keyOptions, QObject *parent = nullptr);

  // Every callback runs later on `context`'s thread, and not at all when it is gone.
  void setSecureItem(const QString &name, const QString &value, QObject *context, DoneCallback done);
  void getSecureItem(const QString &name, QObject *context, ItemCallback done);
  // Ignores (and refreshes) the cache: for values another process may have rotated.
  void getSecureItemFresh(const QString &name, QObject *context, ItemCallback done);
  void removeSecureItem(const QString &name, QObject *context, DoneCallback done);
  void removeSecureItemsByPrefix(const QString &namePrefix);
  // Clears the cache, forgets the key, removes every secure item and deletes the stored key.
  // Always succeeds.
  void clearSecureStorage(QObject *context, std::function<void()> done);

  bool keyInKeyring() const { return m_key.location() == KeyLocation::Keyring; }
  bool keyInFile() const { return m_key.location() == KeyLocation::File; }
  StorageKey &key() { return m_key; }

signals:
  void keyLocationChanged();

private:
  void readStored(const QString &name, QObject *context, ItemCallback done);
  void discard(const QString &name, const QString &storedText);
  void onExternalChange(const QString &key, bool cleared);

  KvStore &m_store;
  StorageKey m_key;
  QHash<QString, QString> m_cache;
};

// The same operations on the profile's storage.
void setSecureItem(const QString &name, const QString &value, QObject *context, DoneCallback done);
void getSecureItem(const QString &name, QObject *context, ItemCallback done);
void getSecureItemFresh(const QString &name, QObject *context, ItemCallback done);
void removeSecureItem(const QString &name, QObject *context, DoneCallback done);
void removeSecureItemsByPrefix(const QString &namePrefix);
void clearSecureStorage(QObject *context, std::function<void()> done);

} // namespace hv::secure
