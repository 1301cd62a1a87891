/*
 * Waits for the router to show the sign-in view, then runs one sign-in with credentials from the
 * environment; production builds compile it to nothing.
 */
#include "host/dev_sign_in.h"

#include "host/router.h"
#include "session/auth_controller.h"

#include <QPointer>
#include <memory>

namespace hv::host {

void installDevSignIn(Router *router, QObject *owner) {
#ifdef HV_PRODUCTION
  (void)router;
  (void)owner;
#else
  const QString user = qEnvironmentVariable("HALVION_DEV_USER");
  // Shared by both lambdas, so wiping it once clears the one string they use.
  auto password = std::make_shared<QString>(qEnvironmentVariable("HALVION_DEV_PASSWORD"));
  // Child processes (and anything reading the environment later) never see it.
  qunsetenv("HALVION_DEV_PASSWORD");
  if (user.isEmpty() || password->isEmpty())
    return;
  auto started = std::make_shared<bool>(false);
  QObject::connect(router, &Router::routeChanged, owner, [router, owner, user, password, started] {
    if (*started || router->view() != QLatin1String("auth"))
      return;
    *started = true;
    auto *auth = new auth::AuthController(owner);
    // The controller is done once it asks to navigate; deleteLater lets its signal finish first.
    QObject::connect(auth, &auth::AuthController::navigateRequested, router, [router, auth](const QString &path) {
      router->navigate(path);
      auth->deleteLater();
    });
    QObject::connect(auth, &auth::AuthController::connectionChanged, auth, [auth, user, password] {
      // The signal can fire repeatedly; the emptied password stops a second attempt.
      if (auth->connection() != QLatin1String("ready") || !auth->passwordFlow() || password->isEmpty())
        return;
      auth->signIn(user, *password);
      password->fill(QChar(0));
      password->clear();
    });
    auth->start();
  });
#endif
}

} // namespace hv::host
