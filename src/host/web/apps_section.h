// The Apps section's QML types: AppsSectionState (what the sidebar and the main panel share),
// AppsSection (the catalogue's entries and the user's installed apps, which follow the account
// across devices) and AppSurface (one running app: its verified bundle, its page's bridge and
// the shared web profile).
#pragma once

#include "features/apps/app_matrix.h"
#include "features/apps/app_network.h"
#include "features/apps/app_platform.h"
#include "features/apps/app_storage.h"
#include "features/apps/catalogue_client.h"
#include "features/apps/crypto_api.h"
#include "features/apps/hvsys_runtime.h"
#include "features/apps/installed_apps.h"
#include "host/web/app_page.h"
#include "matrix/client.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <QQuickWebEngineProfile>

namespace hv::host::web {

// The section's shared state, in memory while the messenger is open: the running app, the
// sidebar's tab and the store's category.
class AppsSectionState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString selectedAppId READ selectedAppId NOTIFY changed)
  Q_PROPERTY(QString activeTab READ activeTab NOTIFY changed)
  Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY changed)

public:
  using QObject::QObject;
  QString selectedAppId() const { return m_selectedAppId; }
  QString activeTab() const { return m_activeTab; }
  QString selectedCategory() const { return m_selectedCategory; }

  // "" closes the running app.
  Q_INVOKABLE void selectApp(const QString &appId);
  // Leaving "myapps" also closes the running app.
  Q_INVOKABLE void setActiveTab(const QString &tab);
  // "" clears the category; either way the running app closes.
  Q_INVOKABLE void selectCategory(const QString &category);
  // Closes the running app and returns to "myapps".
  Q_INVOKABLE void closeApp();

  // The layout rules the sidebar and main panel draw from.
  Q_INVOKABLE QStringList tabs(int installedWebApps, int archivedApps) const;
  Q_INVOKABLE bool labelsCollapsed(double barWidth, int tabs) const;
  // {icon, title, subtitle} of the active tab's header.
  Q_INVOKABLE QVariantMap header(int installedApps, int installedWebApps, int archivedApps) const;
  // "webapp", "runner", "placeholder" or "store".
  Q_INVOKABLE QString mainPanel(bool webAppVisible) const;
  // {title, hint} of the active tab's placeholder.
  Q_INVOKABLE QVariantMap placeholder() const;

signals:
  void changed();

private:
  QString m_selectedAppId;
  QString m_activeTab = QStringLiteral("myapps");
  QString m_selectedCategory;
};

class AppsSection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // Every catalogue entry, in the service's order.
  Q_PROPERTY(QVariantList catalogue READ catalogue NOTIFY catalogueChanged)
  Q_PROPERTY(QVariantList installed READ installed NOTIFY installedChanged)
  // The user's archived apps, by their order.
  Q_PROPERTY(QVariantList archived READ archived NOTIFY installedChanged)
  // The catalogue's operator-ranked picks.
  Q_PROPERTY(QVariantList recommended READ recommended NOTIFY recommendedChanged)
  // While any of the three catalogue queries is pending; `error` when any of them failed.
  Q_PROPERTY(bool loading READ loading NOTIFY catalogueChanged)
  Q_PROPERTY(QString error READ error NOTIFY catalogueChanged)
  // {id, name, count, icon} per category, in the service's order (`icon` as on the store's chips).
  Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
  // The sidebar's category menu: "all" ({id: ""}, the sum of the counts) first.
  Q_PROPERTY(QVariantList menuRows READ menuRows NOTIFY categoriesChanged)
  // Installs and launches of the app whose statistics were asked for last (-1 while unknown).
  Q_PROPERTY(QString statsAppId READ statsAppId NOTIFY statsChanged)
  Q_PROPERTY(qint64 statsInstalls READ statsInstalls NOTIFY statsChanged)
  Q_PROPERTY(qint64 statsLaunches READ statsLaunches NOTIFY statsChanged)

public:
  explicit AppsSection(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *client);
  QVariantList catalogue() const;
  QVariantList installed() const;
  QVariantList archived() const;
  QVariantList recommended() const;
  bool loading() const { return m_loading; }
  QString error() const { return m_error; }
  QVariantList categories() const;
  QVariantList menuRows() const;
  QString statsAppId() const { return m_statsAppId; }
  qint64 statsInstalls() const { return m_statsInstalls; }
  qint64 statsLaunches() const { return m_statsLaunches; }

  Q_INVOKABLE void refresh();
  // The install dialog's permission part for a catalogue entry: [{category, icon, permissions:
  // [{id, name, risk, riskColour}]}], known permissions only.
  Q_INVOKABLE QVariantList installPermissions(const QString &appId) const;
  // Grants the permissions the install dialog listed, then installs.
  Q_INVOKABLE void install(const QString &appId);
  // The installed record's version and type ("" when not installed or unknown).
  Q_INVOKABLE QString installedVersion(const QString &appId) const;
  Q_INVOKABLE QString installedType(const QString &appId) const;
  // Revokes every permission of the app, then uninstalls it.
  Q_INVOKABLE void uninstall(const QString &appId);
  Q_INVOKABLE void launched(const QString &appId);
  // An installed record without a type learns it from the catalogue or the manifest and keeps
  // it (with the description); the provider badge follows.
  Q_INVOKABLE void lookUpType(const QString &appId);
  // The store's apps for a search and a category (either may be empty).
  Q_INVOKABLE QVariantList storeApps(const QString &query, const QString &category) const;
  // The store's picks ("Recommended for you"; the first six apps when the service has none).
  Q_INVOKABLE QVariantList recommendedApps() const;
  // The browse view: [{category, title, apps, seeAll}], one per non-empty category.
  Q_INVOKABLE QVariantList browseSections() const;
  // One catalogue entry as the cards show it ({} when unknown).
  Q_INVOKABLE QVariantMap entry(const QString &appId) const;
  // The installed list: archived apps in archive mode, else the others; filtered by name and author.
  Q_INVOKABLE QVariantList installedList(const QString &query, bool archiveMode) const;
  // Drops the pinned app `sourceId` onto the pinned app `targetId`; anything else is ignored.
  Q_INVOKABLE void dropPinned(const QString &sourceId, const QString &targetId);
  Q_INVOKABLE void setPinned(const QString &appId, bool pinned);
  Q_INVOKABLE bool isPinned(const QString &appId) const { return m_store && m_store->isPinned(appId); }
  Q_INVOKABLE void loadStats(const QString &appId);
  Q_INVOKABLE void setArchived(const QString &appId, bool archived);
  // Takes the catalogue's current name, version, icon and description into the installed record.
  Q_INVOKABLE void update(const QString &appId);

signals:
  void clientChanged();
  void catalogueChanged();
  void installedChanged();
  void categoriesChanged();
  void statsChanged();
  void recommendedChanged();

private:
  QPointer<matrix::Client> m_client;
  apps::CatalogueClient m_catalogueClient;
  // The signed-in client's store (its app platform's), or none without a client.
  QPointer<apps::AppPlatform> m_platform;
  apps::InstalledAppsStore *m_store = nullptr;
  QMetaObject::Connection m_storeChanged;
  QList<apps::HVSysAppType> m_catalogue;
  QList<apps::HVSysAppType> m_recommended;
  QList<apps::AppCategory> m_categories;
  QString m_statsAppId;
  qint64 m_statsInstalls = -1;
  qint64 m_statsLaunches = -1;
  int m_pending = 0;
  bool m_loading = false;
  QString m_error;
  int m_generation = 0;
};

class AppSurface : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString appId READ appId NOTIFY stateChanged)
  // The signed-in client: the app's user and its access token come from it.
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // The root classes of the host's theme ("dark", "light", …), for the client information.
  Q_PROPERTY(QStringList themeClasses READ themeClasses WRITE setThemeClasses NOTIFY clientChanged)
  Q_PROPERTY(hv::apps::HVSysRuntime *runtime READ runtime CONSTANT)
  // The `crypto` member's service; its confirmations queue the app's crypto dialogs.
  Q_PROPERTY(hv::apps::HVSysCryptoService *crypto READ crypto CONSTANT)
  // Whether the app has registered at least one chat-header inline panel.
  Q_PROPERTY(bool extensionActive READ extensionActive NOTIFY extensionsChanged)
  // "", "loading", "running", "failed" (the load failed) or "crashed" (a view of the app threw).
  Q_PROPERTY(QString status READ status NOTIFY stateChanged)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
  Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY stateChanged)
  Q_PROPERTY(QObject *bridge READ bridge CONSTANT)
  Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
  Q_PROPERTY(QString injectedScript READ injectedScript CONSTANT)
  // Where the app is shown, read by the next open(): "default" (its main view), "full-screen"
  // or "inline" (a chat's panel for `panelId` in `roomId`, named `roomName`).
  Q_PROPERTY(QString mode MEMBER m_mode NOTIFY placementChanged)
  Q_PROPERTY(QString panelId MEMBER m_panelId NOTIFY placementChanged)
  Q_PROPERTY(QString roomId MEMBER m_roomId NOTIFY placementChanged)
  Q_PROPERTY(QString roomName MEMBER m_roomName NOTIFY placementChanged)

public:
  explicit AppSurface(QObject *parent = nullptr);
  // The app being opened or running (also while the notes app's vault room is made sure of,
  // before its page loads).
  QString appId() const { return m_openingId.isEmpty() ? m_app.appId() : m_openingId; }
  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *client);
  QStringList themeClasses() const { return m_themeClasses; }
  void setThemeClasses(const QStringList &classes);
  apps::HVSysRuntime *runtime() { return &m_runtime; }
  apps::HVSysCryptoService *crypto() { return &m_crypto; }
  bool extensionActive() const;
  QString status() const { return m_status; }
  QString errorMessage() const { return m_error; }
  QUrl pageUrl() const { return m_url; }
  QObject *bridge() { return &m_bridge; }
  QQuickWebEngineProfile *profile() const;
  QString injectedScript() const;

  // `appName` is the installed name the app's dialogs show (its ID when empty).
  Q_INVOKABLE void open(const QString &appId, const QString &appName = QString());
  // Loads the app again (the error views' Retry and Try Again).
  Q_INVOKABLE void retry();
  Q_INVOKABLE void close();
  // The error view's Remove App: closes the app and uninstalls it with its grants.
  Q_INVOKABLE void removeApp();
  // Whether the page may go to `url`; a clicked external link goes to the system instead.
  Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame);
  Q_INVOKABLE void openExternal(const QUrl &url) { m_bridge.openExternal(url); }

signals:
  void stateChanged();
  void clientChanged();
  void extensionsChanged();
  void placementChanged();
  // The app's inline view asked to be closed.
  void inlineCloseRequested();
  // The app asked the client to go to a route path.
  void navigateRequested(const QString &path);

private:
  void setState(const QString &status, const QString &error);
  // The manifest, the app's translations and the user, then the page's context call is answered.
  void loadContext(const QString &appId, int generation);
  void loadLocale(const QString &appId, const QString &locale, int generation);
  void finishContext(int generation);
  // Once both the manifest and the bundle's exports are known.
  void registerAutomaticNavigationItem();

  HostBridge m_bridge;
  apps::HVSysRuntime m_runtime;
  apps::HVSysCryptoService m_crypto;
  apps::HVSysStorageService m_storage;
  apps::HVSysMatrixService m_matrix;
  apps::HVSysNetworkService m_network;
  apps::CatalogueClient m_catalogue;
  QPointer<matrix::Client> m_client;
  QPointer<matrix::Client> m_profileClient;
  apps::HVSysUser m_user;
  QStringList m_themeClasses;
  QString m_appName;
  QString m_openingId;
  QString m_mode = QStringLiteral("default");
  QString m_panelId, m_roomId, m_roomName;
  bool m_manifestKnown = false;
  int m_generation = 0;
  AppPage m_app;
  QString m_status;
  QString m_error;
  QUrl m_url;
};

} // namespace hv::host::web
