// The password reset by e-mail for the views: token request, the e-mail verification stage,
// the reset with its user-interactive challenges, and the outcome.
#pragma once

#include "session/auth_api.h"

#include <QObject>
#include <QString>

namespace hv::auth {

class PasswordResetController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY changed)
  // A request of this form is running (full-window spinner).
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // "form", "email" (verification stage shown) or "success".
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  // Failed token request, under the e-mail field ("M_THREEPID_NOT_FOUND: ...").
  Q_PROPERTY(QString tokenError READ tokenError NOTIFY changed)
  // Error of the last challenge, inside the verification stage.
  Q_PROPERTY(QString stageError READ stageError NOTIFY changed)
  // Any other failure of the reset, under the form.
  Q_PROPERTY(QString formError READ formError NOTIFY changed)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(int sendAttempt READ sendAttempt NOTIFY changed)

public:
  explicit PasswordResetController(QObject *parent = nullptr);

  QString baseUrl() const { return m_baseUrl; }
  void setBaseUrl(const QString &b) {
    if (b != m_baseUrl) {
      m_baseUrl = b;
      emit changed();
    }
  }
  bool busy() const { return m_busy; }
  QString stage() const { return m_stage; }
  QString tokenError() const { return m_tokenError; }
  QString stageError() const { return m_stageError; }
  QString formError() const { return m_formError; }
  QString email() const { return m_email; }
  int sendAttempt() const { return m_sendAttempt; }

  // "empty_email" (the view focuses the field), "mismatch" (nothing happens) or "sent".
  Q_INVOKABLE QString submit(const QString &email, const QString &newPassword, const QString &confirmPassword);
  // The verification stage's Continue.
  Q_INVOKABLE void continueReset();

signals:
  void changed();

private:
  void requestToken();
  void sendReset(const QJsonObject &auth, bool passwordRetryAllowed);
  void setBusy(bool b);

  QString m_baseUrl;
  bool m_busy = false;
  QString m_stage = QStringLiteral("form");
  QString m_tokenError, m_stageError, m_formError;
  QString m_email, m_password, m_clientSecret, m_sid, m_uiaSession;
  int m_sendAttempt = 0;
};

} // namespace hv::auth
