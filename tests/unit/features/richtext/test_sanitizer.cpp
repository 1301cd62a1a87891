// The sanitiser as the security boundary: exact outputs for each rule, and hostile inputs checked
// against an independent allow-list checker (and for their text staying readable).
#include "features/richtext/html_bounds.h"
#include "features/richtext/sanitizer.h"

#include "fuzz/allow_list_check.h"

#include <QTest>

using namespace hv::richtext;

namespace {
QString repeat(const QString &s, int n) { return s.repeated(n); }
} // namespace

// Most slots compare exact results: sanitizeCustomHtml on whole strings, isAllowedHref and
// isValidColor on yes or no, sanitizeText on one string. The hostile slot instead checks
// properties that must hold for whatever output comes back, and the last two slots guard the
// nesting limits against harming ordinary lists and bodies.
class TestSanitizer : public QObject {
  Q_OBJECT
private slots:
  // Outputs are compared character by character, so attribute order, quoting and entity forms are
  // part of what is pinned. A change to the serialiser can fail many rows without changing which
  // markup is allowed.
  void sanitizes_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain text is escaped") << "a & b \"c\"" << "a &amp; b &quot;c&quot;";
    QTest::newRow("allowed formatting kept") << "<b>b</b><i>i</i><del>d</del><sup>1</sup>"
                                             << "<b>b</b><i>i</i><del>d</del><sup>1</sup>";
    QTest::newRow("script removed with its text") << "a<script>alert(1)</script>b" << "ab";
    QTest::newRow("style element removed with its text") << "<style>p{color:red}</style>x" << "x";
    QTest::newRow("textarea, option, noscript removed with content")
        << "<textarea>t</textarea><select><option>o</option></select><noscript>n</noscript>k" << "k";
    QTest::newRow("mx-reply removed with content")
        << "<mx-reply><blockquote><a href=\"https://matrix.to/#/!r:s/$e\">In reply to</a> quoted</blockquote></mx-reply>"
           "answer"
        << "answer";
    // An element outside the list is unwrapped and its text stays, in contrast to the script,
    // style and mx-reply rows, where the whole subtree goes.
    QTest::newRow("unknown element leaves its text") << "<marquee>moving</marquee>" << "moving";
    QTest::newRow("event handler attribute dropped") << "<b onclick=\"alert(1)\">x</b>" << "<b>x</b>";
    QTest::newRow("attribute not allowed on this element") << "<p data-md=\"x\" class=\"c\">x</p>" << "<p>x</p>";
    // The data- prefix alone does not admit an attribute; the name has to be listed for this
    // element.
    QTest::newRow("free data attribute dropped") << "<span data-evil=\"1\" data-mx-spoiler=\"why\">s</span>"
                                                  << "<span data-mx-spoiler=\"why\">s</span>";
    // The element itself stays without its href, and then gets no rel or target either.
    QTest::newRow("javascript link keeps text, loses link") << "<a href=\"javascript:alert(1)\">t</a>" << "<a>t</a>";
    QTest::newRow("protocol-relative link refused") << "<a href=\"//evil.example\">t</a>" << "<a>t</a>";
    QTest::newRow("single-slash link kept") << "<a href=\"/path\">t</a>"
                                            << "<a href=\"/path\" rel=\"noopener\" target=\"_blank\">t</a>";
    QTest::newRow("https link gets noopener and _blank, old rel/target replaced")
        << "<a href=\"https://x.org\" rel=\"opener\" target=\"_self\" name=\"n\">t</a>"
        << "<a href=\"https://x.org\" rel=\"noopener\" target=\"_blank\" name=\"n\">t</a>";
    QTest::newRow("link without href loses rel and target") << "<a rel=\"x\" target=\"_top\">t</a>" << "<a>t</a>";
    QTest::newRow("span style dropped") << "<span style=\"color: #ff0000\">r</span>" << "<span>r</span>";
    // The style attribute is generated from the colour attribute and appended last; nothing of a
    // style sent with the message is copied into it.
    QTest::newRow("span data-mx-color three digits")
        << "<span data-mx-color=\"#f00\">r</span>" << "<span data-mx-color=\"#f00\" style=\"color: #f00\">r</span>";
    // The data attribute is kept as sent, but no style is generated, because only hex colours may
    // reach CSS.
    QTest::newRow("span colour name not a colour")
        << "<span data-mx-color=\"red\">r</span>" << "<span data-mx-color=\"red\">r</span>";
    // The generated style lists the background first, although the input names the text colour
    // first.
    QTest::newRow("font both colours, sender style replaced")
        << "<font style=\"position:fixed\" data-mx-color=\"#112233\" data-mx-bg-color=\"#abc\">f</font>"
        << "<font data-mx-color=\"#112233\" data-mx-bg-color=\"#abc\" style=\"background-color: #abc; color: "
           "#112233\">f</font>";
    QTest::newRow("font legacy colour stays") << "<font color=\"#00ff00\">g</font>" << "<font color=\"#00ff00\">g</font>";
    QTest::newRow("style on other elements dropped") << "<p style=\"color:#fff\">x</p>" << "<p>x</p>";
    // Showing a remote image would make the client contact that server, so it becomes a link the
    // reader can choose to open. The alt stays in a span outside the link, and the link's text is
    // its real target.
    QTest::newRow("external image: its alt as text, its address as the link's text")
        << "<img src=\"https://tracker.example/p.png\" alt=\"pic\">"
        << "<span>pic</span> <a href=\"https://tracker.example/p.png\" rel=\"noopener\" target=\"_blank\">"
           "https://tracker.example/p.png</a>";
    QTest::newRow("an alt text that looks like another address never links")
        << "<img src=\"https://evil.example/x.png\" alt=\"https://bank.example/login\">"
        << "<span>https://bank.example/login</span> <a href=\"https://evil.example/x.png\" rel=\"noopener\" target=\"_blank\">"
           "https://evil.example/x.png</a>";
    QTest::newRow("external image without alt shows its source")
        << "<img src=\"http://x.example/a.png\">"
        << "<a href=\"http://x.example/a.png\" rel=\"noopener\" target=\"_blank\">http://x.example/a.png</a>";
    // The address fails the link rules, so no anchor is built and only the alt is left.
    QTest::newRow("image with javascript source keeps only its alt")
        << "<img src=\"javascript:alert(1)\" alt=\"a\">" << "<span>a</span>";
    // An attribute without a value is written back with an empty one, hence data-mx-emoticon="" in
    // the output.
    QTest::newRow("mxc image stays, foreign attributes dropped")
        << "<img src=\"mxc://s/id\" alt=\"a\" onerror=\"x()\" width=\"32\" data-mx-emoticon>"
        << "<img src=\"mxc://s/id\" alt=\"a\" width=\"32\" data-mx-emoticon=\"\">";
    // The class list is filtered word by word: foo and bar go, while both language words stay in
    // their order and spelling, as the prefix is matched without regard to case.
    QTest::newRow("code keeps language classes only")
        << "<pre><code class=\"foo language-js LANGUAGE-x bar\">x</code></pre>"
        << "<pre><code class=\"language-js LANGUAGE-x\">x</code></pre>";
    // When no word is left, the attribute is removed instead of being written empty.
    QTest::newRow("code class without language- removed") << "<code class=\"hljs\">x</code>" << "<code>x</code>";
    QTest::newRow("ol start and type kept") << "<ol start=\"3\" type=\"a\"><li>x</li></ol>"
                                             << "<ol start=\"3\" type=\"a\"><li>x</li></ol>";
    QTest::newRow("comment dropped") << "a<!-- <b>hidden</b> -->b" << "ab";
    // An HTML parser reads the inside of an iframe as raw text, so the fallback comes out as text
    // once the element is unwrapped.
    QTest::newRow("iframe content is readable text, element gone")
        << "<iframe src=\"https://e.example\">fallback</iframe>" << "fallback";
    QTest::newRow("svg script removed, svg unwrapped") << "<svg><script>alert(1)</script><text>t</text></svg>" << "t";
    // Inside svg this is an SVG element and not an HTML link, so it is unwrapped, whereas an HTML
    // link with the same address would stay as a bare anchor.
    QTest::newRow("svg link inside foreign content is text only")
        << "<svg><a href=\"javascript:alert(1)\">x</a></svg>" << "x";
    // The parser turns &#115; into s before the address is checked, so the check sees
    // "javascript:" and drops the href.
    QTest::newRow("entities decode then re-escape") << "<a href=\"java&#115;cript:alert(1)\">x</a>" << "<a>x</a>";
    // Closing b while i is still open makes the parser end i inside b and open it again behind it,
    // which is why i appears twice.
    QTest::newRow("malformed nesting repaired") << "<b><i>x</b>y</i>" << "<b><i>x</i></b><i>y</i>";
    // The input ends inside the link's tag, so the parser discards that tag completely and then
    // closes b, leaving the space after "bold".
    QTest::newRow("unclosed tag at end") << "<b>bold <a href=\"https://x.org\"" << "<b>bold </b>";
    QTest::newRow("table survives") << "<table><tr><td>c</td></tr></table>"
                                    << "<table><tbody><tr><td>c</td></tr></tbody></table>";
    // A marquee stops the parser from closing the outer link when the inner one starts, so the
    // tree really holds nested links. The sanitiser has to flatten them: the inner link leaves y,
    // and the image leaves its bare alt instead of a link of its own.
    QTest::newRow("links do not nest") << "<a href=\"https://a.org\">x<marquee><a href=\"https://b.org\">y</a>"
                                           "<img src=\"https://c.org/i.png\" alt=\"z\"></marquee></a>"
                                        << "<a href=\"https://a.org\" rel=\"noopener\" target=\"_blank\">xyz</a>";
    QTest::newRow("details and summary") << "<details><summary>s</summary>body</details>"
                                         << "<details><summary>s</summary>body</details>";
  }
  void sanitizes() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeCustomHtml(input), expected);
  }

  // An address without a scheme is allowed as relative unless it can be read as starting with two
  // slashes, which would name another host. With a scheme, only listed ones pass.
  void allowedHref_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("fragment") << "#top" << true;
    QTest::newRow("relative") << "page.html" << true;
    QTest::newRow("single slash") << "/a/b" << true;
    QTest::newRow("double slash") << "//evil.example" << false;
    QTest::newRow("double slash after spaces") << "  //evil.example" << false;
    // Browsers treat a backslash like a slash in web addresses, skip leading spaces and control
    // characters, and remove tabs. The check has to see the address the same way: "/", tab,
    // "/evil.example" is really "//evil.example".
    QTest::newRow("slash backslash") << "/\\evil.example" << false;
    QTest::newRow("leading backslash") << "\\\\evil.example" << false;
    QTest::newRow("tab inside double slash") << "/\t/evil.example" << false;
    QTest::newRow("control char before double slash") << QString(QChar(1)) + "//evil.example" << false;
    QTest::newRow("https") << "https://x.org" << true;
    QTest::newRow("HTTP upper") << "HTTP://x.org" << true;
    QTest::newRow("ftp") << "ftp://x.org/f" << true;
    QTest::newRow("mailto") << "mailto:a@b.org" << true;
    QTest::newRow("magnet") << "magnet:?xt=urn:btih:abc" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("JavaScript padded") << "  JavaScript:alert(1)" << false;
    // With the tab removed this is "javascript:", so the scheme must be read after that clean-up.
    QTest::newRow("javascript with tab") << "java\tscript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html;base64,PHNjcmlwdD4=" << false;
    QTest::newRow("vbscript") << "vbscript:msgbox" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // The scheme runs up to the colon and is compared as a whole; here it is "https-evil", which
    // merely begins like an allowed one.
    QTest::newRow("https lookalike") << "https-evil:x" << false;
  }
  void allowedHref() {
    QFETCH(QString, href);
    QFETCH(bool, allowed);
    QCOMPARE(isAllowedHref(href), allowed);
  }

  void colours_data() {
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("valid");
    QTest::newRow("3 digits") << "#abc" << true;
    QTest::newRow("6 digits mixed case") << "#A0b1C2" << true;
    // CSS knows a four-digit form with alpha, but only three or six digits are accepted here.
    QTest::newRow("4 digits") << "#abcd" << false;
    QTest::newRow("no hash") << "abcdef" << false;
    QTest::newRow("non-hex") << "#ggg" << false;
    QTest::newRow("name") << "red" << false;
    // The whole string has to match, because a valid value is written into a style attribute,
    // where the part after the semicolon would become a second declaration.
    QTest::newRow("css injection") << "#fff;position:fixed" << false;
  }
  void colours() {
    QFETCH(QString, colour);
    QFETCH(bool, valid);
    QCOMPARE(isValidColor(colour), valid);
  }

  // sanitizeText treats its input as plain text, so tags are shown literally instead of being
  // filtered, and both kinds of quotes are escaped.
  void escapesText() {
    QCOMPARE(sanitizeText(u"<a href=\"x\">Tom & Jerry's</a>"),
             QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"));
  }

  void depthLimit_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("textKept");
    QTest::newRow("100 deep kept") << 100 << true;
    QTest::newRow("101 deep cut") << 101 << false;
  }
  // At depth 101 the innermost span is cut together with "deep", leaving min(101, 100) = 100
  // spans. The text "after" lies outside the nest and must survive, so the cut may not swallow
  // what follows it.
  void depthLimit() {
    QFETCH(int, depth);
    QFETCH(bool, textKept);
    const QString html = repeat("<span>", depth) + "deep" + repeat("</span>", depth) + "after";
    const QString out = sanitizeCustomHtml(html);
    QCOMPARE(out.contains("deep"), textKept);
    QVERIFY(out.endsWith("after"));
    QCOMPARE(out.count("<span>"), std::min(depth, 100));
  }

  // Hostile bodies: whatever they are, the output is inside the allow-list and the marked text
  // ("SEEN") stays readable while the marked payload ("EVIL") never survives.
  void hostile_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("seenExpected");
    // The script here is only text inside a quoted title, so it has to vanish with that attribute
    // and must not end the b element early.
    QTest::newRow("script in attribute context") << "<b title=\"</b><script>EVIL</script>\">SEEN</b>" << true;
    QTest::newRow("style with expression") << "<style>*{x:expression(EVIL)}</style>SEEN" << true;
    QTest::newRow("css in style attribute") << "<span style=\"background:url(javascript:EVIL)\">SEEN</span>" << true;
    QTest::newRow("event handlers everywhere")
        << "<img src=mxc://a/b onerror=EVIL><svg onload=EVIL><a onmouseover=EVIL>SEEN</a>" << true;
    QTest::newRow("data link") << "<a href=\"data:text/html,EVIL\">SEEN</a>" << true;
    QTest::newRow("vbscript link") << "<a href=\"vbscript:EVIL\">SEEN</a>" << true;
    QTest::newRow("object and embed") << "<object data=\"EVIL\"><embed src=\"EVIL\">SEEN</object>" << true;
    QTest::newRow("form with action") << "<form action=\"EVIL\"><button formaction=EVIL>SEEN</button></form>" << true;
    QTest::newRow("meta refresh") << "<meta http-equiv=\"refresh\" content=\"0;url=EVIL\">SEEN" << true;
    QTest::newRow("base href") << "<base href=\"EVIL\"><a href=x>SEEN</a>" << true;
    QTest::newRow("math with style") << "<math><mtext><style><img src=x onerror=EVIL></style></mtext></math>SEEN"
                                     << true;
    // With the content of noscript parsed as markup, the quoted title swallows the closing tag.
    // SEEN is therefore still inside noscript and is removed with it, which is why it is not
    // expected.
    QTest::newRow("noscript mutation") << "<noscript><p title=\"</noscript><img src=x onerror=EVIL>\">SEEN" << false;
    // An unterminated comment runs to the end of the input, so only the text before it remains.
    QTest::newRow("unterminated comment") << "SEEN<!-- <script>EVIL" << true;
    QTest::newRow("null bytes") << QString("SEEN<script>EV") + QChar(0) + "IL</script>" << true;
    // Unwrapped elements do not use up the depth limit, so the text at the bottom survives, unlike
    // in the misnesting row below, where the kept elements do.
    QTest::newRow("marquee nested 10000 deep")
        << repeat("<marquee>", 10000) + "SEEN" + repeat("</marquee>", 10000) << true;
    // The text follows the last closing tag, so after the cut the output must be back at the top
    // level for it to survive.
    QTest::newRow("div nested 10000 deep, text after")
        << repeat("<div style=\"EVIL\">", 10000) + "x" + repeat("</div>", 10000) + "SEEN" << true;
    QTest::newRow("unclosed formatting 10000 deep") << "SEEN" + repeat("<b><i><u><s>x", 10000) << true;
    // Formatting elements nest, so text at the bottom is deeper than 100 and cut with its subtree.
    QTest::newRow("interleaved misnesting") << repeat("<a href=javascript:EVIL><b>", 5000) + "SEEN" << false;
    QTest::newRow("thousands of attributes")
        << "<b " + repeat("onclick=EVIL ", 5000) + "style=EVIL>SEEN</b>" << true;
    QTest::newRow("unclosed list items stay items") << "<ul>" + repeat("<li>i", 500) + "</ul>SEEN" << true;
  }
  void hostile() {
    QFETCH(QString, input);
    QFETCH(bool, seenExpected);
    const QString out = sanitizeCustomHtml(input);
    // An empty string means the checker accepts the output, otherwise it holds the reason. It is
    // kept in a variable because the failure message points into it.
    const std::string problem = check::violation(out.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
    // The message shows only the first 300 characters, as some rows have inputs of many thousands.
    QVERIFY2(!out.contains("EVIL"), qPrintable(out.left(300)));
    QCOMPARE(out.contains("SEEN"), seenExpected);
    // Sanitising is stable: the output passes through unchanged.
    QCOMPARE(sanitizeCustomHtml(out), out);
  }

  // Each li start tag implies the end of the previous item, so these are 500 siblings. If they
  // were counted as nested, the depth limit of 100 would cut most of them.
  void unclosedListKeepsAllItems() {
    const QString out = sanitizeCustomHtml("<ul>" + repeat("<li>i", 500) + "</ul>");
    QCOMPARE(out.count("<li>"), 500);
  }

  void boundsPassLeavesOrdinaryBodiesAlone() {
    // The body is long but shallow: the 300 repeats are siblings inside one paragraph, so there is
    // nothing for the nesting pass to limit.
    const QByteArray body = "<p>" + QByteArray("<b>x</b> <a href=\"https://e.org\">l</a> ").repeated(300) + "</p>";
    // QByteArray shares its data until one side is modified, so equal data pointers show that the
    // pass returned its input untouched. A rebuilt body with the same bytes would fail the check.
    const QByteArray bounded = boundHtmlNesting(body);
    QVERIFY(bounded.constData() == body.constData()); // shared, not copied
  }
};

QTEST_GUILESS_MAIN(TestSanitizer)
#include "test_sanitizer.moc"
