// The devices page and the security panel: this device and its trust, the account's other
// devices with their trust and last activity, renaming, signing devices out (asking for the
// password when the server wants it), and the security summary (cross-signing, secret storage,
// key backup). Everything is loaded each time a view opens; a failed load keeps what it has.
// A device counts as verified only on the module's answer; a failed check is "unknown".
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace hv::matrix {
class Client;
}

namespace hv::security {

class DevicesController : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // This device: {deviceId, displayName, lastSeen}.
  Q_PROPERTY(QVariantMap thisDevice READ thisDevice NOTIFY changed)
  // "unknown", "verified" or "unverified".
  Q_PROPERTY(QString deviceStatus READ deviceStatus NOTIFY changed)
  // A default secret-storage key exists: "unknown", "yes", "no".
  Q_PROPERTY(QString secretStorage READ secretStorage NOTIFY changed)
  Q_PROPERTY(bool crossSigningReady READ crossSigningReady NOTIFY changed)
  Q_PROPERTY(bool keyBackupEnabled READ keyBackupEnabled NOTIFY changed)
  // The other devices: [{deviceId, displayName, lastSeen, trust ("verified", "unverified",
  // "unknown"), phone}], never this device.
  Q_PROPERTY(QVariantList otherDevices READ otherDevices NOTIFY changed)
  Q_PROPERTY(int deviceCount READ deviceCount NOTIFY changed)
  // Sign-out dialog.
  Q_PROPERTY(bool logoutBusy READ logoutBusy NOTIFY logoutChanged)
  Q_PROPERTY(bool logoutNeedsAuth READ logoutNeedsAuth NOTIFY logoutChanged)
  Q_PROPERTY(QString logoutError READ logoutError NOTIFY logoutChanged)
  Q_PROPERTY(QString renameError READ renameError NOTIFY changed)
public:
  explicit DevicesController(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  bool loading() const { return m_loading; }
  QVariantMap thisDevice() const { return m_thisDevice; }
  QString deviceStatus() const { return m_deviceStatus; }
  QString secretStorage() const { return m_secretStorage; }
  bool crossSigningReady() const { return m_crossSigningReady; }
  bool keyBackupEnabled() const { return m_keyBackupEnabled; }
  QVariantList otherDevices() const { return m_others; }
  int deviceCount() const { return m_deviceCount; }
  bool logoutBusy() const { return m_logoutBusy; }
  bool logoutNeedsAuth() const { return m_logoutNeedsAuth; }
  QString logoutError() const { return m_logoutError; }
  QString renameError() const { return m_renameError; }

  Q_INVOKABLE void reload();
  Q_INVOKABLE void rename(const QString &deviceId, const QString &name);
  // Signs out the given devices (this device is never among them); `password` once asked for.
  Q_INVOKABLE void logout(const QStringList &deviceIds, const QString &password);
  // The sign-out dialog opened or closed: forget its state.
  Q_INVOKABLE void resetLogout();

signals:
  void clientChanged();
  void changed();
  void logoutChanged();
  void loggedOut(const QStringList &deviceIds);

private:
  void loadTrust(const QStringList &deviceIds, int generation);

  QPointer<hv::matrix::Client> m_client;
  int m_generation = 0;
  int m_pending = 0;
  bool m_loading = false;
  QVariantMap m_thisDevice;
  QString m_deviceStatus = QStringLiteral("unknown");
  QString m_secretStorage = QStringLiteral("unknown");
  bool m_crossSigningReady = false;
  bool m_keyBackupEnabled = false;
  QVariantList m_others;
  int m_deviceCount = 1;
  bool m_logoutBusy = false;
  bool m_logoutNeedsAuth = false;
  QString m_logoutError;
  QString m_logoutSession;
  int m_logoutGeneration = 0;
  QString m_renameError;
};

} // namespace hv::security
