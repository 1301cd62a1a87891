// The mini-app permission vocabulary and the grants made on this device. Grants are kept per
// device and app ID in the persistent key-value store under "hvsys-permissions"; records are
// never deleted, only set to "denied" or "revoked". Whether a permission is effective for a
// running app also needs its manifest's declaration (isEffective).
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace hv {
class KvStore;
}

namespace hv::apps {

struct HVSysPermissionInfo {
  QString id, category, name, description, risk;
  bool defaultGranted = false;
};

// Every permission, in the order the install dialog and category lists use.
const QList<HVSysPermissionInfo> &PERMISSION_DEFINITIONS();
// The categories, in the vocabulary's order.
const QStringList &PERMISSION_CATEGORIES();
std::optional<HVSysPermissionInfo> getPermissionInfo(const QString &id);
// The definitions of one category, in the vocabulary's order.
QList<HVSysPermissionInfo> getPermissionsByCategory(const QString &category);
// "#22c55e" low, "#f59e0b" medium, "#ef4444" high, "#dc2626" critical.
QString riskColour(const QString &risk);

// "not_requested" is never stored: it is the status of a permission without a record.
inline const QString PERMISSION_NOT_REQUESTED = QStringLiteral("not_requested");
inline const QString PERMISSION_GRANTED = QStringLiteral("granted");
inline const QString PERMISSION_DENIED = QStringLiteral("denied");
inline const QString PERMISSION_REVOKED = QStringLiteral("revoked");

struct PermissionGrant {
  QString appId, permission, status;
  std::optional<qint64> grantedAt;
  std::optional<qint64> expiresAt;
};

class HVSysPermissionsStore : public QObject {
  Q_OBJECT
public:
  static constexpr const char *STORAGE_KEY = "hvsys-permissions";
  // The grants of this profile (KvStore::instance()).
  static HVSysPermissionsStore &instance();
  // A store over `kv` (not owned); reads the stored form at once.
  explicit HVSysPermissionsStore(KvStore *kv, QObject *parent = nullptr);
  void setClock(std::function<qint64()> now) { m_now = std::move(now); }

  void grantPermission(const QString &appId, const QString &permission, std::optional<qint64> expiresAt = std::nullopt);
  void denyPermission(const QString &appId, const QString &permission);
  void revokePermission(const QString &appId, const QString &permission);
  void revokeAllPermissions(const QString &appId);
  // A granted record for every default-granted permission.
  void grantDefaultPermissions(const QString &appId);
  // The records of `from` become those of `to` (the bundle-ID migration); when `to` already has
  // records they stay and those of `from` are dropped. Nothing is written when `from` has none.
  void moveAppPermissions(const QString &from, const QString &to);

  bool hasPermission(const QString &appId, const QString &permission) const;
  QString getPermissionStatus(const QString &appId, const QString &permission) const;
  QList<PermissionGrant> getAppPermissions(const QString &appId) const;
  bool isPermissionExpired(const QString &appId, const QString &permission) const;

signals:
  // Any record of `appId` changed (here or in another process of the profile).
  void changed(const QString &appId);

private:
  void load();
  void save();
  void put(const PermissionGrant &grant);

  KvStore *m_kv;
  QHash<QString, QHash<QString, PermissionGrant>> m_permissions;
  std::function<qint64()> m_now;
};

// The rule every gated host API operation applies: declared in the app's manifest and held.
bool isEffective(const QStringList &declared, const HVSysPermissionsStore &store, const QString &appId,
                 const QString &permission);

} // namespace hv::apps

namespace hv::apps {

// The install dialog's list: the known permissions of `ids` grouped by category, groups in the
// order their first permission appears; unknown IDs are left out.
struct PermissionGroup {
  QString category;
  QString icon;
  QList<HVSysPermissionInfo> permissions;
};
QList<PermissionGroup> groupForInstall(const QStringList &ids);

} // namespace hv::apps
