// The single-sign-on button and in-app authentication views driven through their controls:
// the SSO button of a server with a CAS provider (keyboard, accessible name, waiting overlay,
// sign-in through the test browser), and the password stage dialog of a real challenge
// (focus, wrong password line, success closes it). HALVION_SCREENSHOT_DIR saves PNGs.
#include "core/profile.h"
#include "session/auth_controller.h"
#include "session/session.h"
#include "session/uia.h"
#include "support/homeserver.h"
#include "support/qml_harness.h"
#include "support/sso_support.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

// Drives the sign-in route and a password confirmation dialog with key events, checking focus and
// accessible names on the way. ssoButton starts its own homeserver tied to a CAS server, catches
// the URL the controller wants to open and fetches it with test::browse, so the sign-in completes
// without a desktop browser. passwordStageDialog takes a live challenge from the environment's
// homeserver and hands it to QML as a context property. Both use the one harness in m_ui: init
// clears the stored data before each test and cleanup resets the harness afterwards.
class TestSsoScreens : public QObject {
  Q_OBJECT
  test::QmlHarness m_ui;

  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }
  QQuickItem *find(const char *name) { return m_ui.find(QLatin1String(name)); }
  // Asks the repeater for its delegate through the meta-object system. The result is null while
  // the repeater or the delegate at that index does not exist, so callers poll and test it before
  // use.
  QQuickItem *ssoButton(int i) {
    QObject *repeater = m_ui.findObject(QStringLiteral("ssoButtons"));
    QQuickItem *item = nullptr;
    if (repeater)
      QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
    return item;
  }
  QString activeName() { return m_ui.activeName(); }
  QString accessibleName(QQuickItem *item) { return test::accessibleName(item); }
  void type(const QString &text) { m_ui.type(text); }
  QWindow *window() { return m_ui.window(); }

private slots:
  void init() {
    bool done = false;
    QObject ctx;
    // Clearing finishes through a callback, so the test may not begin until done is set; otherwise
    // it could start on data of the previous one.
    auth::clearHalvionData(&ctx, [&] { done = true; });
    QTRY_VERIFY(done);
  }
  void cleanup() { m_ui.reset(); }

  void ssoButton() {
    // The last six digits of the millisecond clock make the name differ between runs:
    // 1700000123456 gives screenuser123456.
    test::CasServer cas(QStringLiteral("screenuser%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000));
    QTemporaryDir dir;
    const TestHomeserver hs = test::startSsoHomeserver(dir.path(), cas);
    // A failed QVERIFY returns from the function at once, so the stop sits in a destructor. Locals
    // are destroyed in reverse order, which stops the server before its directory is removed and
    // the CAS server goes away.
    struct Stop {
      const TestHomeserver &hs;
      ~Stop() { hs.stop(); }
    } stopAtEnd{hs};
    QVERIFY(hs.isValid());
    QFile cfg(Profile::path(QStringLiteral("config.json")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(QJsonDocument(QJsonObject{{QStringLiteral("homeserver"),
                                         QJsonObject{{QStringLiteral("options"), QJsonArray{hs.baseUrl()}},
                                                     {QStringLiteral("allowed"), QJsonArray{hs.baseUrl()}},
                                                     {QStringLiteral("allowCustom"), false}}}})
                  .toJson());
    // Closing flushes the configuration to disk before the view is loaded.
    cfg.close();
    m_ui.reset();
    QObject *router = m_ui.singleton("Router");
    QTest::qWait(300);
    // The route is set before AuthRoute.qml is loaded, so the view finds /login from the start.
    QMetaObject::invokeMethod(router, "navigate", Q_ARG(QString, QStringLiteral("/login")));
    QTest::qWait(200);
    QVERIFY(m_ui.load(QStringLiteral("qml/auth/AuthRoute.qml"), QSize(1280, 900)));
    QVERIFY(m_ui.show());
    auto *controller = m_ui.root()->findChild<auth::AuthController *>();
    QVERIFY(controller);
    QList<QUrl> opened;
    // Must be in place before the button is pressed, so that the URL lands in the list instead of
    // a browser.
    controller->setUrlOpener([&](const QUrl &u) { opened << u; });
    QTRY_VERIFY_WITH_TIMEOUT(ssoButton(0) && ssoButton(0)->isVisible(), 15000);
    QQuickItem *button = ssoButton(0);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Continue with CAS"));
    QCOMPARE(accessibleName(button), QStringLiteral("Continue with CAS"));
    // Keyboard: Tab from the password field reaches the button after "Sign In" and the link.
    QTRY_COMPARE(activeName(), QStringLiteral("loginIdentifier"));
    bool reached = false;
    // Stops at the first Tab that lands on the button; the limit of six turns a broken focus chain
    // into a failure instead of an endless loop.
    for (int i = 0; i < 6 && !reached; ++i) {
      QTest::keyClick(window(), Qt::Key_Tab);
      reached = m_ui.window()->activeFocusItem() == button;
    }
    QVERIFY(reached);
    shot(QStringLiteral("auth-sso-button.png"));

    QTest::keyClick(window(), Qt::Key_Space);
    QTRY_COMPARE(controller->ssoState(), QStringLiteral("waiting"));
    QCOMPARE(opened.size(), 1);
    QTRY_COMPARE(activeName(), QStringLiteral("ssoCancel"));
    QTest::qWait(200);
    shot(QStringLiteral("auth-sso-waiting.png"));

    // Plays the browser's part by following the recorded URL. The session is then awaited, because
    // the controller finishes the sign-in asynchronously.
    QCOMPARE(test::browse(opened.at(0)).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(session::getFallbackSession().has_value(), 20000);
    QTRY_COMPARE(router->property("path").toString(), QStringLiteral("/im"));
  }

  void passwordStageDialog() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    QVERIFY(hs.isValid());
    const TestUser u = hs.registerUser(QStringLiteral("uiascreen"));
    const auto login = test::requestJson(
        "POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/login"),
        QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                    {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                               {QStringLiteral("user"), u.localpart}}},
                    {QStringLiteral("password"), u.password}});
    // The login above created a second device, and this is its ID. Deleting it is the request that
    // the server guards with a password challenge.
    const QString other = login.body.value(QStringLiteral("device_id")).toString();
    QObject ctx;
    std::optional<uia::UIAAction> action;
    bool resolved = false;
    // The first callback delivers the challenge and the second runs once the request has gone
    // through. The action must have arrived before it is dereferenced for the state below.
    uia::runWithUIA(uia::authenticatedJsonRequest(hs.baseUrl(), u.accessToken, "POST",
                                                  QStringLiteral("/_matrix/client/v3/delete_devices"),
                                                  QJsonObject{{QStringLiteral("devices"), QJsonArray{other}}}, &ctx),
                    [&](uia::UIAAction a) { action = std::move(a); }, [&](const QJsonObject &) { resolved = true; },
                    [](std::optional<Error>) {});
    QTRY_VERIFY_WITH_TIMEOUT(action.has_value(), 15000);
    uia::ActionUIAState state(*action, u.userId, hs.baseUrl());

    m_ui.reset();
    // Set before the load, so that bindings to uiaState resolve when the QML is created.
    m_ui.engine().rootContext()->setContextProperty(QStringLiteral("uiaState"), &state);
    QVERIFY(m_ui.load(QStringLiteral("tests/integration/app/data/UiaHost.qml"), QSize(1280, 900)));
    QVERIFY(m_ui.show());
    QTRY_COMPARE(activeName(), QStringLiteral("uiaPassword"));
    QCOMPARE(accessibleName(find("uiaPasswordContinue")), QStringLiteral("Continue"));
    // With nothing typed yet, Continue must be disabled.
    QVERIFY(!find("uiaPasswordContinue")->isEnabled());
    type(QStringLiteral("wrong"));
    QTest::keyClick(window(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(state.errorText(), QStringLiteral("Invalid Password!"), 15000);
    // The second attempt has to wait until the rejected one is finished. The same state object
    // serves both, so a wrong password must not end the flow.
    QTRY_VERIFY(!state.busy());
    QTest::qWait(200);
    shot(QStringLiteral("auth-uia-password.png"));
    // Tab goes from the field to Continue, then to the cancel button of the frame.
    QQuickItem *field = find("uiaPassword");
    // Without clearing, the right password would be appended to "wrong". Focus is put back on the
    // field because typing goes to the focused item.
    field->setProperty("text", QString());
    field->forceActiveFocus(Qt::TabFocusReason);
    type(u.password);
    QTest::keyClick(window(), Qt::Key_Tab);
    QCOMPARE(activeName(), QStringLiteral("uiaPasswordContinue"));
    // The first attempt was submitted with Return, this one through the button, so both ways are
    // covered.
    QTest::keyClick(window(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(state.outcome(), QStringLiteral("resolved"), 15000);
    QVERIFY(resolved);
    // The dialog counts as closed whether its button was destroyed or only hidden.
    QTRY_VERIFY(!find("uiaPasswordContinue") || !find("uiaPasswordContinue")->isVisible());
  }
};

// Loading windows and sending key events needs a GUI application object, which this macro creates.
QTEST_MAIN(TestSsoScreens)
#include "test_sso_screens.moc"
