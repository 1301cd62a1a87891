// The 256-bit secure-storage key of one profile: held by the operating system's keyring
// (Secret Service, Keychain) under the profile's name, or, where no keyring answers, in a file
// readable only by the user. Concurrent callers share one request; a lock file in the profile
// makes concurrent processes agree on one key. A new key is made only while nothing is sealed
// with the old one: a profile with sealed items waits for its keyring, however long it takes.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;

namespace hv::secure {

struct StorageKeyOptions {
  // Keyring entry: service and account (the profile's name).
  QString keyringService = QStringLiteral("Halvion secure storage");
  QString keyringAccount;
  // Fallback key file and the lock that serialises key creation across processes.
  QString keyFilePath;
  QString lockFilePath;
  bool useKeyring = true;
  // A keyring that does not answer within this time counts as unreachable.
  int keyringTimeoutMs = 10000;
  // Give up waiting for another process's key creation after this time.
  int lockTimeoutMs = 15000;
  // True when items sealed with the profile's key exist: then only that key opens them, and a
  // keyring that is slow, locked or refusing is waited for instead of replaced by a new key.
  std::function<bool()> hasSealedItems;

  // The options of the selected profile.
  static StorageKeyOptions forProfile();
};

enum class KeyLocation { Unknown, Keyring, File };

// Why a request for the key has not been answered yet: the keyring has not answered within its
// time-out, or it answered without the key (locked, or the user refused) and is asked again by
// retry().
enum class KeyWait { None, SlowKeyring, KeyringRefused };

class StorageKey : public QObject {
  Q_OBJECT
public:
  using KeyCallback = std::function<void(Result<QByteArray>)>;

  explicit StorageKey(StorageKeyOptions options, QObject *parent = nullptr);
  ~StorageKey() override;

  // Answers with the key on `context`'s thread (later, never inside this call). All callers of
  // one request share its result; after a failure the next call starts again.
  void obtain(QObject *context, KeyCallback done);
  // Forgets the key held in memory (the stored key stays).
  void forget();
  // Deletes the stored key from the keyring and the key file; `done` runs whatever happens.
  void destroy(QObject *context, std::function<void()> done);

  // Asks the keyring again after it refused (a locked keyring the user has unlocked meanwhile).
  void retry();

  KeyLocation location() const { return m_location; }
  KeyWait waiting() const { return m_wait; }
  const StorageKeyOptions &options() const { return m_options; }

signals:
  void locationChanged();
  void waitingChanged();

private:
  struct Waiter {
    QPointer<QObject> context;
    KeyCallback done;
  };
  void start();
  void tryLock();
  void readKeyring();
  bool sealedItemsExist() const;
  void waitFor(KeyWait why);
  void writeKeyring(const QByteArray &key);
  void useKeyFile();
  void finish(Result<QByteArray> result, KeyLocation location);

  StorageKeyOptions m_options;
  QByteArray m_key;
  KeyLocation m_location = KeyLocation::Unknown;
  KeyWait m_wait = KeyWait::None;
  bool m_inFlight = false;
  // Bumped by forget/destroy so that a request started before them cannot install its key.
  quint64 m_generation = 0;
  quint64 m_requestGeneration = 0;
  qint64 m_lockDeadline = 0;
  std::unique_ptr<QLockFile> m_lock;
  QList<Waiter> m_waiters;
};

} // namespace hv::secure
