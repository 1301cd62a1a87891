// Host API calls as a page makes them, for tests: one call through a router and its one answer.
#pragma once

#include "features/apps/host_api.h"

#include <QTest>
#include <memory>

namespace hvtest {

struct HostAnswer {
  bool done = false;
  bool ok = false;
  QJsonValue result;
  QString error;
};

// Waits up to `waitMs` for the answer (`done` stays false without one); with 0, only an answer
// given while dispatching counts.
inline HostAnswer dispatchCall(const hv::apps::HostApiRouter &router, const QString &appId, const QString &method,
                               const QJsonObject &args = {}, int waitMs = 30000) {
  auto a = std::make_shared<HostAnswer>();
  router.dispatch(hv::apps::HostCall{appId, method, args},
                  hv::apps::HostReply([a](bool ok, const QJsonValue &result, const QString &error) { *a = HostAnswer{true, ok, result, error}; }));
  if (waitMs > 0)
    (void)QTest::qWaitFor([&] { return a->done; }, waitMs);
  return *a;
}

} // namespace hvtest
