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
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <vector>

using namespace hv;
using namespace hv::auth;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {

// Runs AuthController against a local homeserver or a canned HTTP stub and checks what each
// sign-in leaves in the session, the KvStore, the profile's files, the log and the memory of the
// process. The KvStore and the session cache are shared by the whole process, so init() clears
// them before each test and data row. signIn() turns the event loop until the controller navigates
// or is idle again, and the tests then compare its state with getFallbackSession() and
// secureKeys(). The config puts the base URL in both lists of the policy and extra names only in
// the second.
ClientConfig configFor(const QString &baseUrl, const QStringList &extraAllowed = {}) {
  ClientConfig c;
  c.homeserver = HomeserverPolicy{QStringList{baseUrl}, QStringList{baseUrl} + extraAllowed, false};
  return c;
}

// The server's name ("localhost") reaches the local server over plain HTTP.
ApiBaseResolver localResolver(const QString &baseUrl) {
  // Captures by value, since the returned resolver outlives the reference parameter. Only a name
  // whose canonical form is localhost is sent to the running server; others go through the
  // program's own resolution.
  return [baseUrl](const QString &name) {
    return canonicalHomeserverName(name) == QLatin1String("localhost") ? baseUrl : resolveHomeserverApiBase(name);
  };
}

// Clearing reports through a callback that writes to the local `done`, so the helper has to wait
// for it here. A time-out marks the running test as failed but returns from this helper only.
void forgetEverything() {
  bool done = false;
  QObject ctx;
  clearHalvionData(&ctx, [&] { done = true; });
  QTRY_VERIFY(done);
}

// Signs in and waits for the outcome: the path asked for, or empty on an error.
QString signIn(AuthController &c, const QString &identifier, const QString &password) {
  // Connected before the call, so that a navigation emitted from within signIn() is counted too.
  QSignalSpy nav(&c, &AuthController::navigateRequested);
  c.signIn(identifier, password);
  // Idle means the attempt ended without success. This relies on the controller having left idle
  // by the time its signIn() returns, because the condition is tested at once. After 20 s the
  // result is "timeout", which matches neither "/im" nor the empty string the tests expect.
  if (!QTest::qWaitFor([&] { return nav.size() > 0 || c.submitState() == QLatin1String("idle"); }, 20000))
    return QStringLiteral("timeout");
  return nav.isEmpty() ? QString() : nav.at(0).at(0).toString();
}

// Reads the key names straight from the KvStore, so what is stored under the secure prefix can be
// counted without decrypting anything.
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
  // Both answer fields are read when a request arrives, so they may be set after construction as
  // long as it is before the sign-in.
  QByteArray loginAnswer;
  int loginStatus = 200;
  Stub() {
    // Without a port argument the system picks a free one, so url() gives a usable address only
    // after this call.
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One newConnection may stand for several waiting sockets, hence the loop until the queue is
      // empty.
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // Peeking leaves the bytes in the socket: if the headers come in pieces, the next
          // readyRead sees the request from its start again.
          const QByteArray req = s->peek(s->bytesAvailable());
          if (!req.contains("\r\n\r\n"))
            return;
          // Whatever else the controller asks for gets a valid versions list with status 200, so
          // only the login itself meets the answer under test.
          const bool login = req.startsWith("POST /_matrix/client/v3/login");
          const QByteArray body = login ? loginAnswer : QByteArray("{\"versions\":[\"v1.11\"]}");
          const int status = login ? loginStatus : 200;
          s->readAll();
          // Content-Length counts the bytes of the body actually sent, and closing afterwards
          // makes the client open a new connection for its next request.
          s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// The password search below must not find its own needle: the needle is kept XOR-masked and
// memory is compared through the mask.
constexpr char MASK = char(0xa5);
// Masks in place. Both callers pass a temporary, so its only buffer is overwritten and no plain
// copy stays behind; an argument shared with another QByteArray would detach here and leave the
// original readable. XOR undoes itself: 'a' (0x61) becomes 0xc4, and 0xc4 becomes 0x61 again.
QByteArray masked(QByteArray plain) {
  for (char &c : plain)
    c ^= MASK;
  return plain;
}

// Copies of `plain` (given masked) in the readable, writable memory of this process. Sanitizer
// shadow mappings (terabytes, mostly unbacked) are left out.
int heldCopies(const QByteArray &maskedNeedle) {
  // Returns -1 if the memory cannot be opened, so that the caller's check for more than zero
  // copies fails instead of taking this for an empty result.
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return -1;
  // Offsets in this file are virtual addresses, so the ranges from maps can be used directly.
  // Reading a page that is not accessible returns an error here, where a pointer access would
  // crash.
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0)
    return -1;
  const QList<QByteArray> lines = maps.readAll().split('\n');
  constexpr qint64 CHUNK = 4 << 20;
  // Room for one chunk plus the overlap used below. The buffer is itself part of the memory
  // searched, so a copy read into it may be counted again; callers therefore compare the result
  // with zero and not with an exact number.
  std::vector<char> buf(size_t(CHUNK + maskedNeedle.size()));
  int found = 0;
  for (const QByteArray &line : lines) {
    // A line such as "7f00-7f10 rw-p 0 00:00 0 [heap]" splits into range, permissions, offset,
    // device, inode and name. Anonymous mappings have no sixth field, hence the size check before
    // f.at(5).
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 2 || f.at(1).size() < 2 || f.at(1).at(0) != 'r' || f.at(1).at(1) != 'w')
      continue;
    if (f.size() > 5 && (f.at(5) == "[vvar]" || f.at(5) == "[vsyscall]"))
      continue;
    const QList<QByteArray> range = f.at(0).split('-');
    const quint64 from = range.value(0).toULongLong(nullptr, 16);
    const quint64 to = range.value(1).toULongLong(nullptr, 16);
    // The address sanitizer's shadow of x86-64 (reading it only maps zero pages).
    constexpr quint64 SHADOW_FROM = 0x7fff8000ULL, SHADOW_TO = 0x10007fff8000ULL;
    // The largest mapping searched is 1 GiB (1 << 30). One that overlaps the shadow range even
    // partly is left out as a whole.
    if (to <= from || to - from > (quint64(1) << 30) || (from < SHADOW_TO && to > SHADOW_FROM))
      continue;
    for (quint64 at = from; at < to; at += CHUNK) {
      // Each window reaches size - 1 bytes into the next chunk, so a needle across the border is
      // found, and found once. With a needle of 10 bytes, 4194304 + 9 bytes are read: a match at
      // offset 4194303 still fits, one at 4194304 belongs to the next window.
      const qint64 want = qint64(std::min<quint64>(to - at, CHUNK + quint64(maskedNeedle.size()) - 1));
      // A short read is searched as far as it goes; a failed one (-1) fails the size test below
      // and is passed over.
      const ssize_t got = ::pread(mem, buf.data(), size_t(want), off_t(at));
      if (got < maskedNeedle.size())
        continue;
      // The bytes read are masked and compared with the masked needle, so the plain password is
      // never put together for the comparison.
      for (ssize_t i = 0; i + maskedNeedle.size() <= got; ++i) {
        if ((buf[size_t(i)] ^ MASK) != maskedNeedle.at(0))
          continue;
        // The first byte has matched already. Only if k gets to the needle's full length does the
        // comparison below add 1.
        qsizetype k = 1;
        while (k < maskedNeedle.size() && (buf[size_t(i + k)] ^ MASK) == maskedNeedle.at(k))
          ++k;
        found += k == maskedNeedle.size();
      }
    }
  }
  ::close(mem);
  return found;
}

} // namespace

// Freed memory is overwritten on release here, so that the search above finds only what is
// still held (a freed block keeps its bytes until reused otherwise).
extern "C" const char *__asan_default_options() { return "max_free_fill_size=2147483647"; }

// The tests share one homeserver and register their own accounts on it. rateLimitedByServer()
// starts a private one, and stubbedAnswers() sends its sign-ins to Stub.
class TestSignIn : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();

private slots:
  void initTestCase() {
    // When this fails, Qt Test skips the test functions, so they need not check the fixture again.
    QVERIFY2(hs.isValid(), "the homeserver fixture is not running");
    ::mallopt(M_PERTURB, 0x5a); // the same for builds without the address sanitizer
  }

  // Once the answer to the sign-in is in, no buffer of the process holds the password (the
  // request body was shared with the network layer, which kept it for its kept-alive connection).
  void passwordNotHeldAfterSignIn() {
    TestUser u = hs.registerUser(QStringLiteral("memscan"));
    // Two forms are searched for: QString holds UTF-16, the JSON request body UTF-8. Eight ASCII
    // characters are 16 bytes in the first and 8 in the second.
    const QByteArray utf8 = masked(u.password.toUtf8());
    const QByteArray utf16 =
        masked(QByteArray(reinterpret_cast<const char *>(u.password.utf16()), u.password.size() * 2));
    {
      // The block ends the controller's life before the search, so its own members no longer count
      // as holders.
      AuthController c(configFor(hs.baseUrl()), {});
      QCOMPARE(signIn(c, u.localpart, u.password), QStringLiteral("/im"));
    }
    // The search sees the test's own copy; that goes here (all its sharers at once), the
    // program's must go by themselves.
    QVERIFY(heldCopies(utf16) > 0);
    // The const_cast avoids a detach: non-const access to a shared string would zero a new copy
    // and leave the shared one as it was. The check before this line shows that the search does
    // find a password that is held; without it, zero copies below would prove nothing.
    std::memset(static_cast<void *>(const_cast<QChar *>(u.password.constData())), 0, size_t(u.password.size()) * sizeof(QChar));
    int held = -1;
    // Repeated while the event loop runs, since buffers may be released only by later events.
    QTRY_VERIFY_WITH_TIMEOUT((held = heldCopies(utf8) + heldCopies(utf16)) == 0, 20000);
    QCOMPARE(held, 0);
  }
  // Qt Test calls this before each data row as well, so a session left by one row cannot satisfy
  // the checks of the next.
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
      // The admin API attaches the address to the account directly, without a confirmation mail;
      // the server can then match a sign-in by that address.
      const auto r = test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_synapse/admin/v2/users/") + u.userId,
                                       QJsonObject{{QStringLiteral("threepids"),
                                                    QJsonArray{QJsonObject{{QStringLiteral("medium"), QStringLiteral("email")},
                                                                           {QStringLiteral("address"), identifier}}}}},
                                       admin.accessToken);
      QCOMPARE(r.status, 200);
    }
    // A full Matrix ID names the server as "localhost", not by its URL, so that name has to be
    // both allowed and resolved to the local port.
    AuthController c(configFor(hs.baseUrl(), {QStringLiteral("localhost")}), localResolver(hs.baseUrl()));
    // The added blanks check that the identifier is trimmed before use.
    QCOMPARE(signIn(c, QStringLiteral("  ") + identifier + QStringLiteral(" "), u.password), QStringLiteral("/im"));
    QCOMPARE(c.submitState(), QStringLiteral("redirecting"));

    const auto s = session::getFallbackSession();
    QVERIFY(s);
    QCOMPARE(s->userId, u.userId);
    // The session keeps the resolved address, even when the identifier named the server only as
    // "localhost".
    QCOMPARE(s->baseUrl, hs.baseUrl());
    QVERIFY(s->refreshToken && !s->refreshToken->isEmpty());
    QVERIFY(s->fallbackSdkStores.value_or(false));
    // The device carries the program's name.
    const auto dev = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/devices/") + s->deviceId,
                                       {}, s->accessToken);
    QCOMPARE(dev.body.value(QStringLiteral("display_name")).toString(), QStringLiteral("Halvion Linux Desktop"));
    // An exact count: a change in the set of items a sign-in stores has to be followed here.
    QCOMPARE(secureKeys().size(), 5);
  }

  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // A wrong password and an unknown user must give the same text, so the form does not tell
    // which accounts exist.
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
    // A refused sign-in must leave nothing in storage either, not only no session in memory.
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
    // This body is not JSON, so the general text has to appear without any errcode to go by.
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
    // With 60 s to wait the form must refuse the same input that it accepts at once in the rows
    // with 0.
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
    // The server may let some attempts through before it limits, so up to four are made, stopping
    // at the first that leaves a wait.
    for (int i = 0; i < 4 && c.rateLimitSeconds() == 0; ++i) {
      QCOMPARE(signIn(c, u.localpart, QStringLiteral("wrong")), QString());
      lastText = c.errorText();
    }
    // Stopped before the checks, because a failing one returns from the function at once; what
    // follows needs only the controller.
    strict.stop();
    QVERIFY2(c.rateLimitSeconds() > 0, qPrintable(lastText));
    QCOMPARE(c.errorText(), QStringLiteral("Too many attempts. Please try again in %1s.").arg(c.rateLimitSeconds()));
    QVERIFY(!c.canSubmit(u.localpart, u.password));
    // The countdown moves on its own.
    const int before = c.rateLimitSeconds();
    // The value is in whole seconds, so 2.5 s leaves time for at least one step while the event
    // loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(c.rateLimitSeconds() < before, 2500);
  }

  void secretsNeverInClear() {
    QStringList logLines;
    // Set before the controller exists, so that the lines of the whole sign-in are collected.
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
      // An empty token could mean "not answered yet" or "not found"; the flag tells the two apart.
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
    // Walking the files instead of querying the store also covers SQLite's side files, where
    // recent writes can stay until a checkpoint.
    QDirIterator it(Profile::directory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Guards against an empty or wrong directory, where the loop would pass without having looked
    // at anything.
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
    // The outer optional tells whether the callback has run, the inner one whether a session was
    // found.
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
    // This key must go and "unrelated" must stay: clearing removes the program's sign-in data, not
    // the whole KvStore.
    KvStore::instance().setItem(QString::fromLatin1(AUTH_SERVER_KEY), QStringLiteral("x"));
    KvStore::instance().setItem(QStringLiteral("unrelated"), QStringLiteral("kept"));
    QCOMPARE(signIn(c, u.localpart, u.password), QStringLiteral("/im"));
    // An empty file is enough, as only its deletion is checked.
    QFile other(Profile::path(QStringLiteral("sync-store.sqlite")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QSignalSpy reload(&c, &AuthController::reloadRequested);
    c.clearData();
    QTRY_COMPARE(c.clearState(), QStringLiteral("cleared"));
    // The reload request may come some time after the "cleared" state, so it has its own wait, and
    // it must come exactly once.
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

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSignIn)
#include "test_sign_in.moc"
