// The feed derivation and row rules as tables: relation tables (reactions, edits, poll votes,
// calls), redactions before their target, row filtering, group headers, day dividers, search,
// emotions, call status and the model keeping built rows across derivations.
#include "features/media/picture_store.h"
#include "features/richtext/formatted_body.h"
#include "features/timeline/emotions.h"
#include "features/timeline/feed.h"
#include "features/timeline/inline_html.h"
#include "features/timeline/row_content.h"
#include "features/timeline/timeline_model.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv::timeline;

namespace {

// Wraps a raw Matrix event for the derivation and leaves the other fields of FeedEvent at their
// defaults, so it counts as an event without a decryption failure. The helpers below build the raw
// JSON, events() wraps whole lists, and the tests hand the result to processTimelineEvents.
FeedEvent fe(const QJsonObject &e) {
  FeedEvent f;
  f.event = e;
  return f;
}

// The time is stored as a double, the way JSON numbers are; millisecond timestamps lie far below
// 2^53, so none of their digits are lost.
QJsonObject ev(const QString &id, const QString &type, const QString &sender, qint64 ts, const QJsonObject &content) {
  return QJsonObject{{QStringLiteral("event_id"), id}, {QStringLiteral("type"), type}, {QStringLiteral("sender"), sender},
                     {QStringLiteral("origin_server_ts"), double(ts)}, {QStringLiteral("content"), content}};
}
QJsonObject msg(const QString &id, const QString &sender, qint64 ts, const QString &body = QStringLiteral("hi")) {
  return ev(id, QStringLiteral("m.room.message"), sender, ts, {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}
// The key is written only when given, since annotations carry one but replacements, references and
// thread relations do not.
QJsonObject rel(const QString &relType, const QString &target, const QString &key = {}) {
  QJsonObject r{{QStringLiteral("rel_type"), relType}, {QStringLiteral("event_id"), target}};
  if (!key.isEmpty())
    r.insert(QStringLiteral("key"), key);
  return r;
}
// Reactions share the timestamp 1, as do edits and votes, so what counts as first or later in the
// tests comes from the position in the list.
QJsonObject reaction(const QString &id, const QString &sender, const QString &target, const QString &key) {
  return ev(id, QStringLiteral("m.reaction"), sender, 1, {{QStringLiteral("m.relates_to"), rel(QStringLiteral("m.annotation"), target, key)}});
}
// As in Matrix edits, the outer body is a fallback with "* " in front for clients that do not know
// replacements, and the real new text sits in m.new_content.
QJsonObject edit(const QString &id, const QString &sender, const QString &target, const QString &body) {
  return ev(id, QStringLiteral("m.room.message"), sender, 1,
            {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("* ") + body},
             {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("body"), body}}},
             {QStringLiteral("m.relates_to"), rel(QStringLiteral("m.replace"), target)}});
}
// One event carries the sender's whole ballot, so several answers at once are possible. The type
// name appears twice: as the event type and as the content key that holds the answers.
QJsonObject vote(const QString &id, const QString &sender, const QString &poll, const QStringList &answers) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.response"), sender, 1,
            {{QStringLiteral("m.relates_to"), rel(QStringLiteral("m.reference"), poll)},
             {QStringLiteral("org.matrix.msc3381.poll.response"), QJsonObject{{QStringLiteral("answers"), QJsonArray::fromStringList(answers)}}}});
}
// The sender matters, because an end counts only when it comes from the poll's creator.
QJsonObject pollStart(const QString &id, const QString &sender) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.start"), sender, 1,
            {{QStringLiteral("org.matrix.msc3381.poll.start"),
              QJsonObject{{QStringLiteral("answers"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a1")}},
                                                                 QJsonObject{{QStringLiteral("id"), QStringLiteral("a2")}}}}}}});
}
QJsonObject pollEnd(const QString &id, const QString &sender, const QString &poll) {
  return ev(id, QStringLiteral("org.matrix.msc3381.poll.end"), sender, 1,
            {{QStringLiteral("m.relates_to"), rel(QStringLiteral("m.reference"), poll)},
             {QStringLiteral("org.matrix.msc3381.poll.end"), QJsonObject{}}});
}
// The content is taken by value since the call id is added to it. The fixed id "c1" ties invite,
// answers and hangups together into one call summary.
QJsonObject call(const QString &id, const QString &type, qint64 ts, QJsonObject c) {
  c.insert(QStringLiteral("call_id"), QStringLiteral("c1"));
  return ev(id, type, QStringLiteral("@a:x"), ts, c);
}
// Newer room versions put the redacted id into the content, older ones at the top level of the
// event; both places have to be understood.
QJsonObject redaction(const QString &id, const QString &target, bool inContent) {
  QJsonObject r = ev(id, QStringLiteral("m.room.redaction"), QStringLiteral("@a:x"), 1,
                     inContent ? QJsonObject{{QStringLiteral("redacts"), target}} : QJsonObject{});
  if (!inContent)
    r.insert(QStringLiteral("redacts"), target);
  return r;
}

// Carries a reply relation to the root next to the thread relation, marked as a fallback for
// clients without threads, so the event is a thread reply and not a plain reply.
QJsonObject threadReply(const QString &id, const QString &root, qint64 ts) {
  QJsonObject c{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), id}};
  QJsonObject r = rel(QStringLiteral("m.thread"), root);
  r.insert(QStringLiteral("is_falling_back"), true);
  r.insert(QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), root}});
  c.insert(QStringLiteral("m.relates_to"), r);
  return ev(id, QStringLiteral("m.room.message"), QStringLiteral("@b:x"), ts, c);
}
// A root as the server serves it: its thread summary as of then.
QJsonObject rootWithSummary(const QString &id, int count, const QString &latestId, qint64 latestTs) {
  // The server puts the summary into unsigned, under m.relations and m.thread. The count may
  // include replies the client has not loaded, and the latest event's time tells how far it
  // reaches.
  QJsonObject e = msg(id, QStringLiteral("@a:x"), 1);
  e.insert(QStringLiteral("unsigned"),
           QJsonObject{{QStringLiteral("m.relations"),
                        QJsonObject{{QStringLiteral("m.thread"),
                                     QJsonObject{{QStringLiteral("count"), count},
                                                 {QStringLiteral("latest_event"),
                                                  QJsonObject{{QStringLiteral("event_id"), latestId},
                                                              {QStringLiteral("origin_server_ts"), double(latestTs)}}}}}}}});
  return e;
}

std::vector<FeedEvent> events(const QList<QJsonObject> &list) {
  std::vector<FeedEvent> out;
  for (const auto &e : list)
    out.push_back(fe(e));
  return out;
}
QStringList ids(const QList<FeedEvent> &list) {
  QStringList out;
  for (const auto &f : list)
    out << f.event.value(QLatin1String("event_id")).toString();
  return out;
}
// Day rules depend on local midnight, so the tests build their moments from local time and hold in
// any time zone.
qint64 localMs(int y, int m, int d, int h, int min, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s, ms)).toMSecsSinceEpoch();
}

} // namespace

// Test columns store their values through Qt's metatype system, so these list types are declared
// to it. The macro specialises a global template and therefore has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(QList<QJsonObject>)
Q_DECLARE_METATYPE(QList<qint64>)

class FeedTest : public QObject {
  Q_OBJECT
private slots:
  void rows_data() {
    QTest::addColumn<QList<QJsonObject>>("timeline");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("plain messages in order") << QList<QJsonObject>{msg("$1", "@a:x", 1), msg("$2", "@b:x", 2)} << QStringList{"$1", "$2"};
    // The redaction comes first here, so hiding a message just when a later redaction arrives
    // would not be enough: redacted ids have to be known regardless of order.
    QTest::newRow("redaction before its target hides it")
        << QList<QJsonObject>{redaction("$r", "$1", true), msg("$1", "@a:x", 1), msg("$2", "@a:x", 2)} << QStringList{"$2"};
    QTest::newRow("top-level redacts")
        << QList<QJsonObject>{msg("$1", "@a:x", 1), redaction("$r", "$1", false)} << QStringList{};
    // A message without any content is what remains of a removed one and gives no row. An msgtype
    // is enough to keep the second message, although its body is empty.
    QTest::newRow("empty husk dropped, msgtype with empty body kept")
        << QList<QJsonObject>{ev("$1", "m.room.message", "@a:x", 1, {}),
                              ev("$2", "m.room.message", "@a:x", 1, {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QString()}})}
        << QStringList{"$2"};
    // An encrypted event stays as a row because it may be a message that is not readable yet;
    // power levels and stickers are left out.
    QTest::newRow("types outside the row set")
        << QList<QJsonObject>{ev("$p", "m.room.power_levels", "@a:x", 1, {}), ev("$s", "m.sticker", "@a:x", 1, {{QStringLiteral("body"), QStringLiteral("s")}}),
                              ev("$c", "m.room.create", "@a:x", 1, {}), ev("$e", "m.room.encrypted", "@a:x", 1, {})}
        << QStringList{"$c", "$e"};
    // The hangup has no invite in this timeline, and it must not produce a row of its own.
    QTest::newRow("relations are no rows")
        << QList<QJsonObject>{msg("$1", "@a:x", 1), reaction("$r", "@b:x", "$1", "k"), edit("$e", "@a:x", "$1", "x"),
                              vote("$v", "@b:x", "$1", {"a"}), call("$h", "m.call.hangup", 5, {})}
        << QStringList{"$1"};
    // The invite stands for the whole call, and the answer goes into its summary.
    QTest::newRow("call invite is a row")
        << QList<QJsonObject>{call("$i", "m.call.invite", 1, {}), call("$a", "m.call.answer", 2, {})} << QStringList{"$i"};
  }
  void rows() {
    QFETCH(QList<QJsonObject>, timeline);
    QFETCH(QStringList, rows);
    QCOMPARE(ids(processTimelineEvents(events(timeline)).messages), rows);
  }

  void threadRepliesFoldIntoTheirRoot() {
    // Replies (also still encrypted ones, whose relation is in the clear) are no rows; the
    // root counts them once each; a redacted reply is not counted.
    QJsonObject encrypted = ev("$enc", "m.room.encrypted", "@b:x", 4,
                               {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                {QStringLiteral("m.relates_to"), rel(QStringLiteral("m.thread"), QStringLiteral("$root"))}});
    // Four reply events lead to a count of two: $t1 appears twice but has one id, $enc counts
    // although it is unread, and $gone is removed by the redaction at the end.
    const Feed f = processTimelineEvents(events({msg("$root", "@a:x", 1), threadReply("$t1", "$root", 2), msg("$main", "@a:x", 3),
                                                 encrypted, threadReply("$t1", "$root", 2), threadReply("$gone", "$root", 5),
                                                 redaction("$r", "$gone", true)}));
    QCOMPARE(ids(f.messages), (QStringList{"$root", "$main"}));
    QCOMPARE(f.threadReplies.value("$root").size(), 2);
    // This root has no server summary, so the count comes from the collected replies alone.
    QCOMPARE(threadReplyCount(f.messages.first().event, f.threadReplies.value("$root")), 2);
  }

  void undecryptableThreadReplyStaysInItsThread() {
    hv::matrix::TimelineItem item;
    item.event = ev("$enc", "m.room.encrypted", "@b:x", 4,
                    {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                     {QStringLiteral("m.relates_to"), rel(QStringLiteral("m.thread"), QStringLiteral("$root"))}});
    item.decryptionFailure = QStringLiteral("missing room key");
    // feedEventOf turns a timeline item into a feed event. The failure text sets decryptionFailed,
    // and the relation outside the ciphertext has to survive.
    const FeedEvent failed = feedEventOf(item);
    QVERIFY(failed.decryptionFailed);
    QCOMPARE(threadRootOf(failed.event), QStringLiteral("$root"));
    // Without the kept relation the failed reply would appear as a row of its own in the main
    // timeline.
    QCOMPARE(ids(processTimelineEvents({fe(msg("$root", "@a:x", 1)), failed}).messages), QStringList{"$root"});
    // A decrypted payload without the relation keeps the clear one.
    hv::matrix::TimelineItem clear;
    // The item now holds both forms: the original encrypted event with the thread relation, and a
    // decrypted payload that lacks it. The relation has to be carried from the first to the
    // second.
    clear.encrypted = item.event;
    clear.event = msg("$enc", "@b:x", 4, "secret");
    QCOMPARE(threadRootOf(feedEventOf(clear).event), QStringLiteral("$root"));
    // Other relations of the clear part are not taken over.
    hv::matrix::TimelineItem annotated = item;
    // QJsonObject hands out nested values as copies, so the changed content is put into a copy of
    // the event and the whole event is then assigned back.
    QJsonObject withAnnotation = annotated.event;
    withAnnotation.insert(QStringLiteral("content"), QJsonObject{{QStringLiteral("m.relates_to"), rel(QStringLiteral("m.annotation"), "$root", "k")}});
    annotated.event = withAnnotation;
    // An annotation taken from the clear part would let a failed event act as a reaction, so only
    // the thread relation is carried over.
    QVERIFY(!hv::matrix::eventContent(feedEventOf(annotated).event).contains(QStringLiteral("m.relates_to")));
  }

  void threadReplyCounts_data() {
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<QList<qint64>>("known"); // reply timestamps known here, IDs $k<ts>
    QTest::addColumn<int>("count");
    QTest::newRow("no summary: the known replies") << msg("$root", "@a:x", 1) << QList<qint64>{5, 6} << 2;
    QTest::newRow("no summary, none known") << msg("$root", "@a:x", 1) << QList<qint64>{} << 0;
    QTest::newRow("summary alone (older replies outside the window)") << rootWithSummary("$root", 7, "$k9", 9) << QList<qint64>{} << 7;
    // Replies 8 and 9 are not later than the summary's latest event at 9, so they are part of its
    // 7 and are not added again.
    QTest::newRow("summary covers the known ones") << rootWithSummary("$root", 7, "$k9", 9) << QList<qint64>{8, 9} << 7;
    // The summary reaches to 9, so only 10 and 11 are added: 7 + 2 = 9.
    QTest::newRow("replies after the summary are added") << rootWithSummary("$root", 7, "$k9", 9) << QList<qint64>{9, 10, 11} << 9;
    // The summary says 1, but three replies are known, and the larger number wins. The three
    // entries share the id $k1 and still count as three: duplicates are taken out earlier, when
    // the feed is derived.
    QTest::newRow("never fewer than known") << rootWithSummary("$root", 1, "$k1", 1) << QList<qint64>{1, 1, 1} << 3;
  }
  void threadReplyCounts() {
    QFETCH(QJsonObject, root);
    QFETCH(QList<qint64>, known);
    QFETCH(int, count);
    QList<ThreadReplyRef> refs;
    for (qint64 ts : known)
      refs.append({QStringLiteral("$k%1").arg(ts), ts});
    QCOMPARE(threadReplyCount(root, refs), count);
  }

  void tombstonedTargetHidden() {
    // The second argument is asked by event id and can hide a target whose redaction is not in
    // this timeline.
    const Feed f = processTimelineEvents(events({msg("$1", "@a:x", 1), msg("$2", "@a:x", 2)}),
                                         [](const QString &id) { return id == QLatin1String("$1"); });
    QCOMPARE(ids(f.messages), QStringList{"$2"});
  }

  void reactions() {
    // @b:x sends k2 twice and k1 once, which gives one entry under each key. The redaction takes
    // away the only k3, and the key disappears with it.
    const Feed f = processTimelineEvents(events({msg("$1", "@a:x", 1), reaction("$r1", "@b:x", "$1", "k2"), reaction("$r2", "@c:x", "$1", "k1"),
                                                 reaction("$r3", "@b:x", "$1", "k2"), reaction("$r4", "@b:x", "$1", "k1"),
                                                 reaction("$r5", "@d:x", "$1", "k3"), redaction("$x", "$r5", true)}));
    const auto keys = f.reactions.value("$1");
    QCOMPARE(keys.size(), 2); // redacted k3 gone
    // k2 comes before k1 because it was seen first; sorting by name would turn them round.
    QCOMPARE(keys[0], (ReactionKeyEntry{"k2", {"@b:x"}})); // first seen first, one count per sender
    QCOMPARE(keys[1], (ReactionKeyEntry{"k1", {"@c:x", "@b:x"}}));
  }

  void edits_data() {
    QTest::addColumn<QList<QJsonObject>>("timeline");
    QTest::addColumn<QString>("winner"); // "" = no edit
    QTest::newRow("later replacement wins") << QList<QJsonObject>{msg("$1", "@a:x", 1), edit("$e1", "@a:x", "$1", "one"), edit("$e2", "@a:x", "$1", "two")} << "$e2";
    // An edit counts only from the sender of the original message, otherwise anyone in the room
    // could change someone else's words.
    QTest::newRow("another sender cannot edit") << QList<QJsonObject>{msg("$1", "@a:x", 1), edit("$e1", "@mallory:x", "$1", "pwned")} << "";
    // Once its replacement is redacted the message has no edit, so its original text shows again.
    QTest::newRow("redacted replacement ignored") << QList<QJsonObject>{msg("$1", "@a:x", 1), edit("$e1", "@a:x", "$1", "one"), redaction("$r", "$e1", true)} << "";
  }
  void edits() {
    QFETCH(QList<QJsonObject>, timeline);
    QFETCH(QString, winner);
    const Feed f = processTimelineEvents(events(timeline));
    // For a message without an edit, value gives an empty object and the id reads as "", which is
    // what the rows with no winner expect.
    QCOMPARE(f.edits.value("$1").value("event_id").toString(), winner);
  }

  void pollVotes() {
    // The second ballot of @b:x replaces the first one completely: a1 and a2 lose the vote and a3
    // gains it, while @c:x stays under a1.
    const Feed f = processTimelineEvents(events({vote("$v1", "@b:x", "$p", {"a1", "a2"}), vote("$v2", "@c:x", "$p", {"a1"}),
                                                 vote("$v3", "@b:x", "$p", {"a3"})}));
    const auto votes = f.pollVotes.value("$p");
    QCOMPARE(votes.value("a1"), (QSet<QString>{"@c:x"}));
    QVERIFY(votes.value("a2").isEmpty());
    QCOMPARE(votes.value("a3"), (QSet<QString>{"@b:x"}));
  }

  // Responses count up to the creator's end in timeline order; an end by anyone else ends nothing.
  void pollVotesUntilTheEnd_data() {
    QTest::addColumn<QList<QJsonObject>>("timeline");
    QTest::addColumn<QStringList>("a1");
    QTest::addColumn<QStringList>("a2");
    const QJsonObject start = pollStart("$p", "@a:x");
    QTest::newRow("vote after the end") << QList<QJsonObject>{start, vote("$v1", "@b:x", "$p", {"a1"}), pollEnd("$e", "@a:x", "$p"),
                                                              vote("$v2", "@c:x", "$p", {"a2"})}
                                        << QStringList{"@b:x"} << QStringList{};
    // @b:x keeps a1, because the ballot sent after the end neither adds a vote nor removes the
    // earlier one.
    QTest::newRow("changed vote after the end")
        << QList<QJsonObject>{start, vote("$v1", "@b:x", "$p", {"a1"}), pollEnd("$e", "@a:x", "$p"), vote("$v2", "@b:x", "$p", {"a2"})}
        << QStringList{"@b:x"} << QStringList{};
    QTest::newRow("end by someone else")
        << QList<QJsonObject>{start, pollEnd("$e", "@b:x", "$p"), vote("$v1", "@c:x", "$p", {"a2"})} << QStringList{}
        << QStringList{"@c:x"};
    // The redaction arrives after the vote, yet the vote counts. So redactions have to be known
    // before votes are cut off at an end.
    QTest::newRow("redacted end") << QList<QJsonObject>{start, pollEnd("$e", "@a:x", "$p"), vote("$v1", "@c:x", "$p", {"a2"}),
                                                        redaction("$r", "$e", true)}
                                  << QStringList{} << QStringList{"@c:x"};
  }
  void pollVotesUntilTheEnd() {
    QFETCH(QList<QJsonObject>, timeline);
    QFETCH(QStringList, a1);
    QFETCH(QStringList, a2);
    const auto votes = processTimelineEvents(events(timeline)).pollVotes.value("$p");
    // Compared as sets, since the order of voters has no meaning.
    QCOMPARE(votes.value("a1"), QSet<QString>(a1.begin(), a1.end()));
    QCOMPARE(votes.value("a2"), QSet<QString>(a2.begin(), a2.end()));
  }

  void calls() {
    // The m=video line in the offer's SDP makes this a video call; with the audio line alone it
    // would be a voice call.
    const QJsonObject video{{QStringLiteral("offer"), QJsonObject{{QStringLiteral("sdp"), QStringLiteral("v=0\r\nm=audio 1\r\nm=video 2")}}}};
    const Feed f = processTimelineEvents(events({call("$i", "m.call.invite", 100, video), call("$a1", "m.call.answer", 200, {}),
                                                 call("$a2", "m.call.answer", 250, {}), call("$h1", "m.call.hangup", 300, {{QStringLiteral("reason"), QStringLiteral("user_hangup")}}),
                                                 call("$h2", "m.call.hangup", 400, {{QStringLiteral("reason"), 5}})}));
    const CallSummary s = f.calls.value("c1");
    QVERIFY(s.isVideo);
    // Two answers arrive, at 200 and 250, and the first one holds.
    QCOMPARE(s.answeredTs, std::optional<qint64>(200));
    // For the end it is the other way round: the later hangup at 400 replaces the one at 300.
    QCOMPARE(s.endedTs, std::optional<qint64>(400));
    QCOMPARE(s.hangupReason, std::optional<QString>("user_hangup")); // a non-string reason leaves it
  }

  void callStatus_data() {
    QTest::addColumn<bool>("outgoing");
    // The table uses -1 for "none" because 0 is used as a real answer time in two rows.
    QTest::addColumn<qint64>("answered"); // -1 none
    QTest::addColumn<qint64>("ended");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("missed");
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds; minutes get a leading zero once hours are
    // shown.
    QTest::newRow("h:mm:ss from one hour") << true << qint64(1000) << qint64(1000 + 3723000) << false << "1:02:03" << false;
    // 65499 ms round to 65 seconds, shown as 1:05; one millisecond more would round to 66.
    QTest::newRow("m:ss rounds") << false << qint64(0) << qint64(65499) << false << "1:05" << false;
    QTest::newRow("in progress") << true << qint64(0) << qint64(-1) << false << "In progress" << false;
    // Declining an incoming call marks it as missed as well, unlike the unanswered outgoing call
    // in the next row.
    QTest::newRow("declined, incoming") << false << qint64(-1) << qint64(5) << true << "Declined" << true;
    QTest::newRow("no answer, caller") << true << qint64(-1) << qint64(5) << false << "No answer" << false;
    // Same data as the row above apart from the direction: the caller reads "No answer", the
    // callee "Missed".
    QTest::newRow("missed, callee") << false << qint64(-1) << qint64(5) << false << "Missed" << true;
    // Neither answered nor ended means that the call is still ringing.
    QTest::newRow("ringing") << false << qint64(-1) << qint64(-1) << false << "Incoming call" << false;
  }
  void callStatus() {
    QFETCH(bool, outgoing);
    QFETCH(qint64, answered);
    QFETCH(qint64, ended);
    QFETCH(bool, rejected);
    CallSummary s;
    if (answered >= 0)
      s.answeredTs = answered;
    if (ended >= 0)
      s.endedTs = ended;
    s.rejected = rejected;
    // Qualified because the test method hides the function of the same name. The direction is not
    // passed in: it follows from whether the invite's sender equals the own user id.
    const auto c = hv::timeline::callStatus(ev("$i", "m.call.invite", outgoing ? "@me:x" : "@them:x", 1, {}), s, "@me:x");
    QTEST(c.status, "status");
    QTEST(c.missed, "missed");
  }

  void groupHeader_data() {
    QTest::addColumn<QJsonObject>("previous"); // empty = none
    QTest::addColumn<QJsonObject>("current");
    QTest::addColumn<bool>("header");
    const qint64 t = localMs(2026, 3, 10, 12, 0);
    QTest::newRow("first row") << QJsonObject{} << msg("$2", "@a:x", t) << true;
    // Exactly 60 seconds still belong to the group; the next row shows that one millisecond more
    // starts a new one.
    QTest::newRow("same sender 60 s later") << msg("$1", "@a:x", t) << msg("$2", "@a:x", t + 60000) << false;
    QTest::newRow("same sender 60.001 s later") << msg("$1", "@a:x", t) << msg("$2", "@a:x", t + 60001) << true;
    QTest::newRow("other sender") << msg("$1", "@b:x", t) << msg("$2", "@a:x", t + 1) << true;
    // A membership change breaks the group even with the same sender 1 ms earlier, while a poll,
    // in the next row, continues it like a message.
    QTest::newRow("after a system row") << ev("$1", "m.room.member", "@a:x", t, {}) << msg("$2", "@a:x", t + 1) << true;
    QTest::newRow("after a poll") << ev("$1", "org.matrix.msc3381.poll.start", "@a:x", t, {}) << msg("$2", "@a:x", t + 1) << false;
  }
  void groupHeader() {
    QFETCH(QJsonObject, previous);
    QFETCH(QJsonObject, current);
    // The function takes the previous row as a pointer and null for none; an empty object in the
    // table stands for that.
    QTEST(showsGroupHeader(previous.isEmpty() ? nullptr : &previous, current), "header");
  }

  void dayDivider_data() {
    QTest::addColumn<qint64>("previous"); // -1 = no previous row
    QTest::addColumn<qint64>("current");
    QTest::addColumn<bool>("divider");
    QTest::newRow("first row never") << qint64(-1) << localMs(2026, 3, 10, 9, 0) << false;
    QTest::newRow("same local day") << localMs(2026, 3, 10, 0, 0) << localMs(2026, 3, 10, 23, 59, 59, 999) << false;
    // The two rows are 1 ms apart, so what brings the divider is the change of the local date, not
    // the length of the gap.
    QTest::newRow("across local midnight") << localMs(2026, 3, 10, 23, 59, 59, 999) << localMs(2026, 3, 11, 0, 0) << true;
    // A timestamp of 0 counts as unknown; read as a date in 1970 it would put a divider here.
    QTest::newRow("zero timestamp") << qint64(0) << localMs(2026, 3, 11, 0, 0) << false;
  }
  void dayDivider() {
    QFETCH(qint64, previous);
    QFETCH(qint64, current);
    // For the first row p is built with -1 as its time but is not used, since a null pointer is
    // passed below.
    const QJsonObject p = msg("$1", "@a:x", previous), c = msg("$2", "@a:x", current);
    QTEST(showsDayDivider(previous < 0 ? nullptr : &p, c), "divider");
  }

  void dayLabels_data() {
    QTest::addColumn<qint64>("ts");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << localMs(2026, 7, 31, 0, 1) << "Today";
    // About 18 hours before the reference time, yet "Yesterday", because the label goes by
    // calendar days.
    QTest::newRow("yesterday") << localMs(2026, 7, 30, 23, 59) << "Yesterday";
    // The date is more than a year back, and the label still leaves the year out.
    QTest::newRow("older: day and month, no year") << localMs(2025, 7, 3, 12, 0) << "3 July";
  }
  void dayLabels() {
    QFETCH(qint64, ts);
    QTEST(dayLabel(ts, localMs(2026, 7, 31, 18, 0)), "label");
  }

  void jumpTargets() {
    const qint64 now = localMs(2026, 3, 31, 15, 30);
    // Seven calendar days back and then to the start of that day: the 15:30 of now is dropped.
    QCOMPARE(lastWeekTarget(now), localMs(2026, 3, 24, 0, 0));
    // The first day of the previous month, not the same day in it: 31 March has no counterpart in
    // February.
    QCOMPARE(lastMonthTarget(now), localMs(2026, 2, 1, 0, 0));
    // From January the step back has to change the year as well.
    QCOMPARE(lastMonthTarget(localMs(2026, 1, 15, 8, 0)), localMs(2025, 12, 1, 0, 0));
  }

  void search_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");
    // A query of spaces alone means no search, so even the membership row without a body stays.
    QTest::newRow("blank keeps all") << "   " << QStringList{"$m", "$1", "$2"};
    QTest::newRow("case-insensitive, drops bodiless rows") << "HELLO" << QStringList{"$1"};
    // The space inside the query is matched as it stands, across the two words of "Hello world".
    QTest::newRow("untrimmed query") << "o w" << QStringList{"$1"};
    QTest::newRow("no match") << "zzz" << QStringList{};
  }
  void search() {
    QFETCH(QString, query);
    // The membership event has no body, so it shows whether rows without text pass the filter.
    const QList<FeedEvent> all = {fe(ev("$m", "m.room.member", "@a:x", 1, {{QStringLiteral("membership"), QStringLiteral("join")}})),
                                  fe(msg("$1", "@a:x", 1, "Hello world")), fe(msg("$2", "@a:x", 1, "bye"))};
    QTEST(ids(filterMessages(all, query)), "rows");
  }

  void emotions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pure");
    QTest::addColumn<QStringList>("emotionIds");
    QTest::newRow("thumbs up and flame") << QStringLiteral("\U0001F44D\U0001F525") << true << QStringList{"agree", "strong"};
    // The skin tone is a second code point after the thumb. If the plain thumb were matched first,
    // the tone would be left over as text and the message would no longer be pure.
    QTest::newRow("skin tone variant first") << QStringLiteral("\U0001F44D\U0001F3FD") << true << QStringList{"agree"};
    // U+FE0F only selects the coloured form of the heart, so it must count neither as text nor as
    // a second emotion.
    QTest::newRow("heart with selector is one") << QStringLiteral("\u2764\uFE0F") << true << QStringList{"support"};
    // The emotion is still found inside the text; only the message as a whole is not pure.
    QTest::newRow("word after emoji is text") << QStringLiteral("\U0001F44D ok") << false << QStringList{"agree"};
    // Finding no text besides emotions is not enough: a pure message needs at least one emotion.
    QTest::newRow("no emotion") << QStringLiteral("hello") << false << QStringList{};
  }
  void emotions() {
    QFETCH(QString, text);
    QStringList found;
    // Walks the parsed segments in order and collects the emotions, so the expected lists check
    // the order too.
    for (const auto &s : parseMessageForDisplay(text))
      if (s.isEmotion())
        found << s.emotionId;
    QTEST(found, "emotionIds");
    QTEST(isPureEmotionMessage(text), "pure");
  }

  void inlineMarkupEscapesAndHidesSpoilers() {
    // The runs are built by hand and not by the body parser, so runsToHtml has to escape text and
    // check colours itself.
    const QVariantList runs = {QVariantMap{{"kind", 0}, {"text", "<img src=x onerror=alert(1)>"}},
                               QVariantMap{{"kind", 0}, {"text", "secret"}, {"spoilerId", 0}},
                               QVariantMap{{"kind", 0}, {"text", "x"}, {"color", "red;background:url(x)"}}};
    // The last argument holds the ids of the revealed spoilers; empty means that spoiler 0 stays
    // hidden.
    const QString hidden = runsToHtml(runs, InlinePalette{}, {});
    QVERIFY(!hidden.contains("<img src=x"));
    QVERIFY(hidden.contains("&lt;img"));
    QVERIFY(!hidden.contains("secret")); // a hidden spoiler's text is not in the markup at all
    QVERIFY(!hidden.contains("url(")); // colours are checked again
    // With id 0 in the set the same runs now give the text, which shows that the earlier absence
    // came from hiding and not from losing the run.
    QVERIFY(runsToHtml(runs, InlinePalette{}, {0}).contains("secret"));
  }

  // Pictures of a formatted body: mxc sources through the media image provider at the drawn size
  // times the pixel ratio, emoticons one line high; anything else keeps its alt text.
  void inlinePictures_data() {
    // Pictures the store already holds are drawn from it; the others are asked for first.
    for (const char *id : {"s.org/cat?fit=592x296", "s.org/cat?fit=296x400", "s.org/blob?fit=0x27"})
      hv::media::PictureStore::instance().put(QString::fromLatin1(id), QImage(2, 2, QImage::Format_RGB32));
    QTest::addColumn<QVariantMap>("run");
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QString>("html");
    using K = hv::richtext::InlineRun::Kind;
    // 600x300 is scaled to 296 wide, which makes it 148 high. The picture is requested at twice
    // that, 592x296, for the pixel ratio of 2, while the tag keeps the unscaled size.
    QTest::newRow("sized image fitted to 296 wide")
        << QVariantMap{{"kind", int(K::Image)}, {"text", "cat"}, {"src", "mxc://s.org/cat"}, {"width", 600}, {"height", 300}} << 2.0
        << "<img src=\"image://hvpic/s.org/cat?fit=592x296\" width=\"296\" height=\"148\">";
    // With no size in the message the request names a box of 296x400 and the tag has no width or
    // height, since the real proportions are not known here.
    QTest::newRow("unsized image fitted by the provider")
        << QVariantMap{{"kind", int(K::Image)}, {"text", "cat"}, {"src", "mxc://s.org/cat"}} << 1.0
        << "<img src=\"image://hvpic/s.org/cat?fit=296x400\">";
    // The line height of 18 times the pixel ratio of 1.5 gives the requested height of 27; the tag
    // itself stays at 18.
    QTest::newRow("emoticon at text height")
        << QVariantMap{{"kind", int(K::Emoticon)}, {"text", ":blob:"}, {"src", "mxc://s.org/blob"}} << 1.5
        << "<img src=\"image://hvpic/s.org/blob?fit=0x27\" height=\"18\" align=\"middle\">";
    // This picture was not put into the store above, so the markup shows the alt text in its
    // place.
    QTest::newRow("picture not yet here: its alt text")
        << QVariantMap{{"kind", int(K::Image)}, {"text", "dog"}, {"src", "mxc://s.org/dog"}} << 1.0 << "<i>dog</i>";
    // The source is a web address and not an mxc one, so it is not loaded. The alt text comes from
    // the message too, and has to be escaped.
    QTest::newRow("no media source: alt text")
        << QVariantMap{{"kind", int(K::Image)}, {"text", "<b>x</b>"}, {"src", "https://x.example/a.png"}} << 1.0
        << "<i>&lt;b&gt;x&lt;/b&gt;</i>";
  }
  void inlinePictures() {
    QFETCH(QVariantMap, run);
    QFETCH(double, dpr);
    QFETCH(QString, html);
    // The 18 is the line height in pixels that the emoticon row expects.
    QCOMPARE(runsToHtml({run}, InlinePalette{}, {}, 18, dpr), html);
  }

  void codeTokens() {
    const auto t = tokenizeCode(QStringLiteral("fn main() { let x = \"s\"; } // c"), QStringLiteral("rust"));
    QCOMPARE(t.first(), (CodeToken{TokenKind::Keyword, "fn"}));
    QVERIFY(t.contains(CodeToken{TokenKind::Function, "main"}));
    QVERIFY(t.contains(CodeToken{TokenKind::String, "\"s\""}));
    QCOMPARE(t.last(), (CodeToken{TokenKind::Comment, "// c"}));
    // Joins the tokens again to prove that the tokenizer neither drops nor doubles a character,
    // spaces included; otherwise the code shown would differ from the code sent.
    QString joined;
    for (const auto &k : t)
      joined += k.text;
    QCOMPARE(joined, QStringLiteral("fn main() { let x = \"s\"; } // c")); // tokens cover the text exactly
    // A language the tokenizer does not know gives the whole text back as one token.
    QCOMPARE(tokenizeCode("a < b", "unknown-lang").size(), 1);
    QCOMPARE(tokenColor(TokenKind::Keyword, true), QStringLiteral("#66d9ef"));
    QCOMPARE(tokenColor(TokenKind::Keyword, false), QStringLiteral("#00829f"));
  }

  void modelKeepsBuiltRows() {
    TimelineModel m;
    int builds = 0;
    // Counts how often the model asks for a row's content, which is what the test is about:
    // content is built when it is read, not when rows are set.
    m.setBuilder([&](const RowInput &) {
      ++builds;
      return RowContent{};
    });
    // Makes the rows $from up to but not including $to, with the number as timestamp. Calling it
    // again gives equal rows for equal ids, so the model can tell unchanged rows from the one that
    // gets a reaction.
    auto rowsFor = [](int from, int to, const QString &reactionOn = {}) {
      std::vector<RowInput> out;
      for (int i = from; i < to; ++i) {
        RowInput r;
        r.eventId = QStringLiteral("$%1").arg(i);
        r.ev.event = msg(r.eventId, "@a:x", i);
        if (r.eventId == reactionOn)
          r.reactions = {ReactionKeyEntry{"k", {"@b:x"}}};
        out.push_back(r);
      }
      return out;
    };
    m.setRows(rowsFor(100, 200));
    // Positions 90 to 99 hold $190 to $199, since the first row is $100. Of the 100 rows, these
    // ten get built.
    for (int i = 90; i < 100; ++i)
      m.data(m.index(i), TimelineModel::ContentRole);
    QCOMPARE(builds, 10);
    // The spies start after the first setRows, so they count only the signals of the second one.
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    // Older history at the front, one new live event, and a reaction on one built row.
    m.setRows(rowsFor(0, 201, QStringLiteral("$195")));
    QCOMPARE(m.rowCount(), 201);
    // One signal covers the hundred older rows in front and one the new row $200 at the end. A
    // model reset would emit neither, and views would lose their rows.
    QCOMPARE(inserted.size(), 2);
    // Only $195 differs from before, through its reaction, so one signal is enough.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m.rowOf(QStringLiteral("$195")), 195);
    // Built content follows the event and not the position: $190 moved from row 90 to row 190 and
    // is still built, while the reaction made the content of $195 outdated.
    QVERIFY(m.isBuilt(190) && !m.isBuilt(195)); // unchanged rows keep what they built
    for (int i = 190; i < 200; ++i)
      m.data(m.index(i), TimelineModel::ContentRole);
    // Reading the same ten events again builds just $195, so the count goes from 10 to 11.
    QCOMPARE(builds, 11);
  }
};

QTEST_MAIN(FeedTest)
#include "test_feed.moc"
