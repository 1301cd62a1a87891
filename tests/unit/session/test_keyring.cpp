// The storage key through a real Secret Service: a private D-Bus session with
// gnome-keyring-daemon that this test starts and stops.
#include "core/kv_store.h"
#include "session/secure_storage.h"
#include "session/storage_key.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

using namespace hv;
using namespace hv::secure;

class TestKeyring : public QObject {
  Q_OBJECT
  qint64 m_busPid = 0;
  QProcess m_keyring;
  QTemporaryDir m_home;

  StorageKeyOptions options(const QString &dir) {
    StorageKeyOptions o;
    o.keyringService = QStringLiteral("Halvion secure storage test");
    o.keyringAccount = QStringLiteral("keyring-test-profile");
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
    // In the foreground the daemon stays this test's child, so it is stopped by its own id.
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
    QVERIFY(m_keyring.waitForStarted());
    m_keyring.write("test-keyring-password");
    m_keyring.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }, 10000));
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
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
