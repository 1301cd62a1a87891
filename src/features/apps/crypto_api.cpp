/*
 * Answers crypto calls made by apps through invoke, which routes each call by method name and
 * sends the outcome to a HostReply. Encryption, signing and device lookups are delegated to the
 * optional m_primitives, whose functions are tested before use; the secure store works without
 * them, on m_secure, with m_kv holding older plain-text copies. decrypt and sign first ask the
 * user through confirm and go on in its callback. Work continues after invoke has returned, so
 * callbacks that reach back into the service hold a QPointer to it.
 */
#include "features/apps/crypto_api.h"

#include "core/kv_store.h"
#include "session/secure_storage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <cmath>
#include <memory>

namespace hv::apps {

namespace {
const QString SECURE_PREFIX = QStringLiteral("hvsys.secure.");

QString notSupported(const QString &op) { return QStringLiteral("crypto.") + op + QStringLiteral(" is not supported by this runtime"); }

QString str(const QJsonObject &o, const char *name) { return o.value(QLatin1String(name)).toString(); }

// Text data as the page sends it; bytes arrive already decoded as UTF-8 text.
std::optional<QString> dataOf(const QJsonObject &args) {
  // An empty string is valid data; a missing or non-string value gives nullopt, which encrypt and
  // sign reject and verify treats as empty text.
  const QJsonValue v = args.value(QStringLiteral("data"));
  if (!v.isString())
    return std::nullopt;
  return v.toString();
}

QJsonObject deviceKeysOf(const QJsonObject &d) {
  QJsonObject out{{QStringLiteral("deviceId"), str(d, "deviceId")},
                  {QStringLiteral("userId"), str(d, "userId")},
                  {QStringLiteral("ed25519Key"), str(d, "ed25519")},
                  {QStringLiteral("curve25519Key"), str(d, "curve25519")},
                  {QStringLiteral("verified"), d.value(QStringLiteral("verified")).toBool() ? QStringLiteral("verified")
                                                                                              : QStringLiteral("unverified")}};
  // The name is left out when empty, so an app has to expect devices without this field.
  if (!str(d, "displayName").isEmpty())
    out.insert(QStringLiteral("displayName"), str(d, "displayName"));
  return out;
}

QString oneDecimal(double v) {
  const double rounded = std::round(v * 10.0) / 10.0;
  return rounded == std::floor(rounded) ? QString::number(qint64(rounded)) : QString::number(rounded, 'f', 1);
}
} // namespace

// Steps are powers of 1024, rounded to one decimal that is dropped when zero: 1023 gives 1023 B,
// 1536 gives 1.5 KB and 2097152 gives 2 MB.
QString formatPayloadSize(qint64 bytes) {
  if (bytes < 1024)
    return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576)
    return oneDecimal(double(bytes) / 1024.0) + QStringLiteral(" KB");
  return oneDecimal(double(bytes) / 1048576.0) + QStringLiteral(" MB");
}

QString secureItemName(const QString &appId, const QString &key) {
  QString escaped = key;
  // The escaped key holds no dot, so the last dot of the name is where the app ID ends;
  // ownItemNames relies on that. The percent sign has to go first, or the one in %2E would be
  // escaped again: a.b% becomes a%2Eb%25.
  escaped.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('.'), QStringLiteral("%2E"));
  return SECURE_PREFIX + appId + QLatin1Char('.') + escaped;
}

HVSysCryptoService::HVSysCryptoService(KvStore *kv, secure::SecureStorage *secure, QObject *parent)
    : QObject(parent), m_kv(kv), m_secure(secure), m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// The values are names for the caller to act on, since invoke does not check them;
// crypto.available has an empty one. A method added here also needs a branch in invoke.
QHash<QString, QString> HVSysCryptoService::methods() const {
  const QString store = QStringLiteral("crypto.secureStore");
  return {{QStringLiteral("crypto.available"), QString()},
          {QStringLiteral("crypto.encrypt"), QStringLiteral("crypto.encrypt")},
          {QStringLiteral("crypto.decrypt"), QStringLiteral("crypto.decrypt")},
          {QStringLiteral("crypto.sign"), QStringLiteral("crypto.sign")},
          {QStringLiteral("crypto.verify"), QStringLiteral("crypto.verify")},
          {QStringLiteral("crypto.getUserVerification"), QStringLiteral("crypto.read")},
          {QStringLiteral("crypto.getDeviceKeys"), QStringLiteral("crypto.keys.public")},
          {QStringLiteral("crypto.secureStore.get"), store},
          {QStringLiteral("crypto.secureStore.set"), store},
          {QStringLiteral("crypto.secureStore.remove"), store},
          {QStringLiteral("crypto.secureStore.clear"), store}};
}

void HVSysCryptoService::invoke(const HostCall &call, HostReply reply) {
  const QString &m = call.method;
  const QString key = str(call.args, "key");
  // Answered before the check on m_primitives, so an app can ask at any time and gets false
  // instead of a rejection.
  if (m == QLatin1String("crypto.available"))
    return reply.resolve(m_primitives.has_value());
  // The secure store comes ahead of the m_primitives check because it uses only the two stores.
  // Clearing takes no key, as it covers the whole app.
  if (m.startsWith(QLatin1String("crypto.secureStore."))) {
    if (m != QLatin1String("crypto.secureStore.clear") && key.isEmpty())
      return reply.reject(QStringLiteral("A secure store key is required"));
    if (m == QLatin1String("crypto.secureStore.get"))
      return secureGet(call.appId, key, reply);
    if (m == QLatin1String("crypto.secureStore.set"))
      return secureSet(call.appId, key, call.args.value(QStringLiteral("value")), call.args.value(QStringLiteral("lifetime")), reply);
    if (m == QLatin1String("crypto.secureStore.remove"))
      return secureRemove(call.appId, key, reply);
    return secureClear(call.appId, reply);
  }
  // The handlers below that dereference m_primitives without testing it depend on this line.
  if (!m_primitives)
    return reply.reject(QStringLiteral("Crypto not available"));
  if (m == QLatin1String("crypto.encrypt"))
    return encrypt(call, reply);
  if (m == QLatin1String("crypto.decrypt"))
    return decrypt(call, reply);
  if (m == QLatin1String("crypto.sign"))
    return sign(call, reply);
  if (m == QLatin1String("crypto.verify"))
    return verify(call, reply);
  if (m == QLatin1String("crypto.getUserVerification"))
    return userVerification(str(call.args, "userId"), reply);
  if (m == QLatin1String("crypto.getDeviceKeys"))
    return deviceKeys(str(call.args, "userId"), [reply](Result<QJsonArray> r) {
      r.ok() ? reply.resolve(r.value()) : reply.reject(r.error().message);
    });
  reply.reject(QStringLiteral("Unknown method: ") + m);
}

// Queues a question for the user and passes the answer to done. The app's name falls back to its
// ID when no name is known, and a size of 0 gives an empty sizeText instead of 0 B.
void HVSysCryptoService::confirm(const QString &appId, const QString &operation, const QString &roomId, qint64 size,
                                 std::function<void(bool)> done) {
  const QString name = m_appName ? m_appName(appId) : QString();
  m_confirmations.push({{QStringLiteral("appId"), appId},
                        {QStringLiteral("appName"), name.isEmpty() ? appId : name},
                        {QStringLiteral("operation"), operation},
                        {QStringLiteral("roomId"), roomId},
                        {QStringLiteral("size"), size},
                        {QStringLiteral("sizeText"), size > 0 ? formatPayloadSize(size) : QString()}},
                       std::move(done));
}

void HVSysCryptoService::encrypt(const HostCall &call, const HostReply &reply) {
  const CryptoPrimitives &p = *m_primitives;
  if (!p.encrypt || !p.roomRefusal)
    return reply.reject(notSupported(QStringLiteral("encrypt")));
  const auto data = dataOf(call.args);
  if (!data)
    return reply.reject(QStringLiteral("data must be text or bytes"));
  const QString roomId = str(call.args, "roomId");
  // roomRefusal returns the reason for refusing, and an empty string means the room may be used.
  if (const QString refusal = p.roomRefusal(roomId); !refusal.isEmpty())
    return reply.reject(refusal);
  // Read before the request starts, as a fallback for an answer without sender_key; it is empty
  // when the primitives offer no identity.
  const QString ownKey = p.identity ? str(p.identity(), "curve25519") : QString();
  p.encrypt(roomId, *data, [reply, ownKey](Result<QJsonObject> r) {
    if (!r.ok())
      return reply.reject(r.error().message);
    const QString senderKey = str(r.value(), "sender_key");
    reply.resolve(QJsonObject{{QStringLiteral("ciphertext"), str(r.value(), "ciphertext")},
                              {QStringLiteral("sessionId"), str(r.value(), "session_id")},
                              {QStringLiteral("senderKey"), senderKey.isEmpty() ? ownKey : senderKey},
                              {QStringLiteral("algorithm"), QStringLiteral("megolm")}});
  });
}

void HVSysCryptoService::decrypt(const HostCall &call, const HostReply &reply) {
  const CryptoPrimitives &p = *m_primitives;
  if (!p.decrypt || !p.roomRefusal)
    return reply.reject(notSupported(QStringLiteral("decrypt")));
  const QString roomId = str(call.args, "roomId");
  const QString ciphertext = str(call.args, "ciphertext");
  // A room the app may not use never gets as far as a question to the user.
  if (const QString refusal = p.roomRefusal(roomId); !refusal.isEmpty())
    return reply.reject(refusal);
  // The primitive takes a whole room event, so one is rebuilt around the ciphertext from the app's
  // arguments, with the field names Matrix uses for a Megolm message.
  const QJsonObject event{{QStringLiteral("type"), QStringLiteral("m.room.encrypted")},
                          {QStringLiteral("room_id"), roomId},
                          {QStringLiteral("content"),
                           QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                       {QStringLiteral("ciphertext"), ciphertext},
                                       {QStringLiteral("session_id"), str(call.args, "sessionId")},
                                       {QStringLiteral("sender_key"), str(call.args, "senderKey")}}}};
  QPointer<HVSysCryptoService> self(this);
  confirm(call.appId, QStringLiteral("decrypt"), roomId, ciphertext.size(), [self, reply, event](bool allowed) {
    if (!allowed)
      return reply.reject(QStringLiteral("User denied crypto.decrypt"));
    // The service or its primitives may be gone by the time the user answers, so both are tested
    // again, and the reference p from above is not used here.
    if (!self || !self->m_primitives || !self->m_primitives->decrypt)
      return reply.reject(notSupported(QStringLiteral("decrypt")));
    self->m_primitives->decrypt(event, [reply](Result<QJsonObject> r) {
      if (!r.ok())
        return reply.reject(r.error().message);
      const QJsonObject clear = r.value().value(QStringLiteral("event")).toObject();
      reply.resolve(QJsonObject{
          {QStringLiteral("plaintext"), clear.value(QStringLiteral("content")).toObject().value(QStringLiteral("body"))},
          {QStringLiteral("senderVerified"), r.value().value(QStringLiteral("senderVerified")).toBool()},
          {QStringLiteral("senderId"), str(clear, "sender")},
          {QStringLiteral("senderDeviceId"), str(r.value(), "senderDeviceId")}});
    });
  });
}

void HVSysCryptoService::sign(const HostCall &call, const HostReply &reply) {
  const CryptoPrimitives &p = *m_primitives;
  if (!p.sign || !p.identity)
    return reply.reject(notSupported(QStringLiteral("sign")));
  const auto data = dataOf(call.args);
  if (!data)
    return reply.reject(QStringLiteral("data must be text or bytes"));
  // Binary data: the page gives its byte length (shown only).
  const QJsonValue byteLength = call.args.value(QStringLiteral("byteLength"));
  // A byteLength of 0 or more is taken as given; otherwise the UTF-8 size counts, so a single é
  // shows as 2 B.
  const qint64 size = byteLength.isDouble() && byteLength.toDouble() >= 0 ? qint64(byteLength.toDouble()) : data->toUtf8().size();
  QPointer<HVSysCryptoService> self(this);
  confirm(call.appId, QStringLiteral("sign"), QString(), size, [self, reply, text = *data](bool allowed) {
    if (!allowed)
      return reply.reject(QStringLiteral("User denied crypto.sign"));
    if (!self || !self->m_primitives || !self->m_primitives->sign)
      return reply.reject(notSupported(QStringLiteral("sign")));
    // The identity is read after consent, so the signature is looked up under the user and device
    // in use at the time of signing.
    const QJsonObject own = self->m_primitives->identity();
    const QString userId = str(own, "userId"), deviceId = str(own, "deviceId");
    if (userId.isEmpty() || deviceId.isEmpty())
      return reply.reject(QStringLiteral("Session has no device identity to sign with"));
    self->m_primitives->sign(text, [reply, own, userId, deviceId](Result<QJsonObject> r) {
      if (!r.ok())
        return reply.reject(r.error().message);
      // Signatures come back nested by user and then by key name: for user U and device D the
      // value sits under U, then ed25519:D.
      const QJsonValue signature =
          r.value().value(userId).toObject().value(QStringLiteral("ed25519:") + deviceId);
      if (!signature.isString() || signature.toString().isEmpty())
        return reply.reject(QStringLiteral("Runtime returned no signature for the own device key"));
      reply.resolve(QJsonObject{{QStringLiteral("signature"), signature},
                                {QStringLiteral("deviceId"), deviceId},
                                {QStringLiteral("userId"), userId},
                                {QStringLiteral("algorithm"), QStringLiteral("ed25519")},
                                {QStringLiteral("publicKey"), str(own, "ed25519")}});
    });
  });
}

void HVSysCryptoService::verify(const HostCall &call, const HostReply &reply) {
  const CryptoPrimitives &p = *m_primitives;
  if (!p.verify || !p.device)
    return reply.reject(notSupported(QStringLiteral("verify")));
  // Once the needed primitives are known to exist, a failed check is an answer rather than a
  // rejection: the app gets valid false with the reason, or "Verification failed" when there is
  // none.
  auto invalid = [reply](const QString &error) {
    reply.resolve(QJsonObject{{QStringLiteral("valid"), false},
                              {QStringLiteral("signerVerified"), false},
                              {QStringLiteral("error"), error.isEmpty() ? QStringLiteral("Verification failed") : error}});
  };
  const QString deviceId = str(call.args, "deviceId");
  if (deviceId.isEmpty())
    return invalid(QStringLiteral("Signer device ID is required"));
  const QString text = dataOf(call.args).value_or(QString());
  const QString signature = str(call.args, "signature");
  QPointer<HVSysCryptoService> self(this);
  // The signing key comes from the device record looked up here, not from the app's arguments, so
  // the result speaks for the named device.
  p.device(str(call.args, "userId"), deviceId, [self, reply, invalid, deviceId, text, signature](Result<QJsonValue> r) {
    if (!r.ok())
      return invalid(r.error().message);
    if (!r.value().isObject())
      return invalid(QStringLiteral("Device not found"));
    const QJsonObject device = r.value().toObject();
    const QString key = str(device, "ed25519");
    if (key.isEmpty())
      return invalid(QStringLiteral("Device has no signing key"));
    if (!self || !self->m_primitives || !self->m_primitives->verify)
      return invalid(QString());
    // Trust in the device is separate from the signature: a correct signature by an unverified
    // device gives valid true and signerVerified false.
    const bool signerVerified = device.value(QStringLiteral("verified")).toBool();
    self->m_primitives->verify(text, signature, key, [reply, invalid, signerVerified, deviceId](Result<bool> v) {
      if (!v.ok())
        return invalid(v.error().message);
      reply.resolve(QJsonObject{{QStringLiteral("valid"), v.value()},
                                {QStringLiteral("signerVerified"), signerVerified},
                                {QStringLiteral("signerDeviceId"), deviceId}});
    });
  });
}

// Tests m_primitives itself because userVerification calls it from a callback, when the check in
// invoke may no longer hold. A user without devices gives an empty array, not an error.
void HVSysCryptoService::deviceKeys(const QString &userId, CryptoDone<QJsonArray> done) {
  if (!m_primitives || !m_primitives->userDevices)
    return done(Error::make(QStringLiteral("Crypto not available")));
  m_primitives->userDevices(userId, [done](Result<QJsonArray> r) {
    if (!r.ok())
      return done(r.error());
    QJsonArray out;
    for (const QJsonValue &d : r.value())
      out.append(deviceKeysOf(d.toObject()));
    done(out);
  });
}

void HVSysCryptoService::userVerification(const QString &userId, const HostReply &reply) {
  if (!m_primitives->userVerified || !m_primitives->userDevices)
    return reply.reject(QStringLiteral("Crypto not available"));
  QPointer<HVSysCryptoService> self(this);
  // The two lookups run one after the other, and the app gets a result only when both succeed.
  m_primitives->userVerified(userId, [self, reply, userId](Result<bool> verified) {
    if (!verified.ok())
      return reply.reject(verified.error().message);
    if (!self)
      return reply.reject(QStringLiteral("Crypto not available"));
    self->deviceKeys(userId, [reply, userId, v = verified.value()](Result<QJsonArray> devices) {
      if (!devices.ok())
        return reply.reject(devices.error().message);
      reply.resolve(QJsonObject{{QStringLiteral("userId"), userId},
                                {QStringLiteral("verified"), v ? QStringLiteral("verified") : QStringLiteral("unverified")},
                                {QStringLiteral("crossSigned"), v},
                                {QStringLiteral("devices"), devices.value()}});
    });
  });
}

// ---- secure store ----

void HVSysCryptoService::secureGet(const QString &appId, const QString &key, const HostReply &reply) {
  const QString name = secureItemName(appId, key);
  QPointer<HVSysCryptoService> self(this);
  m_secure->getSecureItem(name, this, [self, reply, name, key](std::optional<QString> sealed) {
    const qint64 now = self->m_now();
    auto live = [now](const QString &text) -> std::optional<QJsonObject> {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
      if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
      // An entry without a numeric expiresAt does not expire. The limit itself still counts as
      // live: with expiresAt 5000 the entry is returned at 5000 and gone at 5001.
      const QJsonValue expires = doc.object().value(QStringLiteral("expiresAt"));
      if (expires.isDouble() && expires.toDouble() < double(now))
        return std::nullopt;
      return doc.object();
    };
    if (sealed) {
      const auto entry = live(*sealed);
      if (!entry) {
        // The reply does not wait for this removal; if it fails, the next read finds the same dead
        // entry and tries again.
        self->m_secure->removeSecureItem(name, self, [](Result<Unit>) {});
        return reply.resolve(QJsonValue());
      }
      return reply.resolve(entry->value(QStringLiteral("value")));
    }
    // Older versions kept the same JSON in plain text. A key with a dot was ambiguous between
    // apps in that form (its owner cannot be told), so only dotless keys are taken over.
    if (key.contains(QLatin1Char('.')))
      return reply.resolve(QJsonValue());
    const auto plain = self->m_kv->getItem(name);
    if (!plain)
      return reply.resolve(QJsonValue());
    const auto entry = live(*plain);
    if (!entry) {
      self->m_kv->removeItem(name);
      return reply.resolve(QJsonValue());
    }
    const QString text = *plain;
    // The plain copy is deleted only after the sealed one is stored, so a failed write leaves the
    // value there for another try. The text moves over unchanged and keeps its expiry time.
    self->m_secure->setSecureItem(name, text, self, [self, reply, name, value = entry->value(QStringLiteral("value"))](Result<Unit> stored) {
      if (!stored.ok())
        return reply.reject(stored.error().message);
      self->m_kv->removeItem(name);
      reply.resolve(value);
    });
  });
}

void HVSysCryptoService::secureSet(const QString &appId, const QString &key, const QJsonValue &value,
                                   const QJsonValue &lifetime, const HostReply &reply) {
  const QString name = secureItemName(appId, key);
  const qint64 now = m_now();
  QJsonObject entry{{QStringLiteral("value"), value}, {QStringLiteral("storedAt"), now}};
  // lifetime is in seconds and the clock in milliseconds: 60 at clock 1000000 gives expiresAt
  // 1060000. Anything but a finite number stores the entry without an expiry.
  if (lifetime.isDouble() && std::isfinite(lifetime.toDouble()))
    entry.insert(QStringLiteral("expiresAt"), double(now) + lifetime.toDouble() * 1000.0);
  QPointer<HVSysCryptoService> self(this);
  m_secure->setSecureItem(name, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)), this,
                          [self, reply, name, key](Result<Unit> r) {
                            if (!r.ok())
                              return reply.reject(r.error().message);
                            // A stale plain copy has to go, or secureGet would take it up again
                            // once the sealed item is removed or expires. Dotted keys are skipped
                            // because secureGet does not read plain copies for them.
                            if (!key.contains(QLatin1Char('.')))
                              self->m_kv->removeItem(name);
                            reply.resolve();
                          });
}

void HVSysCryptoService::secureRemove(const QString &appId, const QString &key, const HostReply &reply) {
  const QString name = secureItemName(appId, key);
  QPointer<HVSysCryptoService> self(this);
  // The plain copy goes only after the sealed removal succeeded. Removing just the sealed item
  // would let secureGet bring the old value back from the plain one.
  m_secure->removeSecureItem(name, this, [self, reply, name, key](Result<Unit> r) {
    if (!r.ok())
      return reply.reject(r.error().message);
    if (!key.contains(QLatin1Char('.')))
      self->m_kv->removeItem(name);
    reply.resolve();
  });
}

// Lists the app's items among the keys of m_kv. storePrefix selects the sealed or the plain ones
// and is cut off the result, so the names fit removeSecureItem and removeItem directly.
QStringList HVSysCryptoService::ownItemNames(const QString &appId, const QString &storePrefix) const {
  const QString prefix = storePrefix + SECURE_PREFIX + appId + QLatin1Char('.');
  QStringList out;
  // A remainder with a dot may belong to an app whose ID merely starts the same: for app a, the
  // name hvsys.secure.a.b.k leaves b.k and is skipped, as it may be key k of app a.b.
  for (const QString &k : m_kv->keys())
    if (k.startsWith(prefix) && !k.mid(prefix.size()).contains(QLatin1Char('.')))
      out << k.mid(storePrefix.size());
  return out;
}

void HVSysCryptoService::secureClear(const QString &appId, const HostReply &reply) {
  for (const QString &plain : ownItemNames(appId, QString()))
    m_kv->removeItem(plain);
  const QStringList sealed = ownItemNames(appId, QString::fromLatin1(secure::SECURE_STORAGE_PREFIX));
  // With nothing to remove no callback would run, so the reply has to be sent here.
  if (sealed.isEmpty())
    return reply.resolve();
  // The removals finish separately and share this counter, set to the full number before the first
  // starts. With 3 items it goes 3, 2, 1, 0, and only the last callback replies.
  auto left = std::make_shared<int>(int(sealed.size()));
  for (const QString &name : sealed)
    m_secure->removeSecureItem(name, this, [reply, left](Result<Unit>) {
      if (--*left == 0)
        reply.resolve();
    });
}

} // namespace hv::apps
