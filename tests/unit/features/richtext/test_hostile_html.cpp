// Hostile formatted bodies: markup that hides deep nesting from the nesting guard (raw-text
// elements inside SVG/MathML, comment endings, scope tricks), outputs that would change when
// parsed again, and SVG/MathML elements that must not act as their HTML namesakes. Plus an
// idempotence property over a generated corpus and a corpus of hostile bodies up to and beyond
// the event size limit, run on a thread with a small stack.
#include "features/richtext/formatted_body.h"
#include "features/richtext/html_bounds.h"
#include "features/richtext/sanitizer.h"

#include "fuzz/allow_list_check.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>

using namespace hv::richtext;

namespace {

// The deepest tree the parser may build from the guard's output: the guard's limit plus the
// rows and sections it adds to tables on its own, and the fragment root.
constexpr int PARSER_DEPTH_BOUND = MAX_RAW_DEPTH + 4;

// `prefix`, then `unit` repeated until the body has `bytes` bytes.
QString filled(const QString &prefix, const QString &unit, int bytes, const QString &suffix = {}) {
  QString s = prefix;
  const int room = bytes - int(prefix.toUtf8().size() + suffix.toUtf8().size());
  s += unit.repeated(std::max(0, room / int(unit.toUtf8().size())));
  return s + suffix;
}

int parserDepth(const QString &html) { return parsedTreeDepth(boundHtmlNesting(html.toUtf8())); }

// Raw-text elements as the guard used to see them everywhere, and the places where the parser
// reads their content as markup instead.
const QStringList RAW_NAMES = {"title", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea",
                               "script", "plaintext"};

struct Hostile {
  QString name;
  QString body;
};

// Every way of hiding nesting from the guard, each as a body of `bytes` bytes.
std::vector<Hostile> hiddenNesting(int bytes) {
  std::vector<Hostile> out;
  for (const QString &raw : RAW_NAMES) {
    out.push_back({"svg " + raw, filled("<svg><" + raw + ">", "<div>", bytes)});
    out.push_back({"math " + raw, filled("<math><" + raw + ">", "<b>", bytes)});
    out.push_back({"svg title then " + raw, filled("<svg><title><" + raw + ">", "<i>", bytes)});
  }
  out.push_back({"noscript", filled("<noscript>", "<div>", bytes)});
  out.push_back({"noscript formatting", filled("<noscript>", "<i><u>", bytes)});
  for (const char *ending : {"<!--x--!>", "<!-->", "<!--->", "<!---!>", "<!--x---!>"})
    out.push_back({QStringLiteral("comment ") + ending, filled(ending, "<div>", bytes, "-->")});
  out.push_back({"cdata in svg", filled("<svg><![CDATA[x]]>", "<g>", bytes)});
  out.push_back({"script double escape", filled("<script><!--<script></script>", "<div>", bytes)});
  out.push_back({"title end tag lookalike", filled("<title></titlex>", "<div>", bytes)});
  out.push_back({"bogus end tag", filled("</ x>", "<div>", bytes)});
  // End tags the parser ignores while a simpler model would close something.
  out.push_back({"marquee scope", filled("", "<div><marquee></div>", bytes)});
  out.push_back({"object scope", filled("", "<div><object></div>", bytes)});
  out.push_back({"special walk", filled("", "<span><div></span>", bytes)});
  out.push_back({"select ignores end tags", filled("", "<div><select></div></select>", bytes)});
  out.push_back({"unknown nesting", filled("", "<x>", bytes)});
  out.push_back({"tables in cells", filled("", "<table><td>", bytes)});
  // The row the parser adds around a cell closes with it; a later cell end tag closes nothing.
  out.push_back({"implied row closed", filled("<table><td></tr>", "<b>", bytes / 2) + filled("</td>", "<i>", bytes / 2)});
  out.push_back({"svg tables", filled("<svg>", "<table><tr><td>", bytes)});
  // In SVG an end tag with anything after its name closes no SVG element.
  out.push_back({"svg end tag with a slash", filled("<svg>", "<x><g><g><g><g></x/>", bytes)});
  out.push_back({"svg end tag with an attribute", filled("<svg>", "<x><g><g><g><g></x a>", bytes)});
  out.push_back({"misnested links", filled("", "<a><b>", bytes)});
  out.push_back({"annotation-xml html", filled("<math><annotation-xml encoding=\"text/html\"><style>", "<div>", bytes)});
  out.push_back({"formatting with blocks", filled("", "<b><p>x</b>", bytes)});
  // A link opened again around a list is moved by the parser; an unknown end tag then closes
  // nothing for the parser while a simpler model closes what it thought was open.
  out.push_back({"moved link, unknown end tag", filled("", "<a><ol><r><a><svg><g><g><g><g><g></g#>", bytes)});
  // Table names in SVG leave the parser in a table mode where it ignores table start tags.
  out.push_back({"svg table names", filled("", "<svg><table><desc><x><table><table><y><g><g><g><g><g><table>", bytes)});
  // An element closed by the parser under one the guard could not pop to (a list the link was
  // moved around) is closed for the guard as well.
  out.push_back({"closed under a moved list", filled("<a><ol><a><p></ol><g><g><g><g><g><g><g><div>", "<g>", bytes)});
  // Two names renamed alike in MathML: the end tag written closes the nearer one.
  out.push_back({"renamed alike", filled("", "<math><style><si><i><i><i><script></style>", bytes)});
  // Clearing a table back to its context leaves a link open for the parser to open again.
  out.push_back({"table clearing keeps a link", filled("<table><a><tr><x><a><svg><g><g><g><g><g><g><b></x>", "<g>", bytes)});
  out.push_back({"table mode after the svg",
                 filled("<svg><table><desc><x><table></table></x></desc></table></svg><table>", "<g>", bytes / 2) +
                     filled("</table>", "<g>", bytes / 2)});
  out.push_back({"attributes", "<b " + QString("a=1 ").repeated(bytes / 4) + ">x"});
  return out;
}

// What must hold for any body: the output is inside the allow-list, stable, and the parser
// never saw deep nesting.
QString checkBody(const QString &body) {
  const QString out = sanitizeCustomHtml(body);
  const std::string problem = check::violation(out.toStdString());
  if (!problem.empty())
    return QString::fromStdString("allow-list: " + problem);
  if (sanitizeCustomHtml(out) != out)
    return QStringLiteral("output changes when sanitised again: ") + out.left(200);
  const int depth = parserDepth(body);
  if (depth > PARSER_DEPTH_BOUND)
    return QStringLiteral("parser nesting %1").arg(depth);
  const FormattedBody fb = buildFormattedBody(body);
  (void)fb.isBlank();
  (void)fb.plainText();
  return {};
}

// A random fragment from a vocabulary that mixes allowed, unknown, foreign, scope-boundary and
// raw-text elements with comments, text and attributes, often unclosed or misnested.
QString randomBody(QRandomGenerator &rng) {
  static const QStringList tags = {
      "p", "div", "b", "i", "a href=\"https://e.org\"", "span data-mx-spoiler", "font color=\"#f00\"", "code",
      "pre", "blockquote", "ul", "ol", "li", "table", "tr", "td", "th", "tbody", "caption", "h1", "h2", "details",
      "summary", "hr", "br", "img src=\"mxc://s/i\"", "img src=\"https://e.org/i.png\"", "svg", "math", "mi",
      "mtext", "foreignObject", "desc", "title", "annotation-xml encoding=\"text/html\"", "button", "object",
      "marquee", "select", "option", "template", "noscript", "style", "xmp", "iframe", "textarea", "script",
      "form", "dd", "dt", "x-unknown", "mx-reply", "nobr", "s", "u", "sup"};
  static const QStringList bits = {"text", " ", "\n", "&amp;", "<!-- c -->", "<!--x--!>", "<![CDATA[c]]>", "<",
                                   ">", "&", "\"", "'"};
  QString out;
  QStringList open;
  const int steps = 1 + int(rng.bounded(40));
  for (int s = 0; s < steps; ++s) {
    const quint32 r = rng.bounded(10);
    if (r < 4) {
      const QString t = tags.at(int(rng.bounded(tags.size())));
      out += "<" + t + (rng.bounded(8) == 0 ? "/>" : ">");
      open << t.section(' ', 0, 0);
    } else if (r < 7 && !open.isEmpty()) {
      // Close the last one, or (misnested) any of them.
      const int k = rng.bounded(3) == 0 ? int(rng.bounded(open.size())) : int(open.size()) - 1;
      out += "</" + open.takeAt(k) + ">";
    } else {
      out += bits.at(int(rng.bounded(bits.size())));
    }
  }
  return out;
}

} // namespace

class TestHostileHtml : public QObject {
  Q_OBJECT
private slots:
  // Each way around the guard, at the event size limit: the parser sees bounded nesting.
  void nestingStaysBounded_data() {
    QTest::addColumn<QString>("body");
    for (const Hostile &h : hiddenNesting(65536))
      QTest::newRow(qPrintable(h.name)) << h.body;
  }
  void nestingStaysBounded() {
    QFETCH(QString, body);
    const int depth = parserDepth(body);
    QVERIFY2(depth <= PARSER_DEPTH_BOUND, qPrintable(QString::number(depth)));
    const QString problem = checkBody(body);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }

  // The guard skips exactly what the parser skips: text after each kind of hidden markup is still
  // seen, and markup the parser reads as text stays text.
  void guardAgreesWithParser_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comment ends at --!>") << "<!--x--!><b>SEEN</b>" << "<b>SEEN</b>";
    QTest::newRow("empty comment <!-->") << "<!--><b>SEEN</b>" << "<b>SEEN</b>";
    QTest::newRow("empty comment <!--->") << "<!---><b>SEEN</b>" << "<b>SEEN</b>";
    QTest::newRow("comment not ended by -- >") << "<!-- a -- ><b>hidden</b>--><i>SEEN</i>" << "<i>SEEN</i>";
    QTest::newRow("svg style is markup, removed with content") << "<svg><style><b>x</b></style></svg>SEEN" << "SEEN";
    QTest::newRow("svg title content is markup, kept as text") << "<svg><title><b>SEEN</b></title></svg>" << "SEEN";
    QTest::newRow("style in svg title is raw again") << "<svg><title><style><b>x</b></style></title></svg>SEEN"
                                                     << "SEEN";
    QTest::newRow("noscript content is markup, removed") << "<noscript><b>x</b></noscript><b>SEEN</b>"
                                                         << "<b>SEEN</b>";
    QTest::newRow("xmp text stays text") << "<xmp><b>a&amp;</b></xmp>" << "&lt;b&gt;a&amp;amp;&lt;/b&gt;";
    QTest::newRow("title decodes entities") << "<title>&lt;b&gt;</title>" << "&lt;b&gt;";
    QTest::newRow("title end tag needs a name end") << "<title>a</titlex><b>b</title><i>SEEN</i>"
                                                    << "a&lt;/titlex&gt;&lt;b&gt;b<i>SEEN</i>";
    QTest::newRow("script double escape") << "<script><!--<script></script><b>x</b>--></script><i>SEEN</i>"
                                          << "<i>SEEN</i>";
    QTest::newRow("cdata in svg is text") << "<svg><![CDATA[<b>SEEN</b>]]></svg>" << "&lt;b&gt;SEEN&lt;/b&gt;";
    QTest::newRow("cdata in html is a bogus comment") << "<![CDATA[<b>x]]><i>SEEN</i>" << "x]]&gt;<i>SEEN</i>";
    QTest::newRow("bogus end tag") << "</ x><b>SEEN</b>" << "<b>SEEN</b>";
    QTest::newRow("plaintext swallows the rest") << "<plaintext><b>SEEN" << "&lt;b&gt;SEEN";
    // A '<' of the text right before markup the guard takes out must not join what follows.
    QTest::newRow("text '<' before raw text") << "<<xmp>b>x</xmp>" << "&lt;b&gt;x";
    QTest::newRow("text '<' before a comment") << "<<!-- c -->b>x" << "&lt;b&gt;x";
    QTest::newRow("text '<' before a script") << "a<<script>x</script>i>SEEN" << "a&lt;i&gt;SEEN";
  }
  void guardAgreesWithParser() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeCustomHtml(input), expected);
  }

  // Outputs that used to change when sanitised again, and SVG/MathML namesakes of HTML elements.
  void stableAndHtmlOnly_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("svg table") << "<svg><table><tr><td>x</td></tr></table></svg>" << "x";
    QTest::newRow("svg cell") << "<svg><td>x</td></svg>" << "x";
    QTest::newRow("math row") << "<math><tr><td>x</td></tr></math>" << "x";
    QTest::newRow("caption in svg in a cell")
        << "<table><tr><td><svg><caption>x</caption></svg></td></tr></table>"
        << "<table><tbody><tr><td>x</td></tr></tbody></table>";
    QTest::newRow("svg link is text") << "<svg><a href=\"https://e.org\">link</a></svg>" << "link";
    QTest::newRow("math link is text") << "<math><a href=\"https://e.org\">link</a></math>" << "link";
    QTest::newRow("html link inside svg foreignObject is text")
        << "<svg><foreignObject><a href=\"https://e.org\">link</a></foreignObject></svg>" << "link";
    QTest::newRow("svg image is no image") << "<svg><img src=\"mxc://s/i\" alt=\"a\"></svg>t" << "t";
    QTest::newRow("svg script still removed") << "<svg><script>EVIL</script>t</svg>" << "t";
    QTest::newRow("paragraph in button in paragraph") << "<p><button><p>x</p></button></p>" << "<p></p><p>x</p><p></p>";
    QTest::newRow("table in object in paragraph")
        << "<p><object><table><tr><td>x</td></tr></table></object></p>"
        << "<p></p><table><tbody><tr><td>x</td></tr></tbody></table><p></p>";
    QTest::newRow("paragraph in math in paragraph") << "<p><math><mi><p>x</p></mi></math></p>" << "<p>x</p>";
    QTest::newRow("paragraph in unclosed object") << "<p><object><p>x</p></object>" << "<p></p><p>x</p><p></p>";
    QTest::newRow("table in button") << "<p><button><table><tr><td>x</td></tr></table></button>"
                                     << "<p></p><table><tbody><tr><td>x</td></tr></tbody></table><p></p>";
    QTest::newRow("item in object in item") << "<li><object><li>x</li></object>" << "<li></li><li>x</li>";
    QTest::newRow("heading in button in heading") << "<h1><button><h2>x</h2></button>" << "<h1></h1><h2>x</h2>";
    QTest::newRow("link in object in link")
        << "<a href=\"https://a.org\"><object><a href=\"https://b.org\">y</a></object></a>"
        << "<a href=\"https://a.org\" rel=\"noopener\" target=\"_blank\">y</a>";
    QTest::newRow("block in marquee in paragraph") << "<p><marquee><div>x</div></marquee>" << "<p></p><div>x</div><p></p>";
    QTest::newRow("item in button in item") << "<ul><li><button><li>x</button>" << "<ul><li></li><li>x</li></ul>";
    QTest::newRow("leading line break in pre") << "<pre>\n\nx</pre>" << "<pre>\n\nx</pre>";
    QTest::newRow("heading moved out of a table") << "<h2>a<table><h2>b" << "<h2>a</h2><h2>b</h2><table></table>";
    QTest::newRow("control character from a reference")
        << "<font color=\"&#2;x\">f</font>" << QString("<font color=\"") + QChar(0xFFFD) + "x\">f</font>";
    QTest::newRow("carriage returns from references") << "a&#13;b&#13;&#10;c" << "a\nb\nc";
  }
  void stableAndHtmlOnly() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString out = sanitizeCustomHtml(input);
    QCOMPARE(out, expected);
    QCOMPARE(sanitizeCustomHtml(out), out);
    const std::string problem = check::violation(out.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
  }

  // sanitise(sanitise(x)) == sanitise(x) over a generated corpus, and the block model of the
  // output is the block model of the input.
  void idempotentOverGeneratedCorpus() {
    QRandomGenerator rng(20261218);
    for (int i = 0; i < 4000; ++i) {
      const QString body = randomBody(rng);
      const QString once = sanitizeCustomHtml(body);
      const QString twice = sanitizeCustomHtml(once);
      QVERIFY2(once == twice, qPrintable("input: " + body + "\nonce:  " + once + "\ntwice: " + twice));
      const std::string problem = check::violation(once.toStdString());
      QVERIFY2(problem.empty(), qPrintable(QString::fromStdString(problem) + " in " + once));
      QCOMPARE(buildFormattedBody(once).plainText(), buildFormattedBody(body).plainText());
    }
  }

  // The whole hostile corpus, at sizes up to and beyond the event limit (the sanitiser is also
  // called on bodies a view would never hand it), on a thread with a 512 KiB stack: no deep
  // recursion anywhere, no crash, every rule above holds.
  void corpusOnSmallStack() {
    QStringList failures;
    int bodies = 0;
    QThread *worker = QThread::create([&] {
      for (int bytes : {4096, 65536, 70000}) {
        for (const Hostile &h : hiddenNesting(bytes)) {
          ++bodies;
          const QString problem = checkBody(h.body);
          if (!problem.isEmpty())
            failures << QStringLiteral("%1 (%2 bytes): %3").arg(h.name).arg(bytes).arg(problem);
        }
      }
      // 400 000 nested unknown elements behind a hidden-nesting prefix (1.2 MB).
      for (const QString &prefix : {QString(), QStringLiteral("<noscript>"), QStringLiteral("<svg><style>"),
                                    QStringLiteral("<!--x--!>")}) {
        ++bodies;
        const QString problem = checkBody(prefix + QStringLiteral("<x>").repeated(400000));
        if (!problem.isEmpty())
          failures << QStringLiteral("400 000 nested after '%1': %2").arg(prefix, problem);
      }
    });
    worker->setStackSize(512 * 1024);
    worker->start();
    QVERIFY(worker->wait());
    delete worker;
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QVERIFY(bodies > 100);
  }
};

QTEST_GUILESS_MAIN(TestHostileHtml)
#include "test_hostile_html.moc"
