// The main screen's state in the running messenger against the local homeserver: the client
// started from a stored session through the start-up path, the direct-chat map made at the
// first prepared sync (and the unmarked direct chat healed into m.direct), seeded rooms in the
// right lists, an invitation accepted from the model, the public directory without spaces or
// "nsfw" rooms, a mention in an encrypted room raising the highlight count, and the
// navigation state read back after a restart.
#include "support/model_rows.h"
#include "../../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "core/settings.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "features/im/messenger_state.h"
#include "features/im/public_group_messages.h"
#include "features/navigation/navigation_store.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/session.h"
#include "support/stored_session.h"
#include "support/crypto_test_client.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

int rowOf(nav::RoomListModel *m, const QString &roomId) { return m->indexOfRoom(roomId); }
} // namespace

class MessengerStateTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  QTemporaryDir profiles;
  TestUser me, bob, carol;
  QString group, dm, invite, publicRoom, nsfwRoom, space, secret;
  std::unique_ptr<client::ClientRoot> root;
  std::unique_ptr<im::MessengerState> state;

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    client::setPageLoader([](const QString &) {});
    client::setDirectChatMapStarter([](matrix::Client *c) { im::startDirectChats(c); });
    me = hs.registerUser(QStringLiteral("imme"));
    bob = hs.registerUser(QStringLiteral("imbob"));
    carol = hs.registerUser(QStringLiteral("imcarol"));
    requestJson("PUT", hs.baseUrl() + "/_matrix/client/v3/profile/" + enc(me.userId) + "/displayname",
                QJsonObject{{"displayname", "Mira"}}, me.accessToken);
    group = hs.createRoom(carol, QJsonObject{{"name", "Alpha group"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, group);
    hs.sendText(carol, group, QStringLiteral("alpha"));
    // Bob's direct chat, which the user's own m.direct does not list: the healing marks it.
    dm = hs.createRoom(bob, QJsonObject{{"is_direct", true}, {"preset", "trusted_private_chat"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, dm);
    hs.sendText(bob, dm, QStringLiteral("hi from bob"));
    invite = hs.createRoom(carol, QJsonObject{{"name", "Gamma invite"}, {"invite", QJsonArray{me.userId}}});
    publicRoom = hs.createRoom(carol, QJsonObject{{"name", "Im Lounge"}, {"visibility", "public"}, {"preset", "public_chat"}});
    nsfwRoom = hs.createRoom(carol, QJsonObject{{"name", "Im NSFW corner"}, {"visibility", "public"}, {"preset", "public_chat"}});
    space = hs.createRoom(carol, QJsonObject{{"name", "Im space"}, {"visibility", "public"}, {"preset", "public_chat"},
                                             {"creation_content", QJsonObject{{"type", "m.space"}}}});

    KvStore::instance().clear();
    session::resetSessionCache();
    const auto login = libraryLogin(hs, me);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(hs, login.value()));
    root = std::make_unique<client::ClientRoot>();
    root->begin();
    QTRY_COMPARE_WITH_TIMEOUT(root->phase(), QStringLiteral("ready"), 60000);
    state = std::make_unique<im::MessengerState>();
    state->setClient(root->client());
  }

  void cleanupTestCase() {
    state.reset();
    if (root && root->client())
      root->client()->stop();
    root.reset();
  }

  // The first prepared sync made the shared map for this client, and the healing wrote the
  // unmarked direct chat into m.direct under Bob.
  void directChatMapStartedAndHealed() {
    QVERIFY(direct::DMRoomMap::hasShared());
    QCOMPARE(direct::DMRoomMap::shared()->client(), root->client());
    QTRY_VERIFY_WITH_TIMEOUT(root->client()->accountData("m.direct").value(bob.userId).toArray().contains(dm), 20000);
    QVERIFY(im::sharedHealer() && im::sharedHealer()->healed().contains(dm));
    // The group is not a direct chat and was left alone.
    QVERIFY(!root->client()->accountData("m.direct").value(carol.userId).toArray().contains(group));
  }

  void roomsInTheirLists() {
    rooms::RoomListStore *s = state->rooms();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(s->directRooms(), dm) >= 0 && rowOf(s->groupRooms(), group) >= 0, 20000);
    QCOMPARE(rowOf(s->groupRooms(), dm), -1);
    QCOMPARE(rowOf(s->directRooms(), group), -1);
    QTRY_VERIFY_WITH_TIMEOUT(s->groupInvites()->count() == 1, 20000);
    QCOMPARE(s->groupInvites()->get(0).value("roomId").toString(), invite);
    QCOMPARE(s->invites()->get(0).value("inviterId").toString(), carol.userId);
    // Bob's message counts as unread; opening the room clears the badge at once.
    QTRY_VERIFY_WITH_TIMEOUT(hv::test::rowMap(s->directRooms(), rowOf(s->directRooms(), dm)).value("unreadCount").toInt() > 0, 20000);
    QVERIFY(s->directRooms()->unreadTotal() > 0);
    s->openRoom(dm);
    QCOMPARE(hv::test::rowMap(s->directRooms(), rowOf(s->directRooms(), dm)).value("unreadCount").toInt(), 0);
  }

  void invitationAcceptedFromTheModel() {
    rooms::RoomListStore *s = state->rooms();
    QSignalSpy accepted(s, &rooms::RoomListStore::inviteAccepted);
    s->acceptInvite(invite);
    QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 20000);
    QCOMPARE(accepted.at(0).at(0).toString(), invite);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(s->groupRooms(), invite) >= 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(s->invites()->count(), 0, 20000);
  }

  // A world-readable group shows its messages before joining (a peek); a group that is not
  // world-readable refuses it with its own text; a plain one shows none.
  void publicGroupPreviewPeeks() {
    const QString readable = hs.createRoom(
        carol, QJsonObject{{"name", "Im reading room"},
                           {"preset", "public_chat"},
                           {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.history_visibility"},
                                                                    {"state_key", ""},
                                                                    {"content", QJsonObject{{"history_visibility", "world_readable"}}}}}}});
    requestJson("PUT", hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(readable) + "/state/m.room.member/" + enc(carol.userId),
                QJsonObject{{"membership", "join"}, {"displayname", "Carol R"}}, carol.accessToken);
    hs.sendText(carol, readable, QStringLiteral("first to read"));
    hs.sendText(carol, readable, QStringLiteral("second to read"));
    const QString closed = hs.createRoom(carol, QJsonObject{{"name", "Im closed"}, {"preset", "public_chat"}});
    hs.sendText(carol, closed, QStringLiteral("members only"));

    im::PublicGroupMessages m;
    m.setClient(root->client());
    m.setWorldReadable(true);
    m.setRoomId(readable);
    QCOMPARE(m.status(), QStringLiteral("loading"));
    QTRY_COMPARE_WITH_TIMEOUT(m.status(), QStringLiteral("ready"), 20000);
    QCOMPARE(m.count(), 2);
    QCOMPARE(m.get(0).value("body").toString(), QStringLiteral("first to read"));
    QCOMPARE(m.get(1).value("body").toString(), QStringLiteral("second to read"));
    QCOMPARE(m.get(1).value("senderName").toString(), QStringLiteral("Carol R"));
    QVERIFY(!root->client()->room(readable) || root->client()->room(readable)->membership() != QLatin1String("join"));

    // The directory said world-readable, the server says no.
    m.setRoomId(closed);
    QTRY_COMPARE_WITH_TIMEOUT(m.status(), QStringLiteral("error"), 20000);
    QCOMPARE(m.errorText(), QStringLiteral("This room does not allow previewing"));
    QCOMPARE(m.count(), 0);
    m.setWorldReadable(false);
    QCOMPARE(m.status(), QStringLiteral("unavailable"));
    QCOMPARE(m.errorText(), QString());
    // Closing the preview drops everything.
    m.setRoomId(QString());
    QCOMPARE(m.status(), QStringLiteral("idle"));
    QCOMPARE(im::peekErrorKey(QStringLiteral("M_UNKNOWN")), QStringLiteral("groups.preview_failed"));
    QCOMPARE(im::peekErrorKey(QStringLiteral("M_GUEST_ACCESS_FORBIDDEN")), QStringLiteral("groups.preview_forbidden"));
  }

  // A user named by a link: the existing direct chat opens, or one is started; the user
  // themself opens nothing. Rooms named by a link resolve by ID or canonical alias.
  void linkedUsersAndRooms() {
    QTRY_VERIFY_WITH_TIMEOUT(root->client()->accountData("m.direct").value(bob.userId).toArray().contains(dm), 20000);
    QSignalSpy requested(state.get(), &im::MessengerState::roomRequested);
    state->openDirectChat(bob.userId);
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 20000);
    QCOMPARE(requested.at(0).at(0).toString(), dm);
    state->openDirectChat(me.userId);
    const TestUser dana = hs.registerUser(QStringLiteral("imdana"));
    state->openDirectChat(dana.userId);
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 2, 20000);
    const QString created = requested.at(1).at(0).toString();
    QVERIFY(created.startsWith('!') && created != dm);
    QTRY_VERIFY_WITH_TIMEOUT(root->client()->accountData("m.direct").value(dana.userId).toArray().contains(created), 20000);

    QCOMPARE(state->resolveRoomId(group), group);
    QCOMPARE(state->resolveRoomId(QStringLiteral("!unknown:nowhere")), QString());
    const QString aliased = hs.createRoom(me, QJsonObject{{"name", "Im aliased"}, {"room_alias_name", "im-aliased-" + me.localpart}});
    const QString alias = "#im-aliased-" + me.localpart + ":" + hs.serverName();
    QTRY_COMPARE_WITH_TIMEOUT(state->resolveRoomId(alias), aliased, 20000);
  }

  // Bob typing shows in his row; with "hide activity" on, nobody's typing is kept or shown.
  void typingShowsInTheRowUnlessActivityHidden() {
    rooms::RoomListStore *s = state->rooms();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(s->directRooms(), dm) >= 0, 20000);
    auto typing = [&](bool on) {
      return requestJson("PUT", hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(dm) + "/typing/" + enc(bob.userId),
                         QJsonObject{{"typing", on}, {"timeout", 30000}}, bob.accessToken)
          .status;
    };
    auto names = [&] { return hv::test::rowMap(s->directRooms(), rowOf(s->directRooms(), dm)).value("typingNames").toStringList(); };
    QCOMPARE(typing(true), 200);
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{bob.localpart}, 20000);
    // Lists bound while Bob is already typing show it without waiting for another notice.
    {
      im::MessengerState later;
      later.setClient(root->client());
      rooms::RoomListStore *l = later.rooms();
      QVERIFY(rowOf(l->directRooms(), dm) >= 0);
      QCOMPARE(hv::test::rowMap(l->directRooms(), rowOf(l->directRooms(), dm)).value("typingNames").toStringList(),
               QStringList{bob.localpart});
    }
    QVERIFY(SettingsStore::instance().setSetting(QStringLiteral("hideActivity"), true));
    QTRY_VERIFY_WITH_TIMEOUT(names().isEmpty(), 5000);
    QCOMPARE(typing(false), 200);
    QVERIFY(SettingsStore::instance().setSetting(QStringLiteral("hideActivity"), false));
    QCOMPARE(typing(true), 200);
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{bob.localpart}, 20000);
    QCOMPARE(typing(false), 200);
    QTRY_VERIFY_WITH_TIMEOUT(names().isEmpty(), 20000);
  }

  void publicDirectory() {
    im::PublicRoomDirectory *d = state->directory();
    QCOMPARE(d->servers().value(0), hs.serverName());
    d->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(d->status(), QStringLiteral("ready"), 20000);
    QStringList ids;
    for (int i = 0; i < d->count(); ++i)
      ids << d->get(i).value("roomId").toString();
    QVERIFY2(ids.contains(publicRoom), qPrintable(ids.join(',')));
    QVERIFY(!ids.contains(nsfwRoom));
    QVERIFY(!ids.contains(space));
    // A search is applied after the pause and asks the server for matching rooms only.
    // Words of this room alone: other tests create public rooms on the same server.
    d->setSearchText(QStringLiteral("  im lounge "));
    QTRY_VERIFY_WITH_TIMEOUT(d->status() == QLatin1String("ready") && d->count() == 1, 20000);
    QCOMPARE(d->get(0).value("roomId").toString(), publicRoom);
    QCOMPARE(d->get(0).value("joined").toBool(), false);
    // An already listed server closes the input without a request.
    QVERIFY(d->addServer(hs.serverName().toUpper()));
    QVERIFY(!d->adding());
    // Joining from the directory puts the room into the groups list.
    QSignalSpy joined(d, &im::PublicRoomDirectory::joined);
    d->join(publicRoom);
    QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(state->rooms()->groupRooms(), publicRoom) >= 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(d->get(0).value("joined").toBool(), 20000);
  }

  // Carol mentions the user in an encrypted room from her own encrypting device; the running
  // client decrypts it and counts the highlight locally.
  void encryptedMentionHighlights() {
    const QJsonObject body{
        {"name", "Secret im"},
        {"preset", "private_chat"},
        {"invite", QJsonArray{me.userId}},
        {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                                                 {"state_key", ""},
                                                 {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};
    secret = hs.createRoom(carol, body);
    hs.join(me, secret);
    rooms::RoomListStore *s = state->rooms();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(s->groupRooms(), secret) >= 0, 20000);
    CryptoTestClient device(hs, carol, profiles.filePath(QStringLiteral("carol")));
    QVERIFY2(device.open(), qPrintable(device.lastError()));
    QVERIFY(device.syncOnce());
    const QString id = device.sendText(secret, QStringLiteral("Mira, the keys are ready"));
    QVERIFY2(!id.isEmpty(), qPrintable(device.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(hv::test::rowMap(s->groupRooms(), rowOf(s->groupRooms(), secret)).value("highlightCount").toInt() > 0, 30000);
    const QVariantMap row = hv::test::rowMap(s->groupRooms(), rowOf(s->groupRooms(), secret));
    QVERIFY(row.value("unreadCount").toInt() >= row.value("highlightCount").toInt());
    QCOMPARE(row.value("preview").toString(), QStringLiteral("Mira, the keys are ready"));
    device.close();
  }

  // What the main screen stores survives a restart: section and room come back, and the room
  // is one the running lists know (so the conversation shows).
  void navigationSurvivesRestart() {
    {
      nav::NavigationStore first;
      first.setActiveSection(QStringLiteral("groups"));
      first.selectRoom(group);
    }
    nav::NavigationStore second;
    QCOMPARE(second.activeSection(), QStringLiteral("groups"));
    QCOMPARE(second.selectedRoomId(), group);
    QVERIFY(state->rooms()->groupRooms()->containsRoom(second.selectedRoomId()));
  }
};

QTEST_MAIN(MessengerStateTest)
#include "test_messenger_state.moc"
