/*
 * Decides which screen a path leads to and remembers where to go after sign-in. resolveRoute takes
 * a path and the session state and returns either a redirect or a view. On the index route without
 * a session it also builds the full address, cuts the base off again and puts the rest in the
 * session store. That entry stays until it is replaced or deleteAfterLoginRedirectPath removes it.
 */
#include "core/routes.h"

#include "core/kv_store.h"

namespace hv {
namespace {

std::optional<QString> nonEmpty(const QUrlQuery &query, const QString &key) {
  if (!query.hasQueryItem(key))
    return std::nullopt;
  const QString v = query.queryItemValue(key, QUrl::FullyDecoded);
  if (v.isEmpty())
    return std::nullopt;
  return v;
}

QString withoutTrailingSlashes(QString s) {
  while (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  return s;
}

QString withoutLeadingSlashes(QString s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char('/'))
    ++i;
  return s.mid(i);
}

} // namespace

LoginPathSearchParams loginSearchParams(const QUrlQuery &query) {
  return {nonEmpty(query, QStringLiteral("username")), nonEmpty(query, QStringLiteral("email")),
          nonEmpty(query, QStringLiteral("loginToken"))};
}

ResetPasswordPathSearchParams resetPasswordSearchParams(const QUrlQuery &query) {
  return {nonEmpty(query, QStringLiteral("email"))};
}

QString getLoginPath() { return QString::fromLatin1(LOGIN_PATH); }

QString getOriginBaseUrl(const std::optional<RoutingConfig> &routing) {
  const QString base = withoutTrailingSlashes(QString::fromLatin1(APP_ORIGIN)) + QString::fromLatin1(APP_BASE_PATH);
  if (routing && routing->hash.value_or(false))
    return withoutTrailingSlashes(base) + QStringLiteral("/#") + routing->basename.value_or(QStringLiteral("/"));
  return base;
}

QString getAppPathFromHref(const QString &baseUrl, const QString &href) {
  const qsizetype baseHash = baseUrl.indexOf(QLatin1Char('#'));
  if (baseHash >= 0) {
    const qsizetype hrefHash = href.indexOf(QLatin1Char('#'));
    const QString afterHash = withoutLeadingSlashes(hrefHash >= 0 ? href.mid(hrefHash + 1) : QString());
    const qsizetype cut = withoutLeadingSlashes(baseUrl.mid(baseHash + 1)).size();
    return QLatin1Char('/') + withoutLeadingSlashes(afterHash.mid(cut));
  }
  return href.mid(withoutTrailingSlashes(baseUrl).size());
}

void setAfterLoginRedirectPath(const QString &path) {
  // Storing a sign-in screen would send the user back to it after login. An earlier stored path is
  // left as it was.
  if (path.contains(QLatin1String("/login")) || path.contains(QLatin1String("/register")) ||
      path.contains(QLatin1String("/reset-password")))
    return;
  SessionStore::instance().setItem(QString::fromLatin1(AFTER_LOGIN_REDIRECT_KEY), path);
}

std::optional<QString> getAfterLoginRedirectPath() {
  return SessionStore::instance().getItem(QString::fromLatin1(AFTER_LOGIN_REDIRECT_KEY));
}

void deleteAfterLoginRedirectPath() {
  SessionStore::instance().removeItem(QString::fromLatin1(AFTER_LOGIN_REDIRECT_KEY));
}

RouteDecision resolveRoute(const QString &path, const QString &fullPath, bool hasSession) {
  const QString im = QString::fromLatin1(IM_PATH);
  const QString login = QString::fromLatin1(LOGIN_PATH);
  if (path == QLatin1String("/") || path.isEmpty()) {
    if (hasSession)
      return {im, RouteView::None};
    const QString href = withoutTrailingSlashes(QString::fromLatin1(APP_ORIGIN)) + (fullPath.isEmpty() ? QStringLiteral("/") : fullPath);
    const QString appPath = getAppPathFromHref(getOriginBaseUrl(), href);
    if (!appPath.isEmpty())
      setAfterLoginRedirectPath(appPath);
    return {login, RouteView::None};
  }
  if (path == login || path == QLatin1String(RESET_PASSWORD_PATH)) {
    if (hasSession)
      return {im, RouteView::None};
    return {std::nullopt, RouteView::Auth};
  }
  // The messenger owns everything under /im (its panels may add deeper paths).
  if (path == im || path.startsWith(im + QLatin1Char('/'))) {
    if (!hasSession)
      return {login, RouteView::None};
    return {std::nullopt, RouteView::Im};
  }
  // Everything else, including a path like "/images" that shares only its first letters with /im,
  // goes to the default screen for the session state.
  return {hasSession ? im : login, RouteView::None};
}

} // namespace hv
