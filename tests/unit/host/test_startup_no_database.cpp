// A profile that cannot hold a local database: the window shows the final missing-storage
// dialog, worded for the desktop, with its texts from the catalogue. (Its own executable: the
// broken profile must be the one this process selects.)
#include "core/profile.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class StartupNoDatabaseTest : public QObject {
  Q_OBJECT

private slots:
  void missingDatabaseDialog() {
    // A plain file where the profile folder should be: nothing can be created inside it (this
    // holds even for a superuser, unlike a read-only folder).
    QDir().mkpath(hv::Profile::rootDirectory());
    hv::Profile::select(QStringLiteral("no-database"));
    const QString blocked = hv::Profile::rootDirectory() + QStringLiteral("/no-database");
    QDir(blocked).removeRecursively();
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    hv::test::QmlHarness ui;
    QQuickWindow *window = ui.loadWindow(QStringLiteral("qml/Main.qml"));
    QVERIFY(window);

    auto *dialog = window->findChild<QQuickItem *>(QStringLiteral("featureCheckDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->property("title").toString(), hv::test::catalogueText("error.missing_browser_feature"));
    QCOMPARE(dialog->property("message").toString(), hv::test::catalogueText("error.no_indexeddb_support"));
    // Final: neither the splash nor the configuration dialog comes up later.
    QTest::qWait(200);
    QVERIFY(dialog->isVisible());
    auto *splash = window->findChild<QQuickItem *>(QStringLiteral("startupSplash"));
    QVERIFY(splash && !splash->isVisible());
  }
};

QTEST_MAIN(StartupNoDatabaseTest)
#include "test_startup_no_database.moc"
