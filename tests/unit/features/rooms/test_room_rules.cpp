// Room-list rules: notification events, notification types and preferences from push rules,
// previews, list order, unread without counts, classification, the incremental row order,
// the unread store's reactions to events, and typing expiry.
#include "features/direct/dm_room_map.h"
#include "features/rooms/preview.h"
#include "features/rooms/room_list_store.h"
#include "features/rooms/room_order.h"
#include "features/rooms/room_mute.h"
#include "features/rooms/room_rows.h"
#include "features/rooms/typing_store.h"
#include "features/rooms/unread.h"
#include "fixture_client.h"
#include "support/model_rows.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace hv;
using namespace hv::rooms;
using hv::test::member;

namespace {
// Exercises the room rules at two levels. Rows of JSON go straight into the functions that judge
// events, push rules, previews and order, while the store tests load a fixture client, bind a
// RoomListStore to it and read back its lists and unread entries. Later changes are pushed in as
// change sets or setter calls, and the same lists are read again. The shared user IDs matter: ME
// is the account that owns the client, so events from ME count as the user's own.
const QString ME = QStringLiteral("@me:hs");
const QString BOB = QStringLiteral("@bob:hs");
const QString CAROL = QStringLiteral("@carol:hs");
// Text that does not parse gives an empty object and no error, so a typo in a row's JSON shows up
// only as a wrong result, or not at all where an empty object gives the same answer.
QJsonObject obj(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }
// One live event of the room, as the client's change set hands it to the store.
void liveEvent(RoomListStore &store, const QString &roomId, const QJsonObject &event) {
  matrix::ChangeSet cs;
  // The event travels only in the change set; nothing here adds it to the timeline the client
  // loaded.
  cs.touch(roomId).newEvents << event;
  store.applyChanges(cs);
}

// The room ID fills both %1 places, the rule ID and the pattern of the condition; the actions are
// inserted as raw JSON and must be a valid array. Passing "[]" or ["notify"] tests how the actions
// alone change the reading of an otherwise equal rule.
QString muteRule(const QString &roomId, const QString &actions = QStringLiteral(R"(["dont_notify"])")) {
  return QStringLiteral(R"({"rule_id":"%1","actions":%2,"conditions":[{"kind":"event_match","key":"room_id","pattern":"%1"}]})")
      .arg(roomId, actions);
}
} // namespace

// Qt Test runs each private slot as a test and calls a slot of the same name ending in _data
// first, running the test once per row. A failed check returns from the slot it is in, so checks
// that guard a pointer or an index must come before its use.
class RoomRulesTest : public QObject {
  Q_OBJECT
private slots:
  void notificationEvent_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("counts");
    QTest::newRow("message") << R"({"type":"m.room.message","content":{"body":"x"}})" << true;
    QTest::newRow("encrypted") << R"({"type":"m.room.encrypted","content":{}})" << true;
    QTest::newRow("sticker") << R"({"type":"m.sticker","content":{}})" << true;
    QTest::newRow("create") << R"({"type":"m.room.create","content":{}})" << true;
    QTest::newRow("membership") << R"({"type":"m.room.member","content":{"membership":"join"}})" << false;
    QTest::newRow("reaction") << R"({"type":"m.reaction","content":{}})" << false;
    // Type and body look like an ordinary message; only the m.replace relation keeps the edit from
    // counting.
    QTest::newRow("edit") << R"({"type":"m.room.message","content":{"body":"*x","m.relates_to":{"rel_type":"m.replace","event_id":"$a"}}})"
                          << false;
    // The presence of redacted_because is enough, even with an empty object as its value.
    QTest::newRow("redacted") << R"({"type":"m.room.message","content":{},"unsigned":{"redacted_because":{}}})" << false;
    // The counterpart of the edit row: m.relates_to is present here too, but it holds a reply and
    // no rel_type, so merely having a relation must not exclude an event.
    QTest::newRow("reply counts") << R"({"type":"m.room.message","content":{"body":"x","m.relates_to":{"m.in_reply_to":{"event_id":"$a"}}}})"
                                  << true;
  }
  void notificationEvent() {
    QFETCH(QString, event);
    QFETCH(bool, counts);
    QCOMPARE(isNotificationEvent(obj(event)), counts);
  }

  void notificationType_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("expected");
    const QString r = QStringLiteral("!r:hs");
    QTest::newRow("no rules") << "{}" << "default";
    QTest::newRow("room rule notify") << R"({"global":{"room":[{"rule_id":"!r:hs","actions":["notify"]}]}})" << "all_messages";
    QTest::newRow("room rule silent") << R"({"global":{"room":[{"rule_id":"!r:hs","actions":["dont_notify"]}]}})"
                                      << "mentions_and_keywords";
    QTest::newRow("room rule of another room") << R"({"global":{"room":[{"rule_id":"!o:hs","actions":["notify"]}]}})" << "default";
    QTest::newRow("override mute") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r)) << "mute";
    // An override without actions mutes just as dont_notify does, so a reader that looks only for
    // the word dont_notify would miss it.
    QTest::newRow("override mute, empty actions") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r, "[]"))
                                                  << "mute";
    // A notifying override does not raise the room to all_messages; it is read as if there were no
    // rule.
    QTest::newRow("override notify") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r, R"(["notify"])"))
                                     << "default";
    // The rule ID equals the room ID and the action is dont_notify, yet the result is default: the
    // ID alone does not make an override a room mute, it needs the event_match condition.
    QTest::newRow("override without event_match")
        << R"({"global":{"override":[{"rule_id":"!r:hs","actions":["dont_notify"],"conditions":[{"kind":"contains_display_name"}]}]}})"
        << "default";
    // With both kinds present the room rule decides. The roomMuted rows feed the same pair to
    // isRoomMuted and expect the opposite outcome, muted, so the two functions cannot share one
    // order of precedence.
    QTest::newRow("room rule wins over override")
        << QStringLiteral(R"({"global":{"room":[{"rule_id":"!r:hs","actions":["notify"]}],"override":[%1]}})").arg(muteRule(r))
        << "all_messages";
  }
  void notificationType() {
    QFETCH(QString, rules);
    QFETCH(QString, expected);
    QCOMPARE(notificationTypeName(getNotificationType(obj(rules), QStringLiteral("!r:hs"))), expected);
  }

  // The one mute reading of the menu, the info panel and the row mark.
  void roomMuted_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("muted");
    const QString r = QStringLiteral("!r:hs");
    QTest::newRow("no rules") << "{}" << false;
    // The same rule gives mentions_and_keywords in notificationType_data. A silent room rule is
    // therefore muted for this check without having the type "mute".
    QTest::newRow("room rule dont_notify") << R"({"global":{"room":[{"rule_id":"!r:hs","actions":["dont_notify"]}]}})" << true;
    QTest::newRow("room rule notify") << R"({"global":{"room":[{"rule_id":"!r:hs","actions":["notify"]}]}})" << false;
    QTest::newRow("room rule of another room") << R"({"global":{"room":[{"rule_id":"!o:hs","actions":["dont_notify"]}]}})" << false;
    QTest::newRow("override mute") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r)) << true;
    QTest::newRow("override mute, empty actions") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r, "[]")) << true;
    QTest::newRow("override notify") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(r, R"(["notify"])")) << false;
    QTest::newRow("override of another room") << QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule("!o:hs")) << false;
    QTest::newRow("override without event_match")
        << R"({"global":{"override":[{"rule_id":"!r:hs","actions":[],"conditions":[{"kind":"contains_display_name"}]}]}})" << false;
    // Either place can mute: a notifying room rule does not cancel the override.
    QTest::newRow("notifying room rule, override mute")
        << QStringLiteral(R"({"global":{"room":[{"rule_id":"!r:hs","actions":["notify"]}],"override":[%1]}})").arg(muteRule(r)) << true;
  }
  void roomMuted() {
    QFETCH(QString, rules);
    QFETCH(bool, muted);
    QCOMPARE(isRoomMuted(obj(rules), QStringLiteral("!r:hs")), muted);
    // What muting writes reads back as muted.
    const QJsonObject written{{"global", QJsonObject{{"room", QJsonArray{[&] {
                                QJsonObject rule = muteRoomRule(QStringLiteral("!r:hs"));
                                rule.insert("rule_id", QStringLiteral("!r:hs"));
                                return rule;
                              }()}}}}};
    QVERIFY(isRoomMuted(written, QStringLiteral("!r:hs")));
  }

  // The row's role badge by room version: from version 12 on the creators (sender and
  // additional creators) rank as admins without any entry in the power levels.
  void roleByRoomVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("powerLevels"); // "" for a room without the event
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("role");
    // Bob has 50 and everyone else falls to 0. ME, the creator, is thus a plain member up to
    // version 11, and an admin in version 12 only through being the creator.
    const QString creatorAbsent = QStringLiteral(R"({"users":{"@bob:hs":50},"users_default":0})");
    QTest::newRow("v1 creator without entry") << "1" << creatorAbsent << ME << "member";
    QTest::newRow("v11 creator without entry") << "11" << creatorAbsent << ME << "member";
    QTest::newRow("no version is v1") << "" << creatorAbsent << ME << "member";
    QTest::newRow("v12 creator without entry") << "12" << creatorAbsent << ME << "admin";
    QTest::newRow("v12 additional creator") << "12" << creatorAbsent << CAROL << "admin";
    // An explicit 0 does not pull the creator down: from version 12 on the creator check outranks
    // the entry.
    QTest::newRow("v12 creator with a low entry") << "12" << R"({"users":{"@me:hs":0}})" << ME << "admin";
    // A version that is not a plain number is treated like the newest rules, not like version 1.
    // Only a missing version falls back to 1.
    QTest::newRow("future version creator") << "org.example.v13" << creatorAbsent << ME << "admin";
    QTest::newRow("v12 moderator by entry") << "12" << creatorAbsent << BOB << "moderator";
    QTest::newRow("v11 admin by entry") << "11" << R"({"users":{"@me:hs":100}})" << ME << "admin";
    // Levels may arrive as strings; "100" has to rank the same as 100, not drop to the default.
    QTest::newRow("level as a string") << "11" << R"({"users":{"@me:hs":"100"}})" << ME << "admin";
    QTest::newRow("users_default") << "11" << R"({"users_default":50})" << BOB << "moderator";
    // With no power levels event at all, the creator is admin even in version 11 while others stay
    // members. This differs from the first rows, where the event exists but does not list the
    // creator.
    QTest::newRow("v11 without power levels: creator") << "11" << "" << ME << "admin";
    QTest::newRow("v11 without power levels: others") << "11" << "" << BOB << "member";
  }
  void roleByRoomVersion() {
    QFETCH(QString, version);
    QFETCH(QString, powerLevels);
    QFETCH(QString, user);
    QFETCH(QString, role);
    test::FixtureRoom r(QStringLiteral("!v:hs"));
    // The additional creators are present whatever the version; the row for Carol relies on them
    // in version 12.
    QJsonObject create{{"additional_creators", QJsonArray{CAROL}}};
    // Leaving the key out is what the "no version" row tests; an empty string as the version would
    // be a different case.
    if (!version.isEmpty())
      create.insert("room_version", version);
    r.state << test::stateEv("m.room.create", create, ME) << member(ME, "join") << member(BOB, "join") << member(CAROL, "join");
    if (!powerLevels.isEmpty())
      r.state << test::stateEv("m.room.power_levels", obj(powerLevels), ME);
    auto client = test::fixtureClient(QStringLiteral("roles"), ME, {}, {r});
    // Both pointers are checked because the comparison below dereferences the room.
    QVERIFY(client && client->room(r.id));
    QCOMPARE(roleOf(*client->room(r.id), user), role);
  }

  void preferences() {
    // Four overrides and room rules with different outcomes share one object with a master rule
    // that has empty actions but no condition. The master rule must not be taken for a muted room
    // although its empty actions look like one, and "!n:hs" with notify must land in no set. The
    // exact set comparisons below catch any extra entry.
    const QJsonObject rules = obj(QStringLiteral(R"({"global":{
      "override":[%1,%2,{"rule_id":".m.rule.master","actions":[]}],
      "room":[{"rule_id":"!quiet:hs","actions":["dont_notify"]},
              {"rule_id":"!loud:hs","actions":["notify",{"set_tweak":"sound","value":"default"}]}]}})")
                                      .arg(muteRule(QStringLiteral("!m:hs")), muteRule(QStringLiteral("!n:hs"), R"(["notify"])")));
    const RoomsNotificationPreferences p = notificationPreferences(rules);
    QCOMPARE(p.mute, QSet<QString>{QStringLiteral("!m:hs")});
    QCOMPARE(p.specialMessages, QSet<QString>{QStringLiteral("!quiet:hs")});
    QCOMPARE(p.allMessages, QSet<QString>{QStringLiteral("!loud:hs")});
    // A sound tweak makes the mode loud, a highlight tweak alone does not. The key "a" is only a
    // wrapper, since obj() returns objects and the function takes an array.
    QCOMPARE(notificationModeOf(obj(R"({"a":["notify",{"set_tweak":"sound","value":"x"}]})").value("a").toArray()),
             NotificationMode::NotifyLoud);
    QCOMPARE(notificationModeOf(obj(R"({"a":["notify",{"set_tweak":"highlight"}]})").value("a").toArray()), NotificationMode::Notify);
  }

  void preview_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << "{}" << false << "text" << "";
    QTest::newRow("text") << R"({"type":"m.room.message","content":{"msgtype":"m.text","body":"hi"}})" << false << "text" << "hi";
    // Both quoted lines and the blank line after them are removed, so "> <@a:hs> old\n>
    // more\n\nnew" leaves "new".
    QTest::newRow("reply fallback") << R"({"type":"m.room.message","content":{"msgtype":"m.text","body":"> <@a:hs> old\n> more\n\nnew"}})"
                                    << false << "text" << "new";
    // The failed flag comes from the caller, not from the event. With it an encrypted event reads
    // as undecryptable; the "still encrypted" row passes false and gets the neutral text.
    QTest::newRow("failed decryption") << R"({"type":"m.room.encrypted","content":{}})" << true << "text" << "Unable to decrypt message";
    QTest::newRow("bad encrypted") << R"({"type":"m.room.message","content":{"msgtype":"m.bad.encrypted"}})" << false << "text"
                                   << "Unable to decrypt message";
    QTest::newRow("still encrypted") << R"({"type":"m.room.encrypted","content":{"ciphertext":"x"}})" << false << "text"
                                     << "Encrypted message";
    // The kind of call is read from the SDP offer. This one has an audio and a video line, and the
    // video line decides; the voice row has audio only.
    QTest::newRow("video call") << R"({"type":"m.call.invite","content":{"offer":{"sdp":"v=0\r\nm=audio\r\nm=video 9"}}})" << false
                                << "call" << "Video call";
    QTest::newRow("voice call") << R"({"type":"m.call.invite","content":{"offer":{"sdp":"m=audio 9"}}})" << false << "call" << "Voice call";
    QTest::newRow("poll") << R"({"type":"org.matrix.msc3381.poll.start","content":{"org.matrix.msc3381.poll.start":{"question":{"org.matrix.msc1767.text":"Lunch?"}}}})"
                          << false << "poll" << "Poll: Lunch?";
    QTest::newRow("poll without question") << R"({"type":"org.matrix.msc3381.poll.start","content":{}})" << false << "poll" << "Poll";
    // The voice marker is tested by presence, its object being empty, and it must be looked at
    // before the general m.audio case.
    QTest::newRow("voice") << R"({"type":"m.room.message","content":{"msgtype":"m.audio","org.matrix.msc3245.voice":{}}})" << false
                           << "voice" << "Voice message";
    QTest::newRow("audio") << R"({"type":"m.room.message","content":{"msgtype":"m.audio","body":"a.ogg"}})" << false << "audio" << "Audio";
    QTest::newRow("image") << R"({"type":"m.room.message","content":{"msgtype":"m.image","body":"x.png"}})" << false << "image" << "Photo";
    QTest::newRow("video") << R"({"type":"m.room.message","content":{"msgtype":"m.video"}})" << false << "video" << "Video";
    // The body serves as the name for files only. The image row also has a body, "x.png", but
    // still gives "Photo".
    QTest::newRow("file with name") << R"({"type":"m.room.message","content":{"msgtype":"m.file","body":"report.pdf"}})" << false
                                    << "file" << "report.pdf";
    QTest::newRow("file without name") << R"({"type":"m.room.message","content":{"msgtype":"m.file"}})" << false << "file" << "File";
    QTest::newRow("sticker") << R"({"type":"m.sticker","content":{"body":"cat"}})" << false << "sticker" << "Sticker";
    QTest::newRow("location") << R"({"type":"m.room.message","content":{"msgtype":"m.location","body":"geo"}})" << false << "location"
                              << "Location";
  }
  void preview() {
    QFETCH(QString, event);
    QFETCH(bool, failed);
    QFETCH(QString, type);
    QFETCH(QString, text);
    const RoomPreviewInfo p = getRoomPreviewInfo(obj(event), failed, englishText);
    QCOMPARE(p.type, type);
    QCOMPARE(p.text, text);
  }

  // Only "$real" may be shown, and it is the oldest timeline entry. Each of the five later ones is
  // unfit for a different reason, so accepting any one of those kinds would return the wrong
  // event.
  void latestPreviewableSkipsReactionsEditsThreadRepliesRedactionsAndMembership() {
    test::FixtureRoom r(QStringLiteral("!p:hs"));
    r.state << member(ME, "join") << member(BOB, "join");
    r.timeline << test::text(BOB, QStringLiteral("the real one"), 10, QStringLiteral("$real"))
               << test::ev("m.reaction", BOB, 11, obj(R"({"m.relates_to":{"rel_type":"m.annotation","event_id":"$real","key":"👍"}})"))
               << test::ev("m.room.message", BOB, 12,
                           obj(R"({"msgtype":"m.text","body":"* edited","m.relates_to":{"rel_type":"m.replace","event_id":"$real"}})"))
               << member(CAROL, "join", 13)
               << test::ev("m.room.message", BOB, 13,
                           obj(R"({"msgtype":"m.text","body":"in a thread","m.relates_to":{"rel_type":"m.thread","event_id":"$real"}})"));
    QJsonObject redacted = test::text(BOB, QStringLiteral("gone"), 14);
    // The body is still there, so only the redaction mark can exclude this event. It is added
    // afterwards because the event builders have no parameter for unsigned data.
    redacted.insert("unsigned", QJsonObject{{"redacted_because", QJsonObject{}}});
    r.timeline << redacted;
    auto client = test::fixtureClient(QStringLiteral("latest"), ME, {}, {r});
    const matrix::TimelineItem *item = findLatestPreviewableEvent(*client->room(r.id));
    QVERIFY(item);
    QCOMPARE(matrix::eventId(item->event), QStringLiteral("$real"));
  }

  void order_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("archiveView");
    QTest::addColumn<QStringList>("expected");
    // Pins follow the pin list, not activity: "!p2" (5) and "!p1" (1) come first. Then activity
    // falls from "!new" (90) through "!mid" (50) to "!empty" (0). Both archived rooms are missing,
    // although "!arch2" has the highest activity, 99, and a main pin.
    QTest::newRow("pinned first, then newest") << "" << false << QStringList{"!p2", "!p1", "!new", "!mid", "!empty"};
    // The search text is trimmed and compared without regard to case: "  MI " becomes "mi", which
    // only "Mid" contains.
    QTest::newRow("search") << "  MI " << false << QStringList{"!mid"};
    // "!arch1" leads with activity 3 against 99, because only the archive's own pins count here.
    QTest::newRow("archive view, its own pins") << "" << true << QStringList{"!arch1", "!arch2"};
  }
  void order() {
    QFETCH(QString, search);
    QFETCH(bool, archiveView);
    QFETCH(QStringList, expected);
    const QList<OrderEntry> rooms{{"!mid", "Mid", 50},      {"!p1", "Pinned one", 1}, {"!empty", "Empty", 0},
                                  {"!new", "Newest", 90},  {"!p2", "Pinned two", 5}, {"!arch2", "Archived", 99},
                                  {"!arch1", "Archived pinned", 3}};
    OrderInput in;
    in.searchText = search;
    in.archiveView = archiveView;
    in.archived = {"!arch1", "!arch2"};
    in.pinnedRoomIds = {"!p2", "!p1", "!arch2"}; // an archived pinned room is pinned only in the archive view
    in.archivedPinnedRoomIds = {"!arch1"};
    QStringList got;
    for (const OrderEntry &e : sortedRooms(rooms, in))
      got << e.roomId;
    QCOMPARE(got, expected);
  }

  void haveUnread_data() {
    QTest::addColumn<QList<QJsonObject>>("timeline");
    QTest::addColumn<QString>("readUpTo");
    QTest::addColumn<bool>("unread");
    const QJsonObject a = test::text(BOB, "a", 1, "$a"), b = test::text(BOB, "b", 2, "$b");
    const QJsonObject mine = test::text(ME, "mine", 3, "$mine");
    const QJsonObject joinEv = member(CAROL, "join", 4);
    QTest::newRow("read up to the newest") << QList<QJsonObject>{a, b} << "$b" << false;
    QTest::newRow("message after the receipt") << QList<QJsonObject>{a, b} << "$a" << true;
    // No receipt is needed: the user's own message as the newest one means the room has been read.
    QTest::newRow("own message newest") << QList<QJsonObject>{a, mine} << "" << false;
    QTest::newRow("only membership after receipt") << QList<QJsonObject>{a, joinEv} << "$a" << false;
    // The timeline runs out without meeting the receipt, an own message or a countable message.
    // The answer is then unread, as it is for an empty timeline, because nothing shows that the
    // room was read.
    QTest::newRow("no receipt in window") << QList<QJsonObject>{joinEv} << "" << true;
    QTest::newRow("empty timeline") << QList<QJsonObject>{} << "" << true;
    // Thread replies are their thread's unread, not the room's.
    const QJsonObject inThread =
        test::ev("m.room.message", BOB, 5, obj(R"({"msgtype":"m.text","body":"t","m.relates_to":{"rel_type":"m.thread","event_id":"$a"}})"));
    QJsonObject inThreadRead = inThread;
    // The receipt in the row below has to name this event, so the generated ID is replaced by a
    // fixed one. The copy leaves the other thread rows with an ID that matches no receipt.
    inThreadRead.insert("event_id", "$t");
    QTest::newRow("only thread replies after the receipt") << QList<QJsonObject>{a, b, inThread} << "$b" << false;
    QTest::newRow("own message under a later thread reply") << QList<QJsonObject>{a, mine, inThread} << "" << false;
    // A receipt on a thread reply still marks the place read up to, so "$b" before it is read as
    // well.
    QTest::newRow("receipt on a thread reply") << QList<QJsonObject>{a, b, inThreadRead} << "$t" << false;
    QTest::newRow("main message under thread replies") << QList<QJsonObject>{a, b, inThread} << "$a" << true;
  }
  void haveUnread() {
    QFETCH(QList<QJsonObject>, timeline);
    QFETCH(QString, readUpTo);
    QFETCH(bool, unread);
    test::FixtureRoom r(QStringLiteral("!u:hs"));
    r.state << member(ME, "join") << member(BOB, "join");
    r.timeline = timeline;
    // An empty string means that no receipt is stored at all. The private receipt type is used, so
    // these rows also require that it counts as the user's read position.
    if (!readUpTo.isEmpty())
      r.receipts << test::receipt(ME, readUpTo, QStringLiteral("m.read.private"));
    auto client = test::fixtureClient(QStringLiteral("haveunread"), ME, {}, {r});
    QCOMPARE(roomHaveUnread(*client, *client->room(r.id)), unread);
  }

  void totalRaisedToHighlight() {
    test::FixtureRoom r(QStringLiteral("!h:hs"));
    r.state << member(ME, "join") << member(BOB, "join");
    r.timeline << test::text(BOB, "x", 5);
    // The highlight count is deliberately above the notification count: highlights are part of the
    // total, so 2 is raised to 3 and not summed to 5.
    r.info = obj(R"({"unread":{"notification_count":2,"highlight_count":3}})");
    auto client = test::fixtureClient(QStringLiteral("raise"), ME, {}, {r});
    const UnreadInfo i = getUnreadInfo(*client->room(r.id));
    QCOMPARE(i.highlight, 3);
    QCOMPARE(i.total, 3);
  }

  void classification_data() {
    QTest::addColumn<QList<QJsonObject>>("state");
    QTest::addColumn<bool>("inMDirect");
    QTest::addColumn<bool>("direct");
    const QJsonObject named = test::stateEv("m.room.name", QJsonObject{{"name", "Team"}});
    // The m.direct entry outweighs the room name; the same state without it is a group in the
    // "named group of two" row.
    QTest::newRow("m.direct pair, named") << QList<QJsonObject>{member(ME, "join"), member(BOB, "join"), named} << true << true;
    // Bob is still listed in m.direct, but he has left while Dan is joined and Carol invited. The
    // stale entry must not keep the room among the direct chats.
    QTest::newRow("peer left, third invited")
        << QList<QJsonObject>{member(ME, "join"), member(BOB, "leave"), member(CAROL, "invite", 1, {}, ME), named, member(QStringLiteral("@dan:hs"), "join")}
        << true << false;
    // There is no other member yet and no m.direct entry, so the is_direct flag in the user's own
    // membership is all that tells a new direct chat from a group.
    QTest::newRow("own is_direct, just created")
        << QList<QJsonObject>{member(ME, "join", 1, QJsonObject{{"is_direct", true}}), named} << false << true;
    QTest::newRow("named group of two") << QList<QJsonObject>{member(ME, "join"), member(BOB, "join"), named} << false << false;
    QTest::newRow("unnamed pair without m.direct") << QList<QJsonObject>{member(ME, "join"), member(BOB, "join")} << false << true;
  }
  void classification() {
    QFETCH(QList<QJsonObject>, state);
    QFETCH(bool, inMDirect);
    QFETCH(bool, direct);
    test::FixtureRoom r(QStringLiteral("!c:hs"));
    r.state = state;
    QHash<QString, QJsonObject> ad;
    if (inMDirect)
      ad.insert("m.direct", QJsonObject{{BOB, QJsonArray{r.id}}});
    auto client = test::fixtureClient(QStringLiteral("classify"), ME, ad, {r});
    // The store is given raw pointers to the client and the map. Declaring it last means it is
    // destroyed first, while both still exist.
    direct::DMRoomMap map(client.get());
    RoomListStore store;
    store.bind(client.get(), &map);
    QCOMPARE(store.directRooms()->containsRoom(r.id), direct);
    // Checking both lists shows that the room is in exactly one, not just that it was added to the
    // expected one.
    QCOMPARE(store.groupRooms()->containsRoom(r.id), !direct);
  }

  void invitationRows() {
    test::FixtureRoom dm(QStringLiteral("!dminv:hs"), QStringLiteral("invite"));
    // For an invite the is_direct flag sits in the user's own member event, sent by the inviter.
    // The room has no name, so the row takes Bob's display name.
    dm.state << member(ME, "invite", 2, QJsonObject{{"is_direct", true}}, BOB)
             << member(BOB, "join", 1, QJsonObject{{"displayname", "Bob Stone"}});
    test::FixtureRoom group(QStringLiteral("!ginv:hs"), QStringLiteral("invite"));
    // Carol invites but has no member event, hence no display name; the expected inviter name
    // "carol" is the local part of her ID.
    group.state << member(ME, "invite", 2, {}, CAROL) << test::stateEv("m.room.name", QJsonObject{{"name", "Book club"}});
    auto client = test::fixtureClient(QStringLiteral("invites"), ME, {}, {dm, group});
    RoomListStore store;
    store.bind(client.get(), nullptr);
    // The invites list holds both kinds, the group list only the one without the direct flag.
    QCOMPARE(store.invites()->count(), 2);
    QCOMPARE(store.groupInvites()->count(), 1);
    const QVariantMap g = store.groupInvites()->get(0);
    QCOMPARE(g.value("name").toString(), QStringLiteral("Book club"));
    QCOMPARE(g.value("inviterName").toString(), QStringLiteral("carol"));
    // The order of the two invites is not part of the test, so the direct one is found by its ID.
    for (int i = 0; i < 2; ++i) {
      const QVariantMap row = store.invites()->get(i);
      if (row.value("roomId") == dm.id) {
        QCOMPARE(row.value("name").toString(), QStringLiteral("Bob Stone"));
        QVERIFY(row.value("isDirect").toBool());
      }
    }
  }

  void peerNames_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Bob Stone" << "Bob Stone";
    // The ID in brackets is cut off, as a list row needs only the name. The two rows below have no
    // usable name and fall back to the local part of the ID.
    QTest::newRow("disambiguated") << "Bob (@bob:hs)" << "Bob";
    QTest::newRow("full id") << "@bob:hs" << "bob";
    QTest::newRow("none") << "" << "bob";
  }
  void peerNames() {
    QFETCH(QString, displayName);
    QFETCH(QString, expected);
    QCOMPARE(peerName(displayName, BOB), expected);
  }

  // Random upserts keep the rows exactly where a full sort puts them.
  void incrementalOrderMatchesFullSort() {
    RoomRowsModel model;
    // Pins are set while the model is empty, so they must apply to rooms that are inserted,
    // removed and inserted again later.
    model.setPinned({"!r3", "!r7"});
    QHash<QString, RoomRow> truth;
    auto *rng = QRandomGenerator::global();
    for (int step = 0; step < 600; ++step) {
      RoomRow row;
      // Only 20 IDs over 600 steps, so most upserts meet a room that is already there and has to
      // move from its old position.
      const int n = int(rng->bounded(20));
      row.roomId = QStringLiteral("!r%1").arg(n);
      row.activity = rng->bounded(8) * 10; // many ties
      // Fixed and different for each room, which gives rows with equal activity a tie-breaker that
      // does not depend on when they were inserted.
      row.order = quint64(n);
      // About one step in ten removes a room, possibly one that is not there; the model must take
      // that as no change, just as the map does.
      if (rng->bounded(10) == 0) {
        model.removeRoom(row.roomId);
        truth.remove(row.roomId);
      } else {
        model.upsert(row);
        truth.insert(row.roomId, row);
      }
    }
    // A hash yields its values in no useful order, so the expected rows owe nothing to the input
    // order; the comparison alone has to settle ties.
    QVector<RoomRow> expected = truth.values().toVector();
    // Restates the pins given to the model above. The two must agree, or the comparison sorts by
    // different rules.
    QHash<QString, int> rank{{"!r3", 0}, {"!r7", 1}};
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const RoomRow &a, const RoomRow &b) { return RoomRowsModel::before(a, b, rank); });
    // The sizes are compared first, so the loop cannot index past the shorter list.
    QCOMPARE(model.rows().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(model.rows()[i].roomId, expected[i].roomId);
  }

  void mutedRoomNeverEntersUnread() {
    test::FixtureRoom muted(QStringLiteral("!muted:hs"));
    muted.state << member(ME, "join") << member(BOB, "join");
    muted.timeline << test::text(BOB, "x", 5);
    muted.info = obj(R"({"unread":{"notification_count":4,"highlight_count":0}})");
    test::FixtureRoom loud(QStringLiteral("!loud:hs"));
    loud.state << member(ME, "join") << member(BOB, "join");
    loud.timeline << test::text(BOB, "y", 6);
    loud.info = obj(R"({"unread":{"notification_count":1,"highlight_count":0}})");
    // The mute reaches the store as push rules in the account data, in the override form.
    QHash<QString, QJsonObject> ad{
        {"m.push_rules", obj(QStringLiteral(R"({"global":{"override":[%1]}})").arg(muteRule(muted.id)))}};
    auto client = test::fixtureClient(QStringLiteral("muted"), ME, ad, {muted, loud});
    RoomListStore store;
    store.bind(client.get(), nullptr);
    // The stored count of 4 is ignored because the room is muted; the other room proves that
    // counts are loaded at all.
    QVERIFY(!store.unreadStore()->get(muted.id));
    QVERIFY(store.unreadStore()->get(loud.id));
    QCOMPARE(store.unreadStore()->get(loud.id)->total, 1);
    // A message in the muted room removes a stale entry.
    store.unreadStore()->put(UnreadInfo{muted.id, 9, 0});
    liveEvent(store, muted.id, test::text(BOB, "z", 7));
    QVERIFY(!store.unreadStore()->get(muted.id));
    // A message from the user does not put anything; opening clears the badge at once.
    store.unreadStore()->remove(loud.id);
    // The entry was removed first, so its absence afterwards shows that an own message creates
    // none. Bob's message right after does, which rules out a store that ignores live events.
    liveEvent(store, loud.id, test::text(ME, "mine", 8));
    QVERIFY(!store.unreadStore()->get(loud.id));
    liveEvent(store, loud.id, test::text(BOB, "again", 9));
    QVERIFY(store.unreadStore()->get(loud.id));
    store.openRoom(loud.id);
    QVERIFY(!store.unreadStore()->get(loud.id));
    // The room is an unnamed pair, which may be classed as direct, so the test looks for it in
    // either list instead of fixing the classification here.
    const int at = store.groupRooms()->indexOfRoom(loud.id) >= 0 ? 0 : 1;
    RoomRowsModel *m = at == 0 ? store.groupRooms() : store.directRooms();
    // The badge is also held in the list row, so removing the unread entry is not enough; the
    // row's count must drop to 0 too.
    QCOMPARE(m->get(m->indexOfRoom(loud.id)).unreadCount, 0);
  }

  void typingExpiresAndHides() {
    TypingStore typing(nullptr, 200);
    QSignalSpy changed(&typing, &TypingStore::typingChanged);
    // Each call replaces the room's whole list: Bob is dropped by the second call because he is
    // not in it, without a stop event of his own.
    typing.setRoomTyping("!t", {BOB, CAROL});
    QCOMPARE(typing.typingUserIds("!t"), (QStringList{BOB, CAROL}));
    typing.setRoomTyping("!t", {CAROL}); // Bob stopped
    QCOMPARE(typing.typingUserIds("!t"), QStringList{CAROL});
    // Carol's stop never arrives: she is dropped after the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(typing.typingUserIds("!t").isEmpty(), 2000);
    QVERIFY(!typing.typing("!t").size());
    // Set before the next typing notice, so this checks that new notices are hidden, not that
    // existing ones are cleared.
    typing.setHideActivity(true);
    typing.setTyping("!t", BOB, true);
    QVERIFY(typing.typingUserIds("!t").isEmpty());
  }

  void typingRefreshKeepsAMemberTyping() {
    // With a 300 ms timeout the first notice would end at 300. The renewal at about 200 moves the
    // end to about 500, so at 350 Bob must still be listed, and only after that may he go. Expiry
    // has to look at the age of the entry, not just at a timer having fired.
    TypingStore typing(nullptr, 300);
    typing.setTyping("!t", BOB, true);
    QTest::qWait(200);
    typing.setTyping("!t", BOB, true); // still typing: the entry is renewed
    QTest::qWait(150);                 // the first timer fires; the entry is only 150 ms old
    QCOMPARE(typing.typingUserIds("!t"), QStringList{BOB});
    QTRY_VERIFY_WITH_TIMEOUT(typing.typingUserIds("!t").isEmpty(), 2000);
  }

  // The lists the running screen shows, against the ordering rules written out by hand: the
  // main lists leave archived rooms out and put pins first in pin order (an archived room's pin
  // counts only inside the archive), then newest activity, rooms without messages last; the
  // archive lists every archived room, its own pins first.
  void liveListsFollowArchiveAndPins() {
    QList<test::FixtureRoom> rooms;
    const QList<QPair<QString, qint64>> seed{{"!g1:hs", 100}, {"!g2:hs", 300}, {"!g3:hs", 200},
                                             {"!g4:hs", 400}, {"!g5:hs", 50},  {"!g6:hs", 0}};
    for (const auto &[id, ts] : seed) {
      test::FixtureRoom r(id);
      // Three joined members and a name make this a group by both measures, so the rooms appear in
      // the group list checked below.
      r.state << member(ME, "join") << member(BOB, "join") << member(CAROL, "join")
              << test::stateEv("m.room.name", QJsonObject{{"name", QStringLiteral("Room ") + id.mid(1, 2)}});
      // A time of 0 stands for a room without messages; "!g6:hs" gets an empty timeline and so
      // sorts last.
      if (ts > 0)
        r.timeline << test::text(BOB, QStringLiteral("text of ") + id.mid(1, 2), ts);
      rooms << r;
    }
    auto client = test::fixtureClient(QStringLiteral("live-order"), ME, {}, rooms);
    RoomListStore store;
    store.bind(client.get(), nullptr);
    // The arguments are the archived rooms, the main pins and the archive's pins. "!g4:hs" is both
    // archived and pinned in the main list, so its pin must be skipped there and not count in the
    // archive either.
    store.setArchive({"!g4:hs", "!g5:hs"}, {"!g1:hs", "!g4:hs", "!g3:hs"}, {"!g5:hs"});
    auto ids = [](RoomRowsModel *m) {
      QStringList out;
      for (int i = 0; i < m->count(); ++i)
        out << test::rowMap(m, i).value("roomId").toString();
      return out;
    };
    // The pins "!g1:hs" (100) and "!g3:hs" (200) stand in pin order ahead of "!g2:hs" (300), and
    // the room without messages closes the list.
    QCOMPARE(ids(store.groupRooms()), (QStringList{"!g1:hs", "!g3:hs", "!g2:hs", "!g6:hs"}));
    // "!g5:hs" leads with activity 50 against 400 only because it is pinned inside the archive.
    QCOMPARE(ids(store.archivedRooms()), (QStringList{"!g5:hs", "!g4:hs"}));
    QVERIFY(test::rowMap(store.groupRooms(), 0).value("isPinned").toBool());
    QVERIFY(!test::rowMap(store.groupRooms(), 2).value("isPinned").toBool());
    QVERIFY(test::rowMap(store.archivedRooms(), 0).value("isPinned").toBool());  // pinned inside the archive
    QVERIFY(!test::rowMap(store.archivedRooms(), 1).value("isPinned").toBool()); // its main pin does not count
    // The archive entry: two chats, the latest one's time and "name: preview".
    QCOMPARE(store.archivedCount(), 2);
    // The time and preview come from the archived room with the newest activity, "!g4:hs", not
    // from the first row, which is the pinned "!g5:hs".
    QCOMPARE(qint64(store.archiveTimestamp()), qint64(400));
    QCOMPARE(store.archivePreview(), QStringLiteral("Room g4: text of g4"));

    // A message in the empty room moves it above the older unpinned ones, never above a pin.
    liveEvent(store, "!g6:hs", test::text(BOB, "late", 500));
    QCOMPARE(ids(store.groupRooms()), (QStringList{"!g1:hs", "!g3:hs", "!g6:hs", "!g2:hs"}));
    // Unarchiving puts the room back by its activity; it was not pinned again.
    QSignalSpy stats(&store, &RoomListStore::archiveStatsChanged);
    store.setArchive({"!g5:hs"}, {"!g1:hs", "!g3:hs"}, {"!g5:hs"});
    // With activity 400, "!g4:hs" lands between "!g6:hs" (500, from the live message) and "!g2:hs"
    // (300).
    QCOMPARE(ids(store.groupRooms()), (QStringList{"!g1:hs", "!g3:hs", "!g6:hs", "!g4:hs", "!g2:hs"}));
    QCOMPARE(ids(store.archivedRooms()), (QStringList{"!g5:hs"}));
    QVERIFY(stats.count() >= 1);
    QCOMPARE(store.archivedCount(), 1);
    QCOMPARE(store.archivePreview(), QStringLiteral("Room g5: text of g5"));
    // A new pin order re-sorts at once.
    store.setArchive({"!g5:hs"}, {"!g2:hs", "!g1:hs"}, {});
    // "!g3:hs" loses its pin and falls back to its activity of 200, behind "!g6:hs" (500) and
    // "!g4:hs" (400). The archive's pin list is emptied in the same call, which the last check
    // covers.
    QCOMPARE(ids(store.groupRooms()), (QStringList{"!g2:hs", "!g1:hs", "!g6:hs", "!g4:hs", "!g3:hs"}));
    QVERIFY(!test::rowMap(store.archivedRooms(), 0).value("isPinned").toBool());
  }

  void archiveStatsText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name and preview") << "Team" << "hello" << "Team: hello";
    // "Chat" is the fallback passed to archiveStatsOf.
    QTest::newRow("no name") << "" << "hello" << "Chat: hello";
    QTest::newRow("a full user ID as name") << "@bob:hs" << "hi" << "bob: hi";
    // Without a preview the whole text is empty; a bare "Team: " must not appear.
    QTest::newRow("no preview") << "Team" << "" << "";
    // The limit covers the name as well: "Team: " takes 6 characters, which leaves 44 of the 60,
    // and no ellipsis is added.
    QTest::newRow("cut to 50") << "Team" << QString(60, 'x') << QStringLiteral("Team: ") + QString(44, 'x');
  }
  void archiveStatsText() {
    QFETCH(QString, name);
    QFETCH(QString, preview);
    // The two rooms separate what is summed from what is picked: the unread counts add up, 2 + 3 =
    // 5, while preview and time come from the room with the higher activity, 9. The older room is
    // passed first, so taking the first one would fail.
    RoomRow older, latest;
    older.roomId = "!o";
    older.name = "Old";
    older.preview = "old";
    older.activity = 5;
    older.unreadCount = 2;
    latest.roomId = "!l";
    latest.name = name;
    latest.preview = preview;
    latest.activity = 9;
    latest.unreadCount = 3;
    const ArchiveStats s = archiveStatsOf({older, latest}, QStringLiteral("Chat"));
    QCOMPARE(s.archivedCount, 2);
    QCOMPARE(s.unreadCount, 5);
    QTEST(s.lastMessagePreview, "expected");
    QCOMPARE(qint64(s.lastTimestamp), qint64(9));
  }
};

// Runs with a core application and no GUI, which still provides the event loop that the typing
// timers need.
QTEST_GUILESS_MAIN(RoomRulesTest)
#include "test_room_rules.moc"
