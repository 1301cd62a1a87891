// The running client against the local Synapse where homeservers misbehave: a 429 storm held
// by the rate-limit gate until the account recovers, a redaction that arrives without its
// target, and a member whose display name is their own user ID.
#include "../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "core/profile.h"
#include "matrix/events.h"
#include "session/client/client_corrections.h"
#include "session/client/client_lifecycle.h"
#include "session/client/homeserver_fetch.h"
#include "session/client/hv_names.h"
#include "session/session.h"
#include "support/stored_session.h"
#include "support/change_signals.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {

QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

// The program's own start-up of a signed-in user: stored session, initClient.
matrix::Client *signedInClient(const TestHomeserver &hs, const TestUser &u, QObject *owner) {
  const auto login = libraryLogin(hs, u);
  if (!login.ok() || !storeSession(hs, login.value()))
    return nullptr;
  matrix::Client *c = nullptr;
  bool failed = false;
  client::initClient(*session::getFallbackSession(), owner, [&](Result<matrix::Client *> r) {
    if (r) {
      c = r.value();
    } else {
      failed = true;
      qWarning("initClient failed: %s", qPrintable(r.error().message));
    }
  });
  (void)QTest::qWaitFor([&] { return c || failed; }, 30000);
  return c;
}

// Sits between the library and the program's gate: counts 429s, and every homeserver request
// that left while the gate said to hold.
struct WatchingGate : matrix::RequestGate {
  matrix::RequestGate *inner = nullptr;
  int sent = 0;
  int sentWhileHeld = 0;
  int answers429 = 0;
  void beforeSend(const QUrl &url, std::function<void()> proceed) override {
    inner->beforeSend(url, [this, proceed = std::move(proceed)] {
      ++sent;
      if (QDateTime::currentMSecsSinceEpoch() < client::RateLimitState::pageWide().rateLimitedUntil)
        ++sentWhileHeld;
      proceed();
    });
  }
  void afterAnswer(const QUrl &url, const matrix::ApiResponse &answer) override {
    if (answer.status == 429)
      ++answers429;
    inner->afterAnswer(url, answer);
  }
};

QStringList textBodies(const matrix::Room *r, const QString &prefix) {
  QStringList out;
  for (const auto &item : r->timeline()) {
    const QString body = matrix::eventContent(item.event).value(QLatin1String("body")).toString();
    if (body.startsWith(prefix) && !matrix::eventId(item.event).startsWith(QLatin1Char('~')))
      out << body;
  }
  return out;
}

} // namespace

class TestClientCorrections : public QObject {
  Q_OBJECT
  TestHomeserver m_strict{QString()};

private slots:
  void initTestCase() {
    client::setPageLoader([](const QString &) {});
    QTemporaryDir parent;
    parent.setAutoRemove(false);
    m_strict = TestHomeserver::startPrivate(parent.path() + "/strict-hs", {"--message-rate", "0.5,2"});
    QVERIFY(m_strict.isValid());
  }
  void cleanupTestCase() { m_strict.stop(); }
  void init() {
    // Each test signs in a new account: nothing of the previous one may remain.
    client::clearClientDatabases();
    KvStore::instance().clear();
    session::resetSessionCache();
    client::RateLimitState::pageWide() = client::RateLimitState{};
  }

  // Ten messages against 0.5 messages/s: Synapse answers 429 again and again. The gate holds
  // every homeserver request (sync included) until the hint has passed, all messages arrive
  // in order, and afterwards the account answers normally.
  void rateLimitStormIsAbsorbed() {
    const TestUser u = m_strict.registerUser("storm");
    const QString roomId = m_strict.createRoom(u, {{"name", "Storm"}});
    QVERIFY(!roomId.isEmpty());
    QObject owner;
    matrix::Client *c = signedInClient(m_strict, u, &owner);
    QVERIFY(c);
    auto *gate = c->findChild<client::HomeserverFetch *>();
    QVERIFY(gate);
    WatchingGate watch;
    watch.inner = gate;
    c->api()->setRequestGate(&watch);
    client::startClient(c);
    if (!QTest::qWaitFor([&] { return c->isInitialSyncComplete() && c->room(roomId); }, 30000)) {
      qWarning() << "sync" << matrix::syncStateName(c->syncState()) << c->isInitialSyncComplete() << bool(c->room(roomId))
                 << watch.sent << watch.answers429;
      QFAIL("no first sync");
    }

    int confirmed = 0;
    test::ChangeSignals changes(c);
    connect(&changes, &test::ChangeSignals::localEchoRemoved, this,
            [&](const QString &, const QString &, const QString &eventId) { confirmed += !eventId.isEmpty(); });
    const int count = 10;
    for (int i = 0; i < count; ++i)
      c->sendText(roomId, QStringLiteral("storm %1").arg(i, 2, 10, QLatin1Char('0')));
    QTRY_COMPARE_WITH_TIMEOUT(confirmed, count, 120000);

    QVERIFY2(watch.answers429 >= 1, "the server never rate-limited: the test proves nothing");
    QCOMPARE(watch.sentWhileHeld, 0);
    // Each 429 is followed by a wait, not by a burst of retries.
    QVERIFY2(watch.answers429 <= count * 2, qPrintable(QString::number(watch.answers429)));
    QStringList expected;
    for (int i = 0; i < count; ++i)
      expected << QStringLiteral("storm %1").arg(i, 2, 10, QLatin1Char('0'));
    QTRY_COMPARE_WITH_TIMEOUT(textBodies(c->room(roomId), "storm "), expected, 30000);

    // Recovered: the next request succeeds, the back-off sequence is reset, sync goes on.
    const auto profile = await([&](auto cb) { c->getProfile(u.userId, cb); });
    QVERIFY2(profile.ok(), why(profile).constData());
    QCOMPARE(client::RateLimitState::pageWide().consecutiveRateLimits, 0);
    QTRY_COMPARE_WITH_TIMEOUT(c->syncState(), matrix::SyncState::Syncing, 30000);
    c->api()->setRequestGate(gate);
    c->stop();
  }

  // Another device redacts a message; the redaction reaches this client without its target
  // (as some homeservers send it). The room is reconciled from the server, the message shows
  // as redacted, the target is remembered, and a re-sent old payload stays redacted, also
  // after a restart from the sync cache.
  void redactionWithoutTargetIsReconciled() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    const TestUser alice = hs.registerUser("alice");
    const TestUser bob = hs.registerUser("bob");
    const QString roomId = hs.createRoom(alice, {{"preset", "public_chat"}, {"name", "Redactions"}});
    hs.join(bob, roomId);
    const QString target = hs.sendText(bob, roomId, "soon gone");
    QVERIFY(target.startsWith('$'));

    QObject owner;
    matrix::Client *c = signedInClient(hs, alice, &owner);
    QVERIFY(c);
    client::startClient(c);
    if (!QTest::qWaitFor([&] { return c->room(roomId) && c->room(roomId)->findEvent(target); }, 30000)) {
      qWarning() << "room" << bool(c->room(roomId)) << roomId << target;
      if (c->room(roomId))
        for (const auto &i : c->room(roomId)->timeline())
          qWarning() << matrix::eventType(i.event) << matrix::eventId(i.event);
      QFAIL("target never arrived");
    }
    const QJsonObject original = c->room(roomId)->findEvent(target)->event;
    c->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!c->isRunning(), 10000);
    const QString since = c->nextBatch();

    const auto red = requestJson("PUT",
                                 hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(roomId) + "/redact/" + enc(target) +
                                     "/r" + QString::number(QDateTime::currentMSecsSinceEpoch()),
                                 {}, bob.accessToken);
    QCOMPARE(red.status, 200);

    // The real incremental sync that carries the redaction, with its target stripped.
    QJsonObject answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
          const auto r = requestJson("GET", hs.baseUrl() + "/_matrix/client/v3/sync?timeout=1000&since=" + enc(since),
                                     {}, alice.accessToken);
          const QJsonArray events = r.body["rooms"]["join"][roomId]["timeline"]["events"].toArray();
          for (const QJsonValue &e : events)
            if (e["type"].toString() == "m.room.redaction") {
              answer = r.body;
              return true;
            }
          return false;
        },
        20000));
    QJsonObject rooms = answer["rooms"].toObject(), join = rooms["join"].toObject(), room = join[roomId].toObject(),
                timeline = room["timeline"].toObject();
    QJsonArray events;
    for (QJsonValue v : timeline["events"].toArray()) {
      QJsonObject e = v.toObject();
      if (e["type"].toString() == "m.room.redaction") {
        e.remove("redacts");
        QJsonObject content = e["content"].toObject();
        content.remove("redacts");
        e["content"] = content;
      }
      events.append(e);
    }
    timeline["events"] = events;
    room["timeline"] = timeline;
    join[roomId] = room;
    rooms["join"] = join;
    answer["rooms"] = rooms;

    test::ChangeSignals changes(c);
    QSignalSpy redacted(&changes, &test::ChangeSignals::eventRedacted);
    c->applySyncResponse(answer);
    QTRY_VERIFY_WITH_TIMEOUT(matrix::isRedacted(c->room(roomId)->findEvent(target)->event), 20000);
    QVERIFY(redacted.count() >= 1);
    QVERIFY(client::isEventTombstoned(target));
    QVERIFY(KvStore::instance().getItem(QString::fromLatin1(names::REDACTED_EVENT_IDS)).value_or(QString()).contains(target));

    // The server re-sends the old payload on a later sync.
    QJsonObject again{{"next_batch", answer["next_batch"]},
                      {"rooms", QJsonObject{{"join", QJsonObject{{roomId, QJsonObject{{"timeline", QJsonObject{
                                                                              {"events", QJsonArray{original}}}}}}}}}}};
    c->applySyncResponse(again);
    QCoreApplication::processEvents();
    QVERIFY(matrix::isRedacted(c->room(roomId)->findEvent(target)->event));

    // A later start from the sync cache (which may hold the original) still shows it redacted.
    delete c;
    QObject owner2;
    matrix::Client *c2 = nullptr;
    client::initClient(*session::getFallbackSession(), &owner2, [&](Result<matrix::Client *> r) { c2 = r ? r.value() : nullptr; });
    QTRY_VERIFY_WITH_TIMEOUT(c2, 30000);
    QVERIFY(c2->room(roomId));
    const matrix::TimelineItem *item = c2->room(roomId)->findEvent(target);
    QVERIFY(!item || matrix::isRedacted(item->event));
  }

  // Bob's member event carries his user ID as display name (as some homeservers store it);
  // the member is shown with his profile name, the room is renamed after it, and a second
  // room with Bob costs no second profile request.
  void memberNamedByUserIdShowsProfileName() {
    const TestHomeserver hs = TestHomeserver::fromEnvironment();
    const TestUser alice = hs.registerUser("carol");
    const TestUser bob = hs.registerUser("dave");
    QCOMPARE(requestJson("PUT", hs.baseUrl() + "/_matrix/client/v3/profile/" + enc(bob.userId) + "/displayname",
                         {{"displayname", "Dave Real"}}, bob.accessToken)
                 .status,
             200);
    QStringList roomIds;
    for (int i = 0; i < 2; ++i) {
      const QString roomId = hs.createRoom(alice, {{"preset", "public_chat"}});
      hs.join(bob, roomId);
      const auto put = requestJson("PUT",
                                   hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(roomId) + "/state/m.room.member/" +
                                       enc(bob.userId),
                                   {{"membership", "join"}, {"displayname", bob.userId}}, bob.accessToken);
      QCOMPARE(put.status, 200);
      roomIds << roomId;
    }

    const int before = client::ClientCorrections::profileRequestCount();
    QObject owner;
    matrix::Client *c = signedInClient(hs, alice, &owner);
    QVERIFY(c);
    client::startClient(c);
    for (const QString &roomId : roomIds) {
      QTRY_VERIFY_WITH_TIMEOUT(c->room(roomId), 30000);
      QTRY_COMPARE_WITH_TIMEOUT(c->room(roomId)->memberDisplayName(bob.userId), QStringLiteral("Dave Real"), 20000);
      QTRY_COMPARE_WITH_TIMEOUT(c->room(roomId)->displayName(), QStringLiteral("Dave Real"), 20000);
    }
    // A few more sync rounds must not ask again.
    QTest::qWait(1500);
    QCOMPARE(client::ClientCorrections::profileRequestCount() - before, 1);
    c->stop();
  }
};

QTEST_GUILESS_MAIN(TestClientCorrections)
#include "test_client_corrections.moc"
