// Client configuration: the runtime config.json (sign-in policy, routing) and the built-in
// application, homeserver and service constants, with the small functions that apply them.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv {

struct HomeserverPolicy {
  std::optional<QStringList> options;
  std::optional<QStringList> allowed;
  std::optional<bool> allowCustom;
};

struct RoutingConfig {
  std::optional<bool> hash;
  std::optional<QString> basename;
};

// The parsed config.json. Every field is optional; an empty object is a valid configuration.
struct ClientConfig {
  std::optional<HomeserverPolicy> homeserver;
  std::optional<RoutingConfig> routing;

  // Must be a JSON object. Fields of the wrong type are treated as absent rather than trusted.
  static Result<ClientConfig> fromJson(const QByteArray &json);
};

struct AppConfig {
  QString name;
  QString version;
};
extern const AppConfig APP_CONFIG;

// Built-in homeserver constants (values are settings of the build).
extern const QString HV_CORE_SERVER_NAME;
extern const QString HV_CORE_HOMESERVER_URL;
extern const QString TESTBED_HOMESERVER_SUFFIX;
// Canonical server name -> client-server API origin.
const QHash<QString, QString> &KNOWN_HOMESERVER_API_BASES();
// Old server name -> the server it now resolves to; empty unless a real rename happened.
const QHash<QString, QString> &LEGACY_HOMESERVER_ALIASES();

struct EcosystemUrls {
  QString LANDING;
  QString HV_CORE;
  QString CLIENTS;
  QString MATRIX_ORG;
};

struct UrlsConfig {
  QString MATRIX_LINK_BASE;
  QString STORE_URL;
  QString GATEWAY_URL;
  QString HOMESERVER_URL;
  QString HOMESERVER_SERVER_NAME;
  QString HUB_URL;
  QString DEVELOPER_URL;
  EcosystemUrls ECOSYSTEM;
};
const UrlsConfig &URLS_CONFIG();
// The two domains whose links count as internal.
const QStringList &INTERNAL_LINK_DOMAINS();

QString canonicalHomeserverName(const QString &server);
bool isTestbedHomeserver(const QString &server);
QString resolveHomeserverApiBase(const QString &server);
bool isAllowedHomeserver(const QString &server, const QStringList &allowed);
bool clientAllowedServer(const ClientConfig &config, const QString &server);
// Never empty; the first entry is the sign-in screen's default.
QStringList clientSignInServers(const ClientConfig &config);

QString getMatrixLinkBase();
QString getMatrixLinkUser(const QString &userId);

bool isInternalLink(const QString &url);
struct LinkProps {
  QString target;
  QString rel;
};
// Nothing for an internal link; otherwise open in a new window without opener or referrer.
std::optional<LinkProps> getLinkProps(const QString &url);

// Where config.json comes from: `--config FILE` when given, else "config.json" in the profile
// directory when present, else the copy shipped in the resources.
QString clientConfigSourcePath(const QString &overridePath);
Result<ClientConfig> loadClientConfigFile(const QString &path);

// The configuration in use by this window, published once the start-up load finished.
void provideClientConfig(const ClientConfig &config);
// Fails with "Client config are not provided!" before provideClientConfig ran.
Result<ClientConfig> useClientConfig();

} // namespace hv
