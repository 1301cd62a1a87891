// One side of an emoji verification in a test: a device with its verification service, the
// requests it was offered and the flow it follows. Header-only, next to CryptoTestClient.
#pragma once

#include "e2ee/verification.h"
#include "support/crypto_test_client.h"

#include <memory>
#include <optional>

namespace hv::test {

struct VerifyingDevice {
  std::unique_ptr<CryptoTestClient> device;
  hv::e2ee::VerificationService *service = nullptr;
  QString peer;   // the other user (ourselves between own devices)
  QString flowId; // once known
  QString incomingRoom;

  void attach() {
    service = hv::e2ee::VerificationService::of(device->module());
    device->onToDeviceEvents = [this](const QJsonArray &e) { service->receiveToDeviceEvents(e); };
    device->onRoomEvent = [this](const QString &room, const QJsonObject &e) { service->receiveRoomEvent(room, e); };
    QObject::connect(service, &hv::e2ee::VerificationService::requestReceived, service,
                     [this](const QString &, const QString &flow, const QString &room) {
                       flowId = flow;
                       incomingRoom = room;
                     });
  }

  std::optional<hv::e2ee::VerificationState> state() {
    std::optional<Result<QJsonValue>> r;
    service->state(peer, flowId, [&](Result<QJsonValue> v) { r = std::move(v); });
    if (!waitFor([&] { return r.has_value(); }) || !r->ok() || !r->value().isObject())
      return std::nullopt;
    return hv::e2ee::VerificationState::fromJson(r->value().toObject());
  }

  bool phaseIs(hv::e2ee::VerificationPhase p) {
    auto st = state();
    return st && st->phase == p;
  }

  bool run(void (hv::e2ee::VerificationService::*stepFn)(const QString &, const QString &,
                                                         hv::e2ee::VerificationService::StepDone)) {
    std::optional<Result<Unit>> r;
    (service->*stepFn)(peer, flowId, [&](Result<Unit> x) { r = std::move(x); });
    return waitFor([&] { return r.has_value(); }) && r->ok();
  }

  // The device as this side's module sees it ({verified, crossSignedByOwner, ...}).
  QJsonObject deviceOf(const QString &userId, const QString &deviceId) {
    std::optional<Result<QJsonValue>> r;
    device->module()->device(userId, deviceId, [&](Result<QJsonValue> v) { r = std::move(v); });
    return waitFor([&] { return r.has_value(); }) && r->ok() ? r->value().toObject() : QJsonObject{};
  }
};

} // namespace hv::test
