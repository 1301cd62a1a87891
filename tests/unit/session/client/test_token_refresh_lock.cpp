// The cross-process token-refresh lease: take-over rules, release that never deletes another
// owner's lease, and the bounded wait of withTokenRefreshLock.
#include "session/client/token_refresh.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::client;

// Exercises the lease file directly and then the waiting lock built on it. The LeaseFile tests
// pass owner and time as arguments, so expiry is tested without sleeping. The withTokenRefreshLock
// tests run on real time: a holder gets a release function and keeps the lease until it calls it,
// while a waiter needs the event loop to run before it can try again or time out. Each test has
// its own temporary directory, so no lease leaks from one to the next.
class TestTokenRefreshLock : public QObject {
  Q_OBJECT
private slots:
  void acquire_data() {
    QTest::addColumn<QString>("existingOwner"); // "" = no lease
    QTest::addColumn<qlonglong>("expiresIn");   // relative to now
    QTest::addColumn<bool>("acquired");
    QTest::newRow("no lease") << "" << 0LL << true;
    QTest::newRow("expired lease of another") << "other" << -1LL << true;
    // The expiry moment itself already counts as expired: a lease is live only while its end lies
    // after now.
    QTest::newRow("lease expiring right now") << "other" << 0LL << true;
    QTest::newRow("live lease of another") << "other" << 30000LL << false;
    // An owner may take its own live lease again, and the check below shows that this renews it to
    // a full LEASE_MS from now.
    QTest::newRow("own live lease") << "me" << 30000LL << true;
  }
  void acquire() {
    QFETCH(QString, existingOwner);
    QFETCH(qlonglong, expiresIn);
    QFETCH(bool, acquired);
    QTemporaryDir dir;
    LeaseFile lease(dir.path(), QStringLiteral("halvion.matrix-token-refresh"));
    const qint64 now = 5000000;
    if (!existingOwner.isEmpty())
      QVERIFY(lease.write(existingOwner, now + expiresIn));
    QCOMPARE(lease.tryAcquire(QStringLiteral("me"), now), acquired);
    const auto rec = lease.read();
    QVERIFY(rec.has_value());
    if (acquired) {
      QCOMPARE(rec->first, QStringLiteral("me"));
      QCOMPARE(rec->second, now + LEASE_MS);
    } else {
      // A refused attempt must leave the holder's record in place.
      QCOMPARE(rec->first, existingOwner);
    }
  }

  void releaseKeepsTakenOverLease() {
    QTemporaryDir dir;
    LeaseFile a(dir.path(), QStringLiteral("lock"));
    LeaseFile b(dir.path(), QStringLiteral("lock")); // another process's view of the same files
    QVERIFY(a.tryAcquire(QStringLiteral("A"), 1000));
    // A's lease ran out; B takes over.
    QVERIFY(b.tryAcquire(QStringLiteral("B"), 1000 + LEASE_MS));
    // A still believes it holds the lease. Release has to compare the owner first, or it would
    // delete B's live lease and let a third party in.
    a.release(QStringLiteral("A"));
    QCOMPARE(b.read()->first, QStringLiteral("B"));
    b.release(QStringLiteral("B"));
    QVERIFY(!b.read().has_value());
  }

  // Two holders in one process behave like two processes: the second waits (in steps of
  // 75-149 ms) and runs once the first releases.
  void serialisesHolders() {
    QTemporaryDir dir;
    QObject ctx;
    LockOptions opts;
    opts.directory = dir.path();
    std::function<void()> releaseFirst;
    bool secondRan = false;
    // The callback only stores the release function, so the lease stays held after it returns.
    withTokenRefreshLock(&ctx, [&](std::function<void()> release) { releaseFirst = release; }, [](hv::Error) {}, opts);
    // No event loop has run yet, so a free lock must be granted within the call itself.
    QVERIFY(releaseFirst);
    QElapsedTimer t;
    t.start();
    withTokenRefreshLock(&ctx, [&](std::function<void()> release) {
      secondRan = true;
      release();
    }, [](hv::Error) { QFAIL("timed out"); }, opts);
    // With steps of at most 149 ms, 300 ms covers at least one retry that finds the lease still
    // held.
    QTest::qWait(300);
    QVERIFY(!secondRan);
    releaseFirst();
    releaseFirst(); // a second call is harmless
    QTRY_VERIFY_WITH_TIMEOUT(secondRan, 2000);
  }

  void timesOut() {
    QTemporaryDir dir;
    // The options below set no lock name, so this has to be the name withTokenRefreshLock uses by
    // default; under another name the lock would be free and the callback would run.
    LeaseFile other(dir.path(), QStringLiteral("halvion.matrix-token-refresh"));
    // The expiry is taken from the real clock, and the lease has to outlast the 400 ms wait, or
    // the waiter would take it over instead of timing out.
    QVERIFY(other.write(QStringLiteral("someone"), QDateTime::currentMSecsSinceEpoch() + LEASE_MS));
    QObject ctx;
    LockOptions opts;
    opts.directory = dir.path();
    opts.acquireTimeoutMs = 400;
    QString error;
    bool ran = false;
    withTokenRefreshLock(&ctx, [&](std::function<void()> release) { ran = true; release(); },
                         [&](hv::Error e) { error = e.message; }, opts);
    QTRY_COMPARE_WITH_TIMEOUT(error, QStringLiteral("Timed out waiting for token refresh lock"), 3000);
    QVERIFY(!ran);
    // A waiter that gives up must not touch the lease it was waiting for.
    QCOMPARE(other.read()->first, QStringLiteral("someone"));
  }
};

QTEST_GUILESS_MAIN(TestTokenRefreshLock)
#include "test_token_refresh_lock.moc"
