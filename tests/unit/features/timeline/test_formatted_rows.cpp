// Formatted bodies in the open room's rows are parsed off the interface thread: a row first shows
// its plain body, then its blocks once the parse is back; a formatted body larger than any Matrix
// event can carry is never parsed and the row keeps its plain body.
#include "features/timeline/body_parser.h"
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv;
using namespace hv::timeline;

namespace {

QJsonObject html(const QString &id, const QString &body, const QString &formatted, qint64 ts) {
  return QJsonObject{{QStringLiteral("event_id"), id},
                     {QStringLiteral("type"), QStringLiteral("m.room.message")},
                     {QStringLiteral("sender"), QStringLiteral("@anna:x")},
                     {QStringLiteral("origin_server_ts"), double(1700000000000LL + ts)},
                     {QStringLiteral("content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                             {QStringLiteral("body"), body},
                                                             {QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")},
                                                             {QStringLiteral("formatted_body"), formatted}}}};
}

QVariantMap contentOf(const TimelineModel *m, const QString &eventId) {
  const int row = m->rowOf(eventId);
  return row < 0 ? QVariantMap{} : m->data(m->index(row), TimelineModel::ContentRole).toMap();
}

QString firstKind(const QVariantMap &content) {
  return content.value(QStringLiteral("blocks")).toList().value(0).toMap().value(QStringLiteral("kind")).toString();
}

} // namespace

class TestFormattedRows : public QObject {
  Q_OBJECT
private slots:
  void sizeLimit_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("tooLarge");
    QTest::newRow("small") << QString("<b>x</b>") << false;
    QTest::newRow("ascii at the limit") << QString(int(MAX_FORMATTED_BODY_BYTES), QChar('a')) << false;
    QTest::newRow("ascii over the limit") << QString(int(MAX_FORMATTED_BODY_BYTES) + 1, QChar('a')) << true;
    // 21 846 three-byte characters are 65 538 bytes, though far fewer UTF-16 units.
    QTest::newRow("three-byte characters over the limit") << QString(21846, QChar(0x65E5)) << true;
    QTest::newRow("three-byte characters under the limit") << QString(21845, QChar(0x65E5)) << false;
    // Emoji: four bytes in two UTF-16 units.
    QTest::newRow("four-byte characters at the limit") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(16384) << false;
    QTest::newRow("four-byte characters over the limit")
        << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(16384) + "a" << true;
  }
  void sizeLimit() {
    QFETCH(QString, body);
    QFETCH(bool, tooLarge);
    QCOMPARE(formattedBodyTooLarge(body), tooLarge);
    QCOMPARE(formattedBodyTooLarge(body), body.toUtf8().size() > MAX_FORMATTED_BODY_BYTES);
  }

  void parsedOffTheInterfaceThread() {
    const QString big = "<h1>big</h1>" + QStringLiteral("<b>x</b>").repeated(9000); // 72 kB
    const QString hostile = "<noscript>" + QStringLiteral("<div>").repeated(13000);
    const QJsonArray events{html("$small", "Title text", "<h2>Title</h2><p>text</p>", 0),
                            html("$big", "big plain", big, 1000),
                            html("$hostile", "hostile plain", hostile + "x", 2000)};
    const QJsonObject room{{QStringLiteral("timeline"),
                            QJsonObject{{QStringLiteral("events"), events}, {QStringLiteral("limited"), false}}}};
    matrix::ClientOptions o;
    o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // never started
    o.userId = QStringLiteral("@me:x");
    o.deviceId = QStringLiteral("T");
    matrix::Client client(o);
    client.applySyncResponse(QJsonObject{
        {QStringLiteral("next_batch"), QStringLiteral("s1")},
        {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), QJsonObject{{QStringLiteral("!r:x"), room}}}}}});
    RoomTimeline feed;
    feed.setClient(&client);
    feed.setRoomId(QStringLiteral("!r:x"));
    TimelineModel *m = feed.model();
    QVERIFY(m->rowOf(QStringLiteral("$small")) >= 0);

    // First build: the plain body while the parse is out.
    const QVariantMap first = contentOf(m, QStringLiteral("$small"));
    QVERIFY(first.value(QStringLiteral("formattedPending")).toBool());
    QCOMPARE(firstKind(first), QStringLiteral("paragraph"));
    QCOMPARE(first.value(QStringLiteral("plainText")).toString(), QStringLiteral("Title text"));
    contentOf(m, QStringLiteral("$hostile"));

    // Over the limit: never parsed, plain body at once.
    const QVariantMap b = contentOf(m, QStringLiteral("$big"));
    QVERIFY(!b.contains(QStringLiteral("formattedPending")));
    QCOMPARE(b.value(QStringLiteral("plainText")).toString(), QStringLiteral("big plain"));

    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    QVERIFY(QTest::qWaitFor([&] { return feed.bodiesPending() == 0; }, 20000));
    QVERIFY(changed.size() >= 2); // both rows announced
    const QVariantMap after = contentOf(m, QStringLiteral("$small"));
    QVERIFY(!after.contains(QStringLiteral("formattedPending")));
    QCOMPARE(firstKind(after), QStringLiteral("heading"));
    const QVariantMap h = contentOf(m, QStringLiteral("$hostile"));
    QVERIFY(!h.contains(QStringLiteral("formattedPending")));
    // Everything is inside the noscript, which goes with its content: blank, so the plain body.
    QCOMPARE(h.value(QStringLiteral("plainText")).toString(), QStringLiteral("hostile plain"));
  }
};

QTEST_GUILESS_MAIN(TestFormattedRows)
#include "test_formatted_rows.moc"
