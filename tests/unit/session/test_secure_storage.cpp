// Secure storage over a real KvStore file and the key-file key: sealing, discard rules, one key
// for concurrent creators (two storages stand for two processes), cross-process invalidation.
#include "core/kv_store.h"
#include "core/logger.h"
#include "session/item_cipher.h"
#include "session/secure_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace hv;
using namespace hv::secure;

namespace {

// Tests sealing of single values, and then SecureStorage on a real database with its key in a file
// instead of the keyring. Each Proc plays one process: it has its own store connection and key
// holder, and Procs on the same directory share the database, key file and lock file. The write
// and read helpers turn the callback interface into blocking calls by running the event loop until
// the answer comes. Several tests plant or inspect raw entries through kv, under the prefix
// "hv_web_secure:", to see what the storage left on disk.
StorageKeyOptions fileKey(const QString &dir) {
  StorageKeyOptions o;
  o.useKeyring = false;
  o.keyringAccount = QStringLiteral("test");
  o.keyFilePath = dir + QStringLiteral("/secure-storage.key");
  o.lockFilePath = dir + QStringLiteral("/secure-storage.key.lock");
  return o;
}

// One "process": its own KvStore connection and its own key holder on the shared files.
struct Proc {
  // Has to stay declared before storage: the storage is built on *kv, and members are destroyed in
  // reverse order, so the store outlives its user.
  std::unique_ptr<KvStore> kv;
  std::unique_ptr<SecureStorage> storage;
  Proc(const QString &dir)
      : kv(std::make_unique<KvStore>(dir + QStringLiteral("/kv.sqlite"))),
        storage(std::make_unique<SecureStorage>(*kv, fileKey(dir))) {}
};

// False means either a reported failure or no answer within 5 s; callers that need to tell these
// apart can't do so here.
bool write(SecureStorage &s, const QString &name, const QString &value) {
  std::optional<bool> ok;
  QObject ctx;
  s.setSecureItem(name, value, &ctx, [&](Result<Unit> r) { ok = r.ok(); });
  if (!QTest::qWaitFor([&] { return ok.has_value(); }, 5000))
    return false;
  return *ok;
}

// With fresh set, the value is asked for through getSecureItemFresh, which sees another process's
// write without waiting for a change notification.
std::optional<QString> read(SecureStorage &s, const QString &name, bool fresh = false) {
  bool answered = false;
  std::optional<QString> value;
  QObject ctx;
  auto cb = [&](std::optional<QString> v) {
    value = std::move(v);
    answered = true;
  };
  if (fresh)
    s.getSecureItemFresh(name, &ctx, cb);
  else
    s.getSecureItem(name, &ctx, cb);
  // An empty optional is a valid answer (no such item), so a time-out can't be returned as one; it
  // aborts the whole test program instead.
  if (!QTest::qWaitFor([&] { return answered; }, 5000))
    qFatal("read timed out");
  return value;
}

// Keys filled with one repeated character: 'k' and 'o' stand for two different keys in the tests
// below.
QByteArray key32(char fill) { return QByteArray(ITEM_KEY_BYTES, fill); }

} // namespace

class TestSecureStorage : public QObject {
  Q_OBJECT
private slots:
  void sealRoundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("token") << QStringLiteral("syt_YWxpY2U_abcdefghijklmnop_0a1b2c");
    QTest::newRow("non-latin") << QStringLiteral("пароль 🔑 密钥");
    QTest::newRow("long") << QString(5000, QLatin1Char('x'));
  }
  void sealRoundTrip() {
    QFETCH(QString, value);
    const auto a = sealItem(key32('k'), value);
    const auto b = sealItem(key32('k'), value);
    QVERIFY(a.ok() && b.ok());
    QVERIFY2(a.value() != b.value(), "a fresh IV makes every write different");
    const QByteArray raw = QByteArray::fromBase64(a.value().toLatin1());
    // The sealed form is IV, ciphertext and tag, with the ciphertext as long as the UTF-8 text.
    // The non-latin row shows why size() of the string would not do: it has 12 UTF-16 units but 24
    // bytes.
    QCOMPARE(raw.size(), ITEM_IV_BYTES + value.toUtf8().size() + ITEM_TAG_BYTES);
    QCOMPARE(openItem(key32('k'), a.value()).value, std::optional<QString>(value));
    QCOMPARE(openItem(key32('k'), b.value()).value, std::optional<QString>(value));
  }

  void openFailures_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("failure");
    const QString good = sealItem(key32('k'), QStringLiteral("secret")).value();
    QByteArray tampered = QByteArray::fromBase64(good.toLatin1());
    // Flips one bit in the first byte after the IV, which is ciphertext, so the length stays right
    // and only the tag check can notice.
    tampered[ITEM_IV_BYTES] = char(tampered[ITEM_IV_BYTES] ^ 1);
    // The enum values go through the data table as int, which needs no metatype registration.
    const int tooShort = int(OpenFailure::TooShort), bad = int(OpenFailure::Unreadable);
    QTest::newRow("not base64") << QStringLiteral("%%%not-base64%%%") << bad;
    QTest::newRow("non-latin text") << QStringLiteral("ключ") << bad;
    QTest::newRow("12 bytes") << QString::fromLatin1(QByteArray(12, 'a').toBase64()) << tooShort;
    QTest::newRow("3 bytes") << QString::fromLatin1(QByteArray(3, 'a').toBase64()) << tooShort;
    // Long enough to get past the TooShort check, yet too short to hold IV and tag. It must count
    // as Unreadable, and the difference matters because storage discards unreadable items but
    // keeps those that are too short.
    QTest::newRow("no room for a tag") << QString::fromLatin1(QByteArray(20, 'a').toBase64()) << bad;
    QTest::newRow("other key") << sealItem(key32('o'), QStringLiteral("secret")).value() << bad;
    QTest::newRow("tampered") << QString::fromLatin1(tampered.toBase64()) << bad;
  }
  void openFailures() {
    QFETCH(QString, stored);
    QFETCH(int, failure);
    const OpenResult r = openItem(key32('k'), stored);
    QVERIFY(!r.value);
    QCOMPARE(int(r.failure.value()), failure);
  }

  void storesSealedUnderPrefix() {
    QTemporaryDir dir;
    Proc p(dir.path());
    QVERIFY(write(*p.storage, QStringLiteral("hv_access_token"), QStringLiteral("tok-123")));
    const auto stored = p.kv->getItem(QStringLiteral("hv_web_secure:hv_access_token"));
    QVERIFY(stored && !stored->contains(QStringLiteral("tok-123")));
    QVERIFY(openItem(key32('k'), *stored).failure); // not some fixed key
    // A second process (no cache) decrypts it with the shared key.
    Proc other(dir.path());
    QCOMPARE(read(*other.storage, QStringLiteral("hv_access_token")), std::optional<QString>(QStringLiteral("tok-123")));
    // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else, so this requires that
    // neither has any access to the key file.
    QCOMPARE(QFile(fileKey(dir.path()).keyFilePath).permissions() & 0x0077, QFileDevice::Permissions());
    // Mode 0600 as Qt reports it: the Owner flags describe the file's owner and the User flags the
    // current user, who are the same here.
    QCOMPARE(QFile(fileKey(dir.path()).keyFilePath).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QVERIFY(p.storage->keyInFile());
    QVERIFY(!p.storage->keyInKeyring());
  }

  // Stored values that cannot be read: discarded (or kept when merely too short).
  void unreadableStoredValue_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("removed");
    QTest::newRow("bad base64") << QStringLiteral("@@@@") << true;
    QTest::newRow("other key") << sealItem(key32('o'), QStringLiteral("x")).value() << true;
    QTest::newRow("12 bytes") << QString::fromLatin1(QByteArray(12, 'z').toBase64()) << false;
  }
  void unreadableStoredValue() {
    QFETCH(QString, stored);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    Proc p(dir.path());
    // This first write creates the key, so the planted value below meets a working key and not a
    // missing one. It also leaves a good item that must survive the discard.
    QVERIFY(write(*p.storage, QStringLiteral("other"), QStringLiteral("kept")));
    // Goes around the storage to plant a value that it would not have written itself.
    p.kv->setItem(QStringLiteral("hv_web_secure:item"), stored);
    QCOMPARE(read(*p.storage, QStringLiteral("item")), std::nullopt);
    QCOMPARE(p.kv->getItem(QStringLiteral("hv_web_secure:item")).has_value(), !removed);
    // Read fresh, so that a copy cached by the earlier write can't stand in for what is really in
    // the store.
    QCOMPARE(read(*p.storage, QStringLiteral("other"), true), std::optional<QString>(QStringLiteral("kept")));
  }

  void lostKeyDiscardsOldItems() {
    QTemporaryDir dir;
    {
      // The inner scope ends the first process, and with it the key it holds in memory, before the
      // key file is removed.
      Proc p(dir.path());
      QVERIFY(write(*p.storage, QStringLiteral("hv_access_token"), QStringLiteral("old")));
    }
    QVERIFY(QFile::remove(fileKey(dir.path()).keyFilePath));
    Proc p(dir.path());
    // The new process can't open the item with any key it obtains now, so it answers nothing and
    // drops the entry, which would never become readable again.
    QCOMPARE(read(*p.storage, QStringLiteral("hv_access_token")), std::nullopt);
    QVERIFY(!p.kv->getItem(QStringLiteral("hv_web_secure:hv_access_token")));
  }

  // Five parallel first writes in each of two processes: one key wins, every item reads back.
  void concurrentFirstWritesShareOneKey() {
    QTemporaryDir dir;
    // Neither process has a key yet, so all ten writes below compete to create it.
    Proc a(dir.path());
    Proc b(dir.path());
    int answered = 0, failed = 0;
    QObject ctx;
    for (int i = 0; i < 5; ++i) {
      for (Proc *p : {&a, &b}) {
        const QString name = QStringLiteral("%1-%2").arg(p == &a ? 'a' : 'b').arg(i);
        p->storage->setSecureItem(name, name + QStringLiteral("-value"), &ctx, [&](Result<Unit> r) {
          ++answered;
          failed += r.ok() ? 0 : 1;
        });
      }
    }
    // The writes only start in the loop above; the event loop has to run here until all 2 x 5
    // callbacks have come.
    QTRY_COMPARE_WITH_TIMEOUT(answered, 10, 10000);
    QCOMPARE(failed, 0);
    // A third process with an empty cache has to open all ten items with the one key on disk. Had
    // each creator kept its own key, the items of one of them would fail here.
    Proc fresh(dir.path());
    for (int i = 0; i < 5; ++i) {
      for (char who : {'a', 'b'}) {
        const QString name = QStringLiteral("%1-%2").arg(who).arg(i);
        QCOMPARE(read(*fresh.storage, name), std::optional<QString>(name + QStringLiteral("-value")));
      }
    }
  }

  void otherProcessRotationReachesCache() {
    QTemporaryDir dir;
    Proc a(dir.path());
    Proc b(dir.path());
    QVERIFY(write(*a.storage, QStringLiteral("hv_access_token"), QStringLiteral("first")));
    // Makes sure the first process has the old value at hand before the second one replaces it.
    QCOMPARE(read(*a.storage, QStringLiteral("hv_access_token")), std::optional<QString>(QStringLiteral("first")));
    QVERIFY(write(*b.storage, QStringLiteral("hv_access_token"), QStringLiteral("second")));
    // Retried because the change reaches the first process with a delay; until then a plain read
    // may still give "first".
    QTRY_COMPARE_WITH_TIMEOUT(read(*a.storage, QStringLiteral("hv_access_token")),
                              std::optional<QString>(QStringLiteral("second")), 3000);
    // The fresh read never needs the notification.
    QVERIFY(write(*b.storage, QStringLiteral("hv_access_token"), QStringLiteral("third")));
    QCOMPARE(read(*a.storage, QStringLiteral("hv_access_token"), true), std::optional<QString>(QStringLiteral("third")));
  }

  void removeByPrefixAndClear() {
    QTemporaryDir dir;
    Proc p(dir.path());
    QVERIFY(write(*p.storage, QStringLiteral("app.one:a"), QStringLiteral("1")));
    QVERIFY(write(*p.storage, QStringLiteral("app.one:b"), QStringLiteral("2")));
    QVERIFY(write(*p.storage, QStringLiteral("app.two:a"), QStringLiteral("3")));
    // There is no callback to wait for: the reads that follow must already find the items gone.
    p.storage->removeSecureItemsByPrefix(QStringLiteral("app.one:"));
    QCOMPARE(read(*p.storage, QStringLiteral("app.one:a")), std::nullopt);
    QCOMPARE(read(*p.storage, QStringLiteral("app.one:b")), std::nullopt);
    QCOMPARE(read(*p.storage, QStringLiteral("app.two:a")), std::optional<QString>(QStringLiteral("3")));

    // Shares the start "hv_web_se" with the sealed items' prefix but is not one of them, so
    // clearing has to match the full prefix and leave it.
    p.kv->setItem(QStringLiteral("hv_web_settings"), QStringLiteral("{}"));
    p.kv->setItem(QStringLiteral("unrelated"), QStringLiteral("x"));
    bool cleared = false;
    p.storage->clearSecureStorage(p.storage.get(), [&] { cleared = true; });
    QTRY_VERIFY(cleared);
    // The two entries expected to be left are the ones just planted around the storage.
    QCOMPARE(p.kv->keys().size(), 2);
    QVERIFY(p.kv->getItem(QStringLiteral("unrelated")));
    // Clearing takes the key as well as the items, which is why a later write has to create a new
    // one.
    QVERIFY(!QFile::exists(fileKey(dir.path()).keyFilePath));
    QCOMPARE(read(*p.storage, QStringLiteral("app.two:a")), std::nullopt);
    // A write after clearing creates a new key and works.
    QVERIFY(write(*p.storage, QStringLiteral("n"), QStringLiteral("v")));
    QCOMPARE(read(*p.storage, QStringLiteral("n"), true), std::optional<QString>(QStringLiteral("v")));
  }

  void fileKeyWarnsOnce() {
    QStringList warnings;
    log::setSink([&](log::Level level, const QString &line) {
      if (level == log::Level::Warn && line.contains(QStringLiteral("[SecureStorage]")))
        warnings << line;
    });
    // Earlier tests may have used a file key already; the warning counts per process.
    QTemporaryDir d1, d2;
    // Separate directories mean separate key files, so a warning counted per storage or per key
    // file would appear twice.
    Proc a(d1.path()), b(d2.path());
    QVERIFY(write(*a.storage, QStringLiteral("x"), QStringLiteral("1")));
    QVERIFY(write(*b.storage, QStringLiteral("x"), QStringLiteral("1")));
    log::resetSink();
    // Zero is allowed as well as one, because the single warning may have gone out before the sink
    // was set.
    QVERIFY(warnings.size() <= 1);
  }

  // No key at all is not a wrong key: reading answers nothing but the item stays for later.
  void failedKeyFailsWriteAndKeepsItemOnRead() {
    QTemporaryDir dir;
    // The folder does not exist, so neither the lock file nor the key file can be created in it;
    // the database below lies in the existing parent and works normally.
    StorageKeyOptions o = fileKey(dir.path() + QStringLiteral("/missing-folder"));
    // Keeps the failure well inside the 5 s that the write and read helpers wait for an answer.
    o.lockTimeoutMs = 200;
    KvStore kv(dir.path() + QStringLiteral("/kv.sqlite"));
    SecureStorage s(kv, o);
    QVERIFY(!write(s, QStringLiteral("a"), QStringLiteral("b")));
    kv.setItem(QStringLiteral("hv_web_secure:a"), sealItem(key32('k'), QStringLiteral("b")).value());
    QCOMPARE(read(s, QStringLiteral("a")), std::nullopt);
    // Unlike in lostKeyDiscardsOldItems, no key could be obtained at all, so nothing proves the
    // item unreadable. Deleting it here would lose data whenever the key is only unavailable for a
    // while.
    QVERIFY(kv.getItem(QStringLiteral("hv_web_secure:a")));
  }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "test_secure_storage.moc"
