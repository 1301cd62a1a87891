// Threads between Halvion and the reference client library (tests/interop, thread support on),
// both against the local homeserver: a thread started here is a thread in the library's view of
// the room, with the reply outside its main timeline; a thread the library starts is listed
// here, counted on its root and kept out of the main timeline, and its conversation holds it.
#include "conversation_text.h"
#include "features/threads/threads.h"
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "support/homeserver.h"
#include "support/synced_client.h"
#include "support/js_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrl>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::bodies;

namespace {
QStringList strings(const QJsonValue &v) {
  QStringList out;
  for (const QJsonValue &s : v.toArray())
    out << s.toString();
  return out;
}
} // namespace

class ThreadInteropTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  QTemporaryDir dir;
  test::JsPeer peer;
  test::TestUser me, js;
  QString roomId;
  std::unique_ptr<matrix::Client> client;

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("thinterop"));
    js = hs.registerUser(QStringLiteral("thjs"));
    roomId = hs.createRoom(me, QJsonObject{{"name", "Interop threads"}, {"invite", QJsonArray{js.userId}}});
    hs.join(js, roomId);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HV_THREADS"), QStringLiteral("1"));
    const QString started = peer.start(hs, js, roomId, dir.filePath(QStringLiteral("peer.log")), extra);
    QVERIFY2(started.isEmpty(), qPrintable(started));

    client = test::syncedClient(hs, me);
    QVERIFY2(client, "the initial sync did not complete");
  }

  void cleanupTestCase() { peer.quit(); }

  void threadStartedHere() {
    QString rootId;
    client->sendEvent(roomId, QStringLiteral("m.room.message"), QJsonObject{{"msgtype", "m.text"}, {"body", "Halvion root"}},
                      [&](const matrix::SendOutcome &o) { rootId = o.eventId; });
    QVERIFY(QTest::qWaitFor([&] { return !rootId.isEmpty(); }, 20000));
    threads::ThreadConversation conv;
    conv.setClient(client.get());
    conv.setRoomId(roomId);
    conv.setRootId(rootId);
    QSignalSpy sent(&conv, &threads::ThreadConversation::sent);
    QVERIFY(conv.send(QStringLiteral("Halvion reply")));
    QVERIFY(sent.wait(20000));

    const QJsonObject view = peer.ask({{"expectThread", rootId}, {"reply", "Halvion reply"}}, 90000);
    QVERIFY2(view.value("thread").toString() == rootId, QJsonDocument(view).toJson().constData());
    QCOMPARE(view.value("length").toInt(), 1);
    QVERIFY(strings(view.value("inMain")).contains("Halvion root"));
    QVERIFY(!strings(view.value("inMain")).contains("Halvion reply"));
  }

  void threadStartedByTheLibrary() {
    const QString rootId = peer.ask({{"send", "Library root"}}).value("sent").toString();
    QVERIFY(!rootId.isEmpty());
    const QString replyId = peer.ask({{"sendThread", "Library reply"}, {"root", rootId}}).value("sent").toString();
    QVERIFY(!replyId.isEmpty());
    // The library relates the reply to the root as a thread, with its reply fallback.
    const auto ev = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/event/%2")
                                                 .arg(QString::fromUtf8(QUrl::toPercentEncoding(roomId)),
                                                      QString::fromUtf8(QUrl::toPercentEncoding(replyId))),
                                      {}, me.accessToken);
    QCOMPARE(ev.body.value("content").toObject().value("m.relates_to").toObject().value("rel_type").toString(),
             QStringLiteral("m.thread"));

    timeline::RoomTimeline feed;
    feed.setClient(client.get());
    feed.setRoomId(roomId);
    timeline::TimelineModel *m = feed.model();
    QVERIFY(QTest::qWaitFor([&] { return client->room(roomId)->findEvent(replyId) && m->rowOf(rootId) >= 0; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m->rowAt(m->rowOf(rootId))->threadReplies == 1; }, 20000));
    QCOMPARE(m->rowOf(replyId), -1);

    threads::ThreadListModel list;
    list.setClient(client.get());
    list.setRoomId(roomId);
    QVariantMap found;
    QVERIFY(QTest::qWaitFor([&] {
      for (const QVariant &t : list.threads())
        if (t.toMap().value("rootEventId").toString() == rootId)
          found = t.toMap();
      return !found.isEmpty();
    }, 20000));
    QCOMPARE(found.value("replyCount").toInt(), 1);
    QCOMPARE(found.value("preview").toString(), QStringLiteral("Library root"));

    threads::ThreadConversation conv;
    conv.setClient(client.get());
    conv.setRoomId(roomId);
    conv.setRootId(rootId);
    QVERIFY2(QTest::qWaitFor([&] { return bodies(conv) == QStringList{"Library root", "Library reply"}; }, 20000),
             qPrintable(bodies(conv).join("|")));
  }
};

QTEST_GUILESS_MAIN(ThreadInteropTest)
#include "test_thread_interop.moc"
