/*
 * Checks how composer text becomes the content of a message event, and when typing notices go out.
 * Shortcode conversion and Markdown rendering are tested alone first. buildTextContent is then
 * tested with both: text that renders without real formatting is sent as a plain body, while
 * formatting or a reply adds an HTML form. The typing tests replace the clock and record the
 * notices in a list, so seconds of typing are simulated without waiting. Their results depend on
 * the order of the calls, since the updater remembers what it sent last.
 */
#include "features/composer/message_content.h"
#include "features/composer/typing_status_updater.h"

#include <QtTest>

using namespace hv::composer;

class TestMessageContent : public QObject {
  Q_OBJECT
private slots:
  void shortcodes_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("agree") << ":agree: hello" << QString::fromUtf8("\xF0\x9F\x91\x8D hello");
    // The heart is U+2764 followed by U+FE0F, which asks for the emoji presentation. Comparing
    // bytes makes sure the invisible second character is not lost.
    QTest::newRow("support keeps variation selector") << ":support:" << QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");
    // The codes touch each other, so each must use up its own closing colon and leave the next
    // opening colon alone.
    QTest::newRow("all eight") << ":agree::support::humor::insight::thinking::important::disagree::strong:"
                               << QString::fromUtf8("👍❤️😂😮🤔❗👎🔥");
    // An unknown name and a code without its closing colon both stay as typed.
    QTest::newRow("other colon words stay") << ":smile: :agree" << ":smile: :agree";
  }
  void shortcodes() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(convertShortcodesToEmoji(in), out);
  }

  // Text is sent plain when rendering would add nothing but paragraphs, line breaks, escapes or a
  // link on a bare address. Real markup, or source that reads differently once rendered, gives
  // HTML.
  void markdown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html"); // "-" = sent plain
    QTest::newRow("plain") << "just words" << "-";
    QTest::newRow("plain with lines") << "a\nb" << "-";
    QTest::newRow("plain with angle brackets") << "1 < 2 & 3 > 2" << "-";
    QTest::newRow("apostrophe and quotes") << "it's \"fine\", isn't it?" << "-";
    QTest::newRow("paragraphs") << "first\n\nsecond\n\n\nthird" << "-";
    QTest::newRow("indented line") << "a\n    b" << "-";
    QTest::newRow("address in text") << "see https://example.org/a?b=1&c=2 now" << "-";
    QTest::newRow("emoji and other scripts") << QString::fromUtf8("привет 👍 日本") << "-";
    QTest::newRow("lone symbols") << "2 * 3 = 6, a_b_c, #1" << "-";
    QTest::newRow("hard break") << "a  \nb" << "-";
    QTest::newRow("named link") << "[site](https://example.org)"
                                << "<p><a href=\"https://example.org\" rel=\"noopener\" target=\"_blank\">site</a></p>";
    // The backslash disappears on rendering, so the plain source would not show what the user
    // meant. That is enough to send HTML although no tag beyond the paragraph appears.
    QTest::newRow("escaped punctuation") << "1\\. not a list" << "<p>1. not a list</p>";
    QTest::newRow("entity") << "&copy; 2026" << QString::fromUtf8("<p>\u00A9 2026</p>");
    QTest::newRow("inline code") << "run `ls`" << "<p>run <code>ls</code></p>";
    QTest::newRow("heading") << "# Title" << "<h1>Title</h1>";
    QTest::newRow("bold") << "**hi** there" << "<p><strong>hi</strong> there</p>";
    // A single newline becomes a visible break once the text is formatted. On its own, as in the
    // row "plain with lines", it is no reason to send HTML.
    QTest::newRow("lines kept in formatted text") << "*a*\nb" << "<p><em>a</em><br>\nb</p>";
    QTest::newRow("code block keeps newlines") << "```\nx\ny\n```" << "<pre><code>x\ny\n</code></pre>";
    // Typed tags are escaped and shown as text, while the Markdown around them still works.
    QTest::newRow("raw html is text") << "**x** <script>alert(1)</script>" << "<p><strong>x</strong> &lt;script&gt;alert(1)&lt;/script&gt;</p>";
    // The link loses its href but keeps its label, so the text of the message is not lost.
    QTest::newRow("javascript link dropped") << "[x](javascript:alert(1))" << "<p><a>x</a></p>";
    QTest::newRow("list") << "- a\n- b" << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>";
  }
  void markdown() {
    QFETCH(QString, text);
    QFETCH(QString, html);
    const auto out = markdownToHtml(text);
    if (html == QLatin1String("-")) {
      // Prints the HTML that was produced against expectation. value_or is needed because the
      // argument may be evaluated when out is empty.
      QVERIFY2(!out.has_value(), qPrintable(out.value_or(QString())));
    } else {
      // Must come before the dereference in the next line, as reading an empty optional is
      // undefined.
      QVERIFY(out.has_value());
      QCOMPARE(*out, html);
    }
  }

  void plainContent() {
    const QJsonObject c = buildTextContent(QStringLiteral("hello"), std::nullopt, QStringLiteral("!r:s"), QStringLiteral("https://l.example"));
    // The exact comparison proves that plain text gets neither format nor formatted_body, and no
    // relation without a reply.
    QCOMPARE(c, (QJsonObject{{"msgtype", "m.text"}, {"body", "hello"}}));
  }

  void reply_data() {
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("formatted");
    // The event link is built from the room and the event, the second link from the sender. Both
    // have one slash after the host although reply() passes a base that ends in a slash.
    const QString head = QStringLiteral("<mx-reply><blockquote><a href=\"https://l.example/!room:s.org/$ev\">In reply to</a> "
                                        "<a href=\"https://l.example/@bob:s.org\">@bob:s.org</a><br>");
    // In the plain body each quoted line gets its own "> ", with the sender on the first line
    // alone, then a blank line and the answer. The HTML form keeps the quoted newline as it is.
    QTest::newRow("two lines") << "first\nsecond" << "answer"
                               << "> <@bob:s.org> first\n> second\n\nanswer"
                               << head + "first\nsecond</blockquote></mx-reply>answer";
    // Escaping applies to the HTML form alone. The plain body must show the characters as they
    // were typed.
    QTest::newRow("escaped quote and text") << "<b>x</b> & \"y\"" << "a < b"
                                            << "> <@bob:s.org> <b>x</b> & \"y\"\n\na < b"
                                            << head + "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</blockquote></mx-reply>a &lt; b";
    QTest::newRow("empty quoted body") << "" << "hi" << "> <@bob:s.org> \n\nhi" << head + "</blockquote></mx-reply>hi";
    // The plain body keeps the Markdown source of the answer, while the HTML form carries the
    // rendered paragraph.
    QTest::newRow("formatted answer") << "q" << "**yes**" << "> <@bob:s.org> q\n\n**yes**"
                                      << head + "q</blockquote></mx-reply><p><strong>yes</strong></p>";
  }
  void reply() {
    QFETCH(QString, quoted);
    QFETCH(QString, text);
    QFETCH(QString, body);
    QFETCH(QString, formatted);
    const QJsonObject c = buildTextContent(text, ReplyTarget{"$ev", "@bob:s.org", quoted}, QStringLiteral("!room:s.org"),
                                           QStringLiteral("https://l.example/"));
    QCOMPARE(c.value("msgtype").toString(), QStringLiteral("m.text"));
    QCOMPARE(c.value("body").toString(), body);
    QCOMPARE(c.value("format").toString(), QStringLiteral("org.matrix.custom.html"));
    QCOMPARE(c.value("formatted_body").toString(), formatted);
    QCOMPARE(c.value("m.relates_to").toObject(), (QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$ev"}}}}));
    // The five keys are those checked above, so this fails as soon as another one is added.
    QCOMPARE(c.size(), 5);
  }

  // The IDs end up inside href attributes. A raw quote would close the attribute and let the rest
  // of the ID become markup, so quotes and angle brackets must be encoded.
  void replyLinkTargetsCannotBreakOut() {
    const QJsonObject c = buildTextContent("t", ReplyTarget{"$e\"><script>", "@x\"onclick=1:s", "b"}, "!r:s", "https://l.example");
    const QString html = c.value("formatted_body").toString();
    QVERIFY(!html.contains("<script>"));
    QVERIFY(!html.contains("\"onclick"));
  }

  void confirmedEventId_data() {
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<bool>("ok");
    QTest::newRow("valid") << "$abc" << true;
    QTest::newRow("missing") << "" << false;
    QTest::newRow("no dollar") << "abc" << false;
  }
  void confirmedEventId() {
    QFETCH(QString, eventId);
    QFETCH(bool, ok);
    // For the row "missing" the key is left out altogether, so an absent event_id and one without
    // the leading $ must give the same error.
    auto r = getConfirmedEventId(eventId.isEmpty() ? QJsonObject{} : QJsonObject{{"event_id", eventId}});
    QCOMPARE(r.ok(), ok);
    if (!ok)
      QCOMPARE(r.error().message, QStringLiteral("Homeserver did not return a valid event_id"));
  }

  // Typing for 12 s, one keystroke every 250 ms: "typing" at once, "stopped" when the 5 s
  // timer fires, "typing" again on the next keystroke.
  void typingSchedule() {
    qint64 now = 1000;
    QStringList sent;
    // Each entry reads state@milliseconds since the start:timeout, so "on@0:5000" is a typing
    // notice at once that lasts 5 s.
    TypingStatusUpdater t([&](bool typing, int timeout) { sent << QStringLiteral("%1@%2:%3").arg(typing ? "on" : "off").arg(now - 1000).arg(timeout); });
    // The lambda captures now by reference, so assigning to it moves the updater's clock.
    t.setClock([&] { return now; });
    for (int ms = 0; ms <= 12000; ms += 250) {
      now = 1000 + ms;
      // The timer runs before the keystroke of the same instant, so at 5000 "off" is recorded
      // first and then "on". In the opposite order the keystroke would still fall into the old
      // period.
      if (ms == 5000 || ms == 10000)
        t.onTimer(); // where the real timer fires
      t.update(true);
    }
    // The 49 keystrokes cause three "on" notices. The last one, at 12000, is 2 s after the
    // previous notice and sends nothing.
    QCOMPARE(sent, (QStringList{"on@0:5000", "off@5000:0", "on@5000:5000", "off@10000:0", "on@10000:5000"}));
    t.update(false);
    QCOMPARE(sent.last(), QStringLiteral("off@12000:0"));
    QVERIFY(!t.outstanding());
  }

  void typingRules_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("script"); // t=typing, f=stopped, l=leave, +N = advance N ms
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("off sends nothing") << false << "t f t l" << QStringList{};
    QTest::newRow("clear stops") << true << "t +100 f" << QStringList{"on", "off"};
    // After 6 s the 5 s notice has run out by itself, so clearing the text has nothing to
    // withdraw.
    QTest::newRow("stop after expiry is not repeated") << true << "t +6000 f" << QStringList{"on"};
    QTest::newRow("leaving withdraws") << true << "t +10 l" << QStringList{"on", "off"};
    QTest::newRow("leaving quiet sends nothing") << true << "l" << QStringList{};
    // This row and the next fix the boundary: 4999 ms after a notice is still silent, 5000 ms
    // sends again.
    QTest::newRow("within 5 s once") << true << "t +4999 t" << QStringList{"on"};
    QTest::newRow("after 5 s again") << true << "t +5000 t" << QStringList{"on", "on"};
  }
  void typingRules() {
    QFETCH(bool, enabled);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    qint64 now = 100000;
    QStringList sent;
    TypingStatusUpdater t([&](bool typing, int) { sent << (typing ? "on" : "off"); });
    t.setClock([&] { return now; });
    t.setEnabled(enabled);
    // Any step other than t, f or l is taken as an advance: "+4999" loses its first character and
    // adds 4999 to now. The timer is not fired here, so expiry is judged by the clock alone.
    for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
      if (step == "t")
        t.update(true);
      else if (step == "f")
        t.update(false);
      else if (step == "l")
        t.leave();
      else
        now += step.mid(1).toInt();
    }
    QCOMPARE(sent, expected);
  }
};

QTEST_GUILESS_MAIN(TestMessageContent)
#include "test_message_content.moc"
