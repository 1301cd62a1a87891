// Names and previews from other people as they are shown: direction overrides gone, line
// breaks as spaces, control characters dropped, bounded length, wrapped in an isolate.
#include "core/display_text.h"

#include <QTest>

using namespace hv::text;

namespace {
// The Unicode pair put around shown names: U+2068 opens an isolate that takes its direction from
// its first strong character, and U+2069 closes it, so a name cannot reorder the text around it.
const QString FSI = QString(QChar(0x2068));
const QString PDI = QString(QChar(0x2069));
} // namespace

class TestDisplayText : public QObject {
  Q_OBJECT
private slots:
  // Three treatments are told apart: direction controls and other control characters vanish, line
  // breaks and tabs turn into a space, and ordinary text of either direction stays.
  void cleanLine_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Alice") << QStringLiteral("Alice");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202Eecila") << QStringLiteral("ecila");
    // With the override kept, "gnp.exe" would be drawn backwards and the name would read as
    // "invoiceexe.png".
    QTest::newRow("override in a file name") << QStringLiteral("invoice\u202Egnp.exe") << QStringLiteral("invoicegnp.exe");
    QTest::newRow("embeddings and isolates") << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u2066e\u2067f\u2068g\u2069h")
                                             << QStringLiteral("abcdefgh");
    // "\r\n" gives one space, not two, because runs of white space collapse.
    QTest::newRow("newline breaks no row") << QStringLiteral("Line one\nLine two\r\nthree") << QStringLiteral("Line one Line two three");
    QTest::newRow("separators and tabs") << QStringLiteral("a\u2028b\u2029c\td\u0085e") << QStringLiteral("a b c d e");
    QTest::newRow("control characters") << QStringLiteral("a\u0000b\u0007c\u001Bd\u007Fe\u009Bf") << QStringLiteral("abcdef");
    QTest::newRow("runs of spaces, edges") << QStringLiteral("  a \n\n  b  ") << QStringLiteral("a b");
    QTest::newRow("right-to-left script kept") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    // U+200F is a mark without a lasting override, so unlike the embeddings above it is kept.
    QTest::newRow("marks kept") << QStringLiteral("a\u200Fb") << QStringLiteral("a\u200Fb");
    QTest::newRow("emoji pair kept") << QStringLiteral("hi \U0001F600") << QStringLiteral("hi \U0001F600");
    // Half a surrogate pair is not valid text; it is replaced by U+FFFD rather than dropped.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("\uFFFDx");
    QTest::newRow("only controls") << QStringLiteral("\u202E\n\u0001") << QString();
  }
  void cleanLine() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(hv::text::cleanLine(raw, NAME_MAX_CHARS), shown);
  }

  // A cut text has the limit's number of characters plus one ellipsis. The input of 1,048,576
  // characters also stands for names far beyond a sensible size.
  void longTextIsCut() {
    const QString huge(1 << 20, QLatin1Char('x'));
    const QString out = hv::text::cleanLine(huge, NAME_MAX_CHARS);
    QCOMPARE(out.size(), NAME_MAX_CHARS + 1);
    QVERIFY(out.endsWith(QChar(0x2026)));
    // A pair is never split at the cut.
    QString faces;
    for (int i = 0; i < 300; ++i)
      faces += QStringLiteral("\U0001F600");
    // Each face takes two UTF-16 units, so the result is counted in code points: 10 whole faces
    // and the ellipsis make 11.
    const QString cutFaces = hv::text::cleanLine(faces, 10);
    QCOMPARE(cutFaces.toUcs4().size(), 11);
  }

  // An empty name stays empty instead of becoming a bare pair of isolate characters, so callers
  // can still test for emptiness.
  void namesAreIsolated() {
    QCOMPARE(displayName(QStringLiteral("\u202Eecila")), FSI + QStringLiteral("ecila") + PDI);
    QCOMPARE(displayPreview(QStringLiteral("hi\nthere")), FSI + QStringLiteral("hi there") + PDI);
    QCOMPARE(displayName(QString()), QString());
  }
};

QTEST_APPLESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
