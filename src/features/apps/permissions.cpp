/*
 * Holds the catalogue of permissions a mini-app can ask for and the store of what was decided for
 * each app. Records are kept in memory by app id and then permission id, loaded from the key-value
 * store at construction and again when another window changes them. A change writes all records
 * back and then signals the app concerned. A check uses the app's own record if there is one and
 * the catalogue's default otherwise, and isEffective also requires that the app declared the
 * permission. For the install view, requested ids are grouped by category.
 */
#include "features/apps/permissions.h"

#include "core/kv_store.h"
#include "core/logger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace hv::apps {

namespace {
HVSysPermissionInfo def(const char *id, const char *category, const char *name, const char *description, const char *risk,
                        bool defaultGranted = false) {
  return {QString::fromUtf8(id), QString::fromUtf8(category), QString::fromUtf8(name), QString::fromUtf8(description),
          QString::fromUtf8(risk), defaultGranted};
}
} // namespace

// Built on the first call, so code running during static initialisation can use it too. The order
// of entries is the order getPermissionsByCategory returns: "network" gives network.fetch,
// network.websocket and then network.gateway, which stands at the end of the list.
const QList<HVSysPermissionInfo> &PERMISSION_DEFINITIONS() {
  static const QList<HVSysPermissionInfo> all = {
      def("user.profile.read", "user", "Read User Profile", "Read current user profile (userId, displayName, avatar)", "low", true),
      def("network.fetch", "network", "Network Access", "Fetch external URLs via proxy server", "medium"),
      def("network.websocket", "network", "WebSocket Connections", "Open WebSocket connections to external servers", "high"),
      def("storage.read", "storage", "Read Storage", "Read data from local storage", "low", true),
      def("storage.write", "storage", "Write Storage", "Write data to local storage", "low", true),
      def("storage.indexeddb", "storage", "IndexedDB Access", "Access IndexedDB for larger data storage", "medium"),
      def("matrix.read.messages", "matrix", "Read Messages", "Read messages from rooms", "medium"),
      def("matrix.send.messages", "matrix", "Send Messages", "Send messages to rooms on your behalf", "high"),
      def("matrix.read.state", "matrix", "Read Room State", "Read room settings and member list", "low"),
      def("matrix.write.state", "matrix", "Modify Room Settings", "Change room settings and state", "high"),
      def("matrix.read.rooms", "matrix", "List Rooms", "List rooms you participate in and read their metadata", "low"),
      def("matrix.read.account_data", "matrix", "Read Account Data", "Read your account settings and preferences", "medium"),
      def("matrix.write.account_data", "matrix", "Write Account Data", "Modify your account settings", "high"),
      def("matrix.user.profile", "matrix", "User Profile", "Access your user profile information", "low"),
      def("crypto.read", "crypto", "Read Public Keys", "Read public keys of users and devices", "low"),
      def("crypto.verify", "crypto", "Verify Signatures", "Verify signatures and user verification status", "low"),
      def("crypto.sign", "crypto", "Sign Data", "Sign data with device key (requires user confirmation)", "medium"),
      def("crypto.encrypt", "crypto", "Encrypt Data", "Encrypt data for rooms user is member of", "medium"),
      def("crypto.decrypt", "crypto", "Decrypt Data", "Decrypt data from rooms (sensitive operation)", "high"),
      def("crypto.keys.public", "crypto", "Access Public Keys", "Access public device keys for verification UI", "medium"),
      def("crypto.keys.private", "crypto", "Access Private Keys", "Access private keys (almost never granted)", "critical"),
      def("crypto.secureStore", "crypto", "Secure Storage", "Use encrypted local storage for app secrets", "medium"),
      def("ui.notifications", "ui", "Notifications", "Show desktop notifications", "low"),
      def("ui.fullscreen", "ui", "Fullscreen", "Enter fullscreen mode", "low", true),
      def("ui.clipboard", "ui", "Clipboard", "Read and write clipboard content", "medium"),
      def("ui.camera", "ui", "Camera", "Access device camera", "high"),
      def("ui.microphone", "ui", "Microphone", "Access device microphone", "high"),
      def("system.background", "system", "Background Execution", "Run in background when not visible", "medium"),
      def("system.autostart", "system", "Auto-start", "Start automatically on login", "low"),
      def("client.voice.write", "client", "Register Voice Provider", "Register as a VoIP provider in the client", "high"),
      def("client.theme.write", "client", "Apply Theme", "Apply theme customizations in the client", "medium"),
      def("client.sounds.write", "client", "Configure Sounds", "Configure notification sounds in the client", "low"),
      def("client.inline_panel", "client", "Inline Panel", "Register inline panel in chat header for contextual actions", "medium"),
      def("network.gateway", "network", "Gateway Access", "Access authenticated Gateway API for app backends", "medium"),
  };
  return all;
}

// Kept by hand, not derived from the definitions: a definition with a new category needs an entry
// here as well.
const QStringList &PERMISSION_CATEGORIES() {
  static const QStringList all = {QStringLiteral("user"),   QStringLiteral("network"), QStringLiteral("storage"),
                                  QStringLiteral("matrix"), QStringLiteral("crypto"),  QStringLiteral("ui"),
                                  QStringLiteral("system"), QStringLiteral("client")};
  return all;
}

// An unknown id gives nullopt, which hasPermission turns into a refusal and groupForInstall into a
// skipped entry.
std::optional<HVSysPermissionInfo> getPermissionInfo(const QString &id) {
  for (const auto &p : PERMISSION_DEFINITIONS())
    if (p.id == id)
      return p;
  return std::nullopt;
}

QList<HVSysPermissionInfo> getPermissionsByCategory(const QString &category) {
  QList<HVSysPermissionInfo> out;
  for (const auto &p : PERMISSION_DEFINITIONS())
    if (p.category == category)
      out << p;
  return out;
}

QString riskColour(const QString &risk) {
  if (risk == QLatin1String("low"))
    return QStringLiteral("#22c55e");
  if (risk == QLatin1String("medium"))
    return QStringLiteral("#f59e0b");
  if (risk == QLatin1String("critical"))
    return QStringLiteral("#dc2626");
  // "high" and any unknown word end here, so a mistyped risk is shown as high rather than as
  // harmless.
  return QStringLiteral("#ef4444");
}

HVSysPermissionsStore &HVSysPermissionsStore::instance() {
  // Allocated once and never deleted, so the store is not torn down at exit while other static
  // objects may still use it.
  static auto *store = new HVSysPermissionsStore(&KvStore::instance());
  return *store;
}

HVSysPermissionsStore::HVSysPermissionsStore(KvStore *kv, QObject *parent)
    : QObject(parent), m_kv(kv), m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  load();
  // Another window of the profile changed the grants: read them again.
  connect(m_kv, &KvStore::externalChange, this, [this](const QString &key, bool cleared) {
    // A cleared store affects the grants whatever the key says; otherwise only a change to this
    // store's own key matters.
    if (!cleared && key != QLatin1String(STORAGE_KEY))
      return;
    // The apps known before the reload are added to those known after it, so an app whose records
    // vanished is told too. With A and B before and B and C after, all three get a signal.
    const auto before = m_permissions.keys();
    load();
    QStringList apps = m_permissions.keys();
    for (const auto &a : before)
      if (!apps.contains(a))
        apps << a;
    for (const auto &a : apps)
      emit changed(a);
  });
}

void HVSysPermissionsStore::load() {
  // Emptied first, so missing or unreadable text leaves no records instead of the old ones, and
  // checks then fall back to the catalogue's defaults.
  m_permissions.clear();
  const auto text = m_kv->getItem(QString::fromLatin1(STORAGE_KEY));
  if (!text)
    return;
  QJsonParseError error{};
  const auto doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    hv::log::createLogger(QStringLiteral("RU Zav Permissions")).warn(QStringLiteral("Stored permissions unreadable, starting empty"));
    return;
  }
  // Follows the nesting that save() writes. A missing level reads as an empty object, so the loops
  // below simply do nothing.
  const auto apps = doc.object().value(QStringLiteral("state")).toObject().value(QStringLiteral("permissions")).toObject();
  for (auto a = apps.begin(); a != apps.end(); ++a) {
    const auto records = a.value().toObject();
    for (auto r = records.begin(); r != records.end(); ++r) {
      const auto o = r.value().toObject();
      PermissionGrant g;
      // The ids come from the object keys; the appId and permission fields that save() puts inside
      // each record are not read.
      g.appId = a.key();
      g.permission = r.key();
      g.status = o.value(QStringLiteral("status")).toString();
      if (o.value(QStringLiteral("grantedAt")).isDouble())
        g.grantedAt = static_cast<qint64>(o.value(QStringLiteral("grantedAt")).toDouble());
      if (o.value(QStringLiteral("expiresAt")).isDouble())
        g.expiresAt = static_cast<qint64>(o.value(QStringLiteral("expiresAt")).toDouble());
      // A record without a status is dropped and so counts as not requested. An app's entry is
      // created only once it has a usable record.
      if (!g.status.isEmpty())
        m_permissions[g.appId].insert(g.permission, g);
    }
  }
}

void HVSysPermissionsStore::save() {
  QJsonObject apps;
  for (auto a = m_permissions.cbegin(); a != m_permissions.cend(); ++a) {
    QJsonObject records;
    for (const auto &g : a.value()) {
      QJsonObject o{{QStringLiteral("appId"), g.appId}, {QStringLiteral("permission"), g.permission}, {QStringLiteral("status"), g.status}};
      // Doubles hold whole numbers exactly up to 2^53, far above present-day times in
      // milliseconds, so the times survive the round trip through load().
      if (g.grantedAt)
        o.insert(QStringLiteral("grantedAt"), static_cast<double>(*g.grantedAt));
      if (g.expiresAt)
        o.insert(QStringLiteral("expiresAt"), static_cast<double>(*g.expiresAt));
      records.insert(g.permission, o);
    }
    apps.insert(a.key(), records);
  }
  // load() reads only the permissions under `state`; the version is written but not checked.
  const QJsonObject root{{QStringLiteral("state"), QJsonObject{{QStringLiteral("permissions"), apps}}}, {QStringLiteral("version"), 0}};
  m_kv->setItem(QString::fromLatin1(STORAGE_KEY), QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

// Replaces an existing record for the same app and permission. Saving comes before the signal, so
// a listener finds the new state both in memory and in the key-value store.
void HVSysPermissionsStore::put(const PermissionGrant &grant) {
  m_permissions[grant.appId].insert(grant.permission, grant);
  save();
  emit changed(grant.appId);
}

// Without expiresAt the grant does not expire. Granting again replaces the earlier grant time and
// expiry, so a timed grant can become a lasting one.
void HVSysPermissionsStore::grantPermission(const QString &appId, const QString &permission, std::optional<qint64> expiresAt) {
  put(PermissionGrant{appId, permission, PERMISSION_GRANTED, m_now(), expiresAt});
}

// The denial is stored as a record because a record outweighs the catalogue's default: once
// storage.read is denied, hasPermission returns false although it is granted by default. Earlier
// times are dropped.
void HVSysPermissionsStore::denyPermission(const QString &appId, const QString &permission) {
  put(PermissionGrant{appId, permission, PERMISSION_DENIED, std::nullopt, std::nullopt});
}

void HVSysPermissionsStore::revokePermission(const QString &appId, const QString &permission) {
  auto app = m_permissions.find(appId);
  if (app == m_permissions.end() || !app->contains(permission))
    return;
  // Only the status changes, so unlike a denial a revoked record keeps its grant time and expiry.
  PermissionGrant g = app->value(permission);
  g.status = PERMISSION_REVOKED;
  put(g);
}

void HVSysPermissionsStore::revokeAllPermissions(const QString &appId) {
  auto app = m_permissions.find(appId);
  if (app == m_permissions.end() || app->isEmpty())
    return;
  // The records are changed in place by reference, so the whole app needs one save and one signal
  // instead of one of each per permission.
  for (auto &g : *app)
    g.status = PERMISSION_REVOKED;
  save();
  emit changed(appId);
}

void HVSysPermissionsStore::grantDefaultPermissions(const QString &appId) {
  // Read once, so that all default grants carry the same time.
  const qint64 now = m_now();
  // Covers user.profile.read, storage.read, storage.write and ui.fullscreen. The insert replaces
  // an earlier record for these ids, even a denied one; records for other permissions stay.
  for (const auto &p : PERMISSION_DEFINITIONS())
    if (p.defaultGranted)
      m_permissions[appId].insert(p.id, PermissionGrant{appId, p.id, PERMISSION_GRANTED, now, std::nullopt});
  save();
  emit changed(appId);
}

// Carries an app's records over to a new id. The old id loses its records in any case, and both
// ids are signalled because the answers for both can change.
void HVSysPermissionsStore::moveAppPermissions(const QString &from, const QString &to) {
  if (from == to || !m_permissions.contains(from))
    return;
  const auto records = m_permissions.take(from);
  // Records already under the new id win as a whole: the old ones are then discarded, not merged
  // in.
  if (!m_permissions.contains(to)) {
    auto &moved = m_permissions[to];
    // Each record is copied so that its appId can be rewritten; it has to match the key it is
    // stored under, since put() and save() use it.
    for (PermissionGrant g : records) {
      g.appId = to;
      moved.insert(g.permission, g);
    }
  }
  save();
  emit changed(from);
  emit changed(to);
}

bool HVSysPermissionsStore::hasPermission(const QString &appId, const QString &permission) const {
  const auto app = m_permissions.constFind(appId);
  // Without a record the catalogue decides: storage.read gives true, ui.camera false, and an id
  // not in the catalogue false.
  if (app == m_permissions.cend() || !app->contains(permission)) {
    const auto info = getPermissionInfo(permission);
    return info && info->defaultGranted;
  }
  // Expiry is judged at each check and not written back, so an expired grant is refused here while
  // its stored status still says granted.
  return app->constFind(permission)->status == PERMISSION_GRANTED && !isPermissionExpired(appId, permission);
}

// Reports the stored status only, ignoring expiry and defaults: storage.read without a record is
// "not requested" here although hasPermission returns true for it.
QString HVSysPermissionsStore::getPermissionStatus(const QString &appId, const QString &permission) const {
  const auto app = m_permissions.constFind(appId);
  if (app == m_permissions.cend() || !app->contains(permission))
    return PERMISSION_NOT_REQUESTED;
  return app->value(permission).status;
}

QList<PermissionGrant> HVSysPermissionsStore::getAppPermissions(const QString &appId) const {
  QList<PermissionGrant> out = m_permissions.value(appId).values();
  // The hash yields its values in no fixed order; sorting by permission id gives callers the same
  // list each time.
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.permission < b.permission; });
  return out;
}

bool HVSysPermissionsStore::isPermissionExpired(const QString &appId, const QString &permission) const {
  const auto app = m_permissions.constFind(appId);
  if (app == m_permissions.cend() || !app->contains(permission))
    return false;
  const auto g = app->value(permission);
  // The last moment still counts as valid: with expiresAt 1000 the grant holds at 1000 and has
  // expired at 1001. A grant without expiresAt does not expire.
  return g.expiresAt && m_now() > *g.expiresAt;
}

// Both conditions are needed: a default grant such as storage.read has no effect for an app that
// did not declare it.
bool isEffective(const QStringList &declared, const HVSysPermissionsStore &store, const QString &appId, const QString &permission) {
  return declared.contains(permission) && store.hasPermission(appId, permission);
}

} // namespace hv::apps

namespace hv::apps {

// Groups appear in the order in which their category is first met, and permissions keep their
// order within a group. The ids ui.camera, network.fetch, ui.clipboard give "ui" with camera and
// clipboard, then "network" with fetch. Unknown and repeated ids are skipped.
QList<PermissionGroup> groupForInstall(const QStringList &ids) {
  static const QHash<QString, QString> icons = {{QStringLiteral("network"), QStringLiteral("globe")},
                                                {QStringLiteral("storage"), QStringLiteral("database")},
                                                {QStringLiteral("matrix"), QStringLiteral("message-circle")},
                                                {QStringLiteral("crypto"), QStringLiteral("key")},
                                                {QStringLiteral("client"), QStringLiteral("zap")}};
  QList<PermissionGroup> groups;
  QStringList seen;
  for (const QString &id : ids) {
    const auto info = getPermissionInfo(id);
    if (!info || seen.contains(id))
      continue;
    seen << id;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const PermissionGroup &g) { return g.category == info->category; });
    if (group == groups.end()) {
      // Categories without an icon of their own, namely user, ui and system, get the shield.
      groups.append(PermissionGroup{info->category, icons.value(info->category, QStringLiteral("shield")), {}});
      // Appending can move the list's storage, so the iterator is taken again before it is used
      // below.
      group = std::prev(groups.end());
    }
    group->permissions << *info;
  }
  return groups;
}

} // namespace hv::apps
