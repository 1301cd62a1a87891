/*
 * Carries homeserver requests from queueing to exactly one callback. A request is stored under an
 * id and started from the event loop, may wait for a token refresh or for the gate, and is then
 * sent; its answer either finishes it or sends it again with an older path or a new token. Each
 * step looks the id up again, because a cancel may have removed the entry in between. Requests
 * that need a new token share one refresh and are resumed together when it ends.
 */
#include "matrix/api.h"

#include "core/http_client.h"
#include "core/logger.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>

namespace hv::matrix {
namespace {

const log::levelled::Logger &logger() {
  static const auto l = log::levelled::createLogger(QStringLiteral("MatrixApi"));
  return l;
}

// A token this close to its expiry is refreshed before the request rather than after a 401.
constexpr qint64 REFRESH_AHEAD_MS = 30000;

// Sign-in, a password change or an interactive-auth stage: the body holds a password.
bool carriesPassword(const QJsonObject &body) {
  const QJsonObject auth = body.value(QLatin1String("auth")).toObject();
  return body.contains(QLatin1String("password")) || body.contains(QLatin1String("new_password")) ||
         auth.contains(QLatin1String("password"));
}

} // namespace

// A body that is not a JSON object reads as an empty one, so a gateway's HTML page with status 502
// gives an empty code and the message "HTTP 502".
Error errorFromAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader) {
  const QJsonObject o = QJsonDocument::fromJson(body).object();
  Error e;
  e.httpStatus = status;
  e.code = o.value(QLatin1String("errcode")).toString();
  e.message = o.value(QLatin1String("error")).toString();
  if (e.message.isEmpty())
    e.message = e.code.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : e.code;
  const QJsonValue ra = o.value(QLatin1String("retry_after_ms"));
  // The body's hint wins; the header counts only for a 429 without one. "Retry-After: 2" becomes
  // 2000 ms, while the HTTP date form fails to parse and leaves no hint.
  if (ra.isDouble() && ra.toDouble() > 0) {
    e.retryAfterMs = static_cast<qint64>(ra.toDouble());
  } else if (status == 429 && !retryAfterHeader.isEmpty()) {
    bool ok = false;
    const double secs = retryAfterHeader.trimmed().toDouble(&ok);
    if (ok && secs > 0 && std::isfinite(secs))
      e.retryAfterMs = static_cast<qint64>(secs * 1000);
  }
  return e;
}

bool isNetworkError(const Error &e) {
  return e.httpStatus == 0 && (e.code == QLatin1String("network") || e.code == QLatin1String("timeout"));
}

bool isRefreshTokenRejected(const Error &e) {
  // Synapse answers 401 M_UNKNOWN_TOKEN for an unknown token and 403 M_FORBIDDEN for a spent or
  // expired one; a 429 or a gateway error says nothing about the token.
  return (e.httpStatus == 401 || e.httpStatus == 403) &&
         (e.code == QLatin1String("M_UNKNOWN_TOKEN") || e.code == QLatin1String("M_FORBIDDEN"));
}

// Owned by m_pending through a plain pointer: whoever takes the entry out, cancel or finish, must
// delete it.
struct MatrixApi::Pending {
  ApiRequest req;
  RawCallback done;
  int pathIndex = -1; // -1: req.path, else index into fallbackPaths
  bool retriedAfterRefresh = false;
  QPointer<QNetworkReply> reply;
  QString currentPath() const { return pathIndex < 0 ? req.path : req.fallbackPaths.at(pathIndex); }
};

MatrixApi::MatrixApi(QString baseUrl, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_nam(new QNetworkAccessManager(this)) {
  while (m_baseUrl.endsWith(QLatin1Char('/')))
    m_baseUrl.chop(1);
}

MatrixApi::~MatrixApi() { cancelAll(); }

QString MatrixApi::encode(const QString &segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

quint64 MatrixApi::request(ApiRequest req, JsonCallback done) {
  return requestRaw(std::move(req), [done = std::move(done)](Result<ApiResponse> r) {
    if (!r) {
      done(r.error());
      return;
    }
    const QByteArray &body = r.value().body;
    // Checked before parsing, since the JSON parser reports an error for an empty document.
    if (body.trimmed().isEmpty()) {
      done(QJsonObject());
      return;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &perr);
    if (perr.error != QJsonParseError::NoError) {
      // The HTTP status goes along, which keeps isNetworkError from taking a garbled answer for a
      // lost connection.
      done(Error::make(QStringLiteral("Invalid JSON from homeserver: ") + perr.errorString(),
                       QStringLiteral("invalid_json"), r.value().status));
      return;
    }
    // A few endpoints answer with a bare array; they arrive as {"chunk": [...]}.
    done(doc.isArray() ? QJsonObject{{QStringLiteral("chunk"), doc.array()}} : doc.object());
  });
}

quint64 MatrixApi::requestRaw(ApiRequest req, RawCallback done) {
  const quint64 id = m_nextId++;
  auto *p = new Pending;
  p->req = std::move(req);
  p->done = std::move(done);
  m_pending.insert(id, p);
  // Always answer asynchronously, even for requests that fail before sending.
  QTimer::singleShot(0, this, [this, id] { start(id); });
  return id;
}

void MatrixApi::cancel(quint64 id) {
  Pending *p = m_pending.take(id);
  if (!p)
    return;
  if (p->reply) {
    // abort() emits finished at once, so the signal is disconnected first and the cancelled reply
    // never reaches onFinished.
    p->reply->disconnect(this);
    p->reply->abort();
    p->reply->deleteLater();
  }
  delete p;
}

void MatrixApi::cancelAll() {
  // A copy of the keys, because cancel removes entries from the hash being walked.
  const auto ids = m_pending.keys();
  for (quint64 id : ids)
    cancel(id);
}

void MatrixApi::start(quint64 id) {
  Pending *p = m_pending.value(id);
  if (!p)
    return;
  // With an expiry at 100000 the refresh starts from 70000 on. Without a known expiry this is
  // false and only a rejected token leads to a refresh.
  const bool nearExpiry = m_expiresAtMs && QDateTime::currentMSecsSinceEpoch() >= *m_expiresAtMs - REFRESH_AHEAD_MS;
  if (p->req.authenticated && nearExpiry && m_refreshFn && !m_refreshToken.isEmpty()) {
    // Whatever the refresh yields, try the request: a failed refresh surfaces as its 401.
    refreshThen([this, id](bool) { send(id); });
    return;
  }
  send(id);
}

void MatrixApi::send(quint64 id) {
  Pending *p = m_pending.value(id);
  if (!p)
    return;
  QUrl url(m_baseUrl + p->currentPath());
  if (!p->req.query.isEmpty())
    url.setQuery(p->req.query);
  // The gate may run this much later, so the entry is looked up anew and the token is read here,
  // which picks up one refreshed during the wait.
  auto go = [this, id, url] {
    Pending *q = m_pending.value(id);
    if (!q)
      return;
    QNetworkRequest nr(url);
    nr.setTransferTimeout(q->req.timeoutMs);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (q->req.authenticated && !m_accessToken.isEmpty())
      nr.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    QByteArray payload = q->req.rawBody;
    // A JSON body, when present, replaces the raw one.
    if (q->req.body)
      payload = QJsonDocument(*q->req.body).toJson(QJsonDocument::Compact);
    if (!payload.isEmpty() || q->req.body)
      nr.setHeader(QNetworkRequest::ContentTypeHeader,
                   q->req.contentType.isEmpty() ? QByteArrayLiteral("application/json") : q->req.contentType);
    QNetworkReply *reply = q->req.body && carriesPassword(*q->req.body)
                               ? sendSecretRequest(nr, q->req.method, payload)
                               : m_nam->sendCustomRequest(nr, q->req.method, payload);
    // Remembered so that onFinished can tell this attempt's reply from one that no longer belongs
    // to the request.
    q->reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, id, reply] { onFinished(id, reply); });
  };
  if (m_gate) {
    QPointer<MatrixApi> self(this);
    m_gate->beforeSend(url, [self, go] {
      if (self)
        go();
    });
  } else {
    go();
  }
}

void MatrixApi::onFinished(quint64 id, QNetworkReply *reply) {
  reply->deleteLater();
  Pending *p = m_pending.value(id);
  if (!p || p->reply != reply)
    return;
  p->reply = nullptr;
  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer came. A transfer timeout ends as OperationCanceledError, and a
  // cancel of ours never gets here, so that error is read as a timeout.
  if (!statusAttr.isValid()) {
    const bool timedOut =
        reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    finish(id, Error::make(timedOut ? QStringLiteral("Request timed out") : reply->errorString(),
                           timedOut ? QStringLiteral("timeout") : QStringLiteral("network")));
    return;
  }
  ApiResponse resp;
  resp.status = statusAttr.toInt();
  resp.body = reply->readAll();
  resp.retryAfterHeader = reply->rawHeader("Retry-After");
  // The gate is told before the status is judged, so it sees failures such as a 429 too.
  if (m_gate)
    m_gate->afterAnswer(reply->url(), resp);
  if (resp.status >= 200 && resp.status < 300) {
    finish(id, std::move(resp));
    return;
  }
  const Error err = errorFromAnswer(resp.status, resp.body, resp.retryAfterHeader);
  const bool unrecognised = err.code == QLatin1String("M_UNRECOGNIZED") ||
                            (err.code.isEmpty() && (resp.status == 404 || resp.status == 405));
  // With two fallback paths the index goes from -1 to 0 to 1; then 2 < 2 fails and the error is
  // reported.
  if (unrecognised && p->pathIndex + 1 < p->req.fallbackPaths.size()) {
    ++p->pathIndex;
    send(id);
    return;
  }
  if (err.code == QLatin1String("M_UNKNOWN_TOKEN") && p->req.authenticated) {
    // One retry per request: a token rejected again straight after a refresh must not start an
    // endless loop.
    if (m_refreshFn && !m_refreshToken.isEmpty() && !p->retriedAfterRefresh) {
      p->retriedAfterRefresh = true;
      // When the refresh fails, the caller gets the original rejection, not the refresh error.
      refreshThen([this, id, err](bool ok) {
        if (ok)
          send(id);
        else
          finish(id, err);
      });
      return;
    }
    // Signalled once; the flag is lowered again only by a successful refresh.
    if (!m_loggedOut) {
      m_loggedOut = true;
      logger().warn(QStringLiteral("access token rejected: ") + err.message);
      emit sessionLoggedOut(err);
    }
  }
  finish(id, err);
}

void MatrixApi::finish(quint64 id, Result<ApiResponse> r) {
  Pending *p = m_pending.take(id);
  if (!p)
    return;
  // The entry is gone before the callback runs, so the callback may cancel requests or start new
  // ones.
  RawCallback done = std::move(p->done);
  delete p;
  done(std::move(r));
}

void MatrixApi::refreshThen(std::function<void(bool)> then) {
  // Queued before the check, so the caller that starts the refresh is resumed like the others.
  m_refreshWaiters.push_back(std::move(then));
  if (m_refreshing)
    return; // concurrent needs share one refresh
  m_refreshing = true;
  const qint64 wait = m_refreshNotBeforeMs - QDateTime::currentMSecsSinceEpoch();
  if (wait > 0) {
    // A refresh failed a moment ago: the requests wait for the next attempt instead of
    // hammering a server that is overloaded or rate-limiting.
    QTimer::singleShot(std::chrono::milliseconds(wait), this, &MatrixApi::runRefresh);
    return;
  }
  runRefresh();
}

void MatrixApi::runRefresh() {
  QPointer<MatrixApi> self(this);
  m_refreshFn(m_refreshToken, [self](Result<RefreshedTokens> r) {
    if (!self)
      return;
    // Lowered before the waiters run, so that a new need for a token can start another refresh.
    self->m_refreshing = false;
    bool ok = r.ok();
    if (ok) {
      self->m_accessToken = r.value().accessToken;
      // An empty refresh token means none was issued, and the old one stays in use.
      if (!r.value().refreshToken.isEmpty())
        self->m_refreshToken = r.value().refreshToken;
      self->m_expiresAtMs = r.value().expiresAtMs;
      self->m_loggedOut = false;
      self->m_refreshFailures = 0;
      self->m_refreshNotBeforeMs = 0;
      emit self->tokensRefreshed(self->m_accessToken, self->m_refreshToken);
    } else if (isRefreshTokenRejected(r.error())) {
      // The server refused the refresh token: this session is over.
      if (!self->m_loggedOut) {
        self->m_loggedOut = true;
        emit self->sessionLoggedOut(r.error());
      }
    } else {
      // Anything else keeps the session: the next request that needs a token tries again.
      ++self->m_refreshFailures;
      // The first failure waits 1000 ms, the fourth 8000; the seventh would give 64000 and is cut
      // to 60000. Capping the shift at 6 keeps it from overflowing.
      qint64 delay = std::min(REFRESH_BACKOFF_MAX_MS, REFRESH_BACKOFF_MIN_MS << std::min(self->m_refreshFailures - 1, 6));
      // The server's hint can only lengthen the wait: after a first failure 5000 gives 5000, 200
      // gives 1000 and 90000 gives 60000.
      if (r.error().retryAfterMs)
        delay = std::min(REFRESH_BACKOFF_MAX_MS, std::max(delay, *r.error().retryAfterMs));
      self->m_refreshNotBeforeMs = QDateTime::currentMSecsSinceEpoch() + delay;
      logger().warn(QStringLiteral("token refresh failed (transient, next attempt in %1 ms): %2")
                        .arg(delay)
                        .arg(r.error().message));
    }
    // Moved out first, because a waiter may add to the member list while this loop is running.
    auto waiters = std::move(self->m_refreshWaiters);
    self->m_refreshWaiters.clear();
    for (auto &w : waiters)
      w(ok);
  });
}

} // namespace hv::matrix
