// The single-sign-on button and in-app authentication views driven through their controls:
// the SSO button of a server with a CAS provider (keyboard, accessible name, waiting overlay,
// sign-in through the test browser), and the password stage dialog of a real challenge
// (focus, wrong password line, success closes it). HALVION_SCREENSHOT_DIR saves PNGs.
#include "core/profile.h"
#include "host/command_line.h"
#include "host/icon_provider.h"
#include "host/qml_registration.h"
#include "host/shell.h"
#include "session/auth_controller.h"
#include "session/session.h"
#include "session/uia.h"
#include "support/homeserver.h"
#include "support/sso_support.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {
QString sourceDir() { return qEnvironmentVariable("HALVION_SOURCE_DIR"); }
}

class TestSsoScreens : public QObject {
  Q_OBJECT
  std::unique_ptr<QQuickView> m_view;

  void shot(const QString &name) {
    const QString dir = qEnvironmentVariable("HALVION_SCREENSHOT_DIR");
    if (!dir.isEmpty())
      QVERIFY(m_view->grabWindow().save(dir + QLatin1Char('/') + name));
  }
  bool newView() {
    m_view = std::make_unique<QQuickView>();
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(1280, 900);
    QQmlEngine *engine = m_view->engine();
    hv::host::registerQmlTypes(*engine);
    engine->removeImageProvider(QStringLiteral("icon"));
    engine->addImageProvider(QStringLiteral("icon"), new hv::host::IconProvider(sourceDir() + QStringLiteral("/resources/icons")));
    hv::host::installShell(*engine, hv::host::CommandLine{});
    return true;
  }
  bool showView() {
    if (m_view->status() != QQuickView::Ready) {
      qWarning() << m_view->errors();
      return false;
    }
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
      return false;
    m_view->requestActivate();
    (void)QTest::qWaitForWindowActive(m_view.get());
    return true;
  }
  QQuickItem *find(const char *name) { return m_view->rootObject()->findChild<QQuickItem *>(QLatin1String(name)); }
  QQuickItem *ssoButton(int i) {
    QObject *repeater = m_view->rootObject()->findChild<QObject *>(QStringLiteral("ssoButtons"));
    QQuickItem *item = nullptr;
    if (repeater)
      QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
    return item;
  }
  QString activeName() {
    QQuickItem *item = m_view->activeFocusItem();
    return item ? item->objectName() : QString();
  }
  QString accessibleName(QQuickItem *item) {
    QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
  }
  void type(const QString &text) {
    for (QChar c : text)
      QTest::keyClick(m_view.get(), c.toLatin1());
  }

private slots:
  void init() {
    bool done = false;
    QObject ctx;
    auth::clearHalvionData(&ctx, [&] { done = true; });
    QTRY_VERIFY(done);
  }
  void cleanup() { m_view.reset(); }

  void ssoButton() {
    test::CasServer cas(QStringLiteral("screenuser%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000));
    QTemporaryDir dir;
    const TestHomeserver hs = test::startSsoHomeserver(dir.path(), cas);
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
    cfg.close();
    QVERIFY(newView());
    QObject *router = m_view->engine()->singletonInstance<QObject *>(qmlTypeId("Halvion", 1, 0, "Router"));
    QTest::qWait(300);
    QMetaObject::invokeMethod(router, "navigate", Q_ARG(QString, QStringLiteral("/login")));
    QTest::qWait(200);
    m_view->setSource(QUrl::fromLocalFile(sourceDir() + QStringLiteral("/qml/auth/AuthRoute.qml")));
    QVERIFY(showView());
    auto *controller = m_view->rootObject()->findChild<auth::AuthController *>();
    QVERIFY(controller);
    QList<QUrl> opened;
    controller->setUrlOpener([&](const QUrl &u) { opened << u; });
    QTRY_VERIFY_WITH_TIMEOUT(ssoButton(0) && ssoButton(0)->isVisible(), 15000);
    QQuickItem *button = ssoButton(0);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Continue with CAS"));
    QCOMPARE(accessibleName(button), QStringLiteral("Continue with CAS"));
    // Keyboard: Tab from the password field reaches the button after "Sign In" and the link.
    QTRY_COMPARE(activeName(), QStringLiteral("loginIdentifier"));
    bool reached = false;
    for (int i = 0; i < 6 && !reached; ++i) {
      QTest::keyClick(m_view.get(), Qt::Key_Tab);
      reached = m_view->activeFocusItem() == button;
    }
    QVERIFY(reached);
    shot(QStringLiteral("auth-sso-button.png"));

    QTest::keyClick(m_view.get(), Qt::Key_Space);
    QTRY_COMPARE(controller->ssoState(), QStringLiteral("waiting"));
    QCOMPARE(opened.size(), 1);
    QTRY_COMPARE(activeName(), QStringLiteral("ssoCancel"));
    QTest::qWait(200);
    shot(QStringLiteral("auth-sso-waiting.png"));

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
    const QString other = login.body.value(QStringLiteral("device_id")).toString();
    QObject ctx;
    std::optional<uia::UIAAction> action;
    bool resolved = false;
    uia::runWithUIA(uia::authenticatedJsonRequest(hs.baseUrl(), u.accessToken, "POST",
                                                  QStringLiteral("/_matrix/client/v3/delete_devices"),
                                                  QJsonObject{{QStringLiteral("devices"), QJsonArray{other}}}, &ctx),
                    [&](uia::UIAAction a) { action = std::move(a); }, [&](const QJsonObject &) { resolved = true; },
                    [](std::optional<Error>) {});
    QTRY_VERIFY_WITH_TIMEOUT(action.has_value(), 15000);
    uia::ActionUIAState state(*action, u.userId, hs.baseUrl());

    QVERIFY(newView());
    m_view->rootContext()->setContextProperty(QStringLiteral("uiaState"), &state);
    m_view->setSource(QUrl::fromLocalFile(sourceDir() + QStringLiteral("/tests/integration/app/data/UiaHost.qml")));
    QVERIFY(showView());
    QTRY_COMPARE(activeName(), QStringLiteral("uiaPassword"));
    QCOMPARE(accessibleName(find("uiaPasswordContinue")), QStringLiteral("Continue"));
    QVERIFY(!find("uiaPasswordContinue")->isEnabled());
    type(QStringLiteral("wrong"));
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(state.errorText(), QStringLiteral("Invalid Password!"), 15000);
    QTRY_VERIFY(!state.busy());
    QTest::qWait(200);
    shot(QStringLiteral("auth-uia-password.png"));
    // Tab goes from the field to Continue, then to the cancel button of the frame.
    QQuickItem *field = find("uiaPassword");
    field->setProperty("text", QString());
    field->forceActiveFocus(Qt::TabFocusReason);
    type(u.password);
    QTest::keyClick(m_view.get(), Qt::Key_Tab);
    QCOMPARE(activeName(), QStringLiteral("uiaPasswordContinue"));
    QTest::keyClick(m_view.get(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(state.outcome(), QStringLiteral("resolved"), 15000);
    QVERIFY(resolved);
    QTRY_VERIFY(!find("uiaPasswordContinue") || !find("uiaPasswordContinue")->isVisible());
  }
};

QTEST_MAIN(TestSsoScreens)
#include "test_sso_screens.moc"
