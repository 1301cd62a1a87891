// Developer-only sign-in for visual checks from the command line: with HALVION_DEV_USER and
// HALVION_DEV_PASSWORD set, the sign-in screen's own controller signs in once through the
// normal sign-in code. The password is taken out of the environment at once and never logged.
// Not built into production builds.
#pragma once

class QObject;

namespace hv::host {
class Router;

void installDevSignIn(Router *router, QObject *owner);

} // namespace hv::host
