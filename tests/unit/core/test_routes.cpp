// Route guards, the after-login redirect path, search parameters, app paths from hrefs, and
// the ScreenSize breakpoints.
#include "core/kv_store.h"
#include "core/routes.h"
#include "core/screen_size.h"

#include <QSignalSpy>
#include <QtTest>

using namespace hv;

// Checks how a path and the login state lead to a view or a redirect, along with the helpers that
// build and take apart paths and the width classes of the window. resolveRoute() returns its
// decision but may also leave a path in SessionStore, which the tests read back with
// getAfterLoginRedirectPath(). That store is shared by the whole process, so it is cleared before
// each test and data row. The remaining tests compare plain results and need no setup.
Q_DECLARE_METATYPE(std::optional<QString>)

class RoutesTest : public QObject {
  Q_OBJECT
private slots:
  void init() { SessionStore::instance().clear(); }

  void guards_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("redirect"); // empty: no redirect
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("storedAfterLogin"); // "<none>" when nothing stored
    // A row names either a redirect or a view: wherever a redirect is expected, the view is None.
    const int none = int(RouteView::None), auth = int(RouteView::Auth), im = int(RouteView::Im);
    QTest::newRow("/ without session stores / and goes to login") << "/" << false << "/login" << none << "/";
    QTest::newRow("/ with session goes to im, stores nothing") << "/" << true << "/im" << none << "<none>";
    QTest::newRow("login without session") << "/login" << false << "" << auth << "<none>";
    QTest::newRow("login with session") << "/login" << true << "/im" << none << "<none>";
    QTest::newRow("reset without session") << "/reset-password" << false << "" << auth << "<none>";
    QTest::newRow("reset with session") << "/reset-password" << true << "/im" << none << "<none>";
    // Only "/" stores a return path. Going straight to /im without a session leads to the login
    // page and stores nothing.
    QTest::newRow("im without session") << "/im" << false << "/login" << none << "<none>";
    QTest::newRow("im with session") << "/im" << true << "" << im << "<none>";
    QTest::newRow("below im with session") << "/im/settings" << true << "" << im << "<none>";
    // "/imposter" begins with the text "/im", so a plain prefix test would let it in. The match
    // has to end at a path segment, as "/im/settings" does.
    QTest::newRow("prefix that is not im") << "/imposter" << true << "/im" << none << "<none>";
    QTest::newRow("unknown without session") << "/elsewhere" << false << "/login" << none << "<none>";
    QTest::newRow("unknown with session") << "/elsewhere" << true << "/im" << none << "<none>";
  }
  void guards() {
    QFETCH(QString, path);
    QFETCH(bool, session);
    QFETCH(QString, redirect);
    QFETCH(int, view);
    QFETCH(QString, storedAfterLogin);
    // This call does the storing, so it must come before the stored path is read. Both path
    // arguments get the same text, so the rows do not tell them apart.
    const RouteDecision d = resolveRoute(path, path, session);
    QCOMPARE(d.redirectTo.value_or(QString()), redirect);
    QCOMPARE(int(d.view), view);
    QCOMPARE(getAfterLoginRedirectPath().value_or(QStringLiteral("<none>")), storedAfterLogin);
  }

  // Paths that contain login, register or reset-password are not kept, as returning there after a
  // login would lead away from the app. "/x/login?next=1" shows that the word need not come first.
  // For other paths the query is kept too.
  void afterLoginPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stored");
    QTest::newRow("plain") << "/im" << true;
    QTest::newRow("with query") << "/im?room=!a:b" << true;
    QTest::newRow("login") << "/login" << false;
    QTest::newRow("login inside") << "/x/login?next=1" << false;
    QTest::newRow("register") << "/register" << false;
    QTest::newRow("reset") << "/reset-password?email=a" << false;
  }
  void afterLoginPath() {
    QFETCH(QString, path);
    QFETCH(bool, stored);
    setAfterLoginRedirectPath(path);
    QCOMPARE(getAfterLoginRedirectPath().has_value(), stored);
    // Reading an optional without a value is undefined behaviour, hence the guard.
    if (stored)
      QCOMPARE(*getAfterLoginRedirectPath(), path);
    // Runs for the rows that stored nothing as well, so deleting an absent path must work.
    deleteAfterLoginRedirectPath();
    QVERIFY(!getAfterLoginRedirectPath().has_value());
  }

  void loginSearch() {
    const auto p = loginSearchParams(QUrlQuery(QStringLiteral("username=alice&email=&loginToken=")));
    QCOMPARE(p.username, std::optional<QString>(QStringLiteral("alice")));
    // A parameter that is present but empty, like "email=", counts as absent.
    QVERIFY(!p.email.has_value());
    QVERIFY(!p.loginToken.has_value());
    // Values must be fully decoded: %2B comes back as a plus sign here, and %40 as @ below.
    const auto t = loginSearchParams(QUrlQuery(QStringLiteral("loginToken=abc%2B1")));
    QCOMPARE(t.loginToken, std::optional<QString>(QStringLiteral("abc+1")));
    QCOMPARE(resetPasswordSearchParams(QUrlQuery(QStringLiteral("email=a%40b.c"))).email,
             std::optional<QString>(QStringLiteral("a@b.c")));
    QCOMPARE(getLoginPath(), QStringLiteral("/login"));
  }

  // The base decides where the path is read from: with a # in it the fragment counts, otherwise
  // the path and query of the href.
  void appPath_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected");
    QTest::newRow("path routing, root") << "halvion://app/" << "halvion://app/" << "/";
    QTest::newRow("path routing, deep") << "halvion://app/" << "halvion://app/im?x=1" << "/im?x=1";
    QTest::newRow("hash routing, root basename") << "halvion://app/#/" << "halvion://app/#/im" << "/im";
    // The basename is cut off the fragment, so "/web/login" under "/web" leaves "/login".
    QTest::newRow("hash routing, basename") << "halvion://app/#/web" << "halvion://app/#/web/login" << "/login";
    QTest::newRow("hash routing, extra slashes") << "halvion://app/#/" << "halvion://app/#///im" << "/im";
    QTest::newRow("hash routing, no fragment") << "halvion://app/#/" << "halvion://app/" << "/";
  }
  void appPath() {
    QFETCH(QString, base);
    QFETCH(QString, href);
    QFETCH(QString, expected);
    QCOMPARE(getAppPathFromHref(base, href), expected);
  }

  // Called without a config, the function uses path routing. With hash routing the basename
  // follows the #, and without a basename a single slash stands there.
  void originBase() {
    QCOMPARE(getOriginBaseUrl(), QStringLiteral("halvion://app/"));
    RoutingConfig hash;
    hash.hash = true;
    hash.basename = QStringLiteral("/web");
    QCOMPARE(getOriginBaseUrl(hash), QStringLiteral("halvion://app/#/web"));
    hash.basename.reset();
    QCOMPARE(getOriginBaseUrl(hash), QStringLiteral("halvion://app/#/"));
  }

  // Each breakpoint belongs to the smaller class: 1124 is still Tablet and 750 still Mobile, while
  // one more gives the next larger class.
  void screenSize_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("size");
    QTest::newRow("wide") << 1280.0 << "Desktop";
    QTest::newRow("just above tablet breakpoint") << 1125.0 << "Desktop";
    QTest::newRow("at tablet breakpoint") << 1124.0 << "Tablet";
    QTest::newRow("just above mobile breakpoint") << 751.0 << "Tablet";
    QTest::newRow("at mobile breakpoint") << 750.0 << "Mobile";
    QTest::newRow("narrow") << 420.0 << "Mobile";
  }
  void screenSize() {
    QFETCH(double, width);
    QFETCH(QString, size);
    QCOMPARE(screenSizeName(screenSizeForWidth(width)), size);
  }

  void screenSizeModelSignalsOnlyOnClassChange() {
    ScreenSizeModel m;
    QSignalSpy spy(&m, &ScreenSizeModel::screenSizeChanged);
    // Even the first width gives no signal, so a new model must already start as Desktop, the
    // class of both 1300 and 1200.
    m.setWidth(1300);
    m.setWidth(1200);
    QCOMPARE(spy.size(), 0);
    // 900 lies between the breakpoints 750 and 1124, so the class changes to Tablet and the first
    // signal comes. 400 below gives the second.
    m.setWidth(900);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(m.screenSizeText(), QStringLiteral("Tablet"));
    m.setWidth(400);
    QVERIFY(m.isMobile());
    QCOMPARE(spy.size(), 2);
  }
};

QTEST_GUILESS_MAIN(RoutesTest)
#include "test_routes.moc"
