// The window's start-up screens as a person sees them: the splash while config.json loads, the
// error dialog when it is corrupt (texts from the catalogue, Retry after the file was mended),
// the messenger's failure dialog, the own permalink host installed by start-up, and where the
// secure-storage key lives.
#include "core/client_config.h"
#include "core/kv_store.h"
#include "core/profile.h"
#include "features/richtext/permalink.h"
#include "host/command_line.h"
#include "host/security_status.h"
#include "session/secure_storage.h"
#include "support/qml_harness.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv;

namespace {

void writeFile(const QString &path, const QByteArray &content) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
}

} // namespace

class StartupScreensTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  QString m_configPath;
  test::QmlHarness m_ui;

  QQuickItem *find(const char *name) const { return m_ui.find(QString::fromLatin1(name)); }
  // The window is never shown here, so items have no size: visible is what counts.
  bool shown(const char *name) const {
    QQuickItem *item = find(name);
    return item && item->isVisible();
  }
  void click(QQuickItem *item) { QVERIFY(m_ui.click(item)); }

private slots:
  void initTestCase() {
    Profile::select(QStringLiteral("startup-screens"));
    m_configPath = m_dir.filePath(QStringLiteral("config.json"));
    writeFile(m_configPath, "{ \"defaultHomeserver\": 0, ");
    // Nothing has installed the own link host before start-up runs.
    QVERIFY(richtext::ownLinkHost().isEmpty());

    host::CommandLine cl;
    cl.configPath = m_configPath;
    test::HarnessSetup setup;
    setup.shell = cl;
    m_ui.setSetup(setup);
    QVERIFY(m_ui.loadWindow(QStringLiteral("qml/Main.qml")));
  }

  void splashWhileTheConfigurationLoads() {
    // The load answers on a later turn of the event loop; until then the splash shows.
    QVERIFY(shown("startupSplash"));
    auto *status = find("startupStatus");
    QVERIFY(status);
    QCOMPARE(status->property("text").toString(), test::catalogueText("common.starting_secure_session"));
    QVERIFY(!shown("configErrorDialog"));
  }

  void startupInstallsTheOwnLinkHost() {
    const QUrl base(getMatrixLinkBase());
    QVERIFY(!base.host().isEmpty());
    QString expected = base.host();
    if (base.port() != -1)
      expected += QLatin1Char(':') + QString::number(base.port());
    QCOMPARE(richtext::ownLinkHost(), expected);
    // And a link of that host is understood as a user permalink.
    const auto user = richtext::parseMatrixToUser(getMatrixLinkUser(QStringLiteral("@alice:example.org")));
    QVERIFY(user.has_value());
    QCOMPARE(*user, QStringLiteral("@alice:example.org"));
  }

  void corruptConfigurationShowsTheDialog() {
    QTRY_VERIFY(shown("configErrorDialog"));
    QVERIFY(!shown("startupSplash"));
    auto *dialog = find("configErrorDialog");
    QCOMPARE(dialog->property("title").toString(), test::catalogueText("error.client_config_load_failed"));
    QVERIFY(!dialog->property("detail").toString().isEmpty()); // the parse error, in the critical colour
    QCOMPARE(find("configContinue")->property("text").toString(), test::catalogueText("common.continue"));
    QCOMPARE(find("configRetry")->property("text").toString(), test::catalogueText("common.retry"));
  }

  void retryAfterTheFileWasMended() {
    writeFile(m_configPath, "{}");
    click(find("configRetry"));
    QTRY_VERIFY(!shown("configErrorDialog"));
    // Routing starts; the splash covers the wait for the sign-in view.
    QTRY_VERIFY(shown("startupSplash"));
    QCOMPARE(find("startupStatus")->property("text").toString(), test::catalogueText("common.starting_secure_session"));
  }

  void securityStatusFollowsTheKey() {
    KvStore kv(m_dir.filePath(QStringLiteral("security.sqlite")));
    secure::StorageKeyOptions options;
    options.useKeyring = false;
    options.keyFilePath = m_dir.filePath(QStringLiteral("secure-storage.key"));
    options.lockFilePath = m_dir.filePath(QStringLiteral("secure-storage.key.lock"));
    secure::SecureStorage storage(kv, options);
    host::SecurityStatus status(storage);
    QCOMPARE(status.keyLocation(), QStringLiteral("unknown"));
    QVERIFY(!status.keyInFile());
    QVERIFY(!status.keyInKeyring());

    QSignalSpy changed(&status, &host::SecurityStatus::changed);
    bool stored = false;
    storage.setSecureItem(QStringLiteral("probe"), QStringLiteral("value"), this, [&](Result<Unit> r) { stored = r.ok(); });
    QTRY_VERIFY(stored);
    QVERIFY(changed.size() >= 1);
    QCOMPARE(status.keyLocation(), QStringLiteral("file"));
    QVERIFY(status.keyInFile());
    QVERIFY(!status.keyInKeyring());
  }

  void messengerFailureDialog() {
    QQmlComponent component(&m_ui.engine());
    component.loadUrl(QUrl::fromLocalFile(test::sourceDir() + QStringLiteral("/qml/ImErrorBoundary.qml")));
    std::unique_ptr<QQuickItem> boundary(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(boundary, qPrintable(component.errorString()));
    // A surface that cannot be created fails the boundary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no-such-surface")));
    boundary->setProperty("source", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("no-such-surface.qml"))));
    QTRY_VERIFY(boundary->property("failed").toBool());
    auto *dialog = boundary->findChild<QQuickItem *>(QStringLiteral("imFailureDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->property("message").toString(), test::catalogueText("error.client_crashed"));
    QCOMPARE(boundary->findChild<QQuickItem *>(QStringLiteral("imLogout"))->property("text").toString(),
             test::catalogueText("common.logout"));
    QCOMPARE(boundary->findChild<QQuickItem *>(QStringLiteral("imRetry"))->property("text").toString(),
             test::catalogueText("common.retry"));
  }

  // A view inside the running surface that cannot be built (here a loader's component with an
  // unknown type) fails the whole surface; a passing warning does not.
  void messengerRuntimeFailure() {
    writeFile(m_dir.filePath(QStringLiteral("broken-view.qml")), "import QtQuick\nItem { NoSuchViewType {} }\n");
    writeFile(m_dir.filePath(QStringLiteral("running-surface.qml")),
              "import QtQuick\n"
              "Item {\n"
              "  property bool late: false\n"
              "  function warn() { console.warn(\"passing warning\"); }\n"
              "  Loader { objectName: \"lateView\"; source: parent.late ? \"broken-view.qml\" : \"\" }\n"
              "}\n");
    QQmlComponent component(&m_ui.engine());
    component.loadUrl(QUrl::fromLocalFile(test::sourceDir() + QStringLiteral("/qml/ImErrorBoundary.qml")));
    std::unique_ptr<QQuickItem> boundary(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(boundary, qPrintable(component.errorString()));
    boundary->setProperty("source", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("running-surface.qml"))));
    QTRY_VERIFY(boundary->property("surface").value<QQuickItem *>());
    auto *surface = boundary->property("surface").value<QQuickItem *>();
    QObject *startup = m_ui.engine().singletonInstance<QObject *>(qmlTypeId("Halvion", 1, 0, "Startup"));
    QVERIFY(startup);
    QTRY_VERIFY(startup->property("imSurfaceActive").toBool());
    QVERIFY(QMetaObject::invokeMethod(surface, "warn"));
    QVERIFY(!boundary->property("failed").toBool());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchViewType is not a type")));
    surface->setProperty("late", true);
    QTRY_VERIFY(boundary->property("failed").toBool());
    auto *dialog = boundary->findChild<QQuickItem *>(QStringLiteral("imFailureDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!startup->property("imSurfaceActive").toBool());
  }

  void cleanupTestCase() { m_ui.reset(); }
};

QTEST_MAIN(StartupScreensTest)
#include "test_startup_screens.moc"
