// Reply fallback stripping, search highlighting, find-and-replace and plain-text link detection.
#include "features/richtext/linkify.h"
#include "features/richtext/text_utils.h"

#include <QTest>

using namespace hv::richtext;

Q_DECLARE_METATYPE(std::vector<LinkToken>)

class TestTextUtils : public QObject {
  Q_OBJECT
private slots:
  void replyFallback_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // Only quote lines at the very start count; one further down belongs to the message.
    QTest::newRow("no quote") << "hello\n> not a quote" << "hello\n> not a quote";
    QTest::newRow("quote without space is not a fallback") << ">x\n\nbody" << ">x\n\nbody";
    QTest::newRow("fallback and blank line") << "> <@a:b> hi\n> second\n\nanswer\nmore" << "answer\nmore";
    QTest::newRow("no blank line") << "> <@a:b> hi\nanswer" << "answer";
    // After "> q" and its line break, "\n\nanswer" remains. One blank line goes with the quote and
    // the second is kept as part of the answer.
    QTest::newRow("only one blank line dropped") << "> q\n\n\nanswer" << "\nanswer";
    // A body made up of quote lines alone comes back unchanged, so the caller does not end up with
    // an empty message.
    QTest::newRow("nothing left gives the whole body") << "> q\n> r\n" << "> q\n> r\n";
  }
  void replyFallback() {
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(stripReplyFallback(body), expected);
  }

  void highlightPattern_data() {
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain terms") << QStringList{"foo", "bar"} << "foo|bar";
    // The | inside the term is escaped and matches itself, whereas the bare | in the row above
    // separates two terms.
    QTest::newRow("metacharacters escaped") << QStringList{"a.b*c?(d)[e]{f}|g^h$i+j\\k"}
                                            << R"(a\.b\*c\?\(d\)\[e\]\{f\}\|g\^h\$i\+j\\k)";
    QTest::newRow("hyphen as hex code") << QStringList{"e-mail"} << R"(e\x2dmail)";
    // An empty alternative would match with zero length at any position, so it must not reach the
    // pattern.
    QTest::newRow("empty terms skipped") << QStringList{"", "x"} << "x";
  }
  void highlightPattern() {
    QFETCH(QStringList, terms);
    QFETCH(QString, pattern);
    const auto re = makeHighlightRegex(terms);
    // The check has to come before the dereferences below, since QVERIFY returns from the test
    // when there is no regex.
    QVERIFY(re.has_value());
    QCOMPARE(re->pattern(), pattern);
    QVERIFY(re->isValid());
    QVERIFY(re->patternOptions() & QRegularExpression::CaseInsensitiveOption);
    // Every term matches itself literally.
    for (const QString &t : terms)
      if (!t.isEmpty())
        QCOMPARE(re->match(t).captured(), t);
  }
  // Without a usable term there is no regex at all, rather than an empty pattern that would match
  // everywhere.
  void noTermsNoPattern() {
    QVERIFY(!makeHighlightRegex({}).has_value());
    QVERIFY(!makeHighlightRegex({""}).has_value());
  }

  void highlights() {
    const auto re = makeHighlightRegex({"cat", "a.b"});
    // "axb" must stay plain because the dot of "a.b" is literal, and "CAT" shows that matching
    // ignores case while the text keeps its own.
    const QList<TextPiece> out = highlightText(*re, {"The CAT sat", "axb a.b", "none"});
    // The pieces of all three strings land in one flat list, in order, and a string without a
    // match still yields one plain piece.
    const QList<TextPiece> expected = {{"The ", false}, {"CAT", true}, {" sat", false},
                                       {"axb ", false}, {"a.b", true}, {"none", false}};
    QCOMPARE(out, expected);
  }

  void findAndReplaceAlternates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("global") << "a1b22c" << true << QStringList{"A", "<1>", "B", "<22>", "C"};
    // Once the first match is handled, the remainder "b22c" goes through the text callback as a
    // single piece, digits included.
    QTest::newRow("first match only") << "a1b22c" << false << QStringList{"A", "<1>", "B22C"};
    // Empty text pieces are kept at both ends, so text sits at even positions and replacements at
    // odd ones.
    QTest::newRow("match at both ends") << "1a1" << true << QStringList{"", "<1>", "A", "<1>", ""};
    QTest::newRow("no match") << "abc" << true << QStringList{"ABC"};
  }
  void findAndReplaceAlternates() {
    QFETCH(QString, text);
    QFETCH(bool, global);
    QFETCH(QStringList, expected);
    // The callbacks leave different marks, angle brackets for a match and upper case for text, so
    // the result shows which of them handled each piece.
    const auto out = findAndReplace(
        text, QRegularExpression("[0-9]+"), [](const QRegularExpressionMatch &m) { return "<" + m.captured() + ">"; },
        [](const QString &s) { return s.toUpper(); }, global);
    QCOMPARE(QStringList(out.begin(), out.end()), expected);
  }
  // x* matches the empty string at each position of "abc". Such matches must neither stall the
  // search nor be replaced: the text comes back as one piece without a "!".
  void emptyMatchesDoNotLoop() {
    const auto out = findAndReplace(
        QStringLiteral("abc"), QRegularExpression("x*"), [](const QRegularExpressionMatch &) { return QString("!"); },
        [](const QString &s) { return s; });
    QCOMPARE(QStringList(out.begin(), out.end()), QStringList{"abc"});
  }

  void links_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // text|href pairs, href empty for text
    QTest::newRow("web address with scheme") << "see https://example.org/a?b=1 now"
                                             << QStringList{"see |", "https://example.org/a?b=1|https://example.org/a?b=1",
                                                            " now|"};
    QTest::newRow("bare domain stays text") << "visit example.org today" << QStringList{"visit example.org today|"};
    // The full stop ends the sentence, not the address, so it becomes a text token of its own.
    QTest::newRow("e-mail becomes mailto") << "mail bob@example.com." << QStringList{"mail |", "bob@example.com|mailto:bob@example.com", ".|"};
    QTest::newRow("matrix user ID is not an e-mail") << "@bob:example.com" << QStringList{"@bob:example.com|"};
    // replaceInStrings turns the last entry into ").|", so the expected tail is ")." as text. The
    // bracket was opened before the link and therefore does not belong to it.
    QTest::newRow("trailing sentence punctuation") << "(at http://x.org/p)." << QStringList{"(at |", "http://x.org/p|http://x.org/p", ")).|"}.replaceInStrings(")).", ").");
    // Here the bracket is opened inside the address, so its closing partner stays in the link even
    // at the very end.
    QTest::newRow("balanced parentheses kept") << "https://en.wikipedia.org/wiki/A_(b)"
                                                << QStringList{"https://en.wikipedia.org/wiki/A_(b)|https://en.wikipedia.org/wiki/A_(b)"};
    // The scheme is recognised in any case, but the href keeps the spelling of the text.
    QTest::newRow("uppercase scheme") << "HTTPS://X.ORG" << QStringList{"HTTPS://X.ORG|HTTPS://X.ORG"};
    // The single spaces between links come out as text tokens, so joining the token texts gives
    // back the input.
    QTest::newRow("ftp, mailto and magnet") << "ftp://f.org mailto:a@b.org magnet:?xt=1"
                                            << QStringList{"ftp://f.org|ftp://f.org", " |", "mailto:a@b.org|mailto:a@b.org", " |",
                                                           "magnet:?xt=1|magnet:?xt=1"};
    QTest::newRow("javascript scheme stays text") << "javascript:alert(1)" << QStringList{"javascript:alert(1)|"};
    // A letter directly before the scheme stops the match, so no link starts in the middle of a
    // word.
    QTest::newRow("scheme inside a word") << "xhttps://a.org" << QStringList{"xhttps://a.org|"};
    QTest::newRow("scheme with nothing after") << "http:// alone" << QStringList{"http:// alone|"};
    QTest::newRow("line breaks stay text") << "a\nhttps://b.org\nc"
                                           << QStringList{"a\n|", "https://b.org|https://b.org", "\nc|"};
  }
  void links() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QStringList got;
    // Each token is flattened to text, a bar and its href, so an entry ending in the bar is plain
    // text and a wrong split shows up in the comparison.
    for (const LinkToken &t : tokenizeLinks(text))
      got << t.text + "|" + t.href;
    QCOMPARE(got, expected);
  }
};

QTEST_GUILESS_MAIN(TestTextUtils)
#include "test_text_utils.moc"
