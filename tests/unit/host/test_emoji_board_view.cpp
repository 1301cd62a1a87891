// The emoji board as a user works it, without an account: Alt or Shift keeps it open for
// several choices while a plain click closes it; the arrow keys walk the items but not while
// the search field has the focus; Escape closes; the typed text becomes a reaction through the
// React chip only where allowed; a sidebar button brings its group to the top; the preview
// strip follows the hovered item; the sticker tab without packs says so.
#include "support/qml_harness.h"

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <functional>

class TestEmojiBoardView : public QObject {
  Q_OBJECT
  hv::test::QmlHarness m_ui;

  QObject *board() { return object("emojiBoard"); }
  QObject *open(const QString &properties = {}) {
    m_ui.reset();
    const QByteArray qml = "import QtQuick\nimport emoji\nItem { id: root; width: 800; height: 600\n"
                           "property var chosen: []\n"
                           "EmojiBoard { " + properties.toUtf8() + "\n"
                           "  onEmojiChosen: (text, shortcode) => root.chosen = root.chosen.concat([text])\n"
                           "  onCustomEmojiChosen: (mxc, shortcode) => root.chosen = root.chosen.concat(['custom:' + mxc])\n"
                           "  onTabChangeRequested: (tab) => root.chosen = root.chosen.concat(['tab:' + tab]) }\n}\n";
    if (!m_ui.loadQml(qml, QUrl(QStringLiteral("file:///emoji-board-test.qml"))) || !m_ui.show())
      return nullptr;
    QMetaObject::invokeMethod(board(), "openAt", Q_ARG(QVariant, QVariant()));
    if (!QTest::qWaitFor([this] { return board()->property("opened").toBool(); }, 5000))
      return nullptr;
    return board();
  }
  // Popups live on the window's overlay and list delegates have no object parent: walk the
  // visual tree of the whole window.
  QObject *object(const char *name) {
    if (QObject *o = m_ui.root() ? m_ui.root()->findChild<QObject *>(QLatin1String(name)) : nullptr)
      return o;
    return item(name);
  }
  QQuickItem *item(const char *name) {
    return m_ui.window() ? hv::test::findInTree(m_ui.window()->contentItem(), QLatin1String(name)) : nullptr;
  }
  static void visit(QQuickItem *i, const std::function<bool(QQuickItem *)> &found, QQuickItem **out) {
    if (*out || !i)
      return;
    if (found(i)) {
      *out = i;
      return;
    }
    for (QQuickItem *c : i->childItems())
      visit(c, found, out);
  }
  // The first shown item of that accessible name (and role, when given).
  QQuickItem *named(const QString &accessibleName, QAccessible::Role role = QAccessible::NoRole) {
    QQuickItem *out = nullptr;
    visit(m_ui.window()->contentItem(), [&](QQuickItem *i) {
      if (!i->isVisible() || hv::test::accessibleName(i) != accessibleName)
        return false;
      QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(i);
      return role == QAccessible::NoRole || (iface && iface->role() == role);
    }, &out);
    return out;
  }
  void click(QQuickItem *i, Qt::KeyboardModifiers mods = {}) {
    QVERIFY(i);
    QVERIFY(QQuickTest::qWaitForPolish(m_ui.window()));
    QTest::mouseClick(m_ui.window(), Qt::LeftButton, mods, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
  }
  QStringList chosen() { return m_ui.root()->property("chosen").toStringList(); }
  // Types the query and waits for the search result group (the sidebar goes while it shows).
  bool searchFor(const QString &text) {
    m_ui.type(text);
    return QTest::qWaitFor([this] { return item("emojiSidebar") && !item("emojiSidebar")->isVisible(); }, 5000) &&
           QQuickTest::qWaitForPolish(m_ui.window());
  }

private slots:
  void cleanup() { m_ui.reset(); }

  void modifiersKeepTheBoardOpen_data() {
    QTest::addColumn<int>("modifier");
    QTest::newRow("alt") << int(Qt::AltModifier);
    QTest::newRow("shift") << int(Qt::ShiftModifier);
  }
  void modifiersKeepTheBoardOpen() {
    QFETCH(int, modifier);
    QVERIFY(open());
    QVERIFY(searchFor("thumbs"));
    QTRY_VERIFY(named("thumbs down emoji"));
    click(named("thumbs up emoji"), Qt::KeyboardModifiers(modifier));
    click(named("thumbs down emoji"), Qt::KeyboardModifiers(modifier));
    QCOMPARE(chosen(), (QStringList{QString("\U0001F44D"), QString("\U0001F44E")}));
    QVERIFY(board()->property("opened").toBool());
    click(named("thumbs up emoji"));
    QCOMPARE(chosen().size(), 3);
    QTRY_VERIFY(!board()->property("visible").toBool());
  }

  void keyboard() {
    QVERIFY(open());
    QQuickItem *search = item("emojiSearch");
    QTRY_VERIFY(search->hasActiveFocus());
    // In the field the arrows stay with the text.
    m_ui.key(Qt::Key_Down);
    QVERIFY(search->hasActiveFocus());
    // Past the field, Down and Right go forward, Up and Left back.
    search->nextItemInFocusChain(true)->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem *first = m_ui.window()->activeFocusItem();
    QCOMPARE(first, item("emojiGroupButton_recent"));
    m_ui.key(Qt::Key_Down);
    QQuickItem *second = m_ui.window()->activeFocusItem();
    QCOMPARE(second, item("emojiGroupButton_People"));
    m_ui.key(Qt::Key_Right);
    QVERIFY(m_ui.window()->activeFocusItem() != second);
    m_ui.key(Qt::Key_Left);
    QCOMPARE(m_ui.window()->activeFocusItem(), second);
    m_ui.key(Qt::Key_Up);
    QCOMPARE(m_ui.window()->activeFocusItem(), first);
    m_ui.key(Qt::Key_Escape);
    QTRY_VERIFY(!board()->property("visible").toBool());
  }

  void typedReaction_data() {
    QTest::addColumn<bool>("allowed");
    QTest::newRow("reactions") << true;
    QTest::newRow("no typed reactions") << false;
  }
  void typedReaction() {
    QFETCH(bool, allowed);
    QVERIFY(open(allowed ? QStringLiteral("allowTextReaction: true") : QString()));
    QCOMPARE(item("emojiSearch")->property("placeholderText").toString(),
             allowed ? QStringLiteral("Search or type to react") : QStringLiteral("Search"));
    m_ui.type(QStringLiteral(" wow "));
    QCOMPARE(hv::test::shown(item("reactWithText")), allowed);
    if (!allowed)
      return;
    click(item("reactWithText"));
    QCOMPARE(chosen(), QStringList{QStringLiteral("custom:wow")});
    QTRY_VERIFY(!board()->property("visible").toBool());
  }

  void sidebarAndPreview() {
    QVERIFY(open());
    QCOMPARE(item("emojiPreviewShortcode")->property("text").toString(), QStringLiteral(":slight_smile:"));
    QQuickItem *groups = item("emojiGroups");
    QCOMPARE(groups->property("topIndex").toInt(), 0);
    QTRY_VERIFY(hv::test::shown(item("emojiGroupButton_Flag")));
    click(item("emojiGroupButton_Flag"));
    // Recent (empty), then the eight groups: Flags is the ninth.
    QTRY_COMPARE(groups->property("topIndex").toInt(), 8);
    QTRY_VERIFY(named("chequered flag emoji"));
    QQuickItem *flag = named("chequered flag emoji");
    QTest::mouseMove(m_ui.window(), flag->mapToScene(QPointF(flag->width() / 2, flag->height() / 2)).toPoint());
    QTRY_COMPARE(item("emojiPreviewShortcode")->property("text").toString(), QStringLiteral(":checkered_flag:"));
    m_ui.shot(QStringLiteral("emoji-board-flags.png"));
  }

  void stickerTabWithoutPacks() {
    QVERIFY(open(QStringLiteral("showTabs: true; tab: \"sticker\"")));
    QTRY_VERIFY(hv::test::shown(item("noStickerPacks")));
    QStringList texts;
    for (QQuickItem *t : item("noStickerPacks")->childItems())
      texts << t->property("text").toString();
    QCOMPARE(texts, (QStringList{"No Sticker Packs!", "Sticker packs added to your account or rooms appear here."}));
    m_ui.shot(QStringLiteral("emoji-board-no-stickers.png"));
    click(named("Emoji", QAccessible::PageTab));
    QCOMPARE(chosen(), QStringList{QStringLiteral("tab:emoji")});
  }
};

QTEST_MAIN(TestEmojiBoardView)
#include "test_emoji_board_view.moc"
