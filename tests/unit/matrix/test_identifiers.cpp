// The room ID grammar: what a server or a link may name as a room.
#include "matrix/identifiers.h"

#include <QTest>

// Runs single strings through isValidRoomId and compares the yes or no with the table. Two shapes
// pass: an opaque part with a server name, and a bare hash of 43 characters without a server.
class TestIdentifiers : public QObject {
  Q_OBJECT
private slots:
  void roomIds_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("classic") << QStringLiteral("!abcdefghijklmnopqr:example.org") << true;
    QTest::newRow("port") << QStringLiteral("!abc:example.org:8448") << true;
    QTest::newRow("ipv4") << QStringLiteral("!abc:127.0.0.1:8008") << true;
    QTest::newRow("ipv6") << QStringLiteral("!abc:[::1]:8448") << true;
    QTest::newRow("localhost") << QStringLiteral("!OGEhHVWSdvArJzumhm:localhost") << true;
    // replace(5, 2, ...) swaps two characters for two, so the hash keeps its 43 characters while
    // gaining the two URL-safe base64 signs.
    QTest::newRow("version 12 hash") << QStringLiteral("!") + QString(43, QLatin1Char('A')).replace(5, 2, QStringLiteral("-_")) << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("sigil only") << QStringLiteral("!") << false;
    // A server without a dot is fine, as the localhost row shows, so it is the opaque part that
    // gets this refused.
    QTest::newRow("path traversal") << QStringLiteral("!../../../etc/passwd:fake") << false;
    QTest::newRow("dot dot opaque") << QStringLiteral("!..:example.org") << false;
    QTest::newRow("wrong sigil") << QStringLiteral("#room:example.org") << false;
    QTest::newRow("user id") << QStringLiteral("@alice:example.org") << false;
    QTest::newRow("no opaque part") << QStringLiteral("!:example.org") << false;
    QTest::newRow("no server") << QStringLiteral("!abc:") << false;
    QTest::newRow("space") << QStringLiteral("!a b:example.org") << false;
    QTest::newRow("newline") << QStringLiteral("!ab\n:example.org") << false;
    QTest::newRow("quote") << QStringLiteral("!a'b:example.org") << false;
    QTest::newRow("percent") << QStringLiteral("!a%2f:example.org") << false;
    QTest::newRow("bad server") << QStringLiteral("!abc:exa_mple.org") << false;
    QTest::newRow("bad port") << QStringLiteral("!abc:example.org:80a") << false;
    QTest::newRow("short hash") << QStringLiteral("!abcdef") << false;
    // 42 letters and the slash make 43, so the length is right and only the character is wrong.
    QTest::newRow("hash with slash") << QStringLiteral("!") + QString(42, QLatin1Char('A')) + QStringLiteral("/") << false;
    // 1 + 300 + 12 = 313 bytes, above the 255 that Matrix allows.
    QTest::newRow("too long") << QStringLiteral("!") + QString(300, QLatin1Char('a')) + QStringLiteral(":example.org") << false;
    QTest::newRow("non-ascii") << QStringLiteral("!\u00E9t\u00E9:example.org") << false;
  }
  void roomIds() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(hv::matrix::isValidRoomId(id), valid);
  }
};

// The check needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestIdentifiers)
#include "test_identifiers.moc"
