/*
 * Answers an app's network calls by aiming them at the gateway. invoke() picks the branch by
 * method name: fetch() sends a request, the WebSocket and plain web-app calls compute an address
 * and resolve at once, and authorizedUrl() first asks the gateway for a ticket. The session token
 * is read from m_token anew in a call that needs it, so a changed token takes effect with the next
 * call; a missing source counts as an empty token.
 */
#include "features/apps/app_network.h"

#include "core/http_client.h"
#include "core/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace hv::apps {

namespace {
const QString FETCH = QStringLiteral("network.fetch");

// Headers become a list of [name, value] pairs rather than an object, so a repeated name can keep
// its values. The body goes as base64 because JSON text can't carry arbitrary bytes: "hi" arrives
// as "aGk=".
QJsonObject responseObject(const HttpResponse &r) {
  QJsonArray headers;
  for (const auto &[name, value] : r.headers)
    headers.append(QJsonArray{QString::fromLatin1(name).toLower(), QString::fromUtf8(value)});
  return {{QStringLiteral("status"), r.status},
          {QStringLiteral("statusText"), r.statusText},
          {QStringLiteral("headers"), headers},
          {QStringLiteral("body"), QString::fromLatin1(r.body.toBase64())}};
}

QByteArray bearer(const QString &token) { return "Bearer " + token.toUtf8(); }
} // namespace

bool isDirectGatewayUrl(const HvSysConfig &config, const QString &url) {
  const QUrl gateway(config.GATEWAY_URL);
  const QUrl target(url);
  if (!gateway.isValid() || gateway.host().isEmpty() || !target.isValid())
    return false;
  if (target.scheme().toLower() != gateway.scheme().toLower() || target.host().toLower() != gateway.host().toLower() ||
      target.port(-1) != gateway.port(-1) || !target.userInfo().isEmpty())
    return false;
  // Trailing slashes are cut so that the joined prefix has a single one: a gateway path of "/gw/"
  // becomes "/gw", and the prefix "/gw/api/apps/".
  QString base = gateway.path();
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  // Segments are resolved before the prefix test; otherwise "/api/apps/../admin" would pass as an
  // app path although it means "/admin".
  const QString path = target.adjusted(QUrl::NormalizePathSegments).path();
  return path.startsWith(base + QStringLiteral("/api/apps/")) || path.startsWith(base + QStringLiteral("/api/backends/"));
}

QString webSocketProxyUrl(const HvSysConfig &config, const QString &target) {
  QString url = getWsProxyUrl(config, target);
  if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return QStringLiteral("wss://") + url.mid(8);
  if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
    return QStringLiteral("ws://") + url.mid(7);
  return url;
}

HVSysNetworkService::HVSysNetworkService(HvSysConfig config, TokenSource token, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_token(std::move(token)) {}

QHash<QString, QString> HVSysNetworkService::methods() const {
  return {{QStringLiteral("fetch"), FETCH},
          {QStringLiteral("network.websocket"), QStringLiteral("network.websocket")},
          {QStringLiteral("webapp.getUrl"), FETCH},
          {QStringLiteral("webapp.getAuthorizedUrl"), FETCH}};
}

void HVSysNetworkService::invoke(const HostCall &call, HostReply reply) {
  const QString url = call.args.value(QStringLiteral("url")).toString();
  if (call.method == QLatin1String("fetch"))
    return fetch(call.args, reply);
  if (call.method == QLatin1String("network.websocket")) {
    // A browser's WebSocket constructor can't set request headers, so the token travels as a
    // subprotocol name instead. Without a token the list stays empty.
    const QString token = m_token ? m_token() : QString();
    QJsonArray protocols;
    if (!token.isEmpty())
      protocols.append(WS_BEARER_PROTOCOL_PREFIX + token);
    return reply.resolve(QJsonObject{{QStringLiteral("url"), webSocketProxyUrl(m_config, url)}, {QStringLiteral("protocols"), protocols}});
  }
  if (call.method == QLatin1String("webapp.getUrl"))
    return reply.resolve(getWebAppGatewayUrl(m_config, url, call.appId));
  if (call.method == QLatin1String("webapp.getAuthorizedUrl"))
    return authorizedUrl(call.appId, url, reply);
  reply.reject(QStringLiteral("Unknown method: ") + call.method);
}

void HVSysNetworkService::fetch(const QJsonObject &args, const HostReply &reply) {
  const QString url = args.value(QStringLiteral("url")).toString();
  const QString token = m_token ? m_token() : QString();
  const QString method = args.value(QStringLiteral("method")).toString().toUpper();
  const QJsonObject headers = args.value(QStringLiteral("headers")).toObject();
  const QByteArray body = QByteArray::fromBase64(args.value(QStringLiteral("body")).toString().toLatin1());
  // Tells an absent body from an empty one: "" is a string that decodes to no bytes, yet the proxy
  // request still gets a body field for it.
  const bool hasBody = args.value(QStringLiteral("body")).isString();
  HttpRequestOptions options;
  options.acceptAnyStatus = true;
  QUrl target;
  if (isDirectGatewayUrl(m_config, url)) {
    hv::log::createLogger(QStringLiteral("RU Zav"))
        .info(QStringLiteral("Direct Gateway request: ") + url + QStringLiteral(" (token: ") +
              (token.isEmpty() ? QStringLiteral("absent") : QStringLiteral("present")) + QLatin1Char(')'));
    target = QUrl(url);
    options.method = method.isEmpty() ? QByteArray("GET") : method.toLatin1();
    options.body = body;
    // While there is a session token, the app's own Authorization header is dropped so that the
    // request doesn't carry two; without a token it passes through.
    for (auto it = headers.begin(); it != headers.end(); ++it)
      if (it.key().compare(QLatin1String("authorization"), Qt::CaseInsensitive) != 0 || token.isEmpty())
        options.headers.append({it.key().toLatin1(), it.value().toString().toUtf8()});
    if (!token.isEmpty())
      options.headers.append({QByteArray("Authorization"), bearer(token)});
  } else {
    // The app's method, URL and headers become data inside a JSON envelope, so the outer call is a
    // POST even when the app asked for a GET.
    target = QUrl(getHttpProxyUrl(m_config));
    QJsonObject lowered;
    for (auto it = headers.begin(); it != headers.end(); ++it)
      lowered.insert(it.key().toLower(), it.value().toString());
    QJsonObject request{{QStringLiteral("url"), url},
                        {QStringLiteral("method"), method.isEmpty() ? QStringLiteral("GET") : method},
                        {QStringLiteral("headers"), lowered},
                        {QStringLiteral("timeout_ms"), PROXY_TIMEOUT_MS}};
    if (hasBody)
      request.insert(QStringLiteral("body"), QString::fromUtf8(body));
    options.method = "POST";
    options.body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    options.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    if (!token.isEmpty())
      options.headers.append({QByteArray("Authorization"), bearer(token)});
  }
  if (!target.isValid() || target.host().isEmpty())
    return reply.reject(QStringLiteral("Invalid URL: ") + url);
  HttpClient::instance().request(target, options, this, [reply](Result<HttpResponse> r) {
    if (!r.ok())
      return reply.reject(r.error().message);
    reply.resolve(responseObject(r.value()));
  });
}

void HVSysNetworkService::authorizedUrl(const QString &appId, const QString &target, const HostReply &reply) {
  const QString token = m_token ? m_token() : QString();
  HttpRequestOptions options;
  if (!token.isEmpty())
    options.headers.append({QByteArray("Authorization"), bearer(token)});
  const QString frame = getWebAppGatewayUrl(m_config, target, appId);
  HttpClient::instance().getJson(QUrl(getWebAppTicketUrl(m_config, target, appId)), options, this,
                                 [reply, frame](Result<QJsonDocument> r) {
                                   if (!r.ok())
                                     return reply.reject(r.error().message);
                                   const QString ticket = r.value().object().value(QStringLiteral("ticket")).toString();
                                   // An answer that is not a JSON object, or whose ticket is
                                   // missing or not a string, ends up here as an empty text.
                                   if (ticket.isEmpty())
                                     return reply.reject(QStringLiteral("No ticket in the gateway's answer"));
                                   // Joined with "&", so getWebAppGatewayUrl() must already have
                                   // put a query string in the address. Encoding keeps characters
                                   // of the ticket from being read as query syntax: "a+b" becomes
                                   // "a%2Bb".
                                   reply.resolve(frame + QStringLiteral("&ticket=") +
                                                 QString::fromLatin1(QUrl::toPercentEncoding(ticket)));
                                 });
}

} // namespace hv::apps
