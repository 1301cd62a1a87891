// One process per profile: a second start on the profile hands over its links, asks the running
// one to raise its window and exits 0; a lock left by a process that died does not block the next start; the
// real executable hands over the same way.
#include "host/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using hv::host::SingleInstance;

namespace {

// Child process: claims the profile named by HV_SI_DIR; exit code 0 primary, 10 handed over,
// 11 failed. With HV_SI_DIE it dies without releasing anything.
int child() {
  SingleInstance s(qEnvironmentVariable("HV_SI_DIR"));
  const QString links = qEnvironmentVariable("HV_SI_LINKS");
  const auto outcome = s.claim(5000, links.isEmpty() ? QStringList() : links.split(QLatin1Char(' ')));
  if (qEnvironmentVariableIsSet("HV_SI_DIE"))
    std::abort();
  switch (outcome) {
  case SingleInstance::Outcome::Primary: return 0;
  case SingleInstance::Outcome::HandedOver: return 10;
  case SingleInstance::Outcome::Failed: return 11;
  }
  return 12;
}

int runChild(const QString &dir, bool die = false, const QString &links = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HV_SI_DIR"), dir);
  if (!links.isEmpty())
    env.insert(QStringLiteral("HV_SI_LINKS"), links);
  if (die) {
    env.insert(QStringLiteral("HV_SI_DIE"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
  }
  p.setProcessEnvironment(env);
  p.start(QCoreApplication::applicationFilePath(), {});
  // The child hands over through this process's event loop: keep it turning.
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
    return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT
private slots:
  void secondStartHandsOverToTheFirst() {
    QTemporaryDir dir;
    {
      SingleInstance first(dir.path());
      QSignalSpy raised(&first, &SingleInstance::raiseRequested);
      QCOMPARE(first.claim(), SingleInstance::Outcome::Primary);
      QCOMPARE(runChild(dir.path()), 10);
      QCOMPARE(raised.count(), 1);
      QCOMPARE(runChild(dir.path()), 10);
      QCOMPARE(raised.count(), 2);
      // Another profile is not affected.
      QTemporaryDir other;
      QCOMPARE(runChild(other.path()), 0);
    }
    // Once the first process is gone the profile is free.
    QCOMPARE(runChild(dir.path()), 0);
  }

  void linksAreHandedOverBeforeTheRaise() {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QStringList order;
    connect(&first, &SingleInstance::openRequested, this, [&](const QString &l) { order << l; });
    connect(&first, &SingleInstance::raiseRequested, this, [&] { order << QStringLiteral("raise"); });
    QCOMPARE(first.claim(), SingleInstance::Outcome::Primary);
    QCOMPARE(runChild(dir.path(), false, QStringLiteral("matrix:u/a:x https://matrix.to/#/#r:x")), 10);
    QCOMPARE(order, (QStringList{"matrix:u/a:x", "https://matrix.to/#/#r:x", "raise"}));
    // An overlong link is not handed over; the window is still raised.
    order.clear();
    QCOMPARE(runChild(dir.path(), false, QString(SingleInstance::MAX_LINK_LENGTH + 1, QLatin1Char('a'))), 10);
    QCOMPARE(order, QStringList{"raise"});
  }

  void lockOfADeadProcessIsTakenOver() {
    QTemporaryDir dir;
    QCOMPARE(runChild(dir.path(), true), -2);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("instance.lock"))));
    SingleInstance next(dir.path());
    QCOMPARE(next.claim(2000), SingleInstance::Outcome::Primary);
    QVERIFY(!(QFile(dir.filePath(QStringLiteral("instance.lock"))).permissions() &
              (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
  }

  // The executable: a second start on a running profile exits 0 and leaves the first running.
  void executableHandsOver() {
    const QString app = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/halvion"));
    QVERIFY2(QFile::exists(app), qPrintable(app));
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HALVION_DATA_DIR"), root.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(app, {QStringLiteral("--profile"), QStringLiteral("single")});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.path() + QStringLiteral("/single/instance.lock")), 30000);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(app, {QStringLiteral("--profile"), QStringLiteral("single")});
    QVERIFY(second.waitForFinished(60000));
    const QString out = QString::fromUtf8(second.readAll());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("already runs on this profile")), qPrintable(out));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
  }
};

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("HV_SI_DIR"))
    return child();
  TestSingleInstance t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_single_instance.moc"
