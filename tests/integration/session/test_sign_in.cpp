// Sign-in against the local Synapse through the sign-in screen's controller: each identifier
// type, the failures of the error table, rate limiting, refresh tokens stored only encrypted,
// and no secret anywhere in the profile or the logs afterwards.
#include "core/kv_store.h"
#include "core/logger.h"
#include "core/profile.h"
#include "session/auth_controller.h"
#include "session/secure_storage.h"
#include "session/session.h"
#include "support/homeserver.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace hv;
using namespace hv::auth;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {

ClientConfig configFor(const QString &baseUrl, const QStringList &extraAllowed = {}) {
  ClientConfig c;
  c.homeserver = HomeserverPolicy{QStringList{baseUrl}, QStringList{baseUrl} + extraAllowed, false};
  return c;
}

// The server's name ("localhost") reaches the local server over plain HTTP.
ApiBaseResolver localResolver(const QString &baseUrl) {
  return [baseUrl](const QString &name) {
    return canonicalHomeserverName(name) == QLatin1String("localhost") ? baseUrl : resolveHomeserverApiBase(name);
  };
}

void forgetEverything() {
  bool done = false;
  QObject ctx;
  clearHalvionData(&ctx, [&] { done = true; });
  QTRY_VERIFY(done);
}

// Signs in and waits for the outcome: the path asked for, or empty on an error.
QString signIn(AuthController &c, const QString &identifier, const QString &password) {
  QSignalSpy nav(&c, &AuthController::navigateRequested);
  c.signIn(identifier, password);
  if (!QTest::qWaitFor([&] { return nav.size() > 0 || c.submitState() == QLatin1String("idle"); }, 20000))
    return QStringLiteral("timeout");
  return nav.isEmpty() ? QString() : nav.at(0).at(0).toString();
}

QStringList secureKeys() {
  QStringList out;
  for (const QString &k : KvStore::instance().keys())
    if (k.startsWith(QLatin1String("hv_web_secure:")))
      out << k;
  return out;
}

// A one-shot HTTP stub for answers a real server cannot give.
class Stub : public QTcpServer {
public:
  QByteArray loginAnswer;
  int loginStatus = 200;
  Stub() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          const QByteArray req = s->peek(s->bytesAvailable());
          if (!req.contains("\r\n\r\n"))
            return;
          const bool login = req.startsWith("POST /_matrix/client/v3/login");
          const QByteArray body = login ? loginAnswer : QByteArray("{\"versions\":[\"v1.11\"]}");
          const int status = login ? loginStatus : 200;
          s->readAll();
          s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

} // namespace

class TestSignIn : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();

private slots:
  void initTestCase() { QVERIFY2(hs.isValid(), "the homeserver fixture is not running"); }
  void init() { forgetEverything(); }

  void identifierTypes_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("bare user name") << "bare";
    QTest::newRow("full Matrix ID") << "mxid";
    QTest::newRow("e-mail address") << "email";
  }
  void identifierTypes() {
    QFETCH(QString, kind);
    const TestUser admin = hs.registerUser(QStringLiteral("admin"), true);
    const TestUser u = hs.registerUser(QStringLiteral("signin"));
    QString identifier = u.localpart;
    if (kind == QLatin1String("mxid")) {
      identifier = u.userId;
    } else if (kind == QLatin1String("email")) {
      identifier = u.localpart + QStringLiteral("@mail.example.org");
      const auto r = test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_synapse/admin/v2/users/") + u.userId,
                                       QJsonObject{{QStringLiteral("threepids"),
                                                    QJsonArray{QJsonObject{{QStringLiteral("medium"), QStringLiteral("email")},
                                                                           {QStringLiteral("address"), identifier}}}}},
                                       admin.accessToken);
      QCOMPARE(r.status, 200);
    }
    AuthController c(configFor(hs.baseUrl(), {QStringLiteral("localhost")}), localResolver(hs.baseUrl()));
    QCOMPARE(signIn(c, QStringLiteral("  ") + identifier + QStringLiteral(" "), u.password), QStringLiteral("/im"));
    QCOMPARE(c.submitState(), QStringLiteral("redirecting"));

    const auto s = session::getFallbackSession();
    QVERIFY(s);
    QCOMPARE(s->userId, u.userId);
    QCOMPARE(s->baseUrl, hs.baseUrl());
    QVERIFY(s->refreshToken && !s->refreshToken->isEmpty());
    QVERIFY(s->fallbackSdkStores.value_or(false));
    // The device carries the program's name.
    const auto dev = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/devices/") + s->deviceId,
                                       {}, s->accessToken);
    QCOMPARE(dev.body.value(QStringLiteral("display_name")).toString(), QStringLiteral("Halvion Linux Desktop"));
    QCOMPARE(secureKeys().size(), 5);
  }

  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password") << "wrong" << "Invalid username or password.";
    QTest::newRow("unknown user") << "unknown" << "Invalid username or password.";
    QTest::newRow("deactivated") << "deactivated" << "This account has been deactivated.";
    QTest::newRow("server not allowed") << "foreign" << "Login with custom server not allowed.";
    QTest::newRow("allowed but unreachable") << "unreachable" << "Failed to find your Matrix ID server.";
  }
  void failures() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const TestUser u = hs.registerUser(QStringLiteral("fail"));
    QString identifier = u.localpart;
    QString password = u.password;
    if (kind == QLatin1String("wrong"))
      password += QStringLiteral("-wrong");
    else if (kind == QLatin1String("unknown"))
      identifier = QStringLiteral("nobody-") + u.localpart;
    else if (kind == QLatin1String("deactivated")) {
      const TestUser admin = hs.registerUser(QStringLiteral("admin"), true);
      QCOMPARE(test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_synapse/admin/v1/deactivate/") + u.userId, {},
                                 admin.accessToken).status, 200);
      // Deactivation drops the password; with one set again Synapse says "deactivated".
      QCOMPARE(test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_synapse/admin/v2/users/") + u.userId,
                                 QJsonObject{{QStringLiteral("password"), u.password}}, admin.accessToken).status, 200);
    } else if (kind == QLatin1String("foreign"))
      identifier = QStringLiteral("@someone:other.example.net");
    else if (kind == QLatin1String("unreachable"))
      identifier = QStringLiteral("@someone:127.0.0.1:9");
    AuthController c(configFor(hs.baseUrl(), {QStringLiteral("127.0.0.1:9")}), localResolver(hs.baseUrl()));
    QCOMPARE(signIn(c, identifier, password), QString());
    QCOMPARE(c.errorText(), text);
    QCOMPARE(c.submitState(), QStringLiteral("idle"));
    QVERIFY(!session::getFallbackSession());
    QVERIFY(secureKeys().isEmpty());
  }

  // An expiring token without a refresh token is refused and nothing is stored; a 429
  // without retry_after_ms blocks the form for 60 s.
  void stubbedAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("waitSeconds");
    QTest::newRow("expiring without refresh")
        << 200 << QByteArray(R"({"access_token":"a","device_id":"D","user_id":"@u:s","expires_in_ms":3600000})")
        << "The server returned an expiring session without a refresh token." << 0;
    QTest::newRow("429 without retry_after_ms")
        << 429 << QByteArray(R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow down"})")
        << "Too many attempts. Please try again in 60s." << 60;
    QTest::newRow("400") << 400 << QByteArray(R"({"errcode":"M_BAD_JSON"})") << "Invalid request. Please try again." << 0;
    QTest::newRow("500") << 500 << QByteArray("oops") << "Login failed. Please try again." << 0;
  }
  void stubbedAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    QFETCH(int, waitSeconds);
    Stub stub;
    stub.loginStatus = status;
    stub.loginAnswer = answer;
    AuthController c(configFor(stub.url()), {});
    QCOMPARE(signIn(c, QStringLiteral("user"), QStringLiteral("pw")), QString());
    QCOMPARE(c.errorText(), text);
    QCOMPARE(c.rateLimitSeconds(), waitSeconds);
    QCOMPARE(c.canSubmit(QStringLiteral("user"), QStringLiteral("pw")), waitSeconds == 0);
    QVERIFY(!session::getFallbackSession());
    QVERIFY(secureKeys().isEmpty());
  }

  void rateLimitedByServer() {
    QTemporaryDir dir;
    const TestHomeserver strict = TestHomeserver::startPrivate(dir.path(), {QStringLiteral("--login-rate"), QStringLiteral("0.05,1")});
    QVERIFY(strict.isValid());
    const TestUser u = strict.registerUser(QStringLiteral("limited"));
    AuthController c(configFor(strict.baseUrl()), {});
    QString lastText;
    for (int i = 0; i < 4 && c.rateLimitSeconds() == 0; ++i) {
      QCOMPARE(signIn(c, u.localpart, QStringLiteral("wrong")), QString());
      lastText = c.errorText();
    }
    strict.stop();
    QVERIFY2(c.rateLimitSeconds() > 0, qPrintable(lastText));
    QCOMPARE(c.errorText(), QStringLiteral("Too many attempts. Please try again in %1s.").arg(c.rateLimitSeconds()));
    QVERIFY(!c.canSubmit(u.localpart, u.password));
    // The countdown moves on its own.
    const int before = c.rateLimitSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(c.rateLimitSeconds() < before, 2500);
  }

  void secretsNeverInClear() {
    QStringList logLines;
    log::setSink([&](log::Level, const QString &line) { logLines << line; });
    const TestUser u = hs.registerUser(QStringLiteral("grep"));
    AuthController c(configFor(hs.baseUrl()), {});
    QCOMPARE(signIn(c, u.localpart, u.password), QStringLiteral("/im"));
    const auto s = session::getFallbackSession();
    QVERIFY(s && s->refreshToken);
    // Stored items read back through a fresh storage (another process's view).
    {
      secure::SecureStorage other(KvStore::instance(), secure::StorageKeyOptions::forProfile());
      std::optional<QString> token;
      bool answered = false;
      other.getSecureItem(QStringLiteral("hv_refresh_token"), &other, [&](std::optional<QString> v) {
        token = v;
        answered = true;
      });
      QTRY_VERIFY(answered);
      QCOMPARE(token, s->refreshToken);
    }
    // Give the KvStore time to write its WAL, then look at every byte of the profile.
    QTest::qWait(300);
    log::resetSink();
    const QList<QByteArray> secrets{s->accessToken.toUtf8(), s->refreshToken->toUtf8(), u.password.toUtf8()};
    QDirIterator it(Profile::directory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
      QFile f(it.next());
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      ++files;
      for (const QByteArray &secret : secrets)
        QVERIFY2(!bytes.contains(secret), qPrintable(f.fileName()));
    }
    QVERIFY(files > 0);
    for (const QString &line : logLines)
      for (const QByteArray &secret : secrets)
        QVERIFY2(!line.toUtf8().contains(secret), qPrintable(line));
  }

  // Restart: a cleared session cache loads the same session from storage; a failed
  // decryption instead lands on the sign-in screen.
  void persistsAcrossRestart() {
    const TestUser u = hs.registerUser(QStringLiteral("restart"));
    AuthController c(configFor(hs.baseUrl()), {});
    QCOMPARE(signIn(c, u.localpart, u.password), QStringLiteral("/im"));
    const auto before = session::getFallbackSession();
    session::resetSessionCache();
    std::optional<std::optional<session::Session>> loaded;
    QObject ctx;
    session::loadFallbackSession(&ctx, [&](std::optional<session::Session> s) { loaded = s; });
    QTRY_VERIFY(loaded.has_value());
    QVERIFY(loaded->has_value());
    QCOMPARE((*loaded)->accessToken, before->accessToken);
    QCOMPARE((*loaded)->refreshToken, before->refreshToken);
  }

  void clearDataLeavesCleanProfile() {
    const TestUser u = hs.registerUser(QStringLiteral("clear"));
    AuthController c(configFor(hs.baseUrl()), {});
    c.selectServer(hs.baseUrl());
    KvStore::instance().setItem(QString::fromLatin1(AUTH_SERVER_KEY), QStringLiteral("x"));
    KvStore::instance().setItem(QStringLiteral("unrelated"), QStringLiteral("kept"));
    QCOMPARE(signIn(c, u.localpart, u.password), QStringLiteral("/im"));
    QFile other(Profile::path(QStringLiteral("sync-store.sqlite")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QSignalSpy reload(&c, &AuthController::reloadRequested);
    c.clearData();
    QTRY_COMPARE(c.clearState(), QStringLiteral("cleared"));
    QTRY_COMPARE_WITH_TIMEOUT(reload.size(), 1, 3000);
    QVERIFY(!session::getFallbackSession());
    QVERIFY(secureKeys().isEmpty());
    QVERIFY(!KvStore::instance().getItem(QString::fromLatin1(AUTH_SERVER_KEY)));
    QCOMPARE(KvStore::instance().getItem(QStringLiteral("unrelated")), std::optional<QString>(QStringLiteral("kept")));
    QVERIFY(!QFile::exists(other.fileName()));
    std::optional<std::optional<session::Session>> loaded;
    QObject ctx;
    session::loadFallbackSession(&ctx, [&](std::optional<session::Session> s) { loaded = s; });
    QTRY_VERIFY(loaded.has_value());
    QVERIFY(!loaded->has_value());
  }
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "test_sign_in.moc"
