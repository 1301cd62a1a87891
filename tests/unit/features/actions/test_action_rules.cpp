// The rules and contents of the message actions: who may pin and delete, the pinned list, the
// poll contents, forwarding, permalinks and where the message menu is placed.
#include "features/actions/action_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace hv::actions;

namespace {
// A null pointer means a room without a power levels event, which the rules treat differently from
// an event that leaves fields out. JSON that doesn't parse ends up as an empty object, not as
// nullopt.
std::optional<QJsonObject> levels(const char *json) {
  if (!json)
    return std::nullopt;
  return QJsonDocument::fromJson(json).object();
}
} // namespace

// The functions under test take plain values and return plain values, so each slot passes its
// input directly and needs neither a client nor a room.
class TestActionRules : public QObject {
  Q_OBJECT
private slots:
  // Pinning looks for the level of m.room.pinned_events, then state_default, then 50. Deleting
  // someone else's message needs the redact level, or 50 if it is not set.
  void permissions_data() {
    QTest::addColumn<QString>("powerLevels"); // "" = the room has none
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("pin");
    QTest::addColumn<bool>("redact");
    // Without power levels anyone may pin, even at level 0, but this opens no way to delete
    // messages of others.
    QTest::newRow("no power levels: everyone pins, only own deletes") << "" << 0 << false << true << false;
    QTest::newRow("no power levels, own message") << "" << 0 << true << true << true;
    // The level 10 named for pins applies to pins alone. Redact is not set, so it needs 50 and the
    // same user is refused.
    QTest::newRow("pinned_events level met") << R"({"events":{"m.room.pinned_events":10}})" << 10 << false << true << false;
    QTest::newRow("pinned_events level missed") << R"({"events":{"m.room.pinned_events":10}})" << 9 << false << false << false;
    QTest::newRow("state_default when pins unnamed") << R"({"state_default":20,"redact":20})" << 20 << false << true << true;
    QTest::newRow("state_default missed") << R"({"state_default":20})" << 19 << false << false << false;
    QTest::newRow("50 when neither is set") << R"({"users":{}})" << 49 << false << false << false;
    QTest::newRow("50 reached") << R"({"users":{}})" << 50 << false << true << true;
    // The two permissions are independent: redact 0 lets level 0 delete, while pinning still needs
    // the default 50.
    QTest::newRow("redact level below default") << R"({"redact":0})" << 0 << false << false << true;
    // Level 0 is below the required 100, yet the message may be deleted because it is the user's
    // own.
    QTest::newRow("own message, any level") << R"({"redact":100})" << 0 << true << false << true;
  }
  void permissions() {
    QFETCH(QString, powerLevels);
    QFETCH(int, level);
    QFETCH(bool, own);
    QFETCH(bool, pin);
    QFETCH(bool, redact);
    // The temporary byte array lives until the end of this full expression, so the pointer stays
    // valid while levels() parses it. Storing the pointer in a variable first would leave it
    // dangling.
    const auto pl = levels(powerLevels.isEmpty() ? nullptr : powerLevels.toUtf8().constData());
    QCOMPARE(canPinWith(pl, level), pin);
    QCOMPARE(canRedactWith(own, pl, level), redact);
  }

  // Malformed content gives an empty list, and an item that is not a string, such as the 3, is
  // skipped while the others keep their order. Toggling appends a new ID at the end or removes one
  // already present, so toggling twice restores the list.
  void pinnedList() {
    QCOMPARE(pinnedEventIdsOf(QJsonObject{}), QStringList());
    QCOMPARE(pinnedEventIdsOf(QJsonObject{{"pinned", "$a"}}), QStringList()); // not a list
    QCOMPARE(pinnedEventIdsOf(QJsonObject{{"pinned", QJsonArray{"$a", 3, "$b"}}}), (QStringList{"$a", "$b"}));
    QCOMPARE(togglePinned({"$a"}, "$b"), (QStringList{"$a", "$b"}));
    QCOMPARE(togglePinned({"$a", "$b"}, "$a"), (QStringList{"$b"}));
    QCOMPARE(togglePinned(togglePinned({}, "$a"), "$a"), QStringList());
  }

  void pollStart() {
    // The middle option is blank on purpose. It must not block the poll, as two filled options
    // remain, and it must not appear in the content.
    const QList<PollOption> options{{"o1", " a "}, {"o2", ""}, {"o3", "b"}};
    QVERIFY(pollIsComplete(" Lunch? ", options));
    QVERIFY(!pollIsComplete("  ", options));
    // Spaces don't count as text, so just one usable option is left here and the poll is
    // incomplete.
    QVERIFY(!pollIsComplete("Lunch?", {{"o1", "a"}, {"o2", "  "}}));
    // Question and options are trimmed. Answers keep their own IDs, so o1 and o3 remain with a
    // gap, while the fallback text numbers the remaining options 1 and 2.
    const QJsonObject c = pollStartContent(" Lunch? ", options, false);
    const QJsonObject expected = QJsonDocument::fromJson(R"({
      "org.matrix.msc3381.poll.start": {
        "question": {"org.matrix.msc1767.text": "Lunch?"},
        "kind": "org.matrix.msc3381.poll.disclosed",
        "max_selections": 1,
        "answers": [{"id": "o1", "org.matrix.msc1767.text": "a"}, {"id": "o3", "org.matrix.msc1767.text": "b"}]
      },
      "org.matrix.msc1767.text": "Poll: Lunch?\n1. a\n2. b"
    })").object();
    QCOMPARE(c, expected);
    // The last argument selects the kind: false gave disclosed above, true gives undisclosed.
    QCOMPARE(pollStartContent("q", options, true).value("org.matrix.msc3381.poll.start").toObject().value("kind").toString(),
             QStringLiteral("org.matrix.msc3381.poll.undisclosed"));
    QVERIFY(newPollOptionId() != newPollOptionId());
    QVERIFY(!newPollOptionId().isEmpty());
  }

  void pollResponseAndEnd() {
    // Comparing whole objects also catches extra keys, which checks on single fields would miss.
    QCOMPARE(pollResponseContent("$poll", "o3"), QJsonDocument::fromJson(R"({
      "m.relates_to": {"rel_type": "m.reference", "event_id": "$poll"},
      "org.matrix.msc3381.poll.response": {"answers": ["o3"]}
    })").object());
    const QJsonObject end = pollEndContent("$poll", "b");
    QCOMPARE(end.value("m.relates_to").toObject(), (QJsonObject{{"rel_type", "m.reference"}, {"event_id", "$poll"}}));
    QVERIFY(end.value("org.matrix.msc3381.poll.end").isObject());
    QCOMPARE(end.value("org.matrix.msc1767.text").toString(), QStringLiteral("The poll has ended. Top answer: b"));
    // With no top answer the sentence about it is left out, not printed with an empty end.
    QCOMPARE(pollEndContent("$poll", "").value("org.matrix.msc1767.text").toString(), QStringLiteral("The poll has ended."));
  }

  void forwardText() {
    const ForwardSource src{"!src", "$ev", "@bob:hs", "Bob <&>"};
    // A text message is rebuilt from the shown text passed as second argument: the original body
    // "ignored" is dropped and m.notice becomes m.text.
    const QJsonObject c = forwardContent(QJsonObject{{"msgtype", "m.notice"}, {"body", "ignored"}}, "a \"quote\" & 'it' <b>", src);
    QCOMPARE(c.value("msgtype").toString(), QStringLiteral("m.text"));
    QCOMPARE(c.value("body").toString(), QStringLiteral("Forwarded from Bob <&>:\na \"quote\" & 'it' <b>"));
    QCOMPARE(c.value("format").toString(), QStringLiteral("org.matrix.custom.html"));
    // Sender name and text are escaped in the HTML form, while the plain body above keeps them as
    // typed. The apostrophe needs its own replacement, because QString::toHtmlEscaped leaves it
    // alone.
    QCOMPARE(c.value("formatted_body").toString(),
             QStringLiteral("<blockquote><strong>Forwarded from Bob &lt;&amp;&gt;</strong><br>a &quot;quote&quot; &amp; "
                            "&#039;it&#039; &lt;b&gt;</blockquote>"));
    // The origin is stored as raw values in the order in which ForwardSource is filled: room,
    // event, sender ID, sender name.
    QCOMPARE(c.value("hv.forwarded").toObject(), (QJsonObject{{"from_room", "!src"}, {"event_id", "$ev"},
                                                               {"sender_id", "@bob:hs"}, {"sender_name", "Bob <&>"}}));
  }

  // The four types must go through the same branch, so the rows differ in msgtype alone.
  void forwardMedia_data() {
    QTest::addColumn<QString>("msgtype");
    QTest::newRow("image") << "m.image";
    QTest::newRow("file") << "m.file";
    QTest::newRow("video") << "m.video";
    QTest::newRow("audio") << "m.audio";
  }
  void forwardMedia() {
    QFETCH(QString, msgtype);
    // An encrypted attachment: key, iv and hashes must arrive unchanged, or the receiver can't
    // decrypt and verify the file behind the url.
    const QJsonObject file{{"url", "mxc://hs/abc"}, {"key", QJsonObject{{"k", "secret"}, {"alg", "A256CTR"}}},
                           {"iv", "iv=="}, {"hashes", QJsonObject{{"sha256", "h"}}}, {"v", "v2"}};
    const QJsonObject content{{"msgtype", msgtype}, {"body", "pic.png"}, {"file", file},
                              {"info", QJsonObject{{"w", 4}}}, {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{}}}},
                              {"m.new_content", QJsonObject{{"body", "x"}}}};
    const QJsonObject c = forwardContent(content, "shown", ForwardSource{"!src", "$ev", "@bob:hs", "Bob"});
    // The expected content starts as a copy of the input, so a change to any other field fails the
    // comparison. The reply relation and the edit content belong to the original event and must
    // go; the text "shown" is not used for media.
    QJsonObject expected = content;
    expected.remove("m.relates_to");
    expected.remove("m.new_content");
    expected.insert("hv.forwarded", QJsonObject{{"from_room", "!src"}, {"event_id", "$ev"}, {"sender_id", "@bob:hs"}, {"sender_name", "Bob"}});
    QCOMPARE(c, expected);
  }

  void permalink() {
    // The base ends in a slash and the result has no doubled one. The room and event IDs go in
    // with their ! and $ unescaped.
    QCOMPARE(eventPermalink("https://link.example.org/", "!room:hs", "$ev"), QStringLiteral("https://link.example.org/!room:hs/$ev"));
  }

  void placement_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("items");
    QTest::addColumn<QPointF>("placed");
    // Window 800 x 600; the menu is 220 wide and 52 + 40 n + 8 high.
    QTest::newRow("room enough") << QPointF(100, 100) << 7 << QPointF(100, 100);
    // The menu would reach 790 + 220 = 1010, past the window, so it moves left to 572, which
    // leaves a margin of 8.
    QTest::newRow("right edge") << QPointF(790, 100) << 7 << QPointF(800 - 220 - 8, 100);
    // Seven items make the menu 340 high, so the lowest allowed top is 600 - 340 - 8 = 252.
    QTest::newRow("bottom edge") << QPointF(100, 590) << 7 << QPointF(100, 600 - (52 + 280 + 8) - 8);
    // The margin holds at the near edges too: 2 and 3 are both raised to 8.
    QTest::newRow("top-left corner") << QPointF(2, 3) << 4 << QPointF(8, 8);
    // Both axes are corrected independently. Four items are 52 + 160 + 8 = 220 high, which gives a
    // top of 372.
    QTest::newRow("bottom-right corner") << QPointF(799, 599) << 4 << QPointF(572, 600 - 220 - 8);
  }
  void placement() {
    QFETCH(QPointF, pointer);
    QFETCH(int, items);
    QFETCH(QPointF, placed);
    QCOMPARE(menuPlacement(pointer, QSizeF(800, 600), items), placed);
  }
};

QTEST_GUILESS_MAIN(TestActionRules)
#include "test_action_rules.moc"
