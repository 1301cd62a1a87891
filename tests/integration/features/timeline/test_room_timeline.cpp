// The room feed against the local homeserver, with a second user writing through raw HTTP:
// formatted messages arrive sanitised, a reply shows its quote, an edit replaces the text and is
// marked, a reaction folds into its target's chips, a redaction removes the message, opening the
// room sends a receipt the other user sees, and jump to date lands on the first message after
// the target in a room with a long history.
// With HALVION_TIMELINE_DUMP=FILE it also saves the busy room's sync answer for the developer
// preview (--timeline-preview FILE).
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "support/change_signals.h"
#include "support/homeserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace hv;
using namespace hv::timeline;

namespace {

// Percent-encodes everything except ASCII letters, digits, '-', '.', '_' and '~', so '!room:host'
// becomes '%21room%3Ahost' and a JSON filter can stand in a query string.
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

// Sends one event as the given user and returns its event id. The answer is read before returning,
// so a run of calls reaches the server in the order written. The tests lean on that for "the last
// message" and for events that refer to an earlier id.
QString sendAs(const test::TestHomeserver &hs, const test::TestUser &u, const QString &roomId, const QString &type,
               const QJsonObject &content) {
  // The counter keeps transaction ids apart when two sends fall in the same millisecond. The
  // server takes a repeated transaction id from the same token as a retry and would answer with
  // the first event instead of making a second.
  static int n = 0;
  const auto r = test::requestJson("PUT",
                                   hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/send/%2/t%3x%4")
                                                      .arg(enc(roomId), type)
                                                      .arg(QDateTime::currentMSecsSinceEpoch())
                                                      .arg(++n),
                                   content, u.accessToken);
  // Empty when the answer carries no event_id, for example after a refused send. A caller that
  // depends on the id has to check for that itself.
  return r.body.value(QLatin1String("event_id")).toString();
}

// Sends a text message with both a plain and an HTML body. The two are passed separately because
// the tests tell them apart: the quote and the search work on the plain one, the drawn blocks on
// the HTML one.
QString sendHtml(const test::TestHomeserver &hs, const test::TestUser &u, const QString &roomId, const QString &body,
                 const QString &html, QJsonObject extra = {}) {
  QJsonObject c{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                {QStringLiteral("body"), body},
                {QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")},
                {QStringLiteral("formatted_body"), html}};
  // Added last, so a key in extra replaces a standard one of the same name. The replies use this
  // to attach m.relates_to at the top level of the content.
  for (auto it = extra.begin(); it != extra.end(); ++it)
    c.insert(it.key(), it.value());
  return sendAs(hs, u, roomId, QStringLiteral("m.room.message"), c);
}

// The shape shared by edits and reactions. A reaction still needs its "key" added by the caller,
// and a reply nests m.in_reply_to instead and does not come through here.
QJsonObject relatesTo(const QString &relType, const QString &id) {
  return QJsonObject{{QStringLiteral("rel_type"), relType}, {QStringLiteral("event_id"), id}};
}

// All texts in a block tree, joined (to check what a view would draw).
void collectText(const QVariant &v, QString &out) {
  // Walks the tree depth first and collects string values; numbers, flags and other types are
  // passed over.
  if (v.typeId() == QMetaType::QVariantList) {
    for (const QVariant &x : v.toList())
      collectText(x, out);
  } else if (v.typeId() == QMetaType::QVariantMap) {
    // Values are visited but not the map's keys. Property values such as a link target or a
    // block's kind are therefore collected beside the visible text, which makes the "does not
    // contain" checks stricter than what is drawn.
    const QVariantMap m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
      collectText(it.value(), out);
  } else if (v.typeId() == QMetaType::QString) {
    // The line break keeps neighbouring strings apart: "ale" followed by "rt" must not read as
    // "alert".
    out += v.toString() + QLatin1Char('\n');
  }
}

// An unknown event gives an empty map, so each lookup in it yields an invalid value, false or "".
// A check that a key is absent therefore also passes for a missing row; the checks on the content
// itself are what prove the row is there.
QVariantMap contentOf(const TimelineModel *m, const QString &eventId) {
  const int row = m->rowOf(eventId);
  return row < 0 ? QVariantMap{} : m->data(m->index(row), TimelineModel::ContentRole).toMap();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. The tests share the users and one running client, but each creates a room
// of its own, so history, receipts and row counts do not mix. The feed under test always belongs
// to "me".
class RoomTimelineTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  // "me" is the account the clients sign in with; "other" has no client object and acts through
  // raw requests alone.
  test::TestUser me, other;
  // Kept running across the tests. Those that need control over when the first sync happens, or
  // that stop and restart syncing, start a separate client instead.
  std::unique_ptr<matrix::Client> client;

  // Each call uses the same user, device and token, so an extra client runs beside the shared one
  // as the same device. It starts syncing but the first sync is not awaited here; callers wait for
  // the state they need.
  std::unique_ptr<matrix::Client> startClient() {
    matrix::ClientOptions o;
    o.baseUrl = hs.baseUrl();
    o.userId = me.userId;
    o.deviceId = me.deviceId;
    o.accessToken = me.accessToken;
    auto c = std::make_unique<matrix::Client>(o);
    c->start();
    return c;
  }

private slots:
  // A failure here keeps Qt Test from running the test functions, so they can take the users and a
  // synced client for granted.
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("tlme"));
    other = hs.registerUser(QStringLiteral("tlother"));
    test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/profile/%1/displayname").arg(enc(other.userId)),
                      QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Otto")}}, other.accessToken);
    client = startClient();
    // The tests use the shared client without waiting for its first sync again.
    QVERIFY(QTest::qWaitFor([&] { return client->isInitialSyncComplete(); }, 30000));
  }

  // The whole conversation is written before the feed exists, so the edit, the reaction and the
  // redaction may already be known to the client when the room is opened.
  void conversationFromAnotherClient() {
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("name"), QStringLiteral("Release notes")},
                                                            {QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    // Three things that must not reach the view as they are (a script, a javascript: link, a
    // spoiler) stand beside a heading and a Rust code block that must survive, so dropping the
    // whole body would fail as well.
    const QString hostile = sendHtml(hs, other, roomId, QStringLiteral("Hello *world*"),
                                     QStringLiteral("<h2>Hello</h2><p><b>world</b><script>alert(1)</script>"
                                                    "<a href=\"javascript:alert(2)\">click</a> "
                                                    "<span data-mx-spoiler>secret plan</span></p>"
                                                    "<pre><code class=\"language-rust\">fn main() {}\n</code></pre>"));
    // Both bodies carry the quote as a fallback for clients without reply support. The words
    // "quoted html" occur nowhere else, so finding them in the drawn text would mean the fallback
    // was kept.
    const QString reply = sendHtml(hs, other, roomId, QStringLiteral("> <@x:y> Hello *world*\n\nAgreed"),
                                   QStringLiteral("<mx-reply><blockquote>quoted html</blockquote></mx-reply>Agreed"),
                                   QJsonObject{{QStringLiteral("m.relates_to"),
                                                QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), hostile}}}}}});
    // This id is the target of both the edit and the reaction below.
    const QString toEdit = sendAs(hs, other, roomId, QStringLiteral("m.room.message"),
                                  {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("teh plan")}});
    // The outer body with its leading "* " is for clients that do not know edits. The text to show
    // is in m.new_content, so the row must read "the plan" without the star.
    sendAs(hs, other, roomId, QStringLiteral("m.room.message"),
           {{QStringLiteral("msgtype"), QStringLiteral("m.text")},
            {QStringLiteral("body"), QStringLiteral("* the plan")},
            {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("the plan")}}},
            {QStringLiteral("m.relates_to"), relatesTo(QStringLiteral("m.replace"), toEdit)}});
    QJsonObject ann = relatesTo(QStringLiteral("m.annotation"), toEdit);
    ann.insert(QStringLiteral("key"), QStringLiteral("\U0001F44D"));
    sendAs(hs, other, roomId, QStringLiteral("m.reaction"), {{QStringLiteral("m.relates_to"), ann}});
    const QString doomed = sendAs(hs, other, roomId, QStringLiteral("m.room.message"),
                                  {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("oops, wrong room")}});
    test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/redact/%2/r%3").arg(enc(roomId), enc(doomed)).arg(QDateTime::currentMSecsSinceEpoch()),
                      QJsonObject{}, other.accessToken);
    // Sent after everything else, so its row serves below as the sign that the conversation has
    // arrived.
    const QString last = sendAs(hs, other, roomId, QStringLiteral("m.room.message"),
                                {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("see you")}});

    RoomTimeline feed;
    // The spy is attached before the client and room are set, because opening the room may already
    // send a receipt.
    QSignalSpy receipts(&feed, &RoomTimeline::receiptSent);
    feed.setClient(client.get());
    feed.setRoomId(roomId);
    TimelineModel *m = feed.model();
    // The client syncs in the background, so rows appear at some later turn of the event loop,
    // which qWaitFor keeps running.
    QVERIFY2(QTest::qWaitFor([&] { return m->rowOf(last) >= 0; }, 20000), "the newest message never became a row");
    // Formatted bodies are parsed off the interface thread: wait until both rows have theirs.
    QVERIFY(QTest::qWaitFor([&] {
      return !contentOf(m, hostile).contains(QStringLiteral("formattedPending")) &&
             !contentOf(m, reply).contains(QStringLiteral("formattedPending"));
    }, 10000));

    // Sanitised formatted text: the script, the javascript: link and the spoiler text in clear are absent.
    const QVariantMap h = contentOf(m, hostile);
    // Holds every string in the blocks, link targets included, so the check for "javascript"
    // covers the address behind "click" as well as the text.
    QString drawn;
    collectText(h.value(QStringLiteral("blocks")), drawn);
    QVERIFY2(drawn.contains(QStringLiteral("Hello")) && drawn.contains(QStringLiteral("world")), qPrintable(drawn));
    // "alert" occurs both in the script and in the link, so one search covers both.
    QVERIFY(!drawn.contains(QStringLiteral("alert")));
    QVERIFY(!drawn.contains(QStringLiteral("javascript")));
    const QVariantList blocks = h.value(QStringLiteral("blocks")).toList();
    // The HTML opens with an h2. With an empty list value(0) gives an invalid variant, so the
    // comparison fails instead of reading past the end.
    QCOMPARE(blocks.value(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("heading"));
    // Without this flag the loop would pass when there is no code block at all.
    bool codeSeen = false;
    for (const QVariant &b : blocks)
      if (b.toMap().value(QStringLiteral("kind")) == QStringLiteral("code")) {
        codeSeen = true;
        // The name is taken from the class "language-rust" on the code element.
        QCOMPARE(b.toMap().value(QStringLiteral("highlighter")).toString(), QStringLiteral("rust"));
      }
    QVERIFY(codeSeen);
    QCOMPARE(h.value(QStringLiteral("spoilerCount")).toInt(), 1);

    // Reply: compact quote of the target, never the quoted HTML.
    const QVariantMap r = contentOf(m, reply);
    // A message without a quote gives an empty map here, and then "found" reads as false.
    const QVariantMap quote = r.value(QStringLiteral("reply")).toMap();
    QCOMPARE(quote.value(QStringLiteral("found")).toBool(), true);
    QCOMPARE(quote.value(QStringLiteral("sender")).toString(), other.localpart);
    // The asterisks show where the snippet comes from: the target's plain body has them, its HTML
    // has bold text instead.
    QCOMPARE(quote.value(QStringLiteral("snippet")).toString(), QStringLiteral("Hello *world*"));
    QString replyText;
    collectText(r.value(QStringLiteral("blocks")), replyText);
    QVERIFY2(!replyText.contains(QStringLiteral("quoted html")), qPrintable(replyText));
    QVERIFY(replyText.contains(QStringLiteral("Agreed")));

    // Edit and reaction fold into their target; the replacement is no row of its own.
    QVERIFY(QTest::qWaitFor([&] { return contentOf(m, toEdit).value(QStringLiteral("edited")).toBool(); }, 10000));
    // Read only after the wait, since contentOf returns a snapshot that does not follow later
    // changes to the row.
    const QVariantMap e = contentOf(m, toEdit);
    QCOMPARE(e.value(QStringLiteral("plainText")).toString(), QStringLiteral("the plan"));
    const QVariantList chips = e.value(QStringLiteral("reactions")).toList();
    // A mismatch leaves the test at this point, so the first chip exists in the lines below.
    QCOMPARE(chips.size(), 1);
    // The chip names the emotion that the thumbs-up key stands for, not the emoji itself.
    QCOMPARE(chips[0].toMap().value(QStringLiteral("emotion")).toString(), QStringLiteral("agree"));
    QCOMPARE(chips[0].toMap().value(QStringLiteral("count")).toInt(), 1);
    // Covers every row, because a stray edit or reaction could appear anywhere in the feed.
    for (int i = 0; i < m->rowCount(); ++i) {
      const auto *row = m->rowAt(i);
      QVERIFY(!isReplacementEvent(row->ev.event));
      QVERIFY(matrix::eventType(row->ev.event) != QLatin1String("m.reaction"));
    }
    // Redacted: gone.
    QCOMPARE(m->rowOf(doomed), -1);
    // System rows: the room's creation and the name.
    bool created = false, named = false;
    // The position of the system rows is not fixed by the test, so the flags gather over all rows.
    for (int i = 0; i < m->rowCount(); ++i) {
      const QString t = m->data(m->index(i), TimelineModel::ContentRole).toMap().value(QStringLiteral("text")).toString();
      created |= t.contains(QStringLiteral("created the"));
      named |= t.contains(QStringLiteral("Release notes"));
    }
    QVERIFY(created && named);

    // The receipt reaches the other user.
    // One receipt on opening, then one per burst of live events: the last lands on the newest.
    QVERIFY(QTest::qWaitFor([&] { return !receipts.isEmpty() && receipts.last().at(0).toString() == last; }, 10000));
    // The public kind, as this feed keeps its default setting; oneReceiptPerBurstOfLiveEvents
    // turns receipts off and expects the private kind.
    QCOMPARE(receipts.last().at(1).toString(), QStringLiteral("m.read"));
    // receiptSent tells only what this side did. The server is asked as the other user up to 20
    // times with 250 ms between, so there are about five seconds for the receipt to show up there.
    bool seen = false;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
      const auto s = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/event/%2").arg(enc(roomId), enc(last)), {}, other.accessToken);
      Q_UNUSED(s);
      // A fresh initial sync of the other user carries the room's current receipts.
      const auto sync = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/sync?timeout=0"), {}, other.accessToken);
      // Each missing level turns into an empty object, so a room without ephemeral events gives an
      // empty list and another attempt.
      const QJsonArray eph = sync.body.value(QLatin1String("rooms")).toObject().value(QLatin1String("join")).toObject()
                                 .value(roomId).toObject().value(QLatin1String("ephemeral")).toObject().value(QLatin1String("events")).toArray();
      // A receipt's content is nested as event id, then receipt type, then user id. Looking under
      // the last event makes a receipt for an older message count as not seen.
      for (const QJsonValue &ev : eph) {
        const QJsonObject o = ev.toObject();
        if (o.value(QLatin1String("type")).toString() == QLatin1String("m.receipt"))
          seen |= o.value(QLatin1String("content")).toObject().value(last).toObject().value(QLatin1String("m.read")).toObject().contains(me.userId);
      }
      if (!seen)
        QTest::qWait(250);
    }
    QVERIFY2(seen, "the other user never saw the read receipt");

    // Search over the loaded rows: membership rows drop out, matching bodies stay.
    feed.setSearchQuery(QStringLiteral("PLAN"));
    // The upper-case query finds "plan", so case is ignored. The first message has "secret plan"
    // in its HTML but not in its plain body, and it must not match.
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->eventIdAt(0), toEdit); // its own body, "teh plan"
    // A query of blanks counts as no query. Four messages remain in the room, so more than four
    // rows means that system rows are back too.
    feed.setSearchQuery(QStringLiteral("  "));
    QVERIFY(m->rowCount() > 4);
  }

  // The history is 160 messages "A", the target time, then 160 messages "B". The jump must land on
  // B-0, the first message after the target, which has to be fetched from further back.
  void jumpToDateInALongHistory() {
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    for (int i = 0; i < 160; ++i)
      sendAs(hs, other, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("A-%1").arg(i)}});
    // The server stamps events with its own time. A pause on both sides of the target keeps it
    // clearly between the last A and the first B.
    QTest::qWait(1200);
    const qint64 target = QDateTime::currentMSecsSinceEpoch();
    QTest::qWait(1200);
    QString firstB;
    for (int i = 0; i < 160; ++i) {
      const QString id = sendAs(hs, other, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("B-%1").arg(i)}});
      // B-0 alone is the expected landing place; the other messages just push it out of the newest
      // page.
      if (i == 0)
        firstB = id;
    }
    // An empty id would be found in no row, and the check that the target is not loaded yet would
    // then pass for the wrong reason.
    QVERIFY(!firstB.isEmpty());
    // A client that starts now sees only the newest events; the target lies further back.
    auto fresh = startClient();
    // room() gives null until the sync has brought the room, so it is tested before the timeline
    // is read.
    QVERIFY(QTest::qWaitFor([&] { return fresh->room(roomId) && fresh->room(roomId)->timeline().size() > 5; }, 30000));

    RoomTimeline feed;
    feed.setClient(fresh.get());
    feed.setRoomId(roomId);
    // Lets the loading that starts with opening the room settle, so the next check sees a finished
    // first page.
    QVERIFY(QTest::qWaitFor([&] { return !feed.loadingHistory(); }, 20000));
    // A precondition of the test: were B-0 already a row, the jump could succeed without loading
    // older history.
    QVERIFY2(feed.model()->rowOf(firstB) < 0, "the target should lie beyond the first page");
    // Created after opening, so scrolling that belongs to the opening is not taken for the
    // landing.
    QSignalSpy landed(&feed, &RoomTimeline::scrollToRow);
    QSignalSpy finished(&feed, &RoomTimeline::jumpToDateFinished);
    // A time in milliseconds is around 1.7e12, far below 2^53, so the conversion to double loses
    // nothing.
    feed.jumpToDate(double(target));
    QVERIFY(QTest::qWaitFor([&] { return !landed.isEmpty(); }, 30000));
    // An empty string means no error. value() also gives one while the signal has not come, so
    // this line rules out a reported error and the row checks below prove the success.
    QCOMPARE(finished.value(0).value(0).toString(), QString());
    // Used at once, since rows added above later would shift the index.
    const int row = landed.first().first().toInt();
    QCOMPARE(feed.model()->eventIdAt(row), firstB);
    QCOMPARE(feed.model()->data(feed.model()->index(row), TimelineModel::HighlightedRole).toBool(), true);

    // A day after the newest message: nothing there.
    finished.clear();
    // 24 * 3600 * 1000 is 86,400,000, which still fits an int before it is added to the 64-bit
    // time.
    feed.jumpToDate(double(QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000));
    QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 20000));
    // The signal carries a text key, not the translated text.
    QCOMPARE(finished.first().first().toString(), QStringLiteral("jump_to_date.no_messages"));
    fresh->stop();
  }

  // A sync after a pause brings only the newest events (limited): the feed fills the gap from
  // the new window's token on its own, without the user scrolling.
  void gapAfterALimitedSyncIsFilled() {
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    for (int i = 0; i < 5; ++i)
      sendAs(hs, other, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("before %1").arg(i)}});
    // A separate client, because this test stops it midway and the shared one must keep syncing
    // for the tests that follow.
    auto c = startClient();
    QVERIFY(QTest::qWaitFor([&] { return c->room(roomId) && c->room(roomId)->timeline().size() >= 5; }, 30000));
    RoomTimeline feed;
    feed.setClient(c.get());
    feed.setRoomId(roomId);
    // The feed has to be filled and idle before the pause, so that what is missing afterwards
    // comes from the gap.
    QVERIFY(QTest::qWaitFor([&] { return !feed.loadingHistory() && feed.model()->rowCount() >= 5; }, 20000));

    // The feed stays attached while its client is stopped, as it would during a lost connection.
    c->stop();
    QStringList gap;
    // Ten more than one sync window holds, so at least ten of these events cannot arrive with the
    // sync itself and have to be fetched as history.
    for (int i = 0; i < matrix::SYNC_TIMELINE_LIMIT + 10; ++i)
      gap << sendAs(hs, other, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("gap %1").arg(i)}});
    // A failed send leaves an empty id, which could never become a row and would look like a gap
    // that was not filled.
    QVERIFY(!gap.contains(QString()));
    // Attached before the restart, so the reset from the first sync after it is not missed.
    test::ChangeSignals changes(c.get());
    QSignalSpy reset(&changes, &test::ChangeSignals::timelineReset);
    c->start();
    // Shows that the timeline was replaced by a new window, so the wait below really tests the
    // filling of a gap.
    QVERIFY(QTest::qWaitFor([&] { return !reset.isEmpty(); }, 30000));
    // Looks the ids up afresh on each call, so the wait below follows the rows as they come in.
    auto missing = [&] {
      QStringList m;
      for (const QString &id : gap)
        if (feed.model()->rowOf(id) < 0)
          m << id;
      return m;
    };
    QVERIFY2(QTest::qWaitFor([&] { return missing().isEmpty() && !feed.loadingHistory(); }, 30000),
             qPrintable(QStringLiteral("%1 of %2 events missing").arg(missing().size()).arg(gap.size())));
    c->stop();
  }

  void oneReceiptPerBurstOfLiveEvents() {
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    // The burst must arrive as live events, so the join has to be known to the client first.
    QVERIFY(QTest::qWaitFor([&] { return client->room(roomId) && client->room(roomId)->membership() == QLatin1String("join"); }, 20000));
    RoomTimeline feed;
    feed.setShowReadReceipts(false); // hidden receipts are still sent, as private ones
    QSignalSpy receipts(&feed, &RoomTimeline::receiptSent);
    feed.setClient(client.get());
    feed.setRoomId(roomId);
    // Opening the room sends a receipt of its own. It is awaited and then cleared, so that the
    // count below concerns the burst alone.
    QVERIFY(QTest::qWaitFor([&] { return !receipts.isEmpty(); }, 10000));
    QCOMPARE(receipts.first().at(1).toString(), QStringLiteral("m.read.private"));
    receipts.clear();
    // A burst is what arrives without a pause as long as the receipt timer: a server slowed by
    // load may deliver the five events with such pauses between them, and each pause then ends
    // a burst of its own. When each event arrived is noted as the feed learns of it.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QStringList burst;
    // One change set may carry several events and counts as a single arrival, because what matters
    // is the time between deliveries, not the number of events.
    const auto conn = connect(client.get(), &matrix::Client::changesApplied, this, [&](const matrix::ChangeSet &cs) {
      // room() gives null when the change set does not touch this room. Changes without new events
      // are not noted as arrivals.
      if (const matrix::RoomChanges *rc = cs.room(roomId); rc && !rc->newEvents.isEmpty())
        arrivals << clock.elapsed();
    });
    for (int i = 0; i < 5; ++i) {
      burst << sendAs(hs, other, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("burst %1").arg(i)}});
      // Also runs the event loop, so the client can receive events between the sends.
      QTest::qWait(150);
    }
    const QString last = burst.last();
    QVERIFY(QTest::qWaitFor([&] { return !receipts.isEmpty() && receipts.last().at(0).toString() == last; }, 10000));
    QTest::qWait(RECEIPT_DEBOUNCE_MS + 500); // nothing more comes after the burst
    // The lambda refers to the local clock and list, while the test object it is tied to lives on,
    // so the connection has to end before those locals do.
    disconnect(conn);
    // Pauses that may have let the timer run out (a coarse timer may fire a little early).
    int pauses = 0;
    // With a debounce of 1000 ms, say, the limit is 900: arrivals at 0, 150 and 1100 lie 150 and
    // 950 apart, which makes one pause and allows two receipts.
    for (qsizetype i = 1; i < arrivals.size(); ++i)
      if (arrivals[i] - arrivals[i - 1] >= RECEIPT_DEBOUNCE_MS * 9 / 10)
        ++pauses;
    QStringList sentFor;
    for (const QList<QVariant> &r : receipts) {
      sentFor << r.at(0).toString();
      QCOMPARE(r.at(1).toString(), QStringLiteral("m.read.private"));
    }
    // Gathered for the failure text, so that a slow server can be told from a receipt too many.
    QString gaps;
    for (qsizetype i = 1; i < arrivals.size(); ++i)
      gaps += QStringLiteral(" %1").arg(arrivals[i] - arrivals[i - 1]);
    const QByteArray why = QStringLiteral("receipts for %1 of the burst %2; ms between arrivals:%3")
                               .arg(sentFor.join(QLatin1Char(',')), burst.join(QLatin1Char(',')), gaps)
                               .toUtf8();
    // One receipt per burst, the last for the newest event; never one event twice, never an
    // event outside the burst.
    QVERIFY2(receipts.size() <= 1 + pauses, why.constData());
    // The wait above ended with a receipt present, so the list is not empty here.
    QCOMPARE(sentFor.last(), last);
    // A set drops duplicates: the receipts a, b, b would give 2 against 3.
    QCOMPARE(QSet<QString>(sentFor.begin(), sentFor.end()).size(), sentFor.size());
    for (const QString &id : sentFor)
      QVERIFY2(burst.contains(id), why.constData());
  }

  // A generator rather than a check: it fills a room with one of each kind of content the preview
  // should draw. Without the variable, or with an empty one, it is skipped and leaves the server
  // alone.
  void dumpBusyRoomForPreview() {
    const QString out = qEnvironmentVariable("HALVION_TIMELINE_DUMP");
    if (out.isEmpty())
      QSKIP("HALVION_TIMELINE_DUMP not set");
    const QString roomId = hs.createRoom(other, QJsonObject{{QStringLiteral("name"), QStringLiteral("Design review")},
                                                            {QStringLiteral("invite"), QJsonArray{me.userId}}});
    hs.join(me, roomId);
    auto text = [&](const test::TestUser &u, const QString &b) {
      return sendAs(hs, u, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), b}});
    };
    sendAs(hs, other, roomId, QStringLiteral("m.room.topic"), {{QStringLiteral("topic"), QStringLiteral("Weekly")}});
    const QString intro = sendHtml(hs, other, roomId, QStringLiteral("Release checklist"),
        QStringLiteral("<h3>Release checklist</h3><ul><li><b>Freeze</b> the branch</li><li>Run the <code>bench</code> suite</li>"
                       "<li>Tag <a href=\"https://example.org/notes\">the notes</a></li></ul>"
                       "<blockquote>Ship small, ship often.</blockquote>"));
    text(me, QStringLiteral("On it \U0001F44D"));
    // The code is escaped because it is sent inside HTML; a bare "<&Edit>" would be read as markup
    // and lost from the block.
    const QString code = sendHtml(hs, me, roomId, QStringLiteral("code"),
        QStringLiteral("<p>The fix:</p><pre><code class=\"language-rust\">// keep the newest edit\nfn latest(edits: &amp;[Edit]) -&gt; Option&lt;&amp;Edit&gt; {\n"
                       "    edits.iter().max_by_key(|e| e.ts)\n}\n</code></pre>"));
    QJsonObject ann = relatesTo(QStringLiteral("m.annotation"), code);
    ann.insert(QStringLiteral("key"), QStringLiteral("\U0001F525"));
    sendAs(hs, other, roomId, QStringLiteral("m.reaction"), {{QStringLiteral("m.relates_to"), ann}});
    // insert replaces the earlier key in the same object, so the second reaction has the same
    // target but another emoji.
    ann.insert(QStringLiteral("key"), QStringLiteral("\U0001F44D"));
    sendAs(hs, other, roomId, QStringLiteral("m.reaction"), {{QStringLiteral("m.relates_to"), ann}});
    sendHtml(hs, other, roomId, QStringLiteral("> <@me> code\n\nLooks right to me"), QStringLiteral("Looks right to me"),
             QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), code}}}}}});
    // The id is kept because the edit below has to name the message it replaces.
    const QString typo = text(other, QStringLiteral("Demo is on Thursdy"));
    sendAs(hs, other, roomId, QStringLiteral("m.room.message"),
           {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("* Demo is on Thursday")},
            {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("Demo is on Thursday")}}},
            {QStringLiteral("m.relates_to"), relatesTo(QStringLiteral("m.replace"), typo)}});
    // The plain body leaves out the hidden word, since a spoiler mark exists only in the HTML.
    sendHtml(hs, other, roomId, QStringLiteral("The code name is secret"),
             QStringLiteral("The code name is <span data-mx-spoiler>Bluebird</span> (click to reveal)"));
    sendAs(hs, me, roomId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("\U0001F44D\U0001F525")}});
    QTest::qWait(500);
    // Without a "since" token this is a full first sync, and timeout=0 makes the server answer at
    // once. The limit of 50 is well above the eleven events sent here, so the conversation is not
    // cut off.
    const auto sync = test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/sync?timeout=0&filter=%1")
        .arg(enc(QStringLiteral("{\"room\":{\"timeline\":{\"limit\":50}}}"))), {}, me.accessToken);
    // Checked before the file is opened, so a failed request does not overwrite an earlier dump.
    QCOMPARE(sync.status, 200);
    QFile f(out);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The user and room ids are saved beside the answer, so a reader of the file knows whose view
    // it is and which room to open.
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("userId"), me.userId}, {QStringLiteral("roomId"), roomId}, {QStringLiteral("sync"), sync.body}}).toJson());
  }

  // Runs even when initTestCase failed early, so the client may still be null.
  void cleanupTestCase() {
    if (client)
      client->stop();
  }
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc has to be included
// after it.
QTEST_MAIN(RoomTimelineTest)
#include "test_room_timeline.moc"
