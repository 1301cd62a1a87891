/*
 * Drives the creation of a recovery key as a small state machine over m_phase, in which each step
 * checks the phase it belongs to and otherwise does nothing. Both methods meet in generate(),
 * which hands m_phrase (empty for a generated key) to the encryption module and ends in "show_key"
 * or, on failure, back in "choose_method". A password challenge does not change the phase; it
 * shows through authRequired. restart() and generate() raise m_generation, so callbacks of an
 * earlier run are ignored.
 */
#include "features/security/recovery_key_setup.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "e2ee/secret_storage.h"
#include "features/security/secret_clipboard.h"
#include "matrix/client.h"
#include "session/client/matrix_helpers.h"

#include <QFile>
#include <QSaveFile>

namespace hv::security {
namespace {

const log::PlainLogger &setupLog() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("RecoveryKeySetup"));
  return l;
}

e2ee::EncryptionModule *moduleOf(matrix::Client *c) { return c ? c->findChild<e2ee::EncryptionModule *>() : nullptr; }

constexpr int COPIED_MS = 2000;

} // namespace

// For the phrase "correct horse", typing "corr" gives "none", "cort" gives "mismatch" and the
// whole phrase "match". Empty input against a non-empty phrase is "none", since every string
// starts with the empty one.
QString phraseMatchState(const QString &phrase, const QString &typed) {
  if (typed == phrase)
    return QStringLiteral("match");
  return phrase.startsWith(typed) ? QStringLiteral("none") : QStringLiteral("mismatch");
}

QString recoveryKeyFileText(const QString &prefixedKey) {
  return QStringLiteral("Halvion Recovery Key\n") + QString(20, QLatin1Char('=')) + QStringLiteral("\n\n") + prefixedKey +
         QStringLiteral("\n\n") + hv::i18n::t("secret_storage.keep_safe", "Keep this file in a safe place.");
}

QString maskedRecoveryKey() { return QStringLiteral("Halvion-") + QString(40, QLatin1Char('*')); }

RecoveryKeySetupController::RecoveryKeySetupController(QObject *parent) : QObject(parent) {
  m_copied.setSingleShot(true);
  m_copied.setInterval(COPIED_MS);
  // copied() has no flag of its own but asks whether this timer runs. A single-shot timer has
  // already stopped when timeout is emitted, so views that read again on this signal get false.
  connect(&m_copied, &QTimer::timeout, this, &RecoveryKeySetupController::stateChanged);
}

matrix::Client *RecoveryKeySetupController::client() const { return m_client.data(); }

void RecoveryKeySetupController::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  m_client = c;
  emit clientChanged();
  // A phrase, key or method left from the previous client must not carry over to the new one.
  restart();
}

void RecoveryKeySetupController::setPhase(const QString &phase) {
  m_phase = phase;
  emit stateChanged();
}

void RecoveryKeySetupController::setMethod(const QString &method) {
  if (m_phase != QLatin1String("choose_method") || method == m_method ||
      (method != QLatin1String("generate") && method != QLatin1String("phrase")))
    return;
  m_method = method;
  emit stateChanged();
}

void RecoveryKeySetupController::proceed() {
  if (m_phase != QLatin1String("choose_method") || m_method.isEmpty())
    return;
  m_error.clear();
  if (m_method == QLatin1String("phrase"))
    return setPhase(QStringLiteral("enter_phrase"));
  // generate() passes m_phrase on whatever the method is, so it has to be empty on this path.
  m_phrase.clear();
  generate();
}

// A short phrase is refused without an error or a signal: 11 letters leave the phase as it is, 12
// go on.
void RecoveryKeySetupController::submitPhrase(const QString &phrase) {
  if (m_phase != QLatin1String("enter_phrase") || phrase.size() < PHRASE_MIN_LENGTH)
    return;
  m_phrase = phrase;
  setPhase(QStringLiteral("confirm_phrase"));
}

void RecoveryKeySetupController::confirmPhrase(const QString &typed) {
  if (m_phase != QLatin1String("confirm_phrase") || typed != m_phrase)
    return;
  generate();
}

// Going back from "confirm_phrase" keeps m_phrase, which the next submitPhrase overwrites; leaving
// "enter_phrase" clears it. In "generating" and "show_key" there is no step back.
void RecoveryKeySetupController::back() {
  if (m_phase == QLatin1String("enter_phrase")) {
    m_phrase.clear();
    setPhase(QStringLiteral("choose_method"));
  } else if (m_phase == QLatin1String("confirm_phrase")) {
    setPhase(QStringLiteral("enter_phrase"));
  }
}

// The phase is set before the request starts, so a result that arrives at once is not overwritten
// by "generating". The callback clears the phrase on success and failure alike.
void RecoveryKeySetupController::generate() {
  const int generation = ++m_generation;
  m_error.clear();
  m_authUnsupported = false;
  setPhase(QStringLiteral("generating"));
  QPointer<RecoveryKeySetupController> self(this);
  e2ee::CreateRecoveryKeyOptions options;
  options.phrase = m_phrase;
  options.auth = [self, generation](const QJsonObject &challenge, std::function<void(std::optional<QJsonObject>)> answer) {
    if (!self || generation != self->m_generation) {
      setupLog().warn(QStringLiteral("Authentication failed!"));
      return answer(std::nullopt);
    }
    // Only the password stage is offered here; anything else cannot be answered.
    if (!PasswordChallenge::offersPassword(challenge)) {
      self->m_authUnsupported = true;
      return answer(std::nullopt);
    }
    self->m_challenge.hold(challenge, std::move(answer));
    // The form now waits for input. It stays visible because authRequired is true while the
    // challenge is pending.
    self->m_authBusy = false;
    emit self->stateChanged();
  };
  e2ee::createRecoveryKey(moduleOf(m_client), options, [self, generation](Result<QString> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_phrase.clear();
    self->m_challenge.clear();
    self->m_authBusy = false;
    if (!r.ok()) {
      setupLog().warn(QStringLiteral("Creating the recovery key failed: %1").arg(r.error().code));
      self->m_error = self->m_authUnsupported
                          ? hv::i18n::t("secret_storage.authentication_is_not_supported", "Authentication is not supported")
                          : helpers::toFriendlyErrorMessage(r.error(), hv::i18n::t("error.unknown_error", "An unknown error occurred."));
      // m_method is kept, so proceed() can try again at once; a phrase has to be typed anew
      // because it was cleared above.
      self->setPhase(QStringLiteral("choose_method"));
      return;
    }
    self->m_key = r.value();
    // created() turns true with m_key, while keySaved must start at false for each new key until
    // it is copied or saved.
    self->m_keySaved = false;
    self->setPhase(QStringLiteral("show_key"));
    emit self->keyCreated();
  });
}

void RecoveryKeySetupController::submitPassword(const QString &password) {
  // m_authBusy is set before the challenge is answered, so authRequired stays true from the
  // pending challenge to the request's result and the form does not vanish in between.
  m_challenge.submitPassword(m_client ? m_client->userId() : QString(), password, [this] {
    m_authBusy = true;
    emit stateChanged();
  });
}

void RecoveryKeySetupController::cancelAuth() {
  m_challenge.cancel([this] {
    m_authBusy = true;
    emit stateChanged();
  });
}

void RecoveryKeySetupController::copyKey() {
  if (m_phase != QLatin1String("show_key") || m_key.isEmpty())
    return;
  copySecretToClipboard(m_key);
  m_keySaved = true;
  // Starting a running timer begins its interval again, so a second copy gets the full two
  // seconds. It starts before the signal so that copied() is already true when views read it.
  m_copied.start();
  emit stateChanged();
}

bool RecoveryKeySetupController::saveKey(const QUrl &file) {
  // A URL that is not a local file gives an empty path, which is refused below.
  const QString path = file.toLocalFile();
  if (m_phase != QLatin1String("show_key") || m_key.isEmpty() || path.isEmpty())
    return false;
  // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
  // leaves an existing file as it was. Any failing step returns before m_keySaved is set.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(recoveryKeyFileText(m_key).toLatin1()) < 0 || !out.commit()) {
    setupLog().warn(QStringLiteral("The recovery key file was not written"));
    return false;
  }
  // The user picked the file; only they may read it.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  m_keySaved = true;
  emit stateChanged();
  return true;
}

void RecoveryKeySetupController::restart() {
  // Cancelling may set m_authBusy or bring the old request's result at once, so it runs before the
  // fields are cleared; raising m_generation then shuts out later results. Stopping the timer
  // emits nothing, and the final setPhase announces all the changes together.
  cancelAuth();
  ++m_generation;
  m_phrase.clear();
  m_key.clear();
  m_method.clear();
  m_error.clear();
  m_keySaved = false;
  m_authBusy = false;
  m_copied.stop();
  setPhase(QStringLiteral("choose_method"));
}

} // namespace hv::security
