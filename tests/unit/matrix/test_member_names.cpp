// Whether a member's display name is ambiguous follows every change of the member list: names
// given and changed, members leaving and invited again, a member event redacted. The room's
// name from its heroes and the shown sender name must agree with a count over the members, in a
// small room (counted directly) and in a large one (counted once, then kept).
#include "matrix/client.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv::matrix;

namespace {

// Feeds one client hand-built sync answers for a single room and, after each, compares the room's
// name and the shown names of two members with the expected text. The helpers build raw events and
// wrap them into an answer; a table of steps then runs once with no other members and once with
// sixty. The steps build on each other, so their order matters. Both event builders share this
// counter, so event ids do not repeat and timestamps grow in the order of building.
int n = 0;

QJsonObject member(const QString &user, const QString &membership, const QString &name) {
  // A null name leaves displayname out of the content altogether; an empty but non-null one would
  // be sent as an empty string.
  QJsonObject content{{"membership", membership}};
  if (!name.isNull())
    content.insert("displayname", name);
  return QJsonObject{{"type", "m.room.member"}, {"state_key", user}, {"sender", user},
                     {"event_id", QStringLiteral("$m%1").arg(++n)}, {"origin_server_ts", 1700000000000.0 + n},
                     {"content", content}};
}

QJsonObject redaction(const QString &target) {
  return QJsonObject{{"type", "m.room.redaction"}, {"sender", "@a:hs"}, {"redacts", target},
                     {"event_id", QStringLiteral("$r%1").arg(++n)}, {"origin_server_ts", 1700000000000.0 + n},
                     {"content", QJsonObject{{"redacts", target}}}};
}

QJsonObject sync(const QJsonArray &timeline, int i) {
  // The only hero is a, so the room's name is expected to follow a's shown name; the counts stay
  // at 2 even in the large room.
  const QJsonObject room{{"summary", QJsonObject{{"m.heroes", QJsonArray{"@a:hs"}}, {"m.joined_member_count", 2}, {"m.invited_member_count", 0}}},
                         {"timeline", QJsonObject{{"events", timeline}, {"prev_batch", "p"}}}};
  return QJsonObject{{"next_batch", QStringLiteral("s%1").arg(i)},
                     {"rooms", QJsonObject{{"join", QJsonObject{{"!r:hs", room}}}}}};
}

} // namespace

class MemberNamesTest : public QObject {
  Q_OBJECT
private slots:
  void ambiguityFollowsMembers_data() {
    QTest::addColumn<int>("others");
    QTest::newRow("small room") << 0;
    QTest::newRow("large room") << 60;
  }
  void ambiguityFollowsMembers() {
    QFETCH(int, others);
    QJsonArray crowd;
    // With 60 others the names F0 to F19 come three times each, but none is Al, Bo or Me, so both
    // rows expect the same results.
    for (int i = 0; i < others; ++i)
      crowd.append(member(QStringLiteral("@f%1:hs").arg(i), "join", QStringLiteral("F%1").arg(i % 20)));
    ClientOptions o;
    o.baseUrl = QStringLiteral("http://127.0.0.1:9");
    o.userId = QStringLiteral("@me:hs");
    o.deviceId = QStringLiteral("DEV");
    Client c(o);
    struct Step {
      const char *what;
      QJsonArray events;
      QString roomName, nameOfA, nameOfB;
    };
    // Built ahead of the table because a later step redacts it by its event id; its timestamp is
    // therefore lower than those of the steps delivered before it.
    const QJsonObject bInvited = member("@b:hs", "invite", "Al");
    // The redaction takes b's display name but not the invitation itself, so b is shown by user id
    // and a no longer shares Al with anyone.
    const QList<Step> steps{
        {"two names", {member("@me:hs", "join", "Me"), member("@a:hs", "join", "Al"), member("@b:hs", "join", "Bo")},
         "Al", "Al", "Bo"},
        {"b takes a's name", {member("@b:hs", "join", "Al")}, "Al (@a:hs)", "Al (@a:hs)", "Al (@b:hs)"},
        {"same name with spaces", {member("@b:hs", "join", " Al ")}, "Al (@a:hs)", "Al (@a:hs)", "Al (@b:hs)"},
        {"b leaves", {member("@b:hs", "leave", "Al")}, "Al", "Al", "Al"},
        {"b invited again", {bInvited}, "Al (@a:hs)", "Al (@a:hs)", "Al (@b:hs)"},
        {"the invitation redacted", {redaction(bInvited.value("event_id").toString())}, "Al", "Al", "@b:hs"},
        {"a loses the name", {member("@a:hs", "join", QString()), member("@b:hs", "join", "Al")}, "@a:hs", "@a:hs", "Al"},
    };
    QVERIFY(c.applySyncResponse(sync(crowd, 0)));
    int i = 0;
    for (const Step &s : steps) {
      QVERIFY2(c.applySyncResponse(sync(s.events, ++i)), s.what);
      const Room *r = c.room("!r:hs");
      QVERIFY(r);
      QVERIFY2(r->displayName() == s.roomName, qPrintable(QStringLiteral("%1: %2").arg(s.what, r->displayName())));
      QVERIFY2(r->memberName("@a:hs") == s.nameOfA, s.what);
      QVERIFY2(r->memberName("@b:hs") == s.nameOfB, s.what);
    }
  }
};

QTEST_GUILESS_MAIN(MemberNamesTest)
#include "test_member_names.moc"
