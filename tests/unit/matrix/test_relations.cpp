// Relation aggregation: reactions, edits, references, threads and poll votes.
#include "matrix/relations.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv::matrix;

namespace {

// Feeds hand-built Matrix events into a fresh RelationIndex per test and checks what each query
// reports back. rel() builds an event whose content points at a target through m.relates_to, and
// reaction() narrows it to an annotation on $t, the target that the reaction queries use. The
// table-driven slots add the row's events in list order, apply removals last, and then compare one
// summary string. The thread and poll tests build their events inline and query $root and $poll.
QJsonObject rel(const QString &id, const QString &sender, const QString &type, const QString &relType,
                const QString &target, qint64 ts, QJsonObject extra = {}) {
  QJsonObject relates{{"rel_type", relType}, {"event_id", target}};
  // A key belongs inside m.relates_to, so it is picked out of extra here. The other entries go to
  // the top level of content in the second loop, after relates has been copied in.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    if (it.key() == QLatin1String("key"))
      relates.insert("key", it.value());
  QJsonObject content{{"m.relates_to", relates}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    if (it.key() != QLatin1String("key"))
      content.insert(it.key(), it.value());
  return QJsonObject{{"event_id", id}, {"sender", sender}, {"type", type}, {"origin_server_ts", double(ts)}, {"content", content}};
}
QJsonObject reaction(const QString &id, const QString &sender, const QString &key, qint64 ts = 1) {
  // The default time gives reactions in a row the same timestamp, so the expected group order
  // rests on the order in which they are added.
  return rel(id, sender, "m.reaction", "m.annotation", "$t", ts, {{"key", key}});
}

} // namespace

class RelationsTest : public QObject {
  Q_OBJECT
private slots:
  void reactions_data() {
    QTest::addColumn<QList<QJsonObject>>("events");
    QTest::addColumn<QStringList>("redacted");
    QTest::addColumn<QString>("summary"); // key:count,...
    // 👍 was seen first and collects $1 and $3, while 🎉 holds only $2, which gives 👍:2 before 🎉:1.
    QTest::newRow("grouped in arrival order")
        << QList{reaction("$1", "@a", "👍"), reaction("$2", "@b", "🎉"), reaction("$3", "@b", "👍")} << QStringList{}
        << "👍:2,🎉:1";
    QTest::newRow("one per sender and key")
        << QList{reaction("$1", "@a", "👍"), reaction("$2", "@a", "👍")} << QStringList{} << "👍:1";
    // A sync can deliver an event more than once, so adding $1 again must leave the count at 1.
    QTest::newRow("same event twice counts once")
        << QList{reaction("$1", "@a", "👍"), reaction("$1", "@a", "👍")} << QStringList{} << "👍:1";
    QTest::newRow("redacted reaction drops out")
        << QList{reaction("$1", "@a", "👍"), reaction("$2", "@b", "👍")} << QStringList{"$1"} << "👍:1";
    QTest::newRow("last one redacted empties the group")
        << QList{reaction("$1", "@a", "👍")} << QStringList{"$1"} << "";
    // A redacted event comes with empty content, so there is no target or key to index. It must be
    // accepted without creating a group under $t.
    QTest::newRow("arrives already redacted")
        << QList{QJsonObject{{"event_id", "$1"}, {"sender", "@a"}, {"type", "m.reaction"},
                             {"unsigned", QJsonObject{{"redacted_because", QJsonObject{}}}}, {"content", QJsonObject{}}}}
        << QStringList{} << "";
  }
  void reactions() {
    QFETCH(QList<QJsonObject>, events);
    QFETCH(QStringList, redacted);
    QFETCH(QString, summary);
    RelationIndex idx;
    for (const auto &e : events)
      idx.add(e);
    for (const auto &id : redacted)
      idx.remove(id);
    QStringList parts;
    for (const ReactionGroup &g : idx.reactions("$t"))
      parts << QStringLiteral("%1:%2").arg(g.key).arg(g.count());
    // With no groups left, parts is empty and join gives an empty string, which is how a row says
    // that nothing remains.
    QCOMPARE(parts.join(','), summary);
  }

  void edits_data() {
    QTest::addColumn<QList<QJsonObject>>("events");
    QTest::addColumn<QString>("latest");
    auto edit = [](const QString &id, const QString &sender, qint64 ts) {
      return rel(id, sender, "m.room.message", "m.replace", "$t", ts, {{"body", "* x"}});
    };
    // The newer edit is added first, so taking the last arrival would wrongly give $1.
    QTest::newRow("newest by time") << QList{edit("$2", "@a", 20), edit("$1", "@a", 10)} << "$2";
    // Time 99 beats 10, but the query asks for edits by @a, so an edit from someone else cannot
    // replace the message.
    QTest::newRow("other senders ignored") << QList{edit("$1", "@a", 10), edit("$9", "@evil", 99)} << "$1";
    // Both edits carry time 10. The greater ID $b is expected although $a is added last, so the
    // result does not depend on which arrives last.
    QTest::newRow("tie broken by id") << QList{edit("$b", "@a", 10), edit("$a", "@a", 10)} << "$b";
    // The element type is spelled out because an empty brace list gives the compiler nothing to
    // deduce it from.
    QTest::newRow("none") << QList<QJsonObject>{} << "";
  }
  void edits() {
    QFETCH(QList<QJsonObject>, events);
    QFETCH(QString, latest);
    RelationIndex idx;
    for (const auto &e : events)
      idx.add(e);
    // Without an edit, the missing event_id reads as an empty string, which matches the "none"
    // row.
    QCOMPARE(idx.latestEdit("$t", "@a").value("event_id").toString(), latest);
  }

  void threadsAndReferences() {
    RelationIndex idx;
    idx.add(rel("$r1", "@a", "m.room.message", "m.thread", "$root", 5));
    idx.add(rel("$r2", "@b", "m.room.message", "m.thread", "$root", 9));
    // A reference to the same root must stay out of the thread's event list, and the replies must
    // stay out of the references.
    idx.add(rel("$ref", "@b", "m.key.verification.done", "m.reference", "$root", 3));
    QCOMPARE(idx.threadRoots(), QStringList{"$root"});
    // The extra parentheses keep the comma in the list from splitting the macro's arguments.
    QCOMPARE(idx.thread("$root").eventIds, (QStringList{"$r1", "$r2"}));
    QCOMPARE(idx.thread("$root").latestEventId, QStringLiteral("$r2"));
    QCOMPARE(idx.references("$root"), QStringList{"$ref"});
    // Removing the newest reply must move latestEventId back to $r1, so it has to follow the
    // events that remain.
    idx.remove("$r2");
    QCOMPARE(idx.thread("$root").latestEventId, QStringLiteral("$r1"));
  }

  void pollVotesKeepEachSendersNewest() {
    RelationIndex idx;
    // The two branches build the stable and the unstable form of a vote, which differ in event
    // type and in where the answers sit. Both must count as votes in the same poll.
    auto vote = [](const QString &id, const QString &sender, qint64 ts, const QString &answer, bool stable) {
      return stable ? rel(id, sender, "m.poll.response", "m.reference", "$poll", ts, {{"m.selections", QJsonArray{answer}}})
                    : rel(id, sender, "org.matrix.msc3381.poll.response", "m.reference", "$poll", ts,
                          {{"org.matrix.msc3381.poll.response", QJsonObject{{"answers", QJsonArray{answer}}}}});
    };
    idx.add(vote("$1", "@a", 10, "yes", true));
    // For @a the times are 10, 30 and 20, so "no" at 30 wins over both the earlier vote and the
    // late arrival, whatever form each one uses.
    idx.add(vote("$2", "@a", 30, "no", false));
    idx.add(vote("$3", "@a", 20, "maybe", true)); // older than $2: ignored
    idx.add(vote("$4", "@b", 5, "yes", false));
    const auto votes = idx.pollVotes("$poll");
    QCOMPARE(votes.value("@a"), QStringList{"no"});
    QCOMPARE(votes.value("@b"), QStringList{"yes"});
  }
};

QTEST_APPLESS_MAIN(RelationsTest)
#include "test_relations.moc"
