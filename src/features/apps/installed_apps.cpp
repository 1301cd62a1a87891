/*
 * Keeps the user's installed, pinned and archived apps and mirrors them in one account data
 * document. A local change updates the members first, then write() stamps the time, emits
 * changed() and saves; where a rollback is given, a failed save restores the snapshot taken before
 * the change. Content from the account enters through syncFromAccountData(), which drops documents
 * older than the last local change. init() supplies the port, without which changes stay local.
 * ClientAccountData talks to the Matrix client and remembers its own successful writes until a
 * sync delivers that type.
 */
#include "features/apps/installed_apps.h"

#include "core/logger.h"
#include "features/apps/hvsys_config.h"
#include "matrix/client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <algorithm>

namespace hv::apps {

namespace {
const hv::log::PlainLogger &logger() {
  static const auto l = hv::log::createLogger(QStringLiteral("InstalledApps"));
  return l;
}
QString str(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }
// Keeps "absent" apart from 0: a missing or non-numeric value gives nullopt. Fractions are cut
// off, so 12.9 becomes 12.
std::optional<qint64> optInt(const QJsonObject &o, const char *key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? std::optional<qint64>(static_cast<qint64>(v.toDouble())) : std::nullopt;
}
// A value that is not an array yields an empty list, and entries that are not strings are skipped.
QStringList strings(const QJsonValue &v) {
  QStringList out;
  for (const QJsonValue &x : v.toArray())
    if (x.isString())
      out << x.toString();
  return out;
}
} // namespace

HVSysAppType HVSysAppType::fromJson(const QJsonObject &o) {
  // The values are matched by position, so their order has to follow the type's fields.
  return {str(o, "id"),     str(o, "name"),        str(o, "version"),  str(o, "type"), str(o, "icon"),
          str(o, "author"), str(o, "description"), str(o, "category"), strings(o.value(QLatin1String("permissions")))};
}

// installApp() turns a catalogue entry into an InstalledApp by way of this JSON, so the keys
// shared with InstalledApp::fromJson() must stay spelled the same.
QJsonObject HVSysAppType::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("version"), version},
          {QStringLiteral("type"), type},
          {QStringLiteral("icon"), icon},
          {QStringLiteral("author"), author},
          {QStringLiteral("description"), description},
          {QStringLiteral("category"), category},
          {QStringLiteral("permissions"), QJsonArray::fromStringList(permissions)}};
}

InstalledApp InstalledApp::fromJson(const QJsonObject &o) {
  InstalledApp a;
  a.id = str(o, "id");
  a.name = str(o, "name");
  a.version = str(o, "version");
  a.type = str(o, "type");
  a.icon = str(o, "icon");
  a.author = str(o, "author");
  a.description = str(o, "description");
  a.installedAt = optInt(o, "installedAt").value_or(0);
  a.order = optInt(o, "order");
  a.lastUsedAt = optInt(o, "lastUsedAt");
  return a;
}

QJsonObject InstalledApp::toJson() const {
  QJsonObject o{{QStringLiteral("id"), id},         {QStringLiteral("name"), name},
                {QStringLiteral("version"), version}, {QStringLiteral("type"), type},
                {QStringLiteral("icon"), icon},     {QStringLiteral("author"), author},
                {QStringLiteral("description"), description}, {QStringLiteral("installedAt"), installedAt}};
  // Unset values are left out rather than written as 0, so they are still unset after being read
  // back.
  if (order)
    o.insert(QStringLiteral("order"), *order);
  if (lastUsedAt)
    o.insert(QStringLiteral("lastUsedAt"), *lastUsedAt);
  return o;
}

ClientAccountData::ClientAccountData(matrix::Client *client, QObject *parent) : QObject(parent), m_client(client) {
  connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &changes) {
    for (const auto &[type, content] : changes.accountData) {
      // The remembered write is dropped before the signal, so a listener that calls
      // getAccountData() reads the client's state instead of the older local copy.
      m_written.remove(type);
      emit accountDataChanged(type, content);
    }
  });
}

// Prefers content this object has just saved, because the client may not show it until the next
// sync. Without this, a read right after a write could return the old document.
QJsonObject ClientAccountData::getAccountData(const QString &type) const {
  const auto written = m_written.constFind(type);
  return written != m_written.constEnd() ? *written : m_client->accountData(type);
}

void ClientAccountData::setAccountData(const QString &type, const QJsonObject &content, std::function<void(bool)> done) {
  // The reply may arrive after this object is gone. Then nothing is remembered, but done still
  // runs, so it must not assume the port exists.
  QPointer<ClientAccountData> self(this);
  m_client->setAccountData(type, content, [self, type, content, done = std::move(done)](Result<QJsonObject> r) {
    if (self && r.ok())
      self->m_written.insert(type, content);
    done(r.ok());
  });
}

QString ClientAccountData::userId() const { return m_client->userId(); }

QList<InstalledApp> orderInstalledApps(const QHash<QString, InstalledApp> &apps, const QStringList &pinned,
                                       const QStringList &archived) {
  return orderPinnedFirst(apps, pinned, archived);
}

// Content without a numeric updatedAt is accepted, and so is an equal time, which is what the echo
// of the latest own write carries. With a last local change at 2000, 1999 is stale and 2000 is
// not.
bool isStaleEcho(const QJsonObject &content, qint64 lastLocalChange) {
  const auto updatedAt = optInt(content, "updatedAt");
  return updatedAt && *updatedAt < lastLocalChange;
}

// Without a port neither callback runs. They are also skipped once guard has been destroyed, which
// matters because the store's callbacks capture this. Either one may be empty.
void writeAccountDocument(AccountDataPort *port, QObject *guard, const QString &type, const QJsonObject &content,
                          const QString &failureLog, std::function<void()> succeeded, std::function<void()> failed) {
  if (!port)
    return;
  QPointer<QObject> self(guard);
  port->setAccountData(type, content, [self, failureLog, succeeded = std::move(succeeded), failed = std::move(failed)](bool ok) {
    if (!self)
      return;
    if (ok) {
      if (succeeded)
        succeeded();
      return;
    }
    logger().error(failureLog);
    if (failed)
      failed();
  });
}

// The clock supplies installedAt, lastUsedAt and the updatedAt stamp, in milliseconds since the
// epoch.
InstalledAppsStore::InstalledAppsStore(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void InstalledAppsStore::init(AccountDataPort *port) {
  m_port = port;
  syncFromAccountData(port->getAccountData(HVSYS_CONFIG().ACCOUNT_DATA_TYPE));
}

void InstalledAppsStore::syncFromAccountData(const QJsonObject &content) {
  // A document without an "apps" object leaves the current state alone, so an account with nothing
  // stored does not empty the store.
  if (!content.value(QLatin1String("apps")).isObject() || isStaleEcho(content, m_lastLocalChange))
    return;
  QHash<QString, InstalledApp> apps;
  const QJsonObject map = content.value(QLatin1String("apps")).toObject();
  for (auto it = map.begin(); it != map.end(); ++it) {
    InstalledApp a = InstalledApp::fromJson(it.value().toObject());
    // The map key wins over any ID inside the entry, so the hash key and the app's id agree.
    a.id = it.key();
    apps.insert(it.key(), a);
  }
  m_apps = apps;
  m_pinned = strings(content.value(QLatin1String("pinnedAppIds")));
  m_archived = strings(content.value(QLatin1String("archivedAppIds")));
  emit changed();
}

// updatedAt comes from m_lastLocalChange, so write() has to set that before calling this;
// otherwise the document would carry the time of the previous change.
QJsonObject InstalledAppsStore::content() const {
  QJsonObject apps;
  for (const InstalledApp &a : m_apps)
    apps.insert(a.id, a.toJson());
  return {{QStringLiteral("apps"), apps},
          {QStringLiteral("pinnedAppIds"), QJsonArray::fromStringList(m_pinned)},
          {QStringLiteral("archivedAppIds"), QJsonArray::fromStringList(m_archived)},
          {QStringLiteral("version"), 1},
          {QStringLiteral("updatedAt"), m_lastLocalChange}};
}

// The flags limit the rollback to what the failed change touched: pinning restores the lists,
// installing the app map, uninstalling both.
void InstalledAppsStore::restore(const Snapshot &s, bool apps, bool lists) {
  if (apps)
    m_apps = s.apps;
  if (lists) {
    m_pinned = s.pinned;
    m_archived = s.archived;
  }
  emit changed();
}

// Expects the members to be changed already. Listeners hear of the change before the save has
// finished, and a failure that is rolled back signals again through restore().
void InstalledAppsStore::write(const QString &failureLog, std::function<void()> succeeded, std::function<void()> failed) {
  m_lastLocalChange = m_clock();
  emit changed();
  writeAccountDocument(m_port, this, HVSYS_CONFIG().ACCOUNT_DATA_TYPE, content(), failureLog, std::move(succeeded),
                       std::move(failed));
}

void InstalledAppsStore::installApp(const HVSysAppType &entry) {
  const Snapshot before = snapshot();
  InstalledApp app = InstalledApp::fromJson(entry.toJson());
  app.installedAt = m_clock();
  // Taken before the insert. Installing an ID that is already present replaces its entry, with a
  // new install time and order and no last-used time.
  app.order = nextOrder(m_apps);
  m_apps.insert(app.id, app);
  const QString id = app.id;
  write(QStringLiteral("Failed to save installed apps to account_data:"),
        [this, id] {
          logger().info(QStringLiteral("Installed app %1, saved to account_data").arg(id));
          // The reporter is optional and runs after a successful save, so failed installs are not
          // reported.
          if (m_reporter)
            m_reporter(QStringLiteral("install"), id);
        },
        [this, before] { restore(before, true, false); });
}

void InstalledAppsStore::uninstallApp(const QString &appId) {
  const Snapshot before = snapshot();
  m_apps.remove(appId);
  m_pinned.removeAll(appId);
  m_archived.removeAll(appId);
  write(QStringLiteral("Failed to save installed apps to account_data:"),
        [this, appId] {
          if (m_reporter)
            m_reporter(QStringLiteral("uninstall"), appId);
        },
        [this, before] { restore(before, true, true); });
}

std::optional<InstalledApp> InstalledAppsStore::getInstalledApp(const QString &appId) const {
  const auto it = m_apps.constFind(appId);
  return it == m_apps.constEnd() ? std::nullopt : std::optional<InstalledApp>(*it);
}

QList<InstalledApp> InstalledAppsStore::getInstalledAppsList() const { return orderInstalledApps(m_apps, m_pinned, m_archived); }

// Archived IDs with no installed app are skipped. Apps without an order count as 9999, and the
// stable sort leaves equal ones in archive order: orders 2, unset, 1 come out as 1, 2, unset.
QList<InstalledApp> InstalledAppsStore::getArchivedAppsList() const {
  QList<InstalledApp> out;
  for (const QString &id : m_archived)
    if (m_apps.contains(id))
      out << m_apps.value(id);
  std::stable_sort(out.begin(), out.end(), [](const InstalledApp &a, const InstalledApp &b) {
    return a.order.value_or(9999) < b.order.value_or(9999);
  });
  return out;
}

void InstalledAppsStore::updateLastUsed(const QString &appId) {
  if (!m_apps.contains(appId))
    return;
  m_apps[appId].lastUsedAt = m_clock();
  // No rollback is passed: if the save fails, the error is logged and the new time stays in
  // memory.
  write(QStringLiteral("Failed to update lastUsed in account_data:"), {}, {});
}

void InstalledAppsStore::pinApp(const QString &appId) {
  // An archived app has to be unarchived before it can be pinned; archiveApp() likewise removes
  // the pin.
  if (!m_apps.contains(appId) || m_pinned.contains(appId) || m_archived.contains(appId))
    return;
  const Snapshot before = snapshot();
  m_pinned << appId;
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, [this, before] { restore(before, false, true); });
}

void InstalledAppsStore::unpinApp(const QString &appId) {
  if (!m_pinned.contains(appId))
    return;
  const Snapshot before = snapshot();
  m_pinned.removeAll(appId);
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, [this, before] { restore(before, false, true); });
}

// The given list replaces the pinned one as it is, so callers must pass every pinned ID: one left
// out is unpinned.
void InstalledAppsStore::reorderPinnedApps(const QStringList &ids) {
  m_pinned = ids;
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, {});
}

void InstalledAppsStore::archiveApp(const QString &appId) {
  if (!m_apps.contains(appId) || m_archived.contains(appId))
    return;
  const Snapshot before = snapshot();
  m_pinned.removeAll(appId);
  m_archived << appId;
  // Restoring the lists also brings back a pin removed above.
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, [this, before] { restore(before, false, true); });
}

// The app does not regain an earlier pin, since archiving removed it.
void InstalledAppsStore::unarchiveApp(const QString &appId) {
  if (!m_archived.contains(appId))
    return;
  const Snapshot before = snapshot();
  m_archived.removeAll(appId);
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, [this, before] { restore(before, false, true); });
}

// Merges through JSON: keys in partial override, the others keep their values, and keys
// InstalledApp does not read are dropped. {"version": "2"} changes the version alone, while a null
// "order" clears the order.
void InstalledAppsStore::updateApp(const QString &appId, const QJsonObject &partial) {
  if (!m_apps.contains(appId))
    return;
  const Snapshot before = snapshot();
  QJsonObject merged = m_apps.value(appId).toJson();
  for (auto it = partial.begin(); it != partial.end(); ++it)
    merged.insert(it.key(), it.value());
  InstalledApp updated = InstalledApp::fromJson(merged);
  // Undoes an "id" in partial, which would otherwise make the entry disagree with its map key.
  updated.id = appId;
  m_apps.insert(appId, updated);
  write(QStringLiteral("Failed to save installed apps to account_data:"), {}, [this, before] { restore(before, true, false); });
}

} // namespace hv::apps
