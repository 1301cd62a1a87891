/*
 * Runs one password reset from the submitted form to the outcome and reports it through string
 * stages that views read after changed(). submit() checks the input and fills the members that the
 * later steps share; requestToken() then asks for the e-mail, and its reply moves the stage to
 * "email". From there continueReset() starts sendReset(), whose reply ends in "success", returns
 * to "form", or stays in "email" with an error.
 */
#include "session/password_reset_controller.h"

#include "core/i18n.h"

#include <QPointer>

namespace hv::auth {
namespace {

// "M_FORBIDDEN" and "Denied" give "M_FORBIDDEN: Denied"; without a code the text stands alone,
// with no leading colon.
QString codeAndText(const QString &code, const QString &text) {
  if (code.isEmpty())
    return text;
  return code + QStringLiteral(": ") + text;
}

} // namespace

PasswordResetController::PasswordResetController(QObject *parent) : QObject(parent) {}

void PasswordResetController::setBusy(bool b) {
  m_busy = b;
  emit changed();
}

QString PasswordResetController::submit(const QString &email, const QString &newPassword,
                                        const QString &confirmPassword) {
  const QString trimmed = email.trimmed();
  // Both checks come before any member is written, so a rejected submit leaves a running or
  // earlier reset as it was.
  if (trimmed.isEmpty())
    return QStringLiteral("empty_email");
  if (newPassword != confirmPassword)
    return QStringLiteral("mismatch");
  m_email = trimmed;
  m_password = newPassword;
  m_clientSecret = generateClientSecret();
  // A challenge session belongs to one reset, so a new submit must not continue the previous one.
  m_uiaSession.clear();
  m_tokenError.clear();
  m_formError.clear();
  requestToken();
  return QStringLiteral("sent");
}

void PasswordResetController::requestToken() {
  ++m_sendAttempt;
  setBusy(true);
  QPointer<PasswordResetController> self(this);
  requestPasswordResetToken(m_baseUrl, m_email, m_clientSecret, m_sendAttempt, this, [self](Result<QString> sid) {
    if (!self)
      return;
    // Set directly instead of through setBusy(), so views get one changed() after all fields of
    // the reply are in place.
    self->m_busy = false;
    if (!sid) {
      self->m_tokenError = codeAndText(sid.error().code, sid.error().message);
    } else {
      self->m_sid = sid.value();
      self->m_stage = QStringLiteral("email");
      self->m_stageError.clear();
    }
    emit self->changed();
  });
}

void PasswordResetController::continueReset() {
  // Without a sid there is no verified e-mail to refer to, and a second click while a request runs
  // must not start another.
  if (m_sid.isEmpty() || m_busy)
    return;
  sendReset(emailIdentityAuth({m_sid, m_clientSecret}, m_uiaSession), true);
}

void PasswordResetController::sendReset(const QJsonObject &auth, bool passwordRetryAllowed) {
  setBusy(true);
  QPointer<PasswordResetController> self(this);
  resetPassword(m_baseUrl, auth, m_password, this, [self, passwordRetryAllowed](Result<ResetOutcome> r) {
    if (!self)
      return;
    self->m_busy = false;
    if (!r) {
      const QString text = r.error().message.isEmpty() ? i18n::t(QStringLiteral("auth.reset_password_failed"))
                                                       : r.error().message;
      self->m_formError = codeAndText(r.error().code, text);
      self->m_stage = QStringLiteral("form");
      emit self->changed();
      return;
    }
    if (!r.value().authData) {
      self->m_stage = QStringLiteral("success");
      self->m_password.clear();
      emit self->changed();
      return;
    }
    const QJsonObject &authData = *r.value().authData;
    const QString session = authData.value(QStringLiteral("session")).toString();
    // A challenge that omits the session keeps the known one, which the next attempt has to send
    // again.
    if (!session.isEmpty())
      self->m_uiaSession = session;
    const QString errcode = authData.value(QStringLiteral("errcode")).toString();
    // A fresh challenge without an error asks for the account password as well. Only once per
    // Continue: a server that keeps answering so would otherwise be asked forever.
    if (errcode.isEmpty() && passwordRetryAllowed) {
      // Passing false ends the chain: a second challenge without an errcode falls through to the
      // "email" stage, with an empty stageError if the server gave no text.
      self->sendReset(emailPasswordAuth(self->m_email, self->m_password, self->m_uiaSession), false);
      return;
    }
    self->m_stage = QStringLiteral("email");
    self->m_stageError = codeAndText(errcode, authData.value(QStringLiteral("error")).toString());
    emit self->changed();
  });
}

} // namespace hv::auth
