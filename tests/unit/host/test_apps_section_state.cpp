// The Apps section's shared state: what each operation does to the running app, the tab and
// the store's category, and the layout answers the views draw from.
#include "host/web/apps_section.h"

#include <QSignalSpy>
#include <QTest>

using hv::host::web::AppsSectionState;

// Drives one state object through operations written as text and compares the app, tab and
// category left at the end. The data rows hold a list of steps and the expected values, and
// operations() turns each step into one call on a fresh state, so a row's outcome depends on step
// order. The layout test instead keeps a single state and changes it between checks, so its later
// answers build on the earlier calls.
class TestAppsSectionState : public QObject {
  Q_OBJECT
private slots:
  void operations_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("category");
    QTest::newRow("initially") << QStringList{} << "" << "myapps" << "";
    QTest::newRow("an app runs") << QStringList{"app:a"} << "a" << "myapps" << "";
    QTest::newRow("leaving my apps closes it") << QStringList{"app:a", "tab:store"} << "" << "store" << "";
    QTest::newRow("my apps again keeps it") << QStringList{"app:a", "tab:myapps"} << "a" << "myapps" << "";
    // The app starts while the store tab is active, so this row shows that choosing a category
    // drops the running app but leaves the tab alone.
    QTest::newRow("a category closes it") << QStringList{"tab:store", "app:a", "category:games"} << "" << "store" << "games";
    QTest::newRow("all clears the category") << QStringList{"tab:store", "category:games", "category:"} << "" << "store" << "";
    // Closing goes to myapps even though the app was started from archive.
    QTest::newRow("close returns to my apps") << QStringList{"tab:archive", "app:a", "close"} << "" << "myapps" << "";
    QTest::newRow("an archived app runs from the archive") << QStringList{"tab:archive", "app:a"} << "a" << "archive" << "";
  }
  void operations() {
    QFETCH(QStringList, steps);
    QFETCH(QString, app);
    QFETCH(QString, tab);
    QFETCH(QString, category);
    AppsSectionState state;
    QSignalSpy changed(&state, &AppsSectionState::changed);
    for (const QString &step : steps) {
      // Everything after the first colon: "app:a" gives "a", "category:" gives an empty string,
      // which clears the category.
      const QString value = step.section(QLatin1Char(':'), 1);
      if (step.startsWith(QLatin1String("app:")))
        state.selectApp(value);
      else if (step.startsWith(QLatin1String("tab:")))
        state.setActiveTab(value);
      else if (step.startsWith(QLatin1String("category:")))
        state.selectCategory(value);
      else
        state.closeApp();
    }
    // One signal per step, even for "tab:myapps" when that tab is already active.
    QCOMPARE(changed.size(), steps.size());
    QCOMPARE(state.selectedAppId(), app);
    QCOMPARE(state.activeTab(), tab);
    QCOMPARE(state.selectedCategory(), category);
  }

  void layoutAnswers() {
    AppsSectionState state;
    QCOMPARE(state.tabs(1, 0), (QStringList{"myapps", "webapps", "store"}));
    QVERIFY(state.labelsCollapsed(300, 3));
    QCOMPARE(state.mainPanel(false), QStringLiteral("placeholder"));
    QCOMPARE(state.placeholder().value(QStringLiteral("hint")).toString(), QStringLiteral("Select an app in the left panel"));
    state.setActiveTab(QStringLiteral("store"));
    QCOMPARE(state.mainPanel(false), QStringLiteral("store"));
    // True wins over the store tab; with false, the selected app below wins over it too.
    QCOMPARE(state.mainPanel(true), QStringLiteral("webapp"));
    QCOMPARE(state.header(3, 0, 1).value(QStringLiteral("subtitle")).toString(), QStringLiteral("Browse apps"));
    state.selectApp(QStringLiteral("a"));
    QCOMPARE(state.mainPanel(false), QStringLiteral("runner"));
  }
};

QTEST_GUILESS_MAIN(TestAppsSectionState)
#include "test_apps_section_state.moc"
