// Direct-chat rules: m.direct filtering, marking, the self-chat correction, which rooms count as
// direct chats, partner guessing and finding an existing chat.
#include "../rooms/fixture_client.h"
#include "features/direct/dm_room_map.h"
#include "matrix/room.h"

#include <QJsonDocument>
#include <QtTest>

using namespace hv;
using namespace hv::direct;
using hv::test::member;

namespace {
// The logged-in user of each fixture client. The other three are the possible partners, and tests
// tell them apart by these IDs.
const QString ME = QStringLiteral("@me:hs");
const QString BOB = QStringLiteral("@bob:hs");
const QString ALICE = QStringLiteral("@alice:hs");
const QString CAROL = QStringLiteral("@carol:hs");
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
// QJsonDocument takes an object or an array at the top level. Wrapping the text in brackets and
// taking the first item gives any JSON value as a QJsonValue, including the list that one filter
// row passes in place of an object.
QJsonValue val(const char *json) {
  const QJsonDocument d = QJsonDocument::fromJson(QByteArray("[") + json + "]");
  return d.array().first();
}
} // namespace

// The first slots test pure functions on JSON. The later ones build a client from fixture rooms
// and account data, then put a DMRoomMap on top of it.
class DMRoomMapTest : public QObject {
  Q_OBJECT
private slots:
  // A result is valid when nothing had to be dropped. With valid false the filtered content still
  // holds the usable entries, so one bad entry doesn't cost the user the others.
  void filter_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("filtered");
    QTest::newRow("clean") << R"({"@bob:hs":["!a:hs","!b:hs"]})" << true << R"({"@bob:hs":["!a:hs","!b:hs"]})";
    QTest::newRow("key without at sign") << R"({"alice":["!a:hs"],"@bob:hs":["!b:hs"]})" << false
                                         << R"({"@bob:hs":["!b:hs"]})";
    QTest::newRow("value is a string") << R"({"@alice:hs":"!a:hs","@bob:hs":["!b:hs"]})" << false
                                       << R"({"@bob:hs":["!b:hs"]})";
    QTest::newRow("room without bang") << R"({"@bob:hs":["a:hs","!b:hs"]})" << false << R"({"@bob:hs":["!b:hs"]})";
    // Room IDs may come without a colon and server name, so the room check must not require them
    // the way a user ID check does.
    QTest::newRow("room ID without server part")
        << R"({"@bob:hs":["!PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ"]})" << true
        << R"({"@bob:hs":["!PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ"]})";
    // Once the bad room is gone the list is empty, and the user is removed with it.
    QTest::newRow("user left without rooms") << R"({"@bob:hs":["nope"]})" << false << R"({})";
    QTest::newRow("non-string item") << R"({"@bob:hs":[3,"!b:hs"]})" << false << R"({"@bob:hs":["!b:hs"]})";
    // Both entries have the right first character but are too short: "@b:" fails as a user and
    // "!x" as a room, which leaves nothing.
    QTest::newRow("too short") << R"({"@b:":["!b:hs"],"@bob:hs":["!x"]})" << false << R"({})";
    QTest::newRow("list instead of object") << R"(["!a:hs"])" << false << R"({})";
    QTest::newRow("empty object") << R"({})" << true << R"({})";
  }
  void filter() {
    QFETCH(QString, content);
    QFETCH(bool, valid);
    QFETCH(QString, filtered);
    const FilteredMDirectResult r = filterValidMDirect(val(content.toUtf8().constData()));
    QCOMPARE(r.valid, valid);
    QCOMPARE(r.filteredContent, obj(filtered.toUtf8().constData()));
  }

  void mark_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("after");
    QTest::newRow("moves from alice to bob") << R"({"@alice:hs":["!r:hs","!x:hs"]})" << "!r:hs" << "@bob:hs"
                                             << R"({"@alice:hs":["!x:hs"],"@bob:hs":["!r:hs"]})";
    // An empty user unmarks the room. Alice keeps her key with an empty list, unlike in the
    // filter, which drops such users.
    QTest::newRow("unmark keeps an empty list") << R"({"@alice:hs":["!r:hs"]})" << "!r:hs" << ""
                                                << R"({"@alice:hs":[]})";
    QTest::newRow("appends to existing list") << R"({"@bob:hs":["!a:hs"]})" << "!r:hs" << "@bob:hs"
                                              << R"({"@bob:hs":["!a:hs","!r:hs"]})";
    // The room is first taken out of the lists and then added to the target, so a room listed
    // under two users ends up under one and is not doubled for Bob.
    QTest::newRow("listed twice becomes once") << R"({"@bob:hs":["!r:hs"],"@carol:hs":["!r:hs"]})" << "!r:hs"
                                               << "@bob:hs" << R"({"@bob:hs":["!r:hs"],"@carol:hs":[]})";
  }
  void mark() {
    QFETCH(QString, before);
    QFETCH(QString, room);
    QFETCH(QString, user);
    QFETCH(QString, after);
    QCOMPARE(withDMRoom(obj(before.toUtf8().constData()), room, user), obj(after.toUtf8().constData()));
  }

  void selfChatsMoveToPartner() {
    const QJsonObject content = obj(R"({"@me:hs":["!withbob:hs","!alone:hs"],"@carol:hs":["!c:hs"]})");
    // The callback guesses the partner of a room listed under the user's own ID. A guess of
    // another user moves the room to that user, while a guess of ME leaves it in place.
    const DirectIndex ix = buildDirectIndex(content, ME, [](const QString &room) {
      return room == QLatin1String("!withbob:hs") ? BOB : ME; // alone: the guess is the user
    });
    QVERIFY(ix.patched);
    QCOMPARE(ix.userToRooms.value(BOB), QStringList{QStringLiteral("!withbob:hs")});
    QCOMPARE(ix.userToRooms.value(ME), QStringList{QStringLiteral("!alone:hs")});
    QCOMPARE(ix.roomToUser.value(QStringLiteral("!withbob:hs")), BOB);
    // The corrected content is returned as well, so the patched lists and the JSON agree: Bob has
    // one room in both.
    QCOMPARE(ix.patchedContent.value(BOB).toArray().size(), 1);
    // No room is listed under ME here, so there is nothing to correct and patched stays false,
    // whatever the callback would answer.
    const DirectIndex clean = buildDirectIndex(obj(R"({"@bob:hs":["!b:hs"]})"), ME, [](const QString &) { return BOB; });
    QVERIFY(!clean.patched);
  }

  // Joined and invited members together must make two. An unnamed pair without an alias then
  // counts by itself, while a name or an alias requires an entry in m.direct.
  void effectiveDM_data() {
    QTest::addColumn<QStringList>("joined");
    QTest::addColumn<QStringList>("invited");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("aliased");
    QTest::addColumn<bool>("inMDirect");
    QTest::addColumn<bool>("expected");
    const QStringList me{ME}, meBob{ME, BOB}, meBobCarol{ME, BOB, CAROL}, carol{CAROL}, none;
    QTest::newRow("unnamed pair") << meBob << none << false << false << false << true;
    QTest::newRow("named pair") << meBob << none << true << false << false << false;
    QTest::newRow("aliased pair") << meBob << none << false << true << false << false;
    QTest::newRow("named pair in m.direct") << meBob << none << true << false << true << true;
    // Two joined and one invited make three, so even the m.direct entry doesn't help.
    QTest::newRow("third person invited") << meBob << carol << false << false << true << false;
    QTest::newRow("three joined") << meBobCarol << none << false << false << true << false;
    QTest::newRow("new group alone") << me << none << false << false << false << false;
    // One joined and one invited make two, so a chat the peer has not accepted yet counts, here
    // through m.direct despite the name.
    QTest::newRow("alone in m.direct, peer invited") << me << QStringList{BOB} << true << false << true << true;
  }
  void effectiveDM() {
    QFETCH(QStringList, joined);
    QFETCH(QStringList, invited);
    QFETCH(bool, named);
    QFETCH(bool, aliased);
    QFETCH(bool, inMDirect);
    QFETCH(bool, expected);
    test::FixtureRoom r{QStringLiteral("!r:hs")};
    for (const QString &u : joined)
      r.state << member(u, QStringLiteral("join"));
    // The last argument is the sender of the membership event, so these invitations come from the
    // user.
    for (const QString &u : invited)
      r.state << member(u, QStringLiteral("invite"), 1, {}, ME);
    if (named)
      r.state << test::stateEv(QStringLiteral("m.room.name"), QJsonObject{{"name", "Plans"}});
    if (aliased)
      r.state << test::stateEv(QStringLiteral("m.room.canonical_alias"), QJsonObject{{"alias", "#p:hs"}});
    QHash<QString, QJsonObject> ad;
    // m.direct maps a user to a list of rooms, so the room goes into an array under Bob even
    // though it is the one entry.
    if (inMDirect)
      ad.insert(QStringLiteral("m.direct"), QJsonObject{{BOB, QJsonArray{r.id}}});
    auto client = test::fixtureClient(QStringLiteral("effective"), ME, ad, {r});
    QVERIFY(client);
    // The map works on the client's raw pointer. Declaring it after the client means it is
    // destroyed first; the other slots keep the same order.
    DMRoomMap map(client.get());
    QCOMPARE(isEffectiveDMRoom(*client->room(r.id), &map), expected);
  }

  void isDirectInviterCountsAsPartner() {
    test::FixtureRoom r{QStringLiteral("!inv:hs"), QStringLiteral("invite")};
    // The user's own invitation carries is_direct and has Bob as its sender. Carol joined earlier
    // (3 against 4), so a guess by oldest member would pick her; the result Bob shows that the
    // inviter takes precedence.
    r.state << member(ME, QStringLiteral("invite"), 5, QJsonObject{{"is_direct", true}}, BOB)
            << member(BOB, QStringLiteral("join"), 4)
            << member(CAROL, QStringLiteral("join"), 3); // lazy loading: counts unknown to the invitee
    test::FixtureRoom joinedAfter{QStringLiteral("!joined:hs")};
    QJsonObject joinEv = member(ME, QStringLiteral("join"), 6);
    // Accepting replaces the invitation, and the join event itself has no is_direct. The flag and
    // the inviter have to be read from the previous content and sender kept under unsigned.
    joinEv.insert(QStringLiteral("unsigned"), QJsonObject{{"prev_content", QJsonObject{{"membership", "invite"}, {"is_direct", true}}},
                                                          {"prev_sender", BOB}});
    joinedAfter.state << joinEv << member(BOB, QStringLiteral("join"), 2);
    // The account data is empty, so neither answer can come from m.direct.
    auto client = test::fixtureClient(QStringLiteral("inviter"), ME, {}, {r, joinedAfter});
    DMRoomMap map(client.get());
    QCOMPARE(map.getUserIdForRoomId(r.id), BOB);
    QCOMPARE(map.getUserIdForRoomId(joinedAfter.id), BOB);
    QCOMPARE(directInviter(*client->room(r.id), ME), BOB);
  }

  void guessPartner_data() {
    QTest::addColumn<QList<QJsonObject>>("members");
    QTest::addColumn<QString>("expected");
    // The user's own entry, the oldest of all, is left out. Alice at 5 is older than Bob at 20 but
    // merely invited, so Bob wins as the oldest joined member.
    QTest::newRow("oldest joined wins") << QList<QJsonObject>{member(ME, "join", 1), member(CAROL, "join", 30),
                                                              member(BOB, "join", 20), member(ALICE, "invite", 5)}
                                        << BOB;
    // With nobody else joined, any membership counts and the oldest event still decides: Carol at
    // 30, though she left, before Alice at 40.
    QTest::newRow("no joined: any membership")
        << QList<QJsonObject>{member(ME, "join", 1), member(CAROL, "leave", 30), member(ALICE, "invite", 40)} << CAROL;
    // With no other member the function returns the user's own ID, not an empty string. This is
    // the guess that keeps a room under the user in the self-chat correction.
    QTest::newRow("alone: the user") << QList<QJsonObject>{member(ME, "join", 1)} << ME;
  }
  void guessPartner() {
    QFETCH(QList<QJsonObject>, members);
    QFETCH(QString, expected);
    test::FixtureRoom r{QStringLiteral("!g:hs")};
    r.state = members;
    auto client = test::fixtureClient(QStringLiteral("guess"), ME, {}, {r});
    QCOMPARE(guessDMRoomTargetId(*client->room(r.id), ME), expected);
  }

  void findDMPicksNewestSuitable() {
    // Builds a room with the user and Bob joined and one message at ts. That timestamp is what
    // ranks the rooms by activity, and extra adds further members.
    auto pair = [](const QString &id, qint64 ts, QList<QJsonObject> extra = {}) {
      test::FixtureRoom r{id};
      r.state << member(ME, "join") << member(BOB, "join") << extra;
      r.timeline << test::text(BOB, QStringLiteral("hi"), ts);
      return r;
    };
    test::FixtureRoom older = pair(QStringLiteral("!old:hs"), 100);
    test::FixtureRoom newer = pair(QStringLiteral("!new:hs"), 200);
    // This room has the latest message (900) and is listed under Bob, but its three members rule
    // it out. Picking by time alone would choose it.
    test::FixtureRoom crowded = pair(QStringLiteral("!crowd:hs"), 900, {member(CAROL, "join")});
    test::FixtureRoom elsewhere = pair(QStringLiteral("!else:hs"), 50);
    QHash<QString, QJsonObject> ad{{QStringLiteral("m.direct"),
                                    QJsonObject{{BOB, QJsonArray{older.id, newer.id, crowded.id}},
                                                {ALICE, QJsonArray{elsewhere.id}}}}};
    auto client = test::fixtureClient(QStringLiteral("find"), ME, ad, {older, newer, crowded, elsewhere});
    DMRoomMap map(client.get());
    matrix::Room *found = findDMForUser(*client, map, BOB);
    QVERIFY(found);
    // Of the rooms with exactly two members, the one with the message at 200 beats those at 100
    // and 50.
    QCOMPARE(found->id(), newer.id);
    // A chat listed under another user still qualifies when it holds exactly the two.
    QHash<QString, QJsonObject> onlyAlice{{QStringLiteral("m.direct"), QJsonObject{{ALICE, QJsonArray{elsewhere.id}}}}};
    auto client2 = test::fixtureClient(QStringLiteral("find2"), ME, onlyAlice, {elsewhere});
    DMRoomMap map2(client2.get());
    QVERIFY(findDMForUser(*client2, map2, BOB));
    // Carol is in no room of this client, so the search returns null and the caller must check for
    // that.
    QVERIFY(!findDMForUser(*client2, map2, CAROL));
  }

  void startDMRejectsMalformedTarget() {
    auto client = test::fixtureClient(QStringLiteral("start"), ME, {}, {});
    // The optional separates a callback that was not called from one that reported an error.
    std::optional<Result<StartDMResult>> out;
    // The target has neither the @ nor a server part and is refused before the null map matters.
    // The callback has to run before startDM returns, because the result is checked in the next
    // line.
    startDM(client.get(), nullptr, QStringLiteral("bob"), [&](Result<StartDMResult> r) { out = r; });
    QVERIFY(out && !out->ok());
    QVERIFY(out->error().message.startsWith(QLatin1String("Invalid user ID format.")));
  }

  void sharedInstance() {
    // The shared map is static state that outlives a slot, so it is cleared first to start from a
    // known point.
    DMRoomMap::dropShared();
    QVERIFY(!DMRoomMap::hasShared());
    QVERIFY(!DMRoomMap::shared());
    auto client = test::fixtureClient(QStringLiteral("shared"), ME, {}, {});
    DMRoomMap *a = DMRoomMap::makeShared(client.get());
    a->start();
    DMRoomMap *b = DMRoomMap::makeShared(client.get()); // replaces and stops the first
    // The first map may already be freed and the second placed at the same address, so a == b is
    // allowed. From here on a may be compared but not dereferenced.
    QVERIFY(a != b || DMRoomMap::shared() == b);
    QCOMPARE(DMRoomMap::shared(), b);
    // Drops the map while the client still exists, since the shared map was built on its raw
    // pointer and would otherwise outlive it.
    DMRoomMap::dropShared();
    QVERIFY(!DMRoomMap::hasShared());
  }
};

QTEST_GUILESS_MAIN(DMRoomMapTest)
#include "test_dm_room_map.moc"
