/*
 * Loads the account's devices and security summary and carries out renames and sign-outs. A reload
 * starts the device list request and, when the client has an encryption module, separate queries
 * for this device, the identity and the key backup; the list answer then starts the trust query
 * for the other devices. Answers arrive in no fixed order, so each load takes a new m_generation
 * and its callbacks drop out when the number has moved on. Sign-outs have their own counter and a
 * two-step exchange: a first request without a password, then a repeat with password and session
 * if the server asks.
 */
#include "features/security/devices_controller.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "e2ee/encryption_module.h"
#include "e2ee/secret_storage.h"
#include "features/security/device_list.h"
#include "matrix/api.h"
#include "matrix/client.h"
#include "session/client/matrix_helpers.h"
#include "session/uia.h"

#include <QDateTime>
#include <QJsonDocument>

namespace hv::security {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("DeviceSecurity"));
  return l;
}

// Looked up among the client's children on each use; the result is null without a client or a
// module, so callers must check it.
e2ee::EncryptionModule *moduleOf(matrix::Client *c) { return c ? c->findChild<e2ee::EncryptionModule *>() : nullptr; }

// Trust starts as "unknown" and is filled in by loadTrust for the other devices; the trust of this
// device is kept in m_deviceStatus instead.
QVariantMap deviceMap(const DeviceRecord &d, qint64 now, bool inList) {
  return QVariantMap{{QStringLiteral("deviceId"), d.deviceId},
                     {QStringLiteral("displayName"), d.displayName},
                     {QStringLiteral("lastSeen"), lastSeenText(d.lastSeenTs, now)},
                     {QStringLiteral("trust"), QStringLiteral("unknown")},
                     {QStringLiteral("phone"), isPhoneDevice(d.displayName, inList)}};
}

// Verified only when cross-signed by an identity this device trusts: the crate also counts our
// own device as locally trusted, which says nothing to the user.
QString trustOf(const QJsonValue &device) {
  if (!device.isObject())
    return QStringLiteral("unknown");
  // Both flags are needed: verified without crossSignedByOwner gives "unverified". An absent flag
  // reads as false.
  const QJsonObject o = device.toObject();
  return o.value(QLatin1String("verified")).toBool() && o.value(QLatin1String("crossSignedByOwner")).toBool()
             ? QStringLiteral("verified")
             : QStringLiteral("unverified");
}

} // namespace

DevicesController::DevicesController(QObject *parent) : QObject(parent) {}

matrix::Client *DevicesController::client() const { return m_client.data(); }

void DevicesController::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  m_client = c;
  // Needed although reload also counts up: with a null client reload returns early, and answers
  // for the former client would still be accepted.
  ++m_generation;
  emit clientChanged();
  reload();
}

void DevicesController::reload() {
  if (!m_client)
    return;
  // Makes the callbacks of an earlier load stale, so a slow old answer cannot overwrite a newer
  // one.
  const int generation = ++m_generation;
  m_loading = true;
  m_renameError.clear();
  emit changed();
  // The callbacks can outlive the controller; the pointer turns null when it is destroyed and they
  // then return at once.
  QPointer<DevicesController> self(this);
  const QString own = m_client->userId();
  const QString thisId = m_client->deviceId();
  // Read from the client's account data without a request, so secretStorage is set before any
  // answer arrives.
  const QString defaultKey =
      m_client->accountData(QString::fromLatin1(e2ee::DEFAULT_KEY_TYPE)).value(QLatin1String("key")).toString();
  m_secretStorage = defaultKey.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes");

  matrix::ApiRequest req;
  req.path = QStringLiteral("/_matrix/client/v3/devices");
  m_client->api()->request(req, [self, generation, thisId](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation)
      return;
    if (!r.ok()) {
      // Rate limiting and the like: the page shows what it has.
      logger().warn(QStringLiteral("Device list not loaded: %1").arg(r.error().message));
      self->m_loading = false;
      emit self->changed();
      return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVariantList others;
    QStringList ids;
    // Keeps at least the ID when the server's list does not contain this device; the loop replaces
    // it with the full map when it does.
    self->m_thisDevice = QVariantMap{{QStringLiteral("deviceId"), thisId}};
    for (const DeviceRecord &d : parseDeviceList(r.value())) {
      if (d.deviceId == thisId) {
        self->m_thisDevice = deviceMap(d, now, false);
        continue;
      }
      others.append(deviceMap(d, now, true));
      ids.append(d.deviceId);
    }
    self->m_others = others;
    // The one added is this device, listed by the server or not: two others give 3.
    self->m_deviceCount = std::max<int>(1, int(others.size()) + 1);
    emit self->changed();
    // Must come after m_others is filled, because the trust answer is written into those entries.
    // Until then the page shows the devices with "unknown" trust, and m_loading stays set.
    self->loadTrust(ids, generation);
  });

  auto *module = moduleOf(m_client);
  if (!module) {
    m_deviceStatus = QStringLiteral("unknown");
    return;
  }
  // The three module queries are independent and each signals on its own, so the summary may fill
  // in piece by piece.
  module->device(own, thisId, [self, generation](Result<QJsonValue> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_deviceStatus = r.ok() ? trustOf(r.value()) : QStringLiteral("unknown");
    emit self->changed();
  });
  module->userIdentity(own, [self, generation](Result<QJsonValue> r) {
    if (!self || generation != self->m_generation)
      return;
    // A failed query and an account without an identity both come out as false.
    self->m_crossSigningReady = r.ok() && r.value().isObject();
    emit self->changed();
  });
  e2ee::currentBackupVersion(module, [self, generation](Result<std::optional<QJsonObject>> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_keyBackupEnabled = r.ok() && r.value().has_value();
    emit self->changed();
  });
}

// Second step of a load, run with the generation of the first so that a newer reload cancels both.
// Without a module it only ends the loading state, and the trust stays "unknown".
void DevicesController::loadTrust(const QStringList &deviceIds, int generation) {
  auto *module = moduleOf(m_client);
  if (!module) {
    m_loading = false;
    emit changed();
    return;
  }
  QPointer<DevicesController> self(this);
  module->userDevices(m_client->userId(), [self, generation, deviceIds](Result<QJsonArray> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_loading = false;
    // Indexed by device ID, so the answer may come in another order than m_others.
    QHash<QString, QString> trust;
    if (r.ok())
      for (const QJsonValue &d : r.value())
        trust.insert(d.toObject().value(QLatin1String("deviceId")).toString(), trustOf(d));
    else
      logger().warn(QStringLiteral("Device trust not loaded: %1").arg(r.error().code));
    for (QVariant &v : self->m_others) {
      QVariantMap m = v.toMap();
      // A device without keys, or a failed check, stays "unknown".
      m.insert(QStringLiteral("trust"), trust.value(m.value(QStringLiteral("deviceId")).toString(), QStringLiteral("unknown")));
      v = m;
    }
    emit self->changed();
  });
}

void DevicesController::rename(const QString &deviceId, const QString &name) {
  if (!m_client || deviceId.isEmpty())
    return;
  matrix::ApiRequest req;
  req.method = "PUT";
  req.path = QStringLiteral("/_matrix/client/v3/devices/") + matrix::MatrixApi::encode(deviceId);
  req.body = QJsonObject{{QStringLiteral("display_name"), name.trimmed()}};
  QPointer<DevicesController> self(this);
  // Only the controller's lifetime is checked here, not the generation: a reload in the meantime
  // must not hide the outcome of a rename.
  m_client->api()->request(req, [self](Result<QJsonObject> r) {
    if (!self)
      return;
    if (!r.ok()) {
      self->m_renameError = helpers::toFriendlyErrorMessage(r.error(), i18n::t(QStringLiteral("security.rename_failed"),
                                                                                "Failed to rename the device"));
      emit self->changed();
      return;
    }
    // Fetches the list again rather than editing the stored name, so the page shows what the
    // server holds.
    self->reload();
  });
}

void DevicesController::resetLogout() {
  // An answer still on its way belongs to the dialog that was reset and is ignored when it
  // arrives.
  ++m_logoutGeneration;
  m_logoutBusy = false;
  m_logoutNeedsAuth = false;
  m_logoutError.clear();
  m_logoutSession.clear();
  emit logoutChanged();
}

void DevicesController::logout(const QStringList &deviceIds, const QString &password) {
  if (!m_client || m_logoutBusy)
    return;
  QStringList ids;
  // Drops empty IDs, repeats and this device. The size of the cleaned list later picks the
  // endpoint, so it has to be built first.
  for (const QString &id : deviceIds)
    if (!id.isEmpty() && id != m_client->deviceId() && !ids.contains(id))
      ids.append(id);
  if (ids.isEmpty())
    return;
  // Set before the request starts, so a second call returns early until the answer or resetLogout
  // clears it.
  m_logoutBusy = true;
  m_logoutError.clear();
  emit logoutChanged();
  // Has no value on the first attempt, since m_logoutNeedsAuth is still false; an empty object is
  // sent then, and the server's challenge supplies the session for the next call.
  const std::optional<QJsonObject> auth = buildAuthDict(m_logoutNeedsAuth, m_client->userId(), password, m_logoutSession);
  QJsonObject body;
  QString path;
  QByteArray method;
  // One device is deleted by its path, with the ID encoded into it; two or more go as a list in
  // the body.
  if (ids.size() == 1) {
    method = "DELETE";
    path = QStringLiteral("/_matrix/client/v3/devices/") + matrix::MatrixApi::encode(ids.first());
  } else {
    method = "POST";
    path = QStringLiteral("/_matrix/client/v3/delete_devices");
    body.insert(QStringLiteral("devices"), QJsonArray::fromStringList(ids));
  }
  // The server's 401 challenge comes back as an answer (with its session), not as an error.
  const uia::UIARequest perform = uia::authenticatedJsonRequest(m_client->api()->baseUrl(), m_client->api()->accessToken(),
                                                                method, path, body, this);
  const bool hadPassword = auth.has_value();
  // Separate from m_generation, so a reload during the sign-out does not discard its answer.
  const int generation = ++m_logoutGeneration;
  QPointer<DevicesController> self(this);
  perform(auth.value_or(QJsonObject{}), [self, generation, ids, hadPassword](Result<uia::UIAResponse> r) {
    if (!self || generation != self->m_logoutGeneration)
      return;
    self->m_logoutBusy = false;
    // Stays empty when the request itself failed, so a 401 from that branch cannot pass for a
    // challenge: it has no "flows".
    const QJsonObject answer = r.ok() ? r.value().body : QJsonObject{};
    const int status = r.ok() ? r.value().status : r.error().httpStatus;
    if (r.ok() && status >= 200 && status < 300) {
      // Removes the devices locally, so the page is right without another load. The lists and
      // dialog state are updated before loggedOut is emitted, so its receivers see the final
      // state.
      QVariantList left;
      for (const QVariant &v : std::as_const(self->m_others))
        if (!ids.contains(v.toMap().value(QStringLiteral("deviceId")).toString()))
          left.append(v);
      self->m_others = left;
      self->m_deviceCount = std::max<int>(1, int(left.size()) + 1);
      self->m_logoutNeedsAuth = false;
      self->m_logoutSession.clear();
      emit self->changed();
      emit self->logoutChanged();
      emit self->loggedOut(ids);
      return;
    }
    const QString errcode = r.ok() ? answer.value(QLatin1String("errcode")).toString() : r.error().code;
    const QString incorrect = i18n::t(QStringLiteral("security.incorrect_password"), "Incorrect password");
    if (status == 401 && answer.contains(QLatin1String("flows"))) {
      // The expected challenge: ask for the password (again, if one was wrong).
      self->m_logoutSession = answer.value(QLatin1String("session")).toString();
      self->m_logoutNeedsAuth = true;
      // The first challenge follows a request without a password and shows no error; a challenge
      // after a password means it was not accepted.
      if (hadPassword)
        self->m_logoutError = incorrect;
    } else if (errcode == QLatin1String("M_FORBIDDEN")) {
      // Session and m_logoutNeedsAuth stay as they are, so the next call can try another password
      // in the same exchange.
      self->m_logoutError = incorrect;
    } else {
      // An HTTP answer with a failing status is turned into an Error as well, so both kinds of
      // failure get their message the same way.
      std::optional<Error> e;
      if (!r.ok())
        e = r.error();
      else
        e = Error::make(answer.value(QLatin1String("error")).toString(), errcode, status);
      logger().warn(QStringLiteral("Signing out devices failed: %1").arg(e->code.isEmpty() ? e->message : e->code));
      self->m_logoutError = helpers::toFriendlyErrorMessage(
          e, i18n::t(QStringLiteral("security.failed_to_logout_device_s"), "Failed to logout device(s)"));
    }
    emit self->logoutChanged();
  });
}

} // namespace hv::security
