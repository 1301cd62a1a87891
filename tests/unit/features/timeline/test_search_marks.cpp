// In-chat search marks on bodies parsed beforehand: the same runs come out highlighted as when
// the body is built with the highlight, never inside code or links, in every kind of block.
#include "features/richtext/formatted_body.h"
#include "features/richtext/text_utils.h"
#include "features/timeline/row_content.h"

#include <QtTest>

using namespace hv;

namespace {
// Walks the blocks depth first and appends the highlighted runs in a fixed order: a block's own
// runs, its children, list items, table cells, then the caption. Expected lists in the tests
// depend on this order. A new kind of nested block has to be added here, or marks inside it go
// unnoticed.
void collect(const std::vector<richtext::Block> &blocks, QStringList &out) {
  for (const richtext::Block &b : blocks) {
    for (const richtext::InlineRun &r : b.runs)
      if (r.highlighted)
        out << r.text;
    collect(b.children, out);
    for (const auto &item : b.items)
      collect(item, out);
    for (const auto &row : b.rows)
      for (const auto &cell : row.cells)
        collect(cell.blocks, out);
    collect(b.caption, out);
  }
}
QStringList marked(const richtext::FormattedBody &body) {
  QStringList out;
  collect(body.blocks, out);
  return out;
}
} // namespace

// Each row checks two routes to the same marks: markSearchMatches() on a finished body, and
// buildFormattedBody() with the highlight given up front.
class SearchMarksTest : public QObject {
  Q_OBJECT
private slots:
  void marks_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("styled text, any case") << "<p>An <b>apple</b> and an APPLE</p>" << "apple" << QStringList{"apple", "APPLE"};
    QTest::newRow("inside a word") << "<p>Pineapple</p>" << "apple" << QStringList{"apple"};
    // The word occurs three times and one match is expected: the last, which stands in plain text.
    QTest::newRow("not in code or links")
        << "<p><code>apple</code> <a href=\"https://example.org\">apple</a> apple</p>" << "apple" << QStringList{"apple"};
    // One match for each container, so a walk that skips the quote, the list or the table comes
    // out one short.
    QTest::newRow("quote, list, table")
        << "<blockquote>apple</blockquote><ul><li>apple</li></ul><table><tr><td>apple</td></tr></table>" << "apple"
        << QStringList{"apple", "apple", "apple"};
    QTest::newRow("code block untouched") << "<pre><code>apple</code></pre>" << "apple" << QStringList{};
    // As a bare regular expression the dot would match "axb" too and give two marks.
    QTest::newRow("pattern characters are literal") << "<p>a.b and axb</p>" << "a.b" << QStringList{"a.b"};
    QTest::newRow("no match") << "<p>banana</p>" << "apple" << QStringList{};
  }
  void marks() {
    QFETCH(QString, html);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // The result can be empty, so it is checked before it is dereferenced below.
    const auto pattern = richtext::makeHighlightRegex({query});
    QVERIFY(pattern);
    richtext::FormattedBody body = richtext::buildFormattedBody(html);
    // Shows that the marks found later come from markSearchMatches() and not from the build.
    QVERIFY(marked(body).isEmpty());
    timeline::markSearchMatches(body, *pattern);
    QCOMPARE(marked(body), expected);
    // The same as building with the highlight.
    richtext::BuildOptions options;
    options.highlight = pattern;
    QCOMPARE(marked(richtext::buildFormattedBody(html, options)), expected);
    // Marking may split a run into pieces, but joined together they must still give the text of an
    // unmarked body.
    QCOMPARE(body.plainText(), richtext::buildFormattedBody(html).plainText());
  }
};

QTEST_MAIN(SearchMarksTest)
#include "test_search_marks.moc"
