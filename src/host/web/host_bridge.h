// The one object a page reaches through the web channel. Every call carries the per-launch key;
// a call without it, or with another, is refused before its method is looked at. Calls are
// asynchronous: the page numbers each call, `call` only says whether it was taken, and the
// answer arrives later through `replied` with that number, so a page may have many in flight.
// Methods beyond the page's own plumbing come from the host API services of the router, which
// checks the calling app's effective permission before a service sees the call.
#pragma once

#include "features/apps/host_api.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace hv::host::web {

// The answer of a refused call.
extern const QString BRIDGE_REFUSED;

// Whether a link may go to the system's handler: http, https, mailto and tel only.
bool isExternalLink(const QUrl &url);

class HostBridge : public QObject {
  Q_OBJECT
public:
  using Opener = std::function<void(const QUrl &)>;
  using PermissionSource = std::function<QString()>;

  explicit HostBridge(QString launchKey, QObject *parent = nullptr);

  // The page's entry. {ok: true, pending: true} when the call was taken (its answer follows
  // through `replied`), {ok: false, error} when it was refused outright.
  Q_INVOKABLE QVariantMap call(const QString &key, int callId, const QString &method, const QVariantMap &args);

  // The app whose page this bridge serves: the host says so, never the page. Setting it (also
  // to the same app, for a new page) drops the answers still owed to the previous page.
  void setAppId(const QString &appId);
  QString appId() const { return m_appId; }
  // Drops answers owed to the page's current document (it is being replaced).
  void resetPage() { ++m_generation; }
  apps::HostApiRouter &router() { return m_router; }

  // How links reach the system (QDesktopServices unless replaced).
  void setOpener(Opener opener) { m_opener = std::move(opener); }
  // The system's notification permission: "granted", "denied", "prompt" … (default "granted").
  void setPermissionSource(PermissionSource source) { m_permission = std::move(source); }
  void openExternal(const QUrl &url);
  int refusedCalls() const { return m_refused; }
  // Tells the page something changed on the host's side (its listeners get "hvhost:" + name).
  void notifyPage(const QString &name, const QJsonObject &detail = {}) { emit hostEvent(name, detail); }

signals:
  // The answer to call `callId`: {ok: true, result} or {ok: false, error}.
  void replied(int callId, const QJsonObject &answer);
  void hostEvent(const QString &name, const QJsonObject &detail);
  void notificationRequested(const QString &title, const QVariantMap &options);
  // The page evaluated its app's module and found these exports.
  void bundleEvaluated(const QStringList &exportNames);
  void appRendered();
  void appFailed(const QString &message);

private:
  bool keyMatches(const QString &key) const;
  // The page's own plumbing (links, notifications, load reports); false for other methods.
  bool builtIn(const QString &method, const QVariantMap &args, const apps::HostReply &reply);

  QString m_key;
  QString m_appId;
  apps::HostApiRouter m_router;
  Opener m_opener;
  PermissionSource m_permission;
  int m_refused = 0;
  int m_generation = 0;
};

} // namespace hv::host::web
