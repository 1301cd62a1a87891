// A room's encryption settings from its state, and who receives the room key.
#include "matrix/encryption_hook.h"

#include <QtTest>

using hv::matrix::RoomEncryptionSettings;

// Checks how two state events turn into encryption settings, and which history visibilities let
// invited members receive room keys. The settings test parses raw JSON from each row, passes both
// objects to roomEncryptionSettings and compares the four resulting fields. Absent or unusable
// values are expected to become defaults instead of errors.
class RoomEncryptionSettingsTest : public QObject {
  Q_OBJECT
private slots:
  void fromState_data() {
    QTest::addColumn<QByteArray>("encryption");
    QTest::addColumn<QByteArray>("visibility");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QString>("history");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("msgs");
    const QString megolm = QStringLiteral("m.megolm.v1.aes-sha2");
    // An empty visibility object gives "shared", and absent rotation fields give 0. The zeros are
    // written as qint64 because Qt Test checks each value's type against its column, and a plain 0
    // would be an int.
    QTest::newRow("plain") << QByteArray(R"({"algorithm":"m.megolm.v1.aes-sha2"})") << QByteArray("{}") << megolm
                           << "shared" << qint64(0) << qint64(0);
    QTest::newRow("rotation and visibility")
        << QByteArray(R"({"algorithm":"m.megolm.v1.aes-sha2","rotation_period_ms":604800000,"rotation_period_msgs":100})")
        << QByteArray(R"({"history_visibility":"joined"})") << megolm << "joined" << qint64(604800000) << qint64(100);
    // A negative number and a number held in a JSON string both count as absent, and so does an
    // empty visibility.
    QTest::newRow("bad rotation values are ignored")
        << QByteArray(R"({"algorithm":"m.megolm.v1.aes-sha2","rotation_period_ms":-5,"rotation_period_msgs":"10"})")
        << QByteArray(R"({"history_visibility":""})") << megolm << "shared" << qint64(0) << qint64(0);
    // 1.5 is not a whole number and 1e300 is far beyond the qint64 range, so both must become 0
    // and not be cast. The algorithm "x" passes through unchanged, so the parser does not filter
    // names.
    QTest::newRow("fractional and huge") << QByteArray(R"({"algorithm":"x","rotation_period_ms":1.5,"rotation_period_msgs":1e300})")
                                         << QByteArray("{}") << "x" << "shared" << qint64(0) << qint64(0);
    // The visibility is still read when no algorithm is present, so the two objects are handled
    // independently.
    QTest::newRow("no algorithm") << QByteArray("{}") << QByteArray(R"({"history_visibility":"invited"})") << ""
                                  << "invited" << qint64(0) << qint64(0);
  }
  void fromState() {
    QFETCH(QByteArray, encryption);
    QFETCH(QByteArray, visibility);
    QFETCH(QString, algorithm);
    QFETCH(QString, history);
    QFETCH(qint64, ms);
    QFETCH(qint64, msgs);
    // Both arguments are plain objects, and "{}" becomes an empty one, which is how a row
    // expresses missing content.
    const RoomEncryptionSettings s = hv::matrix::roomEncryptionSettings(QJsonDocument::fromJson(encryption).object(),
                                                                        QJsonDocument::fromJson(visibility).object());
    QCOMPARE(s.algorithm, algorithm);
    QCOMPARE(s.historyVisibility, history);
    QCOMPARE(s.rotationPeriodMs, ms);
    QCOMPARE(s.rotationPeriodMsgs, msgs);
  }

  void invitedMembers_data() {
    QTest::addColumn<QString>("visibility");
    QTest::addColumn<bool>("invitedReceive");
    QTest::newRow("joined") << "joined" << false;
    QTest::newRow("invited") << "invited" << true;
    QTest::newRow("shared") << "shared" << true;
    QTest::newRow("world_readable") << "world_readable" << true;
    // An unrecognised visibility withholds keys from invited members. That differs from an absent
    // one, which the settings above turn into "shared", a value that includes them.
    QTest::newRow("unknown value") << "everyone" << false;
  }
  void invitedMembers() {
    QFETCH(QString, visibility);
    QFETCH(bool, invitedReceive);
    QCOMPARE(hv::matrix::invitedMembersReceiveKeys(visibility), invitedReceive);
  }
};

QTEST_GUILESS_MAIN(RoomEncryptionSettingsTest)
#include "test_room_encryption_settings.moc"
