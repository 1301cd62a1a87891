#include "host/web/host_bridge.h"

#include "core/logger.h"

#include <QDesktopServices>

namespace hv::host::web {

const QString BRIDGE_REFUSED = QStringLiteral("Call refused: missing or wrong launch key");

bool isExternalLink(const QUrl &url) {
  static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                      QStringLiteral("tel")};
  return url.isValid() && allowed.contains(url.scheme().toLower());
}

HostBridge::HostBridge(QString launchKey, QObject *parent)
    : QObject(parent), m_key(std::move(launchKey)),
      m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); }),
      m_permission([] { return QStringLiteral("granted"); }) {}

void HostBridge::openExternal(const QUrl &url) {
  if (isExternalLink(url))
    m_opener(url);
}

QVariantMap HostBridge::call(const QString &key, const QString &method, const QVariantMap &args) {
  auto ok = [](const QVariant &result = {}) {
    return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("result"), result}};
  };
  auto fail = [](const QString &error) {
    return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
  };
  // Constant-time comparison: the key is the page's proof that it is one of ours.
  bool same = !m_key.isEmpty() && key.size() == m_key.size();
  int diff = 0;
  for (qsizetype i = 0; same && i < key.size(); ++i)
    diff |= key[i].unicode() ^ m_key[i].unicode();
  if (!same || diff != 0) {
    ++m_refused;
    hv::log::createLogger(QStringLiteral("HostBridge")).warn(BRIDGE_REFUSED + QStringLiteral(" (") + method + QLatin1Char(')'));
    return fail(BRIDGE_REFUSED);
  }
  if (method == QLatin1String("openExternal")) {
    const QUrl url(args.value(QStringLiteral("url")).toString());
    if (!isExternalLink(url))
      return fail(QStringLiteral("Not an external link"));
    openExternal(url);
    return ok();
  }
  if (method == QLatin1String("notify")) {
    emit notificationRequested(args.value(QStringLiteral("title")).toString(), args);
    return ok();
  }
  if (method == QLatin1String("notificationPermission") || method == QLatin1String("requestNotificationPermission"))
    return ok(m_permission());
  if (method == QLatin1String("bundleEvaluated")) {
    emit bundleEvaluated(args.value(QStringLiteral("exports")).toStringList());
    return ok();
  }
  if (method == QLatin1String("appRendered")) {
    emit appRendered();
    return ok();
  }
  if (method == QLatin1String("appFailed")) {
    emit appFailed(args.value(QStringLiteral("message")).toString());
    return ok();
  }
  return fail(QStringLiteral("Unknown method: ") + method);
}

} // namespace hv::host::web
