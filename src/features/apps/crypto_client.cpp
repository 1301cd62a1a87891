// The app crypto API's primitives over the signed-in client and its encryption module. Keys
// stay in the module: only results and public keys come out.
#include "features/apps/crypto_api.h"

#include "e2ee/encryption_module.h"
#include "matrix/client.h"
#include "matrix/room.h"

#include <QDateTime>
#include <QPointer>

namespace hv::apps {

namespace {
// Looked up afresh on each call among the client's QObject descendants, so a module that appears
// or goes away between calls is noticed. A null client and a client without such a child both give
// null.
e2ee::EncryptionModule *moduleOf(matrix::Client *c) { return c ? c->findChild<e2ee::EncryptionModule *>() : nullptr; }

Error unavailable() { return Error::make(QStringLiteral("Crypto not available"), QStringLiteral("no_crypto")); }

// The module knows the devices of users it tracks; another user is tracked (and their keys
// asked for) before `then` looks them up.
template <typename T>
void afterTracking(const std::function<e2ee::EncryptionModule *()> &module, const QString &userId, CryptoDone<T> done,
                   std::function<void(e2ee::EncryptionModule *, CryptoDone<T>)> then) {
  // The steps must run in this order: tracking the user queues what has to be asked, flushing
  // sends it, and only then does `then` look up keys. With no module, `done` is called before this
  // function returns.
  e2ee::EncryptionModule *m = module();
  if (!m)
    return done(unavailable());
  // Both steps below finish later, when the module may already be destroyed. The QPointer turns
  // null then, so each callback tests it before touching the module.
  QPointer<e2ee::EncryptionModule> guard(m);
  m->callMachine(QStringLiteral("machine.updateTrackedUsers"), {{QStringLiteral("users"), QJsonArray{userId}}},
                 [guard, done, then](Result<QJsonValue> r) {
                   if (!r.ok())
                     return done(r.error());
                   if (!guard)
                     return done(unavailable());
                   // The flush callback receives no result, so `then` looks up whatever the module
                   // holds by this point.
                   guard->flushOutgoingRequests([guard, done, then] {
                     if (!guard)
                       return done(unavailable());
                     then(guard.data(), done);
                   });
                 });
}
} // namespace

// Starts from the module-only primitives and adds the two that need rooms. The closures hold the
// client through a QPointer and so neither own it nor keep it alive; once it is gone they answer
// with a refusal or an error.
CryptoPrimitives clientCryptoPrimitives(matrix::Client *client) {
  QPointer<matrix::Client> c(client);
  CryptoPrimitives p = moduleCryptoPrimitives([c] { return moduleOf(c); });
  p.roomRefusal = [c](const QString &roomId) -> QString {
    // An unknown room and one the user is merely invited to get the same text, so the answer does
    // not tell an app that the room exists.
    const matrix::Room *r = c ? c->room(roomId) : nullptr;
    if (!r || r->membership() != QLatin1String("join"))
      return QStringLiteral("Room not found");
    if (!r->isEncrypted())
      return QStringLiteral("Room is not encrypted");
    return {};
  };
  p.encrypt = [c](const QString &roomId, const QString &text, CryptoDone<QJsonObject> done) {
    // Membership and room encryption are not tested here; roomRefusal answers that separately.
    if (!c || !moduleOf(c))
      return done(unavailable());
    // The text travels as the body of an ordinary text message, so after decryption it is found
    // under the clear event's content.body.
    c->encryptForRoom(roomId, QStringLiteral("m.room.message"),
                      {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), text}}, std::move(done));
  };
  return p;
}

// Each closure keeps its own copy of `module` and calls it per operation rather than storing the
// pointer, which could go stale between calls.
CryptoPrimitives moduleCryptoPrimitives(std::function<e2ee::EncryptionModule *()> module) {
  CryptoPrimitives p;
  auto c = std::move(module);
  p.identity = [c]() -> QJsonObject {
    e2ee::EncryptionModule *m = c();
    if (!m)
      return {};
    return {{QStringLiteral("userId"), m->userId()},
            {QStringLiteral("deviceId"), m->deviceId()},
            {QStringLiteral("ed25519"), m->identityKeys().value(QStringLiteral("ed25519"))},
            {QStringLiteral("curve25519"), m->identityKeys().value(QStringLiteral("curve25519"))}};
  };
  p.decrypt = [c](const QJsonObject &event, CryptoDone<QJsonObject> done) {
    e2ee::EncryptionModule *m = c();
    if (!m)
      return done(unavailable());
    // A ciphertext on its own has no envelope: the module takes it as detached (no replay
    // record, the sender being the session's owner).
    QJsonObject envelope = event;
    // insert replaces a value already present, so a sender, event ID or timestamp supplied in
    // `event` never reaches the module.
    envelope.insert(QStringLiteral("sender"), m->userId());
    envelope.insert(QStringLiteral("event_id"), QStringLiteral("$detached"));
    envelope.insert(QStringLiteral("origin_server_ts"), QDateTime::currentMSecsSinceEpoch());
    m->callMachine(QStringLiteral("machine.decryptRoomEvent"),
                   {{QStringLiteral("roomId"), event.value(QStringLiteral("room_id"))},
                    {QStringLiteral("event"), envelope},
                    {QStringLiteral("detached"), true}},
                   [done](Result<QJsonValue> r) {
                     // Failure comes in two layers: the call itself can fail, or it can succeed
                     // with `decrypted` false and a reason holding text and code. A missing
                     // `decrypted` reads as false and takes the second path.
                     if (!r.ok())
                       return done(r.error());
                     const QJsonObject answer = r.value().toObject();
                     if (!answer.value(QStringLiteral("decrypted")).toBool())
                       return done(Error::make(answer.value(QStringLiteral("reason")).toObject().value(QStringLiteral("text")).toString(),
                                               answer.value(QStringLiteral("reason")).toObject().value(QStringLiteral("code")).toString()));
                     QJsonObject clear = answer.value(QStringLiteral("event")).toObject();
                     // The sender reported to the app is the one the module answered with, not the
                     // placeholder put into the envelope above.
                     clear.insert(QStringLiteral("sender"), answer.value(QStringLiteral("sender")));
                     done(QJsonObject{{QStringLiteral("event"), clear},
                                      {QStringLiteral("senderVerified"), answer.value(QStringLiteral("trust")).toString() == QLatin1String("verified")},
                                      {QStringLiteral("senderDeviceId"), answer.value(QStringLiteral("senderDevice")).toString()}});
                   });
  };
  p.sign = [c](const QString &text, CryptoDone<QJsonObject> done) {
    e2ee::EncryptionModule *m = c();
    if (!m)
      return done(unavailable());
    m->callMachine(QStringLiteral("machine.sign"), {{QStringLiteral("data"), text}}, [done](Result<QJsonValue> r) {
      r.ok() ? done(r.value().toObject()) : done(r.error());
    });
  };
  // A signature that does not match arrives as a successful false, while an error means the check
  // could not be carried out. Callers have to tell the two apart.
  p.verify = [c](const QString &text, const QString &signature, const QString &publicKey, CryptoDone<bool> done) {
    e2ee::EncryptionModule *m = c();
    if (!m)
      return done(unavailable());
    m->callMachine(QStringLiteral("crypto.verifyEd25519"),
                   {{QStringLiteral("data"), text}, {QStringLiteral("signature"), signature}, {QStringLiteral("publicKey"), publicKey}},
                   [done](Result<QJsonValue> r) { r.ok() ? done(r.value().toBool()) : done(r.error()); });
  };
  p.device = [c](const QString &userId, const QString &deviceId, CryptoDone<QJsonValue> done) {
    // The template argument is spelled out because T cannot be deduced from a lambda passed where
    // a std::function is expected.
    afterTracking<QJsonValue>(c, userId, std::move(done), [userId, deviceId](e2ee::EncryptionModule *m, CryptoDone<QJsonValue> d) {
      m->device(userId, deviceId, std::move(d));
    });
  };
  p.userDevices = [c](const QString &userId, CryptoDone<QJsonArray> done) {
    afterTracking<QJsonArray>(c, userId, std::move(done), [userId](e2ee::EncryptionModule *m, CryptoDone<QJsonArray> d) {
      m->userDevices(userId, std::move(d));
    });
  };
  p.userVerified = [c](const QString &userId, CryptoDone<bool> done) {
    afterTracking<bool>(c, userId, std::move(done), [userId](e2ee::EncryptionModule *m, CryptoDone<bool> d) {
      m->userIdentity(userId, [d](Result<QJsonValue> r) {
        // A user for whom the module has no identity object yields an empty object here and so
        // counts as not verified, without an error.
        r.ok() ? d(r.value().toObject().value(QStringLiteral("verified")).toBool()) : d(r.error());
      });
    });
  };
  return p;
}

} // namespace hv::apps
