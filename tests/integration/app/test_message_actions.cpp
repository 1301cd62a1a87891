// The message actions in the conversation view, against the local Synapse: rows as named list
// items and the keyboard inside the timeline, the message menu (entries per case, placement,
// Escape), and every action through it with the event the server then holds: reply, edit,
// reactions and who reacted, pins and the pinned bar, delete with the remembered redaction,
// polls (create, vote, end) and forwarding of text and of an encrypted image.
// With HALVION_SCREENSHOT_DIR set, the menu, the pinned bar, the poll form, the reaction viewer
// and the forward dialog are saved as PNGs.
#include "matrix/client.h"
#include "session/client/client_lifecycle.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {
// Walks the visual tree (childItems) and puts a parent before its children. It never clears out,
// so a repeated call with the same list appends the same items again.
void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &out) {
  if (item->objectName() == name)
    out << item;
  for (QQuickItem *child : item->childItems())
    collectNamed(child, name, out);
}
// A null result means that no such item is in the tree, which pollCreateVoteEnd uses to see that
// the form has gone.
QQuickItem *named(QQuickItem *root, const QString &name) { return test::findInTree(root, name); }
using test::shown;
QString a11yName(QQuickItem *item) { return test::accessibleName(item); }
// Written as UTF-8 byte escapes so the keys do not depend on the encoding of the source file.
// Reaction keys are compared as whole strings with what the server and the chips hold, so the
// sequences must stay exact.
const QString THUMBS = QString::fromUtf8("\xF0\x9F\x91\x8D");
const QString HEART = QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");
} // namespace

// The slots run in declaration order and share one client, one window and the same rooms, so what
// one slot sends or edits is still there for the next. Slots therefore close the menu and clear
// the reply they opened, and editThroughTheMenu counts on Alice's message still having its first
// text.
class TestMessageActions : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  // Alice is the user logged in to the client under test. Bob has no client here: he acts through
  // plain HTTP requests, and his token is also used to check what another member sees.
  TestUser m_alice, m_bob;
  // Alice is an ordinary member of m_bobRoom and the creator of m_aliceRoom, which decides whether
  // she may pin and delete. m_otherRoom is where messages are forwarded to.
  QString m_bobRoom, m_aliceRoom, m_otherRoom;
  // Event ids, not texts. They stay valid after an edit, because the row keeps the id of the
  // original message.
  QString m_bobMsg, m_aliceMsg, m_aliceRoomBobMsg;
  // Declared before m_ui and so destroyed after it, since the loaded pane holds a plain pointer to
  // this client.
  std::unique_ptr<matrix::Client> m_client;
  test::QmlHarness m_ui{test::HarnessSetup{true, host::CommandLine{}, {test::sourceDir() + "/qml"}}};

  QQuickWindow *window() { return m_ui.window(); }
  QQuickItem *root() { return m_ui.root(); }
  // QML objects are reached as QObject and by property name, here and in menu(). A property
  // renamed in QML does not break the build; it shows up as a null pointer or an empty value at
  // run time.
  QObject *composer() { return root()->property("composer").value<QObject *>(); }
  QObject *menu() { return root()->property("messageMenu").value<QObject *>(); }
  // Room ids contain characters such as "!" and ":", so the id is percent-encoded before it
  // becomes a path segment.
  QString roomPath(const QString &room) { return m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(room); }
  // A failing QVERIFY inside a helper records the failure but returns from the helper alone, so
  // the calling test goes on. The same holds for openRoom, click, openMenuOn and choose.
  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }
  // Theme is a name known to QML, so it is set and read by expressions evaluated in the root
  // item's context. The window colour is a copied value, not a binding, and has to be set again
  // after each change.
  void setTheme(const QString &theme) {
    QQmlExpression e(qmlContext(root()), root(), QStringLiteral("Theme.themeId = 'hv-theme-%1'").arg(theme));
    e.evaluate();
    QQmlExpression bg(qmlContext(root()), root(), QStringLiteral("Theme.bgApp"));
    window()->setColor(bg.evaluate().value<QColor>());
  }
  // The wait is met by any row at all, so it does not prove that a certain message is loaded.
  // openMenuOn waits for its own row for that reason.
  void openRoom(const QString &room) {
    root()->setProperty("roomId", room);
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() > 0, 20000);
  }
  // Collected afresh on each call, because rows are created and destroyed while tests wait; a
  // pointer kept from an earlier call may no longer be valid.
  QList<QQuickItem *> rows() {
    QList<QQuickItem *> out;
    collectNamed(root(), QStringLiteral("timelineRow"), out);
    return out;
  }
  // Matches on the event id in the row's content and returns null when no row shows that event, so
  // waits can use it both for a message to appear and for one to vanish.
  QQuickItem *rowOf(const QString &eventId) {
    for (QQuickItem *r : rows())
      if (r->property("content").toMap().value("eventId").toString() == eventId)
        return r;
    return nullptr;
  }
  // Gives scene coordinates, which is what the mouse functions of Qt Test expect when they are
  // aimed at the window.
  QPoint centre(QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
  void click(QQuickItem *item) { QVERIFY(m_ui.click(item)); }
  // Opens the message menu of a row by a right click on its bubble.
  void openMenuOn(const QString &eventId) {
    QQuickItem *row = nullptr;
    // The assignment inside the condition is intended: the macro evaluates it again on each try,
    // so row ends up as the item that passed the check.
    QTRY_VERIFY_WITH_TIMEOUT((row = rowOf(eventId)) && shown(row), 20000);
    // The point is 120 px from the row's left edge at half its height: in a row 40 px high that is
    // (120, 20), then mapped to the scene.
    QTest::mouseClick(window(), Qt::RightButton, {}, row->mapToScene(QPointF(120, row->height() / 2)).toPoint());
    QTRY_VERIFY(menu()->property("opened").toBool());
  }
  // Takes an id as listed in entryIds, so "reply" looks for "menuEntry_reply". The search starts
  // at the menu's own contentItem, so nothing in the timeline can match.
  void choose(const QString &entry) {
    QQuickItem *item = nullptr;
    QTRY_VERIFY((item = named(menu()->property("contentItem").value<QQuickItem *>(), "menuEntry_" + entry)) && shown(item));
    click(item);
    // Waits for visible to drop, so the next step does not send its clicks while the menu is still
    // on screen.
    QTRY_VERIFY(!menu()->property("visible").toBool());
  }
  // The newest events of a room as the server holds them.
  QJsonArray serverEvents(const QString &room, int limit = 30) {
    // dir=b lists events from newest to oldest, which newestOf relies on. Alice's token is used
    // because she is in all the rooms read here, while Bob was not invited to m_otherRoom. A reply
    // without "chunk" gives an empty array.
    return test::requestJson("GET", roomPath(room) + "/messages?dir=b&limit=" + QString::number(limit), {}, m_alice.accessToken)
        .body.value("chunk").toArray();
  }
  // Returns the first match, which is the newest, or an empty object when none is among the 30
  // events fetched. Replies and edits are m.room.message too, so callers that wait for one must
  // also check its content.
  QJsonObject newestOf(const QString &room, const QString &type, const QString &sender) {
    for (const QJsonValue &v : serverEvents(room)) {
      const QJsonObject e = v.toObject();
      if (e.value("type").toString() == type && e.value("sender").toString() == sender)
        return e;
    }
    return {};
  }
  QStringList pinnedOnServer(const QString &room) {
    // The trailing slash stands for the empty state key. In a room where nothing was ever pinned
    // the answer has no "pinned" field, and the result is an empty list, the same as after
    // unpinning.
    const auto r = test::requestJson("GET", roomPath(room) + "/state/m.room.pinned_events/", {}, m_bob.accessToken);
    QStringList out;
    for (const QJsonValue &v : r.body.value("pinned").toArray())
      out << v.toString();
    return out;
  }
  QStringList aliceReactionKeys(const QString &room, const QString &target) {
    // The relations endpoint lives under v1, so roomPath with its v3 prefix cannot be used.
    // Reactions by others are filtered out by sender below, so Bob's heart does not show up in the
    // result.
    const auto r = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v1/rooms/" + QUrl::toPercentEncoding(room) +
                                                "/relations/" + QUrl::toPercentEncoding(target) + "/m.annotation",
                                     {}, m_bob.accessToken);
    QStringList keys;
    for (const auto &v : r.body.value("chunk").toArray())
      if (v.toObject().value("sender").toString() == m_alice.userId)
        keys << v.toObject().value("content").toObject().value("m.relates_to").toObject().value("key").toString();
    return keys;
  }
  QString bobSends(const QString &room, const QString &type, const QJsonObject &content) {
    // The counter makes the transaction ids t1, t2 and so on. They must differ, because the server
    // answers a repeated id from the same login with the earlier event instead of sending a new
    // one.
    static int n = 0;
    const auto r = test::requestJson("PUT", roomPath(room) + "/send/" + type + "/t" + QString::number(++n), content, m_bob.accessToken);
    // Empty when the server refused the event, as the answer then carries no event_id.
    return r.body.value("event_id").toString();
  }

private slots:
  void initTestCase() {
    // A failure in initTestCase makes Qt Test skip the test functions, so what they all need is
    // verified here and not again in each of them.
    QVERIFY(m_hs.isValid());
    m_alice = m_hs.registerUser("act_a");
    m_bob = m_hs.registerUser("act_b");
    // Bob's room: Alice has the default level there.
    m_bobRoom = m_hs.createRoom(m_bob, QJsonObject{{"name", "Bob's room"}, {"invite", QJsonArray{m_alice.userId}}});
    m_hs.join(m_alice, m_bobRoom);
    // Alice's room: she created it, so she may pin and delete others' messages.
    m_aliceRoom = m_hs.createRoom(m_alice, QJsonObject{{"name", "Alice's room"}, {"invite", QJsonArray{m_bob.userId}}});
    m_hs.join(m_bob, m_aliceRoom);
    m_otherRoom = m_hs.createRoom(m_alice, QJsonObject{{"name", "Elsewhere"}});
    // The order matters: Bob's message comes before Alice's, so hers is the newest row and Up
    // leads from it to his in the keyboard test.
    m_bobMsg = m_hs.sendText(m_bob, m_bobRoom, "Hello from Bob");
    m_aliceMsg = m_hs.sendText(m_alice, m_bobRoom, "Alice here");
    m_aliceRoomBobMsg = m_hs.sendText(m_bob, m_aliceRoom, "Pin me please");
    QVERIFY(!m_bobMsg.isEmpty() && !m_aliceMsg.isEmpty() && !m_aliceRoomBobMsg.isEmpty());

    auto login = test::libraryLogin(m_hs, m_alice);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath("actions"));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    // The pane is loaded only once the client knows all three rooms, because it looks up its room
    // through the client and the forward dialog needs the third as a target.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_bobRoom) && m_client->room(m_aliceRoom) && m_client->room(m_otherRoom), 20000);

    // The client is handed over as a plain QObject pointer; m_client keeps the ownership and must
    // outlive the pane.
    QVERIFY(m_ui.load(QStringLiteral("qml/timeline/ConversationPane.qml"), QSize(900, 700),
                      {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_bobRoom}}));
    QQmlExpression bg(qmlContext(root()), root(), QStringLiteral("Theme.bgApp"));
    window()->setColor(bg.evaluate().value<QColor>());
    QVERIFY(m_ui.show());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(m_bobMsg) && rowOf(m_aliceMsg), 20000);
  }

  void rowsAreNamedListItems() {
    QQuickItem *bob = rowOf(m_bobMsg);
    const QString name = a11yName(bob);
    QVERIFY2(name.contains(QStringLiteral("Hello from Bob")), qPrintable(name));
    // Takes the part between "@" and ":": for "@bob:hs" the colon is at 4, so mid(1, 3) gives
    // "bob".
    QVERIFY2(name.contains(m_bob.userId.mid(1, m_bob.userId.indexOf(':') - 1)), qPrintable(name)); // sender
    // Tests the form of the time and not its value, so the result does not depend on the clock or
    // the time zone.
    QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d")).match(name).hasMatch(), qPrintable(name)); // time
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bob);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ListItem);
    // States: a message Bob edits is named as edited.
    bobSends(m_bobRoom, "m.room.message",
             QJsonObject{{"msgtype", "m.text"}, {"body", "* Hello again"},
                         {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "Hello again"}}},
                         {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", m_bobMsg}}}});
    // The bracket is left open in the expected text, so whatever follows "edited" is not tested.
    // From here on Bob's message reads "Hello again", still under the id m_bobMsg.
    QTRY_VERIFY_WITH_TIMEOUT(a11yName(rowOf(m_bobMsg)).contains(QStringLiteral("Hello again (edited")), 20000);
  }

  // The lists are compared as a whole, so the order of the entries counts as well as their
  // presence. Pin appears with the creator's rights, edit on Alice's own message, and delete in
  // both of these cases.
  void menuEntriesPerCase_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("another's message, default level") << "bob" << QStringList{"reply", "thread", "copy", "link", "forward"};
    QTest::newRow("own message") << "own" << QStringList{"reply", "thread", "copy", "link", "forward", "edit", "delete"};
    QTest::newRow("another's message, room creator")
        << "creator" << QStringList{"reply", "thread", "pin", "copy", "link", "forward", "delete"};
  }
  void menuEntriesPerCase() {
    QFETCH(QString, which);
    QFETCH(QStringList, entries);
    // The column "which" picks room and message together: "creator" is Bob's message in Alice's
    // room, while "bob" and "own" are both in Bob's room.
    const QString room = which == "creator" ? m_aliceRoom : m_bobRoom;
    const QString event = which == "bob" ? m_bobMsg : which == "own" ? m_aliceMsg : m_aliceRoomBobMsg;
    openRoom(room);
    openMenuOn(event);
    QCOMPARE(menu()->property("entryIds").toStringList(), entries);
    QCOMPARE(menu()->property("eventId").toString(), event);
    // Eight emotions with their names.
    QQuickItem *bar = named(menu()->property("contentItem").value<QQuickItem *>(), "emotionBar");
    QVERIFY(bar);
    QVERIFY(named(bar, "emotion_agree") && named(bar, "emotion_strong"));
    QCOMPARE(a11yName(named(bar, "emotion_strong")), QStringLiteral("Strong!"));
    // The file names are fixed, so one data row takes the pictures; more would overwrite them. The
    // theme is left on dark for the screenshots of later slots.
    if (which == "own") {
      setTheme("dark");
      shot("message-menu-dark.png");
      setTheme("light");
      shot("message-menu-light.png");
      setTheme("dark");
    }
    // The next data row uses the same window and menu, so this one must be fully closed first.
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
  }

  void menuPlacementAndBackdrop() {
    openRoom(m_bobRoom);
    QQuickItem *row = rowOf(m_aliceMsg);
    QVERIFY(row);
    // Opened near the window's bottom-right corner: pushed inside by 8 px.
    const QPointF corner = row->mapFromScene(QPointF(window()->width() - 2, window()->height() - 2));
    // Called directly because a right click in the corner would not land on the row. The function
    // is written in QML, so its arguments are passed as QVariant, and the position is in the row's
    // own coordinates, hence mapFromScene above.
    QVERIFY(QMetaObject::invokeMethod(root(), "openMessageMenu", Q_ARG(QVariant, row->property("content")),
                                      Q_ARG(QVariant, QVariant::fromValue<QObject *>(row)), Q_ARG(QVariant, corner.x()),
                                      Q_ARG(QVariant, corner.y())));
    QTRY_VERIFY(menu()->property("opened").toBool());
    const int n = menu()->property("entryIds").toStringList().size();
    // In a window 900 px wide this is 900 - 220 - 8 = 672.
    QCOMPARE(menu()->property("x").toReal(), qreal(window()->width() - 220 - 8));
    // The menu's height is 52 + 40 per entry + 8. With the seven entries of an own message that is
    // 340, so in a window 700 px high y is 700 - 340 - 8 = 352.
    QCOMPARE(menu()->property("y").toReal(), qreal(window()->height() - (52 + 40 * n + 8) - 8));
    QCOMPARE(menu()->property("width").toReal(), 220.0);
    // A click beside it closes it without acting.
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY(!menu()->property("visible").toBool());
    // An empty reply target shows that the click outside did not also trigger the Reply entry.
    QVERIFY(composer()->property("replyTo").toMap().value("eventId").toString().isEmpty());
  }

  void keyboardMovesAndOpensTheMenu() {
    openRoom(m_bobRoom);
    QQuickItem *list = named(root(), "timelineList");
    QVERIFY(list);
    // Focus is first put elsewhere so that the next line is a real move into the list. The Tab
    // reason makes it look like arrival by keyboard.
    named(root(), "composerField")->forceActiveFocus();
    list->forceActiveFocus(Qt::TabFocusReason);
    // The focus starts on the newest row in view.
    QTRY_VERIFY(rowOf(m_aliceMsg)->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Up);
    QTRY_VERIFY(rowOf(m_bobMsg)->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Down);
    QTRY_VERIFY(rowOf(m_aliceMsg)->hasActiveFocus());
    // The Menu key opens the menu on the focused message; Escape closes it and the row keeps the focus.
    QTest::keyClick(window(), Qt::Key_Menu);
    QTRY_VERIFY(menu()->property("opened").toBool());
    QCOMPARE(menu()->property("eventId").toString(), m_aliceMsg);
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
    QTRY_VERIFY(rowOf(m_aliceMsg)->hasActiveFocus());
    // Shift+F10 too; Down moves from the emotion bar row to the entries, Enter chooses Reply.
    QTest::keyClick(window(), Qt::Key_Up);
    QTRY_VERIFY(rowOf(m_bobMsg)->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu()->property("opened").toBool());
    // The index is already 1 when the menu opens, so Enter picks Reply without an arrow key being
    // pressed first.
    QCOMPARE(menu()->property("current").toInt(), 1); // Reply
    QTest::keyClick(window(), Qt::Key_Return);
    QTRY_VERIFY(!menu()->property("visible").toBool());
    // The target is Bob's message, because Up moved the focus there before the menu was opened.
    QTRY_COMPARE(composer()->property("replyTo").toMap().value("eventId").toString(), m_bobMsg);
    QTRY_VERIFY(named(root(), "composerField")->hasActiveFocus());
    // Without this the reply target would still be set in replyThroughTheMenu, and its first check
    // would pass whether or not the menu worked.
    QVERIFY(QMetaObject::invokeMethod(composer(), "clearReply"));
    // Escape on a row hands the focus to the composer.
    list->forceActiveFocus(Qt::TabFocusReason);
    // Either row is accepted: the test fixes that the list focuses a row again, not which of the
    // two.
    QTRY_VERIFY(rowOf(m_bobMsg)->hasActiveFocus() || rowOf(m_aliceMsg)->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(named(root(), "composerField")->hasActiveFocus());
  }

  void replyThroughTheMenu() {
    openRoom(m_bobRoom);
    openMenuOn(m_bobMsg);
    choose("reply");
    QTRY_COMPARE(composer()->property("replyTo").toMap().value("eventId").toString(), m_bobMsg);
    // The text is set as a property and sent by calling the composer's function, so this slot does
    // not depend on key handling in the field.
    composer()->setProperty("messageText", QStringLiteral("Answer"));
    QVERIFY(QMetaObject::invokeMethod(composer(), "sendMessage"));
    QJsonObject sent;
    // Alice's first message already makes newestOf return something, so the wait also asks for
    // m.relates_to, which that message lacks.
    QTRY_VERIFY_WITH_TIMEOUT(!(sent = newestOf(m_bobRoom, "m.room.message", m_alice.userId)).isEmpty() &&
                                 sent.value("content").toObject().contains("m.relates_to"),
                             20000);
    QCOMPARE(sent.value("content").toObject().value("m.relates_to").toObject().value("m.in_reply_to").toObject().value("event_id").toString(),
             m_bobMsg);
  }

  void editThroughTheMenu() {
    openRoom(m_bobRoom);
    openMenuOn(m_aliceMsg);
    choose("edit");
    QTRY_VERIFY(composer()->property("isEditing").toBool());
    QCOMPARE(composer()->property("editingEventId").toString(), m_aliceMsg);
    // The editor must start from the current text, here the one sent in initTestCase.
    QCOMPARE(composer()->property("editText").toString(), QStringLiteral("Alice here"));
    composer()->setProperty("editText", QStringLiteral("Alice was here"));
    QVERIFY(QMetaObject::invokeMethod(composer(), "saveEdit"));
    QTRY_VERIFY_WITH_TIMEOUT(!composer()->property("isEditing").toBool(), 20000);
    QJsonObject edit;
    // Until the edit arrives, Alice's newest message is the reply from the slot before. It has no
    // m.new_content, so the wait goes on past it.
    QTRY_VERIFY_WITH_TIMEOUT(!(edit = newestOf(m_bobRoom, "m.room.message", m_alice.userId)).isEmpty() &&
                                 edit.value("content").toObject().contains("m.new_content"),
                             20000);
    // The whole content is compared, so an extra key fails too. The outer body with "* " is the
    // fallback for clients that do not know edits; the real new text is in m.new_content.
    QCOMPARE(edit.value("content").toObject(),
             (QJsonObject{{"msgtype", "m.text"}, {"body", "* Alice was here"},
                          {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "Alice was here"}}},
                          {"m.relates_to", QJsonObject{{"event_id", m_aliceMsg}, {"rel_type", "m.replace"}}}}));
    QTRY_VERIFY_WITH_TIMEOUT(a11yName(rowOf(m_aliceMsg)).contains(QStringLiteral("Alice was here (edited")), 20000);
  }

  void emotionBarTogglesAndViewerShowsWho() {
    openRoom(m_bobRoom);
    // Used twice, once to add the reaction and once to take it back, as the emotion bar is a
    // toggle.
    auto pickAgree = [this] {
      openMenuOn(m_bobMsg);
      QQuickItem *agree = named(menu()->property("contentItem").value<QQuickItem *>(), "emotion_agree");
      QVERIFY(agree);
      click(agree);
      QTRY_VERIFY(!menu()->property("visible").toBool());
    };
    pickAgree();
    QTRY_COMPARE_WITH_TIMEOUT(aliceReactionKeys(m_bobRoom, m_bobMsg), QStringList{THUMBS}, 20000);
    // Bob adds a heart; the viewer lists who reacted with what.
    bobSends(m_bobRoom, "m.reaction",
             QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", m_bobMsg}, {"key", HEART}}}});
    QObject *feed = root()->property("feed").value<QObject *>();
    QVariantList details;
    // The call is repeated because Bob's heart reaches the client through sync. invokeMethod
    // returns whether the call was possible, and details is filled anew on each try.
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(feed, "reactionDetails", Q_RETURN_ARG(QVariantList, details), Q_ARG(QString, m_bobMsg)) &&
                                 details.size() == 2,
                             20000);
    // The order counts: the thumbs-up is at 0 and the heart at 1, which is also the index the
    // viewer must open on below.
    QCOMPARE(details[0].toMap().value("key").toString(), THUMBS);
    QCOMPARE(details[1].toMap().value("users").toList().first().toMap().value("userId").toString(), m_bob.userId);
    // Double-click on the heart chip opens the viewer on that key.
    QQuickItem *chip = nullptr;
    // The lambda is called at once on each try and starts with an empty list, so it searches the
    // current row again. The chip is recognised by its model data: the heart as key together with
    // a count.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      QList<QQuickItem *> all;
      std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (i->property("modelData").toMap().value("key").toString() == HEART && i->property("modelData").toMap().contains("count"))
          all << i;
        for (QQuickItem *c : i->childItems())
          walk(c);
      };
      walk(rowOf(m_bobMsg));
      chip = all.isEmpty() ? nullptr : all.first();
      return chip && shown(chip);
    }(), 20000);
    QTest::mouseDClick(window(), Qt::LeftButton, {}, centre(chip));
    QObject *viewer = nullptr;
    // The viewer is looked up among the QObject children, because named() walks visual items only.
    for (QObject *o : root()->findChildren<QObject *>())
      if (o->objectName() == QLatin1String("reactionViewer"))
        viewer = o;
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->property("opened").toBool());
    QCOMPARE(viewer->property("currentIndex").toInt(), 1);
    // Bob is the one user listed under the heart.
    QCOMPARE(viewer->property("current").toMap().value("users").toList().size(), 1);
    shot("reaction-viewer.png");
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!viewer->property("visible").toBool());
    // A double-click toggles the chip twice on the way; the user's own thumbs-up stays as before.
    QTest::qWait(500);
    // The expected list is also true before the double-click has any effect, so the pause above
    // gives the toggles time to reach the server. A heart left behind by Alice would show up as a
    // second key.
    QTRY_COMPARE_WITH_TIMEOUT(aliceReactionKeys(m_bobRoom, m_bobMsg), QStringList{THUMBS}, 20000);
    // The same emotion again takes the reaction back.
    pickAgree();
    QTRY_COMPARE_WITH_TIMEOUT(aliceReactionKeys(m_bobRoom, m_bobMsg), QStringList{}, 20000);
  }

  void pinTwiceAndThePinnedBar() {
    openRoom(m_aliceRoom);
    openMenuOn(m_aliceRoomBobMsg);
    QVERIFY(menu()->property("entryIds").toStringList().contains("pin"));
    choose("pin");
    QTRY_COMPARE_WITH_TIMEOUT(pinnedOnServer(m_aliceRoom), QStringList{m_aliceRoomBobMsg}, 20000);
    // The item is fetched once and kept: unpinning hides the bar, and its visibility is read
    // through the same pointer at the end.
    QQuickItem *bar = named(root(), "pinnedBar");
    QTRY_VERIFY_WITH_TIMEOUT(shown(bar), 20000);
    QVERIFY2(a11yName(named(bar, "pinnedJump")).contains(QStringLiteral("Pin me please")), qPrintable(a11yName(named(bar, "pinnedJump"))));
    shot("pinned-bar.png");
    // The menu now offers Unpin; the second toggle (from the bar) unpins.
    openMenuOn(m_aliceRoomBobMsg);
    // The menu is only inspected and then closed with Escape, so that the unpinning itself goes
    // through the bar's button.
    QVERIFY(menu()->property("pinned").toBool());
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
    click(named(bar, "pinnedUnpin"));
    QTRY_COMPARE_WITH_TIMEOUT(pinnedOnServer(m_aliceRoom), QStringList{}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 20000);
  }

  void pinnedBarFetchesPinsOutsideTheWindow() {
    // A room of its own keeps the 130 fillers out of the rooms whose rows the other slots look
    // for.
    const QString room = m_hs.createRoom(m_bob, QJsonObject{{"name", "Long room"}, {"invite", QJsonArray{m_alice.userId}}});
    const QString first = m_hs.sendText(m_bob, room, "Very first words");
    for (int i = 0; i < 130; ++i)
      QVERIFY(!m_hs.sendText(m_bob, room, "filler " + QString::number(i)).isEmpty());
    // Alice joins after everything was sent, so her client has to load the history in pages and
    // does not get the first message as it is sent.
    m_hs.join(m_alice, room);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(room), 20000);
    openRoom(room);
    QObject *feed = root()->property("feed").value<QObject *>();
    // Pages still on their way could bring the first message in after the check below, so the
    // loading must have ended.
    QTRY_VERIFY_WITH_TIMEOUT(!feed->property("loadingHistory").toBool(), 20000);
    // This is the condition the slot rests on: if the message were already loaded, the bar could
    // show its text without fetching it.
    QVERIFY(!m_client->room(room)->findEvent(first)); // older than the loaded pages
    // Bob sets the pin because he created the room; Alice has the default level there.
    QCOMPARE(test::requestJson("PUT", roomPath(room) + "/state/m.room.pinned_events/", QJsonObject{{"pinned", QJsonArray{first}}},
                               m_bob.accessToken).status, 200);
    QQuickItem *bar = named(root(), "pinnedBar");
    QTRY_VERIFY_WITH_TIMEOUT(shown(bar) && a11yName(named(bar, "pinnedJump")).contains(QStringLiteral("Very first words")), 20000);
  }

  void deleteKeepsTheRedactionRemembered() {
    openRoom(m_aliceRoom);
    const QString mine = m_hs.sendText(m_alice, m_aliceRoom, "Delete me");
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(mine), 20000);
    openMenuOn(mine);
    choose("delete");
    // Checked without a retry: the redaction has to be remembered by the time the menu has closed,
    // not at some later point.
    QVERIFY(client::isEventTombstoned(mine));
    QTRY_VERIFY_WITH_TIMEOUT(!rowOf(mine), 20000);
    const auto ev = test::requestJson("GET", roomPath(m_aliceRoom) + "/event/" + QUrl::toPercentEncoding(mine), {}, m_bob.accessToken);
    // A redacted event can still be fetched by its id but has lost its content, so the test waits
    // for an empty content and asks the server again on each try.
    QTRY_VERIFY_WITH_TIMEOUT(test::requestJson("GET", roomPath(m_aliceRoom) + "/event/" + QUrl::toPercentEncoding(mine), {}, m_bob.accessToken)
                                 .body.value("content").toObject().isEmpty(),
                             20000);
    // As room creator Alice may also delete Bob's message.
    openMenuOn(m_aliceRoomBobMsg);
    // Only the permission is read; Escape leaves Bob's message undeleted.
    QVERIFY(menu()->property("canDelete").toBool());
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
    // Refused locally where she may not.
    QObject *actions = root()->property("actions").value<QObject *>();
    openRoom(m_bobRoom);
    bool done = true;
    // done starts as true, so the false checked next can only come from the call itself.
    QVERIFY(QMetaObject::invokeMethod(actions, "handleDeleteMessage", Q_RETURN_ARG(bool, done), Q_ARG(QString, m_bobMsg)));
    QVERIFY(!done);
    QVERIFY(!client::isEventTombstoned(m_bobMsg));
    // A redaction the server refuses is not remembered: the message stays visible.
    bool answered = false, ok = true;
    // Calls the library directly and so bypasses the local check just tested; the request reaches
    // the server, which refuses it because Alice lacks the level in Bob's room. ok starts as true,
    // so a false must come from the callback.
    client::redactEvent(m_client.get(), m_bobRoom, m_bobMsg, QString(), [&](Result<QJsonObject> r) {
      answered = true;
      ok = r.ok();
    });
    QVERIFY(client::isEventTombstoned(m_bobMsg)); // remembered while the request runs
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QVERIFY(!ok);
    // The refusal takes the entry back out again. If it stayed, Bob's message would remain marked
    // as deleted although the server still has it.
    QVERIFY(!client::isEventTombstoned(m_bobMsg));
    QVERIFY(rowOf(m_bobMsg));
  }

  void pollCreateVoteEnd() {
    openRoom(m_aliceRoom);
    QQuickItem *button = named(root(), "pollButton");
    QVERIFY(shown(button));
    click(button);
    QQuickItem *form = nullptr;
    QTRY_VERIFY((form = named(root(), "pollForm")) && shown(form));
    QQuickItem *create = named(form, "pollCreate");
    // Nothing is filled in yet, so the poll cannot be created.
    QVERIFY(!create->isEnabled());
    // Options "a", "" and "b": sent with two answers.
    click(named(form, "pollAddOption"));
    // The form starts with two options, so one click makes three.
    QTRY_COMPARE(form->property("options").toList().size(), 3);
    // The blanks around the question are there to be trimmed; the event is expected to hold
    // "Lunch?".
    named(form, "pollQuestion")->setProperty("text", QStringLiteral(" Lunch? "));
    QVariantList opts = form->property("options").toList();
    // The form makes the ids itself, so they are read from it for the comparison below. Index 1 is
    // left blank on purpose and must not be sent.
    const QString idA = opts[0].toMap().value("id").toString(), idB = opts[2].toMap().value("id").toString();
    QVERIFY(!idA.isEmpty() && idA != idB);
    for (int i : {0, 2})
      QVERIFY(QMetaObject::invokeMethod(form, "setOption", Q_ARG(QVariant, i), Q_ARG(QVariant, i == 0 ? QStringLiteral("a") : QStringLiteral("b"))));
    QTRY_VERIFY(create->isEnabled());
    shot("poll-form.png");
    click(create);
    QTRY_VERIFY_WITH_TIMEOUT(!named(root(), "pollForm"), 20000);
    QJsonObject poll;
    QTRY_VERIFY_WITH_TIMEOUT(!(poll = newestOf(m_aliceRoom, "org.matrix.msc3381.poll.start", m_alice.userId)).isEmpty(), 20000);
    // The ids replace %1 and %2. In the fallback text the answers are numbered after the blank one
    // is dropped, so "b", third in the form, becomes "2. b". The \n is a JSON escape inside the
    // raw string and turns into a line break when parsed.
    QCOMPARE(poll.value("content").toObject(), QJsonDocument::fromJson(QStringLiteral(R"({
      "org.matrix.msc3381.poll.start": {
        "question": {"org.matrix.msc1767.text": "Lunch?"},
        "kind": "org.matrix.msc3381.poll.disclosed",
        "max_selections": 1,
        "answers": [{"id": "%1", "org.matrix.msc1767.text": "a"}, {"id": "%2", "org.matrix.msc1767.text": "b"}]
      },
      "org.matrix.msc1767.text": "Poll: Lunch?\n1. a\n2. b"})").arg(idA, idB).toUtf8()).object());
    const QString pollId = poll.value("event_id").toString();

    // A click on an answer votes.
    QQuickItem *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rowOf(pollId)) && shown(row), 20000);
    QQuickItem *answerB = nullptr;
    // Finds the answer by its model data, the id of "b" together with a percent value, so other
    // items that carry the same id are passed over. It is a std::function because it calls itself.
    std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
      if (i->property("modelData").toMap().value("id").toString() == idB && i->property("modelData").toMap().contains("percent"))
        answerB = i;
      for (QQuickItem *c : i->childItems())
        find(c);
    };
    find(row);
    QVERIFY(answerB);
    click(answerB);
    QJsonObject vote;
    QTRY_VERIFY_WITH_TIMEOUT(!(vote = newestOf(m_aliceRoom, "org.matrix.msc3381.poll.response", m_alice.userId)).isEmpty(), 20000);
    QCOMPARE(vote.value("content").toObject(),
             (QJsonObject{{"m.relates_to", QJsonObject{{"rel_type", "m.reference"}, {"event_id", pollId}}},
                          {"org.matrix.msc3381.poll.response", QJsonObject{{"answers", QJsonArray{idB}}}}}));
    // The vote has to come back into the row's own content, not just reach the server.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(pollId)->property("content").toMap().value("poll").toMap().value("voted").toBool(), 20000);

    // The creator ends it from the menu.
    openMenuOn(pollId);
    QVERIFY(menu()->property("entryIds").toStringList().contains("endPoll"));
    // Edit is absent although this is Alice's own event; a poll does not get that entry.
    QVERIFY(!menu()->property("entryIds").toStringList().contains("edit"));
    choose("endPoll");
    QJsonObject end;
    QTRY_VERIFY_WITH_TIMEOUT(!(end = newestOf(m_aliceRoom, "org.matrix.msc3381.poll.end", m_alice.userId)).isEmpty(), 20000);
    QCOMPARE(end.value("content").toObject().value("m.relates_to").toObject(),
             (QJsonObject{{"rel_type", "m.reference"}, {"event_id", pollId}}));
    // The single vote cast above was for "b", which makes it the top answer.
    QCOMPARE(end.value("content").toObject().value("org.matrix.msc1767.text").toString(), QStringLiteral("The poll has ended. Top answer: b"));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(pollId)->property("content").toMap().value("poll").toMap().value("ended").toBool(), 20000);
    openMenuOn(pollId);
    QVERIFY(!menu()->property("entryIds").toStringList().contains("endPoll"));
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!menu()->property("visible").toBool());
  }

  void forwardTextAndEncryptedImage() {
    openRoom(m_bobRoom);
    QObject *dialog = nullptr;
    for (QObject *o : root()->findChildren<QObject *>())
      if (o->objectName() == QLatin1String("forwardDialog"))
        dialog = o;
    QVERIFY(dialog);
    auto forwardTo = [&](const QString &eventId, const QString &roomName) {
      openMenuOn(eventId);
      choose("forward");
      QTRY_VERIFY(dialog->property("opened").toBool());
      QQuickItem *content = dialog->property("contentItem").value<QQuickItem *>();
      QQuickItem *search = named(content, "forwardSearch");
      QVERIFY(search);
      // Types the first five letters in lower case, "elsew" for "Elsewhere", so the filter has to
      // ignore case and must narrow the list to one room.
      search->setProperty("text", roomName.left(5).toLower());
      QTRY_COMPARE(dialog->property("rooms").toList().size(), 1);
      QList<QQuickItem *> rows;
      // The comma expression searches again on each try and then tests the result; the extra
      // brackets keep the macro from reading it as two arguments. The list grows with repeated
      // tries, so only its first item is used.
      QTRY_VERIFY((collectNamed(content, "forwardRoom", rows), !rows.isEmpty() && shown(rows.first())));
      shot("forward-dialog.png");
      click(rows.first());
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 20000);
    };
    // Text: quoted with the sender, escaped in HTML, with the forward metadata.
    const QString tricky = bobSends(m_bobRoom, "m.room.message", QJsonObject{{"msgtype", "m.text"}, {"body", "1 < 2 & \"so\""}});
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(tricky), 20000);
    forwardTo(tricky, "Elsewhere");
    QJsonObject fwd;
    QTRY_VERIFY_WITH_TIMEOUT(!(fwd = newestOf(m_otherRoom, "m.room.message", m_alice.userId)).isEmpty(), 20000);
    const QString bobName = m_bob.userId.mid(1, m_bob.userId.indexOf(':') - 1);
    const QJsonObject c = fwd.value("content").toObject();
    // The plain body keeps the text as typed; only formatted_body below has <, & and the quotes
    // escaped. Leaving them raw there would let the message text act as markup.
    QCOMPARE(c.value("body").toString(), "Forwarded from " + bobName + ":\n1 < 2 & \"so\"");
    QCOMPARE(c.value("formatted_body").toString(),
             "<blockquote><strong>Forwarded from " + bobName + "</strong><br>1 &lt; 2 &amp; &quot;so&quot;</blockquote>");
    QCOMPARE(c.value("hv.forwarded").toObject(), (QJsonObject{{"from_room", m_bobRoom}, {"event_id", tricky},
                                                               {"sender_id", m_bob.userId}, {"sender_name", bobName}}));

    // An encrypted image: the same file and key, nothing uploaded again.
    const QJsonObject file{{"url", "mxc://" + m_hs.serverName() + "/abcdef"},
                           {"key", QJsonObject{{"kty", "oct"}, {"alg", "A256CTR"}, {"ext", true}, {"k", "c2VjcmV0LWtleQ"}, {"key_ops", QJsonArray{"encrypt", "decrypt"}}}},
                           {"iv", "AAAAAAAAAAAAAAAAAAAAAA"}, {"hashes", QJsonObject{{"sha256", "aGFzaA"}}}, {"v", "v2"}};
    // The test uploads no file for this address, so the forward has to work from the event's
    // content alone.
    const QJsonObject image{{"msgtype", "m.image"}, {"body", "photo.png"}, {"file", file},
                            {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 4}, {"h", 4}, {"size", 120}}}};
    const QString imageId = bobSends(m_bobRoom, "m.room.message", image);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(imageId), 20000);
    forwardTo(imageId, "Elsewhere");
    QJsonObject fwdImage;
    // The text forwarded before is already Alice's newest message in that room, so the wait also
    // checks for the image type.
    QTRY_VERIFY_WITH_TIMEOUT(!(fwdImage = newestOf(m_otherRoom, "m.room.message", m_alice.userId)).isEmpty() &&
                                 fwdImage.value("content").toObject().value("msgtype").toString() == QLatin1String("m.image"),
                             20000);
    // The expected content is the original plus one added key, so a changed url, key, iv or hash
    // fails, and so does a quote in the body like the one text gets.
    QJsonObject expected = image;
    expected.insert("hv.forwarded", QJsonObject{{"from_room", m_bobRoom}, {"event_id", imageId}, {"sender_id", m_bob.userId}, {"sender_name", bobName}});
    QCOMPARE(fwdImage.value("content").toObject(), expected);
  }

  void cleanupTestCase() {
    // The pane goes first because it still uses the client; only then is the client stopped.
    m_ui.reset();
    // Null when initTestCase ended before the client was made.
    if (m_client)
      m_client->stop();
  }
};

// Supplies main(). The moc file is included after it because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestMessageActions)
#include "test_message_actions.moc"
