// Push-rule conditions and evaluation order, over the server's default rule shapes.
#include "matrix/push_rules.h"

#include <QJsonDocument>
#include <QtTest>

using namespace hv::matrix;

namespace {

// Feeds hand-made events to a rule set shaped like a homeserver's defaults and checks which rule
// decided and what it asked for. The groups are tried as override, content, room, sender,
// underride, and within a group the first enabled rule whose conditions hold ends the search. Rows
// therefore often satisfy a later rule as well, and the expected rule ID shows which came first.
// The member count comparison and the glob matcher are also tested on their own.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

// Builds a text message that a row can bend through extra, which is merged into the content and
// not into the event itself.
QJsonObject message(const QString &body, const QString &sender = QStringLiteral("@bob:hs"), QJsonObject extra = {}) {
  QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
  // insert() replaces an existing key, so a row can turn m.text into m.notice.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    content.insert(it.key(), it.value());
  return QJsonObject{{"type", "m.room.message"}, {"sender", sender}, {"content", content}, {"event_id", "$e"}};
}

// A trimmed copy of the default rules a homeserver serves.
QJsonObject defaultRules() {
  // In the raw string the two backslashes reach the JSON parser, which leaves one. The key then
  // reads content.m\.mentions.user_ids, where the escaped dot belongs to the name m.mentions and
  // does not open another level. The master rule is disabled, and the evaluation table depends on
  // that: it has no conditions and comes first, so enabled it would win every row.
  return obj(R"({"global":{
    "override":[
      {"rule_id":".m.rule.master","default":true,"enabled":false,"conditions":[],"actions":[]},
      {"rule_id":".m.rule.suppress_notices","default":true,"enabled":true,
       "conditions":[{"kind":"event_match","key":"content.msgtype","pattern":"m.notice"}],"actions":[]},
      {"rule_id":".m.rule.is_user_mention","default":true,"enabled":true,
       "conditions":[{"kind":"event_property_contains","key":"content.m\\.mentions.user_ids","value":"@me:hs"}],
       "actions":["notify",{"set_tweak":"sound","value":"default"},{"set_tweak":"highlight"}]},
      {"rule_id":".m.rule.contains_display_name","default":true,"enabled":true,
       "conditions":[{"kind":"contains_display_name"}],
       "actions":["notify",{"set_tweak":"sound","value":"default"},{"set_tweak":"highlight"}]},
      {"rule_id":".m.rule.is_room_mention","default":true,"enabled":true,
       "conditions":[{"kind":"event_property_is","key":"content.m\\.mentions.room","value":true},
                     {"kind":"sender_notification_permission","key":"room"}],
       "actions":["notify",{"set_tweak":"highlight"}]},
      {"rule_id":".m.rule.reaction","default":true,"enabled":true,
       "conditions":[{"kind":"event_match","key":"type","pattern":"m.reaction"}],"actions":[]}
    ],
    "content":[
      {"rule_id":"kiwi","default":false,"enabled":true,"pattern":"kiwi*","actions":["notify",{"set_tweak":"highlight"}]}
    ],
    "room":[{"rule_id":"!muted:hs","default":false,"enabled":true,"actions":["dont_notify"]}],
    "sender":[{"rule_id":"@loud:hs","default":false,"enabled":true,"actions":["notify",{"set_tweak":"sound","value":"ping"}]}],
    "underride":[
      {"rule_id":".m.rule.room_one_to_one","default":true,"enabled":true,
       "conditions":[{"kind":"room_member_count","is":"2"},{"kind":"event_match","key":"type","pattern":"m.room.message"}],
       "actions":["notify",{"set_tweak":"sound","value":"default"}]},
      {"rule_id":".m.rule.encrypted","default":true,"enabled":true,
       "conditions":[{"kind":"event_match","key":"type","pattern":"m.room.encrypted"}],"actions":["notify"]},
      {"rule_id":".m.rule.message","default":true,"enabled":true,
       "conditions":[{"kind":"event_match","key":"type","pattern":"m.room.message"}],"actions":["notify"]}
    ]}})");
}

} // namespace

class PushRulesTest : public QObject {
  Q_OBJECT
private slots:
  void evaluation_data() {
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("senderPower");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("highlight");
    const QString room = QStringLiteral("!r:hs");
    QTest::newRow("plain message") << message("hi") << room << 5 << 0 << ".m.rule.message" << true << false;
    // .m.rule.message fits this event too, but the one-to-one rule stands before it. With five
    // members, as in the row above, its count condition fails and the search goes on.
    QTest::newRow("one to one") << message("hi") << room << 2 << 0 << ".m.rule.room_one_to_one" << true << false;
    QTest::newRow("notice suppressed") << message("bot", "@bob:hs", {{"msgtype", "m.notice"}}) << room << 5 << 0
                                       << ".m.rule.suppress_notices" << false << false;
    QTest::newRow("display name at word boundary") << message("hey Mira Lee!") << room << 5 << 0
                                                   << ".m.rule.contains_display_name" << true << true;
    // The name is there in full, but letters touch it on both sides, so the event falls through to
    // the underride group.
    QTest::newRow("display name inside a word") << message("xMira Leex") << room << 5 << 0 << ".m.rule.message"
                                                << true << false;
    QTest::newRow("display name any case") << message("MIRA LEE?") << room << 5 << 0
                                           << ".m.rule.contains_display_name" << true << true;
    QTest::newRow("user mention") << message("hi", "@bob:hs", {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{"@me:hs"}}}}})
                                  << room << 5 << 0 << ".m.rule.is_user_mention" << true << true;
    // A sender level of 50 meets the required 50 exactly, so reaching the level is enough.
    QTest::newRow("room mention by moderator")
        << message("all", "@bob:hs", {{"m.mentions", QJsonObject{{"room", true}}}}) << room << 5 << 50
        << ".m.rule.is_room_mention" << true << true;
    // The mention itself matches, but 0 is below 50. Conditions must hold together, so the rule is
    // passed over and the plain message rule still notifies.
    QTest::newRow("room mention without permission")
        << message("all", "@bob:hs", {{"m.mentions", QJsonObject{{"room", true}}}}) << room << 5 << 0 << ".m.rule.message"
        << true << false;
    // The text "true" is not the JSON value true; the comparison must respect the type, as the
    // sender's level would suffice here.
    QTest::newRow("room mention as string is not true")
        << message("all", "@bob:hs", {{"m.mentions", QJsonObject{{"room", "true"}}}}) << room << 5 << 50
        << ".m.rule.message" << true << false;
    // The star takes up "fruit". In the next row the match would have to start inside a word,
    // which is refused.
    QTest::newRow("content glob on a word") << message("I like kiwifruit") << room << 5 << 0 << "kiwi" << true << true;
    QTest::newRow("content glob not mid-word") << message("akiwi") << room << 5 << 0 << ".m.rule.message" << true << false;
    // The room rule comes before the underride group, so the general message rule never gets to
    // notify. A rule may thus win and still ask for silence.
    QTest::newRow("muted room") << message("hi") << "!muted:hs" << 5 << 0 << "!muted:hs" << false << false;
    QTest::newRow("sender rule") << message("hi", "@loud:hs") << room << 5 << 0 << "@loud:hs" << true << false;
    QTest::newRow("reaction silent") << QJsonObject{{"type", "m.reaction"}, {"sender", "@bob:hs"}} << room << 5 << 0
                                     << ".m.rule.reaction" << false << false;
    QTest::newRow("encrypted") << QJsonObject{{"type", "m.room.encrypted"}, {"sender", "@bob:hs"}} << room << 5 << 0
                               << ".m.rule.encrypted" << true << false;
    // No rule fits, which gives an empty rule ID and neither notification nor highlight.
    QTest::newRow("unknown type") << QJsonObject{{"type", "m.call.invite"}, {"sender", "@bob:hs"}} << room << 5 << 0 << ""
                                  << false << false;
  }
  void evaluation() {
    QFETCH(QJsonObject, event);
    QFETCH(QString, roomId);
    QFETCH(int, members);
    QFETCH(int, senderPower);
    QFETCH(QString, rule);
    QFETCH(bool, notify);
    QFETCH(bool, highlight);
    const PushRuleSet set = PushRuleSet::fromAccountData(defaultRules());
    PushContext ctx;
    ctx.ownUserId = QStringLiteral("@me:hs");
    ctx.ownDisplayName = QStringLiteral("Mira Lee");
    ctx.memberCount = members;
    // Captured by reference, which holds because evaluate() is called while senderPower is still
    // in scope.
    ctx.powerLevelOf = [&](const QString &) { return senderPower; };
    // The level a sender needs for a room mention, the same for every key.
    ctx.notificationLevelFor = [](const QString &) { return 50; };
    const PushActions a = set.evaluate(event, roomId, ctx);
    QCOMPARE(a.ruleId, rule);
    QCOMPARE(a.notify, notify);
    QCOMPARE(a.highlight, highlight);
  }

  void disabledRulesAreSkipped() {
    QJsonObject rules = defaultRules();
    QJsonObject global = rules.value("global").toObject();
    // Qt's JSON getters return copies. The changed rule must be put back into its array, the array
    // into global and global into rules, or the evaluation would still see the disabled master
    // rule.
    QJsonArray over = global.value("override").toArray();
    QJsonObject master = over.at(0).toObject();
    master.insert("enabled", true);
    over.replace(0, master);
    global.insert("override", over);
    rules.insert("global", global);
    PushContext ctx;
    ctx.ownDisplayName = QStringLiteral("Mira Lee");
    // The body contains the display name, which would highlight through a later override rule; the
    // master rule has to win before that.
    const PushActions a = PushRuleSet::fromAccountData(rules).evaluate(message("Mira Lee"), "!r:hs", ctx);
    QCOMPARE(a.ruleId, QStringLiteral(".m.rule.master"));
    QVERIFY(!a.notify);
  }

  void memberCount_data() {
    QTest::addColumn<QString>("is");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("match");
    QTest::newRow("bare") << "2" << 2 << true;
    QTest::newRow("eq") << "==3" << 2 << false;
    QTest::newRow("lt") << "<3" << 2 << true;
    // Strict comparison: 2 is not greater than 2, whereas "<=2" below includes the equal count.
    QTest::newRow("gt") << ">2" << 2 << false;
    QTest::newRow("le") << "<=2" << 2 << true;
    QTest::newRow("ge") << ">=3" << 2 << false;
    // The digit inside the text must not be picked out; a condition that cannot be read does not
    // match.
    QTest::newRow("garbage") << "about 2" << 2 << false;
  }
  void memberCount() {
    QFETCH(QString, is);
    QFETCH(int, count);
    QFETCH(bool, match);
    QCOMPARE(memberCountMatches(is, count), match);
  }

  void globs_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("words");
    QTest::addColumn<bool>("match");
    QTest::newRow("whole value") << "m.room.*" << "m.room.message" << false << true;
    // Without word mode the pattern has to cover the value from start to end, so a matching
    // beginning is not enough.
    QTest::newRow("whole value must match all") << "m.room" << "m.room.message" << false << false;
    QTest::newRow("question mark") << "m.?oom" << "m.room" << false << true;
    // Read as a regular expression, a+b would match "aab". The false result shows that the plus is
    // taken literally.
    QTest::newRow("regex chars literal") << "a+b" << "aab" << false << false;
    QTest::newRow("case insensitive") << "HELLO" << "hello" << false << true;
    QTest::newRow("word in body") << "cake" << "the cake is" << true << true;
    // "cake" does occur in "cupcakes", but with letters on both sides, so word mode refuses it.
    QTest::newRow("not part of word") << "cake" << "cupcakes" << true << false;
  }
  void globs() {
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(bool, words);
    QFETCH(bool, match);
    QCOMPARE(globMatches(pattern, value, words), match);
  }
};

QTEST_APPLESS_MAIN(PushRulesTest)
#include "test_push_rules.moc"
