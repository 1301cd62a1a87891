// Kit components driven from the keyboard and pointer: what a user does, what they must get.
#include "host/avatar_rule.h"
#include "support/qml_harness.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Each test loads a small QML scene with show(), finds the parts by objectName and sends real key
// or mouse events. What it then checks are properties and signals, as a view using the kit would
// see them.
class TestKitComponents : public QObject {
  Q_OBJECT

  // The kit alone, without the program's shell.
  hv::test::QmlHarness m_ui{hv::test::HarnessSetup{true, std::nullopt, {}}};

  // Shows `body` (QML inside an Item with id root, kit imported) and returns the root item.
  QQuickItem *show(const QString &body) {
    // Drops the previous scene first. Item pointers from an earlier show() must not be used after
    // this.
    m_ui.reset();
    // The body goes straight into the root item, so properties and key handlers written at its top
    // level belong to root. Tests read them back from the returned item, as with "escapes" and
    // "chosen".
    const QByteArray qml = "import QtQuick\nimport kit\n"
                           "Item { id: root; width: 600; height: 400; focus: true\n" +
                           body.toUtf8() + "\n}\n";
    QQuickItem *root = m_ui.loadQml(qml, QUrl(QStringLiteral("file:///kit-test.qml")));
    // The window is shown only if loading worked. Either failure gives null, so callers must check
    // the result before they look up anything.
    return root && m_ui.show() ? root : nullptr;
  }
  QObject *find(const char *name) { return m_ui.findObject(QLatin1String(name)); }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { m_ui.key(k, mods); }

private slots:
  // Qt Test calls this after each test function and each data row, also when one failed, so no
  // scene is left for the next.
  void cleanup() { m_ui.reset(); }

  void badge_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("label");
    // For the hidden rows the label column is not compared; the test looks at the label only when
    // the badge is shown.
    QTest::newRow("zero hidden") << 0 << false << "0";
    QTest::newRow("negative hidden") << -2 << false << "-2";
    QTest::newRow("one") << 1 << true << "1";
    QTest::newRow("99 exact") << 99 << true << "99";
    QTest::newRow("100 capped") << 100 << true << "99+";
    QTest::newRow("large capped") << 12345 << true << "99+";
  }
  void badge() {
    QFETCH(int, count);
    QFETCH(bool, shown);
    QFETCH(QString, label);
    QQuickItem *root = show(QStringLiteral("Badge { objectName: 'b'; count: %1 }").arg(count));
    QVERIFY(root);
    QObject *b = find("b");
    // The property is read from the item itself. An item's visible is also false when a parent is
    // hidden, so the shown cases need the scene to be on screen.
    QCOMPARE(b->property("visible").toBool(), shown);
    if (shown)
      QCOMPARE(b->property("label").toString(), label);
  }

  // The endless animations share one clock that runs only while something on screen animates:
  // hidden, unloaded or none left, and the window gets no more redraws from them.
  void endlessAnimationsHoldTheSharedClockOnlyWhileShown() {
    // Three users of the clock: a spinner, the product mark and a second spinner inside a Loader.
    // They cover the ways to stop using it, being hidden and being unloaded. Pace is put in a
    // property so the test can reach its counter and timer.
    QQuickItem *root = show(QStringLiteral(
        "property QtObject pace: Pace\n"
        "Spinner { objectName: 's1' }\n"
        "ProductMark { objectName: 'm'; x: 100 }\n"
        "Loader { objectName: 'l'; x: 200; sourceComponent: Spinner { objectName: 's2' } }"));
    QVERIFY(root);
    auto *pace = root->property("pace").value<QObject *>();
    QVERIFY(pace);
    QObject *timer = pace->property("timer").value<QObject *>();
    QCOMPARE(pace->property("holders").toInt(), 3);
    QVERIFY(timer->property("running").toBool());

    // The spinner turns with the clock while shown.
    auto *arc = qobject_cast<QQuickItem *>(find("s1"))->childItems().value(0);
    QVERIFY(arc);
    const qreal before = arc->rotation();
    // Waits in the event loop, because the clock advances only while events are processed.
    QTRY_VERIFY(arc->rotation() != before);

    // Hiding resets the angle to 0 at once, so the spinner doesn't reappear at the angle where it
    // stopped. One of the three holders is gone now.
    find("s1")->setProperty("visible", false);
    QCOMPARE(arc->rotation(), 0.0);
    find("l")->setProperty("active", false); // the loaded spinner may go at the next turn of the loop
    // Polled and not compared at once, since the loaded spinner is destroyed later. The mark alone
    // remains, and the clock must still run for it.
    QTRY_COMPARE(pace->property("holders").toInt(), 1);
    QVERIFY(timer->property("running").toBool());
    find("m")->setProperty("visible", false);
    // The last holder is gone, and this time the count must drop without a wait because nothing is
    // destroyed.
    QCOMPARE(pace->property("holders").toInt(), 0);
    QVERIFY(!timer->property("running").toBool());
    // Showing the spinner again takes the count from 0 to 1 and must restart the stopped timer.
    find("s1")->setProperty("visible", true);
    QCOMPARE(pace->property("holders").toInt(), 1);
    QVERIFY(timer->property("running").toBool());
  }

  void avatarUsesTheSharedRule() {
    QQuickItem *root = show(QStringLiteral("Avatar { objectName: 'a'; size: 40; name: 'Ada Lovelace'; seed: '@ada:example.org' }"));
    QVERIFY(root);
    // Reaches into the item tree: the disc is the avatar's first child and the initials are the
    // disc's first child. Reordering these in the component breaks the lookup here.
    auto *avatar = qobject_cast<QQuickItem *>(find("a"));
    QVERIFY(avatar);
    QCOMPARE(avatar->property("hasPicture").toBool(), false);
    // The fallback disc carries the rule's colour and initials.
    QQuickItem *disc = avatar->childItems().value(0);
    QVERIFY(disc);
    // Compared with the C++ function and not a fixed colour, so the test holds when the palette
    // changes and fails when the component computes its own.
    QCOMPARE(disc->property("color").value<QColor>(), hv::host::avatarColor(QStringLiteral("@ada:example.org")));
    QQuickItem *text = disc->childItems().value(0);
    QCOMPARE(text->property("text").toString(), QStringLiteral("AL"));
  }

  void segmentedControlMovesWithArrows() {
    QQuickItem *root = show(QStringLiteral(
        "SegmentedControl { objectName: 's'; model: ['System', 'Light', 'Dark']; Component.onCompleted: forceActiveFocus() }"));
    QVERIFY(root);
    QObject *s = find("s");
    // The string form of SIGNAL is needed because the signal is declared in QML and has no C++
    // member to point to.
    QSignalSpy activated(s, SIGNAL(activated(int)));
    key(Qt::Key_Right);
    QCOMPARE(s->property("currentIndex").toInt(), 1);
    key(Qt::Key_End);
    QCOMPARE(s->property("currentIndex").toInt(), 2);
    key(Qt::Key_Right);  // stays on the last one
    QCOMPARE(s->property("currentIndex").toInt(), 2);
    key(Qt::Key_Home);
    QCOMPARE(s->property("currentIndex").toInt(), 0);
    key(Qt::Key_Left);   // and on the first
    QCOMPARE(s->property("currentIndex").toInt(), 0);
    // Five keys, three changes: 0 to 1, 1 to 2 and 2 to 0. The presses at either end change
    // nothing and must not emit.
    QCOMPARE(activated.count(), 3);
  }

  void tabsMoveWithArrows() {
    // The model mixes an object with plain strings; both kinds have to count as tabs for the
    // arrows.
    QQuickItem *root = show(QStringLiteral(
        "Tabs { objectName: 't'; model: [{ text: 'Members', count: 3 }, 'Files', 'Links']; Component.onCompleted: forceActiveFocus() }"));
    QVERIFY(root);
    QObject *t = find("t");
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    // Two steps right from the first tab lead to index 2, and one back to index 1.
    QCOMPARE(t->property("currentIndex").toInt(), 2);
    key(Qt::Key_Left);
    QCOMPARE(t->property("currentIndex").toInt(), 1);
  }

  // Key codes are passed as int, since the column is a plain number, and cast back in the test.
  void switchTogglesFromKeyboard_data() {
    QTest::addColumn<int>("keyCode");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
  }
  void switchTogglesFromKeyboard() {
    QFETCH(int, keyCode);
    QQuickItem *root = show(QStringLiteral("Switch { objectName: 'w'; text: 'Sounds'; Component.onCompleted: forceActiveFocus() }"));
    QVERIFY(root);
    QObject *w = find("w");
    QSignalSpy toggled(w, SIGNAL(toggled()));
    key(Qt::Key(keyCode));
    QCOMPARE(w->property("checked").toBool(), true);
    // Counted as well as checked, so a key that toggles on both press and release is caught.
    QCOMPARE(toggled.count(), 1);
  }

  void searchFieldEscapeClearsThenPasses() {
    // The escape handler sits on root, the parent of the field. A key event that the field doesn't
    // accept goes on to its parent, so the counter shows which Escape the field kept for itself.
    QQuickItem *root = show(QStringLiteral(
        "property int escapes: 0\n"
        "Keys.onEscapePressed: escapes++\n"
        "SearchField { objectName: 'f'; Component.onCompleted: forceActiveFocus() }"));
    QVERIFY(root);
    QObject *f = find("f");
    QSignalSpy edited(f, SIGNAL(textEdited()));
    // Typed one key at a time so that textEdited is emitted per letter, as for a user.
    for (const char c : {'a', 'b', 'c'})
      QTest::keyClick(m_ui.window(), c);
    QCOMPARE(f->property("text").toString(), QStringLiteral("abc"));
    key(Qt::Key_Escape);
    QCOMPARE(f->property("text").toString(), QString());
    QCOMPARE(root->property("escapes").toInt(), 0);  // the first Escape only cleared
    QCOMPARE(edited.count(), 4);  // three letters, then the clearing: views following edits see ""
    key(Qt::Key_Escape);
    QCOMPARE(root->property("escapes").toInt(), 1);  // the second reaches the view
  }

  void menuIsKeyboardNavigable() {
    QQuickItem *root = show(QStringLiteral(
        "property string chosen\n"
        "Menu { objectName: 'm'\n"
        "  MenuItem { text: 'Reply'; onTriggered: root.chosen = text }\n"
        "  MenuItem { text: 'Edit'; onTriggered: root.chosen = text }\n"
        "  MenuSeparator {}\n"
        "  MenuItem { text: 'Delete'; danger: true; onTriggered: root.chosen = text }\n"
        "}"));
    QVERIFY(root);
    QObject *m = find("m");
    QMetaObject::invokeMethod(m, "open");
    // opened turns true once the menu has finished opening. Keys sent before that could miss it.
    QTRY_VERIFY(m->property("opened").toBool());
    // The first Down lands on "Reply" and the second on "Edit", so a menu opens without a current
    // entry.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QCOMPARE(root->property("chosen").toString(), QStringLiteral("Edit"));
    QTRY_VERIFY(!m->property("visible").toBool());

    // The separator is skipped; Escape closes without choosing.
    root->setProperty("chosen", QString());
    // chosen was cleared before this, or the "Edit" from the first round would hide whether Escape
    // chose something.
    QMetaObject::invokeMethod(m, "open");
    QTRY_VERIFY(m->property("opened").toBool());
    key(Qt::Key_Up);  // wraps to the last entry
    key(Qt::Key_Escape);
    QTRY_VERIFY(!m->property("visible").toBool());
    QCOMPARE(root->property("chosen").toString(), QString());
  }

  // The two counts are complementary: Escape must ask for exactly one thing, back or close.
  void inlinePanelEscape_data() {
    QTest::addColumn<bool>("canGoBack");
    QTest::addColumn<int>("backs");
    QTest::addColumn<int>("closes");
    QTest::newRow("nested: back") << true << 1 << 0;
    QTest::newRow("first step: close") << false << 0 << 1;
  }
  void inlinePanelEscape() {
    QFETCH(bool, canGoBack);
    QFETCH(int, backs);
    QFETCH(int, closes);
    QQuickItem *root = show(QStringLiteral(
        "InlinePanel { objectName: 'p'; anchors.fill: parent; title: 'Settings'; canGoBack: %1; Component.onCompleted: forceActiveFocus() }")
                                .arg(canGoBack ? QStringLiteral("true") : QStringLiteral("false")));
    QVERIFY(root);
    QObject *p = find("p");
    // Both signals are watched in both rows, so a panel that emits the two together fails.
    QSignalSpy back(p, SIGNAL(backRequested()));
    QSignalSpy close(p, SIGNAL(closeRequested()));
    key(Qt::Key_Escape);
    QCOMPARE(back.count(), backs);
    QCOMPARE(close.count(), closes);
  }

  void focusRingShowsForKeyboardOnly() {
    QQuickItem *root = show(QStringLiteral(
        "Row { IconButton { objectName: 'first'; iconName: 'plus'; label: 'New' }\n"
        "      IconButton { objectName: 'second'; iconName: 'x'; label: 'Close' } }"));
    QVERIFY(root);
    auto *first = qobject_cast<QQuickItem *>(find("first"));
    auto *second = qobject_cast<QQuickItem *>(find("second"));
    // Finds the ring by its property named shown and not by type. isValid() tells whether the
    // property exists, so the ring is found whether it is showing or not. Null means there is no
    // such child.
    auto ringOf = [](QQuickItem *button) -> QQuickItem * {
      // The ring lives in the button's background.
      QQuickItem *bg = button->property("background").value<QQuickItem *>();
      for (QQuickItem *c : bg->childItems())
        if (c->property("shown").isValid())
          return c;
      return nullptr;
    };
    QVERIFY(ringOf(first));
    // Starts without focus, so the first Tab goes to the first button. Focus that came from the
    // keyboard must show the ring.
    key(Qt::Key_Tab);
    QTRY_VERIFY(first->hasActiveFocus());
    QVERIFY(ringOf(first)->isVisible());
    key(Qt::Key_Tab);
    QTRY_VERIFY(second->hasActiveFocus());
    // The ring has to move with the focus: gone from the first button and visible on the second.
    QVERIFY(!ringOf(first)->isVisible());
    QVERIFY(ringOf(second)->isVisible());

    // A click focuses without the ring; Return activates.
    QSignalSpy clicked(first, SIGNAL(clicked()));
    // The second button has the focus here, so the click really moves it. The point (16, 16) is
    // inside the button and is mapped to window coordinates, which mouseClick expects.
    QTest::mouseClick(m_ui.window(), Qt::LeftButton, {}, first->mapToScene(QPointF(16, 16)).toPoint());
    QTRY_VERIFY(first->hasActiveFocus());
    QVERIFY(!ringOf(first)->isVisible());
    QCOMPARE(clicked.count(), 1);
    key(Qt::Key_Return);
    // One click from the mouse and one from Return.
    QCOMPARE(clicked.count(), 2);
  }
};

// The application must exist before the test object, because the QML harness is a member and is
// constructed along with it.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TestKitComponents t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_kit_components.moc"
