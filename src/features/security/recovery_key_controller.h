// The recovery-key dialog's state. `enter`: the typed key or phrase is tried as a key, then as
// a phrase; on success this device is cross-signed and the backup is restored, with progress.
// `reset`: a new key (with new signing keys and a new backup) is generated; `uia` asks for the
// password when the server wants it; `newKey` shows the key until the dialog closes. Also tells
// the chat whether this device holds the backup key. Typed text and keys are never logged or
// stored; the new key reaches the clipboard only through copyNewKey (and is cleared later).
#pragma once

#include "core/result.h"
#include "features/security/password_challenge.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace hv::matrix {
class Client;
}

namespace hv::security {

class RecoveryKeyController : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  // Restore progress: keys handled and in all (both 0 while the backup is fetched).
  Q_PROPERTY(bool restoring READ restoring NOTIFY stateChanged)
  Q_PROPERTY(int restoredCount READ restoredCount NOTIFY stateChanged)
  Q_PROPERTY(int restoreTotal READ restoreTotal NOTIFY stateChanged)
  // This device holds the key-backup key (then undecryptable messages are beyond recovery).
  Q_PROPERTY(bool keyBackupPresent READ keyBackupPresent NOTIFY keyBackupPresentChanged)
  Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY stateChanged)
  Q_PROPERTY(QString newKey READ newKey NOTIFY stateChanged)
  // The devices page's unlock form words its failures its own way ("Verification failed", and
  // a phrase for an account whose key has none).
  Q_PROPERTY(bool onDevicesPage READ onDevicesPage WRITE setOnDevicesPage NOTIFY clientChanged)
public:
  explicit RecoveryKeyController(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  bool busy() const { return m_busy; }
  QString error() const { return m_error; }
  bool restoring() const { return m_restoring; }
  int restoredCount() const { return m_restored; }
  int restoreTotal() const { return m_total; }
  bool keyBackupPresent() const { return m_keyBackupPresent; }
  QString mode() const { return m_mode; }
  // Switching modes clears the error; only "enter" and "reset" are chosen from outside.
  void setMode(const QString &mode);
  QString newKey() const { return m_newKey; }
  bool onDevicesPage() const { return m_onDevicesPage; }
  void setOnDevicesPage(bool on) {
    if (on != m_onDevicesPage) {
      m_onDevicesPage = on;
      emit clientChanged();
    }
  }
  // The text a failed unlock shows.
  QString unlockErrorText(const Error &error) const;

  Q_INVOKABLE void submit(const QString &text) { submitAs(text, QString()); }
  // `kind`: "key" (the key alone), "phrase" (the phrase alone) or anything else (key, then phrase).
  Q_INVOKABLE void submitAs(const QString &text, const QString &kind);
  Q_INVOKABLE void clearError();
  Q_INVOKABLE void refreshKeyBackupPresent();
  Q_INVOKABLE void resetKey();
  Q_INVOKABLE void submitPassword(const QString &password);
  Q_INVOKABLE void cancelAuth();
  Q_INVOKABLE void copyNewKey();
  // Forgets the new key and returns to "enter" (the dialog closed).
  Q_INVOKABLE void reset();

signals:
  void clientChanged();
  void stateChanged();
  void keyBackupPresentChanged();
  void verified();
  void newKeyCreated();

private:
  QPointer<hv::matrix::Client> m_client;
  bool m_busy = false;
  bool m_restoring = false;
  int m_restored = 0;
  int m_total = 0;
  QString m_error;
  bool m_keyBackupPresent = false;
  int m_generation = 0;
  int m_clientGeneration = 0;
  QString m_mode = QStringLiteral("enter");
  QString m_newKey;
  bool m_onDevicesPage = false;
  PasswordChallenge m_challenge;
  // The server asked for a stage the dialog cannot offer.
  bool m_authUnsupported = false;
};

} // namespace hv::security
