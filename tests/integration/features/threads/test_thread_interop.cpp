// Threads between Halvion and the reference client library (tests/interop, thread support on),
// both against the local homeserver, in a plain and in an encrypted room: a thread started here
// is a thread in the library's view of the room (decrypted there), with the reply outside its
// main timeline; a thread the library starts is listed here, counted on its root and kept out
// of the main timeline, and its conversation holds the decrypted reply.
#include "conversation_text.h"
#include "features/threads/threads.h"
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "support/homeserver.h"
#include "support/js_peer.h"

#include "../../matrix/syncing_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrl>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::bodies;

namespace {
// A value that is not an array gives an empty list, so an answer without the expected key fails
// the comparison instead of crashing.
QStringList strings(const QJsonValue &v) {
  QStringList out;
  for (const QJsonValue &s : v.toArray())
    out << s.toString();
  return out;
}

// One room shared by a Halvion device and the reference client.
struct Side {
  test::TestUser me, js;
  QString roomId;
  std::unique_ptr<test::SyncingDevice> device;
  std::unique_ptr<test::JsPeer> peer;
  // Valid only once setUp has stored a device, since the pointer is not checked.
  matrix::Client *client() const { return device->client.get(); }
};
} // namespace

// Both rooms are built once, in initTestCase, and each test runs once per room, with the "encrypt"
// column choosing the side. The first test's thread is still in the room when the second one runs,
// so threads are looked up by root ID and the message texts differ between tests. Nearly
// everything arrives asynchronously and is polled with a time limit.
class ThreadInteropTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  // Holds the crypto store and the peers' logs. Members are destroyed in reverse order, so being
  // declared before the sides keeps the directory in place until their devices and peers are gone.
  QTemporaryDir dir;
  Side plain, encrypted;

  // Halvion first, so that its device keys are on the server when the library starts; in the
  // encrypted room Halvion then waits until it knows the library's device (it encrypts to it).
  QString setUp(Side &s, const QString &prefix, bool encrypt) {
    // The prefix keeps the users of the two sides apart: "thi" gives "thime" and "thijs", "the"
    // gives "theme" and "thejs".
    s.me = hs.registerUser(prefix + QStringLiteral("me"));
    s.js = hs.registerUser(prefix + QStringLiteral("js"));
    QJsonObject body{{"name", encrypt ? "Encrypted threads" : "Interop threads"}, {"preset", "private_chat"},
                     {"invite", QJsonArray{s.js.userId}}};
    // Encryption is part of the room's initial state, so there is no moment in which a message
    // could be sent in clear.
    if (encrypt)
      body["initial_state"] = QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""},
                                                     {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}};
    s.roomId = hs.createRoom(s.me, body);
    hs.join(s.js, s.roomId);
    s.device = test::startSyncingDevice(hs, s.me, encrypt ? dir.filePath(prefix + QStringLiteral("crypto")) : QString());
    if (!s.device)
      return QStringLiteral("the Halvion device did not start");
    // Waiting for the room alone is not enough: its encryption state must match too, or a later
    // send could go out the wrong way. The first half guards against a room that is still null.
    if (!QTest::qWaitFor([&] { return s.client()->room(s.roomId) && s.client()->room(s.roomId)->isEncrypted() == encrypt; }, 20000))
      return QStringLiteral("the room never arrived");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HV_THREADS"), QStringLiteral("1"));
    s.peer = std::make_unique<test::JsPeer>();
    const QString started = s.peer->start(hs, s.js, s.roomId, dir.filePath(prefix + QStringLiteral("peer.log")), extra);
    // An empty string means success, so the plain room is finished here; only the encrypted one
    // needs the device check below.
    if (!started.isEmpty() || !encrypt)
      return started;
    const QString peerDevice = s.peer->deviceId();
    bool knows = false;
    (void)QTest::qWaitFor([&] {
      std::optional<Result<QJsonArray>> devices;
      // Each attempt asks again, and the answer comes through the event loop, which the inner wait
      // keeps running for up to 5 seconds.
      s.device->crypto->module()->userDevices(s.js.userId, [&](Result<QJsonArray> r) { devices = std::move(r); });
      if (!QTest::qWaitFor([&] { return devices.has_value(); }, 5000))
        return false;
      // A failed query counts as an empty list, which simply leads to another attempt within the
      // 40 seconds.
      for (const QJsonValue &d : devices->ok() ? devices->value() : QJsonArray{})
        knows |= d.toObject().value("deviceId").toString() == peerDevice;
      return knows;
    }, 40000);
    return knows ? QString() : QStringLiteral("the library's device keys never appeared");
  }

  Side &side() {
    // Reads the current data row, so this may only be called from a test whose data function adds
    // the "encrypt" column.
    QFETCH(bool, encrypt);
    return encrypt ? encrypted : plain;
  }

  // The event as the server holds it.
  QJsonObject serverEvent(const Side &s, const QString &eventId) {
    // The two-argument arg() fills both markers in one pass. The encoded IDs contain escapes such
    // as "%21" for "!", which a second, chained arg() would scan as possible markers.
    return test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/event/%2")
                                        .arg(QString::fromUtf8(QUrl::toPercentEncoding(s.roomId)),
                                             QString::fromUtf8(QUrl::toPercentEncoding(eventId))),
                             {}, s.me.accessToken)
        .body;
  }

  // Kept out of the private slots so that Qt Test does not run it as a test; the _data functions
  // call it to give both tests the same rows.
  static void rooms() {
    QTest::addColumn<bool>("encrypt");
    QTest::newRow("plain room") << false;
    QTest::newRow("encrypted room") << true;
  }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    // setUp returns its error as text because QVERIFY leaves a function with a bare return, which
    // one returning a value cannot use.
    const QString p = setUp(plain, QStringLiteral("thi"), false);
    QVERIFY2(p.isEmpty(), qPrintable(p));
    const QString e = setUp(encrypted, QStringLiteral("the"), true);
    QVERIFY2(e.isEmpty(), qPrintable(e));
  }

  void cleanupTestCase() {
    // A side whose setUp failed early has no peer, and this still runs then.
    for (Side *s : {&plain, &encrypted})
      if (s->peer)
        s->peer->quit();
  }

  void threadStartedHere_data() { rooms(); }
  void threadStartedHere() {
    QFETCH(bool, encrypt);
    Side &s = side();
    const QString root = encrypt ? QStringLiteral("Sealed root") : QStringLiteral("Halvion root");
    const QString reply = encrypt ? QStringLiteral("Sealed reply") : QStringLiteral("Halvion reply");
    QString rootId;
    s.client()->sendEvent(s.roomId, QStringLiteral("m.room.message"), QJsonObject{{"msgtype", "m.text"}, {"body", root}},
                          [&](const matrix::SendOutcome &o) { rootId = o.eventId; });
    // A send that yields no event ID leaves rootId empty and ends in this time limit.
    QVERIFY(QTest::qWaitFor([&] { return !rootId.isEmpty(); }, 20000));
    threads::ThreadConversation conv;
    conv.setClient(s.client());
    conv.setRoomId(s.roomId);
    conv.setRootId(rootId);
    QSignalSpy sent(&conv, &threads::ThreadConversation::sent);
    QVERIFY(conv.send(reply));
    QVERIFY(sent.wait(20000));
    // The reply as the reload after the send shows it, with its server ID.
    QString replyId;
    QVERIFY(QTest::qWaitFor([&] {
      for (const QVariant &m : conv.messages())
        if (m.toMap().value("body").toString() == reply)
          replyId = m.toMap().value("eventId").toString();
      // Server event IDs start with "$", so the wait goes on until the message carries one; the
      // requests below need an ID the server knows.
      return replyId.startsWith('$');
    }, 20000));
    // Read from the server rather than the client, which would show the decrypted message.
    if (encrypt)
      QCOMPARE(serverEvent(s, replyId).value("type").toString(), QStringLiteral("m.room.encrypted"));

    const QJsonObject view = s.peer->ask({{"expectThread", rootId}, {"reply", reply}}, 90000);
    QVERIFY2(view.value("thread").toString() == rootId, QJsonDocument(view).toJson().constData());
    // The length leaves out the root: one reply gives 1. The root itself appears in the main
    // timeline as well, the reply only in the thread.
    QCOMPARE(view.value("length").toInt(), 1);
    QCOMPARE(strings(view.value("replies")), QStringList{reply});
    QVERIFY(strings(view.value("inMain")).contains(root));
    QVERIFY(!strings(view.value("inMain")).contains(reply));
  }

  void threadStartedByTheLibrary_data() { rooms(); }
  void threadStartedByTheLibrary() {
    QFETCH(bool, encrypt);
    Side &s = side();
    const QString root = encrypt ? QStringLiteral("Library sealed root") : QStringLiteral("Library root");
    const QString reply = encrypt ? QStringLiteral("Library sealed reply") : QStringLiteral("Library reply");
    const QString rootId = s.peer->ask({{"send", root}}).value("sent").toString();
    QVERIFY(!rootId.isEmpty());
    const QString replyId = s.peer->ask({{"sendThread", reply}, {"root", rootId}}).value("sent").toString();
    // The library's answer carries the new event's ID under "sent"; a missing key reads as an
    // empty string and fails here.
    QVERIFY(!replyId.isEmpty());
    // The library relates the reply to the root as a thread (in clear beside the ciphertext).
    const QJsonObject ev = serverEvent(s, replyId);
    QCOMPARE(ev.value("type").toString(), encrypt ? QStringLiteral("m.room.encrypted") : QStringLiteral("m.room.message"));
    QCOMPARE(ev.value("content").toObject().value("m.relates_to").toObject().value("rel_type").toString(),
             QStringLiteral("m.thread"));

    timeline::RoomTimeline feed;
    feed.setClient(s.client());
    feed.setRoomId(s.roomId);
    timeline::TimelineModel *m = feed.model();
    // The reply must have reached the client and the root must have a row first; otherwise the -1
    // checked below could merely mean that the reply had not arrived yet.
    QVERIFY(QTest::qWaitFor([&] { return s.client()->room(s.roomId)->findEvent(replyId) && m->rowOf(rootId) >= 0; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return m->rowAt(m->rowOf(rootId))->threadReplies == 1; }, 20000));
    QCOMPARE(m->rowOf(replyId), -1);

    threads::ThreadListModel list;
    list.setClient(s.client());
    list.setRoomId(s.roomId);
    // Filled by the polling below. In the encrypted room the preview equals the root's text only
    // once the root has been decrypted, so finding the thread is not enough to end the wait.
    QVariantMap found;
    QVERIFY(QTest::qWaitFor([&] {
      for (const QVariant &t : list.threads())
        if (t.toMap().value("rootEventId").toString() == rootId)
          found = t.toMap();
      return !found.isEmpty() && found.value("preview").toString() == root;
    }, 20000));
    QCOMPARE(found.value("replyCount").toInt(), 1);

    threads::ThreadConversation conv;
    conv.setClient(s.client());
    conv.setRoomId(s.roomId);
    conv.setRootId(rootId);
    // Comparing the whole list checks order, count and decryption together: a reply that is
    // missing, doubled or still unreadable keeps the wait going until it times out.
    QVERIFY2(QTest::qWaitFor([&] { return bodies(conv) == QStringList{root, reply}; }, 20000),
             qPrintable(bodies(conv).join("|")));
  }
};

QTEST_GUILESS_MAIN(ThreadInteropTest)
#include "test_thread_interop.moc"
