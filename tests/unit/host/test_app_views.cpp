// The runtime's views as a user sees them: the permission dialog for each risk, answered from
// its queue in order, and the error view's three kinds.
#include "features/apps/dialog_queue.h"
#include "features/apps/hvsys_runtime.h"
#include "support/qml_harness.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

using namespace hv::apps;

// Runs small QML scenes in a harness window and checks what the user would see and click. Each
// data row supplies one permission or error string; show() loads the matching view, and object()
// or item() finds its parts by object name. In the dialog test, prompts flow from a local queue
// into the view, and the answers come back through callbacks. The harness is shared by the whole
// class, so it is reset between scenes.
class TestAppViews : public QObject {
  Q_OBJECT
  hv::test::QmlHarness m_ui;

  QQuickItem *show(const QString &body) {
    m_ui.reset();
    // The body sits inside an 800x600 Item with the id root, so a snippet can declare properties
    // there and bind to them, as root.queue does.
    const QByteArray qml = "import QtQuick\nimport apps\nItem { id: root; width: 800; height: 600\n" + body.toUtf8() + "\n}\n";
    QQuickItem *root = m_ui.loadQml(qml, QUrl(QStringLiteral("file:///app-views-test.qml")));
    // Null means the QML did not load or the window did not show; callers check it before touching
    // any item.
    return root && m_ui.show() ? root : nullptr;
  }
  // Also null when the object exists but is not an item, which is why the popup itself is fetched
  // with object().
  QQuickItem *item(const char *name) { return qobject_cast<QQuickItem *>(object(name)); }
  // Popups are no items and their contents live on the window's overlay: look everywhere.
  QObject *object(const char *name) {
    if (QObject *o = m_ui.root() ? m_ui.root()->findChild<QObject *>(QLatin1String(name)) : nullptr)
      return o;
    return m_ui.window() ? m_ui.window()->contentItem()->findChild<QObject *>(QLatin1String(name)) : nullptr;
  }

private slots:
  // Qt Test calls this after every data row, so no scene outlives its row.
  void cleanup() { m_ui.reset(); }

  void permissionDialog_data() {
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("warning");
    QTest::newRow("low") << "storage.read" << "Read Storage: Read data from local storage" << false;
    QTest::newRow("medium") << "network.gateway" << "Gateway Access: Access authenticated Gateway API for app backends" << false;
    QTest::newRow("critical") << "crypto.keys.private" << "Access Private Keys: Access private keys (almost never granted)" << true;
    QTest::newRow("unknown") << "made.up" << "made.up: Unknown permission" << true;
  }
  void permissionDialog() {
    QFETCH(QString, permission);
    QFETCH(QString, text);
    QFETCH(bool, warning);
    DialogQueue queue;
    QQuickItem *root = show(QStringLiteral("property QtObject queue\nPermissionDialog { queue: root.queue }"));
    QVERIFY(root);
    // The dialog is bound to root.queue, which stays null until this assignment hands it the C++
    // queue.
    root->setProperty("queue", QVariant::fromValue<QObject *>(&queue));
    QList<bool> answers;
    queue.push(permissionPrompt(QStringLiteral("halvion.tour"), QStringLiteral("Host Tour"), permission), [&](bool a) { answers << a; });
    // Both callbacks append to the same list, so its order records the order in which the prompts
    // were answered.
    queue.push(permissionPrompt(QStringLiteral("halvion.tour"), QStringLiteral("Host Tour"), QStringLiteral("storage.write")),
               [&](bool a) { answers << a; });
    QTRY_VERIFY(object("permissionDialog") && object("permissionDialog")->property("visible").toBool());
    // The lookups below are dereferenced unchecked, so the dialog's contents must exist first.
    QTRY_VERIFY(item("allowButton") && item("allowButton")->isVisible());
    QCOMPARE(item("highRiskWarning")->isVisible(), warning);
    QCOMPARE(item("allowButton")->property("kind").toString(), warning ? QStringLiteral("danger") : QStringLiteral("primary"));
    // Drawn in that style once its colour settled.
    auto *allowBackground = item("allowButton")->property("background").value<QQuickItem *>();
    QTRY_COMPARE(allowBackground->property("color").value<QColor>(), item("allowButton")->property("fillColor").value<QColor>());
    bool found = false;
    for (QQuickItem *i : m_ui.root()->window()->contentItem()->findChildren<QQuickItem *>())
      found = found || hv::test::accessibleName(i) == text;
    QVERIFY2(found, qPrintable(text));
    m_ui.shot(QStringLiteral("permission-dialog-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
    // Allow answers the first; the second is shown next.
    QTest::mouseClick(m_ui.window(), Qt::LeftButton, {},
                      item("allowButton")->mapToScene(QPointF(item("allowButton")->width() / 2, item("allowButton")->height() / 2)).toPoint());
    QTRY_COMPARE(answers, QList<bool>{true});
    QCOMPARE(queue.current().value(QStringLiteral("permission")).toString(), QStringLiteral("storage.write"));
    QTRY_VERIFY(!item("highRiskWarning")->isVisible());
    // Answered on the queue itself, without a click; the callback has to run before answer()
    // returns, as the next check does not wait.
    queue.answer(false);
    // The extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(answers, (QList<bool>{true, false}));
    QTRY_VERIFY(!object("permissionDialog")->property("visible").toBool());
  }

  void errorView_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("retry");
    // The only row whose raw error is replaced by fixed wording and that offers no retry; the
    // others keep the error after a title.
    QTest::newRow("not found") << "Failed to fetch bundle: 404 Not Found"
                               << "App Unavailable: This app is no longer available in the AppStore. It may have been removed or the server is unavailable."
                               << false;
    QTest::newRow("security") << "Security verification failed: Invalid bundle signature - bundle may have been tampered with"
                              << "Security Error: Security verification failed: Invalid bundle signature - bundle may have been tampered with" << true;
    QTest::newRow("failed") << "App component not found in bundle" << "Failed to Load: App component not found in bundle" << true;
  }
  void errorView() {
    QFETCH(QString, error);
    QFETCH(QString, summary);
    QFETCH(bool, retry);
    // The error is pasted into a single-quoted QML string, so a row containing an apostrophe or
    // backslash would need escaping.
    QQuickItem *root = show(QStringLiteral("AppErrorView { anchors.fill: parent; appId: 'halvion.tour'; appName: 'Host Tour'; error: %1 }")
                                .arg(QStringLiteral("'") + error + QStringLiteral("'")));
    QVERIFY(root);
    QCOMPARE(hv::test::accessibleName(item("appErrorSummary")), summary);
    QCOMPARE(item("retryButton")->isVisible(), retry);
    // Spaces in the row name become hyphens: "not found" gives app-error-not-found.png.
    m_ui.shot(QStringLiteral("app-error-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
  }
};

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  // Declared after the application, so the harness is created once Qt is up and destroyed before
  // it goes.
  TestAppViews test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_app_views.moc"
