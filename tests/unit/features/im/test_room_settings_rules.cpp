// The room settings' checks before anything is sent: typed addresses, the power-level field
// replaced alone, levels above the user's own refused, and picture files that are no image or
// too large.
#include "features/im/room_settings.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv::im;

// Each check returns a string. For addresses empty means refused, while for the refusal functions
// empty means allowed.
class RoomSettingsRulesTest : public QObject {
  Q_OBJECT
private slots:
  void addresses_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("alias");
    // A bare name gets both the hash and the own server, which the test passes as x.org.
    QTest::newRow("bare name") << "trip" << "#trip:x.org";
    QTest::newRow("with hash") << "#trip" << "#trip:x.org";
    QTest::newRow("trimmed") << "  trip  " << "#trip:x.org";
    // A full address keeps the server that was typed.
    QTest::newRow("other server") << "#trip:y.org" << "#trip:y.org";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only hash") << "#" << "";
    QTest::newRow("space inside") << "road trip" << "";
    QTest::newRow("second hash") << "#a#b" << "";
    // The underscore is not allowed in a server name, so the whole address is refused and not put
    // on the own server.
    QTest::newRow("bad server") << "trip:no_such.server" << "";
    QTest::newRow("control character") << QString("tr\u0007ip") << "";
  }
  void addresses() {
    QFETCH(QString, typed);
    QFETCH(QString, alias);
    QCOMPARE(roomAliasFor(typed, "x.org"), alias);
  }

  void oneFieldReplaced() {
    const QJsonObject content{{"kick", 50}, {"users", QJsonObject{{"@a:x.org", 100}}}, {"custom", "kept"}};
    // The power-level event is sent as a whole, so a field lost here would be lost for the room.
    // The size check at the end also catches a field that was added or dropped.
    const QJsonObject next = withPowerLevelField(content, "kick", 100);
    QCOMPARE(next.value("kick").toInt(), 100);
    QCOMPARE(next.value("users").toObject(), content.value("users").toObject());
    QCOMPARE(next.value("custom").toString(), QString("kept"));
    QCOMPARE(next.size(), content.size());
  }

  // Two numbers are held against the user's own level: the new value and the level the field has
  // now.
  void levelRefusals_data() {
    QTest::addColumn<int>("own");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("refused");
    QTest::newRow("admin sets moderator") << 100 << "kick" << 50 << false;
    QTest::newRow("moderator sets moderator") << 50 << "invite" << 50 << false;
    QTest::newRow("moderator sets admin") << 50 << "invite" << 100 << true;
    // The new value 0 is below the user's 50, but ban stands at 100, and that alone refuses the
    // change.
    QTest::newRow("moderator lowers an admin field") << 50 << "ban" << 0 << true;
    // Both numbers are 0 and so within the user's own level, so this refusal needs more than
    // comparing the two.
    QTest::newRow("member edits nothing") << 0 << "events_default" << 0 << true;
    // Redact is not among the fields that can be edited here, so even level 100 is refused.
    QTest::newRow("unknown field") << 100 << "redact" << 0 << true;
  }
  void levelRefusals() {
    QFETCH(int, own);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(bool, refused);
    const PowerLevels levels = fillPowerLevels(QJsonObject{{"ban", 100}, {"invite", 50}});
    const QString why = powerLevelRefusal(levels, own, field, value);
    QCOMPARE(!why.isEmpty(), refused);
    // The unknown field is refused for another reason than the level, so its wording is left out
    // of this comparison.
    if (refused && field != "redact")
      QCOMPARE(why, QString("You cannot set a level above your own (%1)").arg(own));
  }

  void fieldValues() {
    // Two fields are set and three are not, so stored values and filled defaults are both read by
    // name.
    const PowerLevels levels = fillPowerLevels(QJsonObject{{"users_default", 10}, {"kick", 75}});
    QCOMPARE(powerLevelField(levels, "users_default"), 10);
    QCOMPARE(powerLevelField(levels, "events_default"), 0);
    QCOMPARE(powerLevelField(levels, "invite"), 0);
    QCOMPARE(powerLevelField(levels, "kick"), 75);
    QCOMPARE(powerLevelField(levels, "ban"), 50);
  }

  void pictureFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath("ok.png");
    // Even this tiny picture is larger than the 10 bytes passed as the limit at the end, so the
    // size check needs no big file.
    QImage(8, 8, QImage::Format_RGB32).save(png);
    QCOMPARE(avatarFileRefusal(png), QString());
    // A text file named like a picture is no picture.
    const QString fake = dir.filePath("fake.png");
    QFile f(fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    // Closing writes out the buffered bytes, so the check reads the text and not an empty file.
    f.close();
    QCOMPARE(avatarFileRefusal(fake), QString("Please select an image file"));
    // A file that cannot be read gets the same answer as one that is no image.
    QCOMPARE(avatarFileRefusal(dir.filePath("missing.png")), QString("Please select an image file"));
    // A real picture over the limit.
    QCOMPARE(avatarFileRefusal(png, 10), QString("File size must be less than 5MB"));
  }
};

QTEST_GUILESS_MAIN(RoomSettingsRulesTest)
#include "test_room_settings_rules.moc"
