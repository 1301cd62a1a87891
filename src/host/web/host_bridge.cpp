/*
 * Takes a page's calls, checks their key and delivers the answers later through a signal. `call`
 * wraps the call's number and the current generation in a reply object, offers the method to
 * `builtIn` and hands what that declines to the router. A reply used at once or much later takes
 * the same way: it queues the answer on the event loop, where the generation is compared before
 * `replied` is emitted. `setAppId` and `resetPage` raise that generation, which silences answers
 * meant for an earlier document.
 */
#include "host/web/host_bridge.h"

#include "core/logger.h"

#include <QDesktopServices>
#include <QPointer>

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

void HostBridge::setAppId(const QString &appId) {
  m_appId = appId;
  resetPage();
}

// Checks the scheme itself, because host code can call this without passing through `builtIn`;
// other links are dropped silently.
void HostBridge::openExternal(const QUrl &url) {
  if (isExternalLink(url))
    m_opener(url);
}

bool HostBridge::keyMatches(const QString &key) const {
  // Constant-time comparison: the key is the page's proof that it is one of ours.
  bool same = !m_key.isEmpty() && key.size() == m_key.size();
  int diff = 0;
  // Differences are gathered with OR instead of returning at the first one, so the time doesn't
  // tell how many leading characters were right. An empty m_key matches nothing, not even an empty
  // key.
  for (qsizetype i = 0; same && i < key.size(); ++i)
    diff |= key[i].unicode() ^ m_key[i].unicode();
  return same && diff == 0;
}

QVariantMap HostBridge::call(const QString &key, int callId, const QString &method, const QVariantMap &args) {
  if (!keyMatches(key)) {
    ++m_refused;
    hv::log::createLogger(QStringLiteral("HostBridge")).warn(BRIDGE_REFUSED + QStringLiteral(" (") + method + QLatin1Char(')'));
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), BRIDGE_REFUSED}};
  }
  // The answer always leaves after this call returned, also when a service answers at once,
  // and only to the document that asked.
  QPointer<HostBridge> self(this);
  // Copied now and compared at delivery: a call taken at generation 4 is dropped if `resetPage`
  // made it 5 meanwhile, even when its answer was already queued.
  const int generation = m_generation;
  apps::HostReply reply([self, generation, callId](bool ok, const QJsonValue &result, const QString &error) {
    if (!self)
      return;
    QJsonObject answer{{QStringLiteral("ok"), ok}};
    if (ok)
      answer.insert(QStringLiteral("result"), result);
    else
      answer.insert(QStringLiteral("error"), error);
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, callId, answer] {
          if (generation == self->m_generation)
            emit self->replied(callId, answer);
        },
        Qt::QueuedConnection);
  });
  // The app's identity comes from m_appId, not from the page's arguments, so a page can't call in
  // another app's name.
  if (!builtIn(method, args, reply))
    m_router.dispatch(apps::HostCall{m_appId, method, QJsonObject::fromVariantMap(args)}, reply);
  return {{QStringLiteral("ok"), true}, {QStringLiteral("pending"), true}};
}

// True means the method was handled here, not that it succeeded: a rejected link also returns
// true, which keeps it from the router.
bool HostBridge::builtIn(const QString &method, const QVariantMap &args, const apps::HostReply &reply) {
  if (method == QLatin1String("openExternal")) {
    const QUrl url(args.value(QStringLiteral("url")).toString());
    if (!isExternalLink(url)) {
      reply.reject(QStringLiteral("Not an external link"));
      return true;
    }
    openExternal(url);
  } else if (method == QLatin1String("notify")) {
    emit notificationRequested(args.value(QStringLiteral("title")).toString(), args);
  } else if (method == QLatin1String("notificationPermission") || method == QLatin1String("requestNotificationPermission")) {
    reply.resolve(m_permission());
    return true;
  } else if (method == QLatin1String("bundleEvaluated")) {
    emit bundleEvaluated(args.value(QStringLiteral("exports")).toStringList());
  } else if (method == QLatin1String("appRendered")) {
    emit appRendered();
  } else if (method == QLatin1String("appFailed")) {
    emit appFailed(args.value(QStringLiteral("message")).toString());
  } else {
    return false;
  }
  // Reached by the branches that have no value to return; they still owe the page an answer.
  reply.resolve();
  return true;
}

} // namespace hv::host::web
