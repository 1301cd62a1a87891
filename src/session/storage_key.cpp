#include "session/storage_key.h"

#include "core/logger.h"
#include "core/private_files.h"
#include "core/profile.h"
#include "session/item_cipher.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <fcntl.h>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::secure {
namespace {

constexpr int LOCK_RETRY_MS = 20;

const log::levelled::Logger &logger() {
  static const log::levelled::Logger l = log::levelled::createLogger(QStringLiteral("SecureStorage"));
  return l;
}

void warnFileKeyOnce() {
  static bool warned = false;
  if (warned)
    return;
  warned = true;
  logger().warn(QStringLiteral(
      "No keyring is reachable; the storage key is kept in a file readable only by this user"));
}

// Reads a key file: base64 of 32 bytes. Tightens its permissions when someone loosened them.
std::optional<QByteArray> readKeyFile(const QString &path) {
  QFile f(path);
  if (!f.exists() || !f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if ((f.permissions() & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
    ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
  const QByteArray key = QByteArray::fromBase64(f.readAll().trimmed());
  if (key.size() != ITEM_KEY_BYTES)
    return std::nullopt;
  return key;
}

// Creates the key file with owner-only permissions from the first byte on; fails when it exists.
bool writeKeyFile(const QString &path, const QByteArray &key) {
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData()); // an unusable leftover; the lock is held, nobody else writes it
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return false;
  const QByteArray text = key.toBase64() + '\n';
  const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() &&
                  ::fsync(fd) == 0;
  ::close(fd);
  if (!ok)
    ::unlink(native.constData());
  return ok;
}

bool keyringUnreachable(QKeychain::Error e) {
  return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented ||
         e == QKeychain::OtherError || e == QKeychain::AccessDenied || e == QKeychain::AccessDeniedByUser;
}

} // namespace

StorageKeyOptions StorageKeyOptions::forProfile() {
  StorageKeyOptions o;
  o.keyringAccount = Profile::name();
  o.keyFilePath = Profile::path(QStringLiteral("secure-storage.key"));
  o.lockFilePath = Profile::path(QStringLiteral("secure-storage.key.lock"));
  // Machines known to have no keyring (test runs, CI) skip straight to the key file instead of
  // waiting out the keyring's time-out on every call.
  o.useKeyring = qEnvironmentVariable("HALVION_NO_KEYRING") != QLatin1String("1");
  return o;
}

StorageKey::StorageKey(StorageKeyOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

StorageKey::~StorageKey() { m_key.fill('\0'); }

void StorageKey::obtain(QObject *context, KeyCallback done) {
  if (!m_key.isEmpty()) {
    const QByteArray key = m_key;
    QMetaObject::invokeMethod(context ? context : this, [done = std::move(done), key] { done(key); },
                              Qt::QueuedConnection);
    return;
  }
  m_waiters.append({QPointer<QObject>(context ? context : this), std::move(done)});
  if (m_inFlight)
    return;
  m_inFlight = true;
  m_requestGeneration = m_generation;
  start();
}

void StorageKey::retry() {
  if (m_wait != KeyWait::KeyringRefused)
    return;
  waitFor(KeyWait::None);
  start();
}

bool StorageKey::sealedItemsExist() const { return m_options.hasSealedItems && m_options.hasSealedItems(); }

void StorageKey::waitFor(KeyWait why) {
  if (why == m_wait)
    return;
  m_wait = why;
  if (why != KeyWait::None) {
    // Nothing is created while waiting: other processes may look for the key meanwhile.
    if (m_lock)
      m_lock->unlock();
    logger().warn(why == KeyWait::SlowKeyring
                      ? QStringLiteral("The keyring has not answered yet; waiting for it (the profile's items need its key)")
                      : QStringLiteral("The keyring did not give out the storage key (locked or refused); asking again when told"));
  }
  emit waitingChanged();
}

void StorageKey::start() {
  m_lockDeadline = QDateTime::currentMSecsSinceEpoch() + m_options.lockTimeoutMs;
  m_lock = std::make_unique<QLockFile>(m_options.lockFilePath);
  // Key creation takes well under a second; a lock older than this belongs to a dead process.
  m_lock->setStaleLockTime(std::max(m_options.lockTimeoutMs, m_options.keyringTimeoutMs) + 5000);
  // Start on the next turn of the event loop so that callers of this turn join the request.
  QTimer::singleShot(0, this, &StorageKey::tryLock);
}

void StorageKey::tryLock() {
  if (m_lock->tryLock(0)) {
    files::restrictTree(m_options.lockFilePath);
    // The key file, once it exists, is where this profile's key lives: a keyring that became
    // reachable later must not replace it, or every stored item would become unreadable.
    if (auto key = readKeyFile(m_options.keyFilePath)) {
      warnFileKeyOnce();
      finish(*key, KeyLocation::File);
    } else if (m_options.useKeyring) {
      readKeyring();
    } else {
      useKeyFile();
    }
    return;
  }
  if (m_lock->error() != QLockFile::LockFailedError ||
      QDateTime::currentMSecsSinceEpoch() > m_lockDeadline) {
    finish(Error::make(QStringLiteral("Could not lock the secure storage key"), QStringLiteral("key_lock")),
           KeyLocation::Unknown);
    return;
  }
  QTimer::singleShot(LOCK_RETRY_MS, this, &StorageKey::tryLock);
}

void StorageKey::readKeyring() {
  auto *job = new QKeychain::ReadPasswordJob(m_options.keyringService);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(m_options.keyringAccount);
  auto answered = std::make_shared<bool>(false);
  QTimer::singleShot(m_options.keyringTimeoutMs, this, [this, answered] {
    if (*answered)
      return;
    // Sealed items open only with the key the keyring holds: wait for it, and say so.
    if (sealedItemsExist()) {
      waitFor(KeyWait::SlowKeyring);
      return;
    }
    *answered = true;
    useKeyFile();
  });
  connect(job, &QKeychain::Job::finished, this, [this, job, answered] {
    if (*answered)
      return;
    *answered = true;
    const QKeychain::Error e = job->error();
    if (e == QKeychain::NoError && job->binaryData().size() == ITEM_KEY_BYTES) {
      finish(job->binaryData(), KeyLocation::Keyring);
    } else if (sealedItemsExist()) {
      // A locked keyring whose unlock prompt was dismissed (or could not be shown) answers
      // "no such entry": a new key now would make every sealed item unreadable for good.
      waitFor(KeyWait::KeyringRefused);
    } else if (e == QKeychain::NoError || e == QKeychain::EntryNotFound) {
      const QByteArray candidate = randomBytes(ITEM_KEY_BYTES);
      if (candidate.isEmpty())
        finish(Error::make(QStringLiteral("No random source"), QStringLiteral("no_random")), KeyLocation::Unknown);
      else
        writeKeyring(candidate);
    } else {
      useKeyFile();
    }
  });
  job->start();
}

void StorageKey::writeKeyring(const QByteArray &key) {
  auto *job = new QKeychain::WritePasswordJob(m_options.keyringService);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(m_options.keyringAccount);
  job->setBinaryData(key);
  auto answered = std::make_shared<bool>(false);
  QTimer::singleShot(m_options.keyringTimeoutMs, this, [this, answered] {
    if (*answered)
      return;
    *answered = true;
    useKeyFile();
  });
  connect(job, &QKeychain::Job::finished, this, [this, job, key, answered] {
    if (*answered)
      return;
    *answered = true;
    if (job->error() == QKeychain::NoError)
      finish(key, KeyLocation::Keyring);
    else if (keyringUnreachable(job->error()))
      useKeyFile();
    else
      finish(Error::make(QStringLiteral("Could not store the secure storage key"), QStringLiteral("key_store")),
             KeyLocation::Unknown);
  });
  job->start();
}

void StorageKey::useKeyFile() {
  warnFileKeyOnce();
  if (auto key = readKeyFile(m_options.keyFilePath)) {
    finish(*key, KeyLocation::File);
    return;
  }
  const QByteArray candidate = randomBytes(ITEM_KEY_BYTES);
  if (candidate.isEmpty() || !writeKeyFile(m_options.keyFilePath, candidate)) {
    finish(Error::make(QStringLiteral("Could not create the secure storage key"), QStringLiteral("key_store")),
           KeyLocation::Unknown);
    return;
  }
  finish(candidate, KeyLocation::File);
}

void StorageKey::finish(Result<QByteArray> result, KeyLocation location) {
  if (m_lock)
    m_lock->unlock();
  m_lock.reset();
  m_inFlight = false;
  waitFor(KeyWait::None);
  const bool current = m_requestGeneration == m_generation;
  if (result.ok() && current) {
    m_key = result.value();
    if (m_location != location) {
      m_location = location;
      emit locationChanged();
    }
  }
  const QList<Waiter> waiters = std::exchange(m_waiters, {});
  for (const Waiter &w : waiters) {
    if (!w.context)
      continue;
    QMetaObject::invokeMethod(w.context, [done = w.done, result] { done(result); }, Qt::QueuedConnection);
  }
}

void StorageKey::forget() {
  m_key.fill('\0');
  m_key.clear();
  ++m_generation;
}

void StorageKey::destroy(QObject *context, std::function<void()> done) {
  forget();
  ::unlink(QFile::encodeName(m_options.keyFilePath).constData());
  if (m_location != KeyLocation::Unknown) {
    m_location = KeyLocation::Unknown;
    emit locationChanged();
  }
  QPointer<QObject> ctx(context ? context : this);
  if (!m_options.useKeyring) {
    QMetaObject::invokeMethod(ctx, std::move(done), Qt::QueuedConnection);
    return;
  }
  auto *job = new QKeychain::DeletePasswordJob(m_options.keyringService);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(m_options.keyringAccount);
  auto answered = std::make_shared<bool>(false);
  auto finishOnce = [ctx, done, answered] {
    if (*answered || !ctx)
      return;
    *answered = true;
    QMetaObject::invokeMethod(ctx, done, Qt::QueuedConnection);
  };
  // Clearing must never stall on an unresponsive keyring.
  QTimer::singleShot(m_options.keyringTimeoutMs, this, finishOnce);
  connect(job, &QKeychain::Job::finished, this, finishOnce);
  job->start();
}

} // namespace hv::secure
