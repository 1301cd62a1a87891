// Creating a recovery key, step by step: the method (a generated key or the user's phrase),
// the phrase twice, the generation (with the password when the server asks for it while the
// new signing keys go up), and the new key, masked until revealed, which must be copied or
// saved once before the flow can end. The phrase and the key stay in memory; the key leaves
// it only through copyKey (the clipboard, cleared later) or saveKey (a file the user chose).
#pragma once

#include "features/security/password_challenge.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

namespace hv::matrix {
class Client;
}

namespace hv::security {

inline constexpr int PHRASE_MIN_LENGTH = 12;
inline constexpr const char *RECOVERY_KEY_FILE_NAME = "hv-web-recovery-key.txt";

// "match" when equal, "mismatch" when the typed text is no longer a beginning of the phrase,
// else "none" (still typing).
QString phraseMatchState(const QString &phrase, const QString &typed);
// The saved file's text: title, rule, the key, the safe-keeping note.
QString recoveryKeyFileText(const QString &prefixedKey);
// "Halvion-" and 40 asterisks.
QString maskedRecoveryKey();

class RecoveryKeySetupController : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // "choose_method", "enter_phrase", "confirm_phrase", "generating", "show_key".
  Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
  // "", "generate" or "phrase".
  Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  // While generating: the server wants the account password for the new signing keys.
  Q_PROPERTY(bool authRequired READ authRequired NOTIFY stateChanged)
  Q_PROPERTY(bool authBusy READ authBusy NOTIFY stateChanged)
  Q_PROPERTY(QString recoveryKey READ recoveryKey NOTIFY stateChanged)
  Q_PROPERTY(QString maskedKey READ maskedKey CONSTANT)
  // "Copied" shows for two seconds after each copy.
  Q_PROPERTY(bool copied READ copied NOTIFY stateChanged)
  // The key was copied or saved at least once: the flow may end.
  Q_PROPERTY(bool keySaved READ keySaved NOTIFY stateChanged)
  // A key was created by this flow.
  Q_PROPERTY(bool created READ created NOTIFY stateChanged)
  Q_PROPERTY(int phraseMinLength READ phraseMinLength CONSTANT)
  Q_PROPERTY(QString keyFileName READ keyFileName CONSTANT)
public:
  explicit RecoveryKeySetupController(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  QString phase() const { return m_phase; }
  QString method() const { return m_method; }
  void setMethod(const QString &method);
  QString error() const { return m_error; }
  bool authRequired() const { return m_challenge.pending() || m_authBusy; }
  bool authBusy() const { return m_authBusy; }
  QString recoveryKey() const { return m_phase == QLatin1String("show_key") ? m_key : QString(); }
  QString maskedKey() const { return maskedRecoveryKey(); }
  bool copied() const { return m_copied.isActive(); }
  bool keySaved() const { return m_keySaved; }
  bool created() const { return !m_key.isEmpty(); }
  int phraseMinLength() const { return PHRASE_MIN_LENGTH; }
  QString keyFileName() const { return QString::fromLatin1(RECOVERY_KEY_FILE_NAME); }

  Q_INVOKABLE QString phraseMatch(const QString &phrase, const QString &typed) const {
    return phraseMatchState(phrase, typed);
  }
  // choose_method → enter_phrase or generating (only with a method chosen).
  Q_INVOKABLE void proceed();
  // enter_phrase → confirm_phrase, with a phrase of at least PHRASE_MIN_LENGTH characters.
  Q_INVOKABLE void submitPhrase(const QString &phrase);
  // confirm_phrase → generating, when the phrase is typed again exactly.
  Q_INVOKABLE void confirmPhrase(const QString &typed);
  // One step back (enter_phrase → choose_method, confirm_phrase → enter_phrase).
  Q_INVOKABLE void back();
  Q_INVOKABLE void submitPassword(const QString &password);
  Q_INVOKABLE void cancelAuth();
  Q_INVOKABLE void copyKey();
  Q_INVOKABLE bool saveKey(const QUrl &file);
  // Forgets phrase and key and starts again at choose_method.
  Q_INVOKABLE void restart();

signals:
  void clientChanged();
  void stateChanged();
  // The key was created (the watcher and the security views read the status again).
  void keyCreated();

private:
  void generate();
  void setPhase(const QString &phase);

  QPointer<hv::matrix::Client> m_client;
  QString m_phase = QStringLiteral("choose_method");
  QString m_method;
  QString m_phrase;
  QString m_error;
  QString m_key;
  bool m_keySaved = false;
  bool m_authBusy = false;
  PasswordChallenge m_challenge;
  // The server asked for a stage the flow cannot offer.
  bool m_authUnsupported = false;
  QTimer m_copied;
  int m_generation = 0;
};

} // namespace hv::security
