// Reading a sync answer: the objects equal Qt's parse, and the event bytes handed to the store
// are exactly the events the model holds, position by position (or absent where they could
// differ); applied answers read back from the store as they were answered, in order.
#include "matrix/client.h"
#include "matrix/sync_parse.h"
#include "support/offline_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::matrix;

namespace {

// Builds sync answers mostly as raw JSON text, parses them with parseSyncAnswer and checks both
// halves of the result: the parsed object and the event bytes kept beside it for each room. A
// table of plain, odd and broken bodies drives the parsing test and says which rooms keep bytes
// and how many. Two further tests apply parsed answers to a client with a store on disk, let that
// client go and read the data back through a second one. The event constants mix raw UTF-8,
// escapes and several number forms, so that bytes and parsed values are compared on more than
// plain ASCII.
const QByteArray STATE = R"({"type":"m.room.member","state_key":"@a:hs","sender":"@a:hs","event_id":"$m",)"
                         R"("content":{"membership":"join","displayname":"Ä \u00e9"}})";
const QByteArray MSG1 = R"({"type":"m.room.message","sender":"@a:hs","event_id":"$1","origin_server_ts":1700000000000,)"
                        R"("content":{"body":"one","n":1.5e3,"neg":-0.25}})";
const QByteArray MSG2 = R"({"type":"m.room.message","sender":"@a:hs","event_id":"$2","origin_server_ts":1700000000001,)"
                        R"("content":{"body":"two \ud83d\ude00"}})";

// Joins text instead of serialising a QJsonObject, which could not carry the repeated keys some
// rows need. Nothing is escaped or checked here: room must be a complete JSON value and roomId
// must need no escaping.
QByteArray joined(const QByteArray &room, const QByteArray &roomId = "!r:hs") {
  return R"({"next_batch":"s1","rooms":{"join":{")" + roomId + R"(":)" + room + "}}}";
}
// Each argument is the inside of an events array: one event, or several with commas between them.
QByteArray room(const QByteArray &state, const QByteArray &timeline) {
  return R"({"state":{"events":[)" + state + R"(]},"timeline":{"events":[)" + timeline +
         R"(],"prev_batch":"p1","limited":false}})";
}

// A missing key or a value of another type turns into an empty object or array at each step, so an
// absent path gives an empty list and not an error.
QJsonArray eventsAt(const QJsonObject &response, const QString &section, const QString &roomId, const QString &key) {
  return response.value("rooms").toObject().value(section).toObject().value(roomId).toObject().value(key).toObject().value("events").toArray();
}

// Every byte string the parser kept is the event at its position, read back.
void checkBytesMatch(const ParsedSync &p) {
  // A failing QCOMPARE returns only from this helper; the failure is recorded, but the calling
  // test goes on with its own checks.
  for (auto s = p.eventBytes.cbegin(); s != p.eventBytes.cend(); ++s) {
    // Invited and knocked rooms carry their state under a key of their own; the other sections use
    // "state".
    const QString stateKey = s.key() == "invite" ? "invite_state" : s.key() == "knock" ? "knock_state" : "state";
    for (auto r = s->cbegin(); r != s->cend(); ++r) {
      const QJsonArray state = eventsAt(p.response, s.key(), r.key(), stateKey);
      const QJsonArray timeline = eventsAt(p.response, s.key(), r.key(), "timeline");
      // The sizes are compared first so that at(i) below stays in range. It also means that an
      // entry with an empty list passes only where the answer has no events in that place.
      QCOMPARE(r->state.size(), state.size());
      QCOMPARE(r->timeline.size(), timeline.size());
      for (qsizetype i = 0; i < state.size(); ++i)
        QCOMPARE(QJsonDocument::fromJson(r->state.at(i)).object(), state.at(i).toObject());
      for (qsizetype i = 0; i < timeline.size(); ++i)
        QCOMPARE(QJsonDocument::fromJson(r->timeline.at(i)).object(), timeline.at(i).toObject());
    }
  }
}

ClientOptions offline(const QString &store) { return hv::test::offlineClient(store); }

} // namespace

class SyncParseTest : public QObject {
  Q_OBJECT
private slots:
  void answers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parsed");
    // Rooms (section/room) whose state and timeline bytes are kept, and how many of each.
    QTest::addColumn<QStringList>("kept");
    // Both counts apply to each kept room, so a row that keeps two rooms needs the same numbers in
    // both.
    QTest::addColumn<int>("stateCount");
    QTest::addColumn<int>("timelineCount");
    QTest::newRow("join") << joined(room(STATE, MSG1 + "," + MSG2)) << true << QStringList{"join/!r:hs"} << 1 << 2;
    QTest::newRow("invite state") << QByteArray(R"({"next_batch":"s","rooms":{"invite":{"!i:hs":{"invite_state":{"events":[)" +
                                                STATE + "]}}}}}")
                                  << true << QStringList{"invite/!i:hs"} << 1 << 0;
    QTest::newRow("no rooms") << QByteArray(R"({"next_batch":"s"})") << true << QStringList{} << 0 << 0;
    // simdjson refuses integers beyond 64 bits; Qt's parser reads them as doubles.
    QTest::newRow("integer beyond 64 bits")
        << joined(room(STATE, R"({"type":"m.room.message","event_id":"$b","content":{"n":123456789012345678901234567890}})"))
        << true << QStringList{} << 0 << 0;
    // Repeated keys: Qt keeps the last value, so no bytes are guessed for what they cover.
    QTest::newRow("room named twice")
        << QByteArray(R"({"next_batch":"s","rooms":{"join":{"!r:hs":)" + room(STATE, MSG1) + R"(,"!r:hs":)" + room(STATE, MSG2) + "}}}")
        << true << QStringList{} << 0 << 0;
    // The second state list is empty and is the one Qt keeps, so 0 state events are expected; the
    // timeline's events are named once and keep their 1 event.
    QTest::newRow("events named twice")
        << joined(R"({"state":{"events":[)" + STATE + R"(],"events":[]},"timeline":{"events":[)" + MSG1 + "]}}")
        << true << QStringList{"join/!r:hs"} << 0 << 1;
    // Qt's object does hold the room, from the second "rooms", yet no bytes are expected for it.
    QTest::newRow("rooms named twice")
        << QByteArray(R"({"next_batch":"s","rooms":{"join":{}},"rooms":{"join":{"!r:hs":)" + room(STATE, MSG1) + "}}}")
        << true << QStringList{} << 0 << 0;
    // Answers of other shapes: spaces between the tokens, an escaped key, rooms and sections that
    // are no object or of another name, a broken room.
    QTest::newRow("two sections, spaced out")
        << QByteArray("{ \"next_batch\" : \"s\" ,\n \"rooms\" : {\n \"join\" : { \"!r:hs\" : " + room(STATE, MSG1) +
                      " } ,\n \"leave\" : { \"!l:hs\" : " + room(STATE, MSG2) + " } } ,\n \"account_data\" : {\"events\":[]} }\n")
        << true << QStringList{"join/!r:hs", "leave/!l:hs"} << 1 << 1;
    QTest::newRow("escaped key") << QByteArray(R"({"next_batch":"s","r\u006foms":{"join":{"!r:hs":)" + room(STATE, MSG1) + "}}}")
                                 << true << QStringList{"join/!r:hs"} << 1 << 1;
    // The number in place of a room is passed over without costing the room after it its bytes.
    QTest::newRow("a room that is no object")
        << QByteArray(R"({"next_batch":"s","rooms":{"join":{"!a:hs":5,"!r:hs":)" + room(STATE, MSG1) + "}}}")
        << true << QStringList{"join/!r:hs"} << 1 << 1;
    QTest::newRow("a section of another name")
        << QByteArray(R"({"next_batch":"s","rooms":{"peek":{"!p:hs":{}},"join":{"!r:hs":)" + room(STATE, MSG1) + "}}}")
        << true << QStringList{"join/!r:hs"} << 1 << 1;
    // Counts as parsed because next_batch still makes the response non-empty.
    QTest::newRow("rooms that is no object") << QByteArray(R"({"next_batch":"s","rooms":[1]})") << true << QStringList{} << 0 << 0;
    QTest::newRow("not JSON") << QByteArray("{\"next_batch\":") << false << QStringList{} << 0 << 0;
    // One syntax error deep inside a room fails the whole answer, so the response is empty and no
    // bytes may remain.
    QTest::newRow("a broken room") << QByteArray(R"({"next_batch":"s","rooms":{"join":{"!r:hs":{"state":{"events":[}}}}})")
                                   << false << QStringList{} << 0 << 0;
    // Valid JSON, but its top level is no object, so the response comes out empty, the same as for
    // a body that does not parse.
    QTest::newRow("an array") << QByteArray("[1,2]") << false << QStringList{} << 0 << 0;
  }
  void answers() {
    QFETCH(QByteArray, body);
    QFETCH(bool, parsed);
    QFETCH(QStringList, kept);
    QFETCH(int, stateCount);
    QFETCH(int, timelineCount);
    const ParsedSync p = parseSyncAnswer(body);
    // For a body that is not JSON, Qt gives a null document whose object() is empty, so this
    // comparison covers the failing rows too.
    QCOMPARE(p.response, QJsonDocument::fromJson(body).object());
    QCOMPARE(!p.response.isEmpty(), parsed);
    checkBytesMatch(p);
    // Only rooms with at least one kept event are listed, so an entry whose two lists are both
    // empty does not count as kept. The expected lists must be written in sorted order.
    QStringList withBytes;
    for (auto s = p.eventBytes.cbegin(); s != p.eventBytes.cend(); ++s)
      for (auto r = s->cbegin(); r != s->cend(); ++r)
        if (!r->state.isEmpty() || !r->timeline.isEmpty())
          withBytes << s.key() + "/" + r.key();
    withBytes.sort(); // the sections come in the hash's order
    QCOMPARE(withBytes, kept);
    for (const QString &k : kept) {
      // Splits at the first slash only: "join/!r:hs" gives "join" and "!r:hs", and a slash within
      // a room id would stay in the id.
      const RoomEventBytes *b = p.bytesOf(k.section('/', 0, 0), k.section('/', 1));
      QVERIFY(b);
      QCOMPARE(b->state.size(), stateCount);
      QCOMPARE(b->timeline.size(), timelineCount);
    }
  }

  // Two answers applied in one run, read back by a fresh client from the store.
  void storedAsAnswered() {
    QTemporaryDir dir;
    const QString store = dir.filePath("sync.sqlite");
    const QByteArray first = joined(room(STATE, MSG1));
    // Has no state section, so the member event checked below can only come from the first answer.
    const QByteArray second = R"({"next_batch":"s2","rooms":{"join":{"!r:hs":{"timeline":{"events":[)" + MSG2 +
                              R"(],"prev_batch":"p2"}}}}})";
    {
      // This client lives only in the inner block, so it is gone before the second one opens the
      // same file.
      Client c(offline(store));
      c.loadFromStore();
      QVERIFY(c.applySyncAnswer(parseSyncAnswer(first), {}));
      QVERIFY(c.applySyncAnswer(parseSyncAnswer(second), {}));
    }
    Client again(offline(store));
    QVERIFY(again.loadFromStore());
    const Room *r = again.room("!r:hs");
    QVERIFY(r);
    QCOMPARE(r->stateEvent("m.room.member", "@a:hs"), QJsonDocument::fromJson(STATE).object());
    // Two messages show that the second answer was added to the timeline and did not replace it.
    QCOMPARE(r->timeline().size(), size_t(2));
    QCOMPARE(r->timeline()[0].event, QJsonDocument::fromJson(MSG1).object());
    QCOMPARE(r->timeline()[1].event, QJsonDocument::fromJson(MSG2).object());
    QCOMPARE(again.nextBatch(), QStringLiteral("s2"));
  }

  // The room's info (summary, counts, token) is written as text of its own: what needs escaping
  // reads back as it was.
  void roomInfoReadBack() {
    QTemporaryDir dir;
    const QString store = dir.filePath("sync.sqlite");
    // Between them these hold a quote, a backslash, control characters, a tab, a non-ASCII letter
    // and a character beyond 16 bits, which QString stores as a surrogate pair.
    const QString quote = QStringLiteral("@q\"uo\\te:hs"), control = QStringLiteral("@c\u0001\n:hs"),
                  wide = QStringLiteral("@\u00e9\U0001F600:hs"), token = QStringLiteral("p\"\\\t1"),
                  thread = QStringLiteral("$t\"1");
    // The timeline has no events, so none of the values checked below can be rebuilt from stored
    // events. The thread id is used as an object key, so keys are tested for escaping as well as
    // values.
    const QJsonObject room{
        {"summary", QJsonObject{{"m.heroes", QJsonArray{quote, control, wide}}, {"m.joined_member_count", 4}}},
        {"timeline", QJsonObject{{"events", QJsonArray{}}, {"prev_batch", token}}},
        {"unread_notifications", QJsonObject{{"notification_count", 7}, {"highlight_count", 2}}},
        {"unread_thread_notifications", QJsonObject{{thread, QJsonObject{{"notification_count", 3}}}}}};
    const QJsonObject answer{{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", QJsonObject{{"!r:hs", room}}}}}};
    {
      Client c(offline(store));
      c.loadFromStore();
      QVERIFY(c.applySyncAnswer(parseSyncAnswer(QJsonDocument(answer).toJson(QJsonDocument::Compact)), {}));
    }
    Client again(offline(store));
    QVERIFY(again.loadFromStore());
    const Room *r = again.room("!r:hs");
    QVERIFY(r);
    // Compared as a list, so the heroes must also come back in the order they were sent.
    QCOMPARE(r->heroes(), (QStringList{quote, control, wide}));
    QCOMPARE(r->paginationToken(), token);
    QCOMPARE(r->joinedMemberCount(), 4);
    QCOMPARE(r->serverUnreadCounts().notifications, 7);
    QCOMPARE(r->serverUnreadCounts().highlights, 2);
    QCOMPARE(r->threadUnreadCounts().value(thread).notifications, 3);
  }
};

QTEST_MAIN(SyncParseTest)
#include "test_sync_parse.moc"
