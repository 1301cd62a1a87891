// The storage key through a real Secret Service: a private D-Bus session with
// gnome-keyring-daemon that this test starts and stops.
#include "core/kv_store.h"
#include "session/secure_storage.h"
#include "session/storage_key.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

using namespace hv;
using namespace hv::secure;

// A Secret Service secret: (session, parameters, value, content type).
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};
Q_DECLARE_METATYPE(Secret)

QDBusArgument &operator<<(QDBusArgument &a, const Secret &s) {
  a.beginStructure();
  a << s.session << s.parameters << s.value << s.contentType;
  a.endStructure();
  return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, Secret &s) {
  a.beginStructure();
  a >> s.session >> s.parameters >> s.value >> s.contentType;
  a.endStructure();
  return a;
}

class TestKeyring : public QObject {
  Q_OBJECT
  qint64 m_busPid = 0;
  QProcess m_keyring;
  QTemporaryDir m_home;

  StorageKeyOptions options(const QString &dir, const QString &account = QStringLiteral("keyring-test-profile")) {
    StorageKeyOptions o;
    o.keyringService = QStringLiteral("Halvion secure storage test");
    o.keyringAccount = account;
    o.keyFilePath = dir + QStringLiteral("/secure-storage.key");
    o.lockFilePath = dir + QStringLiteral("/secure-storage.key.lock");
    return o;
  }

  QByteArray obtain(StorageKey &key) {
    std::optional<Result<QByteArray>> r;
    key.obtain(&key, [&](Result<QByteArray> v) { r = std::move(v); });
    if (!QTest::qWaitFor([&] { return r.has_value(); }, 15000) || !r->ok())
      return {};
    return r->value();
  }

  static bool keyringOnBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
  }

  // Starts the daemon with its login keyring unlocked (as a desktop session does at login).
  bool startKeyring() {
    // In the foreground the daemon stays this test's child, so it is stopped by its own id.
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
    if (!m_keyring.waitForStarted())
      return false;
    m_keyring.write("test-keyring-password");
    m_keyring.closeWriteChannel();
    return QTest::qWaitFor([] { return keyringOnBus(); }, 10000);
  }

  // Unlocks the login keyring with its password, as the desktop's unlock prompt does (the
  // daemon's own interface for that; the secret goes over a "plain" session of this connection).
  static bool unlockKeyring() {
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
      return false;
    const Secret secret{opened.arguments().at(1).value<QDBusObjectPath>(), {}, "test-keyring-password",
                        QStringLiteral("text/plain")};
    QDBusInterface internal(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"));
    const QDBusMessage reply =
        internal.call(QStringLiteral("UnlockWithMasterPassword"),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))),
                      QVariant::fromValue(secret));
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // Locks every collection, as a screen lock or the user does; with no prompt to unlock it
  // here, the keyring then answers reads without the secret.
  static bool lockKeyring() {
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QList<QDBusObjectPath> login{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))};
    const QDBusMessage reply = service.call(QStringLiteral("Lock"), QVariant::fromValue(login));
    return reply.type() == QDBusMessage::ReplyMessage;
  }

  // A profile whose session item is sealed with the keyring's key; returns that key.
  QByteArray sealedProfile(KvStore &kv, const StorageKeyOptions &o) {
    SecureStorage s(kv, o);
    std::optional<bool> written;
    s.setSecureItem(QStringLiteral("hv_access_token"), QStringLiteral("kept-token"), &s,
                    [&](Result<Unit> r) { written = r.ok(); });
    if (!QTest::qWaitFor([&] { return written.has_value(); }, 15000) || !*written || !s.keyInKeyring())
      return {};
    StorageKey key(o);
    return obtain(key);
  }

  static void readToken(SecureStorage &s, std::optional<std::optional<QString>> &out) {
    s.getSecureItem(QStringLiteral("hv_access_token"), &s, [&out](std::optional<QString> v) { out = v; });
  }

private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
      QFAIL("dbus-daemon and gnome-keyring-daemon are needed (scripts/setup installs them)");
    // The keyring keeps its files under this private home.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_home.path().toUtf8());
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                              QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    QVERIFY(bus.waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).trimmed().toUtf8());
    m_busPid = lines.at(1).trimmed().toLongLong();
    QVERIFY(startKeyring());
    qDBusRegisterMetaType<Secret>();
  }

  void cleanupTestCase() {
    m_keyring.terminate();
    m_keyring.waitForFinished(5000);
    if (m_busPid > 0)
      ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
  }

  void keyLivesInKeyring() {
    QTemporaryDir dir;
    QByteArray first;
    {
      StorageKey key(options(dir.path()));
      first = obtain(key);
      QCOMPARE(first.size(), 32);
      QCOMPARE(key.location(), KeyLocation::Keyring);
    }
    QVERIFY2(!QFile::exists(options(dir.path()).keyFilePath), "no key file while the keyring answers");
    // Another process finds the same key.
    StorageKey again(options(dir.path()));
    QCOMPARE(obtain(again), first);

    // Items written by one storage read back in another; clearing deletes the keyring entry.
    KvStore kv(dir.path() + QStringLiteral("/kv.sqlite"));
    SecureStorage s(kv, options(dir.path()));
    std::optional<bool> written;
    s.setSecureItem(QStringLiteral("hv_access_token"), QStringLiteral("tok"), &s, [&](Result<Unit> r) { written = r.ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 15000);
    QVERIFY(*written);
    QVERIFY(s.keyInKeyring());
    bool cleared = false;
    s.clearSecureStorage(&s, [&] { cleared = true; });
    QTRY_VERIFY_WITH_TIMEOUT(cleared, 15000);
    StorageKey fresh(options(dir.path()));
    const QByteArray next = obtain(fresh);
    QCOMPARE(next.size(), 32);
    QVERIFY2(next != first, "clearing deleted the old key");
  }

  // A locked keyring answers without the key: a profile with sealed items keeps its key (no
  // new key, no key file), says why it waits, and gets the key when asked again after the
  // keyring was unlocked. A profile with nothing sealed yet falls back to a key file at once.
  void lockedKeyringIsAskedAgain() {
    QTemporaryDir dir;
    const StorageKeyOptions o = options(dir.path(), QStringLiteral("locked-profile"));
    KvStore kv(dir.path() + QStringLiteral("/kv.sqlite"));
    const QByteArray kept = sealedProfile(kv, o);
    QCOMPARE(kept.size(), 32);
    QVERIFY(lockKeyring());

    SecureStorage later(kv, o); // the next start of the program
    std::optional<std::optional<QString>> token;
    readToken(later, token);
    QTRY_COMPARE_WITH_TIMEOUT(later.key().waiting(), KeyWait::KeyringRefused, 15000);
    QVERIFY(!token.has_value());
    QVERIFY2(!QFile::exists(o.keyFilePath), "no new key while items are sealed with the keyring's");

    QTemporaryDir fresh;
    StorageKey unsealed(options(fresh.path(), QStringLiteral("fresh-profile")));
    QCOMPARE(obtain(unsealed).size(), 32);
    QCOMPARE(unsealed.location(), KeyLocation::File);

    QVERIFY(unlockKeyring());
    later.key().retry();
    QTRY_VERIFY_WITH_TIMEOUT(token.has_value(), 15000);
    QCOMPARE(*token, std::optional<QString>(QStringLiteral("kept-token")));
    QCOMPARE(later.key().waiting(), KeyWait::None);
    QVERIFY(later.keyInKeyring());
    QVERIFY(!QFile::exists(o.keyFilePath));
  }

  // A keyring that does not answer within the time-out is waited for (the state says so) when
  // items are sealed with its key, and its late answer is the profile's key.
  void slowKeyringIsWaitedFor() {
    QVERIFY(unlockKeyring());
    QTemporaryDir dir;
    StorageKeyOptions o = options(dir.path(), QStringLiteral("slow-profile"));
    KvStore kv(dir.path() + QStringLiteral("/kv.sqlite"));
    const QByteArray kept = sealedProfile(kv, o);
    QCOMPARE(kept.size(), 32);
    o.keyringTimeoutMs = 200;
    SecureStorage later(kv, o);
    // A stopped daemon receives the request but answers only when it runs again.
    ::kill(static_cast<pid_t>(m_keyring.processId()), SIGSTOP);
    std::optional<std::optional<QString>> token;
    readToken(later, token);
    const bool waited = QTest::qWaitFor([&] { return later.key().waiting() == KeyWait::SlowKeyring; }, 15000);
    ::kill(static_cast<pid_t>(m_keyring.processId()), SIGCONT);
    QVERIFY(waited);
    QTRY_VERIFY_WITH_TIMEOUT(token.has_value(), 20000);
    QCOMPARE(*token, std::optional<QString>(QStringLiteral("kept-token")));
    QCOMPARE(later.key().waiting(), KeyWait::None);
    QVERIFY(!QFile::exists(o.keyFilePath));
  }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
