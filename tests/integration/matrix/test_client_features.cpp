// More of the client against the local homeserver: the encryption seam (to-device hand-off,
// decryption before counting, no clear text in encrypted rooms), threads, room upgrades,
// m.direct, full member loading, presence and typing.
#include "matrix/events.h"
#include "matrix_test_util.h"
#include "support/change_signals.h"

#include <QSet>

using namespace hv;
using namespace hv::matrix;

namespace {

// Leaves only letters, digits and "-._~" as they are, so an ID such as "!abc:host" turns into
// "%21abc%3Ahost" and stays one path segment.
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

// Stands in for the encryption module: "ciphertext" carries the clear event in test_clear.
class TransparentHook : public EncryptionHook {
public:
  // Batches pile up over the whole run, so a test has to search them for its own event instead of
  // relying on a position or a count.
  QList<SyncCryptoChanges> changes;
  // User IDs are appended on each call and never deduplicated; look for a member here, not for a
  // size.
  QStringList tracked;
  int encryptCalls = 0;
  int outgoingRounds = 0;
  // Answers before returning and hands the to-device events back unchanged, so whatever the server
  // delivered is what the client gets to pass on.
  void receiveSyncChanges(const SyncCryptoChanges &c, std::function<void(QJsonArray)> done) override {
    changes.append(c);
    done(c.toDeviceEvents);
  }
  void updateTrackedUsers(const QStringList &users) override { tracked += users; }
  // Sessions whose key is withheld. Content without a session_id yields an empty string, which is
  // not in the set, so only events marked "late" are held back, until lateRoomKeyDecryptsInPlace
  // empties it.
  QSet<QString> missingSessions{QStringLiteral("late")};
  void decryptRoomEvent(const QString &, const QJsonObject &event, std::function<void(DecryptionOutcome)> done) override {
    const QJsonObject clear = eventContent(event).value(QLatin1String("test_clear")).toObject();
    DecryptionOutcome o;
    // Two ways to fail with the same reason: the content carries no test_clear at all, or its
    // session is still withheld.
    if (clear.isEmpty() || missingSessions.contains(eventContent(event).value(QLatin1String("session_id")).toString())) {
      o.failureReason = QStringLiteral("missing room key");
    } else {
      o.decrypted = true;
      // Starts from a copy of the whole event and replaces only type and content, so the event ID,
      // sender and timestamp stay those of the encrypted one.
      o.clearEvent = event;
      o.clearEvent.insert(QStringLiteral("type"), clear.value(QLatin1String("type")));
      o.clearEvent.insert(QStringLiteral("content"), clear.value(QLatin1String("content")));
    }
    done(o);
  }
  void encryptRoomEvent(const QString &, const QString &type, const QJsonObject &content, const QStringList &,
                        std::function<void(Result<QJsonObject>)> done) override {
    // Counts calls over the whole run; a test compares against a value it read beforehand.
    ++encryptCalls;
    // Builds the same shape that decryptRoomEvent reads, so a message the client sends can be
    // turned back to clear when it returns through sync. The body sits inside test_clear, not at
    // the top level of the content.
    done(QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                     {QStringLiteral("ciphertext"), QStringLiteral("opaque")},
                     {QStringLiteral("test_clear"), QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("content"), content}}}});
  }
  void processOutgoingRequests() override { ++outgoingRounds; }
};

// Content for an m.room.encrypted event that the hook can open into a text message. It sets no
// session_id; a test that wants decryption to fail at first adds one.
QJsonObject encrypted(const QString &body) {
  return QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                     {QStringLiteral("ciphertext"), QStringLiteral("opaque")},
                     {QStringLiteral("test_clear"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.message")},
                                  {QStringLiteral("content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                                          {QStringLiteral("body"), body}}}}}};
}

} // namespace

// One account, one hook and one running client serve all the tests, which Qt Test runs in the
// order they are declared. State therefore carries over: each test makes its own room, and the one
// that clears the cache comes last.
class ClientFeaturesTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  // The client under test is signed in as `me`; `other` acts on the server directly over HTTP to
  // produce what the client should then see.
  test::TestUser me, other;
  // Declared before the client, which is given a raw pointer to it: members are destroyed in
  // reverse order, so the client goes first and the pointer stays valid for its whole life.
  TransparentHook hook;
  std::unique_ptr<Client> client;

  // Sends any event type as a raw request, bypassing the client and its hook. Returns the new
  // event's ID, or an empty string when the answer has none.
  QString sendAs(const test::TestUser &u, const QString &roomId, const QString &type, const QJsonObject &content) {
    // Goes into the transaction ID that ends the path. The server takes a repeated ID from the
    // same device as a resend, so the counter separates two sends that fall in the same
    // millisecond.
    static int n = 0;
    return test::requestJson("PUT",
                             hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/send/%2/f%3x%4")
                                                .arg(enc(roomId), type)
                                                .arg(QDateTime::currentMSecsSinceEpoch())
                                                .arg(++n),
                             content, u.accessToken)
        .body.value(QLatin1String("event_id"))
        .toString();
  }
  // `other` creates the room and invites `me`, who joins over HTTP. Keys in `extra` are added to
  // the creation request and replace a default of the same name, "invite" included. The join is
  // then done on the server, but the client learns of it only through sync, so call joined()
  // before using the room.
  QString sharedRoom(const QJsonObject &extra = {}) {
    QJsonObject body{{QStringLiteral("invite"), QJsonArray{me.userId}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
      body.insert(it.key(), it.value());
    const QString id = hs.createRoom(other, body);
    hs.join(me, id);
    return id;
  }
  // Waits up to 20 s for sync to bring the room with membership "join"; the room merely existing
  // is not enough, as it may first appear as an invite. Null on timeout.
  Room *joined(const QString &id) {
    if (!QTest::qWaitFor([&] { return client->room(id) && client->room(id)->membership() == QLatin1String("join"); }, 20000))
      return nullptr;
    return client->room(id);
  }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("featme"));
    other = hs.registerUser(QStringLiteral("featother"));
    // The display name is what makes "ping Zelda now" a highlight later, so it is set before the
    // client starts.
    test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/profile/%1/displayname").arg(enc(me.userId)),
                      QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Zelda")}}, me.accessToken);
    auto login = test::libraryLogin(hs, me);
    QVERIFY2(login.ok(), test::why(login).constData());
    auto opts = login.value();
    ClientOptions o;
    o.baseUrl = hs.baseUrl();
    o.userId = opts.userId;
    o.deviceId = opts.deviceId;
    o.accessToken = opts.accessToken;
    o.refreshToken = opts.refreshToken;
    o.storePath = test::freshStorePath(QStringLiteral("features"));
    o.encryption = &hook;
    client = std::make_unique<Client>(o);
    client->start();
    QVERIFY(test::waitForState(*client, SyncState::Syncing));
    // By the time the client reports Syncing it must have asked the hook at least once to process
    // its outgoing requests.
    QVERIFY(hook.outgoingRounds >= 1);
  }

  void toDeviceEventsReachTheHook() {
    hv::test::ChangeSignals changes(client.get());
    // The spy is in place before the event is sent, so a quick delivery cannot slip past it.
    QSignalSpy handed(&changes, &hv::test::ChangeSignals::toDeviceEvents);
    test::requestJson("PUT",
                      hs.baseUrl() + QStringLiteral("/_matrix/client/v3/sendToDevice/m.test.ping/t%1").arg(QDateTime::currentMSecsSinceEpoch()),
                      QJsonObject{{QStringLiteral("messages"),
                                   QJsonObject{{me.userId, QJsonObject{{client->deviceId(), QJsonObject{{QStringLiteral("n"), 1}}}}}}}},
                      other.accessToken);
    QTRY_VERIFY_WITH_TIMEOUT(handed.count() >= 1, 20000);
    bool seen = false;
    // Looks through all recorded batches, since earlier syncs have filled the list too.
    for (const SyncCryptoChanges &c : hook.changes)
      for (const QJsonValue &v : c.toDeviceEvents)
        seen = seen || eventType(v.toObject()) == QLatin1String("m.test.ping");
    QVERIFY(seen);
  }

  // Counts in an encrypted room come from the decrypted events.
  void encryptedRoomCountsAfterDecryption() {
    // Encryption is part of the room's initial state, so the room is already encrypted when the
    // client first sees it.
    const QString id = sharedRoom(QJsonObject{
        {QStringLiteral("initial_state"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                {QStringLiteral("state_key"), QString()},
                                {QStringLiteral("content"), QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}}}}});
    Room *r = joined(id);
    QVERIFY(r);
    QVERIFY(r->isEncrypted());
    sendAs(other, id, QStringLiteral("m.room.encrypted"), encrypted(QStringLiteral("first")));
    sendAs(other, id, QStringLiteral("m.room.encrypted"), encrypted(QStringLiteral("ping Zelda now")));
    // Has no test_clear, so the hook reports "missing room key" for it.
    const QString undecryptable = sendAs(other, id, QStringLiteral("m.room.encrypted"),
                                         QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}});
    // This event was sent last, so once it is in the timeline the two before it are expected there
    // as well.
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(undecryptable) != nullptr, 20000);
    // bodies() keeps only m.room.message events, so both texts appear here only if their decrypted
    // type replaced m.room.encrypted.
    QCOMPARE(test::bodies(*r), (QStringList{QStringLiteral("first"), QStringLiteral("ping Zelda now")}));
    QCOMPARE(r->findEvent(undecryptable)->decryptionFailure, QStringLiteral("missing room key"));
    // Only "ping Zelda now" holds the account's display name, and that can be seen only in the
    // clear text: one highlight out of three events.
    QCOMPARE(r->unreadCounts().highlights, 1);
    QCOMPARE(r->unreadCounts().notifications, 3); // the undecryptable one counts as an encrypted event
    QVERIFY(hook.tracked.contains(other.userId));

    // Our own message goes out encrypted; the clear text never reaches the server.
    const int before = hook.encryptCalls;
    client->sendText(id, QStringLiteral("secret reply"));
    // The local echo disappears once the send is complete, so the server can be asked for the
    // message after this.
    QTRY_VERIFY_WITH_TIMEOUT(r->localEchoes().isEmpty(), 20000);
    QCOMPARE(hook.encryptCalls, before + 1);
    // Reads backwards with a limit of 1, which gives the newest event as the server stores it,
    // fetched by the other member.
    const auto page = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=1").arg(enc(id)),
                                        {}, other.accessToken);
    const QJsonObject last = page.body.value(QLatin1String("chunk")).toArray().first().toObject();
    QCOMPARE(eventType(last), QStringLiteral("m.room.encrypted"));
    QVERIFY(!eventContent(last).contains(QLatin1String("body")));
  }

  // An event whose room key arrives later is decrypted then, in place.
  void lateRoomKeyDecryptsInPlace() {
    // The room has no encryption state; an m.room.encrypted event in it goes through the hook all
    // the same.
    const QString id = sharedRoom();
    Room *r = joined(id);
    QVERIFY(r);
    QJsonObject content = encrypted(QStringLiteral("arrived late"));
    content.insert(QStringLiteral("session_id"), QStringLiteral("late"));
    const QString ev = sendAs(other, id, QStringLiteral("m.room.encrypted"), content);
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(ev) != nullptr, 20000);
    QVERIFY(!r->findEvent(ev)->decryptionFailure.isEmpty());
    // Created after the failed first attempt, so the spy counts only the update made when the key
    // arrives.
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy updated(&changes, &hv::test::ChangeSignals::eventUpdated);
    // The session must be released before the callback runs, because the client then asks the hook
    // again and would get the same failure.
    hook.missingSessions.clear();
    QVERIFY(hook.onRoomKeysReceived);
    hook.onRoomKeysReceived(id, QStringLiteral("late"));
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r), QStringList{QStringLiteral("arrived late")}, 5000);
    QVERIFY(r->findEvent(ev)->decryptionFailure.isEmpty());
    // Exactly one update for the one event that was waiting.
    QCOMPARE(updated.count(), 1);
  }

  void threadRootsAndThreadCounts() {
    const QString id = sharedRoom();
    Room *r = joined(id);
    QVERIFY(r);
    const QString root = hs.sendText(other, id, QStringLiteral("root"));
    const QString reply = sendAs(other, id, QStringLiteral("m.room.message"),
                                 QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                             {QStringLiteral("body"), QStringLiteral("in thread")},
                                             {QStringLiteral("m.relates_to"),
                                              QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.thread")},
                                                          {QStringLiteral("event_id"), root}}}});
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(reply) != nullptr, 20000);
    // The root is a plain message; it becomes a thread root only through the reply's m.thread
    // relation that points to it.
    QCOMPARE(r->relations().threadRoots(), QStringList{root});
    QCOMPARE(r->relations().thread(root).latestEventId, reply);
    QTRY_VERIFY_WITH_TIMEOUT(r->threadUnreadCounts().value(root).notifications >= 1, 20000);
  }

  void upgradedRoomHasTombstoneAndPredecessor() {
    const QString id = sharedRoom();
    QVERIFY(joined(id));
    const auto up = test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/upgrade").arg(enc(id)),
                                      QJsonObject{{QStringLiteral("new_version"), QStringLiteral("11")}}, other.accessToken);
    const QString replacement = up.body.value(QLatin1String("replacement_room")).toString();
    QVERIFY2(!replacement.isEmpty(), QJsonDocument(up.body).toJson().constData());
    // The upgrade leaves a tombstone in the old room that names the replacement, and the client
    // learns of it through sync.
    QTRY_COMPARE_WITH_TIMEOUT(client->room(id)->replacementRoomId(), replacement, 20000);
    // `me` is not a member of the replacement yet, and the client can read its predecessor only
    // after joining.
    test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/invite").arg(enc(replacement)),
                      QJsonObject{{QStringLiteral("user_id"), me.userId}}, other.accessToken);
    hs.join(me, replacement);
    Room *next = joined(replacement);
    QVERIFY(next);
    QCOMPARE(next->predecessorRoomId(), id);
  }

  void directChatsFromAccountData() {
    const QString id = sharedRoom(QJsonObject{{QStringLiteral("is_direct"), true}});
    QVERIFY(joined(id));
    QVERIFY(test::await([&](auto cb) {
              client->setAccountData(QStringLiteral("m.direct"), QJsonObject{{other.userId, QJsonArray{id, 5}}}, cb);
            }).ok());
    // The list was stored as [id, 5]; the entry that is not a string must be dropped, leaving just
    // the room ID.
    QTRY_COMPARE_WITH_TIMEOUT(client->directChats().value(other.userId), QStringList{id}, 20000);
  }

  void membersLoadFullyOnDemand() {
    const QString id = sharedRoom();
    QStringList extra;
    for (int i = 0; i < 4; ++i) {
      const test::TestUser u = hs.registerUser(QStringLiteral("crowd"));
      test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/invite").arg(enc(id)),
                        QJsonObject{{QStringLiteral("user_id"), u.userId}}, other.accessToken);
      hs.join(u, id);
      extra << u.userId;
    }
    Room *r = joined(id);
    QVERIFY(r);
    // Six are `other`, `me` and the four extra users. This waits for the count alone; the full
    // member list is requested afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(r->joinedMemberCount(), 6, 20000);
    std::optional<Result<Unit>> out;
    client->loadMembers(id, [&](Result<Unit> res) { out = res; });
    QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000);
    QVERIFY(out->ok());
    QVERIFY(r->membersLoaded());
    QCOMPARE(r->memberIds().size(), 6);
    for (const QString &u : extra)
      QVERIFY(r->memberIds().contains(u));
  }

  void presenceAndTyping() {
    const QString id = sharedRoom();
    QVERIFY(joined(id));
    // The spy has to exist before the presence request, or the change could arrive unnoticed.
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy presence(&changes, &hv::test::ChangeSignals::presenceChanged);
    test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/presence/%1/status").arg(enc(other.userId)),
                      QJsonObject{{QStringLiteral("presence"), QStringLiteral("unavailable")}}, other.accessToken);
    QTRY_COMPARE_WITH_TIMEOUT(client->presence(other.userId).value(QLatin1String("presence")).toString(),
                              QStringLiteral("unavailable"), 30000);
    QVERIFY(presence.count() >= 1);
    // Our own typing notice reaches our own sync.
    QVERIFY(test::await([&](auto cb) { client->sendTyping(id, true, 5000, cb); }).ok());
    QTRY_VERIFY_WITH_TIMEOUT(client->room(id)->typingUsers().contains(me.userId), 20000);
  }

  // Each thin endpoint call reaches the right path and answers with its main field.
  void endpointsAnswer_data() {
    // "call" selects an entry of the table in endpointsAnswer(), and "key" is the field its answer
    // must contain. An empty key, as for "turn", means that only success is checked.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("key");
    QTest::newRow("capabilities") << "capabilities" << "capabilities";
    QTest::newRow("media config") << "mediaConfig" << "m.upload.size";
    QTest::newRow("versions") << "versions" << "versions";
    QTest::newRow("public rooms") << "publicRooms" << "chunk";
    QTest::newRow("openid") << "openid" << "access_token";
    QTest::newRow("profile") << "profile" << "displayname";
    QTest::newRow("push rules") << "pushRules" << "global";
    QTest::newRow("timestamp to event") << "timestamp" << "event_id";
    QTest::newRow("relations") << "relations" << "chunk";
    QTest::newRow("context") << "context" << "event";
    QTest::newRow("turn") << "turn" << "";
  }
  void endpointsAnswer() {
    QFETCH(QString, call);
    QFETCH(QString, key);
    // Static because the function runs once per row: the first row creates the room and its event,
    // and the later rows reuse them.
    static QString room, event;
    if (room.isEmpty()) {
      room = sharedRoom();
      QVERIFY(joined(room));
      event = hs.sendText(other, room, QStringLiteral("anchor"));
    }
    Client *c = client.get();
    // Every "call" name in the data needs an entry here, since a missing one would yield an empty
    // function. The timestamp row searches backwards from one minute ahead, so the anchor message
    // lies before the starting point even if the clocks differ a little.
    const QHash<QString, std::function<void(Client::JsonCallback)>> calls{
        {"capabilities", [&](auto cb) { c->getCapabilities(cb); }},
        {"mediaConfig", [&](auto cb) { c->getMediaConfig(cb); }},
        {"versions", [&](auto cb) { c->getVersions(cb); }},
        {"publicRooms", [&](auto cb) { c->publicRooms(QJsonObject{{"limit", 5}}, QString(), cb); }},
        {"openid", [&](auto cb) { c->requestOpenIdToken(cb); }},
        {"profile", [&](auto cb) { c->getProfile(me.userId, cb); }},
        {"pushRules", [&](auto cb) { c->getPushRules(cb); }},
        {"timestamp", [&](auto cb) { c->timestampToEvent(room, QDateTime::currentMSecsSinceEpoch() + 60000, "b", cb); }},
        {"relations", [&](auto cb) { c->getRelations(room, event, QString(), QString(), QString(), 10, cb); }},
        {"context", [&](auto cb) { c->getEventContext(room, event, 2, cb); }},
        {"turn", [&](auto cb) { c->getTurnServers(cb); }},
    };
    auto r = test::await(calls.value(call));
    QVERIFY2(r.ok(), test::why(r).constData());
    if (!key.isEmpty())
      QVERIFY2(r.value().contains(key), QJsonDocument(r.value()).toJson().constData());
  }

  // "Clear cache" empties the sync store only: the session still works and a full sync
  // brings the rooms back.
  void clearCacheWipesOnlyTheSyncStore() {
    const QString id = sharedRoom();
    QVERIFY(joined(id));
    client->clearCache();
    // Clearing also stops the client, at once and without waiting, so it has to be started again
    // below.
    QCOMPARE(client->syncState(), SyncState::Stopped);
    QVERIFY(client->rooms().isEmpty());
    // With no batch token left, the next sync starts from the beginning, which is what brings the
    // rooms back.
    QVERIFY(client->nextBatch().isEmpty());
    // The same client starts again without a new login, so reaching Syncing shows that its session
    // outlived the clearing.
    client->start();
    QVERIFY(test::waitForState(*client, SyncState::Syncing));
    QVERIFY(client->room(id));
    QCOMPARE(client->room(id)->membership(), QStringLiteral("join"));
  }

  void cleanupTestCase() {
    // Qt Test runs this even when initTestCase failed, and then the client may never have been
    // created.
    if (client)
      client->stop();
  }
};

// Runs on a QCoreApplication: the tests need an event loop for network and signals, but no
// display.
QTEST_GUILESS_MAIN(ClientFeaturesTest)
#include "test_client_features.moc"
