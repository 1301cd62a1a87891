#include "e2ee/verification.h"

#include "core/logger.h"

namespace hv::e2ee {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Verification"));
  return l;
}

const QLatin1String kRequestType("m.key.verification.request");
const QLatin1String kPrefix("m.key.verification.");

} // namespace

VerificationState VerificationState::fromJson(const QJsonObject &o) {
  VerificationState s;
  s.flowId = o.value(QLatin1String("flowId")).toString();
  const int phase = o.value(QLatin1String("phase")).toInt(1);
  s.phase = phase >= 1 && phase <= 6 ? VerificationPhase(phase) : VerificationPhase::Unsent;
  s.weStarted = o.value(QLatin1String("weStarted")).toBool();
  s.isSelfVerification = o.value(QLatin1String("isSelfVerification")).toBool();
  s.otherUserId = o.value(QLatin1String("otherUserId")).toString();
  s.otherDeviceId = o.value(QLatin1String("otherDeviceId")).toString();
  s.roomId = o.value(QLatin1String("roomId")).toString();
  const QJsonObject sas = o.value(QLatin1String("sas")).toObject();
  s.hasSas = !sas.isEmpty();
  s.sasState = sas.value(QLatin1String("state")).toString();
  s.sasWeStarted = sas.value(QLatin1String("weStarted")).toBool();
  s.canBePresented = sas.value(QLatin1String("canBePresented")).toBool();
  s.haveWeConfirmed = sas.value(QLatin1String("haveWeConfirmed")).toBool();
  for (const QJsonValue &e : sas.value(QLatin1String("emoji")).toArray()) {
    const QJsonObject eo = e.toObject();
    s.emoji.append(SasEmoji{eo.value(QLatin1String("symbol")).toString(), eo.value(QLatin1String("name")).toString(),
                            eo.value(QLatin1String("index")).toInt(-1)});
  }
  for (const QJsonValue &d : sas.value(QLatin1String("decimals")).toArray())
    s.decimals.append(d.toInt());
  const QJsonObject cancel = o.value(QLatin1String("cancel")).toObject();
  s.cancelCode = cancel.value(QLatin1String("code")).toString();
  s.cancelledByUs = cancel.value(QLatin1String("byUs")).toBool();
  return s;
}

VerificationEventInfo verificationEventInfo(const QJsonObject &event, bool inRoom) {
  VerificationEventInfo info;
  const QString type = event.value(QLatin1String("type")).toString();
  const QJsonObject content = event.value(QLatin1String("content")).toObject();
  info.sender = event.value(QLatin1String("sender")).toString();
  if (inRoom) {
    if (type == QLatin1String("m.room.message") && content.value(QLatin1String("msgtype")).toString() == kRequestType) {
      info.isRequest = true;
      info.flowId = event.value(QLatin1String("event_id")).toString();
    } else if (type.startsWith(kPrefix)) {
      info.flowId = content.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("event_id")).toString();
    }
    return info;
  }
  if (!type.startsWith(kPrefix))
    return info;
  info.isRequest = type == kRequestType;
  info.flowId = content.value(QLatin1String("transaction_id")).toString();
  return info;
}

VerificationService::VerificationService(EncryptionModule *module) : QObject(module), m_module(module) {}

VerificationService *VerificationService::of(EncryptionModule *module) {
  if (!module)
    return nullptr;
  if (auto *s = module->findChild<VerificationService *>(QString(), Qt::FindDirectChildrenOnly))
    return s;
  return new VerificationService(module);
}

void VerificationService::sendAnswer(const QJsonValue &answer, std::function<void(Result<Unit>)> done) {
  QPointer<VerificationService> self(this);
  const QJsonArray requests = answer.toObject().value(QLatin1String("requests")).toArray();
  m_module->sendSerialisedAll(requests, [self, done](Result<Unit> r) {
    if (!self || !self->m_module)
      return;
    // Answers may let the machine queue its next protocol step.
    self->m_module->flushOutgoingRequests([] {});
    done(std::move(r));
  });
}

// A to-device request: the machine answers with the flow and the requests to send for it.
void VerificationService::requestFlow(const QString &method, const QJsonObject &args, FlowDone done) {
  QPointer<VerificationService> self(this);
  m_module->callMachine(method, args, [self, done](Result<QJsonValue> r) {
    if (!self)
      return;
    if (!r.ok())
      return done(r.error());
    const QString flow = r.value().toObject().value(QLatin1String("flowId")).toString();
    self->sendAnswer(r.value(), [done, flow](Result<Unit> sent) {
      if (!sent.ok())
        return done(sent.error());
      done(flow);
    });
  });
}

void VerificationService::requestDevice(const QString &userId, const QString &deviceId, FlowDone done) {
  requestFlow(QStringLiteral("verification.requestDevice"),
              {{QStringLiteral("userId"), userId}, {QStringLiteral("deviceId"), deviceId}}, std::move(done));
}

void VerificationService::requestSelf(FlowDone done) {
  requestFlow(QStringLiteral("verification.requestSelf"), {}, std::move(done));
}

void VerificationService::requestUserInRoom(const QString &userId, const QString &roomId, FlowDone done) {
  QPointer<VerificationService> self(this);
  m_module->callMachine(
      QStringLiteral("verification.requestUserContent"), {{QStringLiteral("userId"), userId}},
      [self, userId, roomId, done](Result<QJsonValue> content) {
        if (!self || !self->m_module)
          return;
        if (!content.ok())
          return done(content.error());
        self->m_module->sendRoomMessage(
            roomId, QStringLiteral("m.room.message"), content.value().toObject(),
            [self, userId, roomId, done](Result<QString> sent) {
              if (!self || !self->m_module)
                return;
              if (!sent.ok())
                return done(sent.error());
              self->m_module->callMachine(QStringLiteral("verification.requestUserInRoom"),
                                          {{QStringLiteral("userId"), userId},
                                           {QStringLiteral("roomId"), roomId},
                                           {QStringLiteral("eventId"), sent.value()}},
                                          [done](Result<QJsonValue> r) {
                                            if (!r.ok())
                                              return done(r.error());
                                            done(r.value().toObject().value(QLatin1String("flowId")).toString());
                                          });
            });
      });
}

void VerificationService::step(const QString &method, const QString &userId, const QString &flowId, StepDone done) {
  if (!m_module)
    return done(Error::make(QStringLiteral("Crypto not available"), QStringLiteral("no_crypto")));
  QPointer<VerificationService> self(this);
  m_module->callMachine(method, {{QStringLiteral("userId"), userId}, {QStringLiteral("flowId"), flowId}},
                        [self, method, flowId, done](Result<QJsonValue> r) {
                          if (!self)
                            return;
                          if (!r.ok()) {
                            logger().warn(QStringLiteral("%1 failed: %2").arg(method, r.error().code));
                            return done(r.error());
                          }
                          self->sendAnswer(r.value(), [self, flowId, done](Result<Unit> sent) {
                            if (self)
                              emit self->flowChanged(flowId);
                            done(std::move(sent));
                          });
                        });
}

void VerificationService::accept(const QString &userId, const QString &flowId, StepDone done) {
  step(QStringLiteral("verification.accept"), userId, flowId, std::move(done));
}
void VerificationService::startSas(const QString &userId, const QString &flowId, StepDone done) {
  step(QStringLiteral("verification.startSas"), userId, flowId, std::move(done));
}
void VerificationService::confirm(const QString &userId, const QString &flowId, StepDone done) {
  step(QStringLiteral("verification.confirm"), userId, flowId, std::move(done));
}
void VerificationService::mismatch(const QString &userId, const QString &flowId, StepDone done) {
  step(QStringLiteral("verification.mismatch"), userId, flowId, std::move(done));
}
void VerificationService::cancel(const QString &userId, const QString &flowId, StepDone done) {
  step(QStringLiteral("verification.cancel"), userId, flowId, std::move(done));
}

void VerificationService::state(const QString &userId, const QString &flowId,
                                std::function<void(Result<QJsonValue>)> done) {
  if (!m_module)
    return done(Error::make(QStringLiteral("Crypto not available"), QStringLiteral("no_crypto")));
  m_module->callMachine(QStringLiteral("verification.state"),
                        {{QStringLiteral("userId"), userId}, {QStringLiteral("flowId"), flowId}}, std::move(done));
}

void VerificationService::receiveToDeviceEvents(const QJsonArray &events) {
  for (const QJsonValue &v : events) {
    const VerificationEventInfo info = verificationEventInfo(v.toObject(), false);
    if (info.flowId.isEmpty())
      continue;
    if (info.isRequest)
      emit requestReceived(info.sender, info.flowId, QString());
    else
      emit flowChanged(info.flowId);
  }
}

void VerificationService::receiveRoomEvent(const QString &roomId, const QJsonObject &event) {
  const VerificationEventInfo info = verificationEventInfo(event, true);
  if (info.flowId.isEmpty() || !m_module)
    return;
  m_roomEvents.push_back({roomId, event, info});
  feedNextRoomEvent();
}

void VerificationService::feedNextRoomEvent() {
  if (m_roomEventWithMachine || m_roomEvents.empty() || !m_module)
    return;
  const RoomEvent next = std::move(m_roomEvents.front());
  m_roomEvents.pop_front();
  m_roomEventWithMachine = true;
  QPointer<VerificationService> self(this);
  m_module->callMachine(QStringLiteral("verification.receiveRoomEvent"),
                        {{QStringLiteral("roomId"), next.roomId}, {QStringLiteral("event"), next.event}},
                        [self, info = next.info, roomId = next.roomId](Result<QJsonValue> r) {
                          if (!self)
                            return;
                          self->m_roomEventWithMachine = false;
                          if (!self->m_module)
                            return;
                          if (!r.ok()) {
                            logger().warn(QStringLiteral("Room verification event not handled: %1").arg(r.error().code));
                          } else {
                            // The machine may answer at once (a cancel, or its own next step).
                            self->m_module->flushOutgoingRequests([] {});
                            if (info.isRequest && info.sender != self->m_module->userId())
                              emit self->requestReceived(info.sender, info.flowId, roomId);
                            else
                              emit self->flowChanged(info.flowId);
                          }
                          if (self)
                            self->feedNextRoomEvent();
                        });
}

} // namespace hv::e2ee
