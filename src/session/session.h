// The one signed-in account (Session) and the layer that writes, reads and rotates it through
// secure storage. Every part of the program gets the access token, user ID and homeserver here.
#pragma once

#include "core/result.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::session {

// Item names of the session in secure storage.
namespace SECURE_STORAGE_KEYS {
inline constexpr const char *ACCESS_TOKEN = "hv_access_token";
inline constexpr const char *REFRESH_TOKEN = "hv_refresh_token";
inline constexpr const char *DEVICE_ID = "hv_device_id";
inline constexpr const char *USER_ID = "hv_user_id";
inline constexpr const char *HOMESERVER = "hv_hs_base_url";
} // namespace SECURE_STORAGE_KEYS

struct Session {
  QString baseUrl;
  QString userId;
  QString deviceId;
  QString accessToken;
  // Left empty by sign-in and load; expiry is handled by token refresh.
  std::optional<qint64> expiresInMs;
  std::optional<QString> refreshToken;
  std::optional<bool> fallbackSdkStores;
};

// The token pair as last persisted by any process of the profile.
struct StoredTokenPair {
  QString accessToken;
  QString refreshToken;
};

using SessionCallback = std::function<void(std::optional<Session>)>;
using DoneCallback = std::function<void(Result<Unit>)>;

// Every callback below runs later on the thread of `context`, and not at all when `context` is
// destroyed first.

// The cached answer when there is one; otherwise reads the five items and caches a Session (or
// "absent"). Failures log "[Sessions] Failed to load secure session" and answer nothing.
void loadFallbackSession(QObject *context, SessionCallback done);

// The cached Session, synchronously; nothing before the first load or when absent.
std::optional<Session> getFallbackSession();

// Stores the four items and the refresh token (removing a stored one when none is given); the
// cache holds the new Session once every write succeeded.
void setFallbackSession(const QString &accessToken, const QString &deviceId, const QString &userId,
                        const QString &baseUrl, const std::optional<QString> &refreshToken,
                        QObject *context, DoneCallback done);

// Writes the rotated access token and, when given, the new refresh token; updates the cached
// Session (keeping its refresh token when none is given). Refresh tokens are single-use, so the
// caller continues only after `done`.
void persistRotatedTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                          QObject *context, DoneCallback done);

// Fresh reads (ignoring the cache) of both tokens; a pair only when both are present.
void loadPersistedTokenPairFresh(QObject *context,
                                 std::function<void(std::optional<StoredTokenPair>)> done);

// Gives the shared HTTP client the signed-in session's access token for requests that ask for
// it (the cached Session, which token rotation keeps current); nothing while signed out.
void installHttpAccessTokenProvider();

// Forgets the cached answer (the next load reads storage again). Sign-out paths use this
// together with clearing secure storage.
void resetSessionCache();

} // namespace hv::session
