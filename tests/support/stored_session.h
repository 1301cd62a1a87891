// A signed-in session stored the way the sign-in stores it, so the start-up path finds it.
#pragma once

#include "matrix/client.h"
#include "session/session.h"
#include "support/homeserver.h"

#include <QTest>
#include <optional>

namespace hv::test {

inline bool storeSession(const TestHomeserver &hs, const matrix::LoginResult &l) {
  QObject ctx;
  std::optional<bool> ok;
  session::setFallbackSession(l.accessToken, l.deviceId, l.userId, hs.baseUrl(),
                              l.refreshToken.isEmpty() ? std::nullopt : std::optional<QString>(l.refreshToken), &ctx,
                              [&](Result<Unit> r) { ok = r.ok(); });
  return QTest::qWaitFor([&] { return ok.has_value(); }, 10000) && *ok;
}

} // namespace hv::test
