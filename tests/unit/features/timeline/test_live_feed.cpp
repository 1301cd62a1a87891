// Live events folded onto the last feed must give exactly what a full derivation of the longer
// window gives, both for the feed's tables and for the rows of the open room's model.
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "matrix/events.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv;
using namespace hv::timeline;

namespace {

// Builds the raw event that the other builders wrap. ts is an offset in milliseconds from a fixed
// start, so runs are repeatable: 200000 puts an event 200 seconds after the start. Builders that
// pass no ts share the start time, and only their place in the array orders them. The sum is
// stored as a double because JSON numbers in Qt are doubles; values of this size stay exact.
QJsonObject ev(const QString &id, const QString &type, const QString &sender, const QJsonObject &content, qint64 ts = 0) {
  return QJsonObject{{QStringLiteral("event_id"), id},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("sender"), sender},
                     {QStringLiteral("origin_server_ts"), double(1700000000000LL + ts)},
                     {QStringLiteral("content"), content}};
}
QJsonObject text(const QString &id, const QString &sender, const QString &body, qint64 ts = 0) {
  return ev(id, QStringLiteral("m.room.message"), sender, {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}}, ts);
}
// The reaction names its target and key inside m.relates_to, so two reactions count as the same
// key on the same message when both target and key match, whatever their event ids are.
QJsonObject reaction(const QString &id, const QString &sender, const QString &target, const QString &key) {
  return ev(id, QStringLiteral("m.reaction"), sender,
            {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                          {QStringLiteral("event_id"), target}, {QStringLiteral("key"), key}}}});
}
// An edit carries two bodies. For body "hi all" the outer one is "* hi all", the fallback for
// clients that don't know edits, and m.new_content holds the plain "hi all" that replaces the text
// of the target.
QJsonObject edit(const QString &id, const QString &sender, const QString &target, const QString &body) {
  return ev(id, QStringLiteral("m.room.message"), sender,
            {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("* ") + body},
             {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}}},
             {QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")}, {QStringLiteral("event_id"), target}}}});
}
// The target id sits in the content under redacts, not at the top level of the event.
QJsonObject redaction(const QString &id, const QString &sender, const QString &target) {
  return ev(id, QStringLiteral("m.room.redaction"), sender, {{QStringLiteral("redacts"), target}});
}
// A vote refers to its poll by m.reference and holds a single answer id. Changing a vote means
// sending another event from the same sender for the same poll; nothing in the event itself marks
// it as a change.
QJsonObject vote(const QString &id, const QString &sender, const QString &poll, const QString &answer) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.response"), sender,
            {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.reference")}, {QStringLiteral("event_id"), poll}}},
             {QStringLiteral("org.matrix.msc3381.poll.response"), QJsonObject{{QStringLiteral("answers"), QJsonArray{answer}}}}});
}
// The answers have ids but no texts. The ids "a" and "b" are what vote() must pass for a vote to
// match an answer.
QJsonObject pollStart(const QString &id, const QString &sender) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.start"), sender,
            {{QStringLiteral("org.matrix.msc3381.poll.start"),
              QJsonObject{{QStringLiteral("question"), QJsonObject{{QStringLiteral("org.matrix.msc1767.text"), QStringLiteral("Lunch?")}}},
                          {QStringLiteral("answers"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}},
                                                                QJsonObject{{QStringLiteral("id"), QStringLiteral("b")}}}}}}});
}

// Points at the poll with the same relation as a vote, so the event type and the content key are
// what tell the two apart.
QJsonObject pollEnd(const QString &id, const QString &sender, const QString &poll) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.end"), sender,
            {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.reference")}, {QStringLiteral("event_id"), poll}}},
             {QStringLiteral("org.matrix.msc3381.poll.end"), QJsonObject{}}});
}

const QString me = QStringLiteral("@me:x"), anna = QStringLiteral("@anna:x"), otto = QStringLiteral("@otto:x");

// The window that both tests start from. Live rows refer to these ids and senders, so changing one
// here changes what a row tests: $4 reacts to $1, $5 votes "a" in $3, and $6 edits $2 from "hi" to
// "hi all". Targets stand before the events that refer to them. $1, $3 and $7 are from anna, $2
// from me.
QJsonArray base() {
  return QJsonArray{text(QStringLiteral("$1"), anna, QStringLiteral("hello"), 0),
                    text(QStringLiteral("$2"), me, QStringLiteral("hi"), 1000),
                    pollStart(QStringLiteral("$3"), anna),
                    reaction(QStringLiteral("$4"), otto, QStringLiteral("$1"), QStringLiteral("\U0001F44D")),
                    vote(QStringLiteral("$5"), otto, QStringLiteral("$3"), QStringLiteral("a")),
                    edit(QStringLiteral("$6"), me, QStringLiteral("$2"), QStringLiteral("hi all")),
                    text(QStringLiteral("$7"), anna, QStringLiteral("later"), 200000)};
}

// Only the event field is set; the other fields of FeedEvent keep their defaults, the same for the
// folded and for the full run.
std::vector<FeedEvent> feedEvents(const QJsonArray &a) {
  std::vector<FeedEvent> out;
  for (const QJsonValue &v : a) {
    FeedEvent f;
    f.event = v.toObject();
    out.push_back(f);
  }
  return out;
}

// Keeps the order of the messages, so comparing two lists finds a misplaced row as well as a
// missing one.
QStringList ids(const QList<FeedEvent> &m) {
  QStringList out;
  for (const FeedEvent &f : m)
    out << matrix::eventId(f.event);
  return out;
}

} // namespace

// Runs one table of live events at two levels. folding() compares a FeedBuilder with
// processTimelineEvents() directly; rows() sends the same events through a client and compares two
// room timelines.
class TestLiveFeed : public QObject {
  Q_OBJECT
private slots:
  void folding_data();
  void folding();
  // Qt Test finds a data function by the test's name plus _data, so this forward gives rows() the
  // same table, and a new row there is tested at both levels.
  void rows_data() { folding_data(); }
  void rows();
};

void TestLiveFeed::folding_data() {
  QTest::addColumn<QJsonArray>("live");
  QTest::addColumn<bool>("incremental"); // false: the builder asks for a full pass
  QTest::newRow("message") << QJsonArray{text(QStringLiteral("$n"), otto, QStringLiteral("new"), 300000)} << true;
  QTest::newRow("reaction on old row")
      << QJsonArray{reaction(QStringLiteral("$n"), anna, QStringLiteral("$2"), QStringLiteral("\U0001F525"))} << true;
  // $1 already has a thumbs up from otto, so this adds a second key. The two live events differ in
  // their id alone: same sender, target and key.
  QTest::newRow("second key, same sender twice")
      << QJsonArray{reaction(QStringLiteral("$n"), me, QStringLiteral("$1"), QStringLiteral("\U0001F525")),
                    reaction(QStringLiteral("$m"), me, QStringLiteral("$1"), QStringLiteral("\U0001F525"))} << true;
  QTest::newRow("edit by the sender") << QJsonArray{edit(QStringLiteral("$n"), anna, QStringLiteral("$1"), QStringLiteral("hello!"))} << true;
  // $2 belongs to me and the edit comes from otto. The row sets no expected text: the folded feed
  // has to treat the edit as the full derivation does, without asking for a full pass.
  QTest::newRow("edit by someone else") << QJsonArray{edit(QStringLiteral("$n"), otto, QStringLiteral("$2"), QStringLiteral("hacked"))} << true;
  // otto voted "a" in $5 of the base window, so the first event replaces a vote that was already
  // folded in, while the second adds a new voter.
  QTest::newRow("poll vote changed") << QJsonArray{vote(QStringLiteral("$n"), otto, QStringLiteral("$3"), QStringLiteral("b")),
                                                   vote(QStringLiteral("$m"), me, QStringLiteral("$3"), QStringLiteral("a"))} << true;
  QTest::newRow("poll ended by its creator") << QJsonArray{pollEnd(QStringLiteral("$n"), anna, QStringLiteral("$3"))} << true;
  // Both events have the same timestamp, so their position in the array is what puts the vote
  // after the end.
  QTest::newRow("vote after the poll ended") << QJsonArray{pollEnd(QStringLiteral("$n"), anna, QStringLiteral("$3")),
                                                          vote(QStringLiteral("$m"), me, QStringLiteral("$3"), QStringLiteral("b"))} << true;
  QTest::newRow("redaction of a row") << QJsonArray{redaction(QStringLiteral("$n"), anna, QStringLiteral("$1"))} << true;
  QTest::newRow("redaction of an edited row") << QJsonArray{redaction(QStringLiteral("$n"), me, QStringLiteral("$2"))} << true;
  QTest::newRow("redaction of the only reaction") << QJsonArray{redaction(QStringLiteral("$n"), otto, QStringLiteral("$4"))} << true;
  // The one row where a full pass is expected. $6 turned "hi" into "hi all" in $2, and taking it
  // back means returning to a text that the edit had replaced.
  QTest::newRow("redaction of an edit") << QJsonArray{redaction(QStringLiteral("$n"), me, QStringLiteral("$6"))} << false;
  // The redaction names $m while $m is still to come, so the builder has to remember the target
  // for the message that follows.
  QTest::newRow("redaction before its target")
      << QJsonArray{redaction(QStringLiteral("$n"), anna, QStringLiteral("$m")), text(QStringLiteral("$m"), anna, QStringLiteral("gone"))} << true;
}

void TestLiveFeed::folding() {
  QFETCH(QJsonArray, live);
  QFETCH(bool, incremental);
  FeedBuilder b;
  b.reset(feedEvents(base()));
  bool ok = true;
  FeedDelta delta;
  // The short circuit stops at the first refusal: once append() returns false, no later event
  // reaches the builder. An empty live array would leave ok true.
  for (const FeedEvent &f : feedEvents(live))
    ok = ok && b.append(f, {}, &delta);
  QCOMPARE(ok, incremental);
  // After a refusal the builder's feed doesn't cover the longer window, so there is nothing to
  // compare. The check above has already settled whether the refusal was expected.
  if (!ok)
    return;
  // The longer window is the base followed by the live events in their order of arrival, the same
  // order in which the builder got them.
  QJsonArray all = base();
  for (const QJsonValue &v : live)
    all.append(v);
  const Feed full = processTimelineEvents(feedEvents(all));
  // Messages are compared by id and order, the lookup tables by their whole content.
  QCOMPARE(ids(b.feed().messages), ids(full.messages));
  QCOMPARE(b.feed().reactions, full.reactions);
  QCOMPARE(b.feed().edits, full.edits);
  QCOMPARE(b.feed().pollVotes, full.pollVotes);
  QCOMPARE(b.feed().pollEnds, full.pollEnds);
  QCOMPARE(b.feed().calls, full.calls);
}

// Through a client: the open room's rows after the live sync equal a fresh open of the same window.
void TestLiveFeed::rows() {
  QFETCH(QJsonArray, live);
  QFETCH(bool, incremental);
  // Wraps events in a sync response for one joined room. limited is false, which in the Matrix
  // protocol means that no events were left out before this batch, so the second batch continues
  // the first.
  auto sync = [](const QJsonArray &events, const QString &batch) {
    const QJsonObject room{{QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), events}, {QStringLiteral("limited"), false}}}};
    return QJsonObject{{QStringLiteral("next_batch"), batch},
                       {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), QJsonObject{{QStringLiteral("!r:x"), room}}}}}};
  };
  matrix::ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // never started
  o.userId = me;
  o.deviceId = QStringLiteral("T");
  matrix::Client client(o);
  // The base window must be in the client before the room is opened, so that the model starts from
  // it and gets the live events as a later change.
  client.applySyncResponse(sync(base(), QStringLiteral("s1")));
  RoomTimeline open;
  open.setClient(&client);
  open.setRoomId(QStringLiteral("!r:x"));
  // Reads the content of each row before the live events arrive. The later comparison then also
  // covers rows whose content was asked for while it was still the old one.
  for (int i = 0; i < open.model()->rowCount(); ++i)
    open.model()->data(open.model()->index(i), TimelineModel::ContentRole);
  client.applySyncResponse(sync(live, QStringLiteral("s2")));
  // Read after the sync and just before deriveNow(), so the difference shows what that call did.
  // An unchanged count means the live events were folded in; "redaction of an edit" expects it to
  // change.
  const quint64 fullBefore = open.fullDerives();
  open.deriveNow();
  QCOMPARE(open.fullDerives() == fullBefore, incremental);

  // Opened on the same client after both syncs, so this timeline sees the whole window at once and
  // serves as the reference.
  RoomTimeline fresh;
  fresh.setClient(&client);
  fresh.setRoomId(QStringLiteral("!r:x"));
  // Must come before the loop, which uses the same index in both models and would otherwise ask
  // the shorter one for a row it doesn't have.
  QCOMPARE(open.model()->rowCount(), fresh.model()->rowCount());
  for (int i = 0; i < fresh.model()->rowCount(); ++i) {
    const RowInput *a = open.model()->rowAt(i), *b = fresh.model()->rowAt(i);
    QCOMPARE(a->eventId, b->eventId);
    QCOMPARE(a->signature, b->signature);
    const QModelIndex ia = open.model()->index(i), ib = fresh.model()->index(i);
    QCOMPARE(open.model()->data(ia, TimelineModel::ContentRole), fresh.model()->data(ib, TimelineModel::ContentRole));
    QCOMPARE(open.model()->data(ia, TimelineModel::ShowTailRole), fresh.model()->data(ib, TimelineModel::ShowTailRole));
  }
}

QTEST_GUILESS_MAIN(TestLiveFeed)
#include "test_live_feed.moc"
