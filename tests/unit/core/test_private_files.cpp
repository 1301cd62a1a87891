// Profile files and folders are their user's alone from the moment they exist, whatever the
// process's file mode mask lets through: folders made private, databases and their journals
// created or brought down to 0600, and a tree tightened after the fact.
#include "core/private_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace hv;

namespace {

int modeOf(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return int(st.st_mode & 07777);
}

void touch(const QString &path, int mode) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
}

} // namespace

class TestPrivateFiles : public QObject {
  Q_OBJECT
  mode_t m_mask = 0;

private slots:
  // A permissive mask, as a library user's process may have: nothing here may rely on it.
  void initTestCase() { m_mask = ::umask(022); }
  void cleanupTestCase() { ::umask(m_mask); }

  void directories_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("existingMode"); // -1: does not exist yet
    QTest::newRow("new folder") << "store" << -1;
    QTest::newRow("new folder under new parents") << "a/b/store" << -1;
    QTest::newRow("existing open folder") << "store" << 0755;
    QTest::newRow("existing private folder") << "store" << 0700;
  }
  void directories() {
    QFETCH(QString, relative);
    QFETCH(int, existingMode);
    QTemporaryDir root;
    const QString dir = root.filePath(relative);
    if (existingMode >= 0) {
      QVERIFY(QDir().mkpath(dir));
      QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(existingMode)) == 0);
    }
    QVERIFY(files::makePrivateDirectory(dir));
    QCOMPARE(modeOf(dir), 0700);
    QVERIFY(files::makePrivateDirectory(dir)); // again: nothing changes
    QCOMPARE(modeOf(dir), 0700);
  }

  void directoryInPlaceOfAFile() {
    QTemporaryDir root;
    touch(root.filePath("store"), 0600);
    QVERIFY(!files::makePrivateDirectory(root.filePath("store")));
  }

  void databases() {
    QTemporaryDir root;
    const QString fresh = root.filePath("fresh.sqlite");
    QVERIFY(files::preparePrivateDatabase(fresh));
    QCOMPARE(modeOf(fresh), 0600);
    const QString old = root.filePath("old.sqlite");
    touch(old, 0644);
    touch(old + "-wal", 0644);
    touch(old + "-shm", 0666);
    QVERIFY(files::preparePrivateDatabase(old));
    for (const QString &p : {old, old + "-wal", old + "-shm"})
      QCOMPARE(modeOf(p), 0600);
    QVERIFY(!files::preparePrivateDatabase(root.filePath("missing/x.sqlite")));
  }

  void treeTightened() {
    QTemporaryDir root;
    const QString dir = root.filePath("t");
    QVERIFY(QDir().mkpath(dir + "/sub"));
    QVERIFY(::chmod(QFile::encodeName(dir + "/sub").constData(), 0755) == 0);
    touch(dir + "/sub/f", 0664);
    touch(dir + "/g", 0640);
    files::restrictTree(dir);
    QCOMPARE(modeOf(dir + "/sub"), 0700);
    QCOMPARE(modeOf(dir + "/sub/f"), 0600);
    QCOMPARE(modeOf(dir + "/g"), 0600);
  }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
