// The send queue of one client: owns the local echoes of the rooms (queued → sending → sent,
// or failed), sends one event per room at a time so a room's messages keep their order, retries
// network failures with the same transaction ID, keeps the queue in the store, and completes
// each send through the callback given with it.
#pragma once

#include "core/result.h"
#include "matrix/api.h"
#include "matrix/change_set.h"
#include "matrix/room.h"
#include "matrix/sync_store.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace hv::matrix {

// How a send ended: the server's event ID, or why it failed.
struct SendOutcome {
  QString txnId;
  bool ok = false;
  QString eventId;
  QString error;
};
using SendDone = std::function<void(const SendOutcome &)>;

// The event ID of a send answer; it must be an event ID.
Result<QString> getConfirmedEventId(const QJsonObject &sendResponse);

// The stored content of a queued message of an encrypted room: its sealed form under this key.
inline constexpr const char *SEALED_CONTENT_KEY = "hv.sealed";

class SendQueue : public QObject {
  Q_OBJECT
public:
  using EncryptStep = std::function<void(const QString &roomId, const QString &type, const QJsonObject &content,
                                         std::function<void(Result<QJsonObject>)> done)>;
  struct Deps {
    MatrixApi *api = nullptr;
    SyncStore *store = nullptr;
    QString ownUserId;
    std::function<Room *(const QString &)> room;
    std::function<QList<Room *>()> rooms;
    // Every change of an echo goes out as a change set.
    std::function<void(const ChangeSet &)> publish;
    // Encrypts for an encrypted room; empty without encryption (such sends fail).
    EncryptStep encrypt;
    std::function<std::optional<QString>(const QString &)> seal;
  };

  SendQueue(Deps deps, QObject *parent = nullptr);

  // The echo as shown until the server's event replaces it.
  static LocalEcho makeEcho(const QString &ownUserId, const QString &roomId, const QString &txnId, const QString &type,
                            const QJsonObject &content);

  // Queues an event; returns its transaction ID ("" for an unknown room). `done` is called once:
  // when the server accepted the event (also when the sync delivered it first) or when the send
  // failed.
  QString send(const QString &roomId, const QString &type, const QJsonObject &content, SendDone done = {});
  // A failed send goes into the queue again; `done` is called once when it ends, as with send.
  bool retry(const QString &roomId, const QString &txnId, SendDone done = {});
  bool cancel(const QString &roomId, const QString &txnId);
  QString newTxnId();

  // Sends what the rooms hold (after a restart, or when the server answers again).
  void resumeAll();
  void resumeQueued();
  // The sync delivered the event of this send (its echo was still listed).
  void confirmedBySync(Room &room, const QString &txnId, const QString &eventId);

private:
  void pump(const QString &roomId);
  void transmit(const QString &roomId, const QString &txnId, const QString &type, const QJsonObject &content);
  void failOrRequeue(const QString &roomId, const QString &txnId, const Error &e);
  void persist(const Room &room, const LocalEcho &e);
  LocalEcho *find(const QString &roomId, const QString &txnId);
  bool drop(Room &room, const QString &txnId, bool fromStore);
  void confirm(Room &room, const QString &txnId, const QString &eventId);
  void publishState(const QString &roomId, const QString &txnId, DeliveryState state);
  void complete(const QString &txnId, const SendOutcome &outcome);

  Deps m_deps;
  QHash<QString, bool> m_sending; // room -> a send is in flight
  QHash<QString, SendDone> m_done; // transaction -> the sender's callback
  QTimer m_retryTimer;            // re-tries queued sends after network failures
  bool m_inSend = false;          // completions inside `send` wait for its return
  quint64 m_txnCounter = 0;
  QString m_txnPrefix;
};

} // namespace hv::matrix
