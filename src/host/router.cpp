/*
 * Turns a target string into the current path, query and view, after asking the session probe and
 * letting resolveRoute() redirect. Both navigate() and reload() go through apply(), which calls
 * itself for a redirect and writes the three fields only when a decision has none. The probe may
 * answer later, so m_generation decides which of several overlapping calls may still write.
 */
#include "host/router.h"

#include "core/logger.h"
#include "core/routes.h"

#include <QPointer>
#include <QUrlQuery>

namespace hv::host {
namespace {
// Guards redirect at most twice in a row; more means a broken table, never a user action.
constexpr int MAX_REDIRECTS = 4;

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Router"));
  return l;
}
} // namespace

Router::Router(QObject *parent) : QObject(parent) {
  // Until setSessionProbe() replaces this default, each route is resolved as if no session were
  // stored.
  m_probe = [](QObject *, std::function<void(bool)> done) { done(false); };
}

QVariantMap Router::searchParams() const {
  QVariantMap out;
  const QUrlQuery q(m_query);
  if (m_path == QLatin1String(LOGIN_PATH)) {
    const auto p = loginSearchParams(q);
    if (p.username)
      out.insert(QStringLiteral("username"), *p.username);
    if (p.email)
      out.insert(QStringLiteral("email"), *p.email);
    if (p.loginToken)
      out.insert(QStringLiteral("loginToken"), *p.loginToken);
  } else if (m_path == QLatin1String(RESET_PASSWORD_PATH)) {
    const auto p = resetPasswordSearchParams(q);
    if (p.email)
      out.insert(QStringLiteral("email"), *p.email);
  }
  return out;
}

QString Router::viewSource() const {
  if (m_view == QLatin1String("auth"))
    return QStringLiteral("qrc:/qml/auth/AuthRoute.qml");
  if (m_view == QLatin1String("im"))
    return QStringLiteral("qrc:/qml/im/ImRoute.qml");
  return {};
}

void Router::navigate(const QString &target) { apply(target, 0); }

void Router::reload(const QString &target) {
  const QString to = target.isEmpty() ? (m_query.isEmpty() ? m_path : m_path + QLatin1Char('?') + m_query) : target;
  // The target was built above from the old path and query, which stay readable while the view is
  // "none"; viewSource() is then empty, so listeners see the view go before it returns.
  m_view = QStringLiteral("none");
  emit routeChanged();
  apply(to, 0);
}

void Router::apply(const QString &target, int depth) {
  // Depths 0 to 4 run, so the fifth redirect in a row is dropped and the fields keep their last
  // values; after reload() the view then stays "none".
  if (depth > MAX_REDIRECTS) {
    logger().error(QStringLiteral("redirect loop at %1").arg(target));
    return;
  }
  const qsizetype q = target.indexOf(QLatin1Char('?'));
  const QString path = q >= 0 ? target.left(q) : target;
  const QString query = q >= 0 ? target.mid(q + 1) : QString();
  // Counted up before the probe is called, because the probe may answer within the call itself.
  const int generation = ++m_generation;
  QPointer<Router> self(this);
  m_probe(this, [self, generation, path, query, target, depth](bool hasSession) {
    // A newer navigation started while the session was read: it wins.
    if (!self || generation != self->m_generation)
      return;
    const RouteDecision d = resolveRoute(path.isEmpty() ? QStringLiteral("/") : path, target, hasSession);
    if (d.redirectTo) {
      self->apply(*d.redirectTo, depth + 1);
      return;
    }
    self->m_path = path;
    self->m_query = query;
    self->m_view = d.view == RouteView::Auth ? QStringLiteral("auth")
                   : d.view == RouteView::Im ? QStringLiteral("im")
                                             : QStringLiteral("none");
    emit self->routeChanged();
  });
}

} // namespace hv::host
