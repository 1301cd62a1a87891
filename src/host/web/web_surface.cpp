/*
 * Starts the web engine, fits a profile with the host's scheme and injected script, and decides
 * where a page may go. Navigation requests reach HostPage, which leaves the decision to
 * allowNavigation; new windows and clicked outside links end in HostBridge::openExternal.
 */
#include "host/web/web_surface.h"

#include "host/web/launch_key.h"

#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <unistd.h>

namespace hv::host::web {

// The engine reads its environment and the registered schemes while it starts, so both must be in
// place before initialize().
void prepareWebEngine() {
  if (geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  registerWebScheme();
  QtWebEngineQuick::initialize();
}

QString launchKeyHeadScript(const QString &key) {
  QString quoted = key;
  quoted.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
  return QStringLiteral("window.__hvSetLaunchKey&&window.__hvSetLaunchKey(\"%1\");").arg(quoted);
}

void configureProfile(QWebEngineProfile *profile, WebSchemeHandler *handler) {
  profile->installUrlSchemeHandler(WEB_SCHEME, handler);
  // Injection at document creation in the main world lets the script run before the page's own
  // scripts and share its globals with them.
  QWebEngineScript script;
  script.setName(QStringLiteral("hv-host"));
  script.setSourceCode(injectedScriptSource());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
}

HostPage::HostPage(QWebEngineProfile *profile, HostBridge *bridge, QObject *parent)
    : QWebEnginePage(profile, parent), m_bridge(bridge), m_channel(new QWebChannel(this)) {
  m_channel->registerObject(QStringLiteral("hvHost"), bridge);
  setWebChannel(m_channel);
  // The request is never given a page with openIn(), so no window appears; only its address goes
  // on.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
    m_bridge->openExternal(request.requestedUrl());
  });
}

bool allowNavigation(HostBridge &bridge, const QUrl &url, bool linkClicked, bool mainFrame) {
  // An app's page stays in its own origin: another app's origin would hand it that app's
  // storage and the bridge that answers for this one.
  if (url.scheme().toLatin1() == WEB_SCHEME)
    return bridge.appId().isEmpty() || url.host() == bridge.appId();
  // After handing the link out, the return below still yields false for a main frame, so the page
  // stays where it is.
  if (linkClicked && mainFrame)
    bridge.openExternal(url);
  return !mainFrame && url.scheme() == QLatin1String("about");
}

bool HostPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
  return allowNavigation(*m_bridge, url, type == NavigationTypeLinkClicked, isMainFrame);
}

} // namespace hv::host::web
