// Where this profile's secure-storage key lives, for the security section of the settings:
// in the desktop keyring, or in the fallback key file because no keyring answered (weaker: the
// key sits beside the data it protects). Registered for QML as the `SecurityStatus` singleton.
#pragma once

#include <QObject>
#include <QString>

namespace hv::secure {
class SecureStorage;
}

namespace hv::host {

class SecurityStatus : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool keyInKeyring READ keyInKeyring NOTIFY changed)
  Q_PROPERTY(bool keyInFile READ keyInFile NOTIFY changed)
  // "keyring", "file", or "unknown" while the key has not been loaded yet in this process (the
  // first read of the session loads it, so it is known soon after start-up).
  Q_PROPERTY(QString keyLocation READ keyLocation NOTIFY changed)
  // Why start-up is held: "" (it is not), "slow" (the keyring has not answered within its
  // time-out and is waited for), "refused" (it answered without the key: locked or refused;
  // retryKeyring() asks again).
  Q_PROPERTY(QString keyWait READ keyWait NOTIFY changed)

public:
  explicit SecurityStatus(secure::SecureStorage &storage, QObject *parent = nullptr);

  bool keyInKeyring() const;
  bool keyInFile() const;
  QString keyLocation() const;
  QString keyWait() const;
  Q_INVOKABLE void retryKeyring();

signals:
  void changed();

private:
  secure::SecureStorage &m_storage;
};

} // namespace hv::host
