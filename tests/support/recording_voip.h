// A VoIP provider for tests: answers every operation at once (or with "Call not found" while
// `fail` is set) and records what it was asked, in order.
#pragma once

#include "features/apps/provider_store.h"

#include <QStringList>

namespace hv::test {

class RecordingVoIP : public apps::VoIPProviderAPI {
public:
  QStringList calls;
  bool fail = false;

  void startCall(const QString &roomId, bool video, Done<QString> done) override {
    calls << QStringLiteral("start ") + roomId + (video ? QStringLiteral(" video") : QString());
    answer<QString>(done, QStringLiteral("call-1"));
  }
  void answerCall(const QString &callId, bool video, Done<Unit> done) override {
    calls << QStringLiteral("answer ") + callId + (video ? QStringLiteral(" video") : QString());
    answer(done, Unit{});
  }
  void endCall(const QString &callId, Done<Unit> done) override {
    calls << QStringLiteral("end ") + callId;
    answer(done, Unit{});
  }
  void toggleMute(const QString &callId, Done<bool> done) override {
    calls << QStringLiteral("mute ") + callId;
    answer(done, true);
  }
  void toggleVideo(const QString &callId, Done<bool> done) override {
    calls << QStringLiteral("video ") + callId;
    answer(done, true);
  }
  void toggleScreenshare(const QString &callId, Done<bool> done) override {
    calls << QStringLiteral("share ") + callId;
    answer(done, false);
  }

private:
  template <typename T> void answer(const Done<T> &done, T value) {
    if (fail)
      done(Error::make(QStringLiteral("Call not found")));
    else
      done(std::move(value));
  }
};

} // namespace hv::test
