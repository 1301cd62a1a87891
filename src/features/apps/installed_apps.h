// The user's installed mini-apps, kept in account data "halvion.sys.installed_apps" so they
// follow the user to every device. Every change updates the store first, then writes the whole
// content; where a write failure rolls back, the store returns to the state it replaced.
#pragma once

#include "core/result.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>

namespace hv::matrix {
class Client;
}

namespace hv::apps {

// One catalogue entry.
struct HVSysAppType {
  QString id, name, version, type, icon, author, description, category;
  QStringList permissions;
  static HVSysAppType fromJson(const QJsonObject &o);
  QJsonObject toJson() const;
};

struct InstalledApp {
  QString id, name, version, type, icon, author, description;
  qint64 installedAt = 0;
  std::optional<qint64> order;
  std::optional<qint64> lastUsedAt;
  static InstalledApp fromJson(const QJsonObject &o);
  QJsonObject toJson() const;
};

// What the store needs of the Matrix client.
class AccountDataPort {
public:
  virtual ~AccountDataPort() = default;
  virtual QJsonObject getAccountData(const QString &type) const = 0;
  virtual void setAccountData(const QString &type, const QJsonObject &content, std::function<void(bool ok)> done) = 0;
  virtual QString userId() const = 0;
};

// The port over the client library; account-data events reach `accountDataChanged`. What it
// wrote is read back at once, before the sync brings the server's copy.
class ClientAccountData : public QObject, public AccountDataPort {
  Q_OBJECT
public:
  explicit ClientAccountData(matrix::Client *client, QObject *parent = nullptr);
  QJsonObject getAccountData(const QString &type) const override;
  void setAccountData(const QString &type, const QJsonObject &content, std::function<void(bool ok)> done) override;
  QString userId() const override;
signals:
  void accountDataChanged(const QString &type, const QJsonObject &content);

private:
  matrix::Client *m_client;
  QHash<QString, QJsonObject> m_written;
};

// Ordering of installed records (apps, WebApps): the excluded dropped, pinned first in pinned
// order, then by `order` (missing 9999), ties by install time.
template <typename T>
QList<T> orderPinnedFirst(const QHash<QString, T> &records, const QStringList &pinned, const QStringList &excluded) {
  QList<T> out;
  for (const QString &id : pinned)
    if (records.contains(id) && !excluded.contains(id))
      out << records.value(id);
  QList<T> rest;
  for (const T &r : records)
    if (!pinned.contains(r.id) && !excluded.contains(r.id))
      rest << r;
  std::sort(rest.begin(), rest.end(), [](const T &a, const T &b) {
    const qint64 oa = a.order.value_or(9999), ob = b.order.value_or(9999);
    if (oa != ob)
      return oa < ob;
    if (a.installedAt != b.installedAt)
      return a.installedAt < b.installedAt;
    return a.id < b.id;
  });
  return out + rest;
}
QList<InstalledApp> orderInstalledApps(const QHash<QString, InstalledApp> &apps, const QStringList &pinned,
                                       const QStringList &archived);
// New installs go last: 1 + the largest `order` (missing counts 0).
template <typename T> qint64 nextOrder(const QHash<QString, T> &records) {
  qint64 largest = 0;
  for (const T &r : records)
    largest = std::max(largest, r.order.value_or(0));
  return largest + 1;
}
// Our own write comes back as an event; one older than the latest local change is stale.
bool isStaleEcho(const QJsonObject &content, qint64 lastLocalChange);
// Writes one whole document; before start-up (no port) only local state changes. `failed` runs
// after the failure was logged; neither runs once `guard` is gone.
void writeAccountDocument(AccountDataPort *port, QObject *guard, const QString &type, const QJsonObject &content,
                          const QString &failureLog, std::function<void()> succeeded, std::function<void()> failed);

class InstalledAppsStore : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;
  explicit InstalledAppsStore(QObject *parent = nullptr);

  void init(AccountDataPort *port);
  void syncFromAccountData(const QJsonObject &content);

  void installApp(const HVSysAppType &app);
  void uninstallApp(const QString &appId);
  bool isInstalled(const QString &appId) const { return m_apps.contains(appId); }
  std::optional<InstalledApp> getInstalledApp(const QString &appId) const;
  QList<InstalledApp> getInstalledAppsList() const;
  QList<InstalledApp> getArchivedAppsList() const;
  void updateLastUsed(const QString &appId);
  void pinApp(const QString &appId);
  void unpinApp(const QString &appId);
  bool isPinned(const QString &appId) const { return m_pinned.contains(appId); }
  bool isArchived(const QString &appId) const { return m_archived.contains(appId); }
  void reorderPinnedApps(const QStringList &ids);
  void archiveApp(const QString &appId);
  void unarchiveApp(const QString &appId);
  void updateApp(const QString &appId, const QJsonObject &partial);

  const QStringList &pinnedAppIds() const { return m_pinned; }
  const QStringList &archivedAppIds() const { return m_archived; }
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // Called after a successful install or uninstall (statistics), with the action and the app.
  void setReporter(std::function<void(const QString &action, const QString &appId)> r) { m_reporter = std::move(r); }

signals:
  void changed();

private:
  struct Snapshot {
    QHash<QString, InstalledApp> apps;
    QStringList pinned, archived;
  };
  Snapshot snapshot() const { return {m_apps, m_pinned, m_archived}; }
  void restore(const Snapshot &s, bool apps, bool lists);
  QJsonObject content() const;
  void write(const QString &failureLog, std::function<void()> succeeded, std::function<void()> failed);

  AccountDataPort *m_port = nullptr;
  QHash<QString, InstalledApp> m_apps;
  QStringList m_pinned, m_archived;
  qint64 m_lastLocalChange = 0;
  Clock m_clock;
  std::function<void(const QString &, const QString &)> m_reporter;
};

} // namespace hv::apps
