// The block model a view draws: structure, inline styles, links, mentions, spoilers, code blocks.
#include "features/richtext/formatted_body.h"
#include "features/richtext/text_utils.h"

#include <QTest>

using namespace hv::richtext;
using Kind = Block::Kind;
using RunKind = InlineRun::Kind;

namespace {

// A compact description of a body, so each case is one line: blocks separated by " | ",
// "P[..]" paragraph, "H2[..]" heading, "Q{..}" quote, "UL{..;..}" / "OL3{..}" list items,
// "CODE(lang,lines)" code block, "HR", "TABLE(rows)", "DETAILS[summary]{..}". Runs inside
// [..]: text as is, "<b>" etc. mark styles, "^" a break, "@label" a mention, "img" / "emo".
QString describeRuns(const std::vector<InlineRun> &runs) {
  QString out;
  for (const InlineRun &r : runs) {
    QString t;
    // Each kind prints a different field, so an image shows its source and an emoticon or mention
    // its label. A mention's target isn't printed, so `mentionCarriesWhatItNames` checks it
    // separately.
    switch (r.kind) {
    case RunKind::LineBreak: t = "^"; break;
    case RunKind::Image: t = "img:" + r.src; break;
    case RunKind::Emoticon: t = "emo:" + r.text; break;
    case RunKind::Mention: t = "@" + r.text; break;
    case RunKind::Text: t = r.text; break;
    }
    // `style` is a set of bits, so several wrappers can apply to one run. They go on in this fixed
    // order from the inside out, whatever the nesting in the HTML: `<b><i>x</i></b>` is described
    // as `<i><b>x</b></i>`.
    if (r.style & InlineStyle::Bold)
      t = "<b>" + t + "</b>";
    if (r.style & InlineStyle::Italic)
      t = "<i>" + t + "</i>";
    if (r.style & InlineStyle::Strike)
      t = "<s>" + t + "</s>";
    if (r.style & InlineStyle::Code)
      t = "<code>" + t + "</code>";
    if (!r.href.isEmpty())
      t = "<a " + r.href + ">" + t + "</a>";
    // One colour is enough to print the pair, and the unset side stays empty: `<c #f00/>` is a
    // text colour with no background.
    if (!r.color.isEmpty() || !r.backgroundColor.isEmpty())
      t = "<c " + r.color + "/" + r.backgroundColor + ">" + t + "</c>";
    // Ids start at 0, so zero is a real spoiler and only a negative id means none.
    if (r.spoilerId >= 0)
      t = "<spoiler" + QString::number(r.spoilerId) + ">" + t + "</spoiler" + QString::number(r.spoilerId) + ">";
    if (r.highlighted)
      t = "<mark>" + t + "</mark>";
    out += t;
  }
  return out;
}

// Recurses into quotes, list items and details. " | " separates sibling blocks at every depth
// while ";" separates list items, so `UL{P[a] | UL{P[b]}}` is one item holding two blocks, not two
// items.
QString describe(const std::vector<Block> &blocks) {
  QStringList parts;
  for (const Block &b : blocks) {
    switch (b.kind) {
    case Kind::Paragraph: parts << "P[" + describeRuns(b.runs) + "]"; break;
    case Kind::Heading: parts << "H" + QString::number(b.level) + "[" + describeRuns(b.runs) + "]"; break;
    case Kind::Quote: parts << "Q{" + describe(b.children) + "}"; break;
    case Kind::List: {
      QStringList items;
      for (const auto &item : b.items)
        items << describe(item);
      parts << (b.ordered ? "OL" + QString::number(b.start) : QString("UL")) + "{" + items.join(";") + "}";
      break;
    }
    // Only the language and line count are shown; the code text itself is compared in
    // `codeBlockCollapse` and `codeWithMarkupIsNotHighlighted`.
    case Kind::CodeBlock: parts << "CODE(" + b.language + "," + QString::number(b.lineCount) + ")"; break;
    case Kind::Rule: parts << "HR"; break;
    case Kind::Table: parts << "TABLE(" + QString::number(b.rows.size()) + ")"; break;
    case Kind::Details: parts << "DETAILS[" + describeRuns(b.runs) + "]{" + describe(b.children) + "}"; break;
    }
  }
  return parts.join(" | ");
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in `_data` fills the rows for the slot
// of the same name, which then runs once per row and fetches the columns by name, so column names
// and types must match the `QFETCH` lines.
class TestFormattedBody : public QObject {
  Q_OBJECT
private slots:
  void structure_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("loose text is a paragraph") << "hello <b>world</b>" << "P[hello <b>world</b>]";
    // The newline between the two paragraphs must not become a block of its own.
    QTest::newRow("whitespace collapses") << "<p>  a \n  b  </p>\n<p>c</p>" << "P[a b] | P[c]";
    QTest::newRow("headings") << "<h1>One</h1><h6>Six</h6>" << "H1[One] | H6[Six]";
    QTest::newRow("quote holds paragraphs") << "<blockquote><p>a</p>b</blockquote>" << "Q{P[a] | P[b]}";
    QTest::newRow("lists") << "<ul><li>a</li><li><b>b</b></li></ul><ol start=\"3\"><li>c</li></ol>"
                           << "UL{P[a];P[<b>b</b>]} | OL3{P[c]}";
    QTest::newRow("nested list inside item") << "<ul><li>a<ul><li>b</li></ul></li></ul>" << "UL{P[a] | UL{P[b]}}";
    QTest::newRow("line breaks") << "a<br>b<br/>" << "P[a^b^]";
    QTest::newRow("styles combine") << "<b><i>x</i></b><del>y</del><code>z</code>"
                                    << "P[<i><b>x</b></i><s>y</s><code>z</code>]";
    QTest::newRow("bold around a paragraph stays bold") << "<b><p>x</p></b>" << "P[<b>x</b>]";
    // The newline that ends the last line doesn't start another one: two lines with two newlines
    // count as 2.
    QTest::newRow("code block with language") << "<pre><code class=\"language-rust\">fn a() {}\nfn b() {}\n</code></pre>"
                                              << "CODE(rust,2)";
    QTest::newRow("code block without language") << "<pre><code>x</code></pre>" << "CODE(,1)";
    QTest::newRow("rule") << "a<hr>b" << "P[a] | HR | P[b]";
    // The count covers header and body rows together, one of each here.
    QTest::newRow("table") << "<table><thead><tr><th>h</th></tr></thead><tr><td>c</td></tr></table>" << "TABLE(2)";
    QTest::newRow("details") << "<details><summary>more</summary><p>body</p></details>" << "DETAILS[more]{P[body]}";
    // The `style` attribute and the named colour `blue` have no effect, so "g" and "n" come out as
    // plain text; the two hex values are kept.
    QTest::newRow("colour from data attributes only")
        << "<span data-mx-color=\"#f00\">r</span><span style=\"color:#0f0\">g</span><font color=\"#00f\">b</font>"
           "<font color=\"blue\">n</font>"
        << "P[<c #f00/>r</c>g<c #00f/>b</c>n]";
    QTest::newRow("spoilers numbered") << "<span data-mx-spoiler>a</span> <span data-mx-spoiler=\"why\">b</span>"
                                       << "P[<spoiler0>a</spoiler0> <spoiler1>b</spoiler1>]";
    // A run has one set of styles, so the bold part splits the link into two runs that each carry
    // the full href.
    QTest::newRow("links from html") << "<a href=\"https://x.org\">x <b>y</b></a>"
                                     << "P[<a https://x.org>x </a><a https://x.org><b>y</b></a>]";
    // The full stop that ends the sentence stays outside the link.
    QTest::newRow("link detection in text") << "go https://x.org." << "P[go <a https://x.org>https://x.org</a>.]";
    QTest::newRow("no link detection in code or span") << "<code>https://x.org</code> <span>https://y.org</span>"
                                                       << "P[<code>https://x.org</code> https://y.org]";
    QTest::newRow("user mention") << "hi <a href=\"https://matrix.to/#/@alice:e.org\">Alice</a>" << "P[hi @Alice]";
    QTest::newRow("mention through encoded href")
        << "<a href=\"https://matrix.to/#/%40alice%3Ae.org\">A</a>" << "P[@A]";
    // The query after the user id keeps this from becoming a mention, so the anchor falls back to
    // an ordinary link with its href intact.
    QTest::newRow("permalink that does not parse is a link")
        << "<a href=\"https://matrix.to/#/@alice:e.org?x=1\">A</a>" << "P[<a https://matrix.to/#/@alice:e.org?x=1>A</a>]";
    QTest::newRow("images") << "<img src=\"mxc://s/i\" alt=\"pic\"><img src=\"mxc://s/e\" alt=\":e:\" data-mx-emoticon>"
                            << "P[img:mxc://s/iemo::e:]";
    QTest::newRow("reply fallback gone") << "<mx-reply><blockquote>old</blockquote></mx-reply>new" << "P[new]";
    QTest::newRow("hostile content reduced to text") << "<script>x()</script><p onclick=\"y()\">ok</p>" << "P[ok]";
  }
  void structure() {
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(describe(buildFormattedBody(html).blocks), expected);
  }

  void mentionCarriesWhatItNames() {
    const FormattedBody b =
        buildFormattedBody("<a href=\"https://matrix.to/#/#r:e.org/$ev?via=a.org\"><b>link</b></a>");
    const InlineRun &r = b.blocks.at(0).runs.at(0);
    QCOMPARE(r.kind, RunKind::Mention);
    // `QVERIFY` leaves the test on failure, so the lines below never dereference an empty
    // optional.
    QVERIFY(r.mention.has_value());
    QCOMPARE(r.mention->kind, MentionKind::Event);
    QCOMPARE(r.mention->roomIdOrAlias, QStringLiteral("#r:e.org"));
    QCOMPARE(r.mention->eventId, QStringLiteral("$ev"));
    QCOMPARE(r.mention->viaServers, QStringList{"a.org"});
    QVERIFY(!r.mentionTextOnly);
    // The target is held in `mention` alone; a mention run has no href.
    QVERIFY(r.href.isEmpty());
  }

  // The two rows sit on either side of the threshold: 15 lines is the first collapsible length.
  void codeBlockCollapse_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("collapsible");
    QTest::newRow("14 lines") << 14 << false;
    QTest::newRow("15 lines") << 15 << true;
  }
  void codeBlockCollapse() {
    QFETCH(int, lines);
    QFETCH(bool, collapsible);
    QStringList l;
    for (int i = 0; i < lines; ++i)
      l << "line" + QString::number(i);
    const FormattedBody b = buildFormattedBody("<pre><code class=\"language-js\">" + l.join("\n") + "\n</code></pre>");
    const Block &code = b.blocks.at(0);
    QCOMPARE(code.lineCount, lines);
    QCOMPARE(code.collapsible, collapsible);
    QVERIFY(code.highlightable);
    // The closing newline stays in `code` even though `lineCount` leaves it out.
    QCOMPARE(code.code, l.join("\n") + "\n");
    // The block keeps the short name `js` from the class attribute; the mapping to the
    // highlighter's name happens in this separate call.
    QCOMPARE(highlighterLanguage(code.language), QStringLiteral("javascript"));
  }

  void codeWithMarkupIsNotHighlighted() {
    const FormattedBody b = buildFormattedBody("<pre><code>a<b>b</b><br>c</code></pre>");
    // The bold tags vanish but their text stays, and `<br>` turns into a newline.
    QCOMPARE(b.blocks.at(0).code, QStringLiteral("ab\nc"));
    QVERIFY(!b.blocks.at(0).highlightable);
  }

  void highlightSkipsCodeAndLinks() {
    BuildOptions o;
    // The lower-case word also has to match "Cat", so the match ignores case.
    o.highlight = makeHighlightRegex({"cat"});
    const FormattedBody b = buildFormattedBody("a Cat <code>cat</code> <a href=\"https://x.org\">cat</a>", o);
    QCOMPARE(describe(b.blocks), QStringLiteral("P[a <mark>Cat</mark> <code>cat</code> <a https://x.org>cat</a>]"));
  }

  void blankBodies_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("only removed content") << "<script>x</script><mx-reply>q</mx-reply>" << true;
    QTest::newRow("whitespace and breaks") << "<p> </p><br>\n" << true;
    QTest::newRow("text") << "<p>x</p>" << false;
    // An image or a rule counts as content even though the body has no text.
    QTest::newRow("image only") << "<img src=\"mxc://a/b\">" << false;
    QTest::newRow("rule only") << "<hr>" << false;
  }
  void blankBodies() {
    QFETCH(QString, html);
    QFETCH(bool, blank);
    QCOMPARE(buildFormattedBody(html).isBlank(), blank);
  }

  void plainBody() {
    // Unlike HTML, plain text keeps its double space, and the empty line becomes two breaks inside
    // one paragraph. The mail address is linked, but a bare domain without a scheme is not.
    const FormattedBody b = buildPlainBody("line  one\nmail a@b.org\n\nbare example.org");
    QCOMPARE(describe(b.blocks),
             QStringLiteral("P[line  one^mail <a mailto:a@b.org>a@b.org</a>^^bare example.org]"));
  }

  void plainTextForCopy() {
    const FormattedBody b = buildFormattedBody(
        "<h1>T</h1><p>a<br>b</p><ul><li>x</li><li>y</li></ul><blockquote>q</blockquote><pre><code>c\n</code></pre>");
    // Blocks are joined by single newlines. The final newline belongs to the code block's own
    // text.
    QCOMPARE(b.plainText(), QStringLiteral("T\na\nb\n• x\n• y\n> q\nc\n"));
  }

  void headingSizes() {
    // Indexed by level minus one; levels 3 and 4 share step 4.
    const QList<int> expected = {2, 3, 4, 4, 5, 6};
    for (int h = 1; h <= 6; ++h)
      QCOMPARE(headingSizeStep(h), expected.at(h - 1));
  }
};

QTEST_GUILESS_MAIN(TestFormattedBody)
#include "test_formatted_body.moc"
