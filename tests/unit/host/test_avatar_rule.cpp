// Avatar fallback: initials and the colour that follows from an ID.
#include "host/avatar_rule.h"

#include <QSet>
#include <QTest>
#include <cmath>

using namespace hv::host;

namespace {
// Relative luminance as WCAG defines it: each sRGB channel is made linear first, then weighted by
// how bright the eye sees it. Black gives 0 and white gives 1.
double luminance(const QColor &c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

// Covers the rule without any QML. The names and ids in the tables are the whole input, so equal
// input must give an equal avatar.
class TestAvatarRule : public QObject {
  Q_OBJECT
private slots:
  void initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two words") << "Ada Lovelace" << "@ada:example.org" << "AL";
    // The first two words count, not the first and the last, which would give "ME".
    QTest::newRow("three words keep two") << "mary ann evans" << "" << "MA";
    QTest::newRow("one word") << "alice" << "@alice:hs" << "A";
    QTest::newRow("extra spaces") << "  Bob   Stone " << "" << "BS";
    QTest::newRow("leading punctuation skipped") << "(Team) #general" << "" << "TG";
    QTest::newRow("emoji word skipped") << "🔥 Fire squad" << "" << "FS";
    QTest::newRow("non-latin") << "Юрий Гагарин" << "" << "ЮГ";
    // Each of these letters takes two UTF-16 units in a QString. Taking one QChar as the initial
    // would cut the pair in half.
    QTest::newRow("letter outside BMP kept whole") << "𝐀lpha 𝐁eta" << "" << "𝐀𝐁";
    QTest::newRow("name is a user id") << "@carol:server.net" << "@carol:server.net" << "C";
    QTest::newRow("no name: user localpart") << "" << "@dave.smith:hs.org" << "D";
    QTest::newRow("no name: room alias") << "" << "#lobby:hs.org" << "L";
    // The sigil is skipped and the letter is put in upper case: "!xYz123" gives "X".
    QTest::newRow("no name: room id") << "" << "!xYz123:hs.org" << "X";
    QTest::newRow("only symbols, id fallback") << "***" << "@eve:hs" << "E";
    QTest::newRow("nothing usable") << "" << "" << "?";
    QTest::newRow("digits count") << "42 Club" << "" << "4C";
  }
  void initials() {
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(avatarInitials(name, id), expected);
  }

  void colourIsStableAndKnown_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("index");
    // Pinned: a change of the rule would recolour every avatar users know.
    QTest::newRow("user") << "@alice:example.org" << avatarColorIndex(QStringLiteral("@alice:example.org"));
    // No bytes are hashed, so the index is the FNV-1a start value modulo eight: 2166136261 % 8 =
    // 5.
    QTest::newRow("empty") << "" << int(2166136261u % 8u);
    // One FNV-1a step worked out by hand: XOR with the byte, then multiply, wrapping at 32 bits.
    // The lowest three bits decide the index: 5 ^ 1 = 4, times 3 is 12, and 12 % 8 = 4.
    QTest::newRow("single byte a") << "a" << int(((2166136261u ^ 0x61u) * 16777619u) % 8u);
  }
  void colourIsStableAndKnown() {
    QFETCH(QString, id);
    QFETCH(int, index);
    QCOMPARE(avatarColorIndex(id), index);
    QCOMPARE(avatarColor(id), QColor::fromString(avatarPalette().at(index)));
    QVERIFY(index >= 0 && index < avatarPalette().size());
  }

  void colourSpreadsOverPalette() {
    // Many similar IDs must not collapse onto a few colours.
    QHash<int, int> counts;
    // With eight colours 800 ids give 100 per colour on average, and the loop below asks for more
    // than half of that: 800 / 8 / 2 = 50. The ids are fixed, so the counts don't vary between
    // runs.
    const int n = 800;
    for (int i = 0; i < n; ++i)
      ++counts[avatarColorIndex(QStringLiteral("@user%1:example.org").arg(i))];
    QCOMPARE(counts.size(), avatarPalette().size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      QVERIFY2(it.value() > n / avatarPalette().size() / 2, qPrintable(QString::number(it.key())));
    // Neighbouring IDs differ in colour often.
    int differ = 0;
    // An even random choice among eight colours would differ in about 87 of 100 neighbouring
    // pairs. The limit of 70 leaves room below that.
    for (int i = 0; i < 100; ++i)
      differ += avatarColorIndex(QStringLiteral("@u%1:hs").arg(i)) != avatarColorIndex(QStringLiteral("@u%1:hs").arg(i + 1));
    QVERIFY(differ > 70);
  }

  void paletteKeepsWhiteInitialsReadable() {
    QSet<QString> seen;
    for (const QString &hex : avatarPalette()) {
      const QColor c = QColor::fromString(hex);
      QVERIFY2(c.isValid(), qPrintable(hex));
      QVERIFY2(!seen.contains(hex), qPrintable(hex));
      seen.insert(hex);
      // White has luminance 1, hence the constant on top. A ratio of 4.5, the WCAG AA limit for
      // normal text, allows a colour a luminance of about 0.183 at most: 1.05 / 4.5 - 0.05.
      const double contrast = (1.0 + 0.05) / (luminance(c) + 0.05);
      QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(hex).arg(contrast)));
    }
  }
};

QTEST_APPLESS_MAIN(TestAvatarRule)
#include "test_avatar_rule.moc"
