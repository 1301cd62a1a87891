/*
 * Drives one verification at a time from request to result, and keeps this device's own trust
 * state beside it. An outgoing request that succeeds, or an incoming one let through, ends in
 * show(), which starts the poll; refresh() then reads the flow from the service, and apply()
 * stores the answer and takes the automatic steps. Answers come through callbacks, so two counters
 * guard them: m_generation for the shown flow and m_trustGeneration for this device's trust
 * checks. A callback holding an older number leaves the state alone. A finished self-verification
 * goes on to restore the key backup.
 */
#include "features/security/verification_controller.h"

#include "core/logger.h"
#include "e2ee/secret_storage.h"
#include "features/security/sas_icons.h"
#include "matrix/client.h"

#include <QVariantMap>

namespace hv::security {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("DeviceVerification"));
  return l;
}

// While a dialog is open the phase is read again this often besides the sync's own events:
// the module's time-outs and answers sent between syncs move it too.
constexpr int POLL_MS = 1000;
// Sync answers to wait for the secrets the other device sends after a self-verification.
constexpr int GOSSIP_SYNCS = 20;

// In these phases polling stops, close() sends no cancel, and a newer incoming request may take
// over the dialog.
bool isFinal(e2ee::VerificationPhase p) {
  return p == e2ee::VerificationPhase::Done || p == e2ee::VerificationPhase::Cancelled;
}

} // namespace

VerificationController::VerificationController(QObject *parent) : QObject(parent) {
  // The timer is only set up here; show() starts it, and a final phase, dismiss() or a change of
  // client stops it.
  m_poll.setInterval(POLL_MS);
  connect(&m_poll, &QTimer::timeout, this, &VerificationController::refresh);
}

matrix::Client *VerificationController::client() const { return m_client.data(); }

void VerificationController::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  // Without this, requests and flow changes of the former account's service would still reach this
  // object.
  if (m_service)
    disconnect(m_service, nullptr, this, nullptr);
  m_client = c;
  // The module is looked up among the client's children at this moment, so it has to be in place
  // before the client is set here; one added later gets no request handling from this call.
  m_service = c ? e2ee::VerificationService::of(c->findChild<e2ee::EncryptionModule *>()) : nullptr;
  if (m_service) {
    connect(m_service, &e2ee::VerificationService::requestReceived, this, &VerificationController::onRequestReceived);
    connect(m_service, &e2ee::VerificationService::flowChanged, this, [this](const QString &flowId) {
      if (flowId == m_flowId)
        refresh();
    });
  }
  // Raised before the flow is cleared, so that answers still under way for the former account fail
  // their check.
  ++m_generation;
  m_flowId.clear();
  m_state = {};
  m_poll.stop();
  m_needsVerification = false;
  if (c) {
    connect(c, &matrix::Client::syncStateChanged, this, [this](matrix::SyncState s, matrix::SyncState previous) {
      // Only the step into Prepared counts; the same state reported again does not repeat the
      // check.
      if (s == matrix::SyncState::Prepared && previous != matrix::SyncState::Prepared)
        checkThisDevice();
    });
    // A client handed over after its first sync may not enter Prepared again soon, so the check
    // runs right away.
    if (c->isInitialSyncComplete())
      checkThisDevice();
  }
  emit clientChanged();
  emit stateChanged();
  emit trustChanged();
}

// Starts two independent reads: the device record decides m_thisVerified, while the identity and
// then the device list decide m_needsVerification. Either may finish first, and each emits
// trustChanged only when its value differs from the stored one.
void VerificationController::checkThisDevice() {
  auto *module = m_client ? m_client->findChild<e2ee::EncryptionModule *>() : nullptr;
  if (!module)
    return;
  // Each call outdates the ones before it, so when checks overlap only the newest may write the
  // two flags.
  const int generation = ++m_trustGeneration;
  const QString own = ownUserId();
  const QString deviceId = m_client->deviceId();
  QPointer<VerificationController> self(this);
  auto set = [self, generation](bool needed) {
    if (!self || generation != self->m_trustGeneration || needed == self->m_needsVerification)
      return;
    self->m_needsVerification = needed;
    emit self->trustChanged();
  };
  module->device(own, deviceId, [self, generation](Result<QJsonValue> d) {
    const QJsonObject o = d.ok() ? d.value().toObject() : QJsonObject{};
    // Both fields must be true. A failed read leaves an empty object, whose missing fields read as
    // false, so the device then counts as not verified.
    const bool verified = o.value(QLatin1String("verified")).toBool() && o.value(QLatin1String("crossSignedByOwner")).toBool();
    if (!self || generation != self->m_trustGeneration || verified == self->m_thisVerified)
      return;
    self->m_thisVerified = verified;
    emit self->trustChanged();
  });
  // The module is used again inside the second callback, by which time it may have been destroyed;
  // the pointer then reads as null and nothing is prompted.
  QPointer<e2ee::EncryptionModule> mod(module);
  module->userIdentity(own, [mod, own, deviceId, set](Result<QJsonValue> identity) {
    // Without cross-signing on the account there is nothing to verify against; a failed
    // check prompts nothing either.
    if (!mod || !identity.ok() || !identity.value().isObject())
      return set(false);
    mod->userDevices(own, [mod, own, deviceId, set](Result<QJsonArray> devices) {
      if (!mod || !devices.ok())
        return set(false);
      // With this device unsigned and one other signed, the result is !false && true, so the
      // prompt is needed. If no other device is signed either, it is false, because none of them
      // could vouch for this one.
      bool thisSigned = false;
      bool otherSigned = false;
      for (const QJsonValue &d : devices.value()) {
        const QJsonObject o = d.toObject();
        const bool signedByOwner = o.value(QLatin1String("crossSignedByOwner")).toBool();
        if (o.value(QLatin1String("deviceId")).toString() == deviceId)
          thisSigned = signedByOwner;
        else
          otherSigned = otherSigned || signedByOwner;
      }
      set(!thisSigned && otherSigned);
    });
  });
}

QString VerificationController::ownUserId() const { return m_client ? m_client->userId() : QString(); }

e2ee::VerificationService *VerificationController::service() const { return m_service.data(); }

QVariantList VerificationController::emoji() const {
  QVariantList out;
  for (const e2ee::SasEmoji &e : m_state.emoji)
    out.append(QVariantMap{{QStringLiteral("name"), e.name}, {QStringLiteral("symbol"), e.symbol},
                           {QStringLiteral("icon"), sasIconFor(e.name)}});
  return out;
}

QString VerificationController::decimals() const {
  QStringList parts;
  for (int d : m_state.decimals)
    parts.append(QString::number(d));
  return parts.join(QLatin1Char(' '));
}

QString VerificationController::cancelReason() const {
  if (m_state.phase != e2ee::VerificationPhase::Cancelled)
    return {};
  // Both codes mean that the two sides did not see matching data. Any code not named here, and the
  // empty one that refresh() sets for a vanished request, ends as "other".
  if (m_state.cancelCode == QLatin1String("m.mismatched_sas") || m_state.cancelCode == QLatin1String("m.key_mismatch"))
    return QStringLiteral("mismatch");
  if (m_state.cancelCode == QLatin1String("m.timeout"))
    return QStringLiteral("timeout");
  return QStringLiteral("other");
}

QString VerificationController::iconFor(const QString &name) { return sasIconFor(name); }

// Every flow that reaches the dialog comes through here. Raising the counter drops answers for the
// flow shown before, and lowering the flags lets the new flow take each one-time step again.
void VerificationController::show(const QString &userId, const QString &flowId) {
  ++m_generation;
  m_userId = userId;
  m_flowId = flowId;
  m_state = {};
  m_state.flowId = flowId;
  m_starting = m_sasAccepted = m_confirming = m_accepting = m_verifiedSent = false;
  m_poll.start();
  // The dialog opens on the blank state; refresh() fills it once the service answers.
  emit stateChanged();
  refresh();
}

// The number was taken when the request was sent. If another request was started or a dialog was
// opened or closed since, the late answer neither opens a dialog nor reports a failure.
void VerificationController::finishOutgoing(Result<QString> r, int generation) {
  if (generation != m_generation)
    return;
  if (!r.ok()) {
    logger().warn(QStringLiteral("Verification request failed: %1").arg(r.error().message));
    emit requestFailed();
    return;
  }
  show(m_userId, r.value());
}

// No counter is needed here: the signal carries the user ID, so overlapping reads of different
// users can be told apart by the receiver.
void VerificationController::checkUser(const QString &userId) {
  auto *module = m_client ? m_client->findChild<e2ee::EncryptionModule *>() : nullptr;
  if (!module || userId.isEmpty())
    return;
  QPointer<VerificationController> self(this);
  module->userIdentity(userId, [self, userId](Result<QJsonValue> identity) {
    if (self)
      emit self->userTrustRead(userId, identity.ok() && identity.value().toObject().value(QLatin1String("verified")).toBool());
  });
}

void VerificationController::verifyOwnDevice(const QString &deviceId) {
  if (!service() || deviceId.isEmpty())
    return emit requestFailed();
  // Raised before sending, so that of two requests in quick succession only the later one's answer
  // opens the dialog.
  const int generation = ++m_generation;
  // finishOutgoing() is given no user ID and opens the dialog with this field, so it has to be set
  // before the answer can arrive.
  m_userId = ownUserId();
  QPointer<VerificationController> self(this);
  service()->requestDevice(m_userId, deviceId, [self, generation](Result<QString> r) {
    if (self)
      self->finishOutgoing(std::move(r), generation);
  });
}

void VerificationController::verifyWithOtherDevices() {
  if (!service())
    return emit requestFailed();
  const int generation = ++m_generation;
  m_userId = ownUserId();
  QPointer<VerificationController> self(this);
  service()->requestSelf([self, generation](Result<QString> r) {
    if (self)
      self->finishOutgoing(std::move(r), generation);
  });
}

void VerificationController::verifyUser(const QString &userId, const QString &roomId) {
  // The own user ID is refused because own devices are verified through the two methods above, not
  // through a room.
  if (!service() || userId.isEmpty() || userId == ownUserId())
    return emit requestFailed();
  const int generation = ++m_generation;
  m_userId = userId;
  QPointer<VerificationController> self(this);
  service()->requestUserInRoom(userId, roomId, [self, generation](Result<QString> r) {
    if (self)
      self->finishOutgoing(std::move(r), generation);
  });
}

// The flow exists already, so nothing is requested and the dialog opens at once.
void VerificationController::openRoomRequest(const QString &userId, const QString &flowId) {
  if (!service() || userId.isEmpty() || userId == ownUserId() || flowId.isEmpty())
    return;
  show(userId, flowId);
}

// An outgoing flow at Ready turns the newer request away, while one at Done, or an incoming one in
// any phase, is replaced through show().
void VerificationController::onRequestReceived(const QString &sender, const QString &flowId, const QString &roomId) {
  // Requests of other users come as the chat's card; only our own devices open the dialog.
  if (!m_handlesIncoming || !roomId.isEmpty() || sender != ownUserId())
    return;
  // An outgoing flow under way keeps the dialog; any other one gives way to the newer request.
  if (active() && m_state.weStarted && !isFinal(m_state.phase))
    return;
  show(sender, flowId);
}

// Runs on each poll tick, on the service's flowChanged and after the steps taken here. A failed
// read keeps the last state; while the poll runs, the next tick tries again.
void VerificationController::refresh() {
  if (!service() || m_flowId.isEmpty())
    return;
  // Read but not raised: refreshes of one flow may overlap, and their answers are all applied as
  // long as the counter has not moved.
  const int generation = m_generation;
  QPointer<VerificationController> self(this);
  service()->state(m_userId, m_flowId, [self, generation](Result<QJsonValue> r) {
    if (!self || generation != self->m_generation || !r.ok())
      return;
    if (!r.value().isObject()) {
      // The module holds no such request (any more): it is over.
      e2ee::VerificationState over = self->m_state;
      over.phase = e2ee::VerificationPhase::Cancelled;
      over.cancelCode.clear();
      self->apply(over);
      return;
    }
    self->apply(e2ee::VerificationState::fromJson(r.value().toObject()));
  });
}

// Runs for each answer, so about once a second while polling. Steps that must happen once per flow
// therefore sit behind flags that only show() lowers again.
void VerificationController::apply(const e2ee::VerificationState &s) {
  m_state = s;
  if (isFinal(s.phase)) {
    m_poll.stop();
    m_confirming = false;
    m_accepting = false;
  }
  // Done can be read more than once, for instance after a late flowChanged; the flag keeps the
  // signal, the trust checks and the restore to the first time.
  if (s.phase == e2ee::VerificationPhase::Done && !m_verifiedSent) {
    m_verifiedSent = true;
    emit verified();
    // The other device's signature reaches this one with the next key query.
    QTimer::singleShot(POLL_MS * 3, this, &VerificationController::checkThisDevice);
    // This read takes what is known now; the one 3000 ms later picks up a signature that arrives
    // in between.
    checkThisDevice();
    if (selfVerification())
      restoreHistory();
  }
  QPointer<VerificationController> self(this);
  const int generation = m_generation;
  // Builds the callback for a named step. A failure is logged even if the dialog has moved on, but
  // the refresh runs only while the same flow is current. The name is kept as a bare pointer, so
  // pass a string literal.
  auto logFailure = [self, generation](const char *what) {
    return [self, generation, what](Result<Unit> r) {
      if (!r.ok())
        logger().warn(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), r.error().message));
      if (self && generation == self->m_generation)
        self->refresh();
    };
  };
  // The initiator starts the comparison as soon as the other side is ready, once.
  if (s.phase == e2ee::VerificationPhase::Ready && s.weStarted && !m_starting) {
    // Set before the call, because the phase may still read Ready at the next tick and the method
    // would be started a second time.
    m_starting = true;
    service()->startSas(m_userId, m_flowId, logFailure("Starting SAS"));
  }
  // The other side started the method: proceed at once.
  if (s.phase == e2ee::VerificationPhase::Started && s.hasSas && s.sasState == QLatin1String("started") &&
      !s.sasWeStarted && !m_sasAccepted) {
    // The same call serves both roles: here it answers the start made by the other side.
    m_sasAccepted = true;
    service()->startSas(m_userId, m_flowId, logFailure("Accepting SAS"));
  }
  emit stateChanged();
}

// After a success the flag stays up until the flow ends or another one is shown, so a second press
// sends nothing.
void VerificationController::accept() {
  if (!service() || m_accepting || m_state.phase != e2ee::VerificationPhase::Requested)
    return;
  m_accepting = true;
  emit stateChanged();
  QPointer<VerificationController> self(this);
  const int generation = m_generation;
  service()->accept(m_userId, m_flowId, [self, generation](Result<Unit> r) {
    if (!self || generation != self->m_generation)
      return;
    if (!r.ok()) {
      // The button becomes usable again.
      logger().warn(QStringLiteral("Accepting the request failed: %1").arg(r.error().message));
      self->m_accepting = false;
      emit self->stateChanged();
    }
    self->refresh();
  });
}

// Allowed only while the comparison data can be shown. mismatch() checks the same flag, so once a
// confirmation is on its way the opposite answer can no longer be sent.
void VerificationController::confirm() {
  if (!service() || m_confirming || !sasReady())
    return;
  m_confirming = true;
  emit stateChanged();
  QPointer<VerificationController> self(this);
  const int generation = m_generation;
  service()->confirm(m_userId, m_flowId, [self, generation](Result<Unit> r) {
    if (!self || generation != self->m_generation)
      return;
    if (!r.ok())
      logger().warn(QStringLiteral("Confirming failed: %1").arg(r.error().message));
    self->refresh();
  });
}

// Leaves the dialog open; the outcome appears when refresh() reads the phase and cancel code that
// follow.
void VerificationController::mismatch() {
  if (!service() || m_confirming || !sasReady())
    return;
  QPointer<VerificationController> self(this);
  const int generation = m_generation;
  service()->mismatch(m_userId, m_flowId, [self, generation](Result<Unit> r) {
    if (!self || generation != self->m_generation)
      return;
    if (!r.ok())
      logger().warn(QStringLiteral("Reporting the mismatch failed: %1").arg(r.error().message));
    self->refresh();
  });
}

void VerificationController::close() {
  // The cancel has to go out before dismiss(), which clears the flow ID it needs. Its callback
  // captures nothing and only logs, since the dialog is gone by then.
  if (service() && active() && !isFinal(m_state.phase))
    service()->cancel(m_userId, m_flowId, [](Result<Unit> r) {
      if (!r.ok())
        logger().warn(QStringLiteral("Cancelling failed: %1").arg(r.error().message));
    });
  dismiss();
}

// A second call returns at the first check, so closed() is emitted once per dialog.
void VerificationController::dismiss() {
  if (!active())
    return;
  ++m_generation;
  m_flowId.clear();
  m_state = {};
  m_poll.stop();
  emit stateChanged();
  emit closed();
}

// One restore runs at a time. It is not tied to m_generation, so it goes on and keeps reporting
// progress after the dialog is closed.
void VerificationController::restoreHistory() {
  auto *module = m_client ? m_client->findChild<e2ee::EncryptionModule *>() : nullptr;
  if (!module || m_restoringHistory)
    return;
  m_restoringHistory = true;
  m_restoredKeys = m_restoreTotal = 0;
  emit restoreChanged();
  QPointer<VerificationController> self(this);
  e2ee::restoreWithGossipedSecrets(
      module, GOSSIP_SYNCS,
      [self](int done, int total) {
        if (!self)
          return;
        self->m_restoredKeys = done;
        self->m_restoreTotal = total;
        emit self->restoreChanged();
      },
      [self](Result<e2ee::BackupRestoreCounts> r) {
        if (!self)
          return;
        // Lowered before the result is looked at, so that a failed restore does not block a later
        // one.
        self->m_restoringHistory = false;
        emit self->restoreChanged();
        if (!r.ok()) {
          logger().warn(QStringLiteral("History not restored after the verification: %1").arg(r.error().code));
          return;
        }
        self->checkThisDevice();
        emit self->historyRestored(r.value().imported);
      });
}

} // namespace hv::security
