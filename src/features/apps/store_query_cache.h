// The catalogue's list queries (apps, categories, recommended picks, community WebApps) as the
// views keep them: one answer per key, shared by every view of the process, fresh for
// STORE_STALE_TIME_MS. Failures are never kept, so a retry always asks the service.
#pragma once

#include "core/result.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <any>
#include <optional>

namespace hv::apps {

constexpr qint64 STORE_STALE_TIME_MS = 300000;

class StoreQueryCache {
public:
  static StoreQueryCache &instance();

  // Keys begin "hvsys", "app-store" and name the query (and its parameters).
  template <typename T> std::optional<T> get(const QStringList &key, qint64 nowMs) const {
    const auto it = m_entries.constFind(key.join(QLatin1Char('/')));
    if (it == m_entries.constEnd() || nowMs - it->storedAt >= STORE_STALE_TIME_MS)
      return std::nullopt;
    if (const T *value = std::any_cast<T>(&it->value))
      return *value;
    return std::nullopt;
  }
  template <typename T> void put(const QStringList &key, T value, qint64 nowMs) {
    m_entries.insert(key.join(QLatin1Char('/')), Entry{std::move(value), nowMs});
  }

private:
  struct Entry {
    std::any value;
    qint64 storedAt = 0;
  };
  QHash<QString, Entry> m_entries;
};

// Answers from the cache while it holds a fresh answer for `key`, otherwise runs `fetch` and
// keeps its answer when it succeeded.
template <typename T, typename Fetch, typename Deliver> void cachedQuery(const QStringList &key, Fetch fetch, Deliver deliver) {
  if (auto hit = StoreQueryCache::instance().get<T>(key, QDateTime::currentMSecsSinceEpoch()))
    return deliver(Result<T>(std::move(*hit)));
  fetch([key, deliver](Result<T> r) {
    if (r.ok())
      StoreQueryCache::instance().put(key, r.value(), QDateTime::currentMSecsSinceEpoch());
    deliver(std::move(r));
  });
}

// The keys of the four cached queries.
QStringList appsQueryKey();
QStringList categoriesQueryKey();
QStringList recommendedQueryKey(int limit);
QStringList webAppsQueryKey();

} // namespace hv::apps
