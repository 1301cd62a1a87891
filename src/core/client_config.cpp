/*
 * Turns build settings and a JSON configuration into the answers the client needs about servers
 * and links. Build macros supply the default server names and addresses, which are tidied once and
 * then kept for the life of the process. A configuration passes from clientConfigSourcePath to
 * loadClientConfigFile and on to provideClientConfig; useClientConfig fails until that last step
 * has been taken. Server checks and address lookups compare names in the one form made by
 * canonicalHomeserverName, so a bare name and a full address of the same host are treated alike.
 */
#include "core/client_config.h"

#include "core/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// Defaults for builds that do not pass the settings (see cmake/HalvionBuildSettings.cmake).
#ifndef HV_BUILD_HV_CORE_SERVER_NAME
#define HV_BUILD_HV_CORE_SERVER_NAME "hv-core.example.org"
#endif
#ifndef HV_BUILD_HV_CORE_HOMESERVER_URL
#define HV_BUILD_HV_CORE_HOMESERVER_URL "https://matrix.hv-core.example.org"
#endif
#ifndef HV_BUILD_STAGING_SERVER_NAME
#define HV_BUILD_STAGING_SERVER_NAME "staging.hv-testbed.example.net"
#endif
#ifndef HV_BUILD_STAGING_HOMESERVER_URL
#define HV_BUILD_STAGING_HOMESERVER_URL "https://matrix.staging.hv-testbed.example.net"
#endif
#ifndef HV_BUILD_TESTBED_HOMESERVER_SUFFIX
// The leading dot matters: the value is compared as a suffix, so only names below the domain match
// and not a longer word that happens to end the same way.
#define HV_BUILD_TESTBED_HOMESERVER_SUFFIX ".hv-testbed.example.net"
#endif
#ifndef HV_BUILD_MATRIX_LINK_BASE
#define HV_BUILD_MATRIX_LINK_BASE "https://link.halvion.example.org"
#endif
#ifndef HV_BUILD_STORE_URL
#define HV_BUILD_STORE_URL "https://store.halvion.example.org"
#endif
#ifndef HV_BUILD_GATEWAY_URL
#define HV_BUILD_GATEWAY_URL "https://gateway.halvion.example.org"
#endif
#ifndef HV_BUILD_HUB_URL
#define HV_BUILD_HUB_URL "https://halvion.example.org"
#endif
#ifndef HV_BUILD_CLIENTS_URL
#define HV_BUILD_CLIENTS_URL "https://halvion.example.org/download"
#endif
#ifndef HV_BUILD_DEVELOPER_URL
#define HV_BUILD_DEVELOPER_URL "https://maker.example.com"
#endif
#ifndef HV_BUILD_MATRIX_ORG_URL
#define HV_BUILD_MATRIX_ORG_URL "https://matrix.org"
#endif
#ifndef HV_BUILD_INTERNAL_LINK_DOMAINS
// Separated by commas without spaces: the list is split but not trimmed, so a space would become
// part of a domain.
#define HV_BUILD_INTERNAL_LINK_DOMAINS "halvion.example.org,hv-core.example.org"
#endif

namespace hv {
namespace {

QString stripTrailingSlashes(QString s) {
  while (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  return s;
}

// Keeps "not given" apart from "given but empty": a missing or non-array value yields nullopt,
// while [3] yields an empty list. Entries that are not strings are dropped, so ["a", 3, "b"]
// becomes a, b.
std::optional<QStringList> stringList(const QJsonValue &v) {
  if (!v.isArray())
    return std::nullopt;
  QStringList out;
  for (const QJsonValue &item : v.toArray()) {
    if (item.isString())
      out.append(item.toString());
  }
  return out;
}

std::optional<ClientConfig> &providedConfig() {
  static std::optional<ClientConfig> config;
  return config;
}

} // namespace

const AppConfig APP_CONFIG{QStringLiteral(HALVION_APP_NAME),
                           QStringLiteral(HALVION_VERSION).isEmpty() ? QStringLiteral("0.0.1")
                                                                     : QStringLiteral(HALVION_VERSION)};

// The tables below copy these strings on their first call, so that call must not come from a
// static initialiser that may run before this file's.
const QString HV_CORE_SERVER_NAME = QStringLiteral(HV_BUILD_HV_CORE_SERVER_NAME);
const QString HV_CORE_HOMESERVER_URL = stripTrailingSlashes(QStringLiteral(HV_BUILD_HV_CORE_HOMESERVER_URL));
const QString TESTBED_HOMESERVER_SUFFIX = QStringLiteral(HV_BUILD_TESTBED_HOMESERVER_SUFFIX);

// Keys are lowercased because lookups use canonicalHomeserverName, which returns lowercase names.
const QHash<QString, QString> &KNOWN_HOMESERVER_API_BASES() {
  static const QHash<QString, QString> map{
      {QStringLiteral(HV_BUILD_HV_CORE_SERVER_NAME).toLower(), HV_CORE_HOMESERVER_URL},
      {QStringLiteral(HV_BUILD_STAGING_SERVER_NAME).toLower(),
       stripTrailingSlashes(QStringLiteral(HV_BUILD_STAGING_HOMESERVER_URL))},
  };
  return map;
}

// Has no entries, so names pass through unchanged. A key added here must be a lowercase host
// without scheme or path, or the lookup will not find it.
const QHash<QString, QString> &LEGACY_HOMESERVER_ALIASES() {
  static const QHash<QString, QString> map;
  return map;
}

const UrlsConfig &URLS_CONFIG() {
  static const UrlsConfig urls{
      stripTrailingSlashes(QStringLiteral(HV_BUILD_MATRIX_LINK_BASE)),
      stripTrailingSlashes(QStringLiteral(HV_BUILD_STORE_URL)),
      stripTrailingSlashes(QStringLiteral(HV_BUILD_GATEWAY_URL)),
      HV_CORE_HOMESERVER_URL,
      HV_CORE_SERVER_NAME,
      stripTrailingSlashes(QStringLiteral(HV_BUILD_HUB_URL)),
      stripTrailingSlashes(QStringLiteral(HV_BUILD_DEVELOPER_URL)),
      EcosystemUrls{stripTrailingSlashes(QStringLiteral(HV_BUILD_HUB_URL)), HV_CORE_HOMESERVER_URL,
                    stripTrailingSlashes(QStringLiteral(HV_BUILD_CLIENTS_URL)),
                    stripTrailingSlashes(QStringLiteral(HV_BUILD_MATRIX_ORG_URL))},
  };
  return urls;
}

// Empty parts must go: every string contains the empty string, so a stray comma would make every
// link internal.
const QStringList &INTERNAL_LINK_DOMAINS() {
  static const QStringList domains =
      QStringLiteral(HV_BUILD_INTERNAL_LINK_DOMAINS).split(QLatin1Char(','), Qt::SkipEmptyParts);
  return domains;
}

// Fails only on broken JSON or a root that is not an object. A section or field of the wrong type
// is skipped, which leaves the section unset or the field at its default.
Result<ClientConfig> ClientConfig::fromJson(const QByteArray &json) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError)
    return Error::make(QStringLiteral("Invalid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()),
                       QStringLiteral("invalid_json"));
  if (!doc.isObject())
    return Error::make(QStringLiteral("The configuration is not a JSON object"), QStringLiteral("invalid_json"));
  const QJsonObject root = doc.object();
  ClientConfig config;
  if (root.value(QLatin1String("homeserver")).isObject()) {
    const QJsonObject hs = root.value(QLatin1String("homeserver")).toObject();
    HomeserverPolicy policy;
    policy.options = stringList(hs.value(QLatin1String("options")));
    policy.allowed = stringList(hs.value(QLatin1String("allowed")));
    if (hs.value(QLatin1String("allowCustom")).isBool())
      policy.allowCustom = hs.value(QLatin1String("allowCustom")).toBool();
    config.homeserver = policy;
  }
  if (root.value(QLatin1String("routing")).isObject()) {
    const QJsonObject r = root.value(QLatin1String("routing")).toObject();
    RoutingConfig routing;
    if (r.value(QLatin1String("hash")).isBool())
      routing.hash = r.value(QLatin1String("hash")).toBool();
    if (r.value(QLatin1String("basename")).isString())
      routing.basename = r.value(QLatin1String("basename")).toString();
    config.routing = routing;
  }
  return config;
}

// Cuts the scheme, then everything from the first slash, then lowercases: "Foo.Test:8448/a"
// becomes "foo.test:8448", so a port stays part of the name. The scheme must go first, since its
// own slashes would otherwise end the name.
QString canonicalHomeserverName(const QString &server) {
  QString s = server;
  if (s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    s = s.mid(8);
  else if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
    s = s.mid(7);
  const qsizetype slash = s.indexOf(QLatin1Char('/'));
  if (slash >= 0)
    s.truncate(slash);
  s = s.toLower();
  const auto &aliases = LEGACY_HOMESERVER_ALIASES();
  const auto it = aliases.constFind(s);
  return it != aliases.constEnd() ? *it : s;
}

bool isTestbedHomeserver(const QString &server) {
  return canonicalHomeserverName(server).endsWith(TESTBED_HOMESERVER_SUFFIX.toLower());
}

// Known servers are looked up first, so their API base wins even when a full address is passed.
// Any other address is kept with its path, less one trailing slash; a bare name gets https in
// front.
QString resolveHomeserverApiBase(const QString &server) {
  const auto &known = KNOWN_HOMESERVER_API_BASES();
  const auto it = known.constFind(canonicalHomeserverName(server));
  if (it != known.constEnd())
    return *it;
  if (server.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      server.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    return server.endsWith(QLatin1Char('/')) ? server.chopped(1) : server;
  return QStringLiteral("https://") + server;
}

bool isAllowedHomeserver(const QString &server, const QStringList &allowed) {
  const QString name = canonicalHomeserverName(server);
  for (const QString &entry : allowed) {
    if (canonicalHomeserverName(entry) == name)
      return true;
  }
  return false;
}

// allowCustom = true admits any server, whatever the list says. Otherwise a missing policy, a
// missing list and an empty list all refuse.
bool clientAllowedServer(const ClientConfig &config, const QString &server) {
  if (config.homeserver && config.homeserver->allowCustom.value_or(false))
    return true;
  if (!config.homeserver || !config.homeserver->allowed || config.homeserver->allowed->isEmpty())
    return false;
  return isAllowedHomeserver(server, *config.homeserver->allowed);
}

// Keeps the configured order: options a, b with only b allowed give b. If nothing remains, the
// built-in server is added, so the result is never empty.
QStringList clientSignInServers(const ClientConfig &config) {
  QStringList out;
  if (config.homeserver && config.homeserver->options) {
    for (const QString &option : *config.homeserver->options) {
      if (clientAllowedServer(config, option))
        out.append(option);
    }
  }
  if (out.isEmpty())
    out.append(URLS_CONFIG().HOMESERVER_SERVER_NAME);
  return out;
}

QString getMatrixLinkBase() { return URLS_CONFIG().MATRIX_LINK_BASE; }

// For example, "@a:b" ends up as "%40a%3Ab" after the slash.
QString getMatrixLinkUser(const QString &userId) {
  // Same set of unescaped characters as the web's encodeURIComponent.
  return URLS_CONFIG().MATRIX_LINK_BASE + QLatin1Char('/') +
         QString::fromLatin1(QUrl::toPercentEncoding(userId, QByteArrayLiteral("!'()*~")));
}

bool isInternalLink(const QString &url) {
  if (url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1Char('#')))
    return true;
  for (const QString &domain : INTERNAL_LINK_DOMAINS()) {
    if (url.contains(domain))
      return true;
  }
  return false;
}

std::optional<LinkProps> getLinkProps(const QString &url) {
  if (isInternalLink(url))
    return std::nullopt;
  return LinkProps{QStringLiteral("_blank"), QStringLiteral("noopener noreferrer")};
}

// The override wins without a check that it exists, so a mistyped path shows up as an error in
// loadClientConfigFile instead of falling back. Next comes the profile's file if present, then the
// copy in the Qt resources.
QString clientConfigSourcePath(const QString &overridePath) {
  if (!overridePath.isEmpty())
    return overridePath;
  const QString inProfile = Profile::path(QStringLiteral("config.json"));
  if (QFileInfo::exists(inProfile))
    return inProfile;
  return QStringLiteral(":/config/config.json");
}

// The code "unreadable" tells a file that cannot be opened from one with bad content, which
// fromJson reports as "invalid_json". The message gives only the file name, not its folder.
Result<ClientConfig> loadClientConfigFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Error::make(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()),
                       QStringLiteral("unreadable"));
  return ClientConfig::fromJson(file.readAll());
}

void provideClientConfig(const ClientConfig &config) { providedConfig() = config; }

Result<ClientConfig> useClientConfig() {
  if (!providedConfig())
    return Error::make(QStringLiteral("Client config are not provided!"));
  return *providedConfig();
}

} // namespace hv
