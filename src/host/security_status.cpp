/*
 * Presents the state of the secure storage and its key to QML as flags and short strings. Nothing
 * is cached: each getter asks the storage again, and the signals of both the storage and its key
 * are merged into changed(). The storage is held by reference, so it must outlive this object.
 */
#include "host/security_status.h"

#include "session/secure_storage.h"

namespace hv::host {

SecurityStatus::SecurityStatus(secure::SecureStorage &storage, QObject *parent) : QObject(parent), m_storage(storage) {
  connect(&m_storage, &secure::SecureStorage::keyLocationChanged, this, &SecurityStatus::changed);
  connect(&m_storage.key(), &secure::StorageKey::waitingChanged, this, &SecurityStatus::changed);
}

QString SecurityStatus::keyWait() const {
  switch (m_storage.key().waiting()) {
  case secure::KeyWait::SlowKeyring:
    return QStringLiteral("slow");
  case secure::KeyWait::KeyringRefused:
    return QStringLiteral("refused");
  case secure::KeyWait::None:
    break;
  }
  return QString();
}

void SecurityStatus::retryKeyring() { m_storage.key().retry(); }

bool SecurityStatus::keyInKeyring() const { return m_storage.keyInKeyring(); }
bool SecurityStatus::keyInFile() const { return m_storage.keyInFile(); }

QString SecurityStatus::keyLocation() const {
  // The keyring is asked first, so it wins if both flags are set.
  if (keyInKeyring())
    return QStringLiteral("keyring");
  if (keyInFile())
    return QStringLiteral("file");
  return QStringLiteral("unknown");
}

} // namespace hv::host
