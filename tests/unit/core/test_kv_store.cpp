// KvStore: values shared by every store on one file, change notifications that reach the
// other stores (and other processes) but never the writer, and the per-window session store.
#include "core/kv_store.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using hv::KvStore;

namespace {
// Child mode: `test_kv_store --child-write FILE KEY VALUE` writes one item as another process.
int childWrite(const QString &file, const QString &key, const QString &value) {
  KvStore store(file);
  // These two values act as commands, so this helper cannot store them as text. For <clear> the
  // key is ignored, which is why the caller passes an empty one.
  if (value == QLatin1String("<remove>"))
    store.removeItem(key);
  else if (value == QLatin1String("<clear>"))
    store.clear();
  else
    store.setItem(key, value);
  return 0;
}
} // namespace

// Tests work on a real file in a temporary directory, mostly with two stores open on it at once.
// Change signals reach a store through the event loop, so a test must wait on a spy after a write,
// whereas a value can be read from another store at once. For the test across processes the
// program starts itself again, and main() then runs childWrite instead of the tests.
class KvStoreTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  QString file() const { return m_dir.filePath(QStringLiteral("kv.sqlite")); }

private slots:
  // Runs before each test and each data row. The stores of the previous run were locals and are
  // gone by now, so the next store starts on a new file without old keys.
  void init() { QFile::remove(file()); }

  void valuesAreSharedAcrossInstances() {
    KvStore a(file());
    KvStore b(file());
    QVERIFY(!a.getItem(QStringLiteral("k")).has_value());
    a.setItem(QStringLiteral("k"), QStringLiteral("v1"));
    QCOMPARE(b.getItem(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v1")));
    b.setItem(QStringLiteral("k"), QStringLiteral("v2"));
    QCOMPARE(a.getItem(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v2")));
    a.setItem(QStringLiteral("empty"), QString());
    // An empty text is a stored value and must stay distinct from a missing key, which gives an
    // optional without a value.
    QCOMPARE(b.getItem(QStringLiteral("empty")), std::optional<QString>(QString()));
    // "k" was written first, yet "empty" is expected first: the keys come back sorted, not in
    // order of writing.
    QCOMPARE(b.keys(), QStringList({QStringLiteral("empty"), QStringLiteral("k")}));
    b.removeItem(QStringLiteral("k"));
    QVERIFY(!a.getItem(QStringLiteral("k")).has_value());
  }

  void valuesSurviveReopen() {
    {
      // The inner block closes this store before the second one opens, so the value can only come
      // from the file.
      KvStore a(file());
      a.setItem(QStringLiteral("persisted"), QStringLiteral("{\"a\":1}"));
    }
    KvStore b(file());
    QCOMPARE(b.getItem(QStringLiteral("persisted")), std::optional<QString>(QStringLiteral("{\"a\":1}")));
  }

  void notifications_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<bool>("expectedCleared");
    QTest::newRow("set") << "set" << "hv_web_settings" << false;
    QTest::newRow("remove") << "remove" << "hv_web_settings" << false;
    // A clear is reported once for the whole store, with an empty key and the flag set, not once
    // per removed key.
    QTest::newRow("clear") << "clear" << "" << true;
  }
  void notifications() {
    QFETCH(QString, op);
    QFETCH(QString, expectedKey);
    QFETCH(bool, expectedCleared);
    KvStore writer(file());
    KvStore reader(file());
    // Gives remove and clear something to delete. The reader is already open, so it will also
    // report this write, and that signal has to be consumed before the tested operation.
    writer.setItem(QStringLiteral("hv_web_settings"), QStringLiteral("old"));
    // Attaching the spies after the write works only because delivery waits for the event loop,
    // which first runs in the wait() below.
    QSignalSpy writerSpy(&writer, &KvStore::externalChange);
    QSignalSpy readerSpy(&reader, &KvStore::externalChange);
    QVERIFY(readerSpy.wait(2000)); // the setup write
    readerSpy.clear();

    if (op == QLatin1String("set"))
      writer.setItem(QStringLiteral("hv_web_settings"), QStringLiteral("new"));
    else if (op == QLatin1String("remove"))
      writer.removeItem(QStringLiteral("hv_web_settings"));
    else
      writer.clear();

    QVERIFY(readerSpy.wait(2000));
    QCOMPARE(readerSpy.size(), 1);
    // The first signal argument is the key, the second tells whether the store was cleared.
    QCOMPARE(readerSpy[0][0].toString(), expectedKey);
    QCOMPARE(readerSpy[0][1].toBool(), expectedCleared);
    // The writer never hears its own writes.
    QTest::qWait(300);
    // writerSpy is never emptied, so zero here covers the setup write as well as the tested one.
    QCOMPARE(writerSpy.size(), 0);
  }

  void burstOfWritesArrivesInOrder() {
    KvStore writer(file());
    KvStore reader(file());
    QSignalSpy spy(&reader, &KvStore::externalChange);
    for (int i = 0; i < 5; ++i)
      writer.setItem(QStringLiteral("k%1").arg(i), QString::number(i));
    // The five writes happen without a return to the event loop, and still each must give its own
    // signal. They may not be merged into one.
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 5, 2000);
    for (int i = 0; i < 5; ++i)
      QCOMPARE(spy[i][0].toString(), QStringLiteral("k%1").arg(i));
  }

  void openedAfterWritesHearsOnlyNewOnes() {
    KvStore writer(file());
    writer.setItem(QStringLiteral("before"), QStringLiteral("1"));
    KvStore late(file());
    QSignalSpy spy(&late, &KvStore::externalChange);
    writer.setItem(QStringLiteral("after"), QStringLiteral("2"));
    QVERIFY(spy.wait(2000));
    // Leaves time for a wrongly replayed "before" to arrive, so that the count of one below means
    // something.
    QTest::qWait(200);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toString(), QStringLiteral("after"));
  }

  void otherProcessWritesReachThisOne() {
    KvStore reader(file());
    QSignalSpy spy(&reader, &KvStore::externalChange);
    const QString exe = QCoreApplication::applicationFilePath();
    // execute() blocks until the child has ended and returns its exit code, so 0 means that the
    // write was finished before the wait below starts.
    QCOMPARE(QProcess::execute(exe, {QStringLiteral("--child-write"), file(), QStringLiteral("token"),
                                     QStringLiteral("abc")}),
             0);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy[0][0].toString(), QStringLiteral("token"));
    QCOMPARE(reader.getItem(QStringLiteral("token")), std::optional<QString>(QStringLiteral("abc")));
    spy.clear();
    QCOMPARE(QProcess::execute(exe, {QStringLiteral("--child-write"), file(), QString(), QStringLiteral("<clear>")}),
             0);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy[0][1].toBool(), true);
    QVERIFY(reader.keys().isEmpty());
  }

  // The directories in this path do not exist, so the file cannot be created. Writes are then
  // dropped and reads find nothing, without a crash.
  void unopenableFileIsHarmless() {
    KvStore broken(m_dir.filePath(QStringLiteral("missing-dir/sub/kv.sqlite")));
    broken.setItem(QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY(!broken.getItem(QStringLiteral("k")).has_value());
    QVERIFY(broken.keys().isEmpty());
  }

  void sessionStoreIsMemoryOnly() {
    // This is one object for the whole process, so the test removes what it stores and ends with
    // clear().
    hv::SessionStore &s = hv::SessionStore::instance();
    s.setItem(QStringLiteral("after_login_redirect_url"), QStringLiteral("/im"));
    QCOMPARE(s.getItem(QStringLiteral("after_login_redirect_url")), std::optional<QString>(QStringLiteral("/im")));
    s.removeItem(QStringLiteral("after_login_redirect_url"));
    QVERIFY(!s.getItem(QStringLiteral("after_login_redirect_url")).has_value());
    s.setItem(QStringLiteral("a"), QStringLiteral("1"));
    s.clear();
    QVERIFY(!s.getItem(QStringLiteral("a")).has_value());
  }
};

// Written by hand because the child mode has to be recognised before Qt Test parses the arguments.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Five is the program name, the flag and three values. An empty key still counts as an argument,
  // so the <clear> call gets through.
  if (args.size() == 5 && args[1] == QLatin1String("--child-write"))
    return childWrite(args[2], args[3], args[4]);
  KvStoreTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "test_kv_store.moc"
