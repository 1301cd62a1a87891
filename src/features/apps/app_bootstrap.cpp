/*
 * Rewrites the installed-apps document in account data at start-up. Each job has a pure step,
 * which takes the document and returns a new one or nothing, and a driver that writes the result
 * through the port and copies it into the store only once the write succeeded. Every write
 * replaces the whole document, so the two jobs must run one after the other, migration first:
 * seeding ahead of it would add a fresh record under a current ID, and the migration would then
 * keep that one and drop the user's legacy record.
 */
#include "features/apps/app_bootstrap.h"

#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/bundle_ids.h"
#include "features/apps/permissions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace hv::apps {

const QString BOOTSTRAP_VERSION_TYPE = QStringLiteral("halvion.sys.bootstrap_version");

namespace {
const hv::log::levelled::Logger &migrationLog() {
  static const auto l = hv::log::levelled::createLogger(QStringLiteral("RU Zav migration"));
  return l;
}
const hv::log::levelled::Logger &bootstrapLog() {
  static const auto l = hv::log::levelled::createLogger(QStringLiteral("RU Zav bootstrap"));
  return l;
}

// Anything but an array gives an empty list, and entries that are not strings are dropped. Order
// and duplicates stay.
QStringList idList(const QJsonValue &v) {
  QStringList out;
  for (const QJsonValue &x : v.toArray())
    if (x.isString())
      out << x.toString();
  return out;
}

// The whole document as every write sends it: the three fields, a version and the update time.
QJsonObject document(const QJsonObject &apps, const QStringList &pinned, const QStringList &archived, qint64 now) {
  // Built from the arguments alone, so a top-level field beyond these five does not survive a
  // write.
  return {{QStringLiteral("apps"), apps},
          {QStringLiteral("pinnedAppIds"), QJsonArray::fromStringList(pinned)},
          {QStringLiteral("archivedAppIds"), QJsonArray::fromStringList(archived)},
          {QStringLiteral("version"), 1},
          {QStringLiteral("updatedAt"), now}};
}

// IDs without a pair stay as they are. A mapping can make two entries equal; the first position
// wins, so [a, c, b] with a → b becomes [b, c].
QStringList remapped(const QStringList &ids, const QHash<QString, QString> &pairs) {
  QStringList out;
  for (const QString &id : ids) {
    const QString mapped = pairs.value(id, id);
    if (!out.contains(mapped))
      out << mapped;
  }
  return out;
}

struct FirstPartyApp {
  const char *id, *name, *description;
};
// Table order sets the order numbers: an empty document gets 1 to 4. A new row reaches accounts
// already flagged only if CURRENT_BOOTSTRAP_VERSION is raised, which also brings back first-party
// apps the user removed.
constexpr FirstPartyApp FIRST_PARTY_APPS[] = {
    {"halvion.browser", "Browser", "Sandboxed web browser running as a first-party RU Zav app."},
    {"halvion.tor", "Tor", "Tor browser routed through the Halvion RU Zav gateway."},
    {"halvion.ai", "AI", "AI assistant connected to user-configured LLM providers."},
    {"halvion.store", "Store", "Browse, install and manage signed RU Zav apps."},
};
} // namespace

std::optional<LegacyMigration> migrateLegacyBundleIds(const QJsonObject &content, const HvSysConfig &config, qint64 now) {
  const QJsonObject apps = content.value(QLatin1String("apps")).toObject();
  const QStringList keys = apps.keys();
  // Only the keys of `apps` count: a legacy ID found just in the pinned or archived list neither
  // starts a migration nor gets remapped by one.
  if (std::none_of(keys.begin(), keys.end(), isLegacyBundleId))
    return std::nullopt;
  LegacyMigration m;
  QHash<QString, QString> pairs;
  for (auto it = apps.begin(); it != apps.end(); ++it)
    if (const auto mapped = mapLegacyBundleId(it.key())) {
      // The list keeps the order for moving records and grants; the hash serves the lookups in the
      // ID lists.
      m.pairs.append({it.key(), *mapped});
      pairs.insert(it.key(), *mapped);
    }
  QJsonObject migrated = apps;
  for (const auto &[from, to] : m.pairs) {
    // A record already under the current ID wins, and the legacy one is simply dropped. Otherwise
    // the legacy record is copied with its other fields, such as its order, and only ID, author
    // and icon are rewritten.
    if (!migrated.contains(to)) {
      QJsonObject record = apps.value(from).toObject();
      record.insert(QStringLiteral("id"), to);
      record.insert(QStringLiteral("author"), normalizeBundleAuthor(record.value(QLatin1String("author")).toString()));
      record.insert(QStringLiteral("icon"), getIconUrl(config, to));
      migrated.insert(to, record);
    }
    // Runs in both cases. The mapping must therefore not return its own key, or the only record
    // would go.
    migrated.remove(from);
  }
  m.content = document(migrated, remapped(idList(content.value(QLatin1String("pinnedAppIds"))), pairs),
                       remapped(idList(content.value(QLatin1String("archivedAppIds"))), pairs), now);
  return m;
}

// Fractions are cut off: 0.9 counts as 0, so seeding runs.
int bootstrapVersion(const QJsonObject &flag) {
  const QJsonValue v = flag.value(QLatin1String("version"));
  return v.isDouble() && std::isfinite(v.toDouble()) ? static_cast<int>(v.toDouble()) : 0;
}

std::optional<QJsonObject> seedFirstPartyApps(const QJsonObject &content, const HvSysConfig &config, qint64 now) {
  QJsonObject apps = content.value(QLatin1String("apps")).toObject();
  qint64 order = 0;
  // With existing orders 3 and 7 the first added app gets 8. Records without a numeric order are
  // passed over, and negative ones never lower the start of 0.
  for (const QJsonValue &app : apps) {
    const QJsonValue o = app.toObject().value(QLatin1String("order"));
    if (o.isDouble())
      order = std::max(order, static_cast<qint64>(o.toDouble()));
  }
  bool added = false;
  for (const FirstPartyApp &def : FIRST_PARTY_APPS) {
    const QString id = QString::fromLatin1(def.id);
    if (apps.contains(id))
      continue;
    InstalledApp app;
    app.id = id;
    app.name = QString::fromLatin1(def.name);
    app.version = QStringLiteral("0.1.0");
    app.type = QStringLiteral("standalone");
    app.icon = getIconUrl(config, id);
    app.author = FIRST_PARTY_AUTHOR;
    app.description = QString::fromLatin1(def.description);
    app.installedAt = now;
    app.order = ++order;
    apps.insert(id, app.toJson());
    added = true;
  }
  if (!added)
    return std::nullopt;
  return document(apps, idList(content.value(QLatin1String("pinnedAppIds"))),
                  idList(content.value(QLatin1String("archivedAppIds"))), now);
}

void migrateLegacyGrants(HVSysPermissionsStore &grants, const QList<QPair<QString, QString>> &pairs) {
  for (const auto &[from, to] : pairs)
    grants.moveAppPermissions(from, to);
}

void maybeMigrateLegacyBundleIds(AccountDataPort *port, InstalledAppsStore *store, HVSysPermissionsStore *grants,
                                 std::function<void(bool)> done) {
  const HvSysConfig &config = HVSYS_CONFIG();
  const auto m = migrateLegacyBundleIds(port->getAccountData(config.ACCOUNT_DATA_TYPE), config,
                                        QDateTime::currentMSecsSinceEpoch());
  if (!m)
    return done(false);
  // Copied out because the write may finish after this function has returned. `store` and `grants`
  // are captured as bare pointers and must live until then.
  const QJsonObject content = m->content;
  const auto pairs = m->pairs;
  port->setAccountData(config.ACCOUNT_DATA_TYPE, content, [store, grants, content, pairs, done](bool ok) {
    // After a failed write neither store nor grants are touched, so both still match the old
    // document and the next start can retry.
    if (!ok) {
      migrationLog().error(QStringLiteral("Failed to persist migrated bundle IDs:"));
      return done(false);
    }
    store->syncFromAccountData(content);
    if (grants)
      migrateLegacyGrants(*grants, pairs);
    const auto count = pairs.size();
    migrationLog().info(QStringLiteral("Remapped %1 legacy bundle IDs").arg(count));
    done(true);
  });
}

void maybeBootstrapFirstPartyApps(AccountDataPort *port, InstalledAppsStore *store, std::function<void()> done) {
  if (bootstrapVersion(port->getAccountData(BOOTSTRAP_VERSION_TYPE)) >= CURRENT_BOOTSTRAP_VERSION)
    return done();
  const HvSysConfig &config = HVSYS_CONFIG();
  // Ends both successful paths. `done` runs even when the flag cannot be written; the next start
  // then only goes through the seeding again.
  auto writeFlag = [port, done] {
    const QJsonObject flag{{QStringLiteral("version"), CURRENT_BOOTSTRAP_VERSION},
                           {QStringLiteral("completedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    port->setAccountData(BOOTSTRAP_VERSION_TYPE, flag, [done](bool ok) {
      if (!ok)
        bootstrapLog().error(QStringLiteral("Failed to persist bootstrap version flag:"));
      done();
    });
  };
  const auto seeded = seedFirstPartyApps(port->getAccountData(config.ACCOUNT_DATA_TYPE), config,
                                         QDateTime::currentMSecsSinceEpoch());
  if (!seeded)
    return writeFlag();
  const QJsonObject content = *seeded;
  // The document goes first and the flag second: the other way round, a failure in between would
  // leave an account marked as seeded without its apps.
  port->setAccountData(config.ACCOUNT_DATA_TYPE, content, [store, content, writeFlag, done](bool ok) {
    if (!ok) {
      // No flag: the next start tries again.
      bootstrapLog().error(QStringLiteral("Failed to seed first-party apps:"));
      return done();
    }
    store->syncFromAccountData(content);
    writeFlag();
  });
}

} // namespace hv::apps
