/*
 * Runs the recovery-key dialog's two jobs, unlocking with typed text and replacing the key, as
 * calls into the encryption module whose results come back through callbacks. submitAs and
 * resetKey refuse to start while m_busy is set; each raises m_generation, and their callbacks drop
 * a result whose captured number no longer matches. When the server asks for a password, resetKey
 * parks the answer in m_challenge, and submitPassword or cancelAuth lets the same request go on.
 * Both jobs end by reading again whether the backup key is present.
 */
#include "features/security/recovery_key_controller.h"

#include "core/i18n.h"
#include "e2ee/secret_storage.h"
#include "features/security/secret_clipboard.h"
#include "matrix/client.h"
#include "session/client/matrix_helpers.h"


namespace hv::security {
namespace {
// The module is looked up among the client's child objects on each call; the result is null
// without a client and also for a client that has no such child.
e2ee::EncryptionModule *moduleOf(matrix::Client *c) { return c ? c->findChild<e2ee::EncryptionModule *>() : nullptr; }
} // namespace

RecoveryKeyController::RecoveryKeyController(QObject *parent) : QObject(parent) {}

matrix::Client *RecoveryKeyController::client() const { return m_client.data(); }

// Raising both counters makes callbacks started for the previous client drop their results. The
// backup check has its own counter because submitAs and resetKey raise m_generation too, and would
// otherwise discard a check that is still valid for this client.
void RecoveryKeyController::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  m_client = c;
  ++m_generation;
  ++m_clientGeneration;
  emit clientChanged();
  refreshKeyBackupPresent();
}

void RecoveryKeyController::clearError() {
  if (m_error.isEmpty())
    return;
  m_error.clear();
  emit stateChanged();
}

void RecoveryKeyController::refreshKeyBackupPresent() {
  const int generation = m_clientGeneration;
  QPointer<RecoveryKeyController> self(this);
  // The QPointer covers a controller destroyed before the reply, the number a client changed
  // meanwhile; an unchanged value emits nothing.
  e2ee::hasBackupKey(moduleOf(m_client), [self, generation](bool present) {
    if (!self || generation != self->m_clientGeneration || present == self->m_keyBackupPresent)
      return;
    self->m_keyBackupPresent = present;
    emit self->keyBackupPresentChanged();
  });
}

QString RecoveryKeyController::unlockErrorText(const Error &error) const {
  if (m_onDevicesPage && error.code == QLatin1String("no_passphrase"))
    return hv::i18n::t("security.this_backup_was_not_created", "This backup was not created with a passphrase");
  return helpers::toFriendlyErrorMessage(
      error, m_onDevicesPage ? hv::i18n::t("security.verification_failed", "Verification failed")
                             : hv::i18n::t("recovery_key.invalid_recovery_key_please_check",
                                           "Invalid recovery key. Please check and try again."));
}

// A request is busy from the start but counts as restoring only from its first progress report: a
// report of (3, 10) sets m_restoring, m_restored to 3 and m_total to 10. The counts are zeroed
// first so that a new attempt does not show the last one's.
void RecoveryKeyController::submitAs(const QString &text, const QString &kind) {
  if (m_busy)
    return;
  m_busy = true;
  m_error.clear();
  m_restoring = false;
  m_restored = m_total = 0;
  emit stateChanged();
  const int generation = ++m_generation;
  QPointer<RecoveryKeyController> self(this);
  auto progress = [self, generation](int done, int total) {
    if (!self || generation != self->m_generation)
      return;
    self->m_restoring = true;
    self->m_restored = done;
    self->m_total = total;
    emit self->stateChanged();
  };
  // submit passes an empty kind and so reaches the last choice, as does any unknown word. One
  // pointer holds the choice, so the three functions must keep the same signature.
  auto unlock = kind == QLatin1String("key")      ? &e2ee::unlockWithRecoveryKey
                : kind == QLatin1String("phrase") ? &e2ee::unlockWithPassphrase
                                                  : &e2ee::unlockWithKeyOrPassphrase;
  unlock(moduleOf(m_client), text, progress, [self, generation](Result<e2ee::BackupRestoreCounts> r) {
        if (!self || generation != self->m_generation)
          return;
        self->m_busy = false;
        self->m_restoring = false;
        if (!r.ok()) {
          self->m_error = self->unlockErrorText(r.error());
          emit self->stateChanged();
          return;
        }
        emit self->stateChanged();
        // The unlock may have changed which keys this device holds. The verified signal comes
        // last, when the state is final and nothing more touches the controller.
        self->refreshKeyBackupPresent();
        emit self->verified();
      });
}

} // namespace hv::security

namespace hv::security {

void RecoveryKeyController::setMode(const QString &mode) {
  if (m_busy || mode == m_mode || (mode != QLatin1String("enter") && mode != QLatin1String("reset")))
    return;
  m_mode = mode;
  m_error.clear();
  emit stateChanged();
}

// The mode goes from "reset" to "newKey", by way of "uia" if a password is wanted. m_busy is true
// while the request runs, false while the password form waits for input, and true again once
// submitPassword or cancelAuth answers.
void RecoveryKeyController::resetKey() {
  if (m_busy)
    return;
  m_busy = true;
  m_error.clear();
  // Cleared for each attempt, or an earlier unsupported stage would give a later, unrelated
  // failure the wrong error text.
  m_authUnsupported = false;
  emit stateChanged();
  const int generation = ++m_generation;
  QPointer<RecoveryKeyController> self(this);
  e2ee::CreateRecoveryKeyOptions options;
  options.auth = [self, generation](const QJsonObject &challenge, std::function<void(std::optional<QJsonObject>)> answer) {
    // An outdated challenge is still answered, with nothing, so that the request behind it is not
    // left waiting.
    if (!self || generation != self->m_generation)
      return answer(std::nullopt);
    // Only the password stage is offered here; anything else cannot be answered.
    if (!PasswordChallenge::offersPassword(challenge)) {
      // Nothing is emitted here; the flag only chooses the error text when the request's result
      // arrives below.
      self->m_authUnsupported = true;
      return answer(std::nullopt);
    }
    self->m_challenge.hold(challenge, std::move(answer));
    self->m_mode = QStringLiteral("uia");
    self->m_busy = false;
    emit self->stateChanged();
  };
  e2ee::createRecoveryKey(moduleOf(m_client), options, [self, generation](Result<QString> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_busy = false;
    self->m_challenge.clear();
    if (!r.ok()) {
      self->m_mode = QStringLiteral("reset");
      self->m_error = self->m_authUnsupported
                          ? hv::i18n::t("secret_storage.authentication_method_not_supported",
                                        "Authentication method not supported.")
                          : helpers::toFriendlyErrorMessage(r.error(), hv::i18n::t("secret_storage.failed_to_reset_recovery_key",
                                                                                   "Failed to reset recovery key."));
      emit self->stateChanged();
      return;
    }
    self->m_newKey = r.value();
    self->m_mode = QStringLiteral("newKey");
    emit self->stateChanged();
    self->refreshKeyBackupPresent();
    emit self->newKeyCreated();
  });
}

void RecoveryKeyController::submitPassword(const QString &password) {
  // The lambda runs before the answer goes out, so a result that arrives at once clears m_busy
  // after it was set, not before. Without a client the user ID is empty.
  m_challenge.submitPassword(m_client ? m_client->userId() : QString(), password, [this] {
    m_busy = true;
    m_error.clear();
    emit stateChanged();
  });
}

void RecoveryKeyController::cancelAuth() {
  m_challenge.cancel([this] {
    m_busy = true;
    emit stateChanged();
  });
}

void RecoveryKeyController::copyNewKey() {
  copySecretToClipboard(m_newKey);
}

void RecoveryKeyController::reset() {
  // Cancelling comes first because it may set m_busy and, if the result arrives at once, the mode
  // and error as well; the lines below overwrite all of that. Raising m_generation afterwards
  // drops any result that comes later.
  cancelAuth();
  ++m_generation;
  m_busy = false;
  m_newKey.clear();
  m_error.clear();
  m_mode = QStringLiteral("enter");
  emit stateChanged();
}

} // namespace hv::security
