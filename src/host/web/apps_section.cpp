/*
 * Backs the apps area for QML: the selected tab, category and app, the store and installed lists,
 * and the surface in which one mini-app runs. AppsSection fetches the catalogue, joins its entries
 * with the user's records in the client's installed-apps store and hands out maps; edits go to
 * that store, whose signal makes the views read the lists again. AppSurface joins a bridge, a
 * runtime, several services and an AppPage, and loads an app's context and its bundle side by
 * side. Refreshes and opens are numbered by a generation, so that late answers to an earlier one
 * are dropped.
 */
#include "host/web/apps_section.h"

#include "core/http_client.h"
#include "core/i18n.h"
#include "core/kv_store.h"
#include "core/logger.h"
#include "core/profile.h"
#include "features/apps/bundle_ids.h"
#include "features/apps/permissions.h"
#include "features/apps/provider_store.h"
#include "features/apps/signing_keys.h"
#include "features/apps/store_layout.h"
#include "features/apps/store_query_cache.h"
#include "host/web/launch_key.h"
#include "host/web/web_surface.h"
#include "matrix/client.h"
#include "session/client/background_features.h"
#include "session/secure_storage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QQuickWebEngineProfile>
#include <QUrlQuery>

namespace hv::host::web {

namespace {
// One profile, scheme handler and bundle loader (with its key cache) per process.
struct WebRuntime {
  // The objects are children of the application object, so these pointers are borrowed and nothing
  // here deletes them.
  QQuickWebEngineProfile *profile;
  WebSchemeHandler *handler;
  apps::BundleLoader *loader;
  client::DesktopNotifier *notifier;
};

// The first call builds everything, so the application object must exist by then; later calls
// return the same set.
WebRuntime &webRuntime() {
  static WebRuntime r = [] {
    auto *profile = new QQuickWebEngineProfile(qApp);
    profile->setStorageName(QStringLiteral("apps"));
    profile->setPersistentStoragePath(Profile::directory() + QStringLiteral("/web"));
    profile->setCachePath(Profile::directory() + QStringLiteral("/web-cache"));
    auto *handler = new WebSchemeHandler(qApp);
    // The script is made from the same launchKey() that each AppSurface gives its bridge, which is
    // how page and bridge come to hold matching keys.
    handler->setHeadScript([] { return launchKeyHeadScript(launchKey()); });
    profile->installUrlSchemeHandler(WEB_SCHEME, handler);
    auto *loader = new apps::BundleLoader(apps::HVSYS_CONFIG(), apps::pinnedSigningKeys(), qApp);
    return WebRuntime{profile, handler, loader, new client::DesktopNotifier(qApp)};
  }();
  return r;
}

// `installed` is the user's record of the entry, if any; a different version can be updated.
QVariantMap entryMap(const apps::HVSysAppType &a, const std::optional<apps::InstalledApp> &installed) {
  // Any difference in version counts, not just a newer one: a record at 1.3.0 beside a catalogue
  // entry at 1.2.0 is updatable too. A catalogue entry without a version is not. An app that is
  // not installed or has not been used gets an invalid QVariant as lastUsedAt, so the key is
  // present either way.
  return {{QStringLiteral("id"), a.id},           {QStringLiteral("name"), a.name},
          {QStringLiteral("description"), a.description}, {QStringLiteral("author"), a.author},
          {QStringLiteral("category"), apps::categoryName(a.category)},
          {QStringLiteral("categoryId"), a.category},
          {QStringLiteral("version"), a.version}, {QStringLiteral("icon"), a.icon},
          {QStringLiteral("type"), a.type},       {QStringLiteral("permissions"), a.permissions},
          {QStringLiteral("installed"), installed.has_value()},
          {QStringLiteral("lastUsedAt"), installed && installed->lastUsedAt ? QVariant(*installed->lastUsedAt) : QVariant()},
          {QStringLiteral("updatable"), installed && !a.version.isEmpty() && installed->version != a.version}};
}

// The row's icon is the catalogue's icon for the ID, whatever the record kept.
QVariantMap installedMap(const apps::InstalledApp &a, bool pinned, bool archived) {
  // Pinned and archived are not part of the record; the caller works them out from the store and
  // the list it is walking.
  return {{QStringLiteral("id"), a.id},           {QStringLiteral("name"), a.name},
          {QStringLiteral("icon"), apps::getIconUrl(apps::HVSYS_CONFIG(), a.id)},
          {QStringLiteral("version"), a.version}, {QStringLiteral("author"), a.author},
          {QStringLiteral("type"), a.type},       {QStringLiteral("pinned"), pinned},
          {QStringLiteral("archived"), archived},
          {QStringLiteral("lastUsedAt"), a.lastUsedAt ? QVariant(*a.lastUsedAt) : QVariant()}};
}
} // namespace

void AppsSectionState::selectApp(const QString &appId) {
  m_selectedAppId = appId;
  emit changed();
}

// Only the "my apps" tab keeps a selected app; moving to any other tab drops it, so that
// mainPanel() no longer reports a selection there.
void AppsSectionState::setActiveTab(const QString &tab) {
  m_activeTab = tab;
  if (tab != apps::TAB_MY_APPS)
    m_selectedAppId.clear();
  emit changed();
}

// The selected app is dropped with the old category, otherwise mainPanel() would still be told
// that an app is chosen.
void AppsSectionState::selectCategory(const QString &category) {
  m_selectedCategory = category;
  m_selectedAppId.clear();
  emit changed();
}

void AppsSectionState::closeApp() {
  m_selectedAppId.clear();
  m_activeTab = apps::TAB_MY_APPS;
  emit changed();
}

QStringList AppsSectionState::tabs(int installedWebApps, int archivedApps) const {
  return apps::visibleAppsTabs(installedWebApps, archivedApps);
}

bool AppsSectionState::labelsCollapsed(double barWidth, int tabs) const { return apps::tabLabelsCollapsed(barWidth, tabs); }

QVariantMap AppsSectionState::header(int installedApps, int installedWebApps, int archivedApps) const {
  const auto h = apps::appsPanelHeader(m_activeTab, installedApps, installedWebApps, archivedApps);
  return {{QStringLiteral("icon"), h.icon}, {QStringLiteral("title"), h.title}, {QStringLiteral("subtitle"), h.subtitle}};
}

// The layout rule lives in appsMainPanel; this supplies the state. An empty selected ID is what
// "no app selected" means throughout this class.
QString AppsSectionState::mainPanel(bool webAppVisible) const {
  return apps::appsMainPanel(webAppVisible, !m_selectedAppId.isEmpty(), m_activeTab);
}

QVariantMap AppsSectionState::placeholder() const {
  const auto p = apps::appsPlaceholder(m_activeTab);
  return {{QStringLiteral("title"), p.first}, {QStringLiteral("hint"), p.second}};
}

AppsSection::AppsSection(QObject *parent) : QObject(parent), m_catalogueClient(apps::HVSYS_CONFIG(), this) {}

// Moves the section to another user's store, or to none. m_platform and m_store are set together,
// so they are either both null or both valid. The catalogue does not depend on the user, which is
// why refresh() runs for a null client as well; entries then simply show as not installed.
void AppsSection::setClient(matrix::Client *c) {
  if (m_client == c)
    return;
  m_client = c;
  // The old store must be let go before m_store changes, or changes for the previous client would
  // go on triggering this section's signals.
  disconnect(m_storeChanged);
  m_platform = c ? apps::AppPlatform::of(c) : nullptr;
  m_store = m_platform ? &m_platform->installedApps() : nullptr;
  if (m_platform) {
    // Normally started at the first prepared sync; a view shown before that starts it itself.
    m_platform->start();
    // One store change touches all three lists: catalogue and recommended entries carry the
    // installed, updatable and last-used values that entryMap() takes from the store.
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

QVariantList AppsSection::catalogue() const { return storeApps(QString(), QString()); }

QVariantList AppsSection::categories() const {
  QVariantList out;
  for (const auto &c : m_categories)
    out << QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}, {QStringLiteral("count"), c.count},
                       {QStringLiteral("icon"), apps::storeChipIcon(c.id)}};
  return out;
}

// Builds the category menu with a leading row for the whole store, whose ID is empty and whose
// count is the sum of the others: categories of 3 and 5 apps give a first row of 8. With no
// categories loaded that row stands alone with 0.
QVariantList AppsSection::menuRows() const {
  int total = 0;
  QVariantList rows;
  for (const auto &c : m_categories) {
    total += c.count;
    rows << QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}, {QStringLiteral("count"), c.count},
                        {QStringLiteral("icon"), apps::storeMenuIcon(c.id)}};
  }
  rows.prepend(QVariantMap{{QStringLiteral("id"), QString()},
                           {QStringLiteral("name"), i18n::t(QStringLiteral("appstore.hv_web_apps"))},
                           {QStringLiteral("count"), total},
                           {QStringLiteral("icon"), apps::storeMenuIcon(QString())}});
  return rows;
}

// The maps are built anew on each call, with one store lookup per entry, so they are snapshots: a
// view has to read again after catalogueChanged.
QVariantList AppsSection::storeApps(const QString &query, const QString &category) const {
  QVariantList out;
  for (const auto &a : apps::filterStoreApps(m_catalogue, query, category))
    out << entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
  return out;
}

QVariantList AppsSection::recommendedApps() const {
  QVariantList out;
  for (const auto &a : apps::recommendedOrFirst(m_recommended, m_catalogue))
    out << entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
  return out;
}

QVariantList AppsSection::browseSections() const {
  QVariantList out;
  for (const auto &section : apps::browseSections(m_categories, m_catalogue)) {
    QVariantList cards;
    for (const auto &a : section.apps)
      cards << entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
    out << QVariantMap{{QStringLiteral("category"), section.category}, {QStringLiteral("title"), section.title},
                       {QStringLiteral("apps"), cards}, {QStringLiteral("seeAll"), section.seeAll}};
  }
  return out;
}

// An empty map means the ID is not in the loaded catalogue, which is also the answer until the
// first refresh has succeeded.
QVariantMap AppsSection::entry(const QString &appId) const {
  for (const auto &a : m_catalogue)
    if (a.id == appId)
      return entryMap(a, m_store ? m_store->getInstalledApp(a.id) : std::nullopt);
  return {};
}

// The query is matched against name and author. Archived rows are reported as unpinned without
// asking the store.
QVariantList AppsSection::installedList(const QString &query, bool archiveMode) const {
  QVariantList out;
  if (!m_store)
    return out;
  const auto list = archiveMode ? m_store->getArchivedAppsList() : m_store->getInstalledAppsList();
  for (const auto &a : list)
    if (apps::matchesQuery({a.name, a.author}, query))
      out << installedMap(a, !archiveMode && m_store->isPinned(a.id), archiveMode);
  return out;
}

// Both IDs must be pinned and different; a drop onto an unpinned row or onto itself changes
// nothing. The IDs are turned into positions at the time of the drop, so a list that changed
// during the drag is still handled by its current order.
void AppsSection::dropPinned(const QString &sourceId, const QString &targetId) {
  if (!m_store)
    return;
  const QStringList &pinned = m_store->pinnedAppIds();
  const int source = pinned.indexOf(sourceId), target = pinned.indexOf(targetId);
  if (source < 0 || target < 0 || source == target)
    return;
  m_store->reorderPinnedApps(apps::dragReordered(pinned, source, target));
}

void AppsSection::setPinned(const QString &appId, bool pinned) {
  if (!m_store)
    return;
  if (pinned)
    m_store->pinApp(appId);
  else
    m_store->unpinApp(appId);
}

// Minus one stands for "not known". Both numbers are reset and announced before the request, so
// the figures of the app shown before do not linger; when the request fails they stay at minus
// one.
void AppsSection::loadStats(const QString &appId) {
  m_statsAppId = appId;
  m_statsInstalls = -1;
  m_statsLaunches = -1;
  emit statsChanged();
  m_catalogueClient.getAppStats(appId, [this, appId](std::optional<apps::AppStats> stats) {
    // The user may have moved on to another app while this was under way; its numbers must not be
    // overwritten by the earlier app's answer.
    if (appId != m_statsAppId || !stats)
      return;
    m_statsInstalls = stats->installs;
    m_statsLaunches = stats->launches;
    emit statsChanged();
  });
}

QVariantList AppsSection::installed() const {
  QVariantList out;
  if (!m_store)
    return out;
  for (const auto &a : m_store->getInstalledAppsList())
    out << installedMap(a, m_store->isPinned(a.id), false);
  return out;
}

QVariantList AppsSection::archived() const {
  QVariantList out;
  if (m_store)
    for (const auto &a : m_store->getArchivedAppsList())
      out << installedMap(a, false, true);
  return out;
}

// The list as fetched, unlike recommendedApps(), which also passes the catalogue to its helper.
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

// Copies the catalogue's current details into the user's record. An ID that is missing from the
// catalogue is left as it is, and no permission is granted here.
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

// The three catalogue queries run together; the view loads until all answered and shows the
// error when any failed. Answers of an older refresh are dropped.
void AppsSection::refresh() {
  // Answers still on their way carry the previous number and fail the test in settle, so they
  // neither count towards the three nor replace data.
  const int generation = ++m_generation;
  // Has to match the number of cachedQuery calls below: with more expected than sent, m_loading
  // would stay true for good.
  m_pending = 3;
  m_loading = true;
  m_error.clear();
  emit catalogueChanged();
  // Counts one answer and says whether the caller may use it. Loading ends with the third:
  // m_pending goes 3, 2, 1, 0 and m_loading turns false at 0. One failure is enough to set
  // m_error, and later successes do not clear it; the next refresh does.
  const auto settle = [this, generation](bool ok) {
    if (generation != m_generation)
      return false;
    if (!ok)
      m_error = QStringLiteral("Failed to load apps");
    m_loading = --m_pending > 0;
    return true;
  };
  using Apps = QList<apps::HVSysAppType>;
  using Categories = QList<apps::AppCategory>;
  apps::cachedQuery<Categories>(
      apps::categoriesQueryKey(), [this](auto done) { m_catalogueClient.fetchCategories(std::move(done)); },
      [this, settle](Result<Categories> r) {
        if (!settle(r.ok()))
          return;
        // A failed answer leaves the earlier categories in place, and the two queries below treat
        // their lists the same way, so a refresh that fails does not empty a store already on
        // screen.
        if (r.ok())
          m_categories = r.value();
        emit categoriesChanged();
        emit catalogueChanged();
      });
  const int limit = apps::RECOMMENDED_APPS_LIMIT;
  apps::cachedQuery<Apps>(
      apps::recommendedQueryKey(limit), [this, limit](auto done) { m_catalogueClient.fetchRecommendedApps(limit, std::move(done)); },
      [this, settle](Result<Apps> r) {
        if (!settle(r.ok()))
          return;
        if (r.ok())
          m_recommended = r.value();
        emit recommendedChanged();
        emit catalogueChanged();
      });
  apps::cachedQuery<Apps>(apps::appsQueryKey(), [this](auto done) { m_catalogueClient.fetchApps(std::move(done)); },
                          [this, settle](Result<Apps> r) {
                            if (!settle(r.ok()))
                              return;
                            if (r.ok())
                              m_catalogue = r.value();
                            emit catalogueChanged();
                          });
}

// Lists what the install dialog shows. It uses the same groupForInstall as install(), and the two
// must stay in step: the user consents to these rows, and install() grants by that grouping.
QVariantList AppsSection::installPermissions(const QString &appId) const {
  QVariantList out;
  for (const auto &a : m_catalogue) {
    if (a.id != appId)
      continue;
    for (const auto &group : apps::groupForInstall(a.permissions)) {
      QVariantList lines;
      for (const auto &p : group.permissions)
        lines << QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}, {QStringLiteral("risk"), p.risk},
                             {QStringLiteral("riskColour"), apps::riskColour(p.risk)}};
      out << QVariantMap{{QStringLiteral("category"), group.category}, {QStringLiteral("icon"), group.icon},
                         {QStringLiteral("permissions"), lines}};
    }
  }
  return out;
}

// Confirming the install dialog is the user's consent to the permissions it listed: exactly
// those (the known ones) are granted, then the app is installed.
void AppsSection::install(const QString &appId) {
  for (const auto &a : m_catalogue) {
    // Without a store nothing is granted either, so no permissions are left behind for an app that
    // could not be recorded. An app already installed is skipped, which keeps a repeated call from
    // granting again what the user has since withdrawn.
    if (!m_store || a.id != appId || m_store->isInstalled(appId))
      continue;
    // Grants come before the record, so whoever reacts to the store's change finds the permissions
    // already in place.
    for (const auto &group : apps::groupForInstall(a.permissions))
      for (const auto &p : group.permissions)
        apps::HVSysPermissionsStore::instance().grantPermission(appId, p.id);
    m_store->installApp(a);
  }
}

// Uninstalling takes every grant of the app with it.
static void removeInstalledApp(apps::InstalledAppsStore *store, const QString &appId) {
  // Grants live in a store of their own, so they are revoked even when no client, and therefore no
  // installed-apps store, is there.
  apps::HVSysPermissionsStore::instance().revokeAllPermissions(appId);
  if (store)
    store->uninstallApp(appId);
}

void AppsSection::uninstall(const QString &appId) { removeInstalledApp(m_store, appId); }

// Empty both when the app is not in the installed list and when there is no store.
QString AppsSection::installedVersion(const QString &appId) const {
  for (const auto &a : m_store ? m_store->getInstalledAppsList() : QList<apps::InstalledApp>())
    if (a.id == appId)
      return a.version;
  return {};
}

QString AppsSection::installedType(const QString &appId) const {
  for (const auto &a : m_store ? m_store->getInstalledAppsList() : QList<apps::InstalledApp>())
    if (a.id == appId)
      return a.type;
  return {};
}

// Fills in the type of an installed record that has none. Records that already have one cause no
// request.
void AppsSection::lookUpType(const QString &appId) {
  if (!m_store || !m_store->isInstalled(appId) || !installedType(appId).isEmpty())
    return;
  // The client may change or the user may uninstall the app before the answer comes. The QPointer
  // covers the first case and the isInstalled test the second, so the answer does not touch an
  // entry that is gone.
  QPointer<apps::InstalledAppsStore> store(m_store);
  m_catalogueClient.lookUpAppType(appId, [store, appId](std::optional<QJsonObject> found) {
    if (found && store && store->isInstalled(appId))
      store->updateApp(appId, *found);
  });
}

// Testing m_platform is enough for m_store too, as setClient() sets them together.
void AppsSection::launched(const QString &appId) {
  if (!m_platform)
    return;
  m_store->updateLastUsed(appId);
  m_platform->statistics().report(QStringLiteral("launch"), appId);
}

// Wires one surface for its whole life; open() and close() reuse these objects. The client and its
// access token are read through lambdas at the time of use, so a change of client or token needs
// no new wiring. AppPage's navigate callback only stores the address and emits stateChanged;
// loading it is left to the view.
AppSurface::AppSurface(QObject *parent)
    : QObject(parent), m_bridge(launchKey()),
      m_runtime(&apps::HVSysPermissionsStore::instance(), &KvStore::instance(), &apps::HVSysProviderStore::instance()),
      m_crypto(&KvStore::instance(), &secure::SecureStorage::instance()),
      m_storage(&KvStore::instance(), apps::HVSYS_CONFIG().STORAGE_QUOTA_BYTES), m_matrix([this] { return m_client.data(); }),
      m_network(apps::HVSYS_CONFIG(), [this] { return m_client ? m_client->api()->accessToken() : QString(); }),
      m_catalogue(apps::HVSYS_CONFIG()),
      m_app(&m_bridge, webRuntime().handler, webRuntime().loader, [this](const QUrl &url) {
        m_url = url;
        emit stateChanged();
      }) {
  m_bridge.setPermissionSource([] { return client::DesktopNotifier::permission(); });
  connect(&m_bridge, &HostBridge::notificationRequested, this, [](const QString &title, const QVariantMap &options) {
    webRuntime().notifier->show(title, options.value(QStringLiteral("body")).toString(), QString());
  });
  connect(&m_app, &AppPage::failed, this, [this](const QString &message) { setState(QStringLiteral("failed"), message); });
  connect(&m_app, &AppPage::rendered, this, [this] { setState(QStringLiteral("running"), {}); });
  // A failed page ends the runtime here and the crypto service further down, matching what the
  // crash handler does itself. The page keeps its app ID, which retry() needs.
  connect(&m_app, &AppPage::failed, &m_runtime, &apps::HVSysRuntime::end);
  connect(&m_runtime, &apps::HVSysRuntime::appCrashed, this, [this](const QString &message) {
    m_runtime.end();
    m_crypto.end();
    setState(QStringLiteral("crashed"), message);
  });
  apps::HVSysRuntime::Host host;
  host.accessToken = [this] { return m_client ? m_client->api()->accessToken() : QString(); };
  // "dark" wins if both classes are present. With neither of them, as before any theme classes
  // were set, the app is told "system".
  host.theme = [this] {
    if (m_themeClasses.contains(QStringLiteral("dark")))
      return QStringLiteral("dark");
    if (m_themeClasses.contains(QStringLiteral("light")))
      return QStringLiteral("light");
    return QStringLiteral("system");
  };
  host.navigate = [this](const QString &path) { emit navigateRequested(path); };
  host.clientVersion = apps::HVSYS_CONFIG().VERSION;
  host.interfaceLanguage = i18n::language();
  m_runtime.setHost(host);
  // The runtime and the four services added below share the bridge's one router, so every call
  // from the page arrives through the same channel.
  serveRuntime(m_bridge, m_runtime);
  m_bridge.router().addService(&m_crypto);
  // The argument can be ignored because a surface runs one app at a time and the runtime knows its
  // name.
  m_crypto.setAppName([this](const QString &) { return m_runtime.appName(); });
  connect(&m_app, &AppPage::failed, &m_crypto, &apps::HVSysCryptoService::end);
  m_bridge.router().addService(&m_storage);
  m_bridge.router().addService(&m_matrix);
  m_bridge.router().addService(&m_network);
  connect(&m_runtime, &apps::HVSysRuntime::inlineCloseRequested, this, &AppSurface::inlineCloseRequested);
  // Relies on connection order: m_app connected to this signal in its own constructor, so its
  // views are already filled in when this slot runs.
  connect(&m_bridge, &HostBridge::bundleEvaluated, this, [this] { registerAutomaticNavigationItem(); });
  // extensionActive() depends on both the shared provider store and this surface's app ID, so a
  // change in either has to be announced.
  connect(&apps::HVSysProviderStore::instance(), &apps::HVSysProviderStore::inlinePanelsChanged, this, &AppSurface::extensionsChanged);
  connect(this, &AppSurface::stateChanged, this, &AppSurface::extensionsChanged);
}

bool AppSurface::extensionActive() const {
  return !appId().isEmpty() && !apps::HVSysProviderStore::instance().inlinePanelsOf(appId()).isEmpty();
}

void AppSurface::setClient(matrix::Client *client) {
  if (m_client == client)
    return;
  m_client = client;
  // No client, no `crypto` member.
  m_crypto.setPrimitives(client ? std::optional(apps::clientCryptoPrimitives(client)) : std::nullopt);
  emit clientChanged();
}

void AppSurface::setThemeClasses(const QStringList &classes) {
  if (m_themeClasses == classes)
    return;
  m_themeClasses = classes;
  emit clientChanged();
}

// First step of the context chain: manifest, then locale, then user, with the runtime declared
// ready at the end. A missing manifest or one without locales shortens the chain but does not
// break it, so the app is not left waiting for its context.
void AppSurface::loadContext(const QString &appId, int generation) {
  m_catalogue.fetchManifest(appId, [this, appId, generation](std::optional<QJsonObject> manifest) {
    if (generation != m_generation)
      return;
    if (!manifest)
      hv::log::createLogger(QStringLiteral("RU Zav Manifest")).warn(QStringLiteral("Failed to load manifest for ") + appId);
    m_runtime.setManifest(manifest);
    // Means that the manifest request has answered, even if without a manifest; the navigation
    // item waits for the answer, not for its success.
    m_manifestKnown = true;
    registerAutomaticNavigationItem();
    const QJsonObject locales = manifest ? manifest->value(QStringLiteral("locales")).toObject() : QJsonObject();
    if (locales.isEmpty())
      return finishContext(generation);
    loadLocale(appId, apps::chooseAppLocale(locales, i18n::language()), generation);
  });
}

// Fetches one translation file and carries on whatever comes back. A 200 with a non-empty JSON
// object is used; a 404, or a 200 with "{}", an array or broken JSON, is logged as a warning;
// another status or a transport failure is logged as an error. In each of those cases the runtime
// gets no translations.
void AppSurface::loadLocale(const QString &appId, const QString &locale, int generation) {
  HttpRequestOptions options;
  // Lets a 404 arrive as a response, so that a locale an app does not have can be told apart from
  // a real failure.
  options.acceptAnyStatus = true;
  const QUrl url(apps::getLocaleUrl(apps::HVSYS_CONFIG(), appId, locale, QDateTime::currentMSecsSinceEpoch()));
  HttpClient::instance().request(url, options, this, [this, appId, locale, generation](Result<HttpResponse> r) {
    if (generation != m_generation)
      return;
    const auto i18nLog = hv::log::createLogger(QStringLiteral("RU Zav i18n"));
    std::optional<QJsonObject> translations;
    if (!r.ok() || (r.value().status != 200 && r.value().status != 404)) {
      i18nLog.error(QStringLiteral("Failed to load locale ") + appId + QLatin1Char('/') + locale + QStringLiteral(": ") +
                    (r.ok() ? QString::number(r.value().status) : r.error().message));
    } else {
      const QJsonDocument doc = QJsonDocument::fromJson(r.value().body);
      if (r.value().status == 200 && doc.isObject() && !doc.object().isEmpty())
        translations = doc.object();
      else
        i18nLog.warn(QStringLiteral("Locale not found or empty for ") + appId + QLatin1Char('/') + locale);
    }
    m_runtime.setTranslations(translations, locale);
    finishContext(generation);
  });
}

// The profile is asked for once per client; until it arrives, and when it fails, the app sees
// the user ID only.
void AppSurface::finishContext(int generation) {
  matrix::Client *c = m_client.data();
  if (!c) {
    m_runtime.setUser({});
    return m_runtime.ready();
  }
  // m_profileClient is set only once a profile has arrived, so it vouches for m_user. After a
  // failure the next open asks again.
  if (m_profileClient == c) {
    m_runtime.setUser(m_user);
    return m_runtime.ready();
  }
  // The app gets its user ID and is made ready at once rather than held up by the profile request;
  // the name and avatar follow in a second setUser().
  m_user = apps::HVSysUser{c->userId(), {}, {}};
  m_runtime.setUser(m_user);
  m_runtime.ready();
  QPointer<matrix::Client> guard(c);
  QPointer<AppSurface> self(this);
  c->getProfile(c->userId(), [this, self, guard, generation](Result<QJsonObject> r) {
    // self comes first because the other tests read members. An answer for a client that has since
    // been replaced is dropped, or one user's name would be shown for another.
    if (!self || !guard || guard != m_client || !r.ok())
      return;
    m_profileClient = guard.data();
    m_user.displayName = r.value().value(QStringLiteral("displayname")).toString();
    m_user.avatarUrl = r.value().value(QStringLiteral("avatar_url")).toString();
    // The profile belongs to the client, not to the app, so it is kept even if another app was
    // opened meanwhile; only the runtime update is limited to the load that asked.
    if (generation == m_generation)
      m_runtime.setUser(m_user);
  });
}

// Needs the manifest answer and the bundle's views, which arrive in either order. Both arrivals
// call this, and the earlier one returns here without effect.
void AppSurface::registerAutomaticNavigationItem() {
  if (!m_manifestKnown || m_app.views().mainView.isEmpty())
    return;
  auto &store = apps::HVSysProviderStore::instance();
  if (const auto item = apps::automaticNavigationItem(m_app.appId(), m_runtime.manifest(), m_app.views(), store))
    store.registerNavigationMenuItem(*item);
}

// The view must use this profile: it carries the scheme handler into which m_app puts its bundles,
// and on another profile the page address would not resolve to them.
QQuickWebEngineProfile *AppSurface::profile() const { return webRuntime().profile; }

QString AppSurface::injectedScript() const { return injectedScriptSource(); }

// Status and error are set together, so passing an empty error also clears the message of an
// earlier failure.
void AppSurface::setState(const QString &status, const QString &error) {
  m_status = status;
  m_error = error;
  emit stateChanged();
}

// Resets the surface, then starts the context chain and the bundle load, which finish in either
// order. The state goes from "loading" to "running" when the page has rendered, or to "failed".
void AppSurface::open(const QString &appId, const QString &appName) {
  m_url = QUrl();
  m_appName = appName;
  // Noted at once, because m_app takes over the new ID only in its own open(), which for the notes
  // app comes later.
  m_openingId = apps::resolveBundleId(appId);
  setState(QStringLiteral("loading"), {});
  // Must be raised before loadContext(), whose callbacks compare against it.
  const int generation = ++m_generation;
  m_manifestKnown = false;
  // The runtime is reset for the new app before placement, manifest and user are set on it.
  m_runtime.beginLoad(appId, appName);
  m_crypto.end();
  m_runtime.setPlacement({{QStringLiteral("mode"), m_mode},
                          {QStringLiteral("panelId"), m_panelId},
                          {QStringLiteral("roomId"), m_roomId},
                          {QStringLiteral("roomName"), m_roomName},
                          {QStringLiteral("unavailableText"), i18n::t(QStringLiteral("hvsys.inline_panel_not_available"))}});
  loadContext(appId, generation);
  // The notes app keeps its notes in the user's encrypted vault room: made sure of first; the
  // app loads whether that worked or not.
  matrix::Client *c = m_client.data();
  // Without a client or an access token there is no vault room to prepare, so the notes app then
  // opens directly like any other.
  if (apps::resolveBundleId(appId) == apps::HVSYS_BUNDLE_IDS().value(QStringLiteral("notes")) && c &&
      !c->api()->accessToken().isEmpty()) {
    QPointer<AppSurface> self(this);
    apps::ensureNotesVaultRoom(c, [self, appId, generation](const QString &) {
      // Closing the surface or opening another app during the wait changes the generation, and the
      // notes app is then not opened over it.
      if (self && generation == self->m_generation)
        self->m_app.open(appId);
    });
    return;
  }
  m_app.open(appId);
}

// Closes first, so the app is no longer running when its grants and its record are removed.
// Without a client only the grants go.
void AppSurface::removeApp() {
  const QString appId = m_app.appId();
  close();
  if (!appId.isEmpty())
    removeInstalledApp(m_client ? &apps::AppPlatform::of(m_client)->installedApps() : nullptr, appId);
}

// Does nothing until an app has been handed to the page. It goes through the full open(), so the
// manifest and translations are fetched again along with the bundle.
void AppSurface::retry() {
  const QString appId = m_app.appId();
  if (!appId.isEmpty())
    open(appId, m_appName);
}

void AppSurface::close() {
  // Cancels what is still under way: manifest, locale and vault room callbacks all find a
  // different number and stop.
  ++m_generation;
  m_openingId.clear();
  m_manifestKnown = false;
  m_runtime.end();
  m_crypto.end();
  m_app.close();
  m_url = QUrl();
  // An empty status is the state with no app open.
  setState({}, {});
}

bool AppSurface::acceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame) {
  return allowNavigation(m_bridge, url, linkClicked, mainFrame);
}

} // namespace hv::host::web
