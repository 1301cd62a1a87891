// The Apps view's WebApps: the gateway's community list with install and remove, the user's
// installed WebApps (which follow the account across devices) and the WebApps open in this
// window, each shown through the gateway in a page that has no bridge to the host.
#pragma once

#include "features/apps/app_platform.h"
#include "features/apps/catalogue_client.h"
#include "matrix/client.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace hv::host::web {

class WebAppsSection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QVariantList community READ community NOTIFY communityChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY communityChanged)
  Q_PROPERTY(QString error READ error NOTIFY communityChanged)
  Q_PROPERTY(QVariantList installed READ installed NOTIFY installedChanged)
  // {id, name, url, host, active} per open WebApp, in opening order; `url` is its gateway
  // address ("" when the WebApp has no address), `host` the host name of its own site.
  Q_PROPERTY(QVariantList open READ open NOTIFY openChanged)
  Q_PROPERTY(QString activeId READ activeId NOTIFY openChanged)

public:
  explicit WebAppsSection(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *client);
  QVariantList community() const;
  bool loading() const { return m_loading; }
  QString error() const { return m_error; }
  QVariantList installed() const;
  QVariantList open() const;
  QString activeId() const;

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void install(const QString &webAppId);
  Q_INVOKABLE void uninstall(const QString &webAppId);
  Q_INVOKABLE void setPinned(const QString &webAppId, bool pinned);
  // Opens (or shows again) an installed WebApp.
  Q_INVOKABLE void openWebApp(const QString &webAppId);
  Q_INVOKABLE void closeWebApp(const QString &webAppId);
  Q_INVOKABLE void minimize();
  // The installed WebApps matching a search by name or URL: {id, name, url, host, icon, pinned,
  // running, active}, pinned first.
  Q_INVOKABLE QVariantList installedList(const QString &query) const;
  // Drops the pinned WebApp `sourceId` onto the pinned WebApp `targetId`; anything else is ignored.
  Q_INVOKABLE void dropPinned(const QString &sourceId, const QString &targetId);
  // The WebApp's own site in the system browser (http and https addresses only).
  Q_INVOKABLE void openInBrowser(const QString &webAppId);

signals:
  void clientChanged();
  void communityChanged();
  void installedChanged();
  void openChanged();

private:
  QPointer<matrix::Client> m_client;
  QPointer<apps::AppPlatform> m_platform;
  apps::CatalogueClient m_catalogueClient;
  QList<apps::WebAppInfo> m_community;
  bool m_loading = false;
  QString m_error;
  int m_generation = 0;
  QList<QMetaObject::Connection> m_connections;
};

} // namespace hv::host::web
