// The mini-app platform of one signed-in client: its installed apps and WebApps, the WebApps
// open in the window, the usage statistics and the start-up sequence that fills them. One per
// client (the client's child), so start-up and every view share the same stores.
#pragma once

#include "features/apps/catalogue_client.h"
#include "features/apps/installed_apps.h"
#include "features/apps/installed_webapps.h"
#include "features/apps/open_webapps.h"

#include <QObject>
#include <QSet>

namespace hv::matrix {
class Client;
}

namespace hv::apps {

class AppPlatform : public QObject {
  Q_OBJECT
public:
  static AppPlatform *of(matrix::Client *client);

  InstalledAppsStore &installedApps() { return m_apps; }
  InstalledWebAppsStore &installedWebApps() { return m_webapps; }
  OpenWebAppsStore &openWebApps() { return m_open; }
  CatalogueClient &statistics() { return m_stats; }
  // Once per client, at its first prepared sync: the legacy-ID migration, both stores reading
  // account data, first-party seeding (each failure only logged); statistics independently.
  // From then on account-data events keep the stores current.
  void start();
  // The registry's contents belong to the signed-in messenger: they go with its client.
  ~AppPlatform() override;

private:
  explicit AppPlatform(matrix::Client *client);

  ClientAccountData m_port;
  InstalledAppsStore m_apps;
  InstalledWebAppsStore m_webapps;
  OpenWebAppsStore m_open;
  CatalogueClient m_stats;
  bool m_started = false;
  // Installed app IDs as last seen, to tell which apps an uninstall (here or on another device)
  // took away, so that their registrations go with them.
  QSet<QString> m_installedIds;
};

} // namespace hv::apps
