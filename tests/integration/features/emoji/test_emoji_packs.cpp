// Custom emoji packs and recent emoji against the local homeserver. Another client (raw HTTP)
// writes the packs: a room pack in the open room, the same pack listed as a global pack, a
// sticker pack with thousands of images and broken URLs, and the personal pack; the board shows
// them in order, once each, follows their changes, and records recent emoji in account data.
#include "features/emoji/emoji_board.h"
#include "features/emoji/recent_emoji.h"
#include "matrix/client.h"
#include "support/homeserver.h"
#include "support/synced_client.h"

#include <QJsonArray>
#include <QUrl>
#include <QtTest>

using namespace hv;
using namespace hv::emoji;

namespace {
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

QStringList keys(const EmojiBoardModel &m) {
  QStringList out;
  for (const QVariant &g : m.groups())
    out << g.toMap().value(QStringLiteral("key")).toString();
  return out;
}
QStringList shortcodes(const EmojiBoardModel &m, int group) {
  QStringList out;
  for (const QVariant &v : m.groupItems(group))
    out << v.toMap().value(QStringLiteral("shortcode")).toString();
  return out;
}
} // namespace

class EmojiPacksTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();
  test::TestUser me, other;
  std::unique_ptr<matrix::Client> client;

  void putState(const QString &roomId, const QString &stateKey, const QJsonObject &content) {
    const auto r = test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/state/im.ponies.room_emotes/%2")
                                                               .arg(enc(roomId), enc(stateKey)),
                                     content, other.accessToken);
    QCOMPARE(r.status, 200);
  }
  // My other device writes account data.
  void putAccountData(const QString &type, const QJsonObject &content) {
    const auto r = test::requestJson("PUT", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/user/%1/account_data/%2").arg(enc(me.userId), type),
                                     content, me.accessToken);
    QCOMPARE(r.status, 200);
  }
private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("emme"));
    other = hs.registerUser(QStringLiteral("emother"));
    client = test::syncedClient(hs, me);
    QVERIFY2(client, "the initial sync did not complete");
  }

  void packsFromAnotherClient() {
    const QString mxc = QStringLiteral("mxc://%1/partyparrot").arg(hs.serverName());
    const QString roomId = hs.createRoom(other, QJsonObject{{"name", "Emote lab"}, {"invite", QJsonArray{me.userId}}});
    const QString spare = hs.createRoom(other, QJsonObject{{"name", "Stickers"}, {"invite", QJsonArray{me.userId}}});
    hs.join(me, roomId);
    hs.join(me, spare);
    putState(roomId, "", QJsonObject{{"pack", QJsonObject{{"display_name", "Lab pack"}}},
                                     {"images", QJsonObject{{"parrot", QJsonObject{{"url", mxc}, {"body", "Party parrot"}}},
                                                            {"broken", QJsonObject{{"url", "https://example.org/x.png"}}},
                                                            {"nourl", QJsonObject{{"body", "nothing"}}}}}});
    QJsonObject many;
    for (int i = 0; i < 1200; ++i) // as many as fit in one state event (65 KB)
      many.insert(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')),
                  QJsonObject{{"url", i % 100 == 7 ? QStringLiteral("mxc://bad server/x") : QStringLiteral("mxc://%1/s%2").arg(hs.serverName()).arg(i)}});
    putState(spare, "big", QJsonObject{{"pack", QJsonObject{{"usage", QJsonArray{"sticker"}}}}, {"images", many}});
    // The lab pack is also one of my global packs: it must show once, among the global ones.
    putAccountData(QString::fromLatin1(EMOTE_ROOMS_TYPE), QJsonObject{{"rooms", QJsonObject{{roomId, QJsonObject{{"", QJsonObject{}}}}}}});
    putAccountData(QString::fromLatin1(USER_EMOTES_TYPE),
                   QJsonObject{{"images", QJsonObject{{"mine", QJsonObject{{"url", QStringLiteral("mxc://%1/mine").arg(hs.serverName())}}}}}});

    EmojiBoardModel board;
    board.setClient(client.get());
    board.setPackRooms({roomId, spare});
    QVERIFY2(QTest::qWaitFor([&] { return keys(board).size() == 3 + EMOJI_GROUP_COUNT; }, 20000), qPrintable(keys(board).join(",")));
    const QStringList k = keys(board);
    QCOMPARE(k.at(0), QStringLiteral("recent"));
    QCOMPARE(k.at(1), QStringLiteral("pack:") + me.userId);
    QVERIFY(k.at(2).startsWith(QStringLiteral("pack:$")));
    QCOMPARE(k.at(3), QStringLiteral("People"));
    QCOMPARE(board.groups().at(1).toMap().value("label").toString(), QStringLiteral("Personal Pack"));
    QCOMPARE(board.groups().at(2).toMap().value("label").toString(), QStringLiteral("Lab pack"));
    QCOMPARE(shortcodes(board, 2), QStringList{"parrot"}); // broken and missing URLs are left out
    QVERIFY(board.groupItems(2).first().toMap().value("image").toString().startsWith("image://hvmxc/"));

    // The sticker tab: only the sticker-only pack, its good images, sorted.
    board.setTab(QStringLiteral("sticker"));
    QCOMPARE(keys(board).size(), 3); // personal and lab images have no usage: offered as stickers too
    const QStringList stickers = shortcodes(board, 2);
    QCOMPARE(stickers.size(), 1200 - 12);
    QCOMPARE(stickers.first(), QStringLiteral("s0000"));
    board.setTab(QStringLiteral("emoji"));

    // Search finds the custom emoji by its body.
    board.setQuery(QStringLiteral("party"));
    board.flushQuery();
    QVERIFY(QTest::qWaitFor([&] { return board.searching() && !board.groupItems(0).isEmpty(); }, 5000));
    QCOMPARE(board.groupItems(0).first().toMap().value("mxc").toString(), mxc);
    board.setQuery({});

    // Deleting the room pack (empty content) takes it away.
    putState(roomId, "", QJsonObject{});
    QVERIFY(QTest::qWaitFor([&] { return keys(board).size() == 2 + EMOJI_GROUP_COUNT; }, 20000));
  }

  void recentEmojiInAccountData() {
    EmojiBoardModel board;
    board.setClient(client.get());
    const QString up = QStringLiteral("\U0001F44D"), cat = QStringLiteral("\U0001F431");
    board.recordRecent(up);
    board.recordRecent(cat);
    board.recordRecent(up);
    // Shown at once, and the server's copy follows.
    QCOMPARE(board.groupItems(0).first().toMap().value("text").toString(), up);
    const QString url = hs.baseUrl() + QStringLiteral("/_matrix/client/v3/user/%1/account_data/%2").arg(enc(me.userId), QString::fromLatin1(RECENT_EMOJI_TYPE));
    QVERIFY(QTest::qWaitFor([&] {
      return recentEntries(test::requestJson("GET", url, {}, me.accessToken).body) ==
             (QList<QPair<QString, int>>{{up, 2}, {cat, 1}});
    }, 10000));
    // A second board of the same account reads it back from sync.
    QVERIFY(QTest::qWaitFor([&] { return !client->accountData(QString::fromLatin1(RECENT_EMOJI_TYPE)).isEmpty(); }, 20000));
    EmojiBoardModel again;
    again.setClient(client.get());
    QVERIFY(QTest::qWaitFor([&] { return again.groupItems(0).size() == 2; }, 20000));
    QCOMPARE(again.groupItems(0).at(1).toMap().value("text").toString(), cat);
  }
};

QTEST_GUILESS_MAIN(EmojiPacksTest)
#include "test_emoji_packs.moc"
