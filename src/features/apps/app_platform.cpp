/*
 * Ties the app stores, the usage statistics and the provider registry to one client. of() finds or
 * creates the instance, and start() then chains migration, store loading and seeding through
 * callbacks.
 */
#include "features/apps/app_platform.h"

#include "core/kv_store.h"
#include "features/apps/app_bootstrap.h"
#include "features/apps/permissions.h"
#include "features/apps/provider_store.h"
#include "matrix/client.h"

#include <QPointer>
#include <utility>

namespace hv::apps {

AppPlatform *AppPlatform::of(matrix::Client *client) {
  // The constructor makes the platform a child of the client, which is how a later call finds it
  // here.
  if (auto *existing = client->findChild<AppPlatform *>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new AppPlatform(client);
}

AppPlatform::AppPlatform(matrix::Client *client)
    : QObject(client), m_port(client), m_stats(HVSYS_CONFIG()) {
  m_apps.setReporter([this](const QString &action, const QString &appId) { m_stats.report(action, appId); });
  // Archived apps count as present, so archiving one keeps its registrations. With {a, b} before
  // and {a} now, b is removed.
  connect(&m_apps, &InstalledAppsStore::changed, this, [this] {
    QSet<QString> now;
    for (const auto &app : m_apps.getInstalledAppsList())
      now.insert(app.id);
    for (const auto &app : m_apps.getArchivedAppsList())
      now.insert(app.id);
    for (const QString &gone : m_installedIds - now)
      HVSysProviderStore::instance().removeApp(gone);
    m_installedIds = now;
  });
}

AppPlatform::~AppPlatform() {
  if (m_started)
    HVSysProviderStore::instance().reset();
}

void AppPlatform::start() {
  if (std::exchange(m_started, true))
    return;
  // Connected before the migration starts, so that changes arriving meanwhile aren't missed.
  connect(&m_port, &ClientAccountData::accountDataChanged, this, [this](const QString &type, const QJsonObject &content) {
    if (type == HVSYS_CONFIG().ACCOUNT_DATA_TYPE)
      m_apps.syncFromAccountData(content);
    else if (type == WEBAPPS_ACCOUNT_DATA_TYPE)
      m_webapps.syncFromAccountData(content);
  });
  // The migration may finish after the client has gone and taken this child with it.
  QPointer<AppPlatform> self(this);
  maybeMigrateLegacyBundleIds(&m_port, &m_apps, &HVSysPermissionsStore::instance(), [self](bool) {
    if (!self)
      return;
    self->m_apps.init(&self->m_port);
    self->m_webapps.init(&self->m_port);
    maybeBootstrapFirstPartyApps(&self->m_port, &self->m_apps, [] {});
  });
  auto *client = qobject_cast<matrix::Client *>(parent());
  QPointer<matrix::Client> guard(client);
  m_stats.initStatsApi([guard] { return guard ? guard->userId() : QString(); });
}

} // namespace hv::apps
