// The user's installed WebApps (community web sites shown through the gateway), kept in account
// data "halvion.sys.installed_webapps" so they follow the user to every device. Like installed
// apps without an archive: every change updates the store first, then writes the whole content.
#pragma once

#include "features/apps/installed_apps.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <optional>

namespace hv::apps {

extern const QString WEBAPPS_ACCOUNT_DATA_TYPE; // "halvion.sys.installed_webapps"

// One community WebApp as the gateway lists it.
struct WebAppInfo {
  qint64 id = 0;
  QString webapp_id, owner_user_id, name, description, url;
  std::optional<QString> icon_url;
  QString status; // "pending", "active" or "blocked"
  std::optional<QString> block_reason;
  QString created_at, updated_at;
  static WebAppInfo fromJson(const QJsonObject &o);
};

// What installing a WebApp needs.
struct WebAppInstallInfo {
  QString id, webapp_id, name;
  std::optional<QString> description;
  QString url;
  std::optional<QString> icon_url;
};

struct InstalledWebApp {
  QString id, name;
  std::optional<QString> description;
  QString url;
  std::optional<QString> iconUrl;
  qint64 installedAt = 0;
  std::optional<qint64> lastUsedAt;
  std::optional<qint64> order;
  static InstalledWebApp fromJson(const QJsonObject &o);
  QJsonObject toJson() const;
};

class InstalledWebAppsStore : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;
  explicit InstalledWebAppsStore(QObject *parent = nullptr);

  void init(AccountDataPort *port);
  // Content without `webapps` changes nothing.
  void syncFromAccountData(const QJsonObject &content);

  void installWebApp(const WebAppInstallInfo &info);
  void uninstallWebApp(const QString &id);
  bool isInstalled(const QString &id) const { return m_webapps.contains(id); }
  std::optional<InstalledWebApp> getInstalledWebApp(const QString &id) const;
  // Pinned first in pinned order, then by `order` (missing 9999), ties by install time.
  QList<InstalledWebApp> getInstalledWebAppsList() const;
  void updateLastUsed(const QString &id);
  void pinWebApp(const QString &id);
  void unpinWebApp(const QString &id);
  bool isPinned(const QString &id) const { return m_pinned.contains(id); }
  void reorderPinnedWebApps(const QStringList &ids);
  const QStringList &pinnedWebAppIds() const { return m_pinned; }
  void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
  void changed();

private:
  QJsonObject content() const;
  void write(std::function<void()> succeeded, std::function<void()> failed, const QString &failureLog);

  AccountDataPort *m_port = nullptr;
  QHash<QString, InstalledWebApp> m_webapps;
  QStringList m_pinned;
  qint64 m_lastLocalChange = 0;
  Clock m_clock;
};

} // namespace hv::apps
