// The window's start-up screens as a person sees them: the splash while config.json loads, the
// error dialog when it is corrupt (texts from the catalogue, Retry after the file was mended),
// the messenger's failure dialog, the own permalink host installed by start-up, and where the
// secure-storage key lives.
#include "core/client_config.h"
#include "core/kv_store.h"
#include "core/profile.h"
#include "features/richtext/permalink.h"
#include "host/command_line.h"
#include "host/qml_registration.h"
#include "host/security_status.h"
#include "host/shell.h"
#include "session/secure_storage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv;

namespace {

// The text of `key` as written in the shipped catalogue file (not through the lookup, so a view
// that shows some other text cannot agree with it by accident).
QString catalogueText(const QString &key) {
  QFile f(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/resources/locales/en.json"));
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("<no catalogue>");
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  const qsizetype dot = key.indexOf(QLatin1Char('.'));
  return root.value(key.left(dot)).toObject().value(key.mid(dot + 1)).toString(QStringLiteral("<missing>"));
}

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
  std::unique_ptr<QQmlEngine> m_engine;
  std::unique_ptr<QQuickWindow> m_window;

  QQuickItem *find(const char *name) const {
    return m_window->findChild<QQuickItem *>(QString::fromLatin1(name));
  }
  bool shown(const char *name) const {
    QQuickItem *item = find(name);
    return item && item->isVisible();
  }
  void click(QQuickItem *item) {
    QVERIFY(item);
    // A control that has just appeared may not have its place yet: a click before the layout
    // pass lands on whatever stood there (under load, the other button of a confirm row).
    QVERIFY(QQuickTest::qWaitForPolish(m_window.get()));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
  }

private slots:
  void initTestCase() {
    Profile::select(QStringLiteral("startup-screens"));
    m_configPath = m_dir.filePath(QStringLiteral("config.json"));
    writeFile(m_configPath, "{ \"defaultHomeserver\": 0, ");
    // Nothing has installed the own link host before start-up runs.
    QVERIFY(richtext::ownLinkHost().isEmpty());

    host::CommandLine cl;
    cl.configPath = m_configPath;
    m_engine = std::make_unique<QQmlEngine>();
    host::registerQmlTypes(*m_engine);
    host::installShell(*m_engine, cl);
    QQmlComponent component(m_engine.get());
    component.loadUrl(QUrl::fromLocalFile(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/qml/Main.qml")));
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    QVERIFY2(m_window, qPrintable(component.errorString()));
  }

  void splashWhileTheConfigurationLoads() {
    // The load answers on a later turn of the event loop; until then the splash shows.
    QVERIFY(shown("startupSplash"));
    auto *status = find("startupStatus");
    QVERIFY(status);
    QCOMPARE(status->property("text").toString(), catalogueText("common.starting_secure_session"));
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
    QCOMPARE(dialog->property("title").toString(), catalogueText("error.client_config_load_failed"));
    QVERIFY(!dialog->property("detail").toString().isEmpty()); // the parse error, in the critical colour
    QCOMPARE(find("configContinue")->property("text").toString(), catalogueText("common.continue"));
    QCOMPARE(find("configRetry")->property("text").toString(), catalogueText("common.retry"));
  }

  void retryAfterTheFileWasMended() {
    writeFile(m_configPath, "{}");
    click(find("configRetry"));
    QTRY_VERIFY(!shown("configErrorDialog"));
    // Routing starts; the splash covers the wait for the sign-in view.
    QTRY_VERIFY(shown("startupSplash"));
    QCOMPARE(find("startupStatus")->property("text").toString(), catalogueText("common.starting_secure_session"));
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
    QQmlComponent component(m_engine.get());
    component.loadUrl(QUrl::fromLocalFile(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/qml/ImErrorBoundary.qml")));
    std::unique_ptr<QQuickItem> boundary(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(boundary, qPrintable(component.errorString()));
    // A surface that cannot be created fails the boundary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no-such-surface")));
    boundary->setProperty("source", QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("no-such-surface.qml"))));
    QTRY_VERIFY(boundary->property("failed").toBool());
    auto *dialog = boundary->findChild<QQuickItem *>(QStringLiteral("imFailureDialog"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->property("message").toString(), catalogueText("error.client_crashed"));
    QCOMPARE(boundary->findChild<QQuickItem *>(QStringLiteral("imLogout"))->property("text").toString(),
             catalogueText("common.logout"));
    QCOMPARE(boundary->findChild<QQuickItem *>(QStringLiteral("imRetry"))->property("text").toString(),
             catalogueText("common.retry"));
  }

  void cleanupTestCase() {
    m_window.reset();
    m_engine.reset();
  }
};

QTEST_MAIN(StartupScreensTest)
#include "test_startup_screens.moc"
