// Route paths, their search parameters, the guards between the sign-in screens and the
// messenger, and the after-login redirect path kept in the window's session store.
#pragma once

#include "core/client_config.h"

#include <QString>
#include <QUrlQuery>
#include <optional>

namespace hv {

inline constexpr const char *LOGIN_PATH = "/login";
inline constexpr const char *RESET_PASSWORD_PATH = "/reset-password";
inline constexpr const char *IM_PATH = "/im";
inline constexpr const char *AFTER_LOGIN_REDIRECT_KEY = "after_login_redirect_url";
// The native window's stand-in for a page origin; hrefs of the router are built on it.
inline constexpr const char *APP_ORIGIN = "halvion://app";
// The build's base path.
inline constexpr const char *APP_BASE_PATH = "/";

struct LoginPathSearchParams {
  std::optional<QString> username;
  std::optional<QString> email;
  std::optional<QString> loginToken;
};
struct ResetPasswordPathSearchParams {
  std::optional<QString> email;
};
// Each value is present only when it is a non-empty string.
LoginPathSearchParams loginSearchParams(const QUrlQuery &query);
ResetPasswordPathSearchParams resetPasswordSearchParams(const QUrlQuery &query);

QString getLoginPath();
QString getOriginBaseUrl(const std::optional<RoutingConfig> &routing = std::nullopt);
QString getAppPathFromHref(const QString &baseUrl, const QString &href);

void setAfterLoginRedirectPath(const QString &path);
std::optional<QString> getAfterLoginRedirectPath();
void deleteAfterLoginRedirectPath();

enum class RouteView { None, Auth, Im };

struct RouteDecision {
  // Set when the guard sends the user elsewhere; the view is then None.
  std::optional<QString> redirectTo;
  RouteView view = RouteView::None;
};

// The guard of the route table for `path` (no query) given whether a session is stored.
// The index route may store the after-login path as a side effect (`fullPath` carries the query).
RouteDecision resolveRoute(const QString &path, const QString &fullPath, bool hasSession);

} // namespace hv
