/*
 * Sends HTTP requests through Qt and hands the outcome to a callback as a Result. getJson and
 * getBytes are thin layers over request, which builds the request, sends it on the shared network
 * manager or, for a secret body, on a one-off manager, and sorts the finished reply into a network
 * error, a status error or a response. The token provider is asked at send time, so a changed
 * token applies from the next request on.
 */
#include "core/http_client.h"

#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cstring>

namespace hv {

void wipeShared(const QByteArray &shared) {
  // Raw (unowned) data is not ours to write.
  if (shared.isEmpty() || !const_cast<QByteArray &>(shared).data_ptr().d_ptr())
    return;
  // The cast on constData avoids the detach that data() would do on a shared array; a detach would
  // zero a fresh copy and leave the shared bytes as they were.
  std::memset(const_cast<char *>(shared.constData()), 0, size_t(shared.size()));
}

QNetworkReply *sendSecretRequest(QNetworkRequest request, const QByteArray &method, const QByteArray &body) {
  auto *nam = new QNetworkAccessManager();
  request.setRawHeader("Connection", "close");
  QNetworkReply *reply = nam->sendCustomRequest(request, method, body);
  // The manager is the reply's parent at first. Without a parent the reply lives until its
  // receiver deletes it, and that deletion triggers the wipe and the manager's removal.
  reply->setParent(nullptr);
  QObject::connect(reply, &QObject::destroyed, nam, [nam, body] {
    wipeShared(body);
    nam->deleteLater();
  });
  return reply;
}

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this)) {}

HttpClient &HttpClient::instance() {
  // A static pointer is not destroyed at exit, so the client is not torn down among the static
  // destructors.
  static HttpClient *client = new HttpClient();
  return *client;
}

void HttpClient::request(const QUrl &url, const HttpRequestOptions &options, QObject *context,
                         Callback done) {
  QNetworkRequest req(url);
  req.setTransferTimeout(options.timeoutMs);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  for (const auto &[name, value] : options.headers)
    req.setRawHeader(name, value);
  // Runs after the caller's headers, so a token replaces an Authorization header given there; an
  // empty token changes nothing.
  if (options.useAccessToken && m_tokenProvider) {
    const QString token = m_tokenProvider();
    if (!token.isEmpty())
      req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  }
  if (!options.body.isEmpty() && !req.hasRawHeader("Content-Type"))
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

  QNetworkReply *reply = options.secretBody ? sendSecretRequest(req, options.method, options.body)
                                            : m_nam->sendCustomRequest(req, options.method, options.body);
  QPointer<QObject> guard(context);
  // The guard is null both for no context and for a destroyed one. This flag tells them apart:
  // without a context the callback still runs.
  const bool hadContext = context != nullptr;
  const bool acceptAny = options.acceptAnyStatus;
  connect(reply, &QNetworkReply::finished, this, [reply, guard, hadContext, acceptAny, done = std::move(done)]() {
    reply->deleteLater();
    if (hadContext && !guard)
      return;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
      // No HTTP answer at all: time-out, refused connection, TLS failure.
      const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                            reply->error() == QNetworkReply::TimeoutError;
      done(Error::make(timedOut ? QStringLiteral("Request timed out") : reply->errorString(),
                       timedOut ? QStringLiteral("timeout") : QStringLiteral("network")));
      return;
    }
    HttpResponse resp;
    resp.status = statusAttr.toInt();
    resp.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    resp.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
      resp.headers.append(pair);
    // A 404 becomes an error with code "http" and httpStatus 404, without its body, unless
    // acceptAnyStatus is set.
    if (!acceptAny && (resp.status < 200 || resp.status > 299)) {
      Error e = Error::make(QStringLiteral("HTTP %1").arg(resp.status), QStringLiteral("http"), resp.status);
      done(e);
      return;
    }
    done(std::move(resp));
  });
}

void HttpClient::getJson(const QUrl &url, const HttpRequestOptions &options, QObject *context,
                         std::function<void(Result<QJsonDocument>)> done) {
  request(url, options, context, [done = std::move(done)](Result<HttpResponse> r) {
    if (!r) {
      done(r.error());
      return;
    }
    QJsonParseError perr{};
    QJsonDocument doc = QJsonDocument::fromJson(r.value().body, &perr);
    // The error keeps the HTTP status: an HTML page sent with 200 gives "invalid_json" and 200.
    if (perr.error != QJsonParseError::NoError) {
      done(Error::make(QStringLiteral("Invalid JSON: ") + perr.errorString(), QStringLiteral("invalid_json"),
                       r.value().status));
      return;
    }
    done(std::move(doc));
  });
}

void HttpClient::getBytes(const QUrl &url, const HttpRequestOptions &options, QObject *context,
                          std::function<void(Result<QByteArray>)> done) {
  request(url, options, context, [done = std::move(done)](Result<HttpResponse> r) {
    if (!r)
      done(r.error());
    else
      done(std::move(r.value().body));
  });
}

} // namespace hv
