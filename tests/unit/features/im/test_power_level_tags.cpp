// The member tags' icons in the room's tag state: which tag a level counts under, which keys are
// icons (emoji text, well-formed mxc URIs) and which are not, reading them back, and setting or
// removing one icon while every other field and tag stays as it was.
#include "features/im/power_level_tags.h"

#include <QJsonObject>
#include <QtTest>

using namespace hv::im;

// Tags are stored under their level written as a string, such as "100". The tests go from a level
// to its tag, from a key to an icon, and then through whole state contents.
class PowerLevelTagsTest : public QObject {
  Q_OBJECT
private slots:
  // The rows sit on the edges: 100 and up count as 100, 50 to 99 count as 50, and anything lower
  // gives -1 for no tag.
  void tagLevels_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("tag");
    QTest::newRow("creator rank") << 150 << 100;
    QTest::newRow("admin") << 100 << 100;
    QTest::newRow("just below admin") << 99 << 50;
    QTest::newRow("moderator") << 50 << 50;
    QTest::newRow("member") << 49 << -1;
    QTest::newRow("negative") << -10 << -1;
  }
  void tagLevels() {
    QFETCH(int, level);
    QFETCH(int, tag);
    QCOMPARE(tagLevelOf(level), tag);
  }

  // An accepted key fills exactly one of text and mxc. A refused key leaves both empty, so a
  // caller need not ask for a reason.
  void keys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mxc");
    QTest::newRow("emoji") << QString("\U0001F451") << QString("\U0001F451") << "";
    // The three emoji are held together by U+200D joiners. These must survive the check that
    // refuses control characters, or the family would fall apart.
    QTest::newRow("joined family") << QString("\U0001F468\u200D\U0001F469\u200D\U0001F467") << QString("\U0001F468\u200D\U0001F469\u200D\U0001F467") << "";
    QTest::newRow("trimmed") << QString(" \u2B50 ") << QString("\u2B50") << "";
    QTest::newRow("custom emoji") << "mxc://x.org/abc_1" << "" << "mxc://x.org/abc_1";
    // A key that starts as an mxc URI but is malformed must not be shown as plain text instead, so
    // both fields stay empty.
    QTest::newRow("malformed mxc is nothing") << "mxc://not a server/x" << "" << "";
    QTest::newRow("mxc without media id") << "mxc://x.org/" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("white space only") << "   " << "" << "";
    QTest::newRow("line break") << "a\nb" << "" << "";
    QTest::newRow("control character") << QString("a\u0007") << "" << "";
    // One character over the limit refuses the whole key; it is not cut to fit. The next row shows
    // that the limit itself is still allowed.
    QTest::newRow("too long") << QString(TAG_ICON_TEXT_MAX + 1, 'x') << "" << "";
    QTest::newRow("longest text") << QString(TAG_ICON_TEXT_MAX, 'x') << QString(TAG_ICON_TEXT_MAX, 'x') << "";
  }
  void keys() {
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, mxc);
    const TagIcon icon = tagIconFromKey(key);
    QCOMPARE(icon.text, text);
    QCOMPARE(icon.mxc, mxc);
    // An image source exists exactly when the icon is an mxc URI; text icons have none.
    QCOMPARE(tagIconImage(icon).isEmpty(), mxc.isEmpty());
  }

  void readingContent() {
    // Three shapes that a foreign client could leave behind: a proper icon, a key that is a
    // number, and a tag that is no object at all. The last two must read as no icon.
    const QJsonObject content{{"100", QJsonObject{{"name", "Boss"}, {"icon", QJsonObject{{"key", "\U0001F451"}}}}},
                              {"50", QJsonObject{{"name", "Mod"}, {"icon", QJsonObject{{"key", 7}}}}},
                              {"0", "not an object"}};
    QCOMPARE(tagIconIn(content, 100).text, QString("\U0001F451"));
    QVERIFY(tagIconIn(content, 50).isEmpty());  // a key that is no text
    QVERIFY(tagIconIn(content, 0).isEmpty());
    QVERIFY(tagIconIn({}, 100).isEmpty());
  }

  void settingKeepsTheRest() {
    const QJsonObject content{{"100", QJsonObject{{"name", "Boss"}, {"color", "#ff0000"},
                                                  {"icon", QJsonObject{{"key", "mxc://x.org/old"}, {"info", QJsonObject{{"w", 1}}}}}}},
                              {"50", QJsonObject{{"name", "Mod"}}},
                              {"other", true}};
    // The last argument is only a fallback name. This tag already has the name "Boss", so "Admin"
    // must not show up.
    const QJsonObject next = withTagIcon(content, 100, "\U0001F451", "Admin");
    const QJsonObject admin = next.value("100").toObject();
    QCOMPARE(admin.value("name").toString(), QString("Boss"));
    QCOMPARE(admin.value("color").toString(), QString("#ff0000"));
    // The old image's info goes with it.
    QCOMPARE(admin.value("icon").toObject(), (QJsonObject{{"key", "\U0001F451"}}));
    QCOMPARE(next.value("50").toObject(), content.value("50").toObject());
    // A top-level entry that is no tag object is carried over too, since the whole content is sent
    // back as one state event.
    QCOMPARE(next.value("other"), QJsonValue(true));

    // An empty key means removal: the icon object goes as a whole and is not left behind with an
    // empty key.
    const QJsonObject removed = withTagIcon(next, 100, "", "Admin");
    QVERIFY(!removed.value("100").toObject().contains("icon"));
    QCOMPARE(removed.value("100").toObject().value("name").toString(), QString("Boss"));
  }

  void newTagGetsItsName() {
    // Starting from empty content creates the tag. The whole object is compared, so a field beyond
    // name and icon would fail here.
    const QJsonObject next = withTagIcon({}, 50, "mxc://x.org/m", "Moderator");
    QCOMPARE(next.value("50").toObject(),
             (QJsonObject{{"name", "Moderator"}, {"icon", QJsonObject{{"key", "mxc://x.org/m"}}}}));
    // A tag whose name is no text gets the default one.
    const QJsonObject fixed = withTagIcon({{"100", QJsonObject{{"name", 3}}}}, 100, "x", "Admin");
    // The name was the number 3, which is replaced; a name that is text is kept, as the test above
    // shows.
    QCOMPARE(fixed.value("100").toObject().value("name").toString(), QString("Admin"));
  }
};

QTEST_GUILESS_MAIN(PowerLevelTagsTest)
#include "test_power_level_tags.moc"
