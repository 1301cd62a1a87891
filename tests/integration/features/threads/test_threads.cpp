// Threads against the local homeserver, with another user writing through raw HTTP: thread
// replies stay out of the main timeline and count on their root, the threads list shows the
// thread with its server unread count, the conversation holds replies older than the sync
// window (from the server's relations answer), and a reply sent here reaches the server as a
// thread reply that the other user's view of the thread lists.
#include "conversation_text.h"
#include "features/threads/threads.h"
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "support/homeserver.h"
#include "support/synced_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace hv;
using hv::test::bodies;

namespace {
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

QJsonObject text(const QString &body, const QString &root = {}) {
  QJsonObject c{{"msgtype", "m.text"}, {"body", body}};
  if (!root.isEmpty())
    c.insert("m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}, {"is_falling_back", true},
                                         {"m.in_reply_to", QJsonObject{{"event_id", root}}}});
  return c;
}
} // namespace

class ThreadsTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser me, other;
  std::unique_ptr<matrix::Client> client;

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("thme"));
    other = hs.registerUser(QStringLiteral("thother"));
  }

  void threadFromAnotherClient() {
    const QString roomId = hs.createRoom(other, QJsonObject{{"name", "Threads"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, roomId);
    // A thread wholly older than the sync window: only the server's thread list knows it.
    const QString oldRoot = hs.sendMessage(other, roomId, text("Old question"));
    hs.sendMessage(other, roomId, text("old reply", oldRoot));
    const QString root = hs.sendMessage(other, roomId, text("Release plan?"));
    // More replies than one sync window holds, then later main-timeline chatter.
    QStringList replyIds;
    for (int i = 0; i < 25; ++i)
      replyIds << hs.sendMessage(other, roomId, text(QStringLiteral("reply %1").arg(i), root));
    for (int i = 0; i < 22; ++i)
      hs.sendMessage(other, roomId, text(QStringLiteral("chat %1").arg(i)));
    const QString lastReply = hs.sendMessage(other, roomId, text("newest reply", root));

    client = test::syncedClient(hs, me);
    QVERIFY2(client, "the initial sync did not complete");

    // The main timeline has the chatter, not the thread reply that is in its window.
    timeline::RoomTimeline feed;
    feed.setClient(client.get());
    feed.setRoomId(roomId);
    timeline::TimelineModel *m = feed.model();
    QVERIFY(QTest::qWaitFor([&] { return m->rowCount() > 5; }, 20000));
    QVERIFY(client->room(roomId)->findEvent(lastReply));
    QCOMPARE(m->rowOf(lastReply), -1);

    // The list: both threads, newest activity first, with the server's counts (also of replies
    // outside the window), unread on the server's count, with their participants.
    threads::ThreadListModel list;
    list.setClient(client.get());
    list.setRoomId(roomId);
    QVERIFY(list.isLoading());
    QVERIFY(QTest::qWaitFor([&] { return !list.isLoading() && list.threads().size() == 2; }, 20000));
    QVariantMap t = list.threads().first().toMap();
    QCOMPARE(t.value("rootEventId").toString(), root);
    QCOMPARE(t.value("replyCount").toInt(), 26);
    QCOMPARE(t.value("participantCount").toInt(), 1);
    const QVariantMap old = list.threads().last().toMap();
    QCOMPARE(old.value("rootEventId").toString(), oldRoot);
    QCOMPARE(old.value("preview").toString(), QStringLiteral("Old question"));
    QCOMPARE(old.value("replyCount").toInt(), 1);
    list.setSort("created");
    QCOMPARE(list.threads().first().toMap().value("rootEventId").toString(), root);
    list.setSort("popular");
    QCOMPARE(list.threads().first().toMap().value("rootEventId").toString(), root);
    list.setSort("recent");
    QVERIFY2(QTest::qWaitFor([&] { return list.threads().value(0).toMap().value("hasUnread").toBool(); }, 20000),
             "the server's thread unread count");
    list.setFilter("participated");
    QVERIFY(list.threads().isEmpty()); // I have not written in them yet
    // The open room's unthreaded receipt on its newest main event reads every thread event
    // before it too: the old thread goes read on the server, the newest reply stays unread.
    list.setFilter("unread");
    QVERIFY(QTest::qWaitFor([&] {
      return list.threads().size() == 1 && list.threads().first().toMap().value("rootEventId").toString() == root;
    }, 20000));
    list.setFilter("all");
    // The open room's receipt went to its newest main event; the thread reply after it is the
    // thread's unread, not the room's.
    QVERIFY(QTest::qWaitFor([&] { return client->room(roomId)->unreadCounts().notifications == 0; }, 20000));
    QVERIFY(list.threads().value(0).toMap().value("hasUnread").toBool());

    // The conversation: all 26 replies from the relations answer, the root first.
    threads::ThreadConversation conv;
    conv.setClient(client.get());
    conv.setRoomId(roomId);
    conv.setRootId(root);
    QVERIFY2(QTest::qWaitFor([&] { return conv.messages().size() == 27; }, 20000), qPrintable(bodies(conv).join("|")));
    QCOMPARE(bodies(conv).first(), QStringLiteral("Release plan?"));
    QVERIFY(conv.messages().first().toMap().value("isRoot").toBool());
    QCOMPARE(bodies(conv).value(1), QStringLiteral("reply 0"));
    QCOMPARE(bodies(conv).last(), QStringLiteral("newest reply"));

    // Open, the thread is read: at once here, and on the server (its own receipt).
    QVERIFY(QTest::qWaitFor([&] { return !list.threads().value(0).toMap().value("hasUnread").toBool(); }, 20000));
    const QJsonObject filter{{"room", QJsonObject{{"timeline", QJsonObject{{"limit", 1}, {"unread_thread_notifications", true}}}}}};
    QVERIFY2(QTest::qWaitFor([&] {
      const auto sync = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/sync?filter=") +
                                                     enc(QString::fromUtf8(QJsonDocument(filter).toJson(QJsonDocument::Compact))),
                                          {}, me.accessToken);
      const QJsonObject room = sync.body.value("rooms").toObject().value("join").toObject().value(roomId).toObject();
      return sync.status == 200 &&
             room.value("unread_thread_notifications").toObject().value(root).toObject().value("notification_count").toInt() == 0;
    }, 20000), "the server still counts the thread as unread");
    list.setFilter("unread");
    QVERIFY(list.threads().isEmpty()); // the empty state of "Unread"
    list.setFilter("all");

    // Nothing to send: refused locally.
    QVERIFY(!conv.send("   "));
    QSignalSpy sent(&conv, &threads::ThreadConversation::sent);
    QVERIFY(conv.send("  count me in  "));
    QVERIFY(!conv.send("twice")); // one send at a time
    QVERIFY(sent.wait(20000));
    QVERIFY(QTest::qWaitFor([&] { return bodies(conv).count("count me in") == 1 && conv.messages().size() == 28; }, 20000));

    // What the other user sees: a thread reply with the fallback to the newest reply.
    const auto rel = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v1/rooms/%1/relations/%2/m.thread?limit=5")
                                                  .arg(enc(roomId), enc(root)), {}, other.accessToken);
    const QJsonObject newest = rel.body.value("chunk").toArray().first().toObject();
    QCOMPARE(newest.value("sender").toString(), me.userId);
    const QJsonObject relates = newest.value("content").toObject().value("m.relates_to").toObject();
    QCOMPARE(relates.value("event_id").toString(), root);
    QCOMPARE(relates.value("m.in_reply_to").toObject().value("event_id").toString(), lastReply);
    QCOMPARE(newest.value("content").toObject().value("body").toString(), QStringLiteral("count me in"));

    // Now I took part.
    list.setFilter("participated");
    QVERIFY(QTest::qWaitFor([&] { return list.threads().size() == 1; }, 20000));

    // A reply taken back is gone from the conversation after its reload.
    const auto redact = test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/redact/%2/rd%3")
                                                     .arg(enc(roomId), enc(replyIds.at(3))).arg(QDateTime::currentMSecsSinceEpoch()),
                                          QJsonObject{}, other.accessToken);
    QCOMPARE(redact.status, 200);
    QVERIFY2(QTest::qWaitFor([&] { return !bodies(conv).contains("reply 3") && conv.messages().size() == 27; }, 20000),
             qPrintable(bodies(conv).join("|")));
  }
};

QTEST_GUILESS_MAIN(ThreadsTest)
#include "test_threads.moc"
