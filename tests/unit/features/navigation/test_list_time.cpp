// List time text across the day, week and year boundaries.
#include "features/navigation/list_time.h"

#include <QTimeZone>
#include <QtTest>

class ListTimeTest : public QObject {
  Q_OBJECT
private slots:
  void format_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    const QTimeZone utc = QTimeZone::utc();
    // "now" is Wednesday 2025-03-12 10:30 UTC.
    QTest::newRow("today, two-digit 24-hour") << QDateTime(QDate(2025, 3, 12), QTime(9, 5), utc) << "09:05";
    QTest::newRow("today, just after midnight") << QDateTime(QDate(2025, 3, 12), QTime(0, 1), utc) << "00:01";
    // Calendar days count, not elapsed hours: this is under eleven hours before "now".
    QTest::newRow("yesterday late") << QDateTime(QDate(2025, 3, 11), QTime(23, 59), utc) << "Yesterday";
    QTest::newRow("two days ago") << QDateTime(QDate(2025, 3, 10), QTime(12, 0), utc) << "Mon";
    QTest::newRow("six days ago") << QDateTime(QDate(2025, 3, 6), QTime(8, 0), utc) << "Thu";
    // A weekday name here would be "Wed", the same as today's, so the date takes over at seven
    // days.
    QTest::newRow("seven days ago") << QDateTime(QDate(2025, 3, 5), QTime(8, 0), utc) << "5 Mar";
    QTest::newRow("last year") << QDateTime(QDate(2024, 12, 31), QTime(8, 0), utc) << "31 Dec";
    // A time in the future gets a date, not a weekday or a clock time.
    QTest::newRow("clock ahead: tomorrow") << QDateTime(QDate(2025, 3, 13), QTime(8, 0), utc) << "13 Mar";
  }
  void format() {
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    // A fixed clock and zone, together with the English locale and the label passed in below, keep
    // the result independent of the machine running the test.
    const QDateTime now(QDate(2025, 3, 12), QTime(10, 30), QTimeZone::utc());
    QCOMPARE(hv::nav::formatListTime(when.toMSecsSinceEpoch(), now, QLocale(QLocale::English), QStringLiteral("Yesterday")),
             text);
  }
};

QTEST_MAIN(ListTimeTest)
#include "test_list_time.moc"
