// Creating conversations from the main screen against the local Synapse: the "new" menu (by
// keyboard, named entries with hints, Escape), the create-room panel in its three variants,
// direct chats by bare name and by full ID (and an existing one opened again instead of a second
// room), a group encrypted from its first event, a public group in the server's directory, a
// blank name that cannot be sent, and the error lines of an invalid user ID and of a refused
// request. With HALVION_SCREENSHOT_DIR set, the menu and the panels are saved as PNGs.
#include "core/kv_store.h"
#include "matrix/client.h"
#include "matrix/room.h"
#include "session/client/matrix_helpers.h"
#include "support/page_im_qml.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

} // namespace

class TestCreateRoom : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_me, m_bob, m_carol;
  std::unique_ptr<matrix::Client> m_client;
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};

  QObject *nav() { return m_ui.root()->property("navigation").value<QObject *>(); }
  QQuickItem *page() { return m_ui.findInTree(QStringLiteral("page")); }
  // Popups live in the window's overlay.
  QQuickItem *anywhere(const QString &name) {
    QQuickItem *top = m_ui.window()->contentItem();
    while (top->parentItem())
      top = top->parentItem();
    return test::findInTree(top, name);
  }
  QObject *menu() { return m_ui.findObject(QStringLiteral("newChatMenu")); }
  QString panel() { return nav()->property("inlinePanel").toString(); }
  QString selected() { return nav()->property("selectedRoomId").toString(); }
  QString section() { return nav()->property("activeSection").toString(); }
  QString description(QQuickItem *item) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Description) : QString();
  }
  QString text(const QString &name) {
    QQuickItem *item = anywhere(name);
    return item ? item->property("text").toString() : QString();
  }
  QString path(const QString &room) { return m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(room); }
  QStringList joinedRooms() {
    QStringList out;
    for (const QJsonValue &v : test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/joined_rooms", {}, m_me.accessToken)
                                   .body.value("joined_rooms").toArray())
      out << v.toString();
    return out;
  }
  QJsonObject state(const QString &room, const QString &type, const QString &key = {}) {
    return test::requestJson("GET", path(room) + "/state/" + type + "/" + enc(key), {}, m_me.accessToken).body;
  }
  // The section "chats" with nothing selected and no panel.
  void home() {
    QMetaObject::invokeMethod(nav(), "setActiveSection", Q_ARG(QString, QStringLiteral("chats")));
    QMetaObject::invokeMethod(nav(), "closeInlinePanel");
    QTRY_VERIFY(selected().isEmpty() && panel().isEmpty());
  }
  // Opens the panel through the page's creation action, as a menu entry does.
  void openPanel(const QString &roomType) {
    QMetaObject::invokeMethod(page(), "startCreation", Q_ARG(QVariant, roomType));
    QTRY_COMPARE(panel(), QStringLiteral("create-room"));
    QTRY_VERIFY(test::shown(anywhere(roomType == "dm" ? "createRoomUserId" : "createRoomName")));
  }
  // Types into the panel's first field (which has the focus) and presses Enter; returns the
  // conversation that opened.
  QString submitTyped(const QString &typed) {
    m_ui.type(typed);
    m_ui.key(Qt::Key_Return);
    QString opened;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(panel().isEmpty() && !(opened = selected()).isEmpty(), 30000); }();
    return opened;
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    KvStore::instance().clear();
    m_me = m_hs.registerUser(QStringLiteral("cr_me"));
    m_bob = m_hs.registerUser(QStringLiteral("cr_bob"));
    m_carol = m_hs.registerUser(QStringLiteral("cr_carol"));
    auto login = test::libraryLogin(m_hs, m_me);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath(QStringLiteral("create_room")));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QVERIFY(m_ui.loadQml(test::PAGE_IM_QML, QUrl::fromLocalFile(test::sourceDir() + "/qml/im/CreateRoomTest.qml")));
    m_ui.root()->setProperty("userId", m_me.userId);
    m_ui.root()->setProperty("client", QVariant::fromValue<QObject *>(m_client.get()));
    QVERIFY(m_ui.show());
    QTRY_VERIFY(test::shown(anywhere("newChatButton")));
  }

  void cleanupTestCase() {
    m_ui.reset();
    if (m_client)
      m_client->stop();
  }

  // The pencil button opens the menu from the keyboard; its entries carry their hints; Escape
  // closes it and gives the focus back; an entry chosen by arrow keys opens its panel.
  void menuByKeyboard() {
    home();
    QQuickItem *button = anywhere("newChatButton");
    QCOMPARE(test::accessibleName(button), test::catalogueText("fab.new_chat"));
    button->forceActiveFocus(Qt::TabFocusReason);
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(menu()->property("opened").toBool());
    const QList<std::pair<QString, QString>> entries{{"dm", "fab.new_message"}, {"group", "fab.new_group"},
                                                     {"public", "fab.new_public_group"}};
    for (const auto &[kind, key] : entries) {
      QQuickItem *entry = anywhere("newChatEntry-" + kind);
      QVERIFY2(test::shown(entry), qPrintable(kind));
      QCOMPARE(test::accessibleName(entry), test::catalogueText(key));
      QCOMPARE(description(entry), test::catalogueText(key + "_hint"));
    }
    QCOMPARE(test::accessibleName(button), test::catalogueText("common.close"));
    QVERIFY(m_ui.shot(QStringLiteral("create-menu.png")));
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
    QTRY_VERIFY(button->hasActiveFocus());
    QVERIFY(panel().isEmpty());

    m_ui.key(Qt::Key_Space);
    QTRY_VERIFY(menu()->property("opened").toBool());
    m_ui.key(Qt::Key_Down);
    m_ui.key(Qt::Key_Down);
    m_ui.key(Qt::Key_Return);
    QTRY_COMPARE(panel(), QStringLiteral("create-room"));
    QCOMPARE(nav()->property("inlinePanelProps").toMap().value("roomType").toString(), QStringLiteral("public"));
    QTRY_COMPARE(m_ui.activeName(), QStringLiteral("createRoomName"));
    QCOMPARE(text("createRoomHint"), test::catalogueText("create_room.anyone_can_find_and_join"));
    // Escape in the form closes the panel.
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(panel().isEmpty());
  }

  // Blank names are not sent: the button stays disabled and Enter does nothing.
  void blankNameRefused() {
    home();
    openPanel(QStringLiteral("group"));
    QCOMPARE(text("createRoomHint"), test::catalogueText("create_room.only_invited_members_can_join"));
    const QStringList before = joinedRooms();
    m_ui.type(QStringLiteral("   "));
    QCOMPARE(text("createRoomName"), QStringLiteral("   "));
    QQuickItem *submit = anywhere("createRoomSubmit");
    QVERIFY(!submit->isEnabled());
    QCOMPARE(test::accessibleName(submit), test::catalogueText("common.create"));
    m_ui.key(Qt::Key_Return);
    QVERIFY(m_ui.shot(QStringLiteral("create-group-panel.png")));
    QCOMPARE(panel(), QStringLiteral("create-room"));
    QVERIFY(text("createRoomError").isEmpty());
    QCOMPARE(joinedRooms(), before);
  }

  // A group is encrypted from its first event and invite-only; a public group is unencrypted,
  // public and listed in the directory. Both open in the groups section.
  void groupCreated_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("typedDescription");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("joinRule");
    QTest::newRow("group") << "group" << "  Crew room  " << "  Plans for the crew " << true << "invite";
    QTest::newRow("public") << "public" << "Open lounge cr" << "" << false << "public";
  }
  void groupCreated() {
    QFETCH(QString, kind);
    QFETCH(QString, typedName);
    QFETCH(QString, typedDescription);
    QFETCH(bool, encrypted);
    QFETCH(QString, joinRule);
    home();
    openPanel(kind);
    anywhere("createRoomDescription")->setProperty("text", typedDescription);
    QVERIFY(!anywhere("createRoomSubmit")->isEnabled());
    const QString room = submitTyped(typedName);
    QCOMPARE(section(), QStringLiteral("groups"));
    // The conversation shows once the room reaches the groups list.
    QTRY_VERIFY_WITH_TIMEOUT(test::shown(anywhere("chatView")), 20000);

    QCOMPARE(state(room, "m.room.name").value("name").toString(), typedName.trimmed());
    const QJsonObject topic = state(room, "m.room.topic");
    QCOMPARE(topic.value("topic").toString(), typedDescription.trimmed());
    QCOMPARE(topic.contains("topic"), !typedDescription.trimmed().isEmpty());
    QCOMPARE(state(room, "m.room.join_rules").value("join_rule").toString(), joinRule);
    // The room's own history from its start: encryption comes before the first name or message.
    const QJsonArray events = test::requestJson("GET", path(room) + "/messages?dir=f&limit=50", {}, m_me.accessToken)
                                  .body.value("chunk").toArray();
    int encryptionAt = -1, nameAt = -1;
    for (int i = 0; i < events.size(); ++i) {
      const QString type = events.at(i).toObject().value("type").toString();
      if (type == "m.room.encryption" && encryptionAt < 0)
        encryptionAt = i;
      if (type == "m.room.name" && nameAt < 0)
        nameAt = i;
    }
    QVERIFY(nameAt >= 0);
    if (encrypted) {
      QVERIFY2(encryptionAt >= 0 && encryptionAt < nameAt, qPrintable(QString::number(encryptionAt)));
      QCOMPARE(state(room, "m.room.encryption").value("algorithm").toString(), QStringLiteral("m.megolm.v1.aes-sha2"));
    } else {
      QCOMPARE(encryptionAt, -1);
    }
    const auto directory = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/directory/list/room/" + enc(room));
    QCOMPARE(directory.body.value("visibility").toString(), kind == "public" ? QStringLiteral("public") : QStringLiteral("private"));
    if (kind == "public") {
      bool listed = false;
      for (const QJsonValue &v : test::requestJson("POST", m_hs.baseUrl() + "/_matrix/client/v3/publicRooms",
                                                   QJsonObject{{"filter", QJsonObject{{"generic_search_term", "Open lounge cr"}}}},
                                                   m_bob.accessToken)
                                     .body.value("chunk").toArray())
        listed = listed || v.toObject().value("room_id").toString() == room;
      QVERIFY(listed);
    }
  }

  // A direct chat by bare name, by "name:server" and by full ID: the room invites that user as
  // a direct chat, is recorded in m.direct and opens in the chats section.
  void directChat_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("target");
    QTest::newRow("bare name") << m_bob.localpart << m_bob.userId;
    QTest::newRow("name and server") << m_carol.userId.mid(1) << m_carol.userId;
  }
  void directChat() {
    QFETCH(QString, typed);
    QFETCH(QString, target);
    home();
    openPanel(QStringLiteral("dm"));
    const QString server = m_me.userId.mid(m_me.userId.indexOf(':') + 1);
    QCOMPARE(text("createRoomHint"), test::catalogueText("create_room.enter_username_for_server_users")
                                         .replace("{{server}}", helpers::formatServerName(server)));
    QCOMPARE(test::accessibleName(anywhere("createRoomSubmit")), test::catalogueText("create_room.start_chat"));
    if (QTest::currentDataTag() == QByteArray("bare name"))
      QVERIFY(m_ui.shot(QStringLiteral("create-dm-panel.png")));
    const QString room = submitTyped(typed);
    QCOMPARE(section(), QStringLiteral("chats"));
    const QJsonObject member = state(room, "m.room.member", target);
    QCOMPARE(member.value("membership").toString(), QStringLiteral("invite"));
    QCOMPARE(member.value("is_direct").toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->accountData("m.direct").value(target).toArray().contains(room), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(test::shown(anywhere("chatView")), 20000);
  }

  // Once Bob has joined, asking again for a chat with him (by full ID) opens that chat and
  // creates no second room.
  void existingDirectChatReused() {
    const QStringList rooms = m_client->accountData("m.direct").value(m_bob.userId).toVariant().toStringList();
    QCOMPARE(rooms.size(), 1);
    m_hs.join(m_bob, rooms.first());
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(rooms.first()) &&
                                 m_client->room(rooms.first())->memberMembership(m_bob.userId) == QLatin1String("join"),
                             20000);
    home();
    const QStringList before = joinedRooms();
    openPanel(QStringLiteral("dm"));
    QCOMPARE(submitTyped(m_bob.userId), rooms.first());
    QCOMPARE(joinedRooms(), before);
    QCOMPARE(m_client->accountData("m.direct").value(m_bob.userId).toArray().size(), 1);
  }

  // Input the server cannot take: the error line under the form, the panel open with the input,
  // and the error gone at the next attempt.
  void errorsKeepTheForm() {
    home();
    openPanel(QStringLiteral("dm"));
    const QStringList before = joinedRooms();
    m_ui.type(QStringLiteral("not a user"));
    m_ui.key(Qt::Key_Return);
    QTRY_COMPARE(text("createRoomError"), test::catalogueText("create_room.invalid_user_id"));
    QCOMPARE(panel(), QStringLiteral("create-room"));
    QCOMPARE(text("createRoomUserId"), QStringLiteral("not a user"));
    QVERIFY(m_ui.shot(QStringLiteral("create-dm-error.png")));
    QCOMPARE(joinedRooms(), before);

    // A group the server refuses (a description beyond the event size limit).
    home();
    openPanel(QStringLiteral("group"));
    anywhere("createRoomDescription")->setProperty("text", QString(70000, QLatin1Char('n')));
    m_ui.type(QStringLiteral("Too long"));
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!text("createRoomError").isEmpty() || panel().isEmpty(), 20000);
    QVERIFY2(!panel().isEmpty(), qPrintable(selected()));
    QCOMPARE(test::accessibleName(anywhere("createRoomSubmit")), test::catalogueText("common.create"));
    QCOMPARE(text("createRoomError"), test::catalogueText("create_room.failed_to_create_room"));
    QCOMPARE(panel(), QStringLiteral("create-room"));
    QCOMPARE(text("createRoomName"), QStringLiteral("Too long"));
    QCOMPARE(text("createRoomDescription").size(), 70000);
    // The next attempt clears the line.
    anywhere("createRoomDescription")->setProperty("text", QStringLiteral("Short now"));
    m_ui.key(Qt::Key_Return);
    QTRY_VERIFY(text("createRoomError").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(panel().isEmpty() && !selected().isEmpty(), 30000);
  }
};

QTEST_MAIN(TestCreateRoom)
#include "test_create_room.moc"
