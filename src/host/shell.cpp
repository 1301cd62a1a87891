#include "host/shell.h"

#include "core/kv_store.h"
#include "core/observability/sentry.h"
#include "core/screen_size.h"
#include "core/settings.h"
#include "features/apps/app_platform.h"
#include "features/im/direct_chat_startup.h"
#include "host/dev_sign_in.h"
#include "host/router.h"
#include "host/security_status.h"
#include "host/startup.h"
#include "host/theme_manager.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/secure_storage.h"
#include "session/session.h"

#include <QQmlEngine>

namespace hv::host {

void installShell(QQmlEngine &engine, const CommandLine &cl) {
  // Error reporting comes first so every later failure has somewhere to go
  // (reportStartupFailure is its one entry point).
  observability::initSentry();

  auto *startup = new Startup(cl.configPath, &engine);
  startup->watchQmlErrors(engine);
  auto *router = new Router(&engine);
  router->setSessionProbe([](QObject *context, std::function<void(bool)> done) {
    session::loadFallbackSession(context, [done](std::optional<session::Session> s) { done(s.has_value()); });
  });
  new ScreenSizeModel(&engine);
  auto *theme = new ThemeManager(SettingsStore::instance(), &engine);
  if (!cl.themeId.isEmpty())
    theme->setOverride(cl.themeId);
  QObject::connect(router, &Router::routeChanged, theme, [router, theme]() {
    theme->setAuthenticatedRoute(router->authenticatedRoute());
  });
  // Requests outside the client library that need the user's token (the product capability
  // probe, authenticated media fallbacks) read it from the session.
  session::installHttpAccessTokenProvider();
  // The first prepared sync builds the direct-chat map (and its m.direct healing).
  client::setDirectChatMapStarter([](matrix::Client *c) { im::startDirectChats(c); });
  client::setAppPlatformStarter([](matrix::Client *c) { apps::AppPlatform::of(c)->start(); });
  // Every sign-out leaves through a full reload of the sign-in route.
  client::setPageLoader([router](const QString &path) { router->reload(path); });
  startup->setClearLoginData([](std::function<void(bool, QString)> done) {
    client::clearLoginData([done] { done(true, QString()); });
  });
  QObject::connect(startup, &Startup::loggedOut, router, [router]() { router->reload(QString::fromLatin1("/login")); });
  QObject::connect(startup, &Startup::configChanged, router, [startup, router]() {
    if (startup->configReady() && router->view() == QLatin1String("none"))
      router->navigate(QStringLiteral("/"));
  });

  // The views reach these as the singletons of module Halvion (host/qml_types.h).
  new SecurityStatus(secure::SecureStorage::instance(), &engine);

  installDevSignIn(router, &engine);
  startup->begin();
}

} // namespace hv::host
