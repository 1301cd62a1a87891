/*
 * Turns HTTP answers from two services, the catalogue under STORE_URL and the gateway under
 * GATEWAY_URL, into typed values handed to callbacks. Reads go through getJson, which reduces the
 * answer to a JSON object, and each method then picks out its own fields. Failures take one of two
 * forms: the list fetches with a Done callback pass the error on, while the other reads give an
 * empty value. report is the one write; it has no callback and needs initStatsApi to have run
 * before it.
 */
#include "features/apps/catalogue_client.h"

#include "core/logger.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

namespace hv::apps {

namespace {
const hv::log::PlainLogger &logger() {
  static const auto l = hv::log::createLogger(QStringLiteral("AppStore"));
  return l;
}
// Escapes a value for use inside a URL, so a search for a&b is sent as a%26b and does not start a
// new parameter.
QString enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
} // namespace

QString normalizeIcon(const QString &storeUrl, const QString &icon) {
  if (icon.isEmpty())
    return {};
  if (icon.startsWith(QLatin1String("http://")) || icon.startsWith(QLatin1String("https://")))
    return icon;
  // Both i/a.png and /i/a.png end up as storeUrl + /i/a.png. storeUrl is joined as it stands, so
  // it has to come without a trailing slash.
  return storeUrl + (icon.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + icon;
}

QString categoryName(const QString &category) {
  return category.isEmpty() ? category : category.left(1).toUpper() + category.mid(1);
}

CatalogueClient::CatalogueClient(HvSysConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_http(this) {}

void CatalogueClient::getJson(const QString &url, std::function<void(Result<QJsonObject>)> done) {
  m_http.getJson(QUrl(url), {}, this, [done = std::move(done)](Result<QJsonDocument> r) {
    if (!r.ok())
      return done(r.error());
    // object() of a document holding an array is an empty object, so such an answer counts as a
    // success with no fields, and the lists built from it are empty.
    done(r.value().object());
  });
}

QList<HVSysAppType> CatalogueClient::appsOf(const QJsonObject &answer) const {
  QList<HVSysAppType> out;
  for (const QJsonValue &v : answer.value(QLatin1String("apps")).toArray()) {
    HVSysAppType app = HVSysAppType::fromJson(v.toObject());
    // An icon given as a path is made absolute here, so users of the entries need no base URL.
    app.icon = normalizeIcon(m_config.STORE_URL, app.icon);
    out << app;
  }
  return out;
}

void CatalogueClient::fetchApps(Done<QList<HVSysAppType>> done) {
  getJson(m_config.STORE_URL + QStringLiteral("/api/apps"), [this, done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok())
      return done(r.error());
    done(appsOf(r.value()));
  });
}

void CatalogueClient::fetchRecommendedApps(int limit, Done<QList<HVSysAppType>> done) {
  getJson(m_config.STORE_URL + QStringLiteral("/api/apps/recommended?limit=%1").arg(limit),
          [this, done = std::move(done)](Result<QJsonObject> r) {
            if (!r.ok())
              return done(r.error());
            done(appsOf(r.value()));
          });
}

void CatalogueClient::fetchApp(const QString &appId, std::function<void(std::optional<HVSysAppType>)> done) {
  getJson(m_config.STORE_URL + QStringLiteral("/api/apps/") + appId, [this, done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok()) {
      logger().error(QStringLiteral("AppStore API error: ") + r.error().message);
      return done(std::nullopt);
    }
    HVSysAppType app = HVSysAppType::fromJson(r.value());
    app.icon = normalizeIcon(m_config.STORE_URL, app.icon);
    done(app);
  });
}

void CatalogueClient::fetchManifest(const QString &appId, std::function<void(std::optional<QJsonObject>)> done) {
  // The current time is an input to the manifest URL here, whereas lookUpAppType builds a fixed
  // one.
  getJson(getManifestUrl(m_config, appId, QDateTime::currentMSecsSinceEpoch()), [done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok()) {
      logger().error(QStringLiteral("Failed to fetch manifest: ") + r.error().message);
      return done(std::nullopt);
    }
    done(r.value());
  });
}

void CatalogueClient::lookUpAppType(const QString &appId, std::function<void(std::optional<QJsonObject>)> done) {
  // The client can be destroyed while the first request runs. The fallback needs its config and
  // HTTP client, so it goes through a guarded pointer and gives up with nullopt when the client is
  // gone.
  QPointer<CatalogueClient> self(this);
  fetchApp(appId, [self, appId, done = std::move(done)](std::optional<HVSysAppType> entry) {
    if (entry && !entry->type.isEmpty())
      return done(QJsonObject{{QStringLiteral("type"), entry->type}, {QStringLiteral("description"), entry->description}});
    if (!self)
      return done(std::nullopt);
    self->getJson(self->m_config.STORE_URL + QStringLiteral("/bundles/") + appId + QStringLiteral("/manifest.json"),
                  [done](Result<QJsonObject> r) {
                    // The fallback runs both when the catalogue request failed and when the entry
                    // had no type. A failed request and a manifest without a type end the same
                    // way, in nullopt.
                    const QString type = r.ok() ? r.value().value(QStringLiteral("type")).toString() : QString();
                    if (type.isEmpty())
                      return done(std::nullopt);
                    done(QJsonObject{{QStringLiteral("type"), type},
                                     {QStringLiteral("description"), r.value().value(QStringLiteral("description")).toString()}});
                  });
  });
}

void CatalogueClient::fetchCategories(Done<QList<AppCategory>> done) {
  getJson(m_config.STORE_URL + QStringLiteral("/api/apps/meta/categories"), [done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok())
      return done(r.error());
    QList<AppCategory> out;
    for (const QJsonValue &v : r.value().value(QLatin1String("categories")).toArray()) {
      const QString id = v.toObject().value(QLatin1String("category")).toString();
      // A count that is missing or not a whole number reads as 0.
      out << AppCategory{id, categoryName(id), v.toObject().value(QLatin1String("count")).toInt()};
    }
    done(out);
  });
}

void CatalogueClient::searchApps(const QString &query, std::function<void(QList<HVSysAppType>)> done) {
  getJson(m_config.STORE_URL + QStringLiteral("/api/apps/search?q=") + enc(query), [done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok()) {
      logger().error(QStringLiteral("Search error: ") + r.error().message);
      return done({});
    }
    QList<HVSysAppType> out;
    for (const QJsonValue &v : r.value().value(QLatin1String("apps")).toArray())
      out << HVSysAppType::fromJson(v.toObject());
    done(out);
  });
}

void CatalogueClient::fetchCommunityWebApps(const QString &search, int limit, Done<QList<WebAppInfo>> done) {
  // The address already carries a query, so the optional parts attach with &. Searching for "to
  // do" with limit 20 gives ?status=active&search=to%20do&limit=20.
  QString url = m_config.GATEWAY_URL + QStringLiteral("/api/webapps/community?status=active");
  if (!search.isEmpty())
    url += QStringLiteral("&search=") + enc(search);
  if (limit > 0)
    url += QStringLiteral("&limit=%1").arg(limit);
  getJson(url, [done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok())
      return done(r.error());
    QList<WebAppInfo> out;
    for (const QJsonValue &v : r.value().value(QLatin1String("items")).toArray())
      out << WebAppInfo::fromJson(v.toObject());
    done(out);
  });
}

void CatalogueClient::report(const QString &action, const QString &appId) {
  // An unset provider and a provider that returns no ID are told apart in the log. The ID is asked
  // for on each report, so a change of user takes effect without another initStatsApi.
  if (!m_userId) {
    logger().warn(QStringLiteral("Stats API not initialized"));
    return;
  }
  const QString user = (*m_userId)();
  if (user.isEmpty()) {
    logger().warn(QStringLiteral("No user ID for stats request"));
    return;
  }
  HttpRequestOptions options;
  options.method = "POST";
  // With any status accepted, an HTTP error arrives as a response, and the callback can log its
  // status number separately from a request that failed outright.
  options.acceptAnyStatus = true;
  options.headers = {{"Content-Type", "application/json"}};
  options.body = QJsonDocument(QJsonObject{{QStringLiteral("user_id"), user}}).toJson(QJsonDocument::Compact);
  const QString url = m_config.GATEWAY_URL + QStringLiteral("/api/apps/") + enc(appId) + QLatin1Char('/') + action;
  m_http.request(QUrl(url), options, this, [action, appId](Result<HttpResponse> r) {
    if (!r.ok())
      logger().warn(QStringLiteral("Stats %1 error for %2: %3").arg(action, appId, r.error().message));
    else if (r.value().status < 200 || r.value().status > 299)
      logger().warn(QStringLiteral("Stats %1 failed for %2: %3").arg(action, appId).arg(r.value().status));
  });
}

void CatalogueClient::getAppStats(const QString &appId, std::function<void(std::optional<AppStats>)> done) {
  getJson(m_config.GATEWAY_URL + QStringLiteral("/api/apps/") + enc(appId) + QStringLiteral("/stats"),
          [done = std::move(done)](Result<QJsonObject> r) {
            if (!r.ok())
              return done(std::nullopt);
            const QJsonObject o = r.value();
            auto n = [&](const char *k) { return static_cast<qint64>(o.value(QLatin1String(k)).toDouble()); };
            done(AppStats{o.value(QLatin1String("app_id")).toString(), n("installs"), n("active"), n("launches"),
                          n("unique_launchers")});
          });
}

} // namespace hv::apps
