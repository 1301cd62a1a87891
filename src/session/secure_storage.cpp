/*
 * Reads and writes text items that lie encrypted in a KvStore, keeping decrypted values in a cache
 * keyed by the bare name, without the storage prefix. Writes and uncached reads first obtain the
 * key asynchronously, then seal or open the item and update the cache. Cached reads and removals
 * need no key and answer through the event loop. The free functions at the end forward to one
 * process-wide instance.
 */
#include "session/secure_storage.h"

#include "core/kv_store.h"
#include "core/logger.h"
#include "session/item_cipher.h"

#include <QCoreApplication>
#include <algorithm>
#include <QPointer>

namespace hv::secure {
namespace {

const log::levelled::Logger &logger() {
  static const log::levelled::Logger l = log::levelled::createLogger(QStringLiteral("SecureStorage"));
  return l;
}

QString storageKey(const QString &name) { return QLatin1String(SECURE_STORAGE_PREFIX) + name; }

// Queued even when the caller is on the target thread, so a callback does not run inside the call
// that requested it. Qt drops the queued call if the context is destroyed first; a null context
// falls back to the application object.
template <typename F> void post(QObject *context, F &&f) {
  QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::forward<F>(f),
                            Qt::QueuedConnection);
}

} // namespace

// Allocated once and not deleted, so it stays usable while other static objects are being
// destroyed at exit.
SecureStorage &SecureStorage::instance() {
  static SecureStorage *s = new SecureStorage(KvStore::instance(), StorageKeyOptions::forProfile());
  return *s;
}

namespace {
// The key's request asks the store whether anything is sealed with the key yet.
StorageKeyOptions withSealedCheck(StorageKeyOptions o, KvStore &store) {
  // A check supplied by the caller wins; the default one looks for any key with the secure prefix.
  if (!o.hasSealedItems) {
    // The lambda holds the store by reference, so the store must outlive the StorageKey that keeps
    // these options.
    o.hasSealedItems = [&store] {
      const QLatin1String prefix(SECURE_STORAGE_PREFIX);
      const QStringList keys = store.keys();
      return std::any_of(keys.begin(), keys.end(), [&](const QString &k) { return k.startsWith(prefix); });
    };
  }
  return o;
}
} // namespace

SecureStorage::SecureStorage(KvStore &store, StorageKeyOptions keyOptions, QObject *parent)
    : QObject(parent), m_store(store), m_key(withSealedCheck(std::move(keyOptions), store)) {
  connect(&m_store, &KvStore::externalChange, this, &SecureStorage::onExternalChange);
  connect(&m_key, &StorageKey::locationChanged, this, &SecureStorage::keyLocationChanged);
}

// Keeps the cache from serving values that were replaced outside this object. A cleared store
// empties the whole cache and the key argument is not looked at.
void SecureStorage::onExternalChange(const QString &key, bool cleared) {
  if (cleared) {
    m_cache.clear();
    return;
  }
  const QLatin1String prefix(SECURE_STORAGE_PREFIX);
  // The cache uses bare names: "hv_web_secure:hv_user_id" loses its 14-character prefix and drops
  // "hv_user_id". Keys without the prefix belong to other users of the store and are ignored.
  if (key.startsWith(prefix))
    m_cache.remove(key.mid(prefix.size()));
}

void SecureStorage::setSecureItem(const QString &name, const QString &value, QObject *context,
                                  DoneCallback done) {
  QPointer<QObject> ctx(context);
  // The write happens even when the caller is gone; only its answer is dropped.
  m_key.obtain(this, [this, name, value, ctx, done = std::move(done)](Result<QByteArray> key) {
    // Captures by reference, which holds only because it is called before this callback returns.
    // The QPointer is tested at the moment of answering, since the caller may vanish while the key
    // is being obtained.
    auto answer = [&](Result<Unit> r) {
      if (ctx)
        done(std::move(r));
    };
    if (!key) {
      answer(key.error());
      return;
    }
    Result<QString> sealed = sealItem(key.value(), value);
    if (!sealed) {
      answer(sealed.error());
      return;
    }
    // Store and cache change only after sealing worked, so a failed key or cipher leaves the
    // earlier value in both.
    m_store.setItem(storageKey(name), sealed.value());
    m_cache.insert(name, value);
    answer(Unit{});
  });
}

void SecureStorage::getSecureItem(const QString &name, QObject *context, ItemCallback done) {
  const auto it = m_cache.constFind(name);
  if (it != m_cache.constEnd()) {
    // The value is copied into the queued call, so a write or removal before delivery does not
    // change this answer.
    post(context, [value = *it, done = std::move(done)] { done(value); });
    return;
  }
  readStored(name, context, std::move(done));
}

void SecureStorage::getSecureItemFresh(const QString &name, QObject *context, ItemCallback done) {
  readStored(name, context, std::move(done));
}

void SecureStorage::readStored(const QString &name, QObject *context, ItemCallback done) {
  const std::optional<QString> first = m_store.getItem(storageKey(name));
  // A missing or empty item is answered before the key is requested, so looking for something that
  // was not stored does not involve the keyring or key file.
  if (!first || first->isEmpty()) {
    m_cache.remove(name);
    post(context, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  QPointer<QObject> ctx(context);
  m_key.obtain(this, [this, name, ctx, done = std::move(done)](Result<QByteArray> key) {
    if (!ctx)
      return;
    // Read again: the value may have changed while the key was on its way.
    const std::optional<QString> stored = m_store.getItem(storageKey(name));
    if (!stored || stored->isEmpty()) {
      m_cache.remove(name);
      done(std::nullopt);
      return;
    }
    if (!key) {
      // No key now is not a wrong key: the item stays for a later attempt.
      done(std::nullopt);
      return;
    }
    const OpenResult opened = openItem(key.value(), *stored);
    if (opened.value) {
      m_cache.insert(name, *opened.value);
      done(opened.value);
      return;
    }
    // Text that decodes to 12 bytes or fewer is TooShort and stays in the store; both failures
    // look like a missing item to the caller.
    if (opened.failure == OpenFailure::Unreadable)
      discard(name, *stored);
    done(std::nullopt);
  });
}

void SecureStorage::discard(const QString &name, const QString &storedText) {
  logger().debug(QStringLiteral("Failed to decrypt item"));
  m_cache.remove(name);
  // Another process may have written a good value meanwhile; only the bad one goes.
  if (m_store.getItem(storageKey(name)) == storedText)
    m_store.removeItem(storageKey(name));
}

void SecureStorage::removeSecureItem(const QString &name, QObject *context, DoneCallback done) {
  m_store.removeItem(storageKey(name));
  m_cache.remove(name);
  post(context, [done = std::move(done)] { done(Unit{}); });
}

// Matches by the start of the name: "hv_" covers "hv_access_token" and "hv_user_id". Store and
// cache are swept separately because the store keys carry the storage prefix and the cache keys do
// not.
void SecureStorage::removeSecureItemsByPrefix(const QString &namePrefix) {
  const QString full = storageKey(namePrefix);
  for (const QString &k : m_store.keys()) {
    if (k.startsWith(full))
      m_store.removeItem(k);
  }
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (it.key().startsWith(namePrefix))
      it = m_cache.erase(it);
    else
      ++it;
  }
}

void SecureStorage::clearSecureStorage(QObject *context, std::function<void()> done) {
  // Memory goes first, so a read issued from here on cannot be answered with a cached value. The
  // stored key goes last, and its removal carries the completion callback.
  m_cache.clear();
  m_key.forget();
  const QLatin1String prefix(SECURE_STORAGE_PREFIX);
  for (const QString &k : m_store.keys()) {
    if (k.startsWith(prefix))
      m_store.removeItem(k);
  }
  m_key.destroy(context, std::move(done));
}

// These wrappers share the single instance, and therefore its cache and key, with code that calls
// SecureStorage::instance() directly.
void setSecureItem(const QString &name, const QString &value, QObject *context, DoneCallback done) {
  SecureStorage::instance().setSecureItem(name, value, context, std::move(done));
}
void getSecureItem(const QString &name, QObject *context, ItemCallback done) {
  SecureStorage::instance().getSecureItem(name, context, std::move(done));
}
void getSecureItemFresh(const QString &name, QObject *context, ItemCallback done) {
  SecureStorage::instance().getSecureItemFresh(name, context, std::move(done));
}
void removeSecureItem(const QString &name, QObject *context, DoneCallback done) {
  SecureStorage::instance().removeSecureItem(name, context, std::move(done));
}
void removeSecureItemsByPrefix(const QString &namePrefix) {
  SecureStorage::instance().removeSecureItemsByPrefix(namePrefix);
}
void clearSecureStorage(QObject *context, std::function<void()> done) {
  SecureStorage::instance().clearSecureStorage(context, std::move(done));
}

} // namespace hv::secure
