// The chat header's texts: a direct chat's title and ID line from the partner's display name,
// and the presence line (online, away, last seen across day and year boundaries, nothing when
// the server gave nothing usable).
#include "features/im/chat_header.h"

#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

using namespace hv::im;

// Each `_data` slot fills a table, and Qt Test runs the slot of the same name once per row. Values
// are fetched by column name and type, so a column's declaration, its place in the `<<` chain and
// its QFETCH must change together.
class ChatHeaderTest : public QObject {
  Q_OBJECT
private slots:
  void directLines_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("idLine");
    QTest::newRow("display name") << "Anna" << "@anna:example.org" << "Anna" << "anna:example.org";
    QTest::newRow("disambiguation dropped") << "Anna (@anna:example.org)" << "@anna:example.org" << "Anna" << "anna:example.org";
    // Without a usable name the title takes the local part of the ID, so the ID line keeps just
    // the server: "@anna:example.org" splits into "anna" and "example.org", and nothing is shown
    // twice.
    QTest::newRow("no display name") << "" << "@anna:example.org" << "anna" << "example.org";
    QTest::newRow("name is the user ID") << "@anna:example.org" << "@anna:example.org" << "anna" << "example.org";
    // A name in the form of a user ID is ignored even when it differs from the partner's own ID,
    // so the title can't show an ID that belongs to someone else.
    QTest::newRow("name shaped like another ID") << "@boss:evil.example" << "@anna:example.org" << "anna" << "example.org";
    QTest::newRow("blank name") << "   " << "@anna:example.org" << "anna" << "example.org";
    QTest::newRow("server with port") << "Anna" << "@anna:localhost:8448" << "Anna" << "anna:localhost:8448";
    QTest::newRow("nobody") << "" << "" << "Unknown" << "";
  }
  void directLines() {
    QFETCH(QString, displayName);
    QFETCH(QString, userId);
    QFETCH(QString, title);
    QFETCH(QString, idLine);
    QCOMPARE(directTitle(displayName, userId), title);
    QCOMPARE(directIdLine(displayName, userId), idLine);
  }

  void presence_data() {
    QTest::addColumn<QJsonObject>("content");
    QTest::addColumn<qint64>("receivedAgoMs"); // before "now"
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("text");
    // The 64-bit type matters: 24 * 80 * hour is 6,912,000,000 ms, too large for a 32-bit int.
    const qint64 min = 60 * 1000, hour = 60 * min;
    // "now" is Wednesday 2025-03-12 10:30 UTC.
    QTest::newRow("online") << QJsonObject{{"presence", "online"}, {"last_active_ago", 5000}} << qint64(0) << true << "Online";
    QTest::newRow("online, receive time unknown") << QJsonObject{{"presence", "online"}} << qint64(0) << false << "Online";
    QTest::newRow("unavailable") << QJsonObject{{"presence", "unavailable"}} << qint64(0) << true << "Away";
    QTest::newRow("offline today") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(2 * hour)}} << qint64(0) << true
                                   << "Last seen today at 08:30";
    // The age is relative to the moment of receipt: received at 09:30 with an age of one hour
    // gives 08:30. Counting from "now" would give 09:30.
    QTest::newRow("age counts from receipt") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(hour)}} << qint64(hour) << true
                                             << "Last seen today at 08:30";
    // Eleven hours before 10:30 is 23:30 on 11 March. Less than a day has passed, so the wording
    // follows the calendar date and not the elapsed hours.
    QTest::newRow("offline yesterday") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(11 * hour)}} << qint64(0) << true
                                       << "Last seen yesterday at 23:30";
    QTest::newRow("offline this year") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(24 * 7 * hour)}} << qint64(0) << true
                                       << "Last seen 5 March";
    // Eighty days back from 12 March 2025 is 22 December 2024; the year appears because it differs
    // from the current one.
    QTest::newRow("offline last year") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(24 * 80 * hour)}} << qint64(0) << true
                                       << "Last seen 22 December 2024";
    // An age without a receive time has nothing to count from, so no text is given.
    QTest::newRow("offline, receive time unknown") << QJsonObject{{"presence", "offline"}, {"last_active_ago", double(hour)}} << qint64(0) << false << "";
    QTest::newRow("offline without age") << QJsonObject{{"presence", "offline"}} << qint64(0) << true << "";
    QTest::newRow("age not a number") << QJsonObject{{"presence", "offline"}, {"last_active_ago", "1000"}} << qint64(0) << true << "";
    QTest::newRow("negative age") << QJsonObject{{"presence", "offline"}, {"last_active_ago", -5}} << qint64(0) << true << "";
    QTest::newRow("unknown state") << QJsonObject{{"presence", "busy"}, {"last_active_ago", 1000}} << qint64(0) << true << "";
    QTest::newRow("nothing") << QJsonObject{} << qint64(0) << true << "";
  }
  void presence() {
    QFETCH(QJsonObject, content);
    QFETCH(qint64, receivedAgoMs);
    QFETCH(bool, known);
    QFETCH(QString, text);
    // A fixed UTC time and an explicit English locale keep the expected texts independent of the
    // machine. In the rows where `known` is false the timestamp still equals "now", so the flag
    // alone has to suppress a last-seen text.
    const QDateTime now(QDate(2025, 3, 12), QTime(10, 30), QTimeZone::utc());
    QCOMPARE(presenceText(content, now.toMSecsSinceEpoch() - receivedAgoMs, known, now, QLocale(QLocale::English)), text);
  }
};

QTEST_MAIN(ChatHeaderTest)
#include "test_chat_header.moc"
