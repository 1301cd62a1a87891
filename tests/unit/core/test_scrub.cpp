// The scrubber that every error report passes: hashes, redactions, URL parameters and limits.
#include "core/observability/scrub.h"

#include <QtTest>

using namespace hv::observability;

namespace {
// A chain of maps `levels` deep: {"n": {"n": ... "leaf"}}.
QVariant nested(int levels) {
  // Builds from the inside out: 2 levels give {"n": {"n": "leaf"}}, and 0 levels give the bare
  // leaf.
  QVariant v = QStringLiteral("leaf");
  for (int i = 0; i < levels; ++i)
    v = QVariantMap{{QStringLiteral("n"), v}};
  return v;
}
// The depth (1 = the outermost map) at which the chain stops being a map, and what is there.
QPair<int, QVariant> follow(QVariant v) {
  // The level goes up with each map that is left. Eight intact maps therefore end at level 9 with
  // the leaf, and a tenth map replaced by text ends the walk at level 10.
  int level = 1;
  while (v.metaType().id() == QMetaType::QVariantMap) {
    v = v.toMap().value(QStringLiteral("n"));
    ++level;
  }
  return {level, v};
}
} // namespace

// Passes single texts, keyed maps, lists and deep chains through scrub() and compares the exact
// result. Many expected values are computed with hashId() itself, so they would follow a change of
// the hash without failing. The fixed text in hashIdValues is what pins the hash down. scrub()
// takes and returns a QVariant, so each test converts the result back to the type it put in.
class ScrubTest : public QObject {
  Q_OBJECT

private slots:
  void hashIdValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");
    QTest::newRow("documented example") << "abc" << "hm:375fut";
    QTest::newRow("empty stays empty") << "" << "";
    // One step of the hash multiplies by 33 and then XORs the character code: 5381 * 33 = 177573,
    // XOR 97 = 177604, which is "3t1g" in base 36. Two more steps for "b" and "c" give 193409669,
    // the "375fut" of the first row.
    QTest::newRow("single char") << "a" << QStringLiteral("hm:") + QString::number((5381u * 33u) ^ 97u, 36);
  }
  void hashIdValues() {
    QFETCH(QString, text);
    QFETCH(QString, hash);
    QCOMPARE(hashId(text), hash);
  }

  void hashIdWrapsAt32Bits() {
    // Long texts overflow 32 bits many times; the result must stay an unsigned 32-bit number.
    const QString h = hashId(QString(1000, QLatin1Char('z')));
    QVERIFY(h.startsWith(QLatin1String("hm:")));
    bool ok = false;
    // mid(3) drops "hm:". Parsing into 64 bits lets a result that is too large show up in the
    // range check, and a minus sign would make the parse fail.
    const qulonglong n = h.mid(3).toULongLong(&ok, 36);
    QVERIFY(ok);
    QVERIFY(n <= 0xFFFFFFFFull);
    QVERIFY(hashId("@alice:example.org") != hashId("@alice:example.com"));
  }

  // An id is a string that starts with a sigil and has at least one more character. No server part
  // is needed, so "@x" matches, while a sigil later in the text does not count.
  void matrixIds_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("matches");
    QTest::newRow("user") << QVariant("@a:b") << true;
    QTest::newRow("room") << QVariant("!room:server") << true;
    QTest::newRow("alias") << QVariant("#lobby:server") << true;
    QTest::newRow("event") << QVariant("$event") << true;
    QTest::newRow("two chars") << QVariant("@x") << true;
    QTest::newRow("sigil alone") << QVariant("@") << false;
    QTest::newRow("empty") << QVariant("") << false;
    QTest::newRow("plain text") << QVariant("hello @bob") << false;
    QTest::newRow("number") << QVariant(42) << false;
    QTest::newRow("absent") << QVariant() << false;
  }
  void matrixIds() {
    QFETCH(QVariant, value);
    QFETCH(bool, matches);
    QCOMPARE(looksLikeMatrixId(value), matches);
  }

  // A text that starts with "Bearer" and white space is replaced whole. In a URL only the values
  // of secret parameters are replaced, and the rest must stay character for character.
  void texts_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("room id hashed") << "!r:hs" << hashId("!r:hs");
    QTest::newRow("bearer") << "Bearer syt_abc" << REDACTED;
    QTest::newRow("bearer any case, tab") << "bEaReR\tsecret" << REDACTED;
    QTest::newRow("bearer without space kept") << "Bearerish" << "Bearerish";
    QTest::newRow("bearer not at start kept") << "token: Bearer x" << "token: Bearer x";
    QTest::newRow("url token, page kept") << "https://hs/_matrix/x?access_token=syt_1&page=2"
                                          << "https://hs/_matrix/x?access_token=[REDACTED]&page=2";
    QTest::newRow("url param names any case") << "http://hs/p?Token=a&PASSWORD=b#frag"
                                              << "http://hs/p?Token=[REDACTED]&PASSWORD=[REDACTED]#frag";
    // The name is decoded for the comparison, %5F being an underscore, but the output keeps the
    // encoded spelling.
    QTest::newRow("url refresh token, encoded name") << "https://hs/p?refresh%5Ftoken=r" << "https://hs/p?refresh%5Ftoken=[REDACTED]";
    QTest::newRow("protocol-relative url") << "//hs/p?token=t&x=1" << "//hs/p?token=[REDACTED]&x=1";
    // b stands before a, so a query that is sorted or rebuilt on the way would fail here.
    QTest::newRow("url without secrets unchanged") << "https://hs/p?b=2&a=1" << "https://hs/p?b=2&a=1";
    QTest::newRow("url fragment not a query") << "https://hs/p#token=t" << "https://hs/p#token=t";
    // The bracket of the IPv6 host is never closed, so this does not parse as a URL and comes back
    // as it was.
    QTest::newRow("unparsable url unchanged") << "http://[::1/p?token=t" << "http://[::1/p?token=t";
    QTest::newRow("other text kept") << "Failed to load" << "Failed to load";
  }
  void texts() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(scrub(in).toString(), out);
  }

  // The key is looked at before the value. Under a secret key any value goes, be it a number or a
  // whole map, while id keys hash their text.
  void keys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("Authorization any case") << "AuThOrIzAtIoN" << QVariant("anything") << QVariant(REDACTED);
    QTest::newRow("access_token") << "access_token" << QVariant("syt") << QVariant(REDACTED);
    QTest::newRow("set-cookie") << "Set-Cookie" << QVariant("a=b") << QVariant(REDACTED);
    QTest::newRow("body even if number") << "body" << QVariant(5) << QVariant(REDACTED);
    QTest::newRow("formatted_body") << "formatted_body" << QVariant("<b>hi</b>") << QVariant(REDACTED);
    QTest::newRow("megolm map") << "megolm" << QVariant(QVariantMap{{"k", "v"}}) << QVariant(REDACTED);
    QTest::newRow("recovery_key") << "recovery_key" << QVariant("EsT...") << QVariant(REDACTED);
    // "alice" has no sigil and would pass as ordinary text, so here the key alone causes the
    // hashing.
    QTest::newRow("user_id hashed even without sigil") << "user_id" << QVariant("alice") << QVariant(hashId("alice"));
    QTest::newRow("RoomId hashed") << "RoomId" << QVariant("!r:hs") << QVariant(hashId("!r:hs"));
    // Only text is hashed under an id key, so a number keeps its value and type.
    QTest::newRow("sender number kept") << "sender" << QVariant(7) << QVariant(7);
    // Key names are compared whole, so a longer name that merely contains a secret one is not
    // affected.
    QTest::newRow("tokens is not token") << "tokens" << QVariant("plain") << QVariant("plain");
    QTest::newRow("other key scrubbed as text") << "note" << QVariant("Bearer x") << QVariant(REDACTED);
    QTest::newRow("bool kept") << "ok" << QVariant(true) << QVariant(true);
  }
  void keys() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    const QVariantMap out = scrub(QVariantMap{{key, value}}).toMap();
    QCOMPARE(out.value(key), expected);
  }

  // The room is reached by its key name, by its sigil inside a nested map, and as a list item. All
  // three must give the same hash, or entries about one room could not be matched within a report.
  void sameRoomHashedAlikeEverywhere() {
    const QString room = QStringLiteral("!abc:hs.example");
    const QVariantMap out =
        scrub(QVariantMap{{"room_id", room}, {"extra", QVariantMap{{"where", room}}}, {"list", QVariantList{room}}}).toMap();
    const QString h = hashId(room);
    QCOMPARE(out.value("room_id").toString(), h);
    QCOMPARE(out.value("extra").toMap().value("where").toString(), h);
    QCOMPARE(out.value("list").toList().value(0).toString(), h);
  }

  void inputUnchanged() {
    const QVariantMap in{{"password", "p"}, {"nested", QVariantMap{{"user_id", "@a:b"}}}};
    const QVariantMap copy = in;
    // The result is dropped on purpose: only the input matters here, and scrub() must work on a
    // copy.
    scrub(in);
    QCOMPARE(in, copy);
  }

  void depthLimit_data() {
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("redactedAt"); // 0: nothing redacted
    // Eight maps put the leaf at level 9, still above the depth where redaction starts.
    QTest::newRow("8 maps kept") << 8 << 0;
    QTest::newRow("10 levels: tenth redacted") << 10 << 10;
    // Twenty more levels do not move the cut, because nothing below the redacted map is kept.
    QTest::newRow("30 levels: tenth redacted") << 30 << 10;
  }
  void depthLimit() {
    QFETCH(int, levels);
    QFETCH(int, redactedAt);
    const auto [level, value] = follow(scrub(nested(levels)));
    if (redactedAt == 0) {
      QCOMPARE(value.toString(), QStringLiteral("leaf"));
    } else {
      QCOMPARE(level, redactedAt);
      QCOMPARE(value.toString(), REDACTED);
    }
  }

  void entryLimit() {
    // The list itself is value 1; its items are values 2.. so items 0..499 are examined and the
    // rest are redacted, even harmless ones.
    QVariantList in;
    for (int i = 0; i < 600; ++i)
      in.append(QStringLiteral("@u%1:hs").arg(i));
    const QVariantList out = scrub(in).toList();
    // Items past the limit are replaced, not dropped, so the list keeps its length and positions.
    QCOMPARE(out.size(), 600);
    QCOMPARE(out.at(0).toString(), hashId("@u0:hs"));
    // Item i is value i + 2, so item 499 is value 501, the last one examined.
    QCOMPARE(out.at(499).toString(), hashId("@u499:hs"));
    QCOMPARE(out.at(500).toString(), REDACTED);
    QCOMPARE(out.at(599).toString(), REDACTED);

    // Plain numbers use up the limit just as ids do, and past it they are redacted too.
    QVariantList numbers;
    for (int i = 0; i < 600; ++i)
      numbers.append(i);
    const QVariantList n = scrub(numbers).toList();
    QCOMPARE(n.at(499).toInt(), 499);
    QCOMPARE(n.at(500).toString(), REDACTED);
  }

  void absentStaysAbsent() {
    const QVariantMap out = scrub(QVariantMap{{"x", QVariant()}}).toMap();
    // value() gives an invalid QVariant for a missing key as well, so contains() is needed to show
    // that the entry itself was kept.
    QVERIFY(out.contains("x"));
    QVERIFY(!out.value("x").isValid());
  }
};

QTEST_GUILESS_MAIN(ScrubTest)
#include "test_scrub.moc"
