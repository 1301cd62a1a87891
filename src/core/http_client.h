// The shared HTTP client for requests that do not go through the Matrix client library:
// 15 s time-out, bearer token only when a request asks for it.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace hv {

constexpr int HTTP_CLIENT_TIMEOUT_MS = 15000;

// Sends a request whose body carries a secret (a password). Qt keeps a sent body, and copies
// of it in the connection's buffers, for as long as a kept-alive connection might resend it; so
// this request goes through a network manager of its own on a connection that closes after the
// answer, and once the reply is destroyed the body's buffer (shared with Qt's copy) is zeroed
// and the manager with its connection and buffers is deleted.
QNetworkReply *sendSecretRequest(QNetworkRequest request, const QByteArray &method, const QByteArray &body);
// Zeroes the bytes of `shared` in place, in every QByteArray that shares them.
void wipeShared(const QByteArray &shared);

struct HttpRequestOptions {
  QByteArray method = "GET";
  QByteArray body;
  // The body carries a password: see sendSecretRequest.
  bool secretBody = false;
  QList<QPair<QByteArray, QByteArray>> headers;
  bool useAccessToken = false;
  // Every status is an answer (the caller inspects it); otherwise non-2xx is an error.
  bool acceptAnyStatus = false;
  int timeoutMs = HTTP_CLIENT_TIMEOUT_MS;
};

struct HttpResponse {
  int status = 0;
  QString statusText; // the reason phrase of the status line
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
};

class HttpClient : public QObject {
  Q_OBJECT
public:
  using TokenProvider = std::function<QString()>;
  using Callback = std::function<void(Result<HttpResponse>)>;

  explicit HttpClient(QObject *parent = nullptr);
  static HttpClient &instance();

  // The session layer installs this; it returns the current access token or an empty string.
  void setAccessTokenProvider(TokenProvider provider) { m_tokenProvider = std::move(provider); }
  QNetworkAccessManager *network() const { return m_nam; }

  // Calls `done` exactly once on this object's thread, unless `context` was destroyed first.
  void request(const QUrl &url, const HttpRequestOptions &options, QObject *context, Callback done);

  void getJson(const QUrl &url, const HttpRequestOptions &options, QObject *context,
               std::function<void(Result<QJsonDocument>)> done);
  void getBytes(const QUrl &url, const HttpRequestOptions &options, QObject *context,
                std::function<void(Result<QByteArray>)> done);

private:
  QNetworkAccessManager *m_nam;
  TokenProvider m_tokenProvider;
};

} // namespace hv
