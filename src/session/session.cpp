/*
 * Keeps the signed-in session as one in-memory value backed by five separately stored items.
 * Loading and storing start several asynchronous item operations, count their answers in a shared
 * block, and touch the cache after the last one arrives. getFallbackSession() and the HTTP token
 * provider read that cache synchronously, so they yield nothing until a load or a sign-in has
 * finished. Storage callbacks use the storage object as context, so the cache is updated even if
 * the requester is destroyed; just the requester's own callback is skipped.
 */
#include "session/session.h"

#include "core/http_client.h"
#include "core/logger.h"
#include "session/secure_storage.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>

namespace hv::session {
namespace {

// Absent is a finished answer: later loads return "no session" from memory, while NotLoaded sends
// them to storage.
enum class CacheState { NotLoaded, Absent, Present };

struct SessionCache {
  CacheState state = CacheState::NotLoaded;
  Session session;
};

// Created on first use and not guarded by a lock, so everything that touches the session must stay
// on one thread.
SessionCache &cache() {
  static SessionCache c;
  return c;
}

QString key(const char *name) { return QString::fromLatin1(name); }

// Collects the answers of parallel operations and reports once all of them answered.
struct Join {
  // Must be set to the number of operations before the first one starts; each of them has to call
  // arrive() exactly once.
  int pending = 0;
  std::optional<Error> firstError;
  std::function<void(Result<Unit>)> done;
  // With pending at 5 and a failure in the third answer, the error is kept, the remaining two are
  // awaited, and done receives that error. Later errors do not replace the first.
  void arrive(const Result<Unit> &r) {
    if (!r.ok() && !firstError)
      firstError = r.error();
    if (--pending == 0) {
      if (firstError)
        done(*firstError);
      else
        done(Unit{});
    }
  }
};

template <typename F> void post(QObject *context, F &&f) {
  QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::forward<F>(f),
                            Qt::QueuedConnection);
}

} // namespace

std::optional<Session> getFallbackSession() {
  if (cache().state == CacheState::Present)
    return cache().session;
  return std::nullopt;
}

void resetSessionCache() { cache() = SessionCache{}; }

void loadFallbackSession(QObject *context, SessionCallback done) {
  if (cache().state != CacheState::NotLoaded) {
    post(context, [done = std::move(done)] { done(getFallbackSession()); });
    return;
  }
  // Shared by the five callbacks and freed with the last of them, since this function returns long
  // before they run.
  struct Load {
    std::optional<QString> values[5];
    int pending = 5;
  };
  auto load = std::make_shared<Load>();
  QPointer<QObject> ctx(context);
  // The order fixes the indexes used below: 0 to 3 are required, 4 is the optional refresh token.
  const char *names[5] = {SECURE_STORAGE_KEYS::HOMESERVER, SECURE_STORAGE_KEYS::USER_ID,
                          SECURE_STORAGE_KEYS::DEVICE_ID, SECURE_STORAGE_KEYS::ACCESS_TOKEN,
                          SECURE_STORAGE_KEYS::REFRESH_TOKEN};
  auto &storage = secure::SecureStorage::instance();
  for (int i = 0; i < 5; ++i) {
    storage.getSecureItem(key(names[i]), &storage, [load, i, ctx, done](std::optional<QString> v) {
      load->values[i] = std::move(v);
      // Every callback but the fifth stops here, whatever order the answers come in. When two
      // loads overlap, the second to finish finds the cache filled and just reports it.
      if (--load->pending > 0)
        return;
      // A setFallbackSession that finished meanwhile is newer than what was read here.
      if (cache().state == CacheState::NotLoaded) {
        const auto present = [&](int j) { return load->values[j] && !load->values[j]->isEmpty(); };
        // An empty text counts as missing. With an empty user ID, present(1) is false and the
        // state becomes Absent even though the other items were read.
        if (present(0) && present(1) && present(2) && present(3)) {
          Session s;
          s.baseUrl = *load->values[0];
          s.userId = *load->values[1];
          s.deviceId = *load->values[2];
          s.accessToken = *load->values[3];
          if (present(4))
            s.refreshToken = *load->values[4];
          s.fallbackSdkStores = true;
          cache().session = s;
          cache().state = CacheState::Present;
        } else {
          cache().state = CacheState::Absent;
        }
      }
      if (ctx)
        done(getFallbackSession());
    });
  }
}

void setFallbackSession(const QString &accessToken, const QString &deviceId, const QString &userId,
                        const QString &baseUrl, const std::optional<QString> &refreshToken,
                        QObject *context, DoneCallback done) {
  auto &storage = secure::SecureStorage::instance();
  QPointer<QObject> ctx(context);
  auto join = std::make_shared<Join>();
  // Five in both cases: four writes, plus either a write or a removal of the refresh token.
  join->pending = 5;
  // Copies the arguments because it runs after the caller's references have ended. On an error the
  // cache keeps what it held before.
  join->done = [=](Result<Unit> r) {
    if (r.ok()) {
      Session s;
      s.baseUrl = baseUrl;
      s.userId = userId;
      s.deviceId = deviceId;
      s.accessToken = accessToken;
      s.refreshToken = refreshToken;
      s.fallbackSdkStores = true;
      cache().session = s;
      cache().state = CacheState::Present;
    }
    if (ctx)
      done(std::move(r));
  };
  auto arrive = [join](Result<Unit> r) { join->arrive(r); };
  storage.setSecureItem(key(SECURE_STORAGE_KEYS::ACCESS_TOKEN), accessToken, &storage, arrive);
  storage.setSecureItem(key(SECURE_STORAGE_KEYS::DEVICE_ID), deviceId, &storage, arrive);
  storage.setSecureItem(key(SECURE_STORAGE_KEYS::USER_ID), userId, &storage, arrive);
  storage.setSecureItem(key(SECURE_STORAGE_KEYS::HOMESERVER), baseUrl, &storage, arrive);
  if (refreshToken)
    storage.setSecureItem(key(SECURE_STORAGE_KEYS::REFRESH_TOKEN), *refreshToken, &storage, arrive);
  else
    storage.removeSecureItem(key(SECURE_STORAGE_KEYS::REFRESH_TOKEN), &storage, arrive);
}

void persistRotatedTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                          QObject *context, DoneCallback done) {
  auto &storage = secure::SecureStorage::instance();
  QPointer<QObject> ctx(context);
  auto join = std::make_shared<Join>();
  // The count must match the writes started below: two with a refresh token, one without.
  join->pending = refreshToken ? 2 : 1;
  join->done = [=](Result<Unit> r) {
    // Updates an existing session but does not create one. If resetSessionCache() ran during the
    // writes, the state is NotLoaded and a sign-out is not undone in memory.
    if (r.ok() && cache().state == CacheState::Present) {
      cache().session.accessToken = accessToken;
      if (refreshToken)
        cache().session.refreshToken = refreshToken;
    }
    if (ctx)
      done(std::move(r));
  };
  auto arrive = [join](Result<Unit> r) { join->arrive(r); };
  storage.setSecureItem(key(SECURE_STORAGE_KEYS::ACCESS_TOKEN), accessToken, &storage, arrive);
  if (refreshToken)
    storage.setSecureItem(key(SECURE_STORAGE_KEYS::REFRESH_TOKEN), *refreshToken, &storage, arrive);
}

void loadPersistedTokenPairFresh(QObject *context,
                                 std::function<void(std::optional<StoredTokenPair>)> done) {
  auto &storage = secure::SecureStorage::instance();
  QPointer<QObject> ctx(context);
  struct Pair {
    std::optional<QString> access, refresh;
    int pending = 2;
  };
  auto pair = std::make_shared<Pair>();
  auto finish = [pair, ctx, done] {
    // The decrement stands first because || skips its right side; testing ctx before it could
    // leave an answer uncounted.
    if (--pair->pending > 0 || !ctx)
      return;
    if (pair->access && pair->refresh)
      done(StoredTokenPair{*pair->access, *pair->refresh});
    else
      done(std::nullopt);
  };
  storage.getSecureItemFresh(key(SECURE_STORAGE_KEYS::ACCESS_TOKEN), &storage,
                             [pair, finish](std::optional<QString> v) {
                               pair->access = std::move(v);
                               finish();
                             });
  storage.getSecureItemFresh(key(SECURE_STORAGE_KEYS::REFRESH_TOKEN), &storage,
                             [pair, finish](std::optional<QString> v) {
                               pair->refresh = std::move(v);
                               finish();
                             });
}

void installHttpAccessTokenProvider() {
  HttpClient::instance().setAccessTokenProvider([] {
    // Looked up at each call instead of being captured, so a rotated token is used from the next
    // request on. Without a session the provider returns an empty string.
    const auto s = getFallbackSession();
    return s ? s->accessToken : QString();
  });
}

} // namespace hv::session
