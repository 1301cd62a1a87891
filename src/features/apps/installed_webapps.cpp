/*
 * Keeps the installed WebApps and the pinned ids in memory and mirrors them to one account-data
 * document. A change edits the memory first and then goes through write, which stamps the time,
 * signals and sends everything. Installing, uninstalling, pinning and unpinning pass a failure
 * callback that puts back a copy taken before the edit, while reordering and last-used times stay
 * as changed. Content from the account enters through syncFromAccountData and replaces the local
 * state unless it is a stale echo.
 */
#include "features/apps/installed_webapps.h"

#include "core/logger.h"

#include <QDateTime>
#include <QJsonArray>

namespace hv::apps {

const QString WEBAPPS_ACCOUNT_DATA_TYPE = QStringLiteral("halvion.sys.installed_webapps");

namespace {
const hv::log::PlainLogger &logger() {
  static const auto l = hv::log::createLogger(QStringLiteral("InstalledWebApps"));
  return l;
}
const QString SAVE_FAILED = QStringLiteral("Failed to save installed WebApps to account_data:");

// Keeps an absent or non-string value apart from an empty string: "" stays a set value and is
// written back by toJson.
std::optional<QString> optText(const QJsonObject &o, const char *key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
// JSON numbers are read as doubles, so a fraction is cut off: 12.7 gives 12. A number held in a
// string, "12", gives nullopt.
std::optional<qint64> optInt(const QJsonObject &o, const char *key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? std::optional<qint64>(static_cast<qint64>(v.toDouble())) : std::nullopt;
}
} // namespace

WebAppInfo WebAppInfo::fromJson(const QJsonObject &o) {
  WebAppInfo w;
  w.id = optInt(o, "id").value_or(0);
  w.webapp_id = o.value(QLatin1String("webapp_id")).toString();
  w.owner_user_id = o.value(QLatin1String("owner_user_id")).toString();
  w.name = o.value(QLatin1String("name")).toString();
  w.description = o.value(QLatin1String("description")).toString();
  w.url = o.value(QLatin1String("url")).toString();
  w.icon_url = optText(o, "icon_url");
  w.status = o.value(QLatin1String("status")).toString();
  w.block_reason = optText(o, "block_reason");
  w.created_at = o.value(QLatin1String("created_at")).toString();
  w.updated_at = o.value(QLatin1String("updated_at")).toString();
  return w;
}

InstalledWebApp InstalledWebApp::fromJson(const QJsonObject &o) {
  InstalledWebApp w;
  w.id = o.value(QLatin1String("id")).toString();
  w.name = o.value(QLatin1String("name")).toString();
  w.description = optText(o, "description");
  w.url = o.value(QLatin1String("url")).toString();
  w.iconUrl = optText(o, "iconUrl");
  w.installedAt = optInt(o, "installedAt").value_or(0);
  w.lastUsedAt = optInt(o, "lastUsedAt");
  w.order = optInt(o, "order");
  return w;
}

QJsonObject InstalledWebApp::toJson() const {
  QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("url"), url},
                {QStringLiteral("installedAt"), installedAt}};
  // Unset fields are left out rather than written as empty or 0, so that fromJson reads them as
  // unset again.
  if (description)
    o.insert(QStringLiteral("description"), *description);
  if (iconUrl)
    o.insert(QStringLiteral("iconUrl"), *iconUrl);
  if (lastUsedAt)
    o.insert(QStringLiteral("lastUsedAt"), *lastUsedAt);
  if (order)
    o.insert(QStringLiteral("order"), *order);
  return o;
}

InstalledWebAppsStore::InstalledWebAppsStore(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void InstalledWebAppsStore::init(AccountDataPort *port) {
  // The pointer is kept but not owned, and it is used at once on the next line, so it must not be
  // null.
  m_port = port;
  syncFromAccountData(port->getAccountData(WEBAPPS_ACCOUNT_DATA_TYPE));
}

void InstalledWebAppsStore::syncFromAccountData(const QJsonObject &content) {
  // A document without a `webapps` object leaves the local state alone, but an explicit empty
  // object does clear the list.
  if (!content.value(QLatin1String("webapps")).isObject() || isStaleEcho(content, m_lastLocalChange))
    return;
  QHash<QString, InstalledWebApp> webapps;
  const QJsonObject map = content.value(QLatin1String("webapps")).toObject();
  for (auto it = map.begin(); it != map.end(); ++it) {
    InstalledWebApp w = InstalledWebApp::fromJson(it.value().toObject());
    // The map key wins over the id inside the record, so hash key and w.id agree; content() relies
    // on this when it keys the records by w.id.
    w.id = it.key();
    webapps.insert(it.key(), w);
  }
  m_webapps = webapps;
  // Pins are replaced together with the apps, and a missing array means no pins. A pinned id
  // without a record may stay here, as orderPinnedFirst skips it.
  m_pinned.clear();
  for (const QJsonValue &v : content.value(QLatin1String("pinnedWebAppIds")).toArray())
    if (v.isString())
      m_pinned << v.toString();
  emit changed();
}

QJsonObject InstalledWebAppsStore::content() const {
  QJsonObject webapps;
  for (const InstalledWebApp &w : m_webapps)
    webapps.insert(w.id, w.toJson());
  return {{QStringLiteral("webapps"), webapps},
          {QStringLiteral("pinnedWebAppIds"), QJsonArray::fromStringList(m_pinned)},
          {QStringLiteral("version"), 1},
          {QStringLiteral("updatedAt"), m_lastLocalChange}};
}

void InstalledWebAppsStore::write(std::function<void()> succeeded, std::function<void()> failed, const QString &failureLog) {
  // The stamp comes first because content() writes it as `updatedAt` and syncFromAccountData
  // measures incoming content against it. The signal precedes the write so that listeners learn of
  // the change without waiting for its result.
  m_lastLocalChange = m_clock();
  emit changed();
  writeAccountDocument(m_port, this, WEBAPPS_ACCOUNT_DATA_TYPE, content(), failureLog, std::move(succeeded),
                       std::move(failed));
}

void InstalledWebAppsStore::installWebApp(const WebAppInstallInfo &info) {
  const auto before = m_webapps;
  InstalledWebApp w;
  // Records are keyed by webapp_id, not by info.id; the id passed to the other methods must be the
  // same one.
  w.id = info.webapp_id;
  w.name = info.name;
  w.description = info.description;
  w.url = info.url;
  w.iconUrl = info.icon_url;
  w.installedAt = m_clock();
  // Counted over the records already there: orders 1, 4 and unset give 5. Reinstalling replaces
  // the old record, so it gets a new install time and moves to the end of the unpinned apps.
  w.order = nextOrder(m_webapps);
  m_webapps.insert(w.id, w);
  const QString id = w.id;
  write([id] { logger().info(QStringLiteral("Installed WebApp %1, saved to account_data").arg(id)); },
        [this, before] {
          m_webapps = before;
          emit changed();
        },
        SAVE_FAILED);
}

void InstalledWebAppsStore::uninstallWebApp(const QString &id) {
  const auto before = m_webapps;
  // Removing an app also drops its pin, so a failed write has to bring back both, with the pin in
  // its old position.
  const QStringList pinnedBefore = m_pinned;
  m_webapps.remove(id);
  m_pinned.removeAll(id);
  write({},
        [this, before, pinnedBefore] {
          m_webapps = before;
          m_pinned = pinnedBefore;
          emit changed();
        },
        SAVE_FAILED);
}

std::optional<InstalledWebApp> InstalledWebAppsStore::getInstalledWebApp(const QString &id) const {
  const auto it = m_webapps.constFind(id);
  return it == m_webapps.constEnd() ? std::nullopt : std::optional<InstalledWebApp>(*it);
}

QList<InstalledWebApp> InstalledWebAppsStore::getInstalledWebAppsList() const { return orderPinnedFirst(m_webapps, m_pinned, {}); }

void InstalledWebAppsStore::updateLastUsed(const QString &id) {
  if (!m_webapps.contains(id))
    return;
  m_webapps[id].lastUsedAt = m_clock();
  // No failure callback: the new time stays in memory even when it could not be saved.
  write({}, {}, QStringLiteral("Failed to update lastUsed in account_data:"));
}

void InstalledWebAppsStore::pinWebApp(const QString &id) {
  // Refusing an id already pinned keeps it from appearing twice, since orderPinnedFirst lists an
  // app once per entry in m_pinned.
  if (!m_webapps.contains(id) || m_pinned.contains(id))
    return;
  const QStringList before = m_pinned;
  m_pinned << id;
  write({}, [this, before] { m_pinned = before; emit changed(); }, SAVE_FAILED);
}

void InstalledWebAppsStore::unpinWebApp(const QString &id) {
  if (!m_pinned.contains(id))
    return;
  const QStringList before = m_pinned;
  m_pinned.removeAll(id);
  write({}, [this, before] { m_pinned = before; emit changed(); }, SAVE_FAILED);
}

void InstalledWebAppsStore::reorderPinnedWebApps(const QStringList &ids) {
  // The given list becomes the whole pin list, so an id left out of it is unpinned. A failed write
  // keeps the new order locally.
  m_pinned = ids;
  write({}, {}, SAVE_FAILED);
}

} // namespace hv::apps
