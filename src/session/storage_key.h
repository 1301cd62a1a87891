// The 256-bit secure-storage key of one profile: held by the operating system's keyring
// (Secret Service, Keychain) under the profile's name, or, where no keyring answers, in a file
// readable only by the user. Concurrent callers share one request; a lock file in the profile
// makes concurrent processes agree on one key.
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

  // The options of the selected profile.
  static StorageKeyOptions forProfile();
};

enum class KeyLocation { Unknown, Keyring, File };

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

  KeyLocation location() const { return m_location; }
  const StorageKeyOptions &options() const { return m_options; }

signals:
  void locationChanged();

private:
  struct Waiter {
    QPointer<QObject> context;
    KeyCallback done;
  };
  void tryLock();
  void readKeyring();
  void writeKeyring(const QByteArray &key);
  void useKeyFile();
  void finish(Result<QByteArray> result, KeyLocation location);

  StorageKeyOptions m_options;
  QByteArray m_key;
  KeyLocation m_location = KeyLocation::Unknown;
  bool m_inFlight = false;
  // Bumped by forget/destroy so that a request started before them cannot install its key.
  quint64 m_generation = 0;
  quint64 m_requestGeneration = 0;
  qint64 m_lockDeadline = 0;
  std::unique_ptr<QLockFile> m_lock;
  QList<Waiter> m_waiters;
};

} // namespace hv::secure
