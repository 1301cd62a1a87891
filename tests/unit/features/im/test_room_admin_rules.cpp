// The room permission model (defaults, reading rules, creators by room version), the role tags,
// and what the room-info and invite panels derive from plain data: shared media, files and
// links of the loaded history, shown member names, partner search and the name a direct chat
// gets when a third person is invited.
#include "features/im/invite_user.h"
#include "features/im/room_info.h"
#include "features/im/room_permissions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace hv::im;

namespace {
// An empty version or an empty list leaves its field out of the content altogether, which lets a
// row test a missing field and not just an empty one.
QJsonObject createEvent(const QString &version, const QString &sender, const QJsonArray &additional = {}) {
  QJsonObject content;
  if (!version.isEmpty())
    content.insert("room_version", version);
  if (!additional.isEmpty())
    content.insert("additional_creators", additional);
  return QJsonObject{{"type", "m.room.create"}, {"state_key", ""}, {"sender", sender}, {"content", content}};
}
// A text, media or file message with a fixed sender and no timestamp, so newest and oldest can
// only follow from the place in the list.
QJsonObject message(const QString &id, const QJsonObject &content) {
  return QJsonObject{{"type", "m.room.message"}, {"event_id", id}, {"sender", "@a:x.org"}, {"content", content}};
}
} // namespace

// The first tests feed plain power-level content through fillPowerLevels and ask the result,
// either directly or through RoomPermissions. The later ones cover the room-info and invite
// helpers, which work on events and strings alone.
class RoomAdminRulesTest : public QObject {
  Q_OBJECT
private slots:
  void defaultsFillMissingFields() {
    // Only kick and users are given, so every other value checked below is a default. Kick must be
    // 75 while ban stays at 50, which shows that each field is filled on its own.
    const PowerLevels p = fillPowerLevels(QJsonObject{{"kick", 75}, {"users", QJsonObject{{"@a:x.org", 100}, {"@b:x.org", "40"}}}});
    QCOMPARE(p.usersDefault, 0);
    QCOMPARE(p.stateDefault, 50);
    QCOMPARE(p.eventsDefault, 0);
    QCOMPARE(p.invite, 0);
    QCOMPARE(p.redact, 50);
    QCOMPARE(p.kick, 75);
    QCOMPARE(p.ban, 50);
    QCOMPARE(p.historical, 0);
    QCOMPARE(p.notificationsRoom, 50);
    QCOMPARE(readUserLevel(p, "@a:x.org"), 100);
    // Numeric strings of older rooms count as their number.
    QCOMPARE(readUserLevel(p, "@b:x.org"), 40);
    // A user who is not listed has usersDefault, here 0.
    QCOMPARE(readUserLevel(p, "@c:x.org"), 0);
  }

  void readingRules_data() {
    QTest::addColumn<QJsonObject>("content");
    QTest::addColumn<QString>("eventType");
    QTest::addColumn<bool>("isState");
    QTest::addColumn<int>("level");
    // Entries for single event types; they win over both defaults in the rows that use them.
    const QJsonObject events{{"m.room.name", 75}, {"m.reaction", 10}};
    QTest::newRow("state default") << QJsonObject{} << "m.room.topic" << true << 50;
    QTest::newRow("message default") << QJsonObject{} << "m.room.message" << false << 0;
    // The entry of 75 beats the state default of 50.
    QTest::newRow("state entry") << QJsonObject{{"events", events}} << "m.room.name" << true << 75;
    QTest::newRow("message entry") << QJsonObject{{"events", events}} << "m.reaction" << false << 10;
    QTest::newRow("state_default set") << QJsonObject{{"state_default", 100}} << "m.room.avatar" << true << 100;
    QTest::newRow("events_default set") << QJsonObject{{"events_default", 20}} << "m.room.message" << false << 20;
  }
  void readingRules() {
    QFETCH(QJsonObject, content);
    QFETCH(QString, eventType);
    QFETCH(bool, isState);
    QFETCH(int, level);
    // The isState flag only picks the fallback: stateDefault for state events and eventsDefault
    // for messages, used when the type has no entry of its own.
    QCOMPARE(readEventLevel(fillPowerLevels(content), eventType, isState), level);
  }

  // Up to version 11 the list stays empty, because there a creator's power comes from the levels.
  // From version 12 the sender of the create event and the additional creators are listed.
  void creatorsByVersion_data() {
    QTest::addColumn<QJsonObject>("create");
    QTest::addColumn<QStringList>("creators");
    QTest::newRow("version 1") << createEvent("1", "@a:x.org") << QStringList{};
    QTest::newRow("version 11") << createEvent("11", "@a:x.org") << QStringList{};
    QTest::newRow("no version means 1") << createEvent("", "@a:x.org") << QStringList{};
    QTest::newRow("version 12") << createEvent("12", "@a:x.org") << QStringList{"@a:x.org"};
    // The sender comes first, the number 5 is dropped because it is no user ID, and the sender's
    // second mention is not repeated.
    QTest::newRow("additional creators") << createEvent("12", "@a:x.org", QJsonArray{"@b:x.org", 5, "@a:x.org"})
                                         << QStringList{"@a:x.org", "@b:x.org"};
    // A version name that is not recognised counts as a newer one, so its creator is listed.
    QTest::newRow("unknown future version") << createEvent("org.example.v13", "@a:x.org") << QStringList{"@a:x.org"};
    // A create event that has not been loaded gives an empty list, not an error.
    QTest::newRow("no create event") << QJsonObject{} << QStringList{};
  }
  void creatorsByVersion() {
    QFETCH(QJsonObject, create);
    QFETCH(QStringList, creators);
    QCOMPARE(getRoomCreators(create), creators);
  }

  // A version-12 creator passes every check with no entry under users; others need the level.
  void permissionChecks() {
    // The two users sit at 50 and 49, on either side of the level of 50 needed for the room name
    // and for inviting, so each pair of checks below tests an inclusive limit.
    const PowerLevels p = fillPowerLevels(QJsonObject{{"users", QJsonObject{{"@mod:x.org", 50}, {"@low:x.org", 49}}},
                                                      {"events", QJsonObject{{"m.room.name", 50}}},
                                                      {"invite", 50},
                                                      {"notifications", QJsonObject{{"room", 100}}}});
    // The owner is given only as a creator and has no entry under users, where the level would be
    // the default 0.
    const RoomPermissions perms({"@owner:x.org"}, p);
    QVERIFY(perms.stateEvent("m.room.name", "@owner:x.org"));
    QVERIFY(perms.action("ban", "@owner:x.org"));
    QVERIFY(perms.stateEvent("m.room.name", "@mod:x.org"));
    QVERIFY(!perms.stateEvent("m.room.name", "@low:x.org"));
    QVERIFY(perms.action("invite", "@mod:x.org"));
    QVERIFY(!perms.action("invite", "@low:x.org"));
    // An ordinary message needs eventsDefault, which is 0 here, so even the lower user may send
    // it.
    QVERIFY(perms.event("m.room.message", "@low:x.org"));
    QCOMPARE(perms.levels().notificationsRoom, 100);
    // A creator is shown as 100 although the stored levels hold no number for them.
    QCOMPARE(shownPowerLevel(perms, "@owner:x.org"), 100);
    QCOMPARE(shownPowerLevel(perms, "@low:x.org"), 49);
    // An unknown action needs 50.
    QVERIFY(!perms.action("something", "@low:x.org"));
    QVERIFY(perms.action("something", "@mod:x.org"));
  }

  // Without a power-levels event the defaults hold, and the room's creator has 100 (the
  // server's own rule for such rooms).
  void noPowerLevelsEvent() {
    // The list of version-12 creators is empty, the false says that there is no power-levels
    // event, and the last argument names the creator who then gets 100.
    const RoomPermissions perms({}, fillPowerLevels({}, false), "@creator:x.org");
    QVERIFY(perms.stateEvent("m.room.name", "@creator:x.org"));
    // The other user has 0, so a state event needs more than that even without the event; messages
    // and invites need no more than 0.
    QVERIFY(!perms.stateEvent("m.room.name", "@other:x.org"));
    QVERIFY(perms.event("m.room.message", "@other:x.org"));
    QVERIFY(perms.action("invite", "@other:x.org"));
  }

  // The two texts differ only below 50: a member list shows no tag for ordinary members, while the
  // profile names them "Member".
  void roles_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("listText");
    QTest::addColumn<QString>("profileText");
    QTest::newRow("150") << 150 << "admin" << "Admin" << "Admin";
    QTest::newRow("100") << 100 << "admin" << "Admin" << "Admin";
    QTest::newRow("99") << 99 << "moderator" << "Moderator" << "Moderator";
    QTest::newRow("50") << 50 << "moderator" << "Moderator" << "Moderator";
    QTest::newRow("49") << 49 << "" << "" << "Member";
    QTest::newRow("-5") << -5 << "" << "" << "Member";
  }
  void roles() {
    QFETCH(int, level);
    QFETCH(QString, role);
    QFETCH(QString, listText);
    QFETCH(QString, profileText);
    QCOMPARE(roleOf(level), role);
    // The flag picks the form: false for the list, true for the profile.
    QCOMPARE(roleText(level, false), listText);
    QCOMPARE(roleText(level, true), profileText);
  }

  // 60 images give the 50 newest, newest first; encrypted media (no plain URL) is left out.
  void sharedMediaNewestFirst() {
    QList<QJsonObject> events;
    // Events are appended in rising order, so the list runs from oldest to newest and the result
    // has to turn it round.
    for (int i = 0; i < 60; ++i)
      events << message(QString("$img%1").arg(i), QJsonObject{{"msgtype", "m.image"}, {"body", "p.png"}, {"url", QString("mxc://x.org/m%1").arg(i)}});
    // Here the URL sits inside file and not at the top of the content, which is what leaves the
    // picture out.
    events << message("$enc", QJsonObject{{"msgtype", "m.image"}, {"body", "secret.png"}, {"file", QJsonObject{{"url", "mxc://x.org/e"}}}});
    events << message("$vid", QJsonObject{{"msgtype", "m.video"}, {"body", "v.mp4"}, {"url", "mxc://x.org/v"}});
    const SharedContent c = sharedContent(events);
    // 60 images and one video qualify, and 50 remain. The video takes the first place, so 49
    // images follow, from $img59 down to $img11.
    QCOMPARE(c.media.size(), 50);
    QCOMPARE(c.media.first().toMap().value("eventId").toString(), QString("$vid"));
    QCOMPARE(c.media.at(1).toMap().value("eventId").toString(), QString("$img59"));
    QCOMPARE(c.media.last().toMap().value("eventId").toString(), QString("$img11"));
  }

  void sharedFilesAndLinks() {
    // The list mixes both results with what must be skipped: a notice, and a redacted message
    // whose content is empty.
    QList<QJsonObject> events{
        message("$f1", QJsonObject{{"msgtype", "m.file"}, {"body", "report.pdf"}, {"info", QJsonObject{{"size", 12698}}}}),
        message("$a1", QJsonObject{{"msgtype", "m.audio"}, {"body", ""}}),
        message("$t1", QJsonObject{{"msgtype", "m.text"}, {"body", "see https://a.example/x and http://b.example/y?q=1 now"}}),
        message("$t2", QJsonObject{{"msgtype", "m.text"}, {"body", "ftp://no.example is not a link, https://c.example is"}}),
        message("$n1", QJsonObject{{"msgtype", "m.notice"}, {"body", "https://notice.example"}}),
        QJsonObject{{"type", "m.room.message"}, {"event_id", "$red"}, {"content", QJsonObject{}},
                    {"unsigned", QJsonObject{{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}}}},
    };
    const SharedContent c = sharedContent(events);
    // Audio counts as a file beside m.file. It was sent later, so it comes first.
    QCOMPARE(c.files.size(), 2);
    QCOMPARE(c.files.at(0).toMap().value("name").toString(), QString("File"));
    QCOMPARE(c.files.at(0).toMap().value("size").toString(), QString());
    QCOMPARE(c.files.at(1).toMap().value("name").toString(), QString("report.pdf"));
    // 12698 / 1024 is about 12.4, so a KB here is 1024 bytes with one decimal shown.
    QCOMPARE(c.files.at(1).toMap().value("size").toString(), QString("12.4 KB"));
    // Two links from one message count twice; notices are no text messages.
    QStringList urls;
    for (const QVariant &v : c.links)
      urls << v.toMap().value("url").toString();
    // Messages run from newest to oldest, but the links within one message keep their order in the
    // text. The ftp address is passed over while the https one after it is still found, without
    // the word that follows.
    QCOMPARE(urls, (QStringList{"https://c.example", "https://a.example/x", "http://b.example/y?q=1"}));
  }

  // A name that is itself a user ID is cut to the part between the @ and the colon, so no full ID
  // appears as a name.
  void shownNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("shown");
    QTest::newRow("display name") << "Ann" << "@ann:x.org" << "Ann";
    QTest::newRow("name is a user ID") << "@ann:x.org" << "@ann:x.org" << "ann";
    // The short form is taken from the name and not from the member's own ID, hence "boss" and not
    // "ann".
    QTest::newRow("name is another user ID") << "@boss:y.org" << "@ann:x.org" << "boss";
    QTest::newRow("no name") << "" << "@ann:x.org" << "ann";
  }
  void shownNames() {
    QFETCH(QString, name);
    QFETCH(QString, userId);
    QFETCH(QString, shown);
    QCOMPARE(memberShownName(name, userId), shown);
  }

  void partnerSearch() {
    const QStringList partners{"@anna:x.org", "@hanna:y.org", "@bob:x.org", "@Annabel:z.org", "@joined_anna:x.org"};
    // The text may stand anywhere in the local part, as in "hanna", and case does not matter, as
    // in "Annabel". The third argument lists users to leave out, and the order of the partners is
    // kept.
    QCOMPARE(matchPartners(partners, "ann", {"@joined_anna:x.org"}), (QStringList{"@anna:x.org", "@hanna:y.org", "@Annabel:z.org"}));
    // The server part is not searched.
    QCOMPARE(matchPartners(partners, "x.org", {}), QStringList{});
    QStringList many;
    // All 150 names match, so the number returned can only come from the limit.
    for (int i = 0; i < 150; ++i)
      many << QString("@user%1:x.org").arg(i);
    QCOMPARE(matchPartners(many, "user", {}).size(), INVITE_SEARCH_MATCHES);
  }

  void placeholders() {
    // The server of the own ID is shown with each part capitalised, x.org becoming X.Org; without
    // an ID the bracket is left out.
    QCOMPARE(invitePlaceholder("@me:x.org"), QString("Username (X.Org) or @user:server"));
    QCOMPARE(invitePlaceholder(""), QString("Username or @user:server"));
  }
};

QTEST_GUILESS_MAIN(RoomAdminRulesTest)
#include "test_room_admin_rules.moc"
