// The client against the local homeserver with a second user acting through the test helpers:
// sync states, rooms and names, timeline, relations, redactions, receipts, typing, account data,
// local echo, push-rule counts, back-pagination and a restart from the sync store.
#include "core/logger.h"
#include "matrix/events.h"
#include "matrix/sync_store.h"
#include "matrix_test_util.h"
#include "support/change_signals.h"

#include <sqlite3.h>

using namespace hv;
using namespace hv::matrix;

namespace {

QString url(const test::TestHomeserver &hs, const QString &path) { return hs.baseUrl() + path; }
// Percent-encoding keeps letters, digits and "-._~" and escapes the rest, so a Matrix ID stays
// within one path segment: "@otto:host" becomes "%40otto%3Ahost".
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

// Posts an event as the given user and returns the ID from the server's answer. A refused request
// has no "event_id" in its body, so the result is then an empty string and the checks that look
// the event up fail.
QString sendAs(const test::TestHomeserver &hs, const test::TestUser &u, const QString &roomId, const QString &type,
               const QJsonObject &content) {
  // The counter separates sends that fall in the same millisecond. A homeserver takes a repeated
  // transaction ID for a retransmission and answers with the earlier event instead of making a new
  // one.
  static int n = 0;
  return test::requestJson("PUT",
                           url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/send/%2/s%3x%4")
                                       .arg(enc(roomId), type)
                                       .arg(QDateTime::currentMSecsSinceEpoch())
                                       .arg(++n)),
                           content, u.accessToken)
      .body.value(QLatin1String("event_id"))
      .toString();
}

void setDisplayName(const test::TestHomeserver &hs, const test::TestUser &u, const QString &name) {
  test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/profile/%1/displayname").arg(enc(u.userId))),
                    QJsonObject{{QStringLiteral("displayname"), name}}, u.accessToken);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they depend on it.
// firstSyncIsPreparedThenSyncing makes the shared client, and the tests after it use that same
// client, its login and its store path. Two restart tests replace the client over the same store,
// lockedStoreIsRetriedNotDropped ends with it null, and anotherOwnersCacheIsDropped works with
// clients and a path of its own. A new test that needs the shared client belongs before the
// locked-store one.
class ClientSyncTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser me, other;
  LoginResult login;
  QString storePath;
  std::unique_ptr<Client> client;

  // The result of the wait is dropped because the lookup after it tells the same: null means the
  // room did not appear within 20 seconds. Callers check the pointer themselves, since QVERIFY
  // returns without a value and cannot be used in a function that returns one.
  Room *waitRoom(const QString &id) {
    (void)QTest::qWaitFor([&] { return client->room(id) != nullptr; }, 20000);
    return client->room(id);
  }

private slots:
  // A failed check here makes Qt Test skip the test functions, so they can rely on both users and
  // the login being present.
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("syncme"));
    other = hs.registerUser(QStringLiteral("syncother"));
    // The names are set before any room exists, so the membership events of later rooms carry
    // them. "Otto" is expected as a computed room name, and "Mira" is the word that must highlight
    // a message.
    setDisplayName(hs, me, QStringLiteral("Mira"));
    setDisplayName(hs, other, QStringLiteral("Otto"));
    auto l = test::libraryLogin(hs, me);
    QVERIFY2(l.ok(), test::why(l).constData());
    // Kept for the whole run: the clients that reopen the shared store must come with the same
    // user and device, or the store would count as another owner's and be dropped.
    login = l.value();
    storePath = test::freshStorePath(QStringLiteral("client-sync"));
  }

  void firstSyncIsPreparedThenSyncing() {
    // A room that exists before the first sync.
    const QString named = hs.createRoom(other, QJsonObject{{QStringLiteral("name"), QStringLiteral("Planning")},
                                                           {QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, named);
    client = test::makeClient(hs, login, storePath);
    // Holds pairs of new state and previous state, in the order they were signalled.
    QList<QPair<SyncState, SyncState>> states;
    // Context object for the connection. The client outlives this test while the lambda refers to
    // the local list, so the connection has to end here; scope is declared after the list and is
    // therefore destroyed before it.
    QObject scope;
    connect(client.get(), &Client::syncStateChanged, &scope,
            [&](SyncState s, SyncState p) { states.append({s, p}); });
    client->start();
    // Prepared can be over before the wait looks at it, so having reached Syncing is accepted too.
    // The exact order is checked below from the recorded transitions, which cannot miss a short
    // state.
    QVERIFY(test::waitForState(*client, SyncState::Prepared) || client->syncState() == SyncState::Syncing);
    QVERIFY(test::waitForState(*client, SyncState::Syncing));
    QCOMPARE(states.value(0).first, SyncState::Prepared);
    QCOMPARE(states.value(0).second, SyncState::Stopped);
    QCOMPARE(states.value(1).first, SyncState::Syncing);
    QCOMPARE(states.value(1).second, SyncState::Prepared);
    Room *r = client->room(named);
    QVERIFY(r);
    QCOMPARE(r->membership(), QStringLiteral("join"));
    QCOMPARE(r->displayName(), QStringLiteral("Planning"));
    QVERIFY(!client->pushRules().isEmpty());
  }

  // "others" is the number of other users still joined when the name is checked; 0 makes the test
  // body send the leave request. The "%1" in the second row is filled with the other user's ID at
  // the comparison, because that ID is not known until the run.
  void roomNamesFollowMembers_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one other") << 1 << "Otto";
    // A leave event carries no display name: the user ID stands in.
    QTest::newRow("alone after leave") << 0 << "Empty Room (was %1)";
  }
  void roomNamesFollowMembers() {
    QFETCH(int, others);
    QFETCH(QString, expected);
    // Created without a name, so the display name has to be worked out from the members.
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy invited(&changes, &hv::test::ChangeSignals::myMembershipChanged);
    Room *r = waitRoom(id);
    QVERIFY(r);
    // The invite has to be seen before the join is sent; otherwise one sync could deliver the room
    // as joined already and the inviter check would have no invite state to look at.
    QTRY_COMPARE_WITH_TIMEOUT(r->membership(), QStringLiteral("invite"), 20000);
    QCOMPARE(r->inviter(me.userId), other.userId);
    hs.join(me, id);
    QTRY_COMPARE_WITH_TIMEOUT(r->membership(), QStringLiteral("join"), 20000);
    if (others == 0)
      test::requestJson("POST", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/leave").arg(enc(id))), {},
                        other.accessToken);
    QTRY_COMPARE_WITH_TIMEOUT(r->displayName(), expected.arg(other.userId), 20000);
    // The own user counts as well: one other gives 2, and after the leave 1 remains.
    QCOMPARE(r->joinedMemberCount(), others + 1);
  }

  void liveTimelineCarriesRelationsAndRedactions() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    const QString msg = hs.sendText(other, id, QStringLiteral("hello"));
    // The outer body with its "* " prefix is the fallback for clients that do not know edits;
    // "m.new_content" is the text that replaces the original. The relation points to the event ID
    // returned for "hello", so the order of the sends matters.
    const QString edit = sendAs(hs, other, id, QStringLiteral("m.room.message"),
                                QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                            {QStringLiteral("body"), QStringLiteral("* hello!")},
                                            {QStringLiteral("m.new_content"),
                                             QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                         {QStringLiteral("body"), QStringLiteral("hello!")}}},
                                            {QStringLiteral("m.relates_to"),
                                             QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                         {QStringLiteral("event_id"), msg}}}});
    const QString reaction =
        sendAs(hs, other, id, QStringLiteral("m.reaction"),
               QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                        {QStringLiteral("event_id"), msg},
                                                                        {QStringLiteral("key"), QStringLiteral("👍")}}}});
    // The reaction was sent last, so once it is in the timeline the message and its edit are there
    // too, and the relation checks that follow need no waits of their own.
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(reaction) != nullptr, 20000);
    // Matrix accepts a replacement only from the sender of the original, and the lookup is given
    // that sender.
    QCOMPARE(eventId(r->relations().latestEdit(msg, other.userId)), edit);
    QCOMPARE(r->relations().reactions(msg).value(0).key, QStringLiteral("👍"));
    QCOMPARE(r->relations().reactions(msg).value(0).count(), 1);

    // Attached before the requests so that neither redaction can be missed; the count must reach
    // 2, one for the reaction and one for the message.
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy redacted(&changes, &hv::test::ChangeSignals::eventRedacted);
    test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/redact/%2/r%3").arg(enc(id), enc(reaction)).arg(QDateTime::currentMSecsSinceEpoch())),
                      QJsonObject{}, other.accessToken);
    // The prefixes "r" and "q" keep the two transaction IDs different even when both requests are
    // built in the same millisecond.
    test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/redact/%2/q%3").arg(enc(id), enc(msg)).arg(QDateTime::currentMSecsSinceEpoch())),
                      QJsonObject{}, other.accessToken);
    QTRY_COMPARE_WITH_TIMEOUT(redacted.count(), 2, 20000);
    QVERIFY(r->relations().reactions(msg).isEmpty());
    // A redacted event is not taken out of the timeline: it is still found by its ID, marked as
    // redacted and with its content emptied.
    QVERIFY(isRedacted(r->findEvent(msg)->event));
    QVERIFY(eventContent(r->findEvent(msg)->event).isEmpty());
  }

  void backPaginationReachesCreation() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    for (int i = 0; i < 45; ++i)
      hs.sendText(other, id, QStringLiteral("old %1").arg(i));
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    QTRY_VERIFY_WITH_TIMEOUT(r->timeline().size() > 0, 20000);
    // The messages were sent before the join, so the room starts with no more than one sync window
    // of them and the rest has to come from pagination.
    QVERIFY(r->timeline().size() <= size_t(SYNC_TIMELINE_LIMIT));
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy older(&changes, &hv::test::ChangeSignals::timelineEvent);
    // The room holds the 45 messages and its state events. Ten pages of 20 allow for 200 events,
    // which is ample, and the cap ends the loop if the start is never reached; the check after the
    // loop tells the two endings apart.
    for (int page = 0; page < 10 && !r->reachedCreation(); ++page) {
      // Empty until the callback has run, which separates "no answer yet" from a failed result.
      // Waiting for it also keeps the pages strictly one after another.
      std::optional<Result<int>> out;
      client->paginateBack(id, 20, [&](Result<int> n) { out = n; });
      QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000);
      QVERIFY(out->ok());
    }
    QVERIFY(r->reachedCreation());
    QCOMPARE(eventType(r->timeline().front().event), QStringLiteral("m.room.create"));
    // The count together with the first and last text shows that the pages were put in front in
    // the right order: a lost or doubled message at a page border would change the 45.
    const QStringList b = test::bodies(*r);
    QCOMPARE(b.size(), 45);
    QCOMPARE(b.first(), QStringLiteral("old 0"));
    QCOMPARE(b.last(), QStringLiteral("old 44"));
    // The third signal argument has to be false for the events recorded here. The spy was attached
    // after the first window had arrived and nothing is sent afterwards, so what it sees comes
    // from pagination and must not be announced as live.
    bool allOlder = true;
    for (const auto &args : older)
      if (args.at(2).toBool())
        allOlder = false;
    QVERIFY(allOlder);
  }

  void receiptsTypingAndAccountData() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    const QString ev = hs.sendText(other, id, QStringLiteral("read me"));
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(ev) != nullptr, 20000);
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy receipts(&changes, &hv::test::ChangeSignals::receiptReceived);
    QSignalSpy typing(&changes, &hv::test::ChangeSignals::typingChanged);
    test::requestJson("POST", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/receipt/m.read/%2").arg(enc(id), enc(ev))),
                      QJsonObject{}, other.accessToken);
    // The server drops the typing user when the timeout of 10000 ms has passed, so the list has to
    // be seen within that time even though the poll below may run longer.
    test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/typing/%2").arg(enc(id), enc(other.userId))),
                      QJsonObject{{QStringLiteral("typing"), true}, {QStringLiteral("timeout"), 10000}}, other.accessToken);
    QTRY_COMPARE_WITH_TIMEOUT(r->receipt(QStringLiteral("m.read"), other.userId).eventId, ev, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(r->typingUsers(), QStringList{other.userId}, 20000);
    QVERIFY(receipts.count() >= 1);

    QSignalSpy global(&changes, &hv::test::ChangeSignals::accountDataChanged);
    QSignalSpy perRoom(&changes, &hv::test::ChangeSignals::roomAccountDataChanged);
    const QJsonObject folders{{QStringLiteral("version"), 1}};
    // The callback reports how the request went. The value read back is polled for separately, as
    // it may arrive with a later sync.
    QVERIFY(test::await([&](auto cb) { client->setAccountData(QStringLiteral("halvion.local.folders"), folders, cb); }).ok());
    QVERIFY(test::await([&](auto cb) { client->setRoomAccountData(id, QStringLiteral("m.tag"), QJsonObject{{QStringLiteral("tags"), QJsonObject{}}}, cb); }).ok());
    QTRY_COMPARE_WITH_TIMEOUT(client->accountData(QStringLiteral("halvion.local.folders")), folders, 20000);
    // The content sent is an object with an empty "tags" member; it still has one key, so it does
    // not count as empty.
    QTRY_VERIFY_WITH_TIMEOUT(!r->accountData(QStringLiteral("m.tag")).isEmpty(), 20000);

    // Own private receipt: the room reads as read at once.
    QVERIFY(test::await([&](auto cb) { client->sendReceipt(id, ev, QStringLiteral("m.read.private"), cb); }).ok());
    QCOMPARE(r->unreadCounts().notifications, 0);
  }

  // Push rules are evaluated locally: a mention of the own display name highlights.
  void unreadCountsFromLocalPushRules() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    // The join must be known first so that the three messages arrive as new ones in a joined room.
    QTRY_COMPARE_WITH_TIMEOUT(r->membership(), QStringLiteral("join"), 20000);
    hv::test::ChangeSignals changes(client.get());
    QSignalSpy changed(&changes, &hv::test::ChangeSignals::unreadCountsChanged);
    hs.sendText(other, id, QStringLiteral("plain one"));
    hs.sendText(other, id, QStringLiteral("plain two"));
    const QString last = hs.sendText(other, id, QStringLiteral("hey Mira, look"));
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(last) != nullptr, 20000);
    // A highlight is counted as a notification too: two plain messages and one mention give 3
    // notifications and 1 highlight.
    QCOMPARE(r->unreadCounts().notifications, 3);
    QCOMPARE(r->unreadCounts().highlights, 1);
    QVERIFY(r->findEvent(last)->push.value_or(PushActions()).highlight);
    // Several messages can arrive in one sync, so the number of signals is not fixed and at least
    // one is asked for.
    QVERIFY(changed.count() >= 1);
    // The receipt is on the newest message and so covers the earlier ones: the counts go from 3
    // and 1 to zero for both.
    QVERIFY(test::await([&](auto cb) { client->sendReceipt(id, last, QStringLiteral("m.read"), cb); }).ok());
    QCOMPARE(r->unreadCounts(), UnreadCounts{});
  }

  void localEchoGoesQueuedSendingSentThenConfirmed() {
    const QString id = hs.createRoom(me.accessToken.isEmpty() ? other : other,
                                     QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    QTRY_COMPARE_WITH_TIMEOUT(r->membership(), QStringLiteral("join"), 20000);
    QList<DeliveryState> seen;
    QObject scope;
    hv::test::ChangeSignals changes(client.get());
    // Connected before the send because Queued and Sending are already passed inside the sendText
    // call; a later connection would see Sent alone.
    connect(&changes, &hv::test::ChangeSignals::localEchoChanged, &scope,
            [&](const QString &, const QString &, DeliveryState s) { seen.append(s); });
    QSignalSpy removed(&changes, &hv::test::ChangeSignals::localEchoRemoved);
    const QString txn = client->sendText(id, QStringLiteral("from me"));
    // Checked without returning to the event loop: the echo exists and is on its way as soon as
    // sendText returns.
    QCOMPARE(r->localEchoes().size(), 1);
    QCOMPARE(r->localEchoes().first().state, DeliveryState::Sending);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 20000);
    QCOMPARE(removed.first().at(1).toString(), txn);
    // The removal signal carries the transaction ID second and the server's event ID third, which
    // links the echo to the event that takes its place.
    const QString eventIdSent = removed.first().at(2).toString();
    QCOMPARE(seen, (QList<DeliveryState>{DeliveryState::Queued, DeliveryState::Sending, DeliveryState::Sent}));
    QVERIFY(r->localEchoes().isEmpty());
    QVERIFY(r->findEvent(eventIdSent));
    // Exactly one copy: the event coming back through sync must replace the echo and not stand
    // beside it.
    QCOMPARE(test::bodies(*r).count(QStringLiteral("from me")), 1);
  }

  // A send the server refuses fails; after fixing the cause it is retried with success.
  void failedSendCanBeRetriedOrCancelled() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    Room *r = waitRoom(id);
    QVERIFY(r);
    QTRY_COMPARE_WITH_TIMEOUT(r->membership(), QStringLiteral("join"), 20000);
    // Only moderators may post for now.
    test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.power_levels/").arg(enc(id))),
                      QJsonObject{{QStringLiteral("events_default"), 50}},
                      other.accessToken);
    // The creator needs no entry: from room version 12 creators outrank every level.
    QTRY_COMPARE_WITH_TIMEOUT(eventContent(r->stateEvent(QStringLiteral("m.room.power_levels"))).value(QLatin1String("events_default")).toInt(), 50, 20000);
    // The power levels just written list no users, so a value above 100 can only come from being
    // the creator. It is also why this user can still change the levels further down.
    QVERIFY(r->powerLevelOf(other.userId) > 100);
    const QString txn = client->sendText(id, QStringLiteral("retry me"));
    const QString gone = client->sendText(id, QStringLiteral("cancel me"));
    // The size is tested first, so at() is not reached on a shorter list. The echoes keep the
    // order of sending: index 0 is "retry me", index 1 is "cancel me".
    QTRY_VERIFY_WITH_TIMEOUT(r->localEchoes().size() == 2 && r->localEchoes().at(0).state == DeliveryState::Failed &&
                                 r->localEchoes().at(1).state == DeliveryState::Failed,
                             20000);
    QVERIFY(!r->localEchoes().at(0).error.isEmpty());
    QVERIFY(client->cancelSend(id, gone));
    test::requestJson("PUT", url(hs, QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.power_levels/").arg(enc(id))),
                      QJsonObject{{QStringLiteral("events_default"), 0}}, other.accessToken);
    // The default is 50 here, so a missing field cannot pass for the awaited 0. The earlier wait
    // for 50 uses the plain toInt(), whose default of 0 cannot pass either.
    QTRY_COMPARE_WITH_TIMEOUT(eventContent(r->stateEvent(QStringLiteral("m.room.power_levels"))).value(QLatin1String("events_default")).toInt(50), 0, 20000);
    QTest::qWait(200);
    QVERIFY(client->retrySend(id, txn));
    // The list becomes empty only if the cancelled echo is gone and the retried one has been
    // confirmed.
    QTRY_VERIFY_WITH_TIMEOUT(r->localEchoes().isEmpty(), 20000);
    QCOMPARE(test::bodies(*r).count(QStringLiteral("retry me")), 1);
    QCOMPARE(test::bodies(*r).count(QStringLiteral("cancel me")), 0);
  }

  // A restart shows the stored rooms at once and continues incrementally, without duplicates.
  void restartResumesFromStore() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("name"), QStringLiteral("Kept")},
                                                        {QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    const QString before = hs.sendText(other, id, QStringLiteral("before restart"));
    QTRY_VERIFY_WITH_TIMEOUT(client->room(id) && client->room(id)->findEvent(before), 20000);
    const int roomCount = int(client->rooms().size());
    // The token and the room count are taken while the old client still exists; the new client
    // must show the same values from disk alone.
    const QString token = client->nextBatch();
    client->stop();
    client.reset();
    hs.sendText(other, id, QStringLiteral("while away"));

    client = test::makeClient(hs, login, storePath);
    // Loaded before start(), so the checks up to there can be met by the store only. The unchanged
    // token makes the next sync begin where the last one ended, which is how "while away" is
    // delivered as new.
    QVERIFY(client->loadFromStore());
    QCOMPARE(int(client->rooms().size()), roomCount);
    QCOMPARE(client->nextBatch(), token);
    Room *r = client->room(id);
    QVERIFY(r);
    QCOMPARE(r->displayName(), QStringLiteral("Kept"));
    QVERIFY(r->findEvent(before));
    QVERIFY(!client->pushRules().isEmpty());
    client->start();
    // No event loop runs between start() and this check: with a loaded store the client is
    // Prepared without waiting for the server.
    QCOMPARE(client->syncState(), SyncState::Prepared);
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r).count(QStringLiteral("while away")), 1, 20000);
    QCOMPARE(test::bodies(*r).count(QStringLiteral("before restart")), 1);
    // Pagination from the restored window continues where the store ends.
    while (!r->reachedCreation()) {
      std::optional<Result<int>> out;
      client->paginateBack(id, 50, [&](Result<int> n) { out = n; });
      QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000);
      QVERIFY(out->ok());
    }
    // Comparing the full list shows that the stored part, the new sync and the older pages join up
    // without a gap or a double.
    QCOMPARE(test::bodies(*r), (QStringList{QStringLiteral("before restart"), QStringLiteral("while away")}));
  }

  // A message queued while the server cannot be reached survives the end of the process and
  // is sent once by the next run, with its original transaction ID.
  void unsentMessageSurvivesRestart() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    QTRY_VERIFY_WITH_TIMEOUT(client->room(id) && client->room(id)->membership() == QLatin1String("join"), 20000);
    // The shared client is stopped and destroyed first, so that it neither sends the message
    // itself nor uses the store at the same time.
    client->stop();
    client.reset();
    {
      ClientOptions o;
      o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // nothing listens there
      o.userId = login.userId;
      o.deviceId = login.deviceId;
      o.accessToken = login.accessToken;
      o.storePath = storePath;
      // Never started: loading the store and sending are enough to run the queue.
      Client away(o);
      QVERIFY(away.loadFromStore());
      const QString txn = away.sendText(id, QStringLiteral("sent later"));
      QVERIFY(!txn.isEmpty());
      // At least one attempt was made and the message is Queued again. An unreachable server
      // leaves it waiting, unlike a refusal by the server, which ends in Failed. value(0) gives a
      // default echo if the list is empty.
      QTRY_VERIFY_WITH_TIMEOUT(away.room(id)->localEchoes().value(0).attempts >= 1 &&
                                   away.room(id)->localEchoes().value(0).state == DeliveryState::Queued,
                               20000);
    }
    client = test::makeClient(hs, login, storePath);
    QVERIFY(client->loadFromStore());
    // Read before start(), so the echo can only have come from the store.
    QCOMPARE(client->room(id)->localEchoes().size(), 1);
    client->start();
    Room *r = client->room(id);
    QTRY_VERIFY_WITH_TIMEOUT(r->localEchoes().isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r).count(QStringLiteral("sent later")), 1, 20000);
    // The server is asked as well, through the other user, because the client's own timeline could
    // hide a second copy. "dir=b" lists the newest events first.
    const auto page = test::requestJson(
        "GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=20").arg(enc(id)), {},
        other.accessToken);
    int copies = 0;
    for (const QJsonValue &v : page.body.value(QLatin1String("chunk")).toArray())
      copies += eventContent(v.toObject()).value(QLatin1String("body")).toString() == QLatin1String("sent later");
    QCOMPARE(copies, 1);
  }

  // Another process holding the sync store's write lock: the answer is left for later and the
  // same token is asked again, so what arrived meanwhile reaches the store too.
  void lockedStoreIsRetriedNotDropped() {
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    QTRY_VERIFY_WITH_TIMEOUT(client->room(id) && client->room(id)->membership() == QLatin1String("join"), 20000);
    // Shared with the sink, because a check that fails before resetSink() leaves the sink
    // installed after this function has returned.
    auto logged = std::make_shared<QStringList>();
    log::setSink([logged](log::Level, const QString &line) { logged->append(line); });
    sqlite3 *rival = nullptr;
    QCOMPARE(sqlite3_open(storePath.toUtf8().constData(), &rival), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first write and
    // block nobody.
    QCOMPARE(sqlite3_exec(rival, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    hs.sendText(other, id, QStringLiteral("while locked"));
    // The outcome is kept and checked later, so that the lock is released and the log sink reset
    // even when the client never met the lock. The text searched for is SQLite's own message for a
    // busy database.
    const bool tried = QTest::qWaitFor(
        [&] { return logged->filter(QStringLiteral("database is locked")).size() > 0; }, 40000);
    QCOMPARE(sqlite3_exec(rival, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(rival);
    log::resetSink();
    QVERIFY2(tried, "the client met the lock");
    Room *r = client->room(id);
    QTRY_COMPARE_WITH_TIMEOUT(test::bodies(*r).count(QStringLiteral("while locked")), 1, 30000);
    const QString after = hs.sendText(other, id, QStringLiteral("after the lock"));
    QTRY_VERIFY_WITH_TIMEOUT(r->findEvent(after), 20000);
    client->stop();
    client.reset();

    // Read from disk with the client gone, since its timeline in memory would not reveal a lost
    // write. If the token had moved on past the refused write, "after the lock" would be stored
    // without "while locked".
    SyncStore store;
    QVERIFY(store.open(storePath));
    QStringList stored;
    for (const StoredRoom &room : store.load().rooms)
      if (room.roomId == id)
        for (const QJsonObject &e : room.timeline)
          stored << eventContent(e).value(QLatin1String("body")).toString();
    QVERIFY2(stored.contains(QStringLiteral("while locked")), qPrintable(stored.join(u',')));
    QVERIFY(stored.contains(QStringLiteral("after the lock")));
  }

  // The cache on disk is one account's on one device: a profile signed in by someone else (or
  // again, as a new device) starts from nothing, and nothing of the previous owner is sent.
  void anotherOwnersCacheIsDropped_data() {
    QTest::addColumn<bool>("sameAccount");
    QTest::newRow("another account") << false;
    QTest::newRow("another device of the account") << true;
  }
  void anotherOwnersCacheIsDropped() {
    QFETCH(bool, sameAccount);
    const QString path = test::freshStorePath(QStringLiteral("client-sync-owner"));
    const QString id = hs.createRoom(other, QJsonObject{{QStringLiteral("name"), QStringLiteral("Mine only")},
                                                        {QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, id);
    {
      auto first = test::makeClient(hs, login, path);
      first->start();
      QTRY_VERIFY_WITH_TIMEOUT(first->room(id) && first->room(id)->membership() == QLatin1String("join"), 20000);
      first->stop();
    }
    {
      ClientOptions o;
      o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // queued, never sent by this run
      o.userId = login.userId;
      o.deviceId = login.deviceId;
      o.accessToken = login.accessToken;
      o.storePath = path;
      Client away(o);
      QVERIFY(away.loadFromStore());
      // The text is accepted into the queue and the client is destroyed right away, which leaves
      // an unsent message of the first owner in the store.
      QVERIFY(!away.sendText(id, QStringLiteral("only as me")).isEmpty());
    }
    // Both rows log in again: either as the other user, or as the same user on a new device, so
    // that only the device ID differs from the stored owner.
    auto next = test::libraryLogin(hs, sameAccount ? me : other);
    QVERIFY2(next.ok(), test::why(next).constData());
    auto second = test::makeClient(hs, next.value(), path);
    QVERIFY(!second->loadFromStore());
    QVERIFY(second->rooms().empty());
    QVERIFY(second->nextBatch().isEmpty());
    second->start();
    QVERIFY(test::waitForState(*second, SyncState::Syncing));
    // The new device belongs to a joined account, so the room comes back through sync; the queued
    // text of the old device must not come back with it.
    if (sameAccount) {
      QTRY_VERIFY_WITH_TIMEOUT(second->room(id), 20000);
      QVERIFY(second->room(id)->localEchoes().isEmpty());
    }
    const auto page = test::requestJson(
        "GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/messages?dir=b&limit=20").arg(enc(id)), {},
        other.accessToken);
    for (const QJsonValue &v : page.body.value(QLatin1String("chunk")).toArray())
      QVERIFY(eventContent(v.toObject()).value(QLatin1String("body")).toString() != QLatin1String("only as me"));
    second->stop();
    // The cache is now the new owner's: its next start uses it.
    auto third = test::makeClient(hs, next.value(), path);
    QVERIFY(third->loadFromStore());
  }

  // The client is null after a full run, because the locked-store test releases it, and also when
  // the setup failed.
  void cleanupTestCase() {
    if (client)
      client->stop();
  }
};

QTEST_GUILESS_MAIN(ClientSyncTest)
#include "test_client_sync.moc"
