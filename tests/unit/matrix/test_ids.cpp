// The identifier grammar: every input is put to all five checks, and the row names the kinds
// that accept it ("" for none). The rows include the inputs on which the program's earlier,
// separate checks disagreed.
#include "matrix/ids.h"

#include <QTest>

using namespace hv::matrix;

namespace {

// Puts each input through five identifier checks and writes the kinds that accept it as a string
// of letters, so one comparison proves both that the right check says yes and that the other four
// say no. A second table covers splitting an identifier into localpart and server, where being
// valid and being splittable are different things. Inputs sit in pairs around a limit where
// possible, so that a failing row points at one rule.
QString repeated(const QString &piece, int n) { return piece.repeated(n); }

// The kinds that accept `s`: u(ser), r(oom), a(lias), e(vent), s(erver name).
QString kindsOf(const QString &s) {
  // The letters are added in the fixed order u, r, a, e, s, and a row that expects several kinds
  // would have to list them in that order. An input that no check accepts leaves the string empty.
  QString k;
  if (ids::isUserId(s))
    k += QLatin1Char('u');
  if (ids::isRoomId(s))
    k += QLatin1Char('r');
  if (ids::isRoomAlias(s))
    k += QLatin1Char('a');
  if (ids::isEventId(s))
    k += QLatin1Char('e');
  if (ids::isServerName(s))
    k += QLatin1Char('s');
  return k;
}

// Holds letters and digits only; the signs on which the hash alphabets differ are tried in rows of
// their own.
const QString HASH = QStringLiteral("PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ"); // 43 characters

} // namespace

class TestIds : public QObject {
  Q_OBJECT
private slots:
  void verdicts_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kinds");
    // user IDs
    QTest::newRow("user") << "@alice:example.org" << "u";
    QTest::newRow("user, inner space") << "@al ice:example.org" << "";
    // A regular expression that ends in $ would let this through, since $ also matches just before
    // a final newline.
    QTest::newRow("user, trailing newline") << "@alice:example.org\n" << "";
    QTest::newRow("user, leading space") << " @alice:example.org" << "";
    QTest::newRow("user, tab in localpart") << "@ali\tce:example.org" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("user, no server") << "@alice" << "";
    QTest::newRow("user, empty server") << "@alice:" << "";
    QTest::newRow("user, empty localpart") << "@:example.org" << "";
    QTest::newRow("user, no sigil") << "alice:example.org" << "";
    // The localpart ends at the first colon. Cutting at the last one would leave 8448 as the
    // server.
    QTest::newRow("user, port") << "@alice:example.org:8448" << "u";
    QTest::newRow("user, letters in port") << "@alice:example.org:80a" << "";
    QTest::newRow("user, empty port") << "@alice:example.org:" << "";
    // One above the highest port; the server rows hold 65535 itself, which passes.
    QTest::newRow("user, port above 65535") << "@alice:example.org:65536" << "";
    QTest::newRow("user, six-digit port") << "@alice:example.org:123456" << "";
    QTest::newRow("user, two ports") << "@alice:example.org:8448:1" << "";
    QTest::newRow("user, IPv4") << "@alice:1.2.3.4:5678" << "u";
    QTest::newRow("user, IPv6") << "@alice:[2001:db8::1]" << "u";
    QTest::newRow("user, IPv6 and port") << "@alice:[::1]:8448" << "u";
    QTest::newRow("user, IPv6 unclosed") << "@alice:[::1" << "";
    QTest::newRow("user, IPv6 not hex") << "@alice:[::g]" << "";
    // After the closing bracket only the end or a colon with a port may follow.
    QTest::newRow("user, IPv6 port without colon") << "@alice:[::1]8448" << "";
    QTest::newRow("user, underscore in server") << "@alice:exa_mple.org" << "";
    QTest::newRow("user, empty label") << "@alice:example..org" << "";
    QTest::newRow("user, non-ASCII server") << "@alice:b\u00FCcher.example" << "";
    QTest::newRow("user, every current localpart character") << "@a-z_0.9=x/y+z:example.org" << "u";
    QTest::newRow("user, historical upper case") << "@Alice:example.org" << "u";
    // Signs that open other kinds of identifier, and brackets, are plain characters before the
    // first colon, so this is neither an alias nor an IPv6 server.
    QTest::newRow("user, historical punctuation") << "@[al!ce]~#$:example.org" << "u";
    QTest::newRow("user, non-ASCII localpart") << "@al\u00EFce:example.org" << "";
    QTest::newRow("user, control character") << "@al\u0001ce:example.org" << "";
    // 1 + 242 + 12 bytes = 255.
    QTest::newRow("user, 255 bytes") << "@" + repeated("a", 242) + ":example.org" << "u";
    // 1 + 243 + 12 = 256, one byte over.
    QTest::newRow("user, 256 bytes") << "@" + repeated("a", 243) + ":example.org" << "";
    // room IDs
    QTest::newRow("room") << "!abcdefghijklmnopqr:example.org" << "r";
    QTest::newRow("room, port") << "!abc:example.org:8448" << "r";
    QTest::newRow("room, IPv4") << "!abc:127.0.0.1:8008" << "r";
    QTest::newRow("room, IPv6") << "!abc:[::1]:8448" << "r";
    QTest::newRow("room, localhost") << "!OGEhHVWSdvArJzumhm:localhost" << "r";
    QTest::newRow("room, version 12 hash") << "!" + HASH << "r";
    // 41 + 2 = 43 characters, the same length as HASH, with the two URL-safe signs at the end.
    QTest::newRow("room, version 12 hash with - and _") << "!" + repeated("A", 41) + "-_" << "r";
    QTest::newRow("room, sigil only") << "!" << "";
    QTest::newRow("room, path traversal") << "!../../../etc/passwd:fake" << "";
    QTest::newRow("room, dot dot") << "!..:example.org" << "";
    QTest::newRow("room, no opaque part") << "!:example.org" << "";
    QTest::newRow("room, no server") << "!abc:" << "";
    QTest::newRow("room, space") << "!a b:example.org" << "";
    QTest::newRow("room, newline") << "!ab\n:example.org" << "";
    QTest::newRow("room, quote") << "!a'b:example.org" << "";
    QTest::newRow("room, percent") << "!a%2f:example.org" << "";
    QTest::newRow("room, bad server") << "!abc:exa_mple.org" << "";
    QTest::newRow("room, bad port") << "!abc:example.org:80a" << "";
    QTest::newRow("room, short hash") << "!abcdef" << "";
    // Again 43 characters, so only the slash can be the cause. An event hash may contain one, as a
    // row further down shows.
    QTest::newRow("room, hash with slash") << "!" + repeated("A", 42) + "/" << "";
    // 44 characters: without a server the length must be exact, not just sufficient.
    QTest::newRow("room, hash too long") << "!" + HASH + "A" << "";
    QTest::newRow("room, too long") << "!" + repeated("a", 300) + ":example.org" << "";
    QTest::newRow("room, non-ASCII") << "!\u00E9t\u00E9:example.org" << "";
    // room aliases
    QTest::newRow("alias") << "#room:example.org" << "a";
    QTest::newRow("alias, port") << "#room:example.org:8448" << "a";
    QTest::newRow("alias, non-ASCII localpart") << "#caf\u00E9:example.org" << "a";
    QTest::newRow("alias, space") << "#my room:example.org" << "";
    QTest::newRow("alias, no server") << "#room" << "";
    QTest::newRow("alias, empty localpart") << "#:example.org" << "";
    // The first colon splits off "b:c" as the server, and "c" is no port number.
    QTest::newRow("alias, bad port") << "#a:b:c" << "";
    // Letters outside ASCII are allowed in an alias, but not this invisible character, which
    // changes the direction in which the text is displayed.
    QTest::newRow("alias, direction override") << "#ro\u202Eom:example.org" << "";
    // The limit counts bytes: 121 two-byte letters are 242 bytes in 134 characters.
    QTest::newRow("alias, 255 bytes") << "#" + repeated("\u00E9", 121) + ":example.org" << "a";
    // 1 + 2 * 122 + 12 = 257. Each further letter adds two bytes, so this series steps over 256.
    // In characters it is only 135, which a limit on QString::size() would accept.
    QTest::newRow("alias, 257 bytes") << "#" + repeated("\u00E9", 122) + ":example.org" << "";
    // event IDs
    QTest::newRow("event, hash") << "$" + HASH << "e";
    // The standard base64 alphabet with / and + is accepted for events, unlike for rooms.
    QTest::newRow("event, version 3 hash") << "$acR1l0raoZnm60CBwAVgqbZqoO/mYU81xysh1u7XcJ+" << "e";
    // No fixed length applies to an event ID, while a room ID without a server needs its 43
    // characters.
    QTest::newRow("event, short") << "$ev1" << "e";
    QTest::newRow("event, with server") << "$abc:example.org" << "e";
    // The server is optional for an event, but once a colon is there a valid name must follow it.
    QTest::newRow("event, empty server") << "$abc:" << "";
    QTest::newRow("event, bad server") << "$abc:exa_mple.org" << "";
    QTest::newRow("event, sigil only") << "$" << "";
    QTest::newRow("event, space") << "$ab c" << "";
    QTest::newRow("event, trailing newline") << "$abc\n" << "";
    // 1 + 255 = 256 bytes; the sigil counts towards the limit.
    QTest::newRow("event, too long") << "$" + repeated("a", 255) << "";
    // server names
    QTest::newRow("server") << "example.org" << "s";
    QTest::newRow("server, localhost") << "localhost" << "s";
    QTest::newRow("server, upper case") << "Example.ORG" << "s";
    QTest::newRow("server, port") << "example.org:8448" << "s";
    QTest::newRow("server, highest port") << "example.org:65535" << "s";
    QTest::newRow("server, port 0") << "example.org:0" << "";
    QTest::newRow("server, IPv4") << "1.2.3.4" << "s";
    QTest::newRow("server, IPv6") << "[1234:5678::abcd]" << "s";
    QTest::newRow("server, IPv6 and port") << "[1234:5678::abcd]:5678" << "s";
    QTest::newRow("server, IPv6 with IPv4 tail") << "[::ffff:1.2.3.4]" << "s";
    // Without brackets the colons of the address could not be told from the one before a port.
    QTest::newRow("server, bare IPv6") << "::1" << "";
    QTest::newRow("server, empty brackets") << "[]" << "";
    // The letter a is a hex digit, so the 46 characters fail by their length alone.
    QTest::newRow("server, IPv6 longer than 45") << "[" + repeated("a", 46) + "]" << "";
    QTest::newRow("server, IPv6 empty port") << "[::1]:" << "";
    QTest::newRow("server, only a port") << ":8448" << "";
    QTest::newRow("server, space") << "exa mple.org" << "";
    QTest::newRow("server, trailing newline") << "example.org\n" << "";
    QTest::newRow("server, punycode") << "xn--bcher-kva.example" << "s";
    QTest::newRow("server, leading dot") << ".example.org" << "";
    QTest::newRow("server, dot dot") << ".." << "";
    QTest::newRow("server, slash") << "example.org/x" << "";
    QTest::newRow("server, label starting with a dash") << "-x.org" << "";
    QTest::newRow("server, label ending with a dash") << "x-.org" << "";
    QTest::newRow("server, inner hyphens") << "my-home-server.example" << "s";
    QTest::newRow("server, 63-character label") << repeated("a", 63) + ".org" << "s";
    // One character over the 63 that DNS allows for a label; the row above sits on the limit.
    QTest::newRow("server, 64-character label") << repeated("a", 64) + ".org" << "";
    QTest::newRow("server, trailing dot") << "example.org." << "";
    // Signs that carry meaning in a URL must not pass as part of a server name.
    QTest::newRow("server, query") << "x.org&limit=1000" << "";
    QTest::newRow("server, scheme") << "https://x.org" << "";
  }
  void verdicts() {
    QFETCH(QString, input);
    QFETCH(QString, kinds);
    QCOMPARE(kindsOf(input), kinds);
  }

  void parts_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("localpart"); // "-": nothing
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("user");
    QTest::newRow("user") << "@alice:example.org" << "alice" << "example.org" << true;
    QTest::newRow("historical user, port") << "@Alice:example.org:8448" << "Alice" << "example.org:8448" << true;
    QTest::newRow("user, IPv6") << "@a:[::1]:8448" << "a" << "[::1]:8448" << true;
    QTest::newRow("alias") << "#room:example.org" << "room" << "example.org" << false;
    QTest::newRow("event with server") << "$ev:hs" << "ev" << "hs" << false;
    // A valid event ID, yet nothing to split: it has no server.
    QTest::newRow("event hash") << "$" + HASH << "-" << "-" << false;
    // Room IDs are not taken apart even when they carry a server, so the result is nothing here
    // too.
    QTest::newRow("room") << "!r:example.org" << "-" << "-" << false;
    QTest::newRow("invalid user") << "@al ice:example.org" << "-" << "-" << false;
  }
  void parts() {
    QFETCH(QString, id);
    QFETCH(QString, localpart);
    QFETCH(QString, server);
    QFETCH(bool, user);
    const auto qualified = ids::parseQualified(id);
    // The dash stands in for an absent result, so no row may use it as a real localpart or server.
    QCOMPARE(qualified ? qualified->localpart : QStringLiteral("-"), localpart);
    QCOMPARE(qualified ? qualified->server : QStringLiteral("-"), server);
    const auto asUser = ids::parseUserId(id);
    QCOMPARE(asUser.has_value(), user);
    // An absent result must not be dereferenced; the line above has already checked whether one
    // was due.
    if (asUser)
      QCOMPARE(asUser->localpart, localpart);
  }
};

QTEST_APPLESS_MAIN(TestIds)
#include "test_ids.moc"
