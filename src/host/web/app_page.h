// Runs one mini-app in its own page and origin ("halvion://<bundle id>/"): the bundle is
// loaded and verified first, and only the verified text is ever served to the page, from
// memory, at a one-time path; a bundle that fails verification never reaches the page.
#pragma once

#include "features/apps/bundle_loader.h"
#include "features/apps/hvsys_runtime.h"
#include "features/apps/bundle_views.h"
#include "host/web/host_bridge.h"
#include "host/web/scheme_handler.h"

#include <QObject>
#include <functional>

namespace hv::host::web {

// Bundle IDs become host names: lower-case letters, digits, dots and dashes only.
bool isValidAppId(const QString &appId);

// The runtime answers the bridge's hvsys calls, and the page hears when its context changed
// (a permission the user allowed or withdrew) so that its copy follows.
void serveRuntime(HostBridge &bridge, apps::HVSysRuntime &runtime);

class AppPage : public QObject {
  Q_OBJECT
public:
  using Navigate = std::function<void(const QUrl &)>;
  // `navigate` sends the app's page (whose channel carries `bridge`) to an address.
  AppPage(HostBridge *bridge, WebSchemeHandler *handler, apps::BundleLoader *loader, Navigate navigate,
          QObject *parent = nullptr);

  void open(const QString &appId);
  // Drops a load in flight and the served bundle.
  void close();
  QString appId() const { return m_appId; }
  // The address the page was sent to (empty until a bundle verified).
  QUrl pageUrl() const { return m_pageUrl; }
  // Which exports the evaluated bundle offers as its views (empty until it evaluated).
  const apps::BundleViews &views() const { return m_views; }

signals:
  void verified(const QString &appId);
  // The load failed (the runtime's message) or the page could not run the app.
  void failed(const QString &message);
  void rendered();

private:
  void releaseBundle();

  Navigate m_navigate;
  HostBridge *m_bridge;
  WebSchemeHandler *m_handler;
  apps::BundleLoader *m_loader;
  QString m_appId;
  QString m_bundlePath;
  int m_bundleLength = 0;
  QUrl m_pageUrl;
  apps::BundleViews m_views;
  int m_generation = 0;
};

} // namespace hv::host::web
