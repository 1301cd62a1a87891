// AsyncRunner: only the newest request reaches the state; older callers are told their
// request was replaced; results after the owner is gone are dropped.
#include "core/async_state.h"

#include <QtTest>

using namespace hv;

// Most tests here store the Done callback instead of calling it at once, which lets them decide
// when, and in which order, requests finish without threads or timers.
class AsyncStateTest : public QObject {
  Q_OBJECT
  using Runner = AsyncRunner<int>;

private slots:
  void statusNames() {
    QCOMPARE(asyncStatusName(AsyncStatus::Idle), QStringLiteral("idle"));
    QCOMPARE(asyncStatusName(AsyncStatus::Loading), QStringLiteral("loading"));
    QCOMPARE(asyncStatusName(AsyncStatus::Success), QStringLiteral("success"));
    QCOMPARE(asyncStatusName(AsyncStatus::Error), QStringLiteral("error"));
  }

  // Two requests; `order` says which finishes first ("old" or "new").
  void replacement_data() {
    QTest::addColumn<QString>("order");
    QTest::newRow("older finishes last") << "new";
    QTest::newRow("older finishes first") << "old";
  }
  // Starts two requests before finishing either. Both rows must end alike: the older caller gets
  // the replacement error, the newer one gets 2, and the state holds 2.
  void replacement() {
    QFETCH(QString, order);
    QList<AsyncStatus> seen;
    // The observer logs each state change, so a stale result that showed up briefly would be
    // caught even if the final state were right. The expected log has one Loading per run and a
    // single Success.
    Runner runner([&](const AsyncState<int> &s) { seen.append(s.status); });
    Runner::Done finishOld, finishNew;
    std::optional<Result<int>> oldResult, newResult;
    runner.run([&](Runner::Done d) { finishOld = d; }, [&](Result<int> r) { oldResult = r; });
    runner.run([&](Runner::Done d) { finishNew = d; }, [&](Result<int> r) { newResult = r; });
    QCOMPARE(runner.state().status, AsyncStatus::Loading);
    if (order == "new") {
      finishNew(2);
      finishOld(1);
    } else {
      // The older request finishes while the newer one is still running; its 1 must not turn the
      // state from Loading to Success.
      finishOld(1);
      finishNew(2);
    }
    QVERIFY(oldResult && !oldResult->ok());
    QCOMPARE(oldResult->error().message, QStringLiteral("AsyncCallbackHook: Request replaced!"));
    QVERIFY(newResult && newResult->ok());
    QCOMPARE(runner.state().status, AsyncStatus::Success);
    QCOMPARE(*runner.state().data, 2);
    // The old result never reached the state.
    QCOMPARE(seen, (QList<AsyncStatus>{AsyncStatus::Loading, AsyncStatus::Loading, AsyncStatus::Success}));
  }

  // Done is called inside run here, so the state is already settled when run returns. The second
  // run checks that a success clears the earlier error, just as the failure left no data.
  void errorState() {
    Runner runner;
    runner.run([](Runner::Done d) { d(Error::make(QStringLiteral("boom"))); });
    QCOMPARE(runner.state().status, AsyncStatus::Error);
    QCOMPARE(runner.state().error->message, QStringLiteral("boom"));
    QVERIFY(!runner.state().data);
    runner.run([](Runner::Done d) { d(7); });
    QCOMPARE(runner.state().status, AsyncStatus::Success);
    QVERIFY(!runner.state().error);
  }

  // The stored Done outlives the runner, which is destroyed at the end of the inner block. Calling
  // it afterwards must neither touch the runner nor reach the caller's callback.
  void resultAfterOwnerClosedIsDropped() {
    Runner::Done late;
    bool callerCalled = false;
    {
      Runner runner;
      runner.run([&](Runner::Done d) { late = d; }, [&](Result<int>) { callerCalled = true; });
    }
    late(5); // must not touch the destroyed runner
    QVERIFY(!callerCalled);
  }

  // After a reset the late finish(1) must leave the state Idle, yet the caller still gets an
  // answer, as an error, so nobody waits forever.
  void resetFailsRunningRequest() {
    Runner runner;
    Runner::Done finish;
    std::optional<Result<int>> result;
    runner.run([&](Runner::Done d) { finish = d; }, [&](Result<int> r) { result = r; });
    runner.reset();
    QCOMPARE(runner.state().status, AsyncStatus::Idle);
    finish(1);
    QCOMPARE(runner.state().status, AsyncStatus::Idle);
    QVERIFY(result && !result->ok());
  }
};

QTEST_GUILESS_MAIN(AsyncStateTest)
#include "test_async_state.moc"
