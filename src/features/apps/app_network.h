// `hvsys.fetch`, `hvsys.network.websocket` and `hvsys.webapp`: an app's traffic always goes to
// the operator's gateway. Requests to the app's own back end on the gateway ("/api/apps/…",
// "/api/backends/…") go there directly with the session's bearer token; every other URL goes
// through the gateway's HTTP proxy, which fetches it (the token authenticates the app to the
// gateway and is never put into the proxied request). The token is never logged.
#pragma once

#include "features/apps/host_api.h"
#include "features/apps/hvsys_config.h"

#include <QObject>
#include <functional>

namespace hv::apps {

// What the proxy is told to wait for the target.
constexpr int PROXY_TIMEOUT_MS = 10000;
inline const QString WS_BEARER_PROTOCOL_PREFIX = QStringLiteral("hvsys-bearer.");

// Whether `url` is on the gateway itself (same scheme, host and port) under "/api/apps/" or
// "/api/backends/", after resolving "." and ".." segments.
bool isDirectGatewayUrl(const HvSysConfig &config, const QString &url);
// The gateway's WebSocket proxy address for `target`, with the gateway's http(s) turned into
// ws(s) for the page's socket.
QString webSocketProxyUrl(const HvSysConfig &config, const QString &target);

class HVSysNetworkService : public QObject, public HostApiService {
  Q_OBJECT
public:
  using TokenSource = std::function<QString()>;
  HVSysNetworkService(HvSysConfig config, TokenSource token, QObject *parent = nullptr);
  QHash<QString, QString> methods() const override;
  void invoke(const HostCall &call, HostReply reply) override;

private:
  void fetch(const QJsonObject &args, const HostReply &reply);
  void authorizedUrl(const QString &appId, const QString &target, const HostReply &reply);
  HvSysConfig m_config;
  TokenSource m_token;
};

} // namespace hv::apps
