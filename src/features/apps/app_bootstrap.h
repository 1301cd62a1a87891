// Start-up work on the installed-apps document: moving bundle IDs of the legacy publisher
// namespaces to the current one (safe on every start), and seeding the first-party apps once
// per account (a flag in account data, so an app the user removed is not seeded again).
#pragma once

#include "features/apps/hvsys_config.h"
#include "features/apps/installed_apps.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>

namespace hv::apps {

class HVSysPermissionsStore;

constexpr int CURRENT_BOOTSTRAP_VERSION = 1;
extern const QString BOOTSTRAP_VERSION_TYPE; // "halvion.sys.bootstrap_version"

struct LegacyMigration {
  QList<QPair<QString, QString>> pairs; // legacy ID → current ID, one per legacy key of `apps`
  QJsonObject content;                  // the migrated document
};
// None when no key of `apps` is a legacy ID. Keys are taken in sorted order, so of two legacy
// IDs that map to the same current ID the first in that order is kept.
std::optional<LegacyMigration> migrateLegacyBundleIds(const QJsonObject &content, const HvSysConfig &config, qint64 now);

// The seeding flag's version; anything but a finite number counts as 0.
int bootstrapVersion(const QJsonObject &flag);
// The document with the missing first-party apps added after the largest existing order; none
// when all of them are present.
std::optional<QJsonObject> seedFirstPartyApps(const QJsonObject &content, const HvSysConfig &config, qint64 now);

// This device's permission grants follow each remapped ID through the open grant store (so no
// store of this process keeps the old IDs): moved when the new ID has none, the old records
// dropped. Written back only when something changed.
void migrateLegacyGrants(HVSysPermissionsStore &grants, const QList<QPair<QString, QString>> &pairs);

// Both write through `port` and then put what they wrote into `store`; `done` runs once. The
// migration then moves the grants in `grants` when given.
void maybeMigrateLegacyBundleIds(AccountDataPort *port, InstalledAppsStore *store, HVSysPermissionsStore *grants,
                                 std::function<void(bool migrated)> done);
void maybeBootstrapFirstPartyApps(AccountDataPort *port, InstalledAppsStore *store, std::function<void()> done);

} // namespace hv::apps
