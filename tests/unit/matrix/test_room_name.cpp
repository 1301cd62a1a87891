// Room display-name rules: name, alias, heroes with counts, empty rooms, disambiguation.
#include "matrix/room_name.h"

#include <QtTest>

using namespace hv::matrix;

// Pins down how a room gets its display name, how long names are cut, and how an appended user ID
// is removed again. The metatype declaration lets a list of heroes serve as a test column. Each
// row of the main table is copied into a RoomNameInput and run through calculateRoomName, which
// tries the name, then the alias, then the heroes together with the member counts. The remaining
// tests cover the length limit, the cap of five heroes and withoutDisambiguation.
Q_DECLARE_METATYPE(QList<hv::matrix::RoomNameMember>)

class RoomNameTest : public QObject {
  Q_OBJECT
private slots:
  void rules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QList<RoomNameMember>>("heroes");
    QTest::addColumn<int>("joined");
    QTest::addColumn<int>("invited");
    QTest::addColumn<QStringList>("sharedNames");
    QTest::addColumn<QString>("expected");
    // The third member has an empty display name, so the user ID must stand in for it in the
    // "three heroes" row.
    const RoomNameMember alice{"@alice:hs", "Alice"}, bob{"@bob:hs", "Bob"}, carol{"@carol:hs", ""};
    const RoomNameMember bob2{"@bob2:hs", "Bob"};
    QTest::newRow("name wins") << "Team" << "#team:hs" << QList{alice} << 2 << 0 << QStringList{} << "Team";
    // A name made only of spaces counts as unset, so the alias is used.
    QTest::newRow("blank name falls to alias") << "  " << "#team:hs" << QList{alice} << 2 << 0 << QStringList{} << "#team:hs";
    QTest::newRow("one hero") << "" << "" << QList{alice} << 2 << 0 << QStringList{} << "Alice";
    QTest::newRow("two heroes") << "" << "" << QList{alice, bob} << 3 << 0 << QStringList{} << "Alice and Bob";
    // 2 joined plus 2 invited minus the own user leaves 3 others. The three heroes cover them, so
    // no "others" part follows.
    QTest::newRow("three heroes") << "" << "" << QList{alice, bob, carol} << 2 << 2 << QStringList{}
                                  << "Alice, Bob and @carol:hs";
    // 10 + 2 - 1 = 11 other members, and two of them are named, which leaves 9.
    QTest::newRow("more members than heroes") << "" << "" << QList{alice, bob} << 10 << 2 << QStringList{}
                                              << "Alice, Bob and 9 others";
    // 3 - 1 = 2 other members with one named leaves 1, which must use the singular form.
    QTest::newRow("one other beyond heroes") << "" << "" << QList{alice} << 3 << 0 << QStringList{} << "Alice and 1 other";
    // The one other member is only invited. Without the invited count the room would be taken for
    // empty.
    QTest::newRow("invited counts") << "" << "" << QList{alice} << 1 << 1 << QStringList{} << "Alice";
    QTest::newRow("alone, no heroes") << "" << "" << QList<RoomNameMember>{} << 1 << 0 << QStringList{} << "Empty Room";
    // The count says nobody else is here, yet heroes are given, so they are shown as former
    // members.
    QTest::newRow("alone, was with") << "" << "" << QList{alice, bob} << 1 << 0 << QStringList{}
                                     << "Empty Room (was Alice and Bob)";
    QTest::newRow("nobody at all") << "" << "" << QList<RoomNameMember>{} << 0 << 0 << QStringList{} << "Empty Room";
    // Both heroes share a display name that isAmbiguous reports as shared, so each one gets the
    // user ID in parentheses.
    QTest::newRow("shared names disambiguated") << "" << "" << QList{bob, bob2} << 3 << 0 << QStringList{"Bob"}
                                                << "Bob (@bob:hs) and Bob (@bob2:hs)";
  }
  void rules() {
    QFETCH(QString, name);
    QFETCH(QString, alias);
    QFETCH(QList<RoomNameMember>, heroes);
    QFETCH(int, joined);
    QFETCH(int, invited);
    QFETCH(QStringList, sharedNames);
    QFETCH(QString, expected);
    RoomNameInput in;
    in.name = name;
    in.canonicalAlias = alias;
    in.heroes = heroes;
    in.joinedCount = joined;
    in.invitedCount = invited;
    // The callback refers to the fetched list by reference, so it must not be called after this
    // function returns. The calculation on the next line finishes before that.
    in.isAmbiguous = [&](const QString &dn) { return sharedNames.contains(dn); };
    QCOMPARE(calculateRoomName(in), expected);
  }

  // Names of any length are cut to what a screen can show, never inside a surrogate pair.
  void longNamesAreCut_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // The ellipsis takes one place of the limit, so a cut name is exactly SHOWN_NAME_MAX_CHARS
    // UTF-16 units long.
    const QString cut = QString(SHOWN_NAME_MAX_CHARS - 1, QLatin1Char('n')) + QChar(0x2026);
    QTest::newRow("short stays") << QStringLiteral("Team") << QStringLiteral("Team");
    QTest::newRow("exactly the limit stays") << QString(SHOWN_NAME_MAX_CHARS, QLatin1Char('n')) << QString(SHOWN_NAME_MAX_CHARS, QLatin1Char('n'));
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('n')) << cut;
    // The padding must be trimmed before the cut, or the two spaces would take up places in the
    // result.
    QTest::newRow("padded megabyte") << QStringLiteral("  ") + QString(1 << 20, QLatin1Char('n')) << cut;
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one pair
    // The first pair occupies the units at limit - 2 and limit - 1. Keeping limit - 1 units would
    // split it, so the whole pair goes and the result is one unit shorter than the limit.
    QString pairs = QString(SHOWN_NAME_MAX_CHARS - 2, QLatin1Char('n')) + emoji + emoji;
    QTest::newRow("pair at the cut") << pairs << QString(SHOWN_NAME_MAX_CHARS - 2, QLatin1Char('n')) + QChar(0x2026);
  }
  void longNamesAreCut() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    RoomNameInput named;
    named.name = raw;
    QCOMPARE(calculateRoomName(named), shown);
    RoomNameInput aliased;
    aliased.canonicalAlias = raw;
    QCOMPARE(calculateRoomName(aliased), shown);
    // The same limit must hold for a member's name, even when no ID is appended.
    QCOMPARE(disambiguatedName(QStringLiteral("@u:hs"), raw, false), shown);
  }

  void atMostFiveHeroesAreNamed() {
    RoomNameInput in;
    for (int i = 0; i < 7; ++i)
      in.heroes.append(RoomNameMember{QStringLiteral("@u%1:hs").arg(i), QStringLiteral("U%1").arg(i)});
    // 8 - 1 = 7 other members, all given as heroes. Five are named and the remaining 2 are only
    // counted.
    in.joinedCount = 8;
    QCOMPARE(calculateRoomName(in), QStringLiteral("U0, U1, U2, U3, U4 and 2 others"));
  }

  // What views strip again when they show the user ID on a line of its own.
  void disambiguationStripped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("appended ID") << "Anna (@anna:example.org)" << "Anna";
    // The input comes from the function that appends the ID, so this row ties the two together.
    // The server part has a port, so a second colon must be accepted.
    QTest::newRow("as built here") << disambiguatedName("@bob:hs:8448", "Bob", true) << "Bob";
    QTest::newRow("no ID in the parenthesis") << "Anna (work)" << "Anna (work)";
    // A space inside the parentheses rules out a user ID, so the text is left alone.
    QTest::newRow("not a user ID") << "Anna (@an na:example.org)" << "Anna (@an na:example.org)";
    QTest::newRow("not at the end") << "Anna (@anna:hs) and co" << "Anna (@anna:hs) and co";
    QTest::newRow("no space before") << "Anna(@anna:hs)" << "Anna(@anna:hs)";
    // Stripping this would leave no name at all, so it stays as it is.
    QTest::newRow("only the ID") << "(@anna:hs)" << "(@anna:hs)";
  }
  void disambiguationStripped() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(withoutDisambiguation(name), expected);
  }
};

QTEST_APPLESS_MAIN(RoomNameTest)
#include "test_room_name.moc"
