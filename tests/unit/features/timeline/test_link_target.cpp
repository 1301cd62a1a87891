// Where a clicked link in a message leads: permalinks of the own link host and of the public form
// stay inside the program (with what they name), other allowed links go to the browser, and
// relative or refused ones go nowhere.
#include "features/richtext/formatted_body.h"
#include "features/richtext/permalink.h"
#include "features/timeline/inline_html.h"
#include "features/timeline/row_content.h"

#include <QRegularExpression>

#include <QSignalSpy>
#include <QtTest>

using namespace hv;
using namespace hv::timeline;

// Checks links at three levels: the classification alone, a permalink sent through the formatted
// body, the drawn markup and back into the classification, and the opening of a link with its
// signal. All of them depend on the own link host, which is set once at the start.
class LinkTargetTest : public QObject {
  Q_OBJECT
private slots:
  // QtTest runs this once before the first test. The host is shared state of the richtext code,
  // and each row with link.halvion.test depends on it.
  void initTestCase() { richtext::setOwnLinkHost(QStringLiteral("https://link.halvion.test")); }

  void destinations_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("id"); // user ID, or room ID/alias
    QTest::addColumn<QString>("eventId");
    // Kept as int so that the enum needs no registration as a table type.
    const int inApp = int(LinkDestination::InApp), browser = int(LinkDestination::Browser),
              nowhere = int(LinkDestination::Nowhere);
    QTest::newRow("own user") << "https://link.halvion.test/@anna:hs.org" << inApp << "user" << "@anna:hs.org" << "";
    // The via parameter is routing help and not part of the room ID, so the expected ID ends
    // before the question mark.
    QTest::newRow("own room") << "https://link.halvion.test/!room:hs.org?via=hs.org" << inApp << "room" << "!room:hs.org" << "";
    QTest::newRow("own event") << "https://link.halvion.test/!room:hs.org/$ev1" << inApp << "event" << "!room:hs.org" << "$ev1";
    // Room IDs may come without a colon and server name, so the parser must not insist on one.
    QTest::newRow("room without server part") << "https://link.halvion.test/!PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ" << inApp
                                              << "room" << "!PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ" << "";
    // The # of an alias has to be written as %23 in a path, where a bare one would start the
    // fragment; the result holds it decoded.
    QTest::newRow("encoded alias") << "https://link.halvion.test/%23lounge:hs.org" << inApp << "room" << "#lounge:hs.org" << "";
    QTest::newRow("public form") << "https://matrix.to/#/@bob:hs.org" << inApp << "user" << "@bob:hs.org" << "";
    QTest::newRow("web page") << "https://example.org/page" << browser << "" << "" << "";
    // The own host alone does not make a permalink. A path that names no user, room or event is an
    // ordinary page.
    QTest::newRow("own host, not a permalink") << "https://link.halvion.test/about/us" << browser << "" << "" << "";
    QTest::newRow("script") << "javascript:alert(1)" << nowhere << "" << "" << "";
    QTest::newRow("relative") << "/im/room" << nowhere << "" << "" << "";
    QTest::newRow("fragment") << "#top" << nowhere << "" << "" << "";
  }
  void destinations() {
    QFETCH(QString, href);
    QFETCH(int, destination);
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(QString, eventId);
    const LinkTarget t = classifyLink(href);
    QCOMPARE(int(t.destination), destination);
    // The remaining columns describe a mention, which exists only for links that stay inside the
    // program.
    if (destination != int(LinkDestination::InApp)) {
      QVERIFY(!t.mention);
      return;
    }
    QVERIFY(t.mention);
    const QVariantMap v = mentionToVariant(*t.mention);
    QCOMPARE(v.value("kind").toString(), kind);
    // Users and rooms are stored under different keys. An event link also reads roomIdOrAlias,
    // since its ID column names the room.
    QCOMPARE(kind == "user" ? v.value("userId").toString() : v.value("roomIdOrAlias").toString(), id);
    QCOMPARE(v.value("eventId").toString(), eventId);
  }

  // A permalink in a message is drawn as a pill; the pill's anchor leads to what it names (an
  // empty anchor, as pills had, takes no click at all).
  void drawnPillLinksToItsTarget_data() {
    QTest::addColumn<QString>("href");
    QTest::newRow("user") << "https://matrix.to/#/@anna:hs.org";
    QTest::newRow("room with via") << "https://matrix.to/#/!room:hs.org?via=hs.org&via=other.org";
    QTest::newRow("room without server part") << "https://link.halvion.test/!PxTaULq09DTx6NhWjH5nHa7I6eslaaKwThNtmLVCavQ";
    QTest::newRow("alias") << "https://matrix.to/#/%23lounge:hs.org";
    QTest::newRow("event") << "https://link.halvion.test/!room:hs.org/$ev1";
  }
  // Follows a link the whole way round: message HTML to blocks, blocks to drawn markup, then the
  // anchor found there back through classifyLink, as a click would.
  void drawnPillLinksToItsTarget() {
    QFETCH(QString, href);
    const auto body = richtext::buildFormattedBody(QStringLiteral("see <a href=\"%1\">there</a>").arg(href));
    const QVariantList blocks = blocksToVariant(body, nullptr);
    QCOMPARE(blocks.size(), 1);
    const QString html = runsToHtml(blocks.at(0).toMap().value("runs").toList(), InlinePalette{}, {});
    const auto anchor = QRegularExpression(QStringLiteral("<a href=\"([^\"]*)\"")).match(html);
    QVERIFY2(anchor.hasMatch(), qPrintable(html));
    // The address stands escaped in the attribute. The row with two via parameters contains an &,
    // which must be restored before the link is read.
    const QString drawn = anchor.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QVERIFY2(!drawn.isEmpty(), qPrintable(html));
    const LinkTarget t = classifyLink(drawn);
    QCOMPARE(int(t.destination), int(LinkDestination::InApp));
    // Compares the whole mention and not just its ID. The original is decoded first because the
    // alias row is written with %23.
    QCOMPARE(*t.mention, *richtext::parseMention(QUrl::fromPercentEncoding(href.toUtf8())));
  }

  // A permalink is announced to the main screen and never handed to the browser.
  void permalinkIsAnnounced() {
    TimelineText text;
    QSignalSpy spy(&text, &TimelineText::internalLinkRequested);
    QVERIFY(text.openLink(QStringLiteral("https://link.halvion.test/!room:hs.org/$ev1")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toMap().value("eventId").toString(), QStringLiteral("$ev1"));
    // A link that leads nowhere is refused with false, and the count below shows that it sends no
    // signal either.
    QVERIFY(!text.openLink(QStringLiteral("/relative")));
    QCOMPARE(spy.count(), 1);
  }
};

QTEST_GUILESS_MAIN(LinkTargetTest)
#include "test_link_target.moc"
