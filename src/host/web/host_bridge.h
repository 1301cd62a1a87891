// The one object a page reaches through the web channel. Every call carries the per-launch key;
// a call without it, or with another, is refused before its method is looked at.
#pragma once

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

  // The page's entry: {ok, result} or {ok: false, error}.
  Q_INVOKABLE QVariantMap call(const QString &key, const QString &method, const QVariantMap &args);

  // How links reach the system (QDesktopServices unless replaced).
  void setOpener(Opener opener) { m_opener = std::move(opener); }
  // The system's notification permission: "granted", "denied", "prompt" … (default "granted").
  void setPermissionSource(PermissionSource source) { m_permission = std::move(source); }
  void openExternal(const QUrl &url);
  int refusedCalls() const { return m_refused; }

signals:
  void notificationRequested(const QString &title, const QVariantMap &options);
  // The page evaluated its app's module and found these exports.
  void bundleEvaluated(const QStringList &exportNames);
  void appRendered();
  void appFailed(const QString &message);

private:
  QString m_key;
  Opener m_opener;
  PermissionSource m_permission;
  int m_refused = 0;
};

} // namespace hv::host::web
