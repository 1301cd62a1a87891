// The rules behind the settings screens: which profile pictures are taken, how sizes and the
// storage share read, and the ignore list's edits.
#include "features/settings/account_settings.h"

#include <QJsonObject>
#include <QtTest>

using namespace hv::settings;

// Runs the helper rules of the settings screens on plain values, without an account or a server.
// Most slots work through a table from their _data twin; the ignore list and the page sources are
// checked directly. Refusals come back as a short word and acceptance as an empty string, so the
// tables compare texts instead of flags.
class AccountSettingsRulesTest : public QObject {
  Q_OBJECT
private slots:
  void avatarRefusal_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");
    // Qt Test wants the streamed type to match the column's type exactly, so the sizes are written
    // as qint64; a plain int would abort the run.
    QTest::newRow("png") << "image/png" << qint64(1000) << "";
    QTest::newRow("exactly 5 MiB") << "image/jpeg" << MAX_AVATAR_BYTES << "";
    QTest::newRow("5 MiB plus one byte") << "image/jpeg" << MAX_AVATAR_BYTES + 1 << "size";
    QTest::newRow("not an image") << "application/pdf" << qint64(10) << "type";
    // The type has "image/" in the middle, so a search anywhere in the text would accept it; it
    // has to stand at the start.
    QTest::newRow("text that names images") << "text/image/png" << qint64(10) << "type";
    QTest::newRow("no type") << "" << qint64(10) << "type";
  }
  void avatarRefusal() {
    QFETCH(QString, type);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    // The test method has the same name as the function under test and hides it inside the class,
    // hence the full qualification.
    QCOMPARE(hv::settings::avatarRefusal(type, size), refusal);
  }

  void formatStorageSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("bytes") << qint64(512) << "512 B";
    QTest::newRow("one KB") << qint64(1024) << "1 KB";
    QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
    // 520 KB are about 0.508 MB, so 12.508 is shown as 12.5.
    QTest::newRow("rounded to one decimal") << qint64(1024 * 1024 * 12 + 1024 * 520) << "12.5 MB";
    QTest::newRow("large MB keeps its decimal") << qint64(1024LL * 1024 * 1023 + 1024 * 1024 / 2) << "1023.5 MB";
    QTest::newRow("GB") << qint64(3LL * 1024 * 1024 * 1024) << "3 GB";
    // GB is the largest unit, so the number grows past 1024 instead of turning into 2 TB. The LL
    // suffix keeps the product from overflowing int.
    QTest::newRow("beyond GB stays GB") << qint64(2048LL * 1024 * 1024 * 1024) << "2048 GB";
  }
  void formatStorageSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(hv::settings::formatStorageSize(bytes), text);
  }

  void storagePercent_data() {
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("quota");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << qint64(50) << qint64(100) << 50;
    QTest::newRow("rounded") << qint64(1) << qint64(3) << 33;
    QTest::newRow("rounded up") << qint64(2) << qint64(3) << 67;
    QTest::newRow("capped") << qint64(300) << qint64(100) << 100;
    // A quota of zero gives 0, which also spares the division by zero.
    QTest::newRow("no quota") << qint64(10) << qint64(0) << 0;
  }
  void storagePercent() {
    QFETCH(qint64, used);
    QFETCH(qint64, quota);
    QFETCH(int, percent);
    QCOMPARE(hv::settings::storagePercent(used, quota), percent);
  }

  void ignoreListEdits() {
    // The "other" key stands for content this code does not know. Matrix account data is replaced
    // as a whole on a write, so an edit must carry such keys along or they are lost.
    const QJsonObject content{{"ignored_users", QJsonObject{{"@a:x", QJsonObject{}}, {"@b:x", QJsonObject{}}}},
                              {"other", 1}};
    QCOMPARE(ignoredUsers(content), (QStringList{"@a:x", "@b:x"}));
    const QJsonObject without = withoutIgnoredUser(content, "@a:x");
    QCOMPARE(ignoredUsers(without), QStringList{"@b:x"});
    QCOMPARE(without.value("other").toInt(), 1);
    // No list at all, or one of the wrong shape: nobody is blocked, and a write keeps the shape valid.
    QVERIFY(ignoredUsers(QJsonObject{}).isEmpty());
    QVERIFY(ignoredUsers(QJsonObject{{"ignored_users", "nonsense"}}).isEmpty());
    // Even when there was nothing to remove, the result holds an ignored_users object, so it can
    // be written back as it is.
    QVERIFY(withoutIgnoredUser(QJsonObject{}, "@a:x").value("ignored_users").isObject());
  }

  void pageSourceNamesOnlyViews() {
    // A page of this build is found where it is embedded; other names give nothing.
    QCOMPARE(AccountSettings::pageSource("../../etc/passwd"), QString());
    QCOMPARE(AccountSettings::pageSource("devicespage.qml"), QString());
    QCOMPARE(AccountSettings::pageSource("NoSuchPage.qml"), QString());
  }
};

QTEST_GUILESS_MAIN(AccountSettingsRulesTest)
#include "test_account_settings_rules.moc"
