// The room-settings panel on the real page against the local Synapse: pushed from the room
// info; join rule, history visibility and guest access each sent as their state event; the
// directory switch only for groups that are not invite-only; encryption only after the
// confirmation and never offered again; addresses (invalid and taken ones refused with their
// texts, nothing sent; a free one made canonical; removed again); the profile saved as its
// events, a file that is no picture refused before anything is sent; the permissions tab's
// level sent alone and in force (a member can no longer post), a level above the user's own
// refused; the tags' icons chosen from the emoji board (an emoji, a room pack's custom emoji)
// and drawn on the members' tags; 25 members listed as 20 with "Show all (25)".
// With HALVION_SCREENSHOT_DIR set, the tabs are saved as PNGs.
#include "core/kv_store.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "matrix/client.h"
#include "matrix/room.h"
#include "support/images.h"
#include "support/page_im_qml.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

class TestRoomSettings : public test::PageImTest {
  Q_OBJECT
  TestUser m_bob;
  QString m_group;
  QTemporaryDir m_files;

  // The open panel's content item (it exposes its state as `settings`).
  QQuickItem *contentItem() {
    QQuickItem *host = anywhere("inlinePanel");
    for (QQuickItem *o : host ? host->findChildren<QQuickItem *>() : QList<QQuickItem *>()) {
      if (o->property("settings").value<QObject *>())
        return o;
    }
    return nullptr;
  }
  QObject *settings() { return contentItem() ? contentItem()->property("settings").value<QObject *>() : nullptr; }
  void openSettings(const QString &room, int tab = 0) {
    QVERIFY(openInfo(room));
    QTRY_VERIFY(test::shown(anywhere("roomInfoSettings")));
    QVERIFY(clickNamed("roomInfoSettings"));
    QTRY_COMPARE(panel(), QStringLiteral("room-settings"));
    QTRY_VERIFY(settings() && settings()->property("known").toBool());
    contentItem()->setProperty("tab", tab);
  }
  // Opens a selector's menu and picks the entry with this text.
  bool choose(const QString &selector, const QString &entry) {
    if (!clickNamed(selector + "Button"))
      return false;
    QObject *menu = nullptr;
    for (QObject *o : anywhere(selector + "Button")->findChildren<QObject *>()) {
      if (o->inherits("QQuickMenu"))
        menu = o;
    }
    if (!menu || !QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000))
      return false;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QQuickItem *item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
      if (item && item->property("text").toString() == entry)
        return m_ui.click(item);
    }
    return false;
  }
  bool waitState(const QString &room, const QString &type, const QString &key, const QJsonValue &value) {
    return QTest::qWaitFor([&] { return state(room, type).value(key) == value; }, 20000);
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    KvStore::instance().clear();
    m_me = m_hs.registerUser(QStringLiteral("rs_me"));
    m_bob = m_hs.registerUser(QStringLiteral("rs_bob"));
    auto login = test::libraryLogin(m_hs, m_me);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath(QStringLiteral("room_settings")));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QVERIFY(im::startDirectChats(m_client.get()));
    m_group = m_hs.createRoom(m_me, QJsonObject{{"name", "Settings Crew"}, {"preset", "private_chat"}, {"invite", QJsonArray{m_bob.userId}}});
    QVERIFY(!m_group.isEmpty());
    m_hs.join(m_bob, m_group);
    QVERIFY(loadPage(QStringLiteral("RoomSettingsTest.qml")));
  }

  void cleanupTestCase() {
    m_ui.reset();
    if (m_client)
      m_client->stop();
    direct::DMRoomMap::dropShared();
  }

  // Who can join, who reads history and guest access: each choice is its state event; an
  // invite-only group cannot be published, a public one can.
  void accessChoices() {
    openSettings(m_group);
    QCOMPARE(nav()->property("panelStackDepth").toInt(), 1);
    QCOMPARE(text("roomSettingsName"), QStringLiteral("Settings Crew"));
    QCOMPARE(settings()->property("joinRule").toString(), QStringLiteral("invite"));
    QVERIFY(!anywhere("publishSwitch")->isEnabled());
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-general.png")));

    QVERIFY(choose("historySelector", test::catalogueText("room_settings.after_joining")));
    QVERIFY(waitState(m_group, "m.room.history_visibility", "history_visibility", "joined"));
    QVERIFY(clickNamed("guestAccessSwitch"));
    QVERIFY(waitState(m_group, "m.room.guest_access", "guest_access", "can_join"));
    QTRY_VERIFY_WITH_TIMEOUT(anywhere("guestAccessSwitch")->property("checked").toBool(), 20000);

    QVERIFY(choose("joinRuleSelector", test::catalogueText("room_settings.public")));
    QVERIFY(waitState(m_group, "m.room.join_rules", "join_rule", "public"));
    QTRY_VERIFY_WITH_TIMEOUT(anywhere("publishSwitch")->isEnabled(), 20000);
    QCOMPARE(text("encryptionState"), test::catalogueText("room_settings.not_available_for_public_groups"));
    QVERIFY(clickNamed("publishSwitch"));
    const QString list = m_hs.baseUrl() + "/_matrix/client/v3/directory/list/room/" + enc(m_group);
    QVERIFY(QTest::qWaitFor([&] { return test::requestJson("GET", list, {}, m_me.accessToken).body.value("visibility") == "public"; }, 20000));
    QTRY_VERIFY(anywhere("publishSwitch")->property("checked").toBool());
    // Back to invite-only for the tests that follow.
    QVERIFY(clickNamed("publishSwitch"));
    QVERIFY(QTest::qWaitFor([&] { return test::requestJson("GET", list, {}, m_me.accessToken).body.value("visibility") == "private"; }, 20000));
    QVERIFY(choose("joinRuleSelector", test::catalogueText("room_settings.invite_only")));
    QVERIFY(waitState(m_group, "m.room.join_rules", "join_rule", "invite"));
  }

  // Encryption asks first; Cancel sends nothing; Enable sends the event and the button goes.
  void encryptionOnceAfterConfirmation() {
    openSettings(m_group);
    QTRY_VERIFY(test::shown(anywhere("enableEncryption")));
    QVERIFY(clickNamed("enableEncryption"));
    QObject *confirm = m_ui.findObject(QStringLiteral("encryptionConfirm"));
    QTRY_VERIFY(confirm->property("opened").toBool());
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-encryption-confirm.png")));
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!confirm->property("visible").toBool());
    QCOMPARE(test::requestJson("GET", path(m_group) + "/state/m.room.encryption/", {}, m_me.accessToken).status, 404);
    QVERIFY(clickNamed("enableEncryption"));
    QTRY_VERIFY(confirm->property("opened").toBool());
    QVERIFY(clickNamed("encryptionConfirmButton"));
    QVERIFY(waitState(m_group, "m.room.encryption", "algorithm", "m.megolm.v1.aes-sha2"));
    QTRY_COMPARE_WITH_TIMEOUT(text("encryptionState"), test::catalogueText("room_settings.messages_are_encrypted"), 20000);
    QVERIFY(!anywhere("enableEncryption")->isVisible());
  }

  // Addresses: an invalid one and one another room holds are refused with their texts and
  // change nothing; a free one becomes the canonical address; Remove takes it away again.
  void addresses() {
    const QString other = m_hs.createRoom(m_bob, QJsonObject{{"preset", "private_chat"}});
    const QString takenLocal = QStringLiteral("taken") + m_me.localpart;
    const QString taken = QStringLiteral("#%1:%2").arg(takenLocal, m_hs.serverName());
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/directory/room/" + enc(taken),
                               QJsonObject{{"room_id", other}}, m_bob.accessToken).status, 200);
    openSettings(m_group);
    QVERIFY(m_ui.typeInto("roomAddressField", QStringLiteral("two words")));
    QVERIFY(clickNamed("roomAddressSave"));
    QTRY_COMPARE(text("roomSettingsError"), test::catalogueText("room_settings.alias_invalid"));
    QVERIFY(m_ui.typeInto("roomAddressField", takenLocal));
    QVERIFY(clickNamed("roomAddressSave"));
    QTRY_COMPARE_WITH_TIMEOUT(text("roomSettingsError"), test::catalogueText("room_settings.alias_taken"), 20000);
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-alias-taken.png")));
    QCOMPARE(test::requestJson("GET", path(m_group) + "/state/m.room.canonical_alias/", {}, m_me.accessToken).status, 404);

    const QString mine = QStringLiteral("#free%1:%2").arg(m_me.localpart, m_hs.serverName());
    QVERIFY(m_ui.typeInto("roomAddressField", mine.mid(1, mine.indexOf(':') - 1)));
    QVERIFY(clickNamed("roomAddressSave"));
    QVERIFY(waitState(m_group, "m.room.canonical_alias", "alias", mine));
    QTRY_COMPARE_WITH_TIMEOUT(settings()->property("canonicalAlias").toString(), mine, 20000);
    QCOMPARE(text("roomSettingsError"), QString());
    QVERIFY(clickNamed("roomAddressRemove"));
    QVERIFY(waitState(m_group, "m.room.canonical_alias", "alias", QJsonValue::Undefined));
    QVERIFY(QTest::qWaitFor([&] {
      return test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/directory/room/" + enc(mine), {}, m_me.accessToken).status == 404;
    }, 20000));
  }

  // The profile: a file that is no picture is refused and nothing is sent (the new name
  // neither); a real picture, name and description are sent as their events.
  void profileSave() {
    openSettings(m_group);
    QVERIFY(clickNamed("roomSettingsEdit"));
    QTRY_VERIFY(test::shown(anywhere("roomNameField")));
    const QString fake = m_files.filePath("fake.png");
    {
      QFile f(fake);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("no picture");
    }
    QVERIFY(m_ui.typeInto("roomNameField", QStringLiteral("Renamed Crew")));
    contentItem()->setProperty("avatarFile", QUrl::fromLocalFile(fake));
    contentItem()->setProperty("avatarChoice", QStringLiteral("new"));
    QVERIFY(clickNamed("roomProfileSave"));
    QTRY_COMPARE(text("roomSettingsError"), test::catalogueText("common.invalid_file_type"));
    QCOMPARE(state(m_group, "m.room.name").value("name").toString(), QStringLiteral("Settings Crew"));
    QVERIFY(test::shown(anywhere("roomNameField")));

    const QString png = m_files.filePath("crew.png");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(png));
    contentItem()->setProperty("avatarFile", QUrl::fromLocalFile(png));
    anywhere("roomTopicField")->setProperty("text", QStringLiteral("New plans"));
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-edit.png")));
    QVERIFY(clickNamed("roomProfileSave"));
    QVERIFY(waitState(m_group, "m.room.name", "name", "Renamed Crew"));
    QVERIFY(waitState(m_group, "m.room.topic", "topic", "New plans"));
    QVERIFY(state(m_group, "m.room.avatar").value("url").toString().startsWith("mxc://"));
    QTRY_VERIFY_WITH_TIMEOUT(!contentItem()->property("editing").toBool(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(text("roomSettingsName"), QStringLiteral("Renamed Crew"), 20000);
  }

  // The permissions tab reads only the power levels: the creator of this newer room version,
  // who has no entry there, may change the profile and access but not the levels.
  void creatorWithoutEntryCannotEditLevels() {
    openSettings(m_group, 2);
    QVERIFY(settings()->property("canEditName").toBool());
    QVERIFY(settings()->property("canChangeJoinRule").toBool());
    QVERIFY(!settings()->property("canEditPermissions").toBool());
    QVERIFY(!anywhere("level-kickButton")->isEnabled());
  }

  // Rooms another user made, where the user has a level of their own: 100 or 50.
  QString roomWithLevel(const QString &name, int level, const TestUser &member) {
    const QJsonObject levels{{"users", QJsonObject{{m_me.userId, level}}}, {"state_default", 50}};
    const QString room = m_hs.createRoom(m_bob, QJsonObject{{"name", name},
                                                            {"preset", "private_chat"},
                                                            {"invite", QJsonArray{m_me.userId, member.userId}},
                                                            {"power_level_content_override", levels}});
    if (room.isEmpty())
      return {};
    m_hs.join(m_me, room);
    m_hs.join(member, room);
    if (!QTest::qWaitFor([&] { return m_client->room(room) && m_client->room(room)->membership() == QLatin1String("join"); }, 20000))
      return {};
    return room;
  }

  // A level choice replaces that field alone and takes effect: with "Send Messages" at
  // Moderator, a member can no longer post.
  void permissionTakesEffect() {
    const TestUser carol = m_hs.registerUser(QStringLiteral("rs_carol"));
    const QString room = roomWithLevel(QStringLiteral("Ruled"), 100, carol);
    QVERIFY(!room.isEmpty());
    openSettings(room, 2);
    QTRY_VERIFY(settings()->property("canEditPermissions").toBool());
    const QJsonObject before = state(room, "m.room.power_levels");
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-permissions.png")));
    QVERIFY(choose("level-events_default", test::catalogueText("room_settings.moderator")));
    QVERIFY(waitState(room, "m.room.power_levels", "events_default", 50));
    QJsonObject after = state(room, "m.room.power_levels");
    after.insert("events_default", before.value("events_default"));
    QCOMPARE(after, before);
    const test::JsonReply refused = test::requestJson("PUT", path(room) + "/send/m.room.message/t1",
                                                      QJsonObject{{"msgtype", "m.text"}, {"body", "hi"}}, carol.accessToken);
    QCOMPARE(refused.status, 403);
  }

  // A moderator may not give a field a level above their own: the refusal shows and nothing
  // is sent.
  void levelAboveOwnRefused() {
    const TestUser dave = m_hs.registerUser(QStringLiteral("rs_dave"));
    const QString room = roomWithLevel(QStringLiteral("Moderated"), 50, dave);
    QVERIFY(!room.isEmpty());
    openSettings(room, 2);
    QTRY_VERIFY(settings()->property("canEditPermissions").toBool());
    const QJsonObject before = state(room, "m.room.power_levels");
    QVERIFY(choose("level-invite", test::catalogueText("room_settings.admin")));
    QTRY_COMPARE(text("roomSettingsError"), QStringLiteral("You cannot set a level above your own (50)"));
    QCOMPARE(state(room, "m.room.power_levels"), before);
  }

  // The tags' icons come from the emoji board: an emoji by its text, a room pack's custom emoji
  // by its mxc URI, each into the room's tag state and onto the member's tag; the board records
  // nothing as recent; removing an icon takes it off; a member without the right cannot choose.
  void tagIconsFromTheBoard() {
    const TestUser erin = m_hs.registerUser(QStringLiteral("rs_erin"));
    const QString room = roomWithLevel(QStringLiteral("Tagged"), 100, erin);
    QVERIFY(!room.isEmpty());
    const QString mxc = m_hs.upload(m_me, test::pngBytes(16, 16, Qt::red), QStringLiteral("image/png"), QStringLiteral("parrot.png"));
    QVERIFY(mxc.startsWith("mxc://"));
    QCOMPARE(test::requestJson("PUT", path(room) + "/state/im.ponies.room_emotes/lab",
                               QJsonObject{{"images", QJsonObject{{"parrot", QJsonObject{{"url", mxc}, {"body", "Party parrot"}}}}}},
                               m_me.accessToken).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->room(room)->stateEvent("im.ponies.room_emotes", "lab").isEmpty(), 20000);
    const QString type = QStringLiteral("halvion.room.power_level_tags");
    const QString crown = QStringLiteral("\U0001F451");

    openSettings(room, 2);
    QTRY_VERIFY(settings()->property("canEditTagIcons").toBool());
    QVERIFY(clickNamed("tagIcon-100"));
    QTRY_VERIFY(test::shown(anywhere("emojiSearch")));
    QCOMPARE(anywhere("emojiSearch")->property("placeholderText").toString(), test::catalogueText("common.search"));
    QVERIFY(!test::shown(anywhere("reactWithText")));
    m_ui.type("crown");
    QTRY_VERIFY(test::shown(anywhere("emoji_crown")));
    QVERIFY(m_ui.click(anywhere("emoji_crown")));
    QTRY_VERIFY_WITH_TIMEOUT(state(room, type).value("100").toObject().value("icon").toObject().value("key") == crown, 20000);
    QCOMPARE(state(room, type).value("100").toObject().value("name").toString(), QStringLiteral("Admin"));
    QVERIFY(!test::shown(anywhere("emojiSearch")));

    // The custom emoji for the moderators.
    QVERIFY(clickNamed("tagIcon-50"));
    QTRY_VERIFY(test::shown(anywhere("emojiSearch")));
    m_ui.type("parrot");
    QTRY_VERIFY(test::shown(anywhere("emoji_parrot")));
    QVERIFY(m_ui.click(anywhere("emoji_parrot")));
    QTRY_VERIFY_WITH_TIMEOUT(state(room, type).value("50").toObject().value("icon").toObject().value("key") == mxc, 20000);
    QCOMPARE(state(room, type).value("100").toObject().value("icon").toObject().value("key").toString(), crown);

    // The admin's tag carries the crown in the members tab.
    contentItem()->setProperty("tab", 1);
    QVariantMap self;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      for (const QVariant &m : settings()->property("members").toList())
        if (m.toMap().value("userId") == m_me.userId)
          self = m.toMap();
      return self.value("tagIcon").toString() == crown;
    }(), 20000);
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-tag-icons-members.png")));
    contentItem()->setProperty("tab", 2);
    QTRY_VERIFY(settings()->property("tagIcons").toList().value(1).toMap().value("image").toString().startsWith("image://hvmxc/"));
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-tag-icons.png")));
    // Nothing the board chose here is a recent emoji.
    QVERIFY(m_client->accountData("io.element.recent_emoji").value("recent_emoji").toArray().isEmpty());

    QVERIFY(clickNamed("removeTagIcon-100"));
    QTRY_VERIFY_WITH_TIMEOUT(!state(room, type).value("100").toObject().contains("icon"), 20000);
    QCOMPARE(state(room, type).value("50").toObject().value("icon").toObject().value("key").toString(), mxc);
    // Keys that are no icon are refused before anything is sent.
    bool sent = true;
    QMetaObject::invokeMethod(settings(), "setTagIcon", Q_RETURN_ARG(bool, sent), Q_ARG(int, 100), Q_ARG(QString, "mxc://bad server/x"));
    QVERIFY(!sent);
    QMetaObject::invokeMethod(settings(), "setTagIcon", Q_RETURN_ARG(bool, sent), Q_ARG(int, 75), Q_ARG(QString, "x"));
    QVERIFY(!sent);

    // A plain member may look but not choose.
    const QString plain = roomWithLevel(QStringLiteral("Untagged"), 0, erin);
    QVERIFY(!plain.isEmpty());
    openSettings(plain, 2);
    QTRY_VERIFY(test::shown(anywhere("tagIcon-100")));
    QVERIFY(!settings()->property("canEditTagIcons").toBool());
    QVERIFY(!anywhere("tagIcon-100")->isEnabled());
    QMetaObject::invokeMethod(settings(), "setTagIcon", Q_RETURN_ARG(bool, sent), Q_ARG(int, 100), Q_ARG(QString, crown));
    QVERIFY(!sent);
  }

  // 25 members: the first 20 and "Show all (25)", which lists them all.
  void manyMembers() {
    const QString room = m_hs.createRoom(m_me, QJsonObject{{"name", "Crowd"}, {"preset", "private_chat"}});
    for (int i = 0; i < 24; ++i) {
      const TestUser u = m_hs.registerUser(QStringLiteral("rs_crowd"));
      QCOMPARE(test::requestJson("POST", path(room) + "/invite", QJsonObject{{"user_id", u.userId}}, m_me.accessToken).status, 200);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(room) && m_client->room(room)->memberIds({"join", "invite"}).size() == 25, 30000);
    openSettings(room, 1);
    QTRY_COMPARE(settings()->property("members").toList().size(), 25);
    QTRY_VERIFY(test::shown(anywhere("showAllMembers")));
    QCOMPARE(text("showAllMembers"), QStringLiteral("Show all (25)"));
    QVERIFY(m_ui.shot(QStringLiteral("room-settings-members.png")));
    // By keyboard: the entry is the last control of the tab.
    anywhere("showAllMembers")->forceActiveFocus(Qt::TabFocusReason);
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(!anywhere("showAllMembers")->isVisible());
  }
};

QTEST_MAIN(TestRoomSettings)
#include "test_room_settings.moc"
