// The client start-up and sign-out paths against the local Synapse: refresh with a short
// token lifetime, a refresh that fails for a while (rate limit, gateway errors, a dropped
// connection) keeping the session, one POST /refresh for two processes on one profile,
// single-flight logout, and the server revoking the device signing the user out locally.
#include "../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "core/profile.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/client/hv_names.h"
#include "session/client/token_refresh.h"
#include "session/session.h"
#include "support/fault_proxy.h"
#include "support/stored_session.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {

std::optional<session::StoredTokenPair> storedPair() {
  QObject ctx;
  bool done = false;
  std::optional<session::StoredTokenPair> out;
  session::loadPersistedTokenPairFresh(&ctx, [&](std::optional<session::StoredTokenPair> p) {
    out = p;
    done = true;
  });
  (void)QTest::qWaitFor([&] { return done; }, 10000);
  return out;
}


// Child process: run the refresh callback once with the given token, print the access token.
int refreshChild() {
  const QString base = qEnvironmentVariable("HV_CHILD_BASE");
  const QString token = qEnvironmentVariable("HV_CHILD_REFRESH");
  QObject ctx;
  auto fn = client::createTokenRefreshFunction(base, &ctx);
  std::optional<Result<matrix::RefreshedTokens>> out;
  fn(token, [&](Result<matrix::RefreshedTokens> r) { out = r; });
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 60000) || !out->ok())
    return 3;
  std::printf("ACCESS=%s\n", qPrintable(out->value().accessToken));
  return 0;
}

} // namespace

class TestClientSession : public QObject {
  Q_OBJECT
  TestHomeserver m_short{QString()};
  QStringList m_pageLoads;

private slots:
  void initTestCase() {
    client::setPageLoader([this](const QString &p) { m_pageLoads << p; });
    QTemporaryDir parent;
    parent.setAutoRemove(false);
    m_short = TestHomeserver::startPrivate(parent.path() + "/short-hs", {"--access-token-lifetime", "10s"});
    QVERIFY(m_short.isValid());
  }
  void cleanupTestCase() { m_short.stop(); }
  void init() {
    m_pageLoads.clear();
    KvStore::instance().clear();
    session::resetSessionCache();
  }

  // The access token expires while syncing; the library refreshes it and keeps syncing, and the
  // rotated pair is what is stored.
  void refreshesExpiredToken() {
    const TestUser u = m_short.registerUser("refresh");
    const auto login = libraryLogin(m_short, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(!login.value().refreshToken.isEmpty());
    QVERIFY(storeSession(m_short, login.value()));
    QObject owner;
    matrix::Client *c = nullptr;
    bool failed = false;
    client::initClient(*session::getFallbackSession(), &owner, [&](Result<matrix::Client *> r) {
      if (r)
        c = r.value();
      else
        failed = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(c || failed, 20000);
    QVERIFY(c);
    client::startClient(c);
    QTRY_VERIFY_WITH_TIMEOUT(c->isInitialSyncComplete(), 30000);
    QTest::qWait(12000); // past the 10 s lifetime
    std::optional<Result<QJsonObject>> profile;
    c->getProfile(u.userId, [&](Result<QJsonObject> r) { profile = r; });
    QTRY_VERIFY_WITH_TIMEOUT(profile.has_value(), 30000);
    QVERIFY2(profile->ok(), why(*profile).constData());
    const auto pair = storedPair();
    QVERIFY(pair);
    QVERIFY(pair->refreshToken != login.value().refreshToken);
    QCOMPARE(pair->accessToken, c->api()->accessToken());
    QCOMPARE(whoamiStatus(m_short, pair->accessToken), 200);
    QVERIFY(m_pageLoads.isEmpty());
    c->stop();
  }

  // A refresh that fails without the server saying the refresh token is bad keeps the session
  // and is tried again; the pair that finally comes back is stored.
  void refreshFailureKeepsSession_data() {
    QTest::addColumn<int>("status"); // 0: the connection is dropped
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("429") << 429 << QByteArray(R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too Many Requests","retry_after_ms":500})");
    QTest::newRow("502") << 502 << QByteArray("<html>Bad Gateway</html>");
    QTest::newRow("503") << 503 << QByteArray(R"({"errcode":"M_UNKNOWN","error":"Service Unavailable"})");
    QTest::newRow("dropped connection") << 0 << QByteArray();
  }
  void refreshFailureKeepsSession() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FaultProxy proxy(m_short.baseUrl());
    QVERIFY(proxy.isListening());
    proxy.inject("/refresh", status ? ProxyFault::answer(status, body) : ProxyFault::drop(), 2);
    const TestUser u = m_short.registerUser("refail");
    const auto login = libraryLogin(m_short, u);
    QVERIFY2(login.ok(), why(login).constData());
    matrix::LoginResult l = login.value();
    QObject ctx;
    std::optional<bool> stored;
    session::setFallbackSession(l.accessToken, l.deviceId, l.userId, proxy.baseUrl(), l.refreshToken, &ctx,
                                [&](Result<Unit> r) { stored = r.ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 10000);
    QVERIFY(*stored);
    client::ClientRoot root;
    root.begin();
    QTRY_COMPARE_WITH_TIMEOUT(root.phase(), QStringLiteral("ready"), 30000);
    // The token expires after 10 s: two refreshes fail, a later one goes through.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.seen("/refresh") >= 3, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(storedPair() && storedPair()->refreshToken != l.refreshToken, 30000);
    QVERIFY(m_pageLoads.isEmpty());
    QVERIFY(session::getFallbackSession());
    QCOMPARE(whoamiStatus(m_short, storedPair()->accessToken), 200);
  }

  // Every file and folder the running client leaves in the profile (key-value store, sync
  // store, crypto store, their journals, key file, lease) is its user's alone.
  void profileFilesAreOwnerOnly() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    const TestUser u = hs.registerUser("modes");
    const auto login = libraryLogin(hs, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(hs, login.value()));
    {
      client::ClientRoot root;
      root.begin();
      QTRY_COMPARE_WITH_TIMEOUT(root.phase(), QStringLiteral("ready"), 30000);
      QObject op;
      bool locked = false;
      client::withTokenRefreshLock(&op, [&](std::function<void()> release) {
        locked = true;
        release();
      }, [](Error) {});
      QTRY_VERIFY_WITH_TIMEOUT(locked, 10000);
    }
    QStringList open;
    QDirIterator it(Profile::directory(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      files += fi.isFile() ? 1 : 0;
      const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
      if (fi.permissions() & others)
        open << fi.filePath() + QStringLiteral(" ") + QString::number(int(fi.permissions()), 16);
    }
    QVERIFY(files >= 4);
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
  }

  // Two processes whose tokens expire together: one exchanges the refresh token, the other
  // adopts the stored pair; both end with the same working access token.
  void twoProcessesRefreshOnce() {
    const TestUser u = m_short.registerUser("twoproc");
    const auto login = libraryLogin(m_short, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(m_short, login.value()));
    QList<QProcess *> children;
    for (int i = 0; i < 2; ++i) {
      auto *p = new QProcess(this);
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("HV_REFRESH_CHILD", "1");
      env.insert("HV_CHILD_BASE", m_short.baseUrl());
      env.insert("HV_CHILD_REFRESH", login.value().refreshToken);
      env.insert("HV_CHILD_PROFILE", Profile::name());
      p->setProcessEnvironment(env);
      p->start(QCoreApplication::applicationFilePath(), {});
      children << p;
    }
    QStringList tokens;
    for (QProcess *p : children) {
      QVERIFY(p->waitForFinished(90000));
      QCOMPARE(p->exitCode(), 0);
      const QString out = QString::fromUtf8(p->readAllStandardOutput());
      const qsizetype at = out.indexOf("ACCESS=");
      QVERIFY(at >= 0);
      tokens << out.mid(at + 7).trimmed();
    }
    QCOMPARE(tokens.at(0), tokens.at(1));
    QCOMPARE(whoamiStatus(m_short, tokens.at(0)), 200);
    const auto pair = storedPair();
    QVERIFY(pair);
    QCOMPARE(pair->accessToken, tokens.at(0));
  }

  // Pressing Logout twice quickly runs one logout: one page load, the server token is dead,
  // the profile is empty.
  void logoutTwiceIsOneLogout() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    const TestUser u = hs.registerUser("logout2");
    const auto login = libraryLogin(hs, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(hs, login.value()));
    KvStore::instance().setItem(names::REDACTED_EVENT_IDS, "[\"$x\"]");
    QObject owner;
    matrix::Client *c = nullptr;
    client::initClient(*session::getFallbackSession(), &owner, [&](Result<matrix::Client *> r) { c = r ? r.value() : nullptr; });
    QTRY_VERIFY_WITH_TIMEOUT(c, 20000);
    client::startClient(c);
    int done = 0;
    client::logoutClient(c, true, [&] { ++done; });
    client::logoutClient(c, true, [&] { ++done; });
    QVERIFY(client::logoutInFlight());
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, 20000);
    QCOMPARE(m_pageLoads, QStringList{"/login"});
    QCOMPARE(whoamiStatus(hs, login.value().accessToken), 401);
    QVERIFY(!storedPair());
    QVERIFY(KvStore::instance().keys().isEmpty());
    QVERIFY(!QFile::exists(Profile::path("web-sync-store.sqlite")));
  }

  // An admin deleting the device revokes its tokens; the client's next request is refused,
  // the refresh is refused too, and the user is signed out locally.
  void serverRevocationSignsOut() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    const TestUser admin = hs.registerUser("admin", true);
    const TestUser u = hs.registerUser("revoked");
    const auto login = libraryLogin(hs, u);
    QVERIFY2(login.ok(), why(login).constData());
    QVERIFY(storeSession(hs, login.value()));
    client::ClientRoot root;
    root.begin();
    QTRY_COMPARE_WITH_TIMEOUT(root.phase(), QStringLiteral("ready"), 30000);
    const auto del = requestJson("DELETE",
                                 hs.baseUrl() + "/_synapse/admin/v2/users/" + QUrl::toPercentEncoding(u.userId) +
                                     "/devices/" + QUrl::toPercentEncoding(login.value().deviceId),
                                 {}, admin.accessToken);
    QCOMPARE(del.status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(m_pageLoads, QStringList{"/login"}, 60000);
    QVERIFY(!storedPair());
  }
};

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsSet("HV_REFRESH_CHILD")) {
    QCoreApplication app(argc, argv);
    Profile::select(qEnvironmentVariable("HV_CHILD_PROFILE"));
    return refreshChild();
  }
  QCoreApplication app(argc, argv);
  TestClientSession t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_client_session.moc"
