// The page-wide rate-limit gate for homeserver traffic. Every 429 answer from the homeserver
// holds all further requests to it until the wait has passed, so the client library's
// independent retry loops (sync, push rules, presence, account data) cannot keep an account
// rate-limited forever.
#pragma once

#include "matrix/api.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace hv::client {

inline constexpr qint64 RATE_LIMIT_MIN_MS = 1000;
inline constexpr qint64 RATE_LIMIT_MAX_MS = 120000;
inline constexpr qint64 RATE_LIMIT_DEFAULT_MS = 5000;

// The wait after a 429: the body's `retry_after_ms` when it is a non-zero number, else the
// Retry-After header in seconds, else the back-off for the count of 429s so far; clamped.
qint64 rateLimitWaitMs(const QByteArray &body, const QByteArray &retryAfterHeader, int consecutiveRateLimits);

// Shared by every gate of the process.
struct RateLimitState {
  qint64 rateLimitedUntil = 0;
  int consecutiveRateLimits = 0;
  std::function<qint64()> now; // ms since the epoch; the wall clock when unset
  qint64 currentTime() const;
  // Updates the state for one answer of "ours" with this status.
  void onAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader);
  static RateLimitState &pageWide();
};

class HomeserverFetch : public QObject, public matrix::RequestGate {
  Q_OBJECT
public:
  HomeserverFetch(QString baseUrl, RateLimitState &state, QObject *parent = nullptr);

  QString baseUrl() const { return m_base; }
  bool isOurs(const QUrl &url) const;

  void beforeSend(const QUrl &url, std::function<void()> proceed) override;
  void afterAnswer(const QUrl &url, const matrix::ApiResponse &answer) override;

private:
  void waitThen(std::function<void()> proceed);
  QString m_base;
  RateLimitState &m_state;
};

// The request gate handed to the client library (and to the bare client of token refresh),
// over the page-wide state. Owned by `parent`.
HomeserverFetch *createHomeserverFetch(const QString &baseUrl, QObject *parent);

} // namespace hv::client
