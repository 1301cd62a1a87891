// The views' cache of the catalogue's list queries: fresh for five minutes, one answer per key,
// failures never kept.
#include "features/apps/store_query_cache.h"

#include <QTest>

using namespace hv::apps;

class TestStoreQueryCache : public QObject {
  Q_OBJECT
private slots:
  void freshForFiveMinutes() {
    StoreQueryCache cache;
    cache.put(appsQueryKey(), QStringList{QStringLiteral("a")}, 1000);
    QCOMPARE(cache.get<QStringList>(appsQueryKey(), 1000 + STORE_STALE_TIME_MS - 1), QStringList{QStringLiteral("a")});
    QVERIFY(!cache.get<QStringList>(appsQueryKey(), 1000 + STORE_STALE_TIME_MS));
    // Each query and each limit has its own answer; a value of another type is no answer.
    cache.put(recommendedQueryKey(6), QStringList{QStringLiteral("six")}, 1000);
    QVERIFY(!cache.get<QStringList>(recommendedQueryKey(3), 1000));
    QVERIFY(!cache.get<QStringList>(categoriesQueryKey(), 1000));
    QVERIFY(!cache.get<int>(recommendedQueryKey(6), 1000));
    QCOMPARE(recommendedQueryKey(6).join(QLatin1Char('/')), QStringLiteral("hvsys/app-store/recommended/6"));
    QCOMPARE(webAppsQueryKey().join(QLatin1Char('/')), QStringLiteral("hvsys/app-store/web-apps"));
  }

  void answersFromTheCacheAfterOneSuccess() {
    int fetches = 0;
    bool fail = true;
    QList<hv::Result<QStringList>> answers;
    auto query = [&] {
      cachedQuery<QStringList>(
          webAppsQueryKey(),
          [&](auto done) {
            ++fetches;
            if (fail)
              done(hv::Error::make(QStringLiteral("down"), QStringLiteral("network")));
            else
              done(QStringList{QStringLiteral("w")});
          },
          [&](hv::Result<QStringList> r) { answers << r; });
    };
    query();
    QCOMPARE(fetches, 1);
    QVERIFY(!answers.last().ok());
    fail = false;
    query(); // the failure was not kept
    QCOMPARE(fetches, 2);
    query();
    QCOMPARE(fetches, 2);
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers.last().value(), QStringList{QStringLiteral("w")});
  }
};

QTEST_GUILESS_MAIN(TestStoreQueryCache)
#include "test_store_query_cache.moc"
