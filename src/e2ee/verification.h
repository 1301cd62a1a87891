// Interactive device verification (SAS) over the encryption module: the requests to one of
// our devices, to all of them, or to another user in a room; the steps of a request; and the
// request's state as the bridge reports it. Each step's requests go out through the module
// (room messages through the client's encrypting send path when the module has one).
// The protocol's own steps come out of the module's outgoing requests after each sync.
#pragma once

#include "core/result.h"
#include "e2ee/encryption_module.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <deque>
#include <functional>

namespace hv::e2ee {

// Phases as the module numbers them; a request not known yet counts as Unsent.
enum class VerificationPhase { Unsent = 1, Requested = 2, Ready = 3, Started = 4, Cancelled = 5, Done = 6 };

struct SasEmoji {
  QString symbol;
  QString name;
  int index = -1; // position in the Matrix SAS emoji table, 0..63
};

struct VerificationState {
  QString flowId;
  VerificationPhase phase = VerificationPhase::Unsent;
  bool weStarted = false;
  bool isSelfVerification = false;
  QString otherUserId;
  QString otherDeviceId;
  QString roomId;
  // SAS flow, once there is one.
  bool hasSas = false;
  QString sasState; // "created", "started", "accepted", "keysExchanged", "confirmed", "done", "cancelled"
  bool sasWeStarted = false;
  bool canBePresented = false;
  bool haveWeConfirmed = false;
  QVector<SasEmoji> emoji;
  QVector<int> decimals;
  // Cancellation: the code ("m.mismatched_sas", "m.user", "m.timeout", ...) and who did it.
  QString cancelCode;
  bool cancelledByUs = false;

  static VerificationState fromJson(const QJsonObject &o);
};

// The event that opens or continues a verification: a to-device `m.key.verification.*` event
// or a room event (an `m.room.message` of msgtype `m.key.verification.request`, or an
// `m.key.verification.*` event relating to one). `flowId` is the transaction ID or the event
// ID of the request; empty when the event is none of these.
struct VerificationEventInfo {
  QString flowId;
  bool isRequest = false;
  QString sender;
};
VerificationEventInfo verificationEventInfo(const QJsonObject &event, bool inRoom);

class VerificationService : public QObject {
  Q_OBJECT
public:
  // The service of one module, made on first use and owned by it.
  static VerificationService *of(EncryptionModule *module);

  using FlowDone = std::function<void(Result<QString>)>;
  using StepDone = std::function<void(Result<Unit>)>;

  // New requests; `done` gets the flow ID.
  void requestDevice(const QString &userId, const QString &deviceId, FlowDone done);
  void requestSelf(FlowDone done);
  // Sends the request into the room (a direct chat with `userId`) and makes its request.
  void requestUserInRoom(const QString &userId, const QString &roomId, FlowDone done);

  void accept(const QString &userId, const QString &flowId, StepDone done);
  // Starts the SAS flow of a ready request, or accepts the one the other side started.
  void startSas(const QString &userId, const QString &flowId, StepDone done);
  void confirm(const QString &userId, const QString &flowId, StepDone done);
  void mismatch(const QString &userId, const QString &flowId, StepDone done);
  void cancel(const QString &userId, const QString &flowId, StepDone done);

  // Null value when the module holds no such request.
  void state(const QString &userId, const QString &flowId, std::function<void(Result<QJsonValue>)> done);

  // Feeds events of a sync: to-device events as the module decrypted them, and room events
  // (clear ones) of the timeline.
  void receiveToDeviceEvents(const QJsonArray &events);
  void receiveRoomEvent(const QString &roomId, const QJsonObject &event);

signals:
  // A request arrived (to-device or in a room); `sender` is its other user.
  void requestReceived(const QString &sender, const QString &flowId, const QString &roomId);
  // Something happened to a flow: read its state again.
  void flowChanged(const QString &flowId);

private:
  explicit VerificationService(EncryptionModule *module);
  void step(const QString &method, const QString &userId, const QString &flowId, StepDone done);
  void requestFlow(const QString &method, const QJsonObject &args, FlowDone done);
  // Sends the answer's requests, then whatever the machine queued meanwhile.
  void sendAnswer(const QJsonValue &answer, std::function<void(Result<Unit>)> done);
  // Hands the oldest waiting room event to the machine unless one is with it already.
  void feedNextRoomEvent();

  struct RoomEvent {
    QString roomId;
    QJsonObject event;
    VerificationEventInfo info;
  };
  QPointer<EncryptionModule> m_module;
  // Room events of flows, in timeline order. The machine runs calls concurrently, and a flow's
  // steps only count in order: a done event seen before the MAC it follows is dropped, and that
  // side never signs the other's identity.
  std::deque<RoomEvent> m_roomEvents;
  bool m_roomEventWithMachine = false;
};

} // namespace hv::e2ee
