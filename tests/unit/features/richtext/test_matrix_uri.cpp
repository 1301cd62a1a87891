// matrix: URIs and the other links the desktop hands over: what each names, and the ones that
// name nothing.
#include "features/richtext/matrix_uri.h"

#include <QtTest>

using namespace hv::richtext;

// The data table stores its cells by meta-type, so the optional is declared to Qt here, outside
// any namespace and ahead of its first use as a column type.
Q_DECLARE_METATYPE(std::optional<MentionRef>)

namespace {
// The members are filled by position: kind, user ID, room ID or alias, event ID, via servers.
// Slots a kind does not use stay empty, and a stray value there would fail the whole-value
// comparison in parse().
std::optional<MentionRef> userRef(const QString &id) { return MentionRef{MentionKind::User, id, {}, {}, {}}; }
std::optional<MentionRef> roomRef(const QString &id, QStringList via = {}) {
  return MentionRef{MentionKind::Room, {}, id, {}, via};
}
std::optional<MentionRef> eventRef(const QString &roomId, const QString &eventId, QStringList via = {}) {
  return MentionRef{MentionKind::Event, {}, roomId, eventId, via};
}
} // namespace

class MatrixUriTest : public QObject {
  Q_OBJECT
private slots:
  void parse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<std::optional<MentionRef>>("expected");
    // The URI spells the kind as a word where the ID has a sigil: u gives @, r gives #, roomid
    // gives ! and e gives $.
    QTest::newRow("user") << "matrix:u/alice:example.org" << userRef("@alice:example.org");
    QTest::newRow("user, with an action") << "matrix:u/alice:example.org?action=chat" << userRef("@alice:example.org");
    QTest::newRow("alias") << "matrix:r/lounge:example.org" << roomRef("#lounge:example.org");
    // Each repeated via adds one server, and the list must keep the order of the link.
    QTest::newRow("room ID with via") << "matrix:roomid/abc:example.org?via=example.org&via=other.net"
                                      << roomRef("!abc:example.org", {"example.org", "other.net"});
    QTest::newRow("event") << "matrix:roomid/abc:example.org/e/ev1?via=example.org"
                           << eventRef("!abc:example.org", "$ev1", {"example.org"});
    QTest::newRow("authority is skipped") << "matrix://example.org/r/lounge:example.org" << roomRef("#lounge:example.org");
    // %C3%A9 is the two-byte UTF-8 form of é, so the bytes must be decoded together into one
    // character.
    QTest::newRow("percent-encoded") << "matrix:r/caf%C3%A9:example.org" << roomRef(QString::fromUtf8("#café:example.org"));
    QTest::newRow("upper-case scheme") << "MATRIX:u/alice:example.org" << userRef("@alice:example.org");
    QTest::newRow("unknown kind") << "matrix:g/group:example.org" << std::optional<MentionRef>();
    // The whole link is refused here; it does not fall back to naming just alice.
    QTest::newRow("event after a user") << "matrix:u/alice:example.org/e/ev1" << std::optional<MentionRef>();
    QTest::newRow("no server") << "matrix:u/alice" << std::optional<MentionRef>();
    QTest::newRow("other segment") << "matrix:roomid/abc:example.org/x/ev1" << std::optional<MentionRef>();
    QTest::newRow("empty") << "matrix:" << std::optional<MentionRef>();
    QTest::newRow("public permalink") << "https://matrix.to/#/@bob:example.org" << userRef("@bob:example.org");
    // This row depends on the host that parse() passes in, link.test; the ID follows the host
    // directly, without "#/".
    QTest::newRow("own link host") << "https://link.test/@bob:example.org" << userRef("@bob:example.org");
    QTest::newRow("another site") << "https://example.org/#/@bob:example.org" << std::optional<MentionRef>();
    QTest::newRow("a file") << "file:///etc/passwd" << std::optional<MentionRef>();
  }
  void parse() {
    QFETCH(QString, link);
    QFETCH(std::optional<MentionRef>, expected);
    const auto got = parseExternalLink(link, QStringLiteral("link.test"));
    // Presence is compared first: QCOMPARE leaves the function on a mismatch, so both optionals
    // hold a value when they are dereferenced below.
    QCOMPARE(got.has_value(), expected.has_value());
    if (expected)
      QCOMPARE(*got, *expected);
  }
};

QTEST_GUILESS_MAIN(MatrixUriTest)
#include "test_matrix_uri.moc"
