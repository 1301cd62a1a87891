// Permalink recognition in both forms and the text of mention pills.
#include "features/richtext/permalink.h"

#include <QTest>

using namespace hv::richtext;

namespace {
// The parses and pills tables hand this host to the functions directly, so their rows do not
// depend on the process-wide host that ownHostFromBaseUrl sets and clears.
const QString OWN = QStringLiteral("link.example.org");
}

// Qt Test runs the private slots as tests, and a slot named with _data fills the table that its
// partner fetches by column name. The parses rows send one link through testMatrixTo and all three
// parsers, while the pills rows send it through renderMatrixMention with a made-up set of members
// and rooms.
class TestPermalink : public QObject {
  Q_OBJECT
private slots:
  // The columns kind and isPermalink are separate on purpose. testMatrixTo judges the host and the
  // form of a link, the parsers judge the ID in it, so a link can be a permalink although no
  // parser returns anything.
  void parses_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("kind"); // user / room / event / none
    QTest::addColumn<QString>("id");   // user ID, or room + " " + event
    QTest::addColumn<QStringList>("via");
    QTest::addColumn<bool>("isPermalink"); // testMatrixTo
    const QStringList none;
    QTest::newRow("public user") << "https://matrix.to/#/@alice:example.org" << "user" << "@alice:example.org" << none << true;
    QTest::newRow("public user trailing slash") << "https://matrix.to/#/@alice:example.org/" << "user"
                                                << "@alice:example.org" << none << true;
    // Only room and event links carry via servers here, so a query makes the user parser refuse
    // the link instead of ignoring the rest.
    QTest::newRow("user with query is not a user") << "https://matrix.to/#/@alice:example.org?via=x" << "none" << ""
                                                   << none << true;
    // The port is part of the server name inside the ID, so the second colon must not end it.
    QTest::newRow("user with port server") << "http://matrix.to/#/@bob:example.org:8448" << "user"
                                           << "@bob:example.org:8448" << none << true;
    QTest::newRow("own host user in path") << "https://link.example.org/@alice:example.org" << "user"
                                           << "@alice:example.org" << none << true;
    QTest::newRow("own host is case-insensitive") << "HTTPS://Link.Example.org/@a:b.org" << "user" << "@a:b.org" << none
                                                  << true;
    // On matrix.to the ID sits behind "#/", on the own host it follows the first slash of the
    // path; the two forms are not interchangeable.
    QTest::newRow("public form needs #/") << "https://matrix.to/@alice:example.org" << "none" << "" << none << false;
    QTest::newRow("other host") << "https://evil.example/#/@alice:example.org" << "none" << "" << none << false;
    QTest::newRow("lookalike host") << "https://matrix.to.evil.example/#/@a:b" << "none" << "" << none << false;
    QTest::newRow("other scheme") << "ftp://matrix.to/#/@alice:example.org" << "none" << "" << none << false;
    // The slash before the query is not part of the alias, and the via servers must come back in
    // link order because QStringList compares element by element.
    QTest::newRow("room alias with trailing slash and two via")
        << "https://matrix.to/#/#room:example.org/?via=a.org&via=b.org" << "room" << "#room:example.org"
        << QStringList{"a.org", "b.org"} << true;
    // Decoding turns %23 into # and %3A into a colon, and only then does the tail look like an
    // alias with a server.
    QTest::newRow("percent-encoded alias") << "https://matrix.to/#/%23room%3Aexample.org" << "room" << "#room:example.org"
                                           << none << true;
    QTest::newRow("room id on own host") << "https://link.example.org/!abc:example.org?via=s.org" << "room"
                                         << "!abc:example.org" << QStringList{"s.org"} << true;
    QTest::newRow("alias without server is nothing") << "https://matrix.to/#/#room" << "none" << "" << none << true;
    QTest::newRow("event") << "https://matrix.to/#/!r:example.org/$ev1?via=x.org" << "event" << "!r:example.org $ev1"
                           << QStringList{"x.org"} << true;
    QTest::newRow("event trailing slash") << "https://link.example.org/#a:b.org/$e/" << "event" << "#a:b.org $e" << none
                                          << true;
    // The second segment has to start with $. The link does not fall back to being a room link
    // when it fails that test.
    QTest::newRow("event without sigil") << "https://matrix.to/#/!r:example.org/ev1" << "none" << "" << none << true;
    QTest::newRow("extra segment") << "https://matrix.to/#/!r:e.org/$e/more" << "none" << "" << none << true;
    // With nothing behind "#/" even testMatrixTo says no, unlike the rows above, where an unusable
    // tail still counts as a permalink.
    QTest::newRow("empty tail") << "https://matrix.to/#/" << "none" << "" << none << false;
  }
  void parses() {
    QFETCH(QString, href);
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(QStringList, via);
    QFETCH(bool, isPermalink);
    QCOMPARE(testMatrixTo(href, OWN), isPermalink);
    const auto user = parseMatrixToUser(href, OWN);
    const auto room = parseMatrixToRoom(href, OWN);
    const auto event = parseMatrixToRoomEvent(href, OWN);
    // Each parser is checked against kind, so at most one may answer for a link. An event link
    // that also came back as a room would fail here.
    QCOMPARE(user.has_value(), kind == "user");
    QCOMPARE(room.has_value(), kind == "room");
    QCOMPARE(event.has_value(), kind == "event");
    if (user)
      QCOMPARE(*user, id);
    if (room) {
      QCOMPARE(room->roomIdOrAlias, id);
      QCOMPARE(room->viaServers, via);
    }
    if (event) {
      QCOMPARE(event->roomIdOrAlias + " " + event->eventId, id);
      QCOMPARE(event->viaServers, via);
    }
  }

  void ownHostFromBaseUrl() {
    setOwnLinkHost(QStringLiteral("https://Link.Example.org:8443/"));
    QCOMPARE(ownLinkHost(), QStringLiteral("link.example.org:8443"));
    QVERIFY(parseMatrixToUser(u"https://link.example.org:8443/@a:b.org").has_value());
    QVERIFY(!parseMatrixToUser(u"https://link.example.org/@a:b.org").has_value());
    // Clearing the host turns off the own-host form, while matrix.to links are still recognised.
    setOwnLinkHost(QString());
    QVERIFY(!testMatrixTo(u"https://link.example.org:8443/@a:b.org"));
    QVERIFY(testMatrixTo(u"https://matrix.to/#/@a:b.org"));
  }

  // A room link shows its own text only if that text is not empty and textOnly is true; otherwise
  // the room name is used. User links show the member's name or localpart, whatever the link text
  // says.
  void pills_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("highlighted");
    QTest::newRow("user with display name") << "https://matrix.to/#/@alice:e.org" << "x" << true << "@Alice A." << false;
    QTest::newRow("user whose name is the ID falls back to localpart")
        << "https://matrix.to/#/@carol:e.org" << "x" << true << "@carol" << false;
    QTest::newRow("unknown user, localpart") << "https://matrix.to/#/@zed:e.org" << "Zed" << true << "@zed" << false;
    QTest::newRow("own user highlighted") << "https://matrix.to/#/@me:e.org" << "" << true << "@Me" << true;
    QTest::newRow("room link with own text") << "https://matrix.to/#/!other:e.org" << "see here" << true << "see here"
                                             << false;
    QTest::newRow("room link with markup shows room name")
        << "https://matrix.to/#/!other:e.org" << "see" << false << "#Other room" << false;
    QTest::newRow("current room highlighted") << "https://matrix.to/#/!here:e.org" << "" << true << "#Here" << true;
    QTest::newRow("unknown room shows ID") << "https://matrix.to/#/!nope:e.org" << "" << true << "!nope:e.org" << false;
    // The highlight is decided on the resolved room: #here:e.org leads to !here:e.org, which is
    // the current room.
    QTest::newRow("alias resolves through canonical alias")
        << "https://matrix.to/#/#here:e.org" << "" << true << "#Here" << true;
    QTest::newRow("alias of tombstoned room does not resolve")
        << "https://matrix.to/#/#old:e.org" << "" << true << "#old:e.org" << false;
    QTest::newRow("event link") << "https://matrix.to/#/!other:e.org/$ev" << "" << true << "Message: #Other room" << false;
    QTest::newRow("event link in unknown room") << "https://matrix.to/#/!nope:e.org/$ev" << "" << false
                                                << "Message: !nope:e.org" << false;
  }
  void pills() {
    QFETCH(QString, href);
    QFETCH(QString, linkText);
    QFETCH(bool, textOnly);
    QFETCH(QString, label);
    QFETCH(bool, highlighted);
    MentionContext ctx;
    ctx.ownUserId = "@me:e.org";
    ctx.currentRoomId = "!here:e.org";
    // Names exist only for the current room, so a lookup made with another room ID would fail the
    // rows that expect a display name. An empty result means the name is unknown and leads to the
    // localpart.
    ctx.memberDisplayName = [](const QString &roomId, const QString &userId) -> QString {
      if (roomId != "!here:e.org")
        return {};
      if (userId == "@alice:e.org")
        return "Alice A.";
      if (userId == "@carol:e.org")
        return "@carol:e.org";
      if (userId == "@me:e.org")
        return "Me";
      return {};
    };
    // The fields are room ID, name, canonical alias and whether the room is tombstoned. The last
    // entry has a matching alias, so only its flag keeps #old:e.org from resolving.
    const std::vector<KnownRoom> rooms = {{"!here:e.org", "Here", "#here:e.org", false},
                                          {"!other:e.org", "Other room", "", false},
                                          {"!old:e.org", "Old", "#old:e.org", true}};
    ctx.roomById = [rooms](const QString &id) -> std::optional<KnownRoom> {
      for (const auto &r : rooms)
        if (r.roomId == id)
          return r;
      return std::nullopt;
    };
    ctx.knownRooms = [rooms] { return rooms; };
    const auto pill = renderMatrixMention(ctx, href, linkText, textOnly, OWN);
    QVERIFY(pill.has_value());
    QCOMPARE(pill->label, label);
    QCOMPARE(pill->highlighted, highlighted);
  }

  // An empty context is enough, since neither link yields a mention: the first is on a foreign
  // host, the second is a user link with a query.
  void notAMentionGivesNoPill() {
    QVERIFY(!renderMatrixMention({}, u"https://example.org/@a:b", "t", true, OWN).has_value());
    QVERIFY(!renderMatrixMention({}, u"https://matrix.to/#/@a:b?x=1", "t", true, OWN).has_value());
  }
};

// The guiless main creates only a QCoreApplication, so no display is needed. The moc include below
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPermalink)
#include "test_permalink.moc"
