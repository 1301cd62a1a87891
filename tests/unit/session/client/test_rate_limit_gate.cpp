// The homeserver rate-limit gate: wait computation (hints, back-off, clamping), the shared
// state across answers, and which requests it holds.
#include "session/client/homeserver_fetch.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace hv::client;

// Checks how the wait after a 429 is computed, how successive answers move the gate, and which
// URLs the gate holds back. The table-driven wait cases call rateLimitWaitMs alone, while
// stateSequence feeds answers to a RateLimitState under a fake clock. The remaining tests go
// through HomeserverFetch, which works on a RateLimitState owned by the test. There afterAnswer
// has to run before beforeSend, because the answer closes the gate that the request then meets.
class TestRateLimitGate : public QObject {
  Q_OBJECT
private slots:
  void waitFor429_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("consecutive");
    QTest::addColumn<qlonglong>("expected");
    // Both hints are present and disagree (2.5 s against 9 s), so this row fixes the order: the
    // body wins over the header.
    QTest::newRow("body hint") << QByteArray(R"({"retry_after_ms": 2500})") << QByteArray("9") << 0 << 2500LL;
    QTest::newRow("zero hint falls to header") << QByteArray(R"({"retry_after_ms": 0})") << QByteArray("3") << 0 << 3000LL;
    QTest::newRow("string hint ignored") << QByteArray(R"({"retry_after_ms": "700"})") << QByteArray() << 1 << 10000LL;
    QTest::newRow("header seconds") << QByteArray("{}") << QByteArray(" 7 ") << 4 << 7000LL;
    QTest::newRow("bad header: back-off 0") << QByteArray("not json") << QByteArray("soon") << 0 << 5000LL;
    QTest::newRow("back-off 1") << QByteArray() << QByteArray() << 1 << 10000LL;
    QTest::newRow("back-off 2") << QByteArray() << QByteArray() << 2 << 20000LL;
    QTest::newRow("back-off 4") << QByteArray() << QByteArray() << 4 << 80000LL;
    // The back-off is 5 s doubled per earlier 429: 5 x 2^5 = 160 s, cut to the 120 s ceiling.
    QTest::newRow("back-off 5 clamps 160 s") << QByteArray() << QByteArray() << 5 << 120000LL;
    // 5000 x 2^30 would not fit in 32 bits; a long run of 429s must still give the plain 120 s
    // ceiling.
    QTest::newRow("exponent capped at 5") << QByteArray() << QByteArray() << 30 << 120000LL;
    QTest::newRow("hint 200 s clamped") << QByteArray(R"({"retry_after_ms": 200000})") << QByteArray() << 0 << 120000LL;
    QTest::newRow("hint 10 ms raised") << QByteArray(R"({"retry_after_ms": 10})") << QByteArray() << 0 << 1000LL;
    // A negative hint still counts as a hint: it is raised to the 1 s floor, whereas a zero hint
    // is passed over for the header.
    QTest::newRow("negative hint raised") << QByteArray(R"({"retry_after_ms": -50})") << QByteArray() << 0 << 1000LL;
    QTest::newRow("infinite header ignored") << QByteArray() << QByteArray("inf") << 0 << 5000LL;
  }
  void waitFor429() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, header);
    QFETCH(int, consecutive);
    QFETCH(qlonglong, expected);
    QCOMPARE(rateLimitWaitMs(body, header, consecutive), expected);
  }

  // Three bare 429s wait 5, 10, 20 s; a success in between starts over; the gate only moves out.
  void stateSequence() {
    qint64 now = 1000000;
    RateLimitState s;
    // The lambda reads the local by reference, so changing it later in the test moves the clock.
    s.now = [&] { return now; };
    // The wait uses the count before this answer is added: the first 429 computes with 0 and gets
    // 5 s, the third with 2 and gets 20 s.
    s.onAnswer(429, {}, {});
    QCOMPARE(s.rateLimitedUntil, now + 5000);
    s.onAnswer(429, {}, {});
    QCOMPARE(s.rateLimitedUntil, now + 10000);
    s.onAnswer(429, {}, {});
    QCOMPARE(s.rateLimitedUntil, now + 20000);
    QCOMPARE(s.consecutiveRateLimits, 3);
    // A short hint never pulls the gate closer; it still counts.
    s.onAnswer(429, R"({"retry_after_ms": 1500})", {});
    QCOMPARE(s.rateLimitedUntil, now + 20000);
    QCOMPARE(s.consecutiveRateLimits, 4);
    s.onAnswer(500, {}, {});
    QCOMPARE(s.consecutiveRateLimits, 4); // only successes reset
    s.onAnswer(200, {}, {});
    QCOMPARE(s.consecutiveRateLimits, 0);
    // Steps past the old deadline of 20 s. Without this the gate, which only moves out, would stay
    // there and hide the new 5 s wait.
    now += 60000;
    s.onAnswer(429, {}, {});
    QCOMPARE(s.rateLimitedUntil, now + 5000);
  }

  void oursOnly_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ours");
    QTest::newRow("sync") << "https://hs.example/_matrix/client/v3/sync" << true;
    QTest::newRow("query only") << "https://hs.example?x=1" << true;
    QTest::newRow("other host") << "https://media.example/file" << false;
    // Guards against a bare string-prefix match: this host begins with the whole of the
    // homeserver's name.
    QTest::newRow("longer host") << "https://hs.example.evil/_matrix" << false;
  }
  void oursOnly() {
    QFETCH(QString, url);
    QFETCH(bool, ours);
    RateLimitState s;
    HomeserverFetch f(QStringLiteral("https://hs.example/"), s);
    QCOMPARE(f.isOurs(QUrl(url)), ours);
  }

  // While the gate is closed, ours waits (at least until the end of the window) and others
  // pass at once; answers of other hosts never move the gate.
  void holdsOursReleasesOthers() {
    RateLimitState s;
    HomeserverFetch f(QStringLiteral("http://127.0.0.1:1"), s);
    matrix429(f, QStringLiteral("http://127.0.0.1:1/_matrix/client/v3/sync"), R"({"retry_after_ms": 1200})");
    f.afterAnswer(QUrl("http://other.example/x"), {429, R"({"retry_after_ms": 100000})", {}});
    // Had the other host's answer counted, the gate would be about 100 s away, since that hint is
    // below the 120 s ceiling.
    QVERIFY(s.rateLimitedUntil - s.currentTime() <= 1200);

    bool other = false;
    f.beforeSend(QUrl("http://other.example/x"), [&] { other = true; });
    QVERIFY(other);

    QElapsedTimer t;
    t.start();
    bool ours = false;
    f.beforeSend(QUrl("http://127.0.0.1:1/_matrix/client/v3/sync"), [&] { ours = true; });
    QVERIFY(!ours);
    QTRY_VERIFY_WITH_TIMEOUT(ours, 5000);
    // The bound is 1000 and not 1200 because the timer starts after the gate was closed, so part
    // of the window has already passed.
    QVERIFY2(t.elapsed() >= 1000, qPrintable(QString::number(t.elapsed())));
  }

private:
  static void matrix429(HomeserverFetch &f, const QString &url, const QByteArray &body) {
    f.afterAnswer(QUrl(url), {429, body, {}});
  }
};

QTEST_GUILESS_MAIN(TestRateLimitGate)
#include "test_rate_limit_gate.moc"
