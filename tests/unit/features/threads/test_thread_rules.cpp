// The pure rules of threads: which events are thread replies, the content of a reply, merging
// the server's answer with local events (echoes, duplicates, redactions, order) and sorting.
#include "features/threads/threads.h"
#include "features/timeline/feed.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv::threads;
using hv::timeline::threadRootOf;

namespace {
QJsonObject ev(const QString &id, qint64 ts, const QString &root = {}, const QString &txn = {}, bool redacted = false) {
  QJsonObject content{{"msgtype", "m.text"}, {"body", id}};
  if (!root.isEmpty())
    content.insert("m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}});
  QJsonObject unsignedData;
  if (!txn.isEmpty())
    unsignedData.insert("transaction_id", txn);
  if (redacted)
    unsignedData.insert("redacted_because", QJsonObject{{"type", "m.room.redaction"}});
  return QJsonObject{{"event_id", id}, {"type", "m.room.message"}, {"sender", "@a:x"}, {"origin_server_ts", double(ts)},
                     {"content", content}, {"unsigned", unsignedData}};
}
QStringList ids(const QList<QJsonObject> &events) {
  QStringList out;
  for (const QJsonObject &e : events)
    out << e.value("event_id").toString();
  return out;
}
ThreadInfo info(const QString &id, qint64 rootTs, qint64 activity, int replies) {
  ThreadInfo t;
  t.rootEventId = id;
  t.rootEvent = QJsonObject{{"origin_server_ts", double(rootTs)}};
  t.lastActivityTs = activity;
  t.replyCount = replies;
  return t;
}
QStringList order(const QList<ThreadInfo> &l) {
  QStringList out;
  for (const ThreadInfo &t : l)
    out << t.rootEventId;
  return out;
}
} // namespace

class TestThreadRules : public QObject {
  Q_OBJECT
private slots:
  void threadRoot() {
    QCOMPARE(threadRootOf(ev("$r", 1, "$root")), QStringLiteral("$root"));
    QCOMPARE(threadRootOf(ev("$r", 1)), QString());
    QJsonObject reply = ev("$q", 1);
    reply["content"] = QJsonObject{{"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$x"}}}}}};
    QCOMPARE(threadRootOf(reply), QString()); // a plain reply is not in a thread
  }

  void replyContent() {
    const QJsonObject c = threadReplyContent("hi", "$root", "$last");
    const QJsonObject rel = c.value("m.relates_to").toObject();
    QCOMPARE(rel.value("rel_type").toString(), QStringLiteral("m.thread"));
    QCOMPARE(rel.value("event_id").toString(), QStringLiteral("$root"));
    QCOMPARE(rel.value("is_falling_back").toBool(), true);
    QCOMPARE(rel.value("m.in_reply_to").toObject().value("event_id").toString(), QStringLiteral("$last"));
    QCOMPARE(c.value("msgtype").toString(), QStringLiteral("m.text"));
    // Without a sent reply the fallback points at the root.
    QCOMPARE(threadReplyContent("hi", "$root", {}).value("m.relates_to").toObject().value("m.in_reply_to").toObject().value("event_id").toString(),
             QStringLiteral("$root"));
  }

  void merge() {
    const QJsonObject root = ev("$root", 10);
    // Server page out of order; a local copy of one reply; an echo of a sent reply that the
    // server answer already holds; a redacted reply; a new echo not yet on the server.
    const QList<QJsonObject> server{ev("$b", 30, "$root", "t1"), ev("$a", 20, "$root"), ev("$gone", 25, "$root", {}, true)};
    const QList<QJsonObject> local{ev("$a", 20, "$root"), ev("~t1", 31, "$root", "t1"), ev("~t2", 40, "$root", "t2")};
    QCOMPARE(ids(mergeThreadEvents(root, server, local)), (QStringList{"$root", "$a", "$b", "~t2"}));
    // Without the root: the replies alone.
    QCOMPARE(ids(mergeThreadEvents(std::nullopt, server, {})), (QStringList{"$a", "$b"}));
  }

  void sorting() {
    const QList<ThreadInfo> threads{info("$old", 1, 50, 2), info("$new", 9, 10, 5), info("$mid", 5, 30, 2)};
    QCOMPARE(order(sortThreads(threads, ThreadSort::Recent)), (QStringList{"$old", "$mid", "$new"}));
    QCOMPARE(order(sortThreads(threads, ThreadSort::Created)), (QStringList{"$new", "$mid", "$old"}));
    // Equal reply counts keep their previous order.
    QCOMPARE(order(sortThreads(threads, ThreadSort::Popular)), (QStringList{"$new", "$old", "$mid"}));
    QCOMPARE(threadSortFromName("popular"), ThreadSort::Popular);
    QCOMPARE(threadSortFromName("bogus"), ThreadSort::Recent);
    QCOMPARE(threadFilterFromName("unread"), ThreadFilter::Unread);
    QCOMPARE(threadFilterFromName(""), ThreadFilter::All);
  }
};

QTEST_GUILESS_MAIN(TestThreadRules)
#include "test_thread_rules.moc"
