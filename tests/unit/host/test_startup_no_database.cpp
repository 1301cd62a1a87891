// A profile that cannot hold a local database: the window shows the final missing-storage
// dialog, worded for the desktop, with its texts from the catalogue. (Its own executable: the
// broken profile must be the one this process selects.)
#include "core/profile.h"
#include "host/command_line.h"
#include "host/qml_registration.h"
#include "host/shell.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

namespace {

QString catalogueText(const QString &key) {
  QFile f(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/resources/locales/en.json"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("<no catalogue>");
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  const qsizetype dot = key.indexOf(QLatin1Char('.'));
  return root.value(key.left(dot)).toObject().value(key.mid(dot + 1)).toString(QStringLiteral("<missing>"));
}

} // namespace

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

    QQmlEngine engine;
    hv::host::registerQmlTypes(engine);
    hv::host::installShell(engine, hv::host::CommandLine{});
    QQmlComponent component(&engine);
    component.loadUrl(QUrl::fromLocalFile(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/qml/Main.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    QVERIFY2(window, qPrintable(component.errorString()));

    auto *dialog = window->findChild<QQuickItem *>(QStringLiteral("featureCheckDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->property("title").toString(), catalogueText("error.missing_browser_feature"));
    QCOMPARE(dialog->property("message").toString(), catalogueText("error.no_indexeddb_support"));
    // Final: neither the splash nor the configuration dialog comes up later.
    QTest::qWait(200);
    QVERIFY(dialog->isVisible());
    auto *splash = window->findChild<QQuickItem *>(QStringLiteral("startupSplash"));
    QVERIFY(splash && !splash->isVisible());
  }
};

QTEST_MAIN(StartupNoDatabaseTest)
#include "test_startup_no_database.moc"
