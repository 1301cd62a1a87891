#include "host/web/apps_section.h"

#include "core/profile.h"
#include "features/apps/signing_keys.h"
#include "features/apps/store_query_cache.h"
#include "host/web/launch_key.h"
#include "host/web/web_surface.h"
#include "matrix/client.h"
#include "session/client/background_features.h"

#include <QCoreApplication>
#include <QQuickWebEngineProfile>

namespace hv::host::web {

namespace {
// One profile, scheme handler and bundle loader (with its key cache) per process.
struct WebRuntime {
  QQuickWebEngineProfile *profile;
  WebSchemeHandler *handler;
  apps::BundleLoader *loader;
  client::DesktopNotifier *notifier;
};

WebRuntime &runtime() {
  static WebRuntime r = [] {
    auto *profile = new QQuickWebEngineProfile(qApp);
    profile->setStorageName(QStringLiteral("apps"));
    profile->setPersistentStoragePath(Profile::directory() + QStringLiteral("/web"));
    profile->setCachePath(Profile::directory() + QStringLiteral("/web-cache"));
    auto *handler = new WebSchemeHandler(qApp);
    handler->setHeadScript([] { return launchKeyHeadScript(launchKey()); });
    profile->installUrlSchemeHandler(WEB_SCHEME, handler);
    auto *loader = new apps::BundleLoader(apps::HVSYS_CONFIG(), apps::pinnedSigningKeys(), qApp);
    return WebRuntime{profile, handler, loader, new client::DesktopNotifier(qApp)};
  }();
  return r;
}

// `installed` is the user's record of the entry, if any; a different version can be updated.
QVariantMap entryMap(const apps::HVSysAppType &a, const std::optional<apps::InstalledApp> &installed) {
  return {{QStringLiteral("id"), a.id},           {QStringLiteral("name"), a.name},
          {QStringLiteral("description"), a.description}, {QStringLiteral("author"), a.author},
          {QStringLiteral("category"), apps::categoryName(a.category)},
          {QStringLiteral("version"), a.version}, {QStringLiteral("icon"), a.icon},
          {QStringLiteral("installed"), installed.has_value()},
          {QStringLiteral("updatable"), installed && !a.version.isEmpty() && installed->version != a.version}};
}

QVariantMap installedMap(const apps::InstalledApp &a, bool pinned) {
  return {{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("icon"), a.icon},
          {QStringLiteral("pinned"), pinned}};
}
} // namespace

AppsSection::AppsSection(QObject *parent) : QObject(parent), m_catalogueClient(apps::HVSYS_CONFIG(), this) {}

void AppsSection::setClient(matrix::Client *c) {
  if (m_client == c)
    return;
  m_client = c;
  disconnect(m_storeChanged);
  m_platform = c ? apps::AppPlatform::of(c) : nullptr;
  m_store = m_platform ? &m_platform->installedApps() : nullptr;
  if (m_platform) {
    // Normally started at the first prepared sync; a view shown before that starts it itself.
    m_platform->start();
    m_storeChanged = connect(m_store, &apps::InstalledAppsStore::changed, this, [this] {
      emit installedChanged();
      emit catalogueChanged();
      emit recommendedChanged();
    });
  }
  emit clientChanged();
  emit installedChanged();
  refresh();
}

QVariantList AppsSection::catalogue() const {
  QVariantList out;
  for (const auto &a : m_catalogue)
    if (m_category.isEmpty() || a.category == m_category)
      out << entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
  return out;
}

QVariantList AppsSection::categories() const {
  QVariantList out;
  for (const auto &c : m_categories)
    out << QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}, {QStringLiteral("count"), c.count}};
  return out;
}

void AppsSection::setCategory(const QString &category) {
  if (m_category == category)
    return;
  m_category = category;
  emit catalogueChanged();
}

void AppsSection::search(const QString &query) {
  if (query.trimmed().isEmpty())
    return refresh();
  const int generation = ++m_generation;
  m_catalogueClient.searchApps(query.trimmed(), [this, generation](QList<apps::HVSysAppType> found) {
    if (generation != m_generation)
      return;
    for (auto &a : found)
      a.icon = apps::normalizeIcon(apps::HVSYS_CONFIG().STORE_URL, a.icon);
    m_catalogue = found;
    m_loading = false;
    m_error.clear();
    emit catalogueChanged();
  });
}

void AppsSection::setPinned(const QString &appId, bool pinned) {
  if (!m_store)
    return;
  if (pinned)
    m_store->pinApp(appId);
  else
    m_store->unpinApp(appId);
}

void AppsSection::loadStats(const QString &appId) {
  m_statsAppId = appId;
  m_statsInstalls = -1;
  emit statsChanged();
  m_catalogueClient.getAppStats(appId, [this, appId](std::optional<apps::AppStats> stats) {
    if (appId != m_statsAppId || !stats)
      return;
    m_statsInstalls = stats->installs;
    emit statsChanged();
  });
}

QVariantList AppsSection::installed() const {
  QVariantList out;
  if (!m_store)
    return out;
  for (const auto &a : m_store->getInstalledAppsList())
    out << installedMap(a, m_store->isPinned(a.id));
  return out;
}

QVariantList AppsSection::archived() const {
  QVariantList out;
  if (m_store)
    for (const auto &a : m_store->getArchivedAppsList())
      out << installedMap(a, false);
  return out;
}

QVariantList AppsSection::recommended() const {
  QVariantList out;
  for (const auto &a : m_recommended)
    out << entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
  return out;
}

void AppsSection::setArchived(const QString &appId, bool archived) {
  if (!m_store)
    return;
  if (archived)
    m_store->archiveApp(appId);
  else
    m_store->unarchiveApp(appId);
}

void AppsSection::movePinned(const QString &appId, int delta) {
  if (!m_store)
    return;
  if (const auto pinned = apps::movedInOrder(m_store->pinnedAppIds(), appId, delta))
    m_store->reorderPinnedApps(*pinned);
}

void AppsSection::update(const QString &appId) {
  if (!m_store)
    return;
  for (const auto &a : m_catalogue)
    if (a.id == appId)
      m_store->updateApp(appId, QJsonObject{{QStringLiteral("name"), a.name},
                                            {QStringLiteral("version"), a.version},
                                            {QStringLiteral("type"), a.type},
                                            {QStringLiteral("icon"), a.icon},
                                            {QStringLiteral("author"), a.author},
                                            {QStringLiteral("description"), a.description}});
}

void AppsSection::refresh() {
  const int generation = ++m_generation;
  m_loading = true;
  m_error.clear();
  emit catalogueChanged();
  using Apps = QList<apps::HVSysAppType>;
  using Categories = QList<apps::AppCategory>;
  apps::cachedQuery<Categories>(
      apps::categoriesQueryKey(), [this](auto done) { m_catalogueClient.fetchCategories(std::move(done)); },
      [this](Result<Categories> r) {
        if (r.ok()) {
          m_categories = r.value();
          emit categoriesChanged();
        }
      });
  const int limit = apps::RECOMMENDED_APPS_LIMIT;
  apps::cachedQuery<Apps>(
      apps::recommendedQueryKey(limit), [this, limit](auto done) { m_catalogueClient.fetchRecommendedApps(limit, std::move(done)); },
      [this](Result<Apps> r) {
        if (!r.ok())
          return;
        m_recommended = r.value();
        emit recommendedChanged();
      });
  apps::cachedQuery<Apps>(apps::appsQueryKey(), [this](auto done) { m_catalogueClient.fetchApps(std::move(done)); },
                          [this, generation](Result<Apps> r) {
                            if (generation != m_generation)
                              return;
                            m_loading = false;
                            if (r.ok())
                              m_catalogue = r.value();
                            else
                              m_error = QStringLiteral("Failed to load apps");
                            emit catalogueChanged();
                          });
}

void AppsSection::install(const QString &appId) {
  for (const auto &a : m_catalogue)
    if (m_store && a.id == appId && !m_store->isInstalled(appId))
      m_store->installApp(a);
}

void AppsSection::uninstall(const QString &appId) {
  if (m_store)
    m_store->uninstallApp(appId);
}

void AppsSection::launched(const QString &appId) {
  if (!m_platform)
    return;
  m_store->updateLastUsed(appId);
  m_platform->statistics().report(QStringLiteral("launch"), appId);
}

AppSurface::AppSurface(QObject *parent)
    : QObject(parent), m_bridge(launchKey()),
      m_app(&m_bridge, runtime().handler, runtime().loader, [this](const QUrl &url) {
        m_url = url;
        emit stateChanged();
      }) {
  m_bridge.setPermissionSource([] { return client::DesktopNotifier::permission(); });
  connect(&m_bridge, &HostBridge::notificationRequested, this, [](const QString &title, const QVariantMap &options) {
    runtime().notifier->show(title, options.value(QStringLiteral("body")).toString(), QString());
  });
  connect(&m_app, &AppPage::failed, this, [this](const QString &message) { setState(QStringLiteral("failed"), message); });
  connect(&m_app, &AppPage::rendered, this, [this] { setState(QStringLiteral("running"), {}); });
}

QQuickWebEngineProfile *AppSurface::profile() const { return runtime().profile; }

QString AppSurface::injectedScript() const { return injectedScriptSource(); }

void AppSurface::setState(const QString &status, const QString &error) {
  m_status = status;
  m_error = error;
  emit stateChanged();
}

void AppSurface::open(const QString &appId) {
  m_url = QUrl();
  setState(QStringLiteral("loading"), {});
  m_app.open(appId);
}

void AppSurface::close() {
  m_app.close();
  m_url = QUrl();
  setState({}, {});
}

bool AppSurface::acceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame) {
  return allowNavigation(m_bridge, url, linkClicked, mainFrame);
}

} // namespace hv::host::web
