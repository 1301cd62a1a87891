// Timeline events kept as bytes: the fields read without building the object say what the
// readers over Qt's parse of the same bytes say, on every input (including those simdjson
// refuses or reads otherwise); and a cached start leaves the older events unread while the
// unread counts, relations and the events themselves come out as they were applied.
#include "matrix/client.h"
#include "matrix/compact_event.h"
#include "matrix/sync_parse.h"
#include "support/offline_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::matrix;

namespace {

ClientOptions offline(const QString &store) { return hv::test::offlineClient(store); }

QJsonObject message(const QString &id, const QString &sender, qint64 ts, const QString &body, QJsonObject extra = {}) {
  QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    content.insert(it.key(), it.value());
  return QJsonObject{{"type", "m.room.message"}, {"sender", sender}, {"event_id", id}, {"origin_server_ts", double(ts)}, {"content", content}};
}

QJsonObject rel(const QString &type, const QString &target) { return QJsonObject{{"rel_type", type}, {"event_id", target}}; }

// Events as bytes, and what each tries.
const std::pair<const char *, const char *> FIELD_CASES[] = {
    {"message", R"({"type":"m.room.message","sender":"@a:hs","event_id":"$1","origin_server_ts":1700000000000,"content":{"body":"hi"}})"},
    {"thread reply", R"({"type":"m.room.message","sender":"@a:hs","event_id":"$2","content":{"body":"r","m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})"},
    {"reaction", R"({"type":"m.reaction","sender":"@b:hs","event_id":"$3","content":{"m.relates_to":{"rel_type":"m.annotation","event_id":"$1","key":"👍"}}})"},
    {"redacted", R"({"type":"m.room.message","sender":"@a:hs","event_id":"$4","content":{},"unsigned":{"redacted_because":{"type":"m.room.redaction"}}})"},
    {"time as a fraction", R"({"type":"t","event_id":"$5","origin_server_ts":1.7e12})"},
    {"time as text", R"({"type":"t","event_id":"$6","origin_server_ts":"1700"})"},
    {"negative time", R"({"type":"t","event_id":"$6n","origin_server_ts":-5})"},
    {"sender not text", R"({"type":"t","event_id":"$7","sender":5,"content":{"m.relates_to":"x"}})"},
    {"escapes", R"({"type":"m.room.message","sender":"@\u00e9\u0022q:hs","event_id":"$\ud83d\ude00"})"},
    // Qt keeps the last of repeated keys: these are read by Qt's parser, not simdjson's lookup.
    {"sender named twice", R"({"type":"t","event_id":"$8","sender":"@first:hs","sender":"@last:hs"})"},
    {"relation named twice", R"({"type":"t","event_id":"$9","content":{"m.relates_to":{"rel_type":"m.thread","rel_type":"m.replace","event_id":"$x"}}})"},
    {"redacted_because twice", R"({"type":"t","event_id":"$9r","unsigned":{"redacted_because":{},"redacted_because":{}}})"},
    // What simdjson refuses.
    {"integer beyond 64 bits", R"({"type":"t","event_id":"$10","content":{"n":123456789012345678901234567890}})"},
    {"unpaired surrogate", R"({"type":"t","event_id":"$11","sender":"@\ud800:hs"})"},
};

} // namespace

class CompactEventTest : public QObject {
  Q_OBJECT
private slots:
  void fieldsAsQtReadsThem_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &[name, bytes] : FIELD_CASES)
      QTest::newRow(name) << QByteArray(bytes);
  }

  void fieldsAsQtReadsThem() {
    QFETCH(QByteArray, bytes);
    const QJsonObject qt = QJsonDocument::fromJson(bytes).object();
    QVERIFY(!qt.isEmpty());
    const CompactEvent e = CompactEvent::fromBytes(bytes);
    const Relation r = relationOf(qt);
    QCOMPARE(e.isParsed(), false);
    QCOMPARE(e.id(), eventId(qt));
    QCOMPARE(e.type(), eventType(qt));
    QCOMPARE(e.sender(), eventSender(qt));
    QCOMPARE(e.timestamp(), originServerTs(qt));
    QCOMPARE(e.redacted(), isRedacted(qt));
    QCOMPARE(e.relType(), r.relType);
    QCOMPARE(e.relTarget(), r.eventId);
    // Both ways of reading keep the bytes (the object is built on first access only).
    QCOMPARE(CompactEvent::fromBytes(bytes, qt).isParsed(), false);
    QCOMPARE(e.object(), qt);
    QVERIFY(e.isParsed());
    QCOMPARE(e.id(), eventId(qt));
  }

  void notAnEvent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("cut off") << QByteArray("{\"type\":\"m.room");
    QTest::newRow("number") << QByteArray("5");
  }
  void notAnEvent() {
    QFETCH(QByteArray, bytes);
    const CompactEvent e = CompactEvent::fromBytes(bytes);
    QVERIFY(e.isEmpty());
    QVERIFY(e.object().isEmpty());
    QVERIFY(e.id().isEmpty());
  }

  // An object given to it is kept as it is; assigning another one replaces fields and object.
  void assignedObjects() {
    CompactEvent e(message("$a", "@a:hs", 10, "one", {{"m.relates_to", rel("m.replace", "$o")}}));
    QVERIFY(e.isParsed());
    QCOMPARE(e.relType(), QStringLiteral("m.replace"));
    QCOMPARE(eventContent(e).value("body").toString(), QStringLiteral("one"));
    e = message("$b", "@b:hs", 20, "two");
    QCOMPARE(e.id(), QStringLiteral("$b"));
    QCOMPARE(e.sender(), QStringLiteral("@b:hs"));
    QCOMPARE(e.timestamp(), 20);
    QVERIFY(e.relType().isEmpty());
    QCOMPARE(e.value(QLatin1String("content")).toObject().value("body").toString(), QStringLiteral("two"));
    QVERIFY(e == message("$b", "@b:hs", 20, "two"));
  }

  // A cached start reads the events back as bytes: only those the unread count reaches (after
  // the own read receipt, before the own newest message) are evaluated, none is parsed before a
  // view asks, and counts, relations and events equal those of the client that applied them.
  void cachedStartLeavesOlderEventsUnread() {
    QTemporaryDir dir;
    const QString store = dir.filePath("sync.sqlite");
    QJsonArray timeline;
    for (int i = 0; i < 6; ++i)
      timeline.append(message(QStringLiteral("$m%1").arg(i), i == 2 ? "@me:hs" : "@a:hs", 1000 + i, QStringLiteral("m %1").arg(i)));
    timeline.append(QJsonObject{{"type", "m.reaction"}, {"sender", "@a:hs"}, {"event_id", "$react"}, {"origin_server_ts", 2000.0},
                                {"content", QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$m0"}, {"key", "x"}}}}}});
    timeline.append(message("$thread", "@a:hs", 2001, "in a thread", {{"m.relates_to", rel("m.thread", "$m1")}}));
    timeline.append(message("$mention", "@a:hs", 2002, "hello me", {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{"@me:hs"}}}}}));
    const QJsonObject pushRules{{"global", QJsonObject{{"override", QJsonArray{QJsonObject{
                                    {"rule_id", ".m.rule.is_user_mention"}, {"default", true}, {"enabled", true},
                                    {"conditions", QJsonArray{QJsonObject{{"kind", "event_property_contains"}, {"key", "content.m\\.mentions.user_ids"}, {"value", "@me:hs"}}}},
                                    {"actions", QJsonArray{"notify", QJsonObject{{"set_tweak", "highlight"}}}}}}},
                                {"underride", QJsonArray{QJsonObject{
                                    {"rule_id", ".m.rule.message"}, {"default", true}, {"enabled", true},
                                    {"conditions", QJsonArray{QJsonObject{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}}},
                                    {"actions", QJsonArray{"notify"}}}}}}}};
    const QJsonObject answer{
        {"next_batch", "s1"},
        {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.push_rules"}, {"content", pushRules}}}}}},
        {"rooms", QJsonObject{{"join", QJsonObject{{"!r:hs", QJsonObject{
            {"state", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.room.member"}, {"state_key", "@me:hs"}, {"sender", "@me:hs"},
                                                                    {"event_id", "$join"}, {"content", QJsonObject{{"membership", "join"}}}}}}}},
            {"timeline", QJsonObject{{"events", timeline}, {"prev_batch", "p1"}}}}}}}}}};
    UnreadCounts applied;
    std::vector<QJsonObject> appliedEvents;
    {
      Client c(offline(store));
      c.loadFromStore();
      QVERIFY(c.applySyncAnswer(parseSyncAnswer(QJsonDocument(answer).toJson(QJsonDocument::Compact)), {}));
      const Room *r = c.room("!r:hs");
      applied = r->unreadCounts();
      for (const TimelineItem &it : r->timeline())
        appliedEvents.push_back(it.event.object());
    }
    // Four messages after the own one, one of them mentioning the own user (the thread reply
    // counts in its thread, the reaction notifies by no rule).
    QCOMPARE(applied.notifications, 4);
    QCOMPARE(applied.highlights, 1);

    Client again(offline(store));
    QVERIFY(again.loadFromStore());
    const Room *r = again.room("!r:hs");
    QVERIFY(r);
    QCOMPARE(r->unreadCounts(), applied);
    QCOMPARE(r->timeline().size(), appliedEvents.size());
    QStringList evaluated, parsed;
    for (const TimelineItem &it : r->timeline()) {
      if (it.push)
        evaluated << it.event.id();
      if (it.event.isParsed())
        parsed << it.event.id();
    }
    // Back from the newest to the own message; the thread reply is passed by unread.
    QCOMPARE(evaluated, (QStringList{"$m3", "$m4", "$m5", "$react", "$mention"}));
    // Those and the thread reply (the relation index reads events relating to another), nothing
    // before the own message.
    QCOMPARE(parsed, (QStringList{"$m3", "$m4", "$m5", "$react", "$thread", "$mention"}));
    QCOMPARE(r->relations().reactions("$m0").size(), 1);
    QCOMPARE(r->relations().thread("$m1").eventIds, QStringList{"$thread"});
    QCOMPARE(r->lastActivityTs(), 2002);
    for (size_t i = 0; i < appliedEvents.size(); ++i)
      QCOMPARE(r->timeline()[i].event.object(), appliedEvents[i]);
  }
};

QTEST_MAIN(CompactEventTest)
#include "test_compact_event.moc"
