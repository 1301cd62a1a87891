// A signed-in session stored the way the sign-in stores it, so the start-up path finds it; and
// what is stored, and whether the server still takes a token, after a sign-out.
#pragma once

#include "core/kv_store.h"
#include "matrix/client.h"
#include "session/client/hv_names.h"
#include "session/session.h"
#include "support/homeserver.h"

#include <QTest>
#include <optional>

namespace hv::test {

// As if the user had turned the recovery-key prompts down before: the prompt panel would cover
// the screens the test looks at (the prompt's own tests keep it).
inline void dismissKeyPrompts(const QString &userId) {
  KvStore::instance().setItem(QString::fromLatin1(names::SECRET_STORAGE_SETUP_DISMISSED) + QLatin1Char(':') + userId,
                              QStringLiteral("true"));
  KvStore::instance().setItem(QString::fromLatin1(names::SECRET_STORAGE_RESTORE_DISMISSED) + QLatin1Char(':') + userId,
                              QStringLiteral("true"));
}

inline bool storeSession(const TestHomeserver &hs, const matrix::LoginResult &l, bool keyPrompts = false) {
  if (!keyPrompts)
    dismissKeyPrompts(l.userId);
  QObject ctx;
  std::optional<bool> ok;
  session::setFallbackSession(l.accessToken, l.deviceId, l.userId, hs.baseUrl(),
                              l.refreshToken.isEmpty() ? std::nullopt : std::optional<QString>(l.refreshToken), &ctx,
                              [&](Result<Unit> r) { ok = r.ok(); });
  return QTest::qWaitFor([&] { return ok.has_value(); }, 10000) && *ok;
}

// The session the start-up path would find now (read afresh, not from the cache).
inline std::optional<session::Session> storedSession() {
  session::resetSessionCache();
  QObject ctx;
  bool done = false;
  std::optional<session::Session> out;
  session::loadFallbackSession(&ctx, [&](std::optional<session::Session> s) {
    out = std::move(s);
    done = true;
  });
  (void)QTest::qWaitFor([&] { return done; }, 10000);
  return out;
}

// 200 while the server takes the token, 401 once it was revoked.
inline int whoamiStatus(const TestHomeserver &hs, const QString &token) {
  return requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/account/whoami"), {}, token).status;
}

} // namespace hv::test
