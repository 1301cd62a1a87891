// The mini-app platform's constants and the addresses of the catalogue and gateway services.
#pragma once

#include <QString>

namespace hv::apps {

struct HvSysGatewayPaths {
  QString HTTP_PROXY = QStringLiteral("/api/proxy/http");
  QString WS_PROXY = QStringLiteral("/api/proxy/ws");
  QString WEBAPP_GATEWAY = QStringLiteral("/api/webapp");
};

struct HvSysSecurity {
  bool REQUIRE_SIGNATURE = true;
  qint64 PUBLIC_KEY_CACHE_TTL = 3600000;
};

struct HvSysConfig {
  QString VERSION;
  QString STORE_URL;
  QString GATEWAY_URL;
  QString ACCOUNT_DATA_TYPE = QStringLiteral("halvion.sys.installed_apps");
  HvSysGatewayPaths GATEWAY;
  qint64 STORAGE_QUOTA_BYTES = 5242880;
  HvSysSecurity SECURITY;
};

// Built from the URL configuration. Development builds let HALVION_DEV_STORE_URL and
// HALVION_DEV_GATEWAY_URL point both services at the local development catalogue.
const HvSysConfig &HVSYS_CONFIG();

// URL builders; `nowMs` is the cache-buster.
QString getBundleUrl(const HvSysConfig &c, const QString &id, qint64 nowMs);
QString getManifestUrl(const HvSysConfig &c, const QString &id, qint64 nowMs);
QString getIconUrl(const HvSysConfig &c, const QString &id);
QString getStylesUrl(const HvSysConfig &c, const QString &id);
QString getSignatureUrl(const HvSysConfig &c, const QString &id);
QString getLocaleUrl(const HvSysConfig &c, const QString &id, const QString &locale, qint64 nowMs);
QString getPublicKeyUrl(const HvSysConfig &c);
QString getHttpProxyUrl(const HvSysConfig &c);
QString getWsProxyUrl(const HvSysConfig &c, const QString &target);
QString getWebAppGatewayUrl(const HvSysConfig &c, const QString &target, const QString &appId);
QString getWebAppGatewayUrlById(const HvSysConfig &c, const QString &webAppId);
QString getWebAppTicketUrl(const HvSysConfig &c, const QString &target, const QString &appId);

} // namespace hv::apps
