// The app catalogue service (entries, categories, search, manifests) and the gateway's usage
// statistics. Requests go without the access token.
#pragma once

#include "core/http_client.h"
#include "features/apps/hvsys_config.h"
#include "features/apps/installed_apps.h"
#include "features/apps/installed_webapps.h"

#include <QObject>
#include <functional>
#include <optional>

namespace hv::apps {

// How many picks the catalogue's recommendation asks for unless told otherwise.
constexpr int RECOMMENDED_APPS_LIMIT = 6;

struct AppCategory {
  QString id, name;
  int count = 0;
};

struct AppStats {
  QString app_id;
  qint64 installs = 0, active = 0, launches = 0, unique_launchers = 0;
};

// "" stays "", absolute http(s) stays, anything else is a path on the catalogue service.
QString normalizeIcon(const QString &storeUrl, const QString &icon);
// "tools" → "Tools".
QString categoryName(const QString &category);

class CatalogueClient : public QObject {
  Q_OBJECT
public:
  template <typename T> using Done = std::function<void(Result<T>)>;
  explicit CatalogueClient(HvSysConfig config, QObject *parent = nullptr);

  void fetchApps(Done<QList<HVSysAppType>> done);
  void fetchRecommendedApps(int limit, Done<QList<HVSysAppType>> done);
  // None on failure ("AppStore API error:" is logged).
  void fetchApp(const QString &appId, std::function<void(std::optional<HVSysAppType>)> done);
  void fetchManifest(const QString &appId, std::function<void(std::optional<QJsonObject>)> done);
  void fetchCategories(Done<QList<AppCategory>> done);
  // The type of an installed app whose record has none (installs from before the field): the
  // catalogue entry's, else the manifest's (fetched without a cache-buster); none when neither
  // answers with one. The answer is {type, description}.
  void lookUpAppType(const QString &appId, std::function<void(std::optional<QJsonObject>)> done);
  // An empty list on failure ("Search error:" is logged).
  void searchApps(const QString &query, std::function<void(QList<HVSysAppType>)> done);
  // The gateway's active community WebApps; an empty `search` and a `limit` of 0 are left out.
  void fetchCommunityWebApps(const QString &search, int limit, Done<QList<WebAppInfo>> done);

  // Statistics: reports never fail towards the caller; they log warnings.
  void initStatsApi(std::function<QString()> userId) { m_userId = std::move(userId); }
  void report(const QString &action, const QString &appId);
  void getAppStats(const QString &appId, std::function<void(std::optional<AppStats>)> done);

private:
  void getJson(const QString &url, std::function<void(Result<QJsonObject>)> done);
  QList<HVSysAppType> appsOf(const QJsonObject &answer) const;

  HvSysConfig m_config;
  HttpClient m_http;
  std::optional<std::function<QString()>> m_userId;
};

} // namespace hv::apps
