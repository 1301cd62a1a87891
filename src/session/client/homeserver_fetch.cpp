/*
 * Holds back requests to one homeserver while a shared rate limit lasts. afterAnswer() feeds
 * answers into the state and beforeSend() reads it, so a 429 met by one gate also delays the
 * others using that state. Requests to other addresses pass straight through and leave the state
 * alone.
 */
#include "session/client/homeserver_fetch.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace hv::client {

qint64 rateLimitWaitMs(const QByteArray &body, const QByteArray &retryAfterHeader, int consecutiveRateLimits) {
  double wait = 0;
  const QJsonValue hint = QJsonDocument::fromJson(body).object().value(QLatin1String("retry_after_ms"));
  if (hint.isDouble() && hint.toDouble() != 0 && std::isfinite(hint.toDouble())) {
    wait = hint.toDouble();
  } else {
    // The header counts only as a plain number of seconds, so "30" gives 30000 ms while a date
    // falls through to the back-off. That doubles per earlier 429: 5000 ms at count 0, 40000 at 3,
    // and 160000 from 5 on, which the clamp cuts to 120000.
    bool ok = false;
    const double secs = retryAfterHeader.trimmed().toDouble(&ok);
    if (ok && secs != 0 && std::isfinite(secs))
      wait = secs * 1000.0;
    else
      wait = double(RATE_LIMIT_DEFAULT_MS) * double(1 << std::min(std::max(consecutiveRateLimits, 0), 5));
  }
  return qint64(std::clamp(wait, double(RATE_LIMIT_MIN_MS), double(RATE_LIMIT_MAX_MS)));
}

qint64 RateLimitState::currentTime() const { return now ? now() : QDateTime::currentMSecsSinceEpoch(); }

void RateLimitState::onAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader) {
  if (status == 429) {
    // The wait is worked out before the count goes up, so the first 429 uses count 0.
    const qint64 wait = rateLimitWaitMs(body, retryAfterHeader, consecutiveRateLimits);
    ++consecutiveRateLimits;
    // A shorter wait never pulls in a gate already set further out.
    rateLimitedUntil = std::max(rateLimitedUntil, currentTime() + wait);
  } else if (status >= 200 && status < 300) {
    // Success resets the back-off only; a gate still in the future stays closed.
    consecutiveRateLimits = 0;
  }
}

RateLimitState &RateLimitState::pageWide() {
  static RateLimitState state;
  return state;
}

HomeserverFetch::HomeserverFetch(QString baseUrl, RateLimitState &state, QObject *parent)
    : QObject(parent), m_base(std::move(baseUrl)), m_state(state) {
  // With trailing slashes gone, isOurs() can test the character right after the base.
  while (m_base.endsWith(QLatin1Char('/')))
    m_base.chop(1);
}

bool HomeserverFetch::isOurs(const QUrl &url) const {
  const QString u = url.toString();
  if (m_base.isEmpty() || !u.startsWith(m_base))
    return false;
  // "https://hs.example" must not claim "https://hs.example.evil".
  return u.size() == m_base.size() || u.at(m_base.size()) == QLatin1Char('/') || u.at(m_base.size()) == QLatin1Char('?');
}

void HomeserverFetch::beforeSend(const QUrl &url, std::function<void()> proceed) {
  if (!isOurs(url)) {
    proceed();
    return;
  }
  waitThen(std::move(proceed));
}

void HomeserverFetch::waitThen(std::function<void()> proceed) {
  const qint64 remaining = m_state.rateLimitedUntil - m_state.currentTime();
  if (remaining <= 0) {
    proceed();
    return;
  }
  // Re-check after the sleep: another 429 may have pushed the gate further out.
  QTimer::singleShot(int(std::min<qint64>(remaining, RATE_LIMIT_MAX_MS)), this,
                     [this, proceed = std::move(proceed)]() mutable { waitThen(std::move(proceed)); });
}

void HomeserverFetch::afterAnswer(const QUrl &url, const matrix::ApiResponse &answer) {
  if (isOurs(url))
    m_state.onAnswer(answer.status, answer.body, answer.retryAfterHeader);
}

HomeserverFetch *createHomeserverFetch(const QString &baseUrl, QObject *parent) {
  return new HomeserverFetch(baseUrl, RateLimitState::pageWide(), parent);
}

} // namespace hv::client
