// The theme rule (dark on sign-in, themeMode on the messenger, "system" following the desktop
// live) and the router's guarded navigation.
#include "core/kv_store.h"
#include "core/routes.h"
#include "core/settings.h"
#include "host/router.h"
#include "host/theme_manager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::host;

// Checks how the theme is chosen and how navigation is guarded by the session. The theme rule is
// run as a plain function over a table, then through a ThemeManager that reads a real settings
// store while the application palette changes beneath it. The router tests supply their own
// session probe, so they decide what the answer is and when it arrives. The palette belongs to the
// whole application, so a change made in one test outlives it.
class ThemeRouterTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;

private slots:
  void rule_data() {
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QString>("theme");
    QTest::newRow("sign-in is dark even with light") << false << "light" << false << "hv-theme-dark";
    QTest::newRow("sign-in is dark with system light") << false << "system" << false << "hv-theme-dark";
    // The system flag contradicts the mode here and in the next row, which proves that an explicit
    // choice beats the desktop.
    QTest::newRow("light") << true << "light" << true << "hv-theme-light";
    QTest::newRow("dark") << true << "dark" << false << "hv-theme-dark";
    QTest::newRow("system dark") << true << "system" << true << "hv-theme-dark";
    QTest::newRow("system light") << true << "system" << false << "hv-theme-light";
    QTest::newRow("unknown value is dark") << true << "sepia" << false << "hv-theme-dark";
  }
  void rule() {
    QFETCH(bool, authenticated);
    QFETCH(QString, mode);
    QFETCH(bool, systemDark);
    QFETCH(QString, theme);
    QCOMPARE(themeFor(authenticated, mode, systemDark).id, theme);
  }

  void classes() {
    QCOMPARE(HvThemeDark.classes, QStringList({"hv-theme-dark", "dark", "code-theme-dark"}));
    QCOMPARE(HvThemeLight.classes, QStringList({"hv-theme-light", "light", "code-theme-light"}));
  }

  void systemSchemeFollowedLive() {
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    // The light palette must be in place before ThemeManager is built, so that its first reading
    // is light.
    QGuiApplication::setPalette(light);
    KvStore kv(m_dir.filePath("a.sqlite"));
    SettingsStore settings(kv);
    settings.setSetting(&Settings::themeMode, QStringLiteral("system"));
    ThemeManager tm(settings);
    // Without this the sign-in rule would force dark, and the light result below could not be
    // seen.
    tm.setAuthenticatedRoute(true);
    QCOMPARE(tm.themeId(), QStringLiteral("hv-theme-light"));

    QSignalSpy spy(&tm, &ThemeManager::changed);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#111111"));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
    // The palette change may reach the manager through the event loop, so the check is retried
    // instead of made once.
    QTRY_COMPARE(tm.themeId(), QStringLiteral("hv-theme-dark"));
    QVERIFY(spy.size() >= 1);

    // Monochrome follows the setting on the messenger only.
    settings.setSetting(&Settings::monochromeMode, true);
    QVERIFY(tm.monochrome());
    tm.setAuthenticatedRoute(false);
    QVERIFY(!tm.monochrome());
    QCOMPARE(tm.kind(), QStringLiteral("dark"));
  }

  void routerGuards_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("view");
    QTest::newRow("/ no session") << "/" << false << "/login" << "auth";
    QTest::newRow("/ with session") << "/" << true << "/im" << "im";
    QTest::newRow("im no session") << "/im" << false << "/login" << "auth";
    // A session turns sign-in away to /im; the query does not keep /login from being recognised.
    QTest::newRow("login with session") << "/login?username=a" << true << "/im" << "im";
    QTest::newRow("reset no session") << "/reset-password?email=a%40b" << false << "/reset-password" << "auth";
    QTest::newRow("unknown no session") << "/nowhere" << false << "/login" << "auth";
  }
  void routerGuards() {
    QFETCH(QString, target);
    QFETCH(bool, session);
    QFETCH(QString, path);
    QFETCH(QString, view);
    Router r;
    // An asynchronous session read, as the session layer answers.
    r.setSessionProbe([session](QObject *ctx, std::function<void(bool)> done) {
      QTimer::singleShot(0, ctx, [done, session] { done(session); });
    });
    r.navigate(target);
    // The probe answers on a later turn of the event loop, so the view has to be waited for; the
    // path is then compared directly.
    QTRY_COMPARE(r.view(), view);
    QCOMPARE(r.path(), path);
  }

  void searchParamsOnlyNonEmpty() {
    Router r;
    r.navigate(QStringLiteral("/login?username=alice&loginToken=&other=1"));
    QTRY_COMPARE(r.view(), QStringLiteral("auth"));
    // Two of the three parameters are gone: loginToken because it is empty, and other although it
    // has a value.
    QCOMPARE(r.searchParams(), (QVariantMap{{"username", "alice"}}));
    QCOMPARE(r.viewSource(), QStringLiteral("qrc:/qml/auth/AuthRoute.qml"));
  }

  void newerNavigationWins() {
    Router r;
    QList<std::function<void(bool)>> pending;
    // Answers are held back in call order: pending[0] belongs to /im and pending[1] to /login. The
    // indexing below relies on navigate() calling the probe before it returns.
    r.setSessionProbe([&](QObject *, std::function<void(bool)> done) { pending.append(done); });
    r.navigate(QStringLiteral("/im"));
    r.navigate(QStringLiteral("/login"));
    pending[1](false);
    QCOMPARE(r.path(), QStringLiteral("/login"));
    // Were this answer honoured, true for /im would move the path away from /login.
    pending[0](true); // the stale answer for /im arrives late and is dropped
    QCOMPARE(r.path(), QStringLiteral("/login"));
  }
};

QTEST_MAIN(ThemeRouterTest)
#include "test_theme_router.moc"
