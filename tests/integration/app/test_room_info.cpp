// The room-info, invite and profile panels on the real page against the local Synapse: the
// header's info button opens the room's profile, members (invited first, roles) and encryption
// badge; the mute switch and the room menu share one setting that the row's mark follows; the
// invite panel invites by full ID with a reason, refuses text that is no user ID, shows the
// server's refusal, offers direct-chat partners who are not joined; inviting a third person
// names a direct chat and takes it out of m.direct; the profile panel shows role and level,
// blocks and unblocks through the ignored-user list and opens the direct chat; leaving asks
// first and leaves.
// With HALVION_SCREENSHOT_DIR set, the panels are saved as PNGs.
#include "core/kv_store.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "features/im/room_actions.h"
#include "features/navigation/room_list_model.h"
#include "features/rooms/room_list_store.h"
#include "matrix/client.h"
#include "matrix/room.h"
#include "support/model_rows.h"
#include "support/page_im_qml.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {


const QJsonObject ENCRYPTION{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}};
} // namespace

class TestRoomInfo : public test::PageImTest {
  Q_OBJECT
  TestUser m_bob, m_carol, m_dave;
  QString m_group;

  QString membership(const QString &room, const QString &user) {
    return state(room, "m.room.member", user).value("membership").toString();
  }
  QJsonObject accountData(const QString &type) {
    return test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/user/" + enc(m_me.userId) + "/account_data/" + type, {},
                             m_me.accessToken)
        .body;
  }
  bool joinedHere(const QString &room, const TestUser &user) {
    const matrix::Room *r = m_client->room(room);
    return r && r->memberMembership(user.userId) == QLatin1String("join");
  }
  // The panel content's state object (RoomInfoState and friends are exposed by alias).
  QObject *content(const QString &alias) {
    QQuickItem *host = anywhere("inlinePanel");
    for (QObject *o : host ? host->findChildren<QObject *>() : QList<QObject *>()) {
      const QVariant v = o->property(alias.toUtf8().constData());
      if (v.isValid() && v.value<QObject *>())
        return v.value<QObject *>();
    }
    return nullptr;
  }
  void navTo(const char *op, const QString &type, const QVariantMap &props) {
    QMetaObject::invokeMethod(nav(), op, Q_ARG(QString, type), Q_ARG(QVariantMap, props));
  }
  // Scrolls the panel so the item is in view (the info panel is taller than the window).
  QVariantList members() {
    QObject *info = content("info");
    return info ? info->property("members").toList() : QVariantList{};
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    KvStore::instance().clear();
    m_me = m_hs.registerUser(QStringLiteral("ri_me"));
    m_bob = m_hs.registerUser(QStringLiteral("ri_bob"));
    m_carol = m_hs.registerUser(QStringLiteral("ri_carol"));
    m_dave = m_hs.registerUser(QStringLiteral("ri_dave"));
    auto login = test::libraryLogin(m_hs, m_me);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath(QStringLiteral("room_info")));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QVERIFY(im::startDirectChats(m_client.get()));
    m_group = m_hs.createRoom(m_me, QJsonObject{{"name", "Info Crew"},
                                                {"topic", "Plans for the trip"},
                                                {"preset", "private_chat"},
                                                {"invite", QJsonArray{m_bob.userId, m_carol.userId}},
                                                {"initial_state", QJsonArray{ENCRYPTION}}});
    QVERIFY(!m_group.isEmpty());
    m_hs.join(m_bob, m_group);
    m_hs.sendText(m_bob, m_group, QStringLiteral("see https://one.example/a and https://two.example/b"));
    QVERIFY(loadPage(QStringLiteral("RoomInfoTest.qml")));
    QTRY_VERIFY_WITH_TIMEOUT(joinedHere(m_group, m_bob), 20000);
  }

  void cleanupTestCase() {
    m_ui.reset();
    if (m_client)
      m_client->stop();
    direct::DMRoomMap::dropShared();
  }

  // The header's button opens the group's profile: name, joined count, description, encryption
  // badge; invited members first with their tag, the creator as admin; the link of Bob's
  // message in the links tab.
  void infoPanelFromHeader() {
    QVERIFY(openInfo(m_group));
    QCOMPARE(text("roomInfoName"), QStringLiteral("Info Crew"));
    QCOMPARE(text("roomInfoMemberCount"), QStringLiteral("2 members"));
    QCOMPARE(text("roomInfoTopic"), QStringLiteral("Plans for the trip"));
    QCOMPARE(test::accessibleName(anywhere("roomInfoEncryptionBadge")), test::catalogueText("chat.encrypted"));
    QTRY_COMPARE(members().size(), 3);
    const QVariantList rows = members();
    QCOMPARE(rows.at(0).toMap().value("userId").toString(), m_carol.userId);
    QCOMPARE(rows.at(0).toMap().value("membership").toString(), QStringLiteral("invite"));
    QCOMPARE(rows.at(1).toMap().value("userId").toString(), m_me.userId);
    QCOMPARE(rows.at(1).toMap().value("roleText").toString(), test::catalogueText("room_settings.admin"));
    QCOMPARE(rows.at(1).toMap().value("isSelf").toBool(), true);
    QCOMPARE(rows.at(2).toMap().value("userId").toString(), m_bob.userId);
    QCOMPARE(rows.at(2).toMap().value("roleText").toString(), QString());
    QCOMPARE(nav()->property("panelStackDepth").toInt(), 0);
    QTRY_COMPARE(content("info")->property("links").toList().size(), 2);
    QVERIFY(m_ui.shot(QStringLiteral("room-info-panel.png")));
  }

  // One mute, whichever way it is set: the switch writes the room-kind rule that does not
  // notify, which the room menu and the row's mark read as muted; the menu's Unmute turns the
  // switch off; an override mute another client wrote reads as muted everywhere too, and the
  // switch removes it.
  void muteIsOneSettingForSwitchMenuAndRow() {
    QVERIFY(openInfo(m_group));
    QObject *messenger = m_ui.root()->property("messenger").value<QObject *>();
    auto *actions = messenger->property("roomActions").value<im::RoomActions *>();
    auto *groups = messenger->property("rooms").value<rooms::RoomListStore *>()->groupRooms();
    QVERIFY(actions && groups);
    auto rowMuted = [&] { return test::rowMap(groups, groups->indexOfRoom(m_group)).value("isMuted").toBool(); };
    auto switchOn = [&] { return anywhere("roomInfoMute")->property("checked").toBool(); };
    const QString roomRule = m_hs.baseUrl() + "/_matrix/client/v3/pushrules/global/room/" + enc(m_group);
    const QString overrideRule = m_hs.baseUrl() + "/_matrix/client/v3/pushrules/global/override/" + enc(m_group);
    QVERIFY(!switchOn() && !actions->isMuted(m_group) && !rowMuted());

    QVERIFY(clickNamed("roomInfoMute"));
    QTRY_VERIFY_WITH_TIMEOUT(switchOn() && actions->isMuted(m_group) && rowMuted(), 20000);
    const test::JsonReply muted = test::requestJson("GET", roomRule, {}, m_me.accessToken);
    QCOMPARE(muted.status, 200);
    QCOMPARE(muted.body.value("actions").toArray(), QJsonArray{"dont_notify"});
    QCOMPARE(test::requestJson("GET", overrideRule, {}, m_me.accessToken).status, 404);

    actions->toggleMute(m_group);
    QTRY_VERIFY_WITH_TIMEOUT(!switchOn() && !actions->isMuted(m_group) && !rowMuted(), 20000);
    QCOMPARE(test::requestJson("GET", roomRule, {}, m_me.accessToken).status, 404);

    const QJsonObject legacy{{"actions", QJsonArray{}},
                             {"conditions", QJsonArray{QJsonObject{{"kind", "event_match"}, {"key", "room_id"}, {"pattern", m_group}}}}};
    QCOMPARE(test::requestJson("PUT", overrideRule, legacy, m_me.accessToken).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(switchOn() && actions->isMuted(m_group) && rowMuted(), 20000);
    QVERIFY(clickNamed("roomInfoMute"));
    QTRY_VERIFY_WITH_TIMEOUT(!switchOn() && !actions->isMuted(m_group) && !rowMuted(), 20000);
    QCOMPARE(test::requestJson("GET", overrideRule, {}, m_me.accessToken).status, 404);
  }

  // From the info panel: text that is no user ID offers nobody; a full ID is the one candidate
  // and is invited with the reason; a joined member is refused by the server, whose message
  // shows, and the panel stays.
  void inviteByIdAndErrors() {
    QVERIFY(openInfo(m_group));
    QVERIFY(clickNamed("roomInfoInvite"));
    QTRY_COMPARE(panel(), QStringLiteral("invite-user"));
    QCOMPARE(nav()->property("panelStackDepth").toInt(), 1);
    QTRY_VERIFY(test::shown(anywhere("inviteSearch")));
    QObject *invite = content("invite");
    QVERIFY(invite);
    QCOMPARE(text("inviteEmpty"), test::catalogueText("invite.search_for_a_user_or"));

    QVERIFY(m_ui.typeInto("inviteSearch", QStringLiteral("no such person here")));
    QTRY_COMPARE(text("inviteEmpty"), test::catalogueText("invite.no_users_found"));
    QVERIFY(!anywhere("inviteSubmit")->isEnabled());

    QVERIFY(m_ui.typeInto("inviteSearch", m_dave.userId));
    QTRY_COMPARE(invite->property("validUserId").toString(), m_dave.userId);
    QCOMPARE(invite->property("candidates").toList().size(), 1);
    QVERIFY(anywhere("inviteSubmit")->isEnabled());
    anywhere("inviteReason")->setProperty("text", QStringLiteral("Join the trip"));
    QVERIFY(m_ui.shot(QStringLiteral("invite-panel.png")));
    QVERIFY(clickNamed("inviteSubmit"));
    QTRY_COMPARE_WITH_TIMEOUT(text("inviteResult"), test::catalogueText("invite.invitation_sent_successfully"), 20000);
    QCOMPARE(text("inviteSearch"), QString());
    const QJsonObject member = state(m_group, "m.room.member", m_dave.userId);
    QCOMPARE(member.value("membership").toString(), QStringLiteral("invite"));
    QCOMPARE(member.value("reason").toString(), QStringLiteral("Join the trip"));

    QVERIFY(m_ui.typeInto("inviteSearch", m_bob.userId));
    QTRY_VERIFY(anywhere("inviteSubmit")->isEnabled());
    QVERIFY(clickNamed("inviteSubmit"));
    QTRY_VERIFY_WITH_TIMEOUT(!invite->property("errorText").toString().isEmpty(), 20000);
    QVERIFY2(text("inviteResult").contains(QStringLiteral("already in the room")), qPrintable(text("inviteResult")));
    QCOMPARE(panel(), QStringLiteral("invite-user"));
    QVERIFY(m_ui.shot(QStringLiteral("invite-error.png")));
    // Back returns to the info panel.
    QMetaObject::invokeMethod(nav(), "goBackPanel");
    QTRY_COMPARE(panel(), QStringLiteral("room-info"));
  }

  // Typing part of a name searches the direct-chat partners: Bob (a partner) is offered for a
  // room he is not in, never for one he has joined.
  void partnersNotJoinedAreOffered() {
    Result<direct::StartDMResult> dm = Error::make("pending");
    bool done = false;
    direct::startDM(m_client.get(), direct::DMRoomMap::shared(), m_bob.userId, [&](Result<direct::StartDMResult> r) {
      dm = std::move(r);
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QVERIFY2(dm.ok(), qPrintable(dm.ok() ? QString() : dm.error().message));
    m_hs.join(m_bob, dm.value().roomId);
    QTRY_VERIFY_WITH_TIMEOUT(joinedHere(dm.value().roomId, m_bob), 20000);
    const QString other = m_hs.createRoom(m_me, QJsonObject{{"name", "Other Crew"}, {"preset", "private_chat"}});
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(other), 20000);

    auto offered = [&](const QString &room) {
      navTo("openInlinePanel", QStringLiteral("invite-user"), QVariantMap{{"roomId", room}});
      [&] { QTRY_VERIFY(test::shown(anywhere("inviteSearch"))); }();
      m_ui.typeInto("inviteSearch", m_bob.localpart.mid(1, 5));
      QObject *invite = content("invite");
      QStringList ids;
      for (const QVariant &v : invite->property("candidates").toList())
        ids << v.toMap().value("userId").toString();
      return ids;
    };
    // The typed part of his name is also a user ID of the own server: it follows the partners.
    const QString typedId = QStringLiteral("@") + m_bob.localpart.mid(1, 5) + QStringLiteral(":") + m_hs.serverName();
    QCOMPARE(offered(other), (QStringList{m_bob.userId, typedId}));
    QCOMPARE(offered(m_group), QStringList{typedId});
    // Text that is no user ID at all offers nobody.
    m_ui.typeInto("inviteSearch", QStringLiteral("zz no one"));
    QCOMPARE(content("invite")->property("candidates").toList().size(), 0);
    QCOMPARE(text("inviteEmpty"), test::catalogueText("invite.no_users_found"));
    QMetaObject::invokeMethod(nav(), "closeInlinePanel");
  }

  // The profile of a member: name, ID, role with level; blocking goes to the ignored-user list
  // and the button follows it; "Send Message" opens the existing direct chat.
  void profileBlockAndMessage() {
    QVERIFY(openInfo(m_group));
    navTo("pushPanel", QStringLiteral("user-profile"), QVariantMap{{"roomId", m_group}, {"userId", m_bob.userId}});
    QTRY_VERIFY(test::shown(anywhere("userProfileName")));
    QCOMPARE(text("userProfileId"), m_bob.userId);
    QCOMPARE(text("userProfileRole"), test::catalogueText("room_settings.member") + " (PL: 0)");
    QCOMPARE(text("userProfileBlock"), test::catalogueText("user_profile.block_user"));
    QVERIFY(m_ui.shot(QStringLiteral("user-profile-panel.png")));
    QVERIFY(clickNamed("userProfileBlock"));
    QTRY_COMPARE_WITH_TIMEOUT(text("userProfileBlock"), test::catalogueText("user_profile.unblock_user"), 20000);
    QVERIFY(accountData("m.ignored_user_list").value("ignored_users").toObject().contains(m_bob.userId));
    QVERIFY(clickNamed("userProfileBlock"));
    QTRY_COMPARE_WITH_TIMEOUT(text("userProfileBlock"), test::catalogueText("user_profile.block_user"), 20000);
    QVERIFY(!accountData("m.ignored_user_list").value("ignored_users").toObject().contains(m_bob.userId));

    const QStringList dms = m_client->accountData("m.direct").value(m_bob.userId).toVariant().toStringList();
    QCOMPARE(dms.size(), 1);
    QVERIFY(clickNamed("userProfileMessage"));
    QTRY_VERIFY_WITH_TIMEOUT(panel().isEmpty(), 20000);
    QTRY_COMPARE(nav()->property("selectedRoomId").toString(), dms.first());

    // Someone who is not in the room has no profile there.
    navTo("openInlinePanel", QStringLiteral("user-profile"), QVariantMap{{"roomId", m_group}, {"userId", QStringLiteral("@nobody:") + m_hs.serverName()}});
    QTRY_VERIFY(test::shown(anywhere("userProfileNotFound")));
  }

  // A third person in an unnamed direct chat: the chat is named after its two people, the
  // invitation goes out, and the room leaves m.direct.
  void thirdPersonTurnsDirectChatIntoGroup() {
    const QString dm = m_client->accountData("m.direct").value(m_bob.userId).toArray().first().toString();
    QVERIFY(!dm.isEmpty());
    QVERIFY(state(dm, "m.room.name").value("name").toString().isEmpty());
    navTo("openInlinePanel", QStringLiteral("invite-user"), QVariantMap{{"roomId", dm}});
    QTRY_VERIFY(test::shown(anywhere("inviteSearch")));
    QVERIFY(m_ui.typeInto("inviteSearch", m_carol.userId));
    QTRY_VERIFY(anywhere("inviteSubmit")->isEnabled());
    QVERIFY(clickNamed("inviteSubmit"));
    QTRY_COMPARE_WITH_TIMEOUT(text("inviteResult"), test::catalogueText("invite.invitation_sent_successfully"), 20000);
    QCOMPARE(membership(dm, m_carol.userId), QStringLiteral("invite"));
    const QString name = state(dm, "m.room.name").value("name").toString();
    const QStringList parts = name.split(QStringLiteral(" and "));
    QCOMPARE(parts.size(), 2);
    QVERIFY2(parts.contains(m_bob.localpart) && parts.contains(m_me.localpart), qPrintable(name));
    QTRY_VERIFY_WITH_TIMEOUT(!accountData("m.direct").value(m_bob.userId).toArray().contains(dm), 20000);
    QMetaObject::invokeMethod(nav(), "closeInlinePanel");
  }

  // Leaving asks first; Cancel keeps the room, confirming leaves it and closes the panel.
  void leaveAsksFirst() {
    QVERIFY(openInfo(m_group));
    QVERIFY(clickNamed("roomInfoLeave"));
    QTRY_VERIFY(m_ui.findObject(QStringLiteral("leaveConfirm"))->property("opened").toBool());
    QVERIFY(m_ui.shot(QStringLiteral("room-info-leave.png")));
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!m_ui.findObject(QStringLiteral("leaveConfirm"))->property("visible").toBool());
    QCOMPARE(membership(m_group, m_me.userId), QStringLiteral("join"));
    QVERIFY(clickNamed("roomInfoLeave"));
    QTRY_VERIFY(m_ui.findObject(QStringLiteral("leaveConfirm"))->property("opened").toBool());
    QVERIFY(clickNamed("leaveConfirmButton"));
    QTRY_VERIFY_WITH_TIMEOUT(panel().isEmpty(), 20000);
    QTRY_VERIFY(nav()->property("selectedRoomId").toString().isEmpty());
    QCOMPARE(test::requestJson("GET", path(m_group) + "/state/m.room.member/" + enc(m_me.userId), {}, m_bob.accessToken)
                 .body.value("membership")
                 .toString(),
             QStringLiteral("leave"));
  }
};

QTEST_MAIN(TestRoomInfo)
#include "test_room_info.moc"
