// The sign-in screens driven through their controls against real Synapse servers: keyboard
// order and accessible names, the error line, the rate-limit countdown on the button, and the
// password reset through Synapse's e-mail (a loopback SMTP sink receives the mail and the test
// follows its link). With HALVION_SCREENSHOT_DIR set, each state is saved as a PNG.
#include "core/client_config.h"
#include "core/kv_store.h"
#include "core/profile.h"
#include "session/auth_controller.h"
#include "session/password_reset_controller.h"
#include "session/session.h"
#include "support/homeserver.h"
#include "support/qml_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {

// A minimal SMTP server on loopback that keeps every message it is given.
class SmtpSink : public QTcpServer {
public:
  // Each entry is one message as it came over the wire, without the closing dot line; line ends
  // are still CRLF and the content is still transfer-encoded, so readers go through decodeMail.
  QList<QByteArray> messages;
  SmtpSink() {
    // No port is given, so the system picks a free one; the test reads it back with serverPort()
    // for the homeserver's configuration.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = nextPendingConnection()) {
        // State of this one connection: whether a message body is being received, and the bytes
        // not yet consumed. The readyRead lambda shares ownership, so both live as long as the
        // connection to the socket does.
        auto data = std::make_shared<bool>(false);
        auto buffer = std::make_shared<QByteArray>();
        // In SMTP the server speaks first; the client sends nothing until it has this greeting.
        s->write("220 sink ESMTP\r\n");
        connect(s, &QTcpSocket::readyRead, s, [this, s, data, buffer] {
          *buffer += s->readAll();
          // One readyRead may bring half a command or several at once. The loop handles whatever
          // is complete and returns on a partial line or body, which stays in the buffer for the
          // next signal.
          while (true) {
            if (*data) {
              // A body ends with a line holding a single dot. For "Hi\r\n.\r\n" the match is at 2:
              // "Hi" is stored and 2 + 5 = 7 bytes are removed, so a command that follows starts
              // at the front of the buffer.
              const qsizetype end = buffer->indexOf("\r\n.\r\n");
              if (end < 0)
                return;
              messages.append(buffer->left(end));
              buffer->remove(0, end + 5);
              *data = false;
              s->write("250 OK\r\n");
              continue;
            }
            const qsizetype nl = buffer->indexOf("\r\n");
            if (nl < 0)
              return;
            // Verbs may come in any case. The upper-cased copy is only compared, never stored, so
            // addresses lose nothing that matters here.
            const QByteArray line = buffer->left(nl).toUpper();
            buffer->remove(0, nl + 2);
            // "250-" announces another line and "250 " is the last one. Neither STARTTLS nor AUTH
            // is offered, so the client has to deliver in plain text and without a login.
            if (line.startsWith("EHLO"))
              s->write("250-sink\r\n250 8BITMIME\r\n");
            else if (line.startsWith("DATA")) {
              *data = true;
              s->write("354 go ahead\r\n");
            } else if (line.startsWith("QUIT")) {
              s->write("221 bye\r\n");
              // Closes only after the pending reply has been written.
              s->disconnectFromHost();
            } else
              s->write("250 OK\r\n");
          }
        });
      }
    });
  }
};

// Expects LF line ends, which decodeMail has already made. An "=" without two hex digits after it
// is kept as it stands.
QByteArray decodeQuotedPrintable(QByteArray in) {
  // Soft line breaks go first, as one can split a link or sit between two escapes.
  in.replace("=\n", "");
  QByteArray out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    // For "a=3Db" the "=" at 1 is followed by "3D", which is 61, again "="; i moves to 3, the loop
    // steps to "b", and the result is "a=b". Links in mail need this, since their query strings
    // contain "=".
    if (in[i] == '=' && i + 2 < in.size()) {
      bool ok = false;
      const int v = in.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out.append(char(v));
        i += 2;
        continue;
      }
    }
    out.append(in[i]);
  }
  return out;
}

// The text of every part of a MIME message, decoded (base64 or quoted-printable).
QByteArray decodeMail(const QByteArray &raw) {
  QByteArray text = raw;
  text.replace("\r\n", "\n");
  QByteArray out;
  // Parts begin after lines that start with "--" (the boundary).
  qsizetype pos = 0;
  // Cuts the text at each "\n--"; pos becomes -1 after the last piece and ends the loop. The 3
  // skipped characters are the marker itself, so a piece starts with the rest of the boundary
  // line, which then counts as part of its headers.
  while (pos >= 0) {
    const qsizetype next = text.indexOf("\n--", pos);
    const QByteArray part = text.mid(pos, next < 0 ? -1 : next - pos);
    pos = next < 0 ? -1 : next + 3;
    // The first blank line separates headers from content. Pieces without one, such as the rest of
    // the closing boundary, carry no text and are skipped.
    const qsizetype body = part.indexOf("\n\n");
    if (body < 0)
      continue;
    const QByteArray content = part.mid(body + 2);
    // Only the headers are searched, in lower case, so body text cannot choose the decoder.
    // fromBase64 skips the line breaks inside the content.
    if (part.left(body).toLower().contains("content-transfer-encoding: base64"))
      out += QByteArray::fromBase64(content) + '\n';
    else
      out += decodeQuotedPrintable(content) + '\n';
  }
  return out;
}

} // namespace

// Each test starts signed out: init clears the stored data, showRoute writes a configuration and
// loads the screen, and the test then types, presses keys and reads the controllers found below
// the root item.
class TestAuthScreens : public QObject {
  Q_OBJECT
  test::QmlHarness m_ui;
  // Null until showRoute has run, and fetched again there after each harness reset.
  QObject *m_router = nullptr;

  // Shows the sign-in route for `path` with a configuration that offers `baseUrl`.
  QQuickItem *showRoute(const QString &baseUrl, const QString &path) {
    // The start-up reads config.json from the profile, as the program does.
    QFile cfg(Profile::path(QStringLiteral("config.json")));
    if (!cfg.open(QIODevice::WriteOnly))
      return nullptr;
    // Both lists hold just this server and custom ones are off, so the screen can talk to no other
    // homeserver.
    cfg.write(QJsonDocument(QJsonObject{{QStringLiteral("homeserver"),
                                         QJsonObject{{QStringLiteral("options"), QJsonArray{baseUrl}},
                                                     {QStringLiteral("allowed"), QJsonArray{baseUrl}},
                                                     {QStringLiteral("allowCustom"), false}}}})
                  .toJson());
    // Closing flushes the file, which has to be complete before the restarted harness reads it.
    cfg.close();
    m_ui.reset();
    m_router = m_ui.singleton("Router");
    QTest::qWait(300);
    // The route is set before AuthRoute.qml is loaded, so the screen finds its path and query in
    // place when it is created.
    QMetaObject::invokeMethod(m_router, "navigate", Q_ARG(QString, path));
    QTest::qWait(200);
    if (!m_ui.load(QStringLiteral("qml/auth/AuthRoute.qml"), QSize(1280, 900)) || !m_ui.show())
      return nullptr;
    return m_ui.root();
  }
  QQuickItem *find(const char *name) { return m_ui.find(QLatin1String(name)); }
  // QVERIFY2 returns from this helper only: a failure marks the test as failed, but the calling
  // test runs on. The same holds for shot.
  void typeInto(const char *name, const QString &text) { QVERIFY2(m_ui.typeInto(QLatin1String(name), text), name); }
  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }
  QString accessibleName(const char *name) { return m_ui.accessibleName(QLatin1String(name)); }
  QString buttonText() { return find("loginSubmit")->property("text").toString(); }
  QString activeName() { return m_ui.activeName(); }
  QWindow *window() { return m_ui.window(); }

private slots:
  void init() {
    bool done = false;
    QObject ctx;
    // The clearing reports back through a callback, so the event loop has to run until done is
    // set; only then may the test write its own config.json.
    auth::clearHalvionData(&ctx, [&] { done = true; });
    QTRY_VERIFY(done);
  }
  // Also runs after a failed test, so no screen is left over when the next init clears the data.
  void cleanup() { m_ui.reset(); }

  void keyboardAndErrorLine() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    QVERIFY(hs.isValid());
    const TestUser u = hs.registerUser(QStringLiteral("screen"));
    QVERIFY(showRoute(hs.baseUrl(), QStringLiteral("/login")));
    QTRY_VERIFY_WITH_TIMEOUT(find("loginIdentifier"), 10000);
    shot(QStringLiteral("auth-signin.png"));
    // Reading order by Tab: identifier, password, then the button (the show/hide toggle is skipped).
    QTRY_COMPARE(activeName(), QStringLiteral("loginIdentifier"));
    QTest::keyClick(window(), Qt::Key_Tab);
    QCOMPARE(activeName(), QStringLiteral("loginPassword"));
    // Accessible names and roles of the controls.
    QCOMPARE(accessibleName("loginIdentifier"), QStringLiteral("Username, Matrix ID or email"));
    QCOMPARE(accessibleName("loginSubmit"), QStringLiteral("Sign In"));
    // Accessible.role is an attached property, which property() cannot reach; QQmlProperty
    // resolves the name through the item's own QML context.
    QCOMPARE(QQmlProperty(find("loginSubmit"), QStringLiteral("Accessible.role"), qmlContext(find("loginSubmit"))).read().toInt(),
             int(QAccessible::Button));
    QCOMPARE(QQmlProperty(find("loginPassword"), QStringLiteral("Accessible.role"), qmlContext(find("loginPassword"))).read().toInt(),
             int(QAccessible::EditableText));
    // With both fields empty there is nothing to submit; the button must become enabled once both
    // are filled.
    QVERIFY(!find("loginSubmit")->isEnabled());

    typeInto("loginIdentifier", u.localpart);
    typeInto("loginPassword", QStringLiteral("not-the-password"));
    QVERIFY(find("loginSubmit")->isEnabled());
    QTest::keyClick(window(), Qt::Key_Return);
    auto *controller = m_ui.root()->findChild<auth::AuthController *>();
    QVERIFY(controller);
    QTRY_COMPARE_WITH_TIMEOUT(controller->errorText(), QStringLiteral("Invalid username or password."), 15000);
    // The plain label also shows that this failure started no countdown.
    QCOMPARE(buttonText(), QStringLiteral("Sign In"));
    // The typed identifier stays.
    QCOMPARE(find("loginIdentifier")->property("text").toString(), u.localpart);
    shot(QStringLiteral("auth-error.png"));
    // In a short window the card with its error line scrolls, and the footer link that takes
    // the keyboard focus is brought fully into view.
    m_ui.window()->resize(1280, 640);
    QTRY_VERIFY(find("authScrollBar") && find("authScrollBar")->isVisible());
    QQuickItem *footer = find("authPoweredBy");
    QVERIFY(footer);
    // The Tab reason makes this count as keyboard focus, the case in which the link must be
    // scrolled into view.
    footer->forceActiveFocus(Qt::TabFocusReason);
    // The lambda is called anew on each retry, as scrolling may take a few frames. In a window 640
    // high, a link 20 high at y 630 ends at 650 and fails; at 610 it ends at 630 and passes.
    QTRY_VERIFY([&] {
      const QRectF r = footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
      return r.top() >= 0 && r.bottom() <= m_ui.window()->height();
    }());
    QVERIFY(!m_ui.accessibleName(QStringLiteral("authScrollBar")).isEmpty());
    shot(QStringLiteral("auth-error-short-window.png"));
    m_ui.window()->resize(1280, 900);

    typeInto("loginPassword", u.password);
    QTest::keyClick(window(), Qt::Key_Return);
    // The stored session is the proof of a sign-in; the route change is checked after it.
    QTRY_VERIFY_WITH_TIMEOUT(session::getFallbackSession().has_value(), 15000);
    QTRY_COMPARE(m_router->property("path").toString(), QStringLiteral("/im"));
  }

  void rateLimitCountdown() {
    QTemporaryDir dir;
    // A server of its own, because the login limit set here would also hit the other tests on the
    // shared one.
    const TestHomeserver strict =
        TestHomeserver::startPrivate(dir.path(), {QStringLiteral("--login-rate"), QStringLiteral("0.02,1")});
    QVERIFY(strict.isValid());
    const TestUser u = strict.registerUser(QStringLiteral("limited"));
    QVERIFY(showRoute(strict.baseUrl(), QStringLiteral("/login")));
    QTRY_VERIFY_WITH_TIMEOUT(find("loginIdentifier"), 10000);
    auto *controller = m_ui.root()->findChild<auth::AuthController *>();
    typeInto("loginIdentifier", u.localpart);
    // Wrong passwords are sent until the controller starts counting down, at most four times, so
    // the test does not depend on which attempt is refused.
    for (int i = 0; i < 4 && controller->rateLimitSeconds() == 0; ++i) {
      typeInto("loginPassword", QStringLiteral("wrong"));
      QTest::keyClick(window(), Qt::Key_Return);
      // Waits for the attempt to end before the loop condition reads the countdown again; the
      // error text alone could be left from the previous attempt.
      QTRY_VERIFY_WITH_TIMEOUT(!controller->errorText().isEmpty() && controller->submitState() == QLatin1String("idle"), 15000);
      QTest::qWait(50);
    }
    // Stopped before the checks, since a failing QVERIFY would return early. What follows reads
    // only the controller and the button.
    strict.stop();
    QVERIFY(controller->rateLimitSeconds() > 0);
    // The number falls while the test runs, so the pattern accepts any count, such as "Try again
    // in 42s".
    const QRegularExpression counting(QStringLiteral("^Try again in (\\d+)s$"));
    QVERIFY2(counting.match(buttonText()).hasMatch(), qPrintable(buttonText()));
    QVERIFY(!find("loginSubmit")->isEnabled());
    QVERIFY(controller->errorText().startsWith(QStringLiteral("Too many attempts. Please try again in ")));
    shot(QStringLiteral("auth-rate-limit.png"));
  }

  void passwordResetByEmail() {
    // Must be listening before the configuration is written, as its port goes in there. It runs on
    // the test's own event loop and answers only while that loop is being processed.
    SmtpSink smtp;
    QTemporaryDir dir;
    const QString extra = dir.path() + QStringLiteral("/email.json");
    {
      // The inner scope closes the file before the server is started with it.
      QFile f(extra);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // TLS is off because the sink offers none.
      f.write(QJsonDocument(QJsonObject{
                  {QStringLiteral("email"),
                   QJsonObject{{QStringLiteral("smtp_host"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("smtp_port"), int(smtp.serverPort())},
                               {QStringLiteral("notif_from"), QStringLiteral("Halvion test <noreply@localhost>")},
                               {QStringLiteral("enable_tls"), false},
                               {QStringLiteral("require_transport_security"), false}}},
                  {QStringLiteral("request_token_inhibit_3pid_errors"), false},
                  // Slower hashing widens the time between the reset request and its answer:
                  // the screen must be read only once the answer is in.
                  {QStringLiteral("bcrypt_rounds"), 13}})
                  .toJson());
    }
    const TestHomeserver hs =
        TestHomeserver::startPrivate(dir.path() + QStringLiteral("/hs"), {QStringLiteral("--extra-config"), extra});
    QVERIFY(hs.isValid());
    const TestUser admin = hs.registerUser(QStringLiteral("admin"), true);
    const TestUser u = hs.registerUser(QStringLiteral("reset"));
    const QString email = u.localpart + QStringLiteral("@mail.example.org");
    // The admin API attaches the address directly, with no confirmation mail, so the reset mail is
    // the only one the sink should receive.
    QCOMPARE(test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_synapse/admin/v2/users/") + u.userId,
                               QJsonObject{{QStringLiteral("threepids"),
                                            QJsonArray{QJsonObject{{QStringLiteral("medium"), QStringLiteral("email")},
                                                                   {QStringLiteral("address"), email}}}}},
                               admin.accessToken).status, 200);

    QVERIFY(showRoute(hs.baseUrl(), QStringLiteral("/reset-password?email=") + email));
    QTRY_VERIFY_WITH_TIMEOUT(find("resetEmail"), 10000);
    // The address from the query must already be filled in; the test types only the passwords.
    QCOMPARE(find("resetEmail")->property("text").toString(), email);
    const QString newPassword = QStringLiteral("brand-new-pass-") + u.localpart;
    typeInto("resetNewPassword", newPassword);
    typeInto("resetConfirmPassword", newPassword);
    QTest::keyClick(window(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(find("emailStageContinue") && find("emailStageContinue")->isVisible(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messages.size(), 1, 15000);
    shot(QStringLiteral("auth-reset-stage.png"));

    // Continue before the link was followed: the stage stays with the server's error.
    auto *reset = m_ui.root()->findChild<auth::PasswordResetController *>();
    QVERIFY(reset);
    // Emits the button's signal by name, which runs its handler without a mouse position.
    QMetaObject::invokeMethod(find("emailStageContinue"), "clicked");
    // busy() alone could be false before the request has begun; the error text shows that the
    // answer is in.
    QTRY_VERIFY_WITH_TIMEOUT(!reset->busy() && !reset->stageError().isEmpty(), 30000);
    QCOMPARE(reset->stage(), QStringLiteral("email"));
    QVERIFY(find("emailStageContinue")->isVisible());

    const QByteArray mail = decodeMail(smtp.messages.at(0));
    // The port varies, so any digits match. The link ends at white space, a quote or an angle
    // bracket, which suits both the plain text and the HTML part.
    const QRegularExpression link(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+/_synapse/client/password_reset/email/submit_token\\?[^\\s\"<>]+)"));
    const auto m = link.match(QString::fromUtf8(mail));
    QVERIFY2(m.hasMatch(), mail.constData());
    // In HTML the separators are escaped: "?a=1&amp;b=2" has to become "?a=1&b=2", or the server
    // would see wrong parameter names. A link from plain text passes unchanged.
    const QString url = m.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // The page asks to confirm; its form posts to the same address.
    QVERIFY(test::requestJson("GET", url).status == 200);
    const auto submitted = test::requestJson("POST", url);
    QVERIFY2(submitted.status == 200, qPrintable(QString::number(submitted.status)));

    // The same button as before; now that the address is confirmed, the server accepts the new
    // password.
    QMetaObject::invokeMethod(find("emailStageContinue"), "clicked");
    // The stage hides as soon as the request runs; only the success dialog says it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!reset->busy(), 30000);
    QVERIFY2(reset->formError().isEmpty(), qPrintable(reset->formError()));
    QCOMPARE(reset->stage(), QStringLiteral("success"));
    QTRY_VERIFY_WITH_TIMEOUT(find("resetSuccessLogin") && find("resetSuccessLogin")->isVisible(), 10000);
    // The stage may be gone or merely hidden; both are fine.
    QVERIFY(!find("emailStageContinue") || !find("emailStageContinue")->isVisible());
    shot(QStringLiteral("auth-reset-success.png"));
    // The new password signs in.
    const auto login = test::requestJson(
        "POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/login"),
        QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                    {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                               {QStringLiteral("user"), u.localpart}}},
                    {QStringLiteral("password"), newPassword}});
    // The login above still needs the server; it is stopped before the comparison so that a wrong
    // status cannot skip this.
    hs.stop();
    QCOMPARE(login.status, 200);
  }
};

// Supplies main() and runs the private slots. The moc file is included below it because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestAuthScreens)
#include "test_auth_screens.moc"
