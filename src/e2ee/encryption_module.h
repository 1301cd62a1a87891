// The end-to-end encryption module of one signed-in device: the crypto machine behind the
// bridge, the HTTP round trips of its requests, and the client library's EncryptionHook.
// Bridge calls run on the bridge's own runtime; every callback here runs on the thread that
// owns the module (the interface thread).
#pragma once

#include "core/result.h"
#include "e2ee/crypto_bridge.h"
#include "e2ee/store_passphrase.h"
#include "matrix/encryption_hook.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace hv::matrix {
class MatrixApi;
}

namespace hv::e2ee {

// One request of the machine as it goes over HTTP (path below the homeserver base URL,
// already escaped, query included).
struct CryptoHttpRequest {
  QByteArray method;
  QString path;
  QByteArray body;
};

struct CryptoHttpAnswer {
  int status = 0;
  QByteArray body;
};

// Sends one request to the homeserver with the session's access token. A network failure is
// an error; every HTTP answer (any status) is a value.
using CryptoRequestSender = std::function<void(const CryptoHttpRequest &request, QObject *context,
                                               std::function<void(Result<CryptoHttpAnswer>)> done)>;

// A sender over the shared HTTP client with an explicit bearer header.
CryptoRequestSender makeHttpClientSender(const QString &baseUrl, std::function<QString()> accessToken);

// A sender over the client library's HTTP layer (rate-limit gate, token refresh); requests
// fail once `api` is gone.
CryptoRequestSender makeMatrixApiSender(hv::matrix::MatrixApi *api);

struct EncryptionModuleConfig {
  QString userId;
  QString deviceId;
  // Directory of the crypto databases inside the profile; created when missing.
  QString storeDir;
  PassphraseProvider passphrase;
  CryptoRequestSender send;
};

using RoomEncryptionSettings = hv::matrix::RoomEncryptionSettings;

class EncryptionModule : public QObject, public hv::matrix::EncryptionHook {
  Q_OBJECT
public:
  // Opens the machine over the store in `config.storeDir`. When that store holds another
  // account, its databases are deleted and the machine is created once more.
  static void open(EncryptionModuleConfig config, QObject *parent,
                   std::function<void(Result<EncryptionModule *>)> done);

  ~EncryptionModule() override;

  QString userId() const { return m_config.userId; }
  QString deviceId() const { return m_config.deviceId; }
  // The directory of this device's crypto store (the module's own small files sit beside it).
  QString storeDir() const { return m_config.storeDir; }
  QJsonObject identityKeys() const { return m_identityKeys; }
  // True when the store was discarded at open because it held another account.
  bool storeWasReset() const { return m_storeWasReset; }

  // EncryptionHook
  void receiveSyncChanges(const hv::matrix::SyncCryptoChanges &changes, std::function<void(QJsonArray)> done) override;
  void updateTrackedUsers(const QStringList &userIds) override;
  void decryptRoomEvent(const QString &roomId, const QJsonObject &event,
                        std::function<void(hv::matrix::DecryptionOutcome)> done) override;
  // `memberUserIds`: joined members, plus invited ones where the history visibility lets them read.
  void encryptRoomEvent(const QString &roomId, const QString &eventType, const QJsonObject &content,
                        const QStringList &memberUserIds, std::function<void(Result<QJsonObject>)> done) override;
  void processOutgoingRequests() override;

  // Fetches every tracked user's devices again. Done by itself after the first sync of each
  // start, since changes from before then are not reported (a first sync has none at all).
  void afterInitialSync();

  void setRoomSettings(const QString &roomId, const RoomEncryptionSettings &settings) override;

  // Sends every queued request of the machine (and those that answers make necessary);
  // `done` runs when the machine has nothing left to send.
  void flushOutgoingRequests(std::function<void()> done);

  // Trust. Results are the bridge's JSON: a list of devices, a device or null, an identity or null.
  void userDevices(const QString &userId, std::function<void(Result<QJsonArray>)> done);
  void device(const QString &userId, const QString &deviceId, std::function<void(Result<QJsonValue>)> done);
  void userIdentity(const QString &userId, std::function<void(Result<QJsonValue>)> done);

  // Direct access for further methods (secret storage, backup, verification) built on this one.
  void callMachine(const QString &method, QJsonObject args, std::function<void(Result<QJsonValue>)> done);

  // One HTTP round trip over the module's sender; every status is an answer.
  void sendHttp(const CryptoHttpRequest &request, std::function<void(Result<CryptoHttpAnswer>)> done);
  // Sends one request in the bridge's form ({id, type, method, path, body}) and marks it as sent.
  void sendSerialised(const QJsonObject &request, std::function<void(Result<Unit>)> done);
  // The same for a list, all at once; the first error (if any) is the answer.
  void sendSerialisedAll(const QJsonArray &requests, std::function<void(Result<Unit>)> done) {
    sendAll(requests, std::move(done));
  }

  // Sends room messages of the machine (in-room verification steps) through the client's own
  // send path, so that they are encrypted in encrypted rooms; answers the event ID. Without it
  // they go out as they are.
  using RoomMessageSender = std::function<void(const QString &roomId, const QString &eventType,
                                               const QJsonObject &content, std::function<void(Result<QString>)> done)>;
  void setRoomMessageSender(RoomMessageSender sender) { m_roomSender = std::move(sender); }
  // Sends one room event the module made: through the sender above, else as it is.
  void sendRoomMessage(const QString &roomId, const QString &eventType, const QJsonObject &content,
                       std::function<void(Result<QString>)> done);

  // Uploads the room keys not yet in the server-side backup, batch by batch, while a backup
  // is enabled; runs after every round of outgoing requests as well.
  void uploadRoomKeyBackup(std::function<void()> done);

signals:
  void roomKeysReceived(const QString &roomId, const QString &sessionId);
  // One sync answer's to-device events, device lists and key counts were handed to the machine.
  void syncChangesProcessed();

private:
  EncryptionModule(EncryptionModuleConfig config, std::unique_ptr<CryptoBridge> bridge, qint64 machine,
                   QObject *parent);

  // Sends one serialised request and marks it as sent when the server accepted it.
  void sendAndMark(const QJsonObject &request, std::function<void(Result<Unit>)> done);
  void sendAll(const QJsonArray &requests, std::function<void(Result<Unit>)> done);
  void markAsSent(const QString &id, const QString &type, int status, const QJsonObject &body,
                  std::function<void(Result<Unit>)> done);
  void runOutgoingRound();
  void backupBatch(int left);
  void finishBackupRound();
  void runNextSend();

  EncryptionModuleConfig m_config;
  std::unique_ptr<CryptoBridge> m_bridge;
  qint64 m_machine = 0;
  QJsonObject m_identityKeys;
  bool m_storeWasReset = false;
  bool m_firstSyncSeen = false;

  bool m_backupRunning = false;
  bool m_backupAgain = false;
  std::vector<std::function<void()>> m_backupWaiters;

  bool m_outgoingRunning = false;
  bool m_outgoingAgain = false;
  int m_outgoingRounds = 0;
  std::vector<std::function<void()>> m_outgoingWaiters;

  // Sends are prepared one at a time: key sharing for a room must not interleave.
  std::deque<std::function<void(std::function<void()>)>> m_sendQueue;
  bool m_sendRunning = false;

  QHash<QString, RoomEncryptionSettings> m_roomSettings;
  RoomMessageSender m_roomSender;
};

} // namespace hv::e2ee
