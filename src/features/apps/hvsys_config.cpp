/*
 * Builds the platform configuration once and composes service addresses from it. Bundle files sit
 * under the store address in a folder per app ID, while proxy and web-app addresses join the
 * gateway address with a path from the configuration. The builders take the configuration as a
 * parameter and keep no state, so they work equally on one that differs from the shared instance.
 */
#include "features/apps/hvsys_config.h"

#include "core/client_config.h"

#include <QUrl>

namespace hv::apps {

namespace {
// Escapes reserved characters too, so a target with its own query stays a single parameter:
// "a&b=c" becomes "a%26b%3Dc".
QString enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
// `file` may bring its own query: ID "notes" with "bundle.js?v=5" ends in
// "/bundles/notes/bundle.js?v=5".
QString bundleFile(const HvSysConfig &c, const QString &id, const QString &file) {
  return c.STORE_URL + QStringLiteral("/bundles/") + id + QLatin1Char('/') + file;
}
// An unset variable and an empty one both give the fallback; a production build does not read the
// environment at all.
QString devOverride(const char *name, const QString &fallback) {
#ifdef HV_PRODUCTION
  Q_UNUSED(name);
  return fallback;
#else
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
#endif
}
} // namespace

const HvSysConfig &HVSYS_CONFIG() {
  // Initialised on the first call and kept for the life of the process, so environment changes
  // after that have no effect.
  static const HvSysConfig config = [] {
    HvSysConfig c;
    c.VERSION = QStringLiteral(HALVION_VERSION);
    if (c.VERSION.isEmpty())
      c.VERSION = QStringLiteral("0.0.1");
    c.STORE_URL = devOverride("HALVION_DEV_STORE_URL", URLS_CONFIG().STORE_URL);
    c.GATEWAY_URL = devOverride("HALVION_DEV_GATEWAY_URL", URLS_CONFIG().GATEWAY_URL);
    return c;
  }();
  return config;
}

QString getBundleUrl(const HvSysConfig &c, const QString &id, qint64 nowMs) {
  return bundleFile(c, id, QStringLiteral("bundle.js?v=%1").arg(nowMs));
}
QString getManifestUrl(const HvSysConfig &c, const QString &id, qint64 nowMs) {
  return bundleFile(c, id, QStringLiteral("manifest.json?v=%1").arg(nowMs));
}
// Without a cache-buster the address stays the same between calls, so an HTTP cache may serve an
// earlier copy.
QString getIconUrl(const HvSysConfig &c, const QString &id) { return bundleFile(c, id, QStringLiteral("icon.svg")); }
QString getStylesUrl(const HvSysConfig &c, const QString &id) { return bundleFile(c, id, QStringLiteral("style.css")); }
QString getSignatureUrl(const HvSysConfig &c, const QString &id) { return bundleFile(c, id, QStringLiteral("signature")); }
QString getLocaleUrl(const HvSysConfig &c, const QString &id, const QString &locale, qint64 nowMs) {
  return bundleFile(c, id, QStringLiteral("locales/%1.json?v=%2").arg(locale).arg(nowMs));
}
QString getPublicKeyUrl(const HvSysConfig &c) { return c.STORE_URL + QStringLiteral("/api/security/public-key"); }
QString getHttpProxyUrl(const HvSysConfig &c) { return c.GATEWAY_URL + c.GATEWAY.HTTP_PROXY; }
QString getWsProxyUrl(const HvSysConfig &c, const QString &target) {
  return c.GATEWAY_URL + c.GATEWAY.WS_PROXY + QStringLiteral("?url=") + enc(target);
}
QString getWebAppGatewayUrl(const HvSysConfig &c, const QString &target, const QString &appId) {
  return c.GATEWAY_URL + c.GATEWAY.WEBAPP_GATEWAY + QStringLiteral("?url=") + enc(target) + QStringLiteral("&app_id=") +
         enc(appId);
}
QString getWebAppGatewayUrlById(const HvSysConfig &c, const QString &webAppId) {
  return c.GATEWAY_URL + c.GATEWAY.WEBAPP_GATEWAY + QStringLiteral("?webapp_id=") + enc(webAppId);
}
QString getWebAppTicketUrl(const HvSysConfig &c, const QString &target, const QString &appId) {
  return c.GATEWAY_URL + c.GATEWAY.WEBAPP_GATEWAY + QStringLiteral("/ticket?url=") + enc(target) +
         QStringLiteral("&app_id=") + enc(appId);
}

} // namespace hv::apps
