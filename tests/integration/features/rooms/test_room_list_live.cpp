// The room list against the local homeserver: rooms, direct chats and invitations land in the
// right list and order; messages from others raise the count and move the room; a receipt
// clears it; a mention raises the highlight; invitations accepted and declined; startDM finds
// the existing chat.
#include "support/model_rows.h"
#include "../../matrix/matrix_test_util.h"
#include "features/direct/dm_room_map.h"
#include "features/rooms/room_list_store.h"
#include "matrix/events.h"
#include "matrix/room.h"

using namespace hv;
using namespace hv::rooms;

namespace {
// Follows one user's room list through a sequence of events on a live server. Bob and Carol act
// over raw HTTP, while the user's own client receives the results by sync and passes them through
// DMRoomMap and RoomListStore to the row models that are checked. The tests build on each other:
// unread counts, accepted invitations and the direct chat with Carol carry over from one to the
// next, so their order matters and several cannot run alone.
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

void setDisplayName(const test::TestHomeserver &hs, const test::TestUser &u, const QString &name) {
  // The user id is percent-encoded for the path: "@bob:localhost" becomes "%40bob%3Alocalhost". A
  // second arg() on the result would mistake such sequences for place markers.
  test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/profile/%1/displayname").arg(enc(u.userId)),
                    QJsonObject{{QStringLiteral("displayname"), name}}, u.accessToken);
}
// The reply is not looked at; callers wait for the effect in the store.
void invite(const test::TestHomeserver &hs, const test::TestUser &from, const QString &roomId, const QString &userId) {
  test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/invite").arg(enc(roomId)),
                    QJsonObject{{QStringLiteral("user_id"), userId}}, from.accessToken);
}
// Gives -1 for a room that is not in the model, which keeps "no row" apart from "nothing unread".
// A role missing from the row reads as 0.
int rowUnread(RoomRowsModel *m, const QString &roomId, const char *role = "unreadCount") {
  const int at = m->indexOfRoom(roomId);
  return at < 0 ? -1 : hv::test::rowMap(m, at).value(QLatin1String(role)).toInt();
}
} // namespace

class RoomListLiveTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser me, bob, carol;
  // Map and store are handed raw pointers to the objects declared before them. Members are
  // destroyed in reverse order, so the store goes first and the client last.
  std::unique_ptr<matrix::Client> client;
  std::unique_ptr<direct::DMRoomMap> map;
  RoomListStore store;
  // Room ids filled in by initTestCase and used by the tests after it.
  QString groupA, groupB, dmBob, groupInvite, dmInvite;

  bool waitFor(const std::function<bool()> &f, int ms = 20000) { return QTest::qWaitFor(f, ms); }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("listme"));
    bob = hs.registerUser(QStringLiteral("listbob"));
    carol = hs.registerUser(QStringLiteral("listcarol"));
    // Set before any room exists, because a membership event copies the profile's name at the time
    // of the join or invitation.
    setDisplayName(hs, me, QStringLiteral("Mira"));
    setDisplayName(hs, bob, QStringLiteral("Bob Stone"));
    // Two groups the user is in, a direct chat Bob started, and two pending invitations.
    groupA = hs.createRoom(carol, QJsonObject{{"name", "Alpha group"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, groupA);
    hs.sendText(carol, groupA, QStringLiteral("alpha first"));
    groupB = hs.createRoom(carol, QJsonObject{{"name", "Beta group"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, groupB);
    // Written after Alpha's message; the expected order of the two groups rests on this.
    hs.sendText(carol, groupB, QStringLiteral("beta first"));
    // The join below is raw HTTP and writes no m.direct, so the store has to recognise this chat
    // by the is_direct flag of the invitation.
    dmBob = hs.createRoom(bob, QJsonObject{{"is_direct", true}, {"preset", "trusted_private_chat"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, dmBob);
    hs.sendText(bob, dmBob, QStringLiteral("hello from bob"));
    groupInvite = hs.createRoom(carol, QJsonObject{{"name", "Gamma invite"}, {"invite", QJsonArray{me.userId}}});
    dmInvite = hs.createRoom(carol, QJsonObject{{"is_direct", true}, {"preset", "trusted_private_chat"}, {"invite", QJsonArray{me.userId}}});

    // The client signs in only now, so the rooms and messages above reach it with its first sync.
    auto l = test::libraryLogin(hs, me);
    QVERIFY2(l.ok(), test::why(l).constData());
    client = test::makeClient(hs, l.value(), test::freshStorePath(QStringLiteral("room-list-live")));
    client->start();
    QVERIFY(test::waitForState(*client, matrix::SyncState::Syncing));
    // Map and store are attached to a client that is already syncing, so they must pick up the
    // rooms it holds and not just later changes.
    map = std::make_unique<direct::DMRoomMap>(client.get());
    map->start();
    store.bind(client.get(), map.get());
  }

  void sectionsAndOrder() {
    // The two pending invitations are not part of these counts.
    QVERIFY(waitFor([&] { return store.groupRooms()->count() == 2 && store.directRooms()->count() == 1; }));
    // Newest activity first: Beta was written after Alpha.
    QCOMPARE(hv::test::rowMap(store.groupRooms(), 0).value("roomId").toString(), groupB);
    QCOMPARE(hv::test::rowMap(store.groupRooms(), 1).value("roomId").toString(), groupA);
    const QVariantMap dm = hv::test::rowMap(store.directRooms(), 0);
    QCOMPARE(dm.value("roomId").toString(), dmBob);
    // The chat was created without a name, so the row shows the partner's display name.
    QCOMPARE(dm.value("name").toString(), QStringLiteral("Bob Stone"));
    QCOMPARE(dm.value("preview").toString(), QStringLiteral("hello from bob"));
    QCOMPARE(dm.value("peerUserId").toString(), bob.userId);
    QCOMPARE(hv::test::rowMap(store.groupRooms(), 0).value("role").toString(), QStringLiteral("member"));
    // Invitations: both at the top of the chats list, only the group one in the groups tab.
    QCOMPARE(store.invites()->count(), 2);
    QCOMPARE(store.groupInvites()->count(), 1);
    QCOMPARE(store.groupInvites()->get(0).value("name").toString(), QStringLiteral("Gamma invite"));
    QVERIFY(store.groupInvites()->get(0).value("inviterId").toString() == carol.userId);
  }

  void messageRaisesCountAndMovesRoom() {
    // A missing row gives -1 and is treated as 0, so the new message is then expected to bring the
    // count to 1.
    const int before = std::max(0, rowUnread(store.groupRooms(), groupA));
    hs.sendText(carol, groupA, QStringLiteral("alpha again"));
    QVERIFY(waitFor([&] { return hv::test::rowMap(store.groupRooms(), 0).value("roomId").toString() == groupA; }));
    // Order and count are awaited separately, so neither has to arrive in the same update as the
    // other.
    QVERIFY(waitFor([&] { return rowUnread(store.groupRooms(), groupA) == before + 1; }));
    QVERIFY(store.unreadStore()->get(groupA));
    QCOMPARE(hv::test::rowMap(store.groupRooms(), 0).value("preview").toString(), QStringLiteral("alpha again"));
    QVERIFY(store.groupRooms()->unreadTotal() >= 1);
  }

  void readingClearsIt() {
    const matrix::Room *r = client->room(groupA);
    QVERIFY(r && !r->timeline().empty());
    // A receipt on the newest event covers the ones before it, so the whole count can drop to 0.
    const QString last = matrix::eventId(r->timeline().back().event);
    auto res = test::await([&](auto done) { client->sendReceipt(groupA, last, QStringLiteral("m.read"), done); });
    QVERIFY2(res.ok(), test::why(res).constData());
    // Sending the receipt is not enough: the count falls when the change reaches the store, hence
    // the wait.
    QVERIFY(waitFor([&] { return !store.unreadStore()->get(groupA) && rowUnread(store.groupRooms(), groupA) == 0; }));
  }

  void mentionRaisesHighlight() {
    QJsonObject content{{"msgtype", "m.text"},
                        {"body", QStringLiteral("Mira, look at this")},
                        {"m.mentions", QJsonObject{{"user_ids", QJsonArray{me.userId}}}}};
    // Sent by hand because the content needs m.mentions. "mention1" is the transaction id; a
    // repeated request with the same id would be taken as a retry and add no second message.
    test::requestJson("PUT",
                      hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.message/mention1").arg(enc(groupB)),
                      content, carol.accessToken);
    QVERIFY(waitFor([&] { return rowUnread(store.groupRooms(), groupB, "highlightCount") >= 1; }));
    // The mention is now the newest activity, so Beta passes Alpha again.
    QCOMPARE(hv::test::rowMap(store.groupRooms(), 0).value("roomId").toString(), groupB);
  }

  void selectingClearsBadgeAtOnce() {
    // The unread message is the mention from the test before.
    QVERIFY(rowUnread(store.groupRooms(), groupB) > 0);
    store.setSelectedRoomId(groupB);
    // Checked without waiting: the badge goes within setSelectedRoomId itself, not after an answer
    // from the server.
    QCOMPARE(rowUnread(store.groupRooms(), groupB), 0);
    QVERIFY(!store.unreadStore()->get(groupB));
    store.setSelectedRoomId(QString());
    QCOMPARE(rowUnread(store.groupRooms(), groupB), 0); // until the client's counts change
  }

  void acceptGroupInvitation() {
    QSignalSpy accepted(&store, &RoomListStore::inviteAccepted);
    store.acceptInvite(groupInvite);
    // wait() needs a signal emitted after it is called, so this relies on the acceptance finishing
    // later and not inside acceptInvite.
    QVERIFY(accepted.wait(20000));
    QVERIFY(waitFor([&] { return store.groupRooms()->containsRoom(groupInvite); }));
    QCOMPARE(store.groupInvites()->count(), 0);
  }

  void acceptDirectInvitationMarksMDirect() {
    store.acceptInvite(dmInvite);
    // The room may be listed as direct before m.direct has been written, so the two are awaited
    // one after the other.
    QVERIFY(waitFor([&] { return store.directRooms()->containsRoom(dmInvite); }));
    // Written to m.direct after the join (the is_direct inviter names the partner meanwhile).
    QVERIFY(waitFor([&] { return map->getDMRoomsForUserId(carol.userId).contains(dmInvite); }));
    QCOMPARE(map->getUserIdForRoomId(dmInvite), carol.userId);
  }

  void declineInvitation() {
    const QString declined = hs.createRoom(carol, QJsonObject{{"name", "Delta invite"}});
    // The client is running by now, so this invitation arrives as an update and not with the first
    // sync.
    invite(hs, carol, declined, me.userId);
    QVERIFY(waitFor([&] { return store.inviteRoomIds().contains(declined); }));
    store.declineInvite(declined);
    // A count of 0 also needs the two earlier invitations to have been accepted.
    QVERIFY(waitFor([&] { return !store.inviteRoomIds().contains(declined) && store.invites()->count() == 0; }));
    QVERIFY(!store.groupRooms()->containsRoom(declined));
  }

  void thirdPersonTurnsDirectChatIntoGroup() {
    // Carol is only invited and never joins; the pending invitation is enough to move the chat to
    // the groups.
    invite(hs, bob, dmBob, carol.userId);
    QVERIFY(waitFor([&] { return store.groupRooms()->containsRoom(dmBob); }));
    QVERIFY(!store.directRooms()->containsRoom(dmBob));
  }

  void startDMFindsExistingOrCreates() {
    // With Carol: the accepted direct invitation is found, no room is created.
    std::optional<Result<direct::StartDMResult>> found;
    direct::startDM(client.get(), map.get(), carol.userId, [&](Result<direct::StartDMResult> r) { found = r; });
    QVERIFY(waitFor([&] { return found.has_value(); }));
    QVERIFY(found->ok());
    // The very room accepted earlier must come back.
    QCOMPARE(found->value().roomId, dmInvite);
    QVERIFY(!found->value().created);
    // With oneself: always a new room, nobody invited.
    std::optional<Result<direct::StartDMResult>> self;
    direct::startDM(client.get(), map.get(), me.userId, [&](Result<direct::StartDMResult> r) { self = r; });
    QVERIFY(waitFor([&] { return self.has_value(); }));
    // The condition keeps error() from being asked of a successful result.
    QVERIFY2(self->ok(), self->ok() ? "" : self->error().message.toUtf8().constData());
    QVERIFY(self->value().created);
    // The new room has to arrive by sync first; the checks below dereference the pointer.
    QVERIFY(waitFor([&] { return client->room(self->value().roomId) != nullptr; }));
    QVERIFY(waitFor([&] { return client->room(self->value().roomId)->isEncrypted(); }));
    QCOMPARE(client->room(self->value().roomId)->invitedMemberCount(), 0);
  }
};

QTEST_GUILESS_MAIN(RoomListLiveTest)
#include "test_room_list_live.moc"
