// The sync store: round trip, chunk-preserving trim, atomic writes, and a process killed in
// the middle of writing leaves a store that opens with a consistent last sync.
#include "matrix/sync_store.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace hv::matrix;

namespace {

// Writes rooms, events and sync tokens to SQLite-backed stores in a temporary directory, then
// reads them back, mostly through a new SyncStore on the same file. Writes sit between begin() and
// commit(), and load() returns the stored data as one StoredSync. The tests cover the round trip,
// trimming by whole chunks, and transactions cut off by closing the store or by SIGKILL. The sync
// token is written in the same transaction as the data it belongs to, which is what the last two
// tests rely on.
QJsonObject msg(const QString &id, const QString &body) {
  return QJsonObject{{"event_id", id}, {"type", "m.room.message"}, {"sender", "@a:hs"},
                     {"content", QJsonObject{{"body", body}}}};
}
// The user ID is both the state key and part of the event ID, so members of one room do not
// collide as state entries or as events.
QJsonObject member(const QString &user) {
  return QJsonObject{{"event_id", "$m" + user}, {"type", "m.room.member"}, {"state_key", user},
                     {"sender", user}, {"content", QJsonObject{{"membership", "join"}}}};
}

} // namespace

class SyncStoreTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  // Each test uses its own file name, so stores do not leak into one another. Only the kill test
  // reopens its file across rounds.
  QString path(const char *name) { return dir.filePath(QString::fromLatin1(name)); }

private slots:
  void roundTrip() {
    {
      // The inner scope destroys this store before the file is opened again, so the checks below
      // read what reached the disk.
      SyncStore s;
      QVERIFY(s.open(path("rt.sqlite")));
      QVERIFY(s.begin());
      s.putAccountData("m.direct", QJsonObject{{"@b:hs", QJsonArray{"!r:hs"}}});
      s.putRoom("!r:hs", "join", QJsonObject{{"joined", 2}});
      s.putState("!r:hs", member("@a:hs"));
      s.putState("!r:hs", member("@b:hs"));
      s.appendTimelineEvent("!r:hs", msg("$1", "one"), "tok1");
      s.appendTimelineEvent("!r:hs", msg("$2", "two"), "tok1");
      // The replacement must keep the event's position: the timeline still has two entries, and
      // the first one now reads "uno".
      s.replaceTimelineEvent("!r:hs", "$1", msg("$1", "uno"));
      s.putRoomAccountData("!r:hs", "m.tag", QJsonObject{{"tags", QJsonObject{}}});
      s.putReceipt("!r:hs", "m.read", "@b:hs", "$2", 77, "");
      s.setNextBatch("s_1");
      QVERIFY(s.commit());
    }
    SyncStore s;
    QVERIFY(s.open(path("rt.sqlite")));
    const StoredSync d = s.load();
    QCOMPARE(d.nextBatch, QStringLiteral("s_1"));
    QVERIFY(d.accountData.contains("m.direct"));
    QCOMPARE(d.rooms.size(), 1);
    const StoredRoom &r = d.rooms.first();
    QCOMPARE(r.membership, QStringLiteral("join"));
    QCOMPARE(r.info.value("joined").toInt(), 2);
    QCOMPARE(r.state.size(), 2);
    QCOMPARE(r.timeline.size(), 2);
    QCOMPARE(r.timeline.at(0).value("content").toObject().value("body").toString(), QStringLiteral("uno"));
    QCOMPARE(r.timelineToken, QStringLiteral("tok1"));
    QVERIFY(r.accountData.contains("m.tag"));
    QCOMPARE(r.receipts.size(), 1);
    QCOMPARE(r.receipts.first().value("event_id").toString(), QStringLiteral("$2"));

    // The same open store must stay usable after a wipe and load as empty.
    QVERIFY(s.wipe());
    const StoredSync empty = s.load();
    QVERIFY(empty.nextBatch.isEmpty());
    QVERIFY(empty.rooms.isEmpty());
  }

  // Old chunks go as a whole, so the oldest kept event still has its own pagination token. The
  // store counts a room's rows once it has loaded, so trims that would delete nothing skip the
  // query: the same rows stay with the count known (loaded first, one transaction per chunk), with
  // it lost to a rollback, or never known.
  void trimKeepsWholeChunks_data() {
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<bool>("transactionPerChunk");
    QTest::addColumn<int>("rollbackAfterChunk");
    QTest::newRow("one transaction") << false << false << -1;
    QTest::newRow("loaded, a transaction per chunk") << true << true << -1;
    QTest::newRow("loaded, a chunk rolled back") << true << true << 4;
  }
  void trimKeepsWholeChunks() {
    QFETCH(bool, loadFirst);
    QFETCH(bool, transactionPerChunk);
    QFETCH(int, rollbackAfterChunk);
    SyncStore s;
    QVERIFY(s.open(path(QTest::currentDataTag()).toUtf8().constData()));
    if (loadFirst)
      s.load();
    QVERIFY(s.begin());
    s.putRoom("!r:hs", "join", {});
    int n = 0;
    bool rolledBack = false;
    for (int chunk = 0; chunk < 8; ++chunk) {
      for (int i = 0; i < 10; ++i) {
        ++n;
        s.appendTimelineEvent("!r:hs", msg(QStringLiteral("$%1").arg(n), QString::number(n)), QStringLiteral("c%1").arg(chunk));
      }
      s.trimTimeline("!r:hs");
      if (chunk == rollbackAfterChunk && !rolledBack) {
        // This chunk never happened: its rows go, and with them what the store knew it held;
        // then it comes again.
        s.rollback();
        rolledBack = true;
        n -= 10;
        --chunk;
        QVERIFY(s.begin());
      } else if (transactionPerChunk) {
        QVERIFY(s.commit());
        QVERIFY(s.begin());
      }
    }
    QVERIFY(s.commit());
    const StoredRoom r = s.load().rooms.first();
    QVERIFY(r.timeline.size() >= SYNC_STORE_TIMELINE_KEEP);
    QVERIFY(r.timeline.size() < SYNC_STORE_TIMELINE_KEEP + 10);
    QCOMPARE(r.timeline.size() % 10, 0);
    QCOMPARE(r.timeline.last().value("event_id").toString(), QStringLiteral("$%1").arg(n));
    const int firstKept = r.timeline.first().value("event_id").toString().mid(1).toInt();
    QCOMPARE(r.timelineToken, QStringLiteral("c%1").arg((firstKept - 1) / 10));
  }

  void uncommittedWritesVanish() {
    {
      SyncStore s;
      QVERIFY(s.open(path("tx.sqlite")));
      QVERIFY(s.begin());
      s.setNextBatch("s_1");
      QVERIFY(s.commit());
      // The second transaction adds a room and a newer token. Both must disappear together, or the
      // token would claim a sync whose room is missing.
      QVERIFY(s.begin());
      s.putRoom("!half:hs", "join", {});
      s.setNextBatch("s_2");
      // closed without commit
    }
    SyncStore s;
    QVERIFY(s.open(path("tx.sqlite")));
    const StoredSync d = s.load();
    QCOMPARE(d.nextBatch, QStringLiteral("s_1"));
    QVERIFY(d.rooms.isEmpty());
  }

  // Each transaction adds room N and sets token N; a kill at any moment leaves them in step.
  void killedWriterLeavesConsistentStore() {
    const QString p = path("kill.sqlite");
    for (int round = 0; round < 3; ++round) {
      int start = 0;
      {
        SyncStore before;
        QVERIFY(before.open(p));
        // Later rounds continue numbering after the rooms already committed. The scope closes this
        // connection before the fork, because an SQLite connection must not be carried into a
        // child process.
        start = int(before.load().rooms.size());
      }
      // The child touches only SQLite: thread pools do not survive a fork.
      const pid_t child = fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        SyncStore s;
        // _exit skips the exit handlers and stdio buffers inherited from the parent. The child
        // otherwise loops until it is killed, so it does not go on into the test code below.
        if (!s.open(p))
          _exit(2);
        for (int i = start;; ++i) {
          s.begin();
          const QString room = QStringLiteral("!r%1:hs").arg(i);
          s.putRoom(room, "join", {});
          // 40 state events and 40 long messages make each transaction large, so the kill has a
          // good chance of landing inside one.
          for (int e = 0; e < 40; ++e) {
            s.putState(room, member(QStringLiteral("@u%1:hs").arg(e)));
            s.appendTimelineEvent(room, msg(QStringLiteral("$%1_%2").arg(i).arg(e), QString(200, 'x')), "t");
          }
          s.setNextBatch(QString::number(i));
          s.commit();
        }
      }
      // The wait grows from 150 to 250 to 350 ms, so the kill falls at different points of the
      // child's work.
      QTest::qWait(150 + 100 * round);
      kill(child, SIGKILL);
      int status = 0;
      // The child must be gone before the store is opened, so that it no longer writes to the file
      // or holds locks. Waiting also reaps the process.
      waitpid(child, &status, 0);
      SyncStore s;
      QVERIFY(s.open(p));
      const StoredSync d = s.load();
      QVERIFY(!d.nextBatch.isEmpty());
      // Room numbers start at 0, so a token of 4 means rooms 0 to 4, which is 5 rooms. A room
      // without its token, or a token without its room, breaks this.
      QCOMPARE(d.rooms.size(), d.nextBatch.toInt() + 1);
      for (const StoredRoom &r : d.rooms) {
        // Full counts in every room show that no transaction was applied in part.
        QCOMPARE(r.state.size(), 40);
        QCOMPARE(r.timeline.size(), 40);
      }
    }
  }
};

QTEST_GUILESS_MAIN(SyncStoreTest)
#include "test_sync_store.moc"
