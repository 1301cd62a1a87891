// The `crypto` member of `hvsys`: an app uses the user's end-to-end encryption without ever
// holding a key. The host encrypts and decrypts for rooms the user has joined, signs with this
// device's Ed25519 key, verifies signatures against other users' devices and reads public keys
// and verification state; decrypting and signing wait for the user's yes in a dialog, every time.
// The per-app secure store keeps values sealed through the profile's secure storage.
#pragma once

#include "core/result.h"
#include "features/apps/dialog_queue.h"
#include "features/apps/host_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

namespace hv {
class KvStore;
}
namespace hv::matrix {
class Client;
}
namespace hv::e2ee {
class EncryptionModule;
}
namespace hv::secure {
class SecureStorage;
}

namespace hv::apps {

template <typename T> using CryptoDone = std::function<void(Result<T>)>;

// What the host's encryption offers the app API. A device is the encryption module's form:
// {userId, deviceId, displayName, ed25519, curve25519, verified}. An empty function is an
// operation this runtime does not offer.
struct CryptoPrimitives {
  // This device: {userId, deviceId, ed25519, curve25519}; public keys only.
  std::function<QJsonObject()> identity;
  // Whether the app may work in the room: known to the client, joined, and encrypted.
  // Answers "" when it may, otherwise the refusal.
  std::function<QString(const QString &roomId)> roomRefusal;
  // {ciphertext, session_id, sender_key} of `text` under the room's Megolm session.
  std::function<void(const QString &roomId, const QString &text, CryptoDone<QJsonObject>)> encrypt;
  // `event` is {type, content, room_id}; answers {event (the clear one, with its sender),
  // senderVerified, senderDeviceId}.
  std::function<void(const QJsonObject &event, CryptoDone<QJsonObject>)> decrypt;
  // The signatures of {"data": text}: user ID -> ("ed25519:" + device ID -> signature).
  std::function<void(const QString &text, CryptoDone<QJsonObject>)> sign;
  std::function<void(const QString &text, const QString &signature, const QString &publicKey, CryptoDone<bool>)> verify;
  // One device, or null when unknown.
  std::function<void(const QString &userId, const QString &deviceId, CryptoDone<QJsonValue>)> device;
  std::function<void(const QString &userId, CryptoDone<QJsonArray>)> userDevices;
  // Whether the user is verified through cross-signing.
  std::function<void(const QString &userId, CryptoDone<bool>)> userVerified;
};

// The primitives over a signed-in client and its encryption module.
CryptoPrimitives clientCryptoPrimitives(matrix::Client *client);
// Those that need the encryption module only (no rooms): signing, verification, decryption and
// the key look-ups. `module` answers null while there is none.
CryptoPrimitives moduleCryptoPrimitives(std::function<e2ee::EncryptionModule *()> module);

// "512 B", "1.5 KB", "1 MB": one decimal, none when whole.
QString formatPayloadSize(qint64 bytes);

// The item name of an app's secure-store key: "hvsys.secure." + app ID + "." + key, with "%"
// and "." of the key escaped so that no key of one app names an item of another whose ID
// continues with a dot ("a" with key "b.x" against "a.b" with key "x").
QString secureItemName(const QString &appId, const QString &key);

class HVSysCryptoService : public QObject, public HostApiService {
  Q_OBJECT
  // The crypto confirmations of the running app, first in first out.
  Q_PROPERTY(hv::apps::DialogQueue *confirmations READ confirmations CONSTANT)
public:
  HVSysCryptoService(KvStore *kv, secure::SecureStorage *secure, QObject *parent = nullptr);

  // None: no Matrix client, so the page's `hvsys` has no `crypto` member.
  void setPrimitives(std::optional<CryptoPrimitives> primitives) { m_primitives = std::move(primitives); }
  void setAppName(std::function<QString(const QString &appId)> name) { m_appName = std::move(name); }
  void setClock(std::function<qint64()> now) { m_now = std::move(now); }
  // The app went away: its waiting confirmations are refused.
  void end() { m_confirmations.clear(); }
  DialogQueue *confirmations() { return &m_confirmations; }

  QHash<QString, QString> methods() const override;
  void invoke(const HostCall &call, HostReply reply) override;

private:
  void confirm(const QString &appId, const QString &operation, const QString &roomId, qint64 size,
               std::function<void(bool)> done);
  void encrypt(const HostCall &call, const HostReply &reply);
  void decrypt(const HostCall &call, const HostReply &reply);
  void sign(const HostCall &call, const HostReply &reply);
  void verify(const HostCall &call, const HostReply &reply);
  void userVerification(const QString &userId, const HostReply &reply);
  void deviceKeys(const QString &userId, CryptoDone<QJsonArray> done);
  void secureGet(const QString &appId, const QString &key, const HostReply &reply);
  void secureSet(const QString &appId, const QString &key, const QJsonValue &value, const QJsonValue &lifetime,
                 const HostReply &reply);
  void secureRemove(const QString &appId, const QString &key, const HostReply &reply);
  void secureClear(const QString &appId, const HostReply &reply);
  // The app's encrypted and plain item names: those under its prefix whose rest has no dot.
  QStringList ownItemNames(const QString &appId, const QString &storePrefix) const;

  KvStore *m_kv;
  secure::SecureStorage *m_secure;
  std::optional<CryptoPrimitives> m_primitives;
  std::function<QString(const QString &)> m_appName;
  std::function<qint64()> m_now;
  DialogQueue m_confirmations;
};

} // namespace hv::apps
