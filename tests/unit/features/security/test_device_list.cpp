// Rules of the devices page: last-seen texts, the phone icon, the server's device list, and
// the sign-out's auth dictionary (only with a needed and given password).
#include "features/security/device_list.h"

#include <QDateTime>
#include <QtTest>

using namespace hv::security;

// Checks the devices page's rules through four free functions, with no server and no window. Qt
// Test runs each private slot by itself; where a slot has a twin ending in _data, that twin fills
// a table first and the slot runs once per row, taking its values with QFETCH. The slots share no
// state, so they can be run singly or in another order.
class DeviceListTest : public QObject {
  Q_OBJECT
private slots:
  void lastSeen_data() {
    QTest::addColumn<qint64>("ts");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("text");
    // Both moments are built from local dates and times, because a fixed epoch number would stand
    // for another wall-clock time in another time zone and the expected texts would no longer fit.
    const qint64 now = QDateTime(QDate(2026, 3, 4), QTime(18, 30)).toMSecsSinceEpoch();
    QTest::newRow("today, morning") << QDateTime(QDate(2026, 3, 4), QTime(9, 5)).toMSecsSinceEpoch() << now << "Today 09:05";
    QTest::newRow("today, midnight") << QDateTime(QDate(2026, 3, 4), QTime(0, 0)).toMSecsSinceEpoch() << now << "Today 00:00";
    // This is 18 hours and 31 minutes before now, less than a day, and still must not read
    // "Today": the calendar day decides, not the elapsed time.
    QTest::newRow("yesterday, late") << QDateTime(QDate(2026, 3, 3), QTime(23, 59)).toMSecsSinceEpoch() << now << "Mar 3 23:59";
    QTest::newRow("another year") << QDateTime(QDate(2025, 12, 25), QTime(14, 7)).toMSecsSinceEpoch() << now << "Dec 25 14:07";
  }
  void lastSeen() {
    QFETCH(qint64, ts);
    QFETCH(qint64, now);
    QFETCH(QString, text);
    QCOMPARE(lastSeenText(ts, now), text);
  }
  void lastSeenUnknown() { QCOMPARE(lastSeenText(std::nullopt, 0), QStringLiteral("Unknown")); }

  void phone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inList");
    QTest::addColumn<bool>("phone");
    QTest::newRow("mobile, any case") << "Halvion MOBILE" << false << true;
    QTest::newRow("android in the list") << "Android phone" << true << true;
    // Same name as the row above with the opposite result: "android" marks a phone in the server's
    // list but not for this device, whereas "mobile" counts even outside the list.
    QTest::newRow("android as this device") << "Android phone" << false << false;
    QTest::newRow("ios in the list") << "iOS" << true << true;
    QTest::newRow("desktop") << "Halvion desktop" << true << false;
    QTest::newRow("no name") << "" << true << false;
  }
  void phone() {
    QFETCH(QString, name);
    QFETCH(bool, inList);
    QFETCH(bool, phone);
    QCOMPARE(isPhoneDevice(name, inList), phone);
  }

  void parsesTheServerList() {
    const QJsonObject answer{{"devices", QJsonArray{QJsonObject{{"device_id", "AAA"}, {"display_name", "Laptop"}, {"last_seen_ts", 1700000000000.0}},
                                                    QJsonObject{{"device_id", "BBB"}},
                                                    QJsonObject{{"display_name", "no id"}}}}};
    const QList<DeviceRecord> list = parseDeviceList(answer);
    // Two of the three entries remain: the one without a device_id is dropped, while BBB needs
    // nothing but its id.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].deviceId, QStringLiteral("AAA"));
    QCOMPARE(list[0].displayName, QStringLiteral("Laptop"));
    QCOMPARE(*list[0].lastSeenTs, qint64(1700000000000));
    QCOMPARE(list[1].displayName, QString());
    QVERIFY(!list[1].lastSeenTs);
  }

  void authDict() {
    QVERIFY(!buildAuthDict(false, "@me:hs", "secret", "S1"));
    QVERIFY(!buildAuthDict(true, "@me:hs", "", "S1"));
    const QJsonObject a = *buildAuthDict(true, "@me:hs", "secret", "S1");
    QCOMPARE(a.value("type").toString(), QStringLiteral("m.login.password"));
    QCOMPARE(a.value("identifier").toObject(), (QJsonObject{{"type", "m.id.user"}, {"user", "@me:hs"}}));
    QCOMPARE(a.value("password").toString(), QStringLiteral("secret"));
    QCOMPARE(a.value("session").toString(), QStringLiteral("S1"));
    // With no session the key is left out, so the server does not get an empty session string.
    QVERIFY(!buildAuthDict(true, "@me:hs", "secret", "")->contains("session"));
  }
};

QTEST_GUILESS_MAIN(DeviceListTest)
#include "test_device_list.moc"
