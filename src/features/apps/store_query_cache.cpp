/*
 * Holds the one cache object of the process and builds the key lists under which its entries are
 * stored.
 */
#include "features/apps/store_query_cache.h"

namespace hv::apps {

StoreQueryCache &StoreQueryCache::instance() {
  static StoreQueryCache cache;
  return cache;
}

QStringList appsQueryKey() { return {QStringLiteral("hvsys"), QStringLiteral("app-store"), QStringLiteral("apps")}; }
QStringList categoriesQueryKey() {
  return {QStringLiteral("hvsys"), QStringLiteral("app-store"), QStringLiteral("categories")};
}
QStringList recommendedQueryKey(int limit) {
  // The limit is part of the key, so answers fetched with different limits are kept as separate
  // entries.
  return {QStringLiteral("hvsys"), QStringLiteral("app-store"), QStringLiteral("recommended"), QString::number(limit)};
}
QStringList webAppsQueryKey() { return {QStringLiteral("hvsys"), QStringLiteral("app-store"), QStringLiteral("web-apps")}; }

} // namespace hv::apps
