// What every web page of the host shares: the engine start-up switches, one profile with our
// scheme and the injected scripts, and the page type that keeps its window on our scheme.
#pragma once

#include "host/web/host_bridge.h"
#include "host/web/scheme_handler.h"

#include <QWebEnginePage>

class QWebChannel;
class QWebEngineProfile;

namespace hv::host::web {

// Before the application object exists: the no-sandbox switch when the process runs as root
// (users never do; tests and CI do), our scheme, and the engine's start-up.
void prepareWebEngine();
// The head script of each served document: hands the launch key to the injected bridge.
QString launchKeyHeadScript(const QString &key);
// Gives `profile` our scheme (served by `handler`) and the injected scripts.
void configureProfile(QWebEngineProfile *profile, WebSchemeHandler *handler);

// Whether a page of ours may go to `url`: our scheme only, and for an app's page only that app's
// own origin. A clicked external link goes to the
// system instead; sub-frames may show about: pages.
bool allowNavigation(HostBridge &bridge, const QUrl &url, bool linkClicked, bool mainFrame);

// A page of ours: its own channel with one HostBridge; it never navigates to another scheme
// (links meant for the outside go to the system) and opens no windows.
class HostPage : public QWebEnginePage {
  Q_OBJECT
public:
  HostPage(QWebEngineProfile *profile, HostBridge *bridge, QObject *parent = nullptr);
  HostBridge *bridge() const { return m_bridge; }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
  HostBridge *m_bridge;
  QWebChannel *m_channel;
};

} // namespace hv::host::web
