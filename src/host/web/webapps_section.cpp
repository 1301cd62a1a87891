/*
 * Presents the WebApps of one client to QML as plain lists of maps and passes user actions on to
 * the platform's stores. setClient picks the platform and subscribes to its installed and open
 * stores; their change signals make QML read the lists again, so the actions emit nothing
 * themselves. The community list takes another path: refresh() queries the catalogue and keeps the
 * result in m_community, which install() later reads. Without a platform the store-backed lists
 * are empty and the actions do nothing.
 */
#include "host/web/webapps_section.h"

#include "features/apps/hvsys_config.h"
#include "features/apps/store_layout.h"
#include "features/apps/store_query_cache.h"

#include <QDesktopServices>
#include <QUrl>

namespace hv::host::web {

WebAppsSection::WebAppsSection(QObject *parent) : QObject(parent), m_catalogueClient(apps::HVSYS_CONFIG(), this) {}

// Setting the same client again changes nothing. A null client leaves no platform, but the signals
// still go out so that QML drops the old rows, and the community list is still fetched because the
// catalogue client does not depend on the Matrix client.
void WebAppsSection::setClient(matrix::Client *c) {
  if (m_client == c)
    return;
  m_client = c;
  // The old platform's stores can live on after the switch; without this their changes would still
  // be reported here.
  for (const auto &connection : m_connections)
    disconnect(connection);
  m_connections.clear();
  m_platform = c ? apps::AppPlatform::of(c) : nullptr;
  if (m_platform) {
    m_platform->start();
    // Community rows carry an `installed` flag read from this store, so a change there makes both
    // lists out of date.
    m_connections << connect(&m_platform->installedWebApps(), &apps::InstalledWebAppsStore::changed, this, [this] {
      emit installedChanged();
      emit communityChanged();
    });
    m_connections << connect(&m_platform->openWebApps(), &apps::OpenWebAppsStore::changed, this,
                             &WebAppsSection::openChanged);
  }
  emit clientChanged();
  emit installedChanged();
  emit openChanged();
  refresh();
}

QVariantList WebAppsSection::community() const {
  QVariantList out;
  for (const auto &w : m_community)
    out << QVariantMap{{QStringLiteral("id"), w.webapp_id},
                       {QStringLiteral("name"), w.name},
                       {QStringLiteral("description"), w.description},
                       {QStringLiteral("url"), w.url},
                       {QStringLiteral("host"), apps::urlHostName(w.url)},
                       {QStringLiteral("owner"), apps::webAppOwner(w.owner_user_id)},
                       {QStringLiteral("icon"), w.icon_url.value_or(QString())},
                       {QStringLiteral("installed"), m_platform && m_platform->installedWebApps().isInstalled(w.webapp_id)}};
  return out;
}

QVariantList WebAppsSection::installed() const {
  QVariantList out;
  if (!m_platform)
    return out;
  const auto &store = m_platform->installedWebApps();
  for (const auto &w : store.getInstalledWebAppsList())
    out << QVariantMap{{QStringLiteral("id"), w.id}, {QStringLiteral("name"), w.name}, {QStringLiteral("url"), w.url},
                       {QStringLiteral("pinned"), store.isPinned(w.id)}};
  return out;
}

QVariantList WebAppsSection::open() const {
  QVariantList out;
  if (!m_platform)
    return out;
  const auto &store = m_platform->openWebApps();
  // The page address is built from the WebApp's ID, while the host name comes from its own
  // address, so the two name different sites.
  for (const auto &w : store.openWebApps())
    out << QVariantMap{{QStringLiteral("id"), w.id},
                       {QStringLiteral("name"), w.name},
                       {QStringLiteral("url"), w.url.isEmpty() ? QString() : apps::getWebAppGatewayUrlById(apps::HVSYS_CONFIG(), w.id)},
                       {QStringLiteral("host"), apps::urlHostName(w.url)},
                       {QStringLiteral("active"), store.isActive(w.id)}};
  return out;
}

QString WebAppsSection::activeId() const { return m_platform ? m_platform->openWebApps().activeWebAppId() : QString(); }

void WebAppsSection::refresh() {
  // Each refresh takes a new number and an answer counts only while its number is the latest. If
  // refresh 2 starts before 1 has answered, the answer to 1 is dropped and `loading` stays true
  // until 2 arrives.
  const int generation = ++m_generation;
  m_loading = true;
  m_error.clear();
  emit communityChanged();
  using WebApps = QList<apps::WebAppInfo>;
  apps::cachedQuery<WebApps>(
      apps::webAppsQueryKey(), [this](auto done) { m_catalogueClient.fetchCommunityWebApps({}, 0, std::move(done)); },
      [this, generation](Result<WebApps> r) {
        if (generation != m_generation)
          return;
        // On failure m_community keeps its earlier rows, so QML can show the old list together
        // with the error.
        m_loading = false;
        if (r.ok())
          m_community = r.value();
        else
          m_error = r.error().message;
        emit communityChanged();
      });
}

// Installs only what the last fetched community list contains; an unknown or already installed ID
// is ignored.
void WebAppsSection::install(const QString &webAppId) {
  if (!m_platform)
    return;
  for (const auto &w : m_community)
    if (w.webapp_id == webAppId && !m_platform->installedWebApps().isInstalled(webAppId)) {
      apps::WebAppInstallInfo info;
      // The catalogue's numeric ID travels as decimal text (42 becomes "42"); webapp_id is the
      // separate ID by which the rest of this class finds the WebApp.
      info.id = QString::number(w.id);
      info.webapp_id = w.webapp_id;
      info.name = w.name;
      info.description = w.description;
      info.url = w.url;
      info.icon_url = w.icon_url;
      m_platform->installedWebApps().installWebApp(info);
    }
}

void WebAppsSection::uninstall(const QString &webAppId) {
  if (!m_platform)
    return;
  // Closed first, so that the open list does not keep a WebApp that is no longer installed.
  m_platform->openWebApps().closeWebApp(webAppId);
  m_platform->installedWebApps().uninstallWebApp(webAppId);
}

void WebAppsSection::setPinned(const QString &webAppId, bool pinned) {
  if (!m_platform)
    return;
  if (pinned)
    m_platform->installedWebApps().pinWebApp(webAppId);
  else
    m_platform->installedWebApps().unpinWebApp(webAppId);
}

void WebAppsSection::openWebApp(const QString &webAppId) {
  if (!m_platform)
    return;
  // Name, address and icon come from the installed record, not from the caller, so an ID that is
  // not installed cannot be opened.
  const auto installed = m_platform->installedWebApps().getInstalledWebApp(webAppId);
  if (!installed)
    return;
  m_platform->installedWebApps().updateLastUsed(webAppId);
  m_platform->openWebApps().openWebApp(apps::OpenWebApp{installed->id, installed->name, installed->url, installed->iconUrl, 0});
}

void WebAppsSection::closeWebApp(const QString &webAppId) {
  if (m_platform)
    m_platform->openWebApps().closeWebApp(webAppId);
}

void WebAppsSection::minimize() {
  if (m_platform)
    m_platform->openWebApps().minimizeWebApp();
}

QVariantList WebAppsSection::installedList(const QString &query) const {
  QVariantList out;
  if (!m_platform)
    return out;
  const auto &store = m_platform->installedWebApps();
  const auto &open = m_platform->openWebApps();
  for (const auto &w : store.getInstalledWebAppsList()) {
    if (!apps::matchesQuery({w.name, w.url}, query))
      continue;
    // `running` means present in the open list, whichever WebApp is in front; `active` is asked of
    // the store separately.
    bool running = false;
    for (const auto &o : open.openWebApps())
      running = running || o.id == w.id;
    out << QVariantMap{{QStringLiteral("id"), w.id},
                       {QStringLiteral("name"), w.name},
                       {QStringLiteral("url"), w.url},
                       {QStringLiteral("host"), apps::urlHostName(w.url)},
                       {QStringLiteral("icon"), w.iconUrl.value_or(QString())},
                       {QStringLiteral("pinned"), store.isPinned(w.id)},
                       {QStringLiteral("running"), running},
                       {QStringLiteral("active"), open.isActive(w.id)}};
  }
  return out;
}

void WebAppsSection::dropPinned(const QString &sourceId, const QString &targetId) {
  if (!m_platform)
    return;
  const QStringList pinned = m_platform->installedWebApps().pinnedWebAppIds();
  // Both positions come from the same snapshot of the pinned IDs. With a, b, c pinned, dropping c
  // on a gives source 2 and target 0; an ID that is not pinned gives -1 and ends the drop.
  const int source = pinned.indexOf(sourceId), target = pinned.indexOf(targetId);
  if (source < 0 || target < 0 || source == target)
    return;
  m_platform->installedWebApps().reorderPinnedWebApps(apps::dragReordered(pinned, source, target));
}

void WebAppsSection::openInBrowser(const QString &webAppId) {
  if (!m_platform)
    return;
  const auto installed = m_platform->installedWebApps().getInstalledWebApp(webAppId);
  const QUrl url(installed ? installed->url : QString());
  if (url.isValid() && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http")))
    QDesktopServices::openUrl(url);
}

} // namespace hv::host::web
