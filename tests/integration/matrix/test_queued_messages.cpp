// Messages queued in an encrypted room survive a crash of the client: the sync store keeps
// them only in the sealed form the owner's functions make (never the clear text), a restart
// with the same functions brings them back with their transaction IDs, and a store sealed with
// another key drops them instead of sending garbage.
#include "matrix_test_util.h"

#include <QFile>
#include <QJsonArray>

using namespace hv;
using namespace hv::matrix;

namespace {

// A stand-in for the profile's cipher: reversible, keyed, and never the clear text.
struct TestSeal {
  char key;
  QString seal(const QString &plain) const {
    QByteArray b = plain.toUtf8();
    for (char &c : b)
      c ^= key;
    return QStringLiteral("sealed:") + QString::fromLatin1(b.toBase64());
  }
  std::optional<QString> open(const QString &stored) const {
    if (!stored.startsWith(QLatin1String("sealed:")))
      return std::nullopt;
    QByteArray b = QByteArray::fromBase64(stored.mid(7).toLatin1());
    for (char &c : b)
      c ^= key;
    const QString text = QString::fromUtf8(b);
    return text.startsWith(QLatin1Char('{')) ? std::optional<QString>(text) : std::nullopt;
  }
};

QByteArray storeBytes(const QString &path) {
  QByteArray all;
  for (const char *suffix : {"", "-wal"}) {
    QFile f(path + QLatin1String(suffix));
    if (f.open(QIODevice::ReadOnly))
      all += f.readAll();
  }
  return all;
}

} // namespace

class QueuedMessagesTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

  std::unique_ptr<Client> makeClient(const LoginResult &login, const QString &baseUrl, const QString &store,
                                     std::optional<TestSeal> seal) {
    ClientOptions o;
    o.baseUrl = baseUrl;
    o.userId = login.userId;
    o.deviceId = login.deviceId;
    o.accessToken = login.accessToken;
    o.storePath = store;
    if (seal) {
      o.sealQueued = [s = *seal](const QString &p) -> std::optional<QString> { return s.seal(p); };
      o.openQueued = [s = *seal](const QString &p) { return s.open(p); };
    }
    return std::make_unique<Client>(o);
  }

  static QStringList queuedBodies(Client &c, const QString &roomId) {
    QStringList out;
    if (Room *r = c.room(roomId))
      for (const LocalEcho &e : r->localEchoes())
        out << e.content.value(QLatin1String("body")).toString();
    return out;
  }

private slots:
  void encryptedRoomQueueSurvivesACrashSealed_data() {
    QTest::addColumn<bool>("sealOnWrite");
    QTest::addColumn<char>("readKey"); // 0: no open function on restart
    QTest::addColumn<QStringList>("afterRestart");
    const QStringList both{QStringLiteral("first secret plan"), QStringLiteral("second secret plan")};
    QTest::newRow("same key") << true << 'k' << both;
    QTest::newRow("another key") << true << 'x' << QStringList();
    QTest::newRow("no opener") << true << char(0) << QStringList();
    QTest::newRow("no sealer: memory only") << false << 'k' << QStringList();
  }

  void encryptedRoomQueueSurvivesACrashSealed() {
    QFETCH(bool, sealOnWrite);
    QFETCH(char, readKey);
    QFETCH(QStringList, afterRestart);
    const test::TestUser me = hs.registerUser(QStringLiteral("queue"));
    const QString roomId = hs.createRoom(
        me, QJsonObject{{QStringLiteral("initial_state"),
                         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                                {QStringLiteral("state_key"), QString()},
                                                {QStringLiteral("content"),
                                                 QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}}}}});
    auto l = test::libraryLogin(hs, me);
    QVERIFY2(l.ok(), test::why(l).constData());
    const QString store = test::freshStorePath(QStringLiteral("queued-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const std::optional<TestSeal> writer = sealOnWrite ? std::optional<TestSeal>(TestSeal{'k'}) : std::nullopt;
    {
      auto online = makeClient(l.value(), hs.baseUrl(), store, writer);
      online->start();
      QVERIFY(QTest::qWaitFor([&] { return online->room(roomId) && online->room(roomId)->isEncrypted(); }, 30000));
      online->stop();
    }
    {
      // Offline (nothing listens on the discard port): the messages wait in the queue, and the
      // client is gone before any answer, as in a crash.
      auto offline = makeClient(l.value(), QStringLiteral("http://127.0.0.1:9"), store, writer);
      offline->start();
      QVERIFY(offline->room(roomId));
      offline->sendEvent(roomId, QStringLiteral("m.room.message"),
                         {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("first secret plan")}});
      offline->sendEvent(roomId, QStringLiteral("m.room.message"),
                         {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("second secret plan")}});
    }
    QVERIFY2(!storeBytes(store).contains("secret plan"), "clear text of an encrypted room reached the disk");

    const std::optional<TestSeal> reader = readKey ? std::optional<TestSeal>(TestSeal{readKey}) : std::nullopt;
    auto restarted = makeClient(l.value(), QStringLiteral("http://127.0.0.1:9"), store, reader);
    restarted->start();
    QVERIFY(restarted->room(roomId));
    QCOMPARE(queuedBodies(*restarted, roomId), afterRestart);
    restarted->stop();
  }
};

QTEST_GUILESS_MAIN(QueuedMessagesTest)
#include "test_queued_messages.moc"
