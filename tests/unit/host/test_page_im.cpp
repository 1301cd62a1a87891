// The main screen as a person uses it: which columns show at each width and state, the list
// by keyboard, the room switcher, Back, and resizing the list column from the keyboard.
#include "core/kv_store.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/room_list_model.h"
#include "support/qml_harness.h"

#include <QQuickItem>
#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using hv::nav::NavigationStore;
using hv::nav::StaticRoomListModel;

namespace {

// Drives the main screen in a real window and checks what a user would see. Each test run gets its
// own key-value store, navigation store and two room models; show() loads the page over them,
// after which tests send keys, call page functions or replace model rows, and compare item
// visibility, sizes and the navigation store's state. The stores are the shared state: a test may
// change them before show() to fix the starting state, or afterwards to see the page react. The
// data-driven tests repeat this for every row of their table.
QVariantMap row(const char *id, const char *name, int unread = 0) {
  return {{"roomId", id}, {"name", name}, {"unreadCount", unread}};
}

} // namespace

class PageImTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // The page and the navigation store work on raw pointers to these objects. m_ui is declared
  // after them, so it is destroyed first, the same order cleanup() follows.
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<NavigationStore> m_nav;
  std::unique_ptr<StaticRoomListModel> m_direct, m_groups;
  // The page alone, without the program's shell.
  hv::test::QmlHarness m_ui{hv::test::HarnessSetup{true, std::nullopt, {}}};
  // Not owned here: load() sets it and cleanup() clears it before the harness is reset.
  QQuickItem *m_page = nullptr;

  QQuickItem *find(const char *name) const { return m_ui.find(QString::fromLatin1(name)); }
  // The switcher is a popup, not an item.
  QObject *switcher() const { return m_ui.findObject(QStringLiteral("roomSwitcher")); }
  bool shown(const char *name) const { return m_ui.shown(QString::fromLatin1(name)); }
  QWindow *window() const { return m_ui.window(); }
  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }

  // Only the width varies, since the height stays at 800. Whatever the stores hold at this moment
  // is the state the page starts from, so call it after any preparation.
  void show(int width) {
    m_page = m_ui.load(QStringLiteral("qml/im/PageIM.qml"), QSize(width, 800),
                       {{"navigation", QVariant::fromValue<QObject *>(m_nav.get())},
                        {"directRooms", QVariant::fromValue<QObject *>(m_direct.get())},
                        {"groupRooms", QVariant::fromValue<QObject *>(m_groups.get())}});
    QVERIFY(m_page);
    QVERIFY(m_ui.show());
    // Tests that press a shortcut straight away, such as Ctrl+K, start with focus inside the page.
    m_page->forceActiveFocus();
  }

private slots:
  // Runs before every test function and every data row, so no selection, history or stored width
  // carries over.
  void init() {
    // The temporary folder is shared by the whole class, so the time in the file name keeps one
    // test's database apart from the next.
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv-%1.sqlite").arg(QDateTime::currentMSecsSinceEpoch())));
    m_nav = std::make_unique<NavigationStore>(m_kv.get());
    m_direct = std::make_unique<StaticRoomListModel>();
    // Unread counts add up to 2 + 0 + 3 = 5 here and to 4 in the groups; controlBarBadges() relies
    // on both sums.
    m_direct->setRows({row("!anna", "Anna", 2), row("!boris", "Boris"), row("!chen", "Chen", 3)});
    m_groups = std::make_unique<StaticRoomListModel>();
    m_groups->setRows({row("!team", "Release team", 4)});
  }
  // Takes things down from user to used: the page first, then the navigation store and the models,
  // and last the key-value store that the navigation store points to.
  void cleanup() {
    m_page = nullptr;
    m_ui.reset();
    m_nav.reset();
    m_direct.reset();
    m_groups.reset();
    m_kv.reset();
  }

  void layout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("room");  // selected room ("" none)
    QTest::addColumn<QString>("panel"); // open panel ("" none)
    QTest::addColumn<bool>("controlBar");
    QTest::addColumn<bool>("list");
    QTest::addColumn<bool>("main");
    QTest::addColumn<QString>("content"); // what the main column shows
    QTest::newRow("desktop, nothing") << 1280 << "" << "" << true << true << true << "emptyMain";
    QTest::newRow("desktop, room") << 1280 << "!anna" << "" << true << true << true << "chatView";
    // The room stays selected underneath, but the panel takes its place in the main column.
    QTest::newRow("desktop, panel over room") << 1280 << "!anna" << "room-info" << true << true << true
                                              << "inlinePanel";
    QTest::newRow("tablet, nothing: list only") << 900 << "" << "" << true << true << false << "";
    QTest::newRow("tablet, room: main only") << 900 << "!boris" << "" << true << false << true << "chatView";
    // "!gone" is in neither model, so the selection does not count as an open room and the list
    // stays up.
    QTest::newRow("tablet, unknown room: list") << 900 << "!gone" << "" << true << true << false << "";
    QTest::newRow("mobile, no control bar") << 420 << "" << "" << false << true << false << "";
    QTest::newRow("mobile, room") << 420 << "!chen" << "" << false << false << true << "chatView";
    // An open panel is enough to replace the list on a narrow window, even with no room selected.
    QTest::newRow("mobile, panel without room") << 420 << "" << "create-room" << false << false << true
                                                << "inlinePanel";
    // The two edge rows pin the limits as inclusive: 1024 already has both columns, and 768 still
    // has the control bar.
    QTest::newRow("edge 1024 is wide") << 1024 << "!anna" << "" << true << true << true << "chatView";
    QTest::newRow("edge 768 shows control bar") << 768 << "" << "" << true << true << false << "";
  }

  void layout() {
    QFETCH(int, width);
    QFETCH(QString, room);
    QFETCH(QString, panel);
    QFETCH(bool, controlBar);
    QFETCH(bool, list);
    QFETCH(bool, main);
    QFETCH(QString, content);
    // Selection and panel are set before the page loads, so this checks the layout it starts with,
    // not a change while it is open.
    m_nav->selectRoom(room);
    if (!panel.isEmpty())
      m_nav->openInlinePanel(panel);
    show(width);
    QCOMPARE(shown("controlBar"), controlBar);
    QCOMPARE(shown("listColumn"), list);
    QCOMPARE(shown("mainColumn"), main);
    // At most one of the three may be visible. When the main column is hidden or content is empty,
    // all three must be hidden.
    for (const char *name : {"emptyMain", "chatView", "inlinePanel"})
      QCOMPARE(find(name)->isVisible(), main && content == QLatin1String(name));
    // 424 is the list's width while nothing is stored; resizeFromKeyboard() counts from it.
    if (list && width >= 1024)
      QCOMPARE(find("listColumn")->width(), 424.0);
    // In one column the list fills what the control bar leaves: 900 - 64 = 836 on a tablet, the
    // full 420 on mobile.
    if (list && width < 1024)
      QCOMPARE(find("listColumn")->width(), width - (controlBar ? 64.0 : 0.0));
  }

  void keyboardOpensRooms() {
    show(1280);
    QQuickItem *search = find("listSearch");
    search->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Down); // into the list, first row
    // The first Down landed on Anna, so this one moves to Boris, the room Return opens.
    QTest::keyClick(window(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_Return);
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!boris"));
    // Typing filters; Enter in the field opens the first match.
    search->forceActiveFocus();
    // Capitals on purpose: "CHE" must match "Chen", while the store keeps the query as typed.
    m_ui.type(QStringLiteral("CHE"));
    QCOMPARE(m_nav->searchQuery(), QStringLiteral("CHE"));
    QTest::keyClick(window(), Qt::Key_Return);
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!chen"));
    // The window's Back returns to the previous room, also while the search field has focus;
    // Forward again.
    QVERIFY(search->hasActiveFocus());
    // The history is now Boris, then Chen, so Back gives Boris. With focus in a text field,
    // Alt+Left must still reach the page.
    QTest::keyClick(window(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!boris"));
    // Forward is pressed from the list instead, so the shortcuts are tried from both places.
    find("roomList")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!chen"));
  }

  void roomSwitcherFindsGroups() {
    show(1280);
    QTest::keyClick(window(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(switcher());
    // The popup counts as opened only after its opening transition, so the typing waits for that.
    QTRY_VERIFY(switcher()->property("opened").toBool());
    m_ui.type(QStringLiteral("team"));
    QTest::keyClick(window(), Qt::Key_Return);
    QTRY_VERIFY(!switcher()->property("visible").toBool());
    // The page started in "chats"; choosing a group must change the section along with the room.
    QCOMPARE(m_nav->activeSection(), QStringLiteral("groups"));
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!team"));
  }

  // The switcher is one named dialog, as tall as its few rows.
  void roomSwitcherIsANamedDialogOfItsRows() {
    show(1280);
    QTest::keyClick(window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(switcher()->property("opened").toBool());
    // The popup is not an item itself. The parent of its content item is the item that stands for
    // it on screen and carries its role and name.
    auto *frame = qobject_cast<QQuickItem *>(switcher()->property("contentItem").value<QObject *>())->parentItem();
    QVERIFY(frame);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(frame);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Dialog);
    QCOMPARE(iface->text(QAccessible::Name), hv::test::catalogueText("room_switcher.title"));
    QQuickItem *list = m_ui.find(QStringLiteral("roomSwitcherList"));
    QVERIFY(list);
    // Four rooms: the list holds them with no empty space below.
    QTRY_COMPARE(list->property("count").toInt(), 4);
    // Equal heights mean no blank space below the last row and nothing to scroll.
    QCOMPARE(list->height(), list->property("contentHeight").toReal());
    shot(QStringLiteral("room-switcher.png"));
    QTest::keyClick(window(), Qt::Key_Escape);
    QTRY_VERIFY(!switcher()->property("visible").toBool());
  }

  // The groups' My / Public switch is a named tab list with one tab per choice.
  void groupsSwitchIsANamedTabList() {
    // Set before loading, so the page comes up with the groups and their tabs.
    m_nav->setActiveSection(QStringLiteral("groups"));
    show(1280);
    QQuickItem *tabs = find("groupsTabs");
    QVERIFY(tabs);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(tabs);
    QCOMPARE(iface->role(), QAccessible::PageTabList);
    QCOMPARE(iface->text(QAccessible::Name), hv::test::catalogueText("groups.my_groups_title"));
    QCOMPARE(iface->childCount(), 2);
    QCOMPARE(iface->child(0)->role(), QAccessible::PageTab);
    // The first tab, the user's own groups, is the one selected at the start.
    QVERIFY(iface->child(0)->state().selected);
    QCOMPARE(iface->child(1)->text(QAccessible::Name), hv::test::catalogueText("groups.public"));
  }

  // The keyboard ring inside a row leaves the row's time clear.
  void rowTimeClearOfTheFocusRing() {
    QVariantMap anna = row("!anna", "Anna");
    // The rows from init() carry no timestamp, so this test supplies one, in milliseconds, to have
    // a time to measure.
    anna.insert("timestamp", double(QDateTime::currentMSecsSinceEpoch()));
    m_direct->setRows({anna});
    show(1280);
    // The Tab reason makes this count as keyboard focus, as if the user had tabbed into the list.
    find("roomList")->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem *time = m_ui.findInTree(QStringLiteral("roomRowTime"));
    QVERIFY(time && time->isVisible());
    QQuickItem *row = time;
    // Climbs from the time label to the nearest ancestor with a room id, which is the whole row.
    // The local variable hides the row() helper from here on.
    while (row && row->property("roomId").toString().isEmpty())
      row = row->parentItem();
    QVERIFY(row);
    const QRectF r = time->mapRectToItem(row, QRectF(0, 0, time->width(), time->height()));
    const qreal ring = 1 + 2; // inset and width of the row's ring
    // The time must end 4 pixels before the ring's inner edge, 7 from the row's right: in a row
    // 400 wide, at 393 or less.
    QVERIFY2(r.right() <= row->width() - ring - 4, qPrintable(QString::number(r.right())));
    QVERIFY(r.top() >= ring);
    shot(QStringLiteral("room-row-focus.png"));
  }

  // A joined invitation opens at once and, once the lists classify it, moves to the section that
  // lists it: a group leaves "Chats" for "Groups" instead of vanishing from the open section.
  void acceptedInvitationFollowsItsRoom_data() {
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("section");
    QTest::newRow("group") << true << "groups";
    QTest::newRow("direct chat") << false << "chats";
  }
  void acceptedInvitationFollowsItsRoom() {
    QFETCH(bool, group);
    QFETCH(QString, section);
    show(1280);
    QCOMPARE(m_nav->activeSection(), QStringLiteral("chats"));
    // At this point "!joined" is in neither model, so the page can select it but cannot yet tell
    // its section.
    QVERIFY(QMetaObject::invokeMethod(m_page, "followRoom", Q_ARG(QVariant, QStringLiteral("!joined"))));
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!joined"));
    // setRows() replaces the whole list, so the new room is appended to a copy of the current
    // rows.
    QVariantList rows = (group ? m_groups : m_direct)->rows();
    rows.append(row("!joined", "Joined room"));
    (group ? m_groups : m_direct)->setRows(rows);
    // For the group, the section changes only after the model does, hence the waiting compare. The
    // direct chat must end in "chats", where it began.
    QTRY_COMPARE(m_nav->activeSection(), section);
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!joined"));
    QVERIFY(shown("chatView"));
  }

  // Opening a room from outside the lists (a notification) shows it in its own section.
  void showRoomOpensItsSection() {
    show(1280);
    QVERIFY(QMetaObject::invokeMethod(m_page, "showRoom", Q_ARG(QVariant, QStringLiteral("!team")), Q_ARG(QVariant, QString())));
    QCOMPARE(m_nav->activeSection(), QStringLiteral("groups"));
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!team"));
    QVERIFY(QMetaObject::invokeMethod(m_page, "showRoom", Q_ARG(QVariant, QStringLiteral("!boris")), Q_ARG(QVariant, QString())));
    QCOMPARE(m_nav->activeSection(), QStringLiteral("chats"));
    QCOMPARE(m_nav->selectedRoomId(), QStringLiteral("!boris"));
    // A linked room the user is not in shows its preview (by alias too).
    QVERIFY(QMetaObject::invokeMethod(m_page, "showLinkedRoom", Q_ARG(QVariant, QStringLiteral("#lounge:hs.org"))));
    QTRY_VERIFY(shown("publicPreview"));
    QVERIFY(!shown("chatView"));
    // The preview replaces the open room, so Boris must no longer be selected.
    QCOMPARE(m_nav->selectedRoomId(), QString());
  }

  void controlBarBadges() {
    show(1280);
    QQuickItem *bar = find("controlBar");
    QCOMPARE(bar->property("chatsBadge").toInt(), 5);
    QCOMPARE(bar->property("groupsBadge").toInt(), 4);
    // Replacing the rows while the page is open must update the badge, and the property holds the
    // full 150, not a shortened count.
    m_direct->setRows({row("!anna", "Anna", 150)});
    QCOMPARE(bar->property("chatsBadge").toInt(), 150);
  }

  void resizeFromKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("width");
    // An arrow moves the edge by 8 (424 + 8 = 432), with Shift by 32 (424 - 2 * 32 = 360). Ten
    // Shift presses would give 744 or 104, so the last two rows end at the limits 600 and 280.
    QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << 1 << 432;
    QTest::newRow("shift left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 2 << 360;
    QTest::newRow("stops at 600") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 10 << 600;
    QTest::newRow("stops at 280") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 10 << 280;
  }

  void resizeFromKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    QFETCH(int, width);
    show(1280);
    // The handle takes the arrow keys only while it has focus.
    find("listResizeHandle")->forceActiveFocus();
    for (int i = 0; i < presses; ++i)
      QTest::keyClick(window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(find("listColumn")->width(), qreal(width));
    // The width is stored as decimal text, such as "432", already limited to the range. A missing
    // entry becomes an empty string and fails the comparison.
    QCOMPARE(m_kv->getItem(QStringLiteral("hv-panel-width-chat-list")).value_or(QString()), QString::number(width));
  }
};

QTEST_MAIN(PageImTest)
#include "test_page_im.moc"
