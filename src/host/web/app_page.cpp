/*
 * Takes one mini-app from an ID to a rendered page. open() checks the ID, has the loader fetch the
 * bundle, puts its module text into the scheme handler and navigates to a page whose query names
 * that path; the bridge then reports that the bundle was evaluated, rendered or failed.
 * m_generation moves on at each open() and close(), so a load started before either is ignored
 * when it answers.
 */
#include "host/web/app_page.h"

#include "core/logger.h"
#include "features/apps/bundle_ids.h"
#include "host/web/launch_key.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

namespace hv::host::web {

// The first character is mandatory and up to 127 more may follow, so an empty ID, ".a" and "App"
// all fail. open() checks this before the ID becomes a URL host.
bool isValidAppId(const QString &appId) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9.-]{0,127}$"));
  return pattern.match(appId).hasMatch();
}

void serveRuntime(HostBridge &bridge, apps::HVSysRuntime &runtime) {
  runtime.attach(bridge.router());
  // Changes before the runtime is ready are not announced. With the bridge as context object the
  // connection ends when either side is destroyed, which the captured references need.
  QObject::connect(&runtime, &apps::HVSysRuntime::contextChanged, &bridge, [&bridge, &runtime] {
    if (runtime.isReady())
      bridge.notifyPage(QStringLiteral("context"));
  });
}

AppPage::AppPage(HostBridge *bridge, WebSchemeHandler *handler, apps::BundleLoader *loader, Navigate navigate,
                 QObject *parent)
    : QObject(parent), m_navigate(std::move(navigate)), m_bridge(bridge), m_handler(handler), m_loader(loader) {
  connect(bridge, &HostBridge::bundleEvaluated, this, [this](const QStringList &exports) {
    // The page has evaluated the code by now, so the file is withdrawn before anything else.
    releaseBundle();
    m_views = apps::pickBundleViews(exports);
    auto has = [&](const char *name) { return exports.contains(QLatin1String(name)); };
    const auto bundleLog = hv::log::levelled::createLogger(QStringLiteral("RU Zav Bundle"));
    bundleLog.info(QStringLiteral("%1 length=%2 verified=true default=%3 InlinePanelContent=%4 FullScreenContent=%5 exports=%6")
                       .arg(m_appId)
                       .arg(m_bundleLength)
                       .arg(has("default"))
                       .arg(has("InlinePanelContent"))
                       .arg(has("FullScreenContent"))
                       .arg(exports.join(QLatin1Char(','))));
    if (m_views.mainView.isEmpty()) {
      bundleLog.error(QStringLiteral("No valid App component found: ") + exports.join(QLatin1Char(',')));
      // The page has nothing to show; say so instead of loading forever.
      emit failed(QStringLiteral("No valid App component found"));
    }
  });
  connect(bridge, &HostBridge::appRendered, this, &AppPage::rendered);
  connect(bridge, &HostBridge::appFailed, this, [this](const QString &message) {
    releaseBundle();
    emit failed(message);
  });
}

// A second call in a row does nothing, because the path is cleared; so evaluation, failure,
// close() and open() can each call it without knowing who came first.
void AppPage::releaseBundle() {
  if (!m_bundlePath.isEmpty())
    m_handler->removeMemoryFile(m_appId, m_bundlePath);
  m_bundlePath.clear();
}

void AppPage::close() {
  releaseBundle();
  m_bridge->resetPage();
  ++m_generation;
  m_pageUrl = QUrl();
  m_views = {};
}

void AppPage::open(const QString &requestedId) {
  // Installed entries may still carry an ID of a legacy namespace; fetch under the current one.
  const QString appId = apps::resolveBundleId(requestedId);
  // Must run before m_appId changes: the file is removed under the ID it was added with.
  releaseBundle();
  m_appId = appId;
  m_bridge->setAppId(appId);
  m_pageUrl = QUrl();
  m_views = {};
  const int generation = ++m_generation;
  if (!isValidAppId(appId)) {
    emit failed(QStringLiteral("Failed to fetch bundle: invalid app ID"));
    return;
  }
  const QString url = apps::getBundleUrl(m_loader->config(), appId, QDateTime::currentMSecsSinceEpoch());
  // The page may go (its view closed) before the bundle arrives.
  QPointer<AppPage> self(this);
  m_loader->loadHVSysBundle(appId, url, [this, self, appId, generation](Result<apps::VerifiedBundle> r) {
    // self is tested first, since m_generation is read through this, which dangles once the page
    // object is gone.
    if (!self || generation != m_generation)
      return;
    if (!r.ok()) {
      emit failed(r.error().message);
      return;
    }
    const auto random = osRandomBytes(16);
    if (!random) {
      emit failed(QStringLiteral("Failed to fetch bundle: no entropy"));
      return;
    }
    m_bundlePath = QStringLiteral("/bundle/") + QString::fromLatin1(random->toHex()) + QStringLiteral(".js");
    m_bundleLength = static_cast<int>(QString::fromUtf8(r.value().text).size());
    m_handler->addMemoryFile(appId, m_bundlePath, r.value().moduleText);
    QUrl page;
    page.setScheme(QString::fromLatin1(WEB_SCHEME));
    page.setHost(appId);
    page.setPath(QStringLiteral("/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("bundle"), m_bundlePath);
    page.setQuery(query);
    m_pageUrl = page;
    emit verified(appId);
    m_navigate(page);
  });
}

} // namespace hv::host::web
