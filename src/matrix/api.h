// The HTTP layer of the Matrix client library: every homeserver request goes through
// `MatrixApi::request`, which passes the request gate (rate limiting), attaches the access
// token, maps JSON errors to typed errors, falls back to older endpoint paths and refreshes the
// access token when the server says it has expired.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace hv::matrix {

constexpr int API_DEFAULT_TIMEOUT_MS = 30000;

struct ApiRequest {
  QByteArray method = "GET";
  // Path below the base URL, e.g. "/_matrix/client/v3/sync". Path parameters must already be
  // percent-encoded (use `MatrixApi::encode`).
  QString path;
  QUrlQuery query;
  // JSON body; ignored when `rawBody` is set.
  std::optional<QJsonObject> body;
  QByteArray rawBody;
  QByteArray contentType;
  bool authenticated = true;
  int timeoutMs = API_DEFAULT_TIMEOUT_MS;
  // Tried in order when the server answers M_UNRECOGNIZED (or a bare 404/405) for `path`.
  QStringList fallbackPaths;
};

struct ApiResponse {
  int status = 0;
  QByteArray body;
  QByteArray retryAfterHeader;
};

// A gate every homeserver request passes: `beforeSend` may hold the request (call `proceed`
// later), `afterAnswer` sees every HTTP answer. The application installs its rate-limit gate here.
class RequestGate {
public:
  virtual ~RequestGate() = default;
  virtual void beforeSend(const QUrl &url, std::function<void()> proceed) = 0;
  virtual void afterAnswer(const QUrl &url, const ApiResponse &answer) = 0;
};

struct RefreshedTokens {
  QString accessToken;
  QString refreshToken;
  // Absolute expiry in ms since the epoch, when the server gave a lifetime.
  std::optional<qint64> expiresAtMs;
};
// Given the refresh token the library holds, yields a new pair. Only an error in which the
// server says the refresh token is no good (`isRefreshTokenRejected`) ends the session; any
// other error (rate limit, 5xx, a dropped connection) is transient and retried with back-off.
using TokenRefreshFunction =
    std::function<void(const QString &refreshToken, std::function<void(Result<RefreshedTokens>)> done)>;

// Maps a homeserver answer to the error it describes (errcode, status, retry_after_ms).
Error errorFromAnswer(int status, const QByteArray &body, const QByteArray &retryAfterHeader = {});
bool isNetworkError(const Error &e);
// The refresh endpoint's answer that the refresh token is unknown, spent or expired.
bool isRefreshTokenRejected(const Error &e);

// Back-off between transient refresh failures: 1 s doubling to 60 s, at least the server's hint.
inline constexpr qint64 REFRESH_BACKOFF_MIN_MS = 1000;
inline constexpr qint64 REFRESH_BACKOFF_MAX_MS = 60000;

class MatrixApi : public QObject {
  Q_OBJECT
public:
  using JsonCallback = std::function<void(Result<QJsonObject>)>;
  using RawCallback = std::function<void(Result<ApiResponse>)>;

  explicit MatrixApi(QString baseUrl, QObject *parent = nullptr);
  ~MatrixApi() override;

  QString baseUrl() const { return m_baseUrl; }
  QString accessToken() const { return m_accessToken; }
  QString refreshToken() const { return m_refreshToken; }
  std::optional<qint64> accessTokenExpiresAtMs() const { return m_expiresAtMs; }
  void setAccessToken(const QString &token) { m_accessToken = token; }
  void setRefreshToken(const QString &token) { m_refreshToken = token; }
  void setAccessTokenExpiry(std::optional<qint64> atMs) { m_expiresAtMs = atMs; }

  void setRequestGate(RequestGate *gate) { m_gate = gate; }
  void setTokenRefreshFunction(TokenRefreshFunction fn) { m_refreshFn = std::move(fn); }

  // One request; `done` is called once on this object's thread, with the parsed JSON object of
  // a successful answer (an empty object for an empty body) or the typed error. Returns an id
  // for `cancel`.
  quint64 request(ApiRequest req, JsonCallback done);
  // Same, but hands back the raw body (large answers are parsed elsewhere, e.g. off-thread).
  quint64 requestRaw(ApiRequest req, RawCallback done);
  // Drops the request; its callback is never called.
  void cancel(quint64 id);
  void cancelAll();

  // Percent-encodes one path segment (room IDs, event IDs, user IDs, types).
  static QString encode(const QString &segment);

signals:
  // The server no longer accepts this session's token and it cannot be refreshed.
  void sessionLoggedOut(const hv::Error &error);
  // A refresh produced a new token pair (the session layer persists it too).
  void tokensRefreshed(const QString &accessToken, const QString &refreshToken);

private:
  struct Pending;
  void start(quint64 id);
  void send(quint64 id);
  void onFinished(quint64 id, QNetworkReply *reply);
  void finish(quint64 id, Result<ApiResponse> r);
  void refreshThen(std::function<void(bool ok)> then);
  void runRefresh();

  QString m_baseUrl;
  QString m_accessToken;
  QString m_refreshToken;
  std::optional<qint64> m_expiresAtMs;
  RequestGate *m_gate = nullptr;
  TokenRefreshFunction m_refreshFn;
  QNetworkAccessManager *m_nam;
  quint64 m_nextId = 1;
  QHash<quint64, Pending *> m_pending;
  bool m_refreshing = false;
  std::vector<std::function<void(bool)>> m_refreshWaiters;
  bool m_loggedOut = false;
  int m_refreshFailures = 0;
  qint64 m_refreshNotBeforeMs = 0;
};

} // namespace hv::matrix
