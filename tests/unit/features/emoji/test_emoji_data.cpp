// The emoji catalogue (groups, the two shortcode sets, what is left out, the bundled data and a
// data file that does not load), recent emoji, image packs (usages, deleted packs, broken
// URLs, avatars) and the board's search over the bundled catalogue.
#include "features/emoji/emoji_board.h"
#include "features/emoji/emoji_catalogue.h"
#include "features/emoji/image_packs.h"
#include "features/emoji/recent_emoji.h"

#include "emoji_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

using namespace hv::emoji;

namespace {
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

QStringList searchTexts(const EmojiBoardModel &m) {
  QStringList out;
  for (const QVariant &v : m.groupItems(0))
    out << v.toMap().value(QStringLiteral("text")).toString();
  return out;
}

QStringList runSearch(EmojiBoardModel &m, const QString &query) {
  m.setQuery(query);
  m.flushQuery();
  // The search runs in slices; it is done once the results group holds its final answer.
  QTest::qWait(0);
  for (int i = 0; i < 100 && m.groups().size() != 1; ++i)
    QTest::qWait(5);
  QTest::qWait(20);
  return searchTexts(m);
}
} // namespace

class TestEmojiData : public QObject {
  Q_OBJECT
private slots:
  void groupsFromDataSet_data() {
    QTest::addColumn<int>("dataSetGroup"); // -1: none given
    QTest::addColumn<QString>("group");    // "": left out
    QTest::newRow("smileys") << 0 << "People";
    QTest::newRow("people") << 1 << "People";
    QTest::newRow("skin-tone components") << 2 << "";
    QTest::newRow("animals") << 3 << "Nature";
    QTest::newRow("food") << 4 << "Food";
    QTest::newRow("travel") << 5 << "Travel";
    QTest::newRow("activities") << 6 << "Activity";
    QTest::newRow("objects") << 7 << "Object";
    QTest::newRow("symbols") << 8 << "Symbol";
    QTest::newRow("none given") << -1 << "Symbol";
    QTest::newRow("flags") << 9 << "Flag";
    QTest::newRow("unknown") << 10 << "";
  }
  void groupsFromDataSet() {
    QFETCH(int, dataSetGroup);
    QFETCH(QString, group);
    const auto g = groupFromDataSet(dataSetGroup < 0 ? std::nullopt : std::optional<int>(dataSetGroup));
    QCOMPARE(g ? groupName(*g) : QString(), group);
  }

  void shortcodeSets() {
    const auto c = EmojiCatalogue::fromJson(json(fx::TWO_SHORTCODE_SETS));
    QVERIFY(c.error().isEmpty());
    QCOMPARE(c.emoji().size(), 4); // C has no shortcode, D is a skin-tone component, G is too new, junk is skipped
    const IEmoji *a = c.byUnicode("A");
    QVERIFY(a);
    QCOMPARE(a->shortcodes, (QStringList{"a1", "a2"})); // the first set that lists it wins
    QCOMPARE(a->shortcode, QStringLiteral("a1"));
    QCOMPARE(c.byUnicode("B")->shortcodes, QStringList{"b1"});
    QCOMPARE(c.byShortcode("f1")->unicode, QStringLiteral("F"));
    QVERIFY(!c.byShortcode("g1"));
    QCOMPARE(c.byUnicode("E")->group, EmojiGroupId::Symbol);
    QCOMPARE(c.groups()[size_t(EmojiGroupId::Symbol)].emoji.size(), 2);
    QCOMPARE(EmojiCatalogue::searchTexts(*a), (QStringList{":a1:", "first", "a1", "a2"}));
  }

  void bundledCatalogue() {
    const EmojiCatalogue &c = EmojiCatalogue::bundled();
    QVERIFY2(c.error().isEmpty(), qPrintable(c.error()));
    QVERIFY(c.emoji().size() > 1500);
    const IEmoji *smile = c.byUnicode(QStringLiteral("\U0001F642"));
    QVERIFY(smile);
    QCOMPARE(smile->shortcode, QStringLiteral("slight_smile"));
    QVERIFY(c.byShortcode(QStringLiteral("thumbsup")));
    // Groups are in the board's order and every one has emoji.
    for (int i = 0; i < EMOJI_GROUP_COUNT; ++i) {
      QCOMPARE(int(c.groups()[size_t(i)].id), i);
      QVERIFY(!c.groups()[size_t(i)].emoji.isEmpty());
    }
    QCOMPARE(c.groups()[0].labelKey, QStringLiteral("emotions.group_people"));
    // No skin-tone modifier stands alone in the catalogue.
    QVERIFY(!c.byUnicode(QStringLiteral("\U0001F3FB")));
    // Nor one the emoji font cannot draw (Emoji 16.0).
    QVERIFY(!c.byShortcode(QStringLiteral("face_with_bags_under_eyes")));
  }

  void dataFileThatFailsToLoad_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"emoji\": [[");
    QTest::newRow("not an object") << QByteArray("[1,2]");
    QTest::newRow("no emoji") << QByteArray("{\"emoji\": [], \"shortcodes\": []}");
  }
  void dataFileThatFailsToLoad() {
    QFETCH(QByteArray, bytes);
    QTemporaryFile f;
    QVERIFY(f.open());
    if (!bytes.isEmpty())
      f.write(bytes);
    f.close();
    const auto c = EmojiCatalogue::fromFile(bytes.isEmpty() ? f.fileName() + "-gone" : f.fileName());
    QVERIFY(c.isEmpty());
    QVERIFY(!c.error().isEmpty());
    for (const EmojiGroup &g : c.groups())
      QVERIFY(g.emoji.isEmpty());
  }

  void recentEmoji() {
    const EmojiCatalogue &c = EmojiCatalogue::bundled();
    const QString up = QStringLiteral("\U0001F44D"), heart = QStringLiteral("\u2764\uFE0F"), cat = QStringLiteral("\U0001F431");
    QJsonObject content{{"recent_emoji", QJsonArray{QJsonArray{up, 1}, QJsonArray{"not-an-emoji", 9},
                                                    QJsonArray{cat, 5}, "junk", QJsonArray{heart, 5}}}};
    // Most used first, equal counts in stored order, unknown text skipped, limit applied.
    auto list = recentEmojis(content, 2, c);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0]->unicode, cat);
    QCOMPARE(list[1]->unicode, heart);
    // Using one again moves it to the front and raises its count.
    const QJsonObject after = withRecentEmoji(content, up);
    const auto entries = recentEntries(after);
    QCOMPARE(entries.first(), (QPair<QString, int>{up, 2}));
    QCOMPARE(entries.size(), 4); // the malformed entry is dropped, nothing is duplicated
    QCOMPARE(recentEntries(withRecentEmoji({}, cat)), (QList<QPair<QString, int>>{{cat, 1}}));
    // Never more than 100 entries; the oldest fall off.
    QJsonObject big;
    for (int i = 0; i < 120; ++i)
      big = withRecentEmoji(big, QString::number(i));
    const auto capped = recentEntries(big);
    QCOMPARE(capped.size(), RECENT_EMOJI_MAX);
    QCOMPARE(capped.first().first, QStringLiteral("119"));
    QCOMPARE(capped.last().first, QStringLiteral("20"));
  }

  void packUsages_data() {
    QTest::addColumn<QString>("packUsage");  // JSON array or ""
    QTest::addColumn<QString>("imageUsage"); // JSON array or ""
    QTest::addColumn<bool>("emoticon");
    QTest::addColumn<bool>("sticker");
    QTest::newRow("nothing anywhere: both") << "" << "" << true << true;
    QTest::newRow("pack says sticker") << "[\"sticker\"]" << "" << false << true;
    QTest::newRow("image overrides pack") << "[\"sticker\"]" << "[\"emoticon\"]" << true << false;
    QTest::newRow("unknown values ignored") << "[\"banner\"]" << "[\"badge\"]" << true << true;
    QTest::newRow("image lists both") << "" << "[\"emoticon\",\"sticker\"]" << true << true;
  }
  void packUsages() {
    QFETCH(QString, packUsage);
    QFETCH(QString, imageUsage);
    QFETCH(bool, emoticon);
    QFETCH(bool, sticker);
    QJsonObject image{{"url", "mxc://example.org/abc"}};
    if (!imageUsage.isEmpty())
      image.insert("usage", QJsonDocument::fromJson(imageUsage.toUtf8()).array());
    QJsonObject pack{{"display_name", "P"}};
    if (!packUsage.isEmpty())
      pack.insert("usage", QJsonDocument::fromJson(packUsage.toUtf8()).array());
    const ImagePack p = parsePack("@u:x", QJsonObject{{"pack", pack}, {"images", QJsonObject{{"wave", image}}}});
    QCOMPARE(p.hasUsage(ImageUsage::Emoticon), emoticon);
    QCOMPARE(p.hasUsage(ImageUsage::Sticker), sticker);
  }

  void packContents() {
    // Neither `pack` nor `images`: deleted.
    QVERIFY(parsePack("x", json(fx::DELETED_PACK)).deleted);
    QVERIFY(!parsePack("x", json(fx::EMPTY_PACK)).deleted);
    const ImagePack p = parsePack("x", json(fx::BROKEN_URLS));
    QStringList codes;
    for (const PackImage &i : p.images)
      codes << i.shortcode;
    QCOMPARE(codes, (QStringList{"alpha", "zeta"})); // broken URLs left out, sorted by shortcode
    QCOMPARE(p.images[1].body, QStringLiteral("Zeta"));
    // A non-mxc avatar is no avatar: the first image of the usage stands in.
    QCOMPARE(p.avatarFor(ImageUsage::Emoticon), QStringLiteral("mxc://example.org/a"));
    const ImagePack withAvatar = parsePack("x", json(fx::AVATAR_ONLY));
    QCOMPARE(withAvatar.avatarFor(ImageUsage::Sticker), QStringLiteral("mxc://example.org/av"));
  }

  void thousandsOfImages() {
    QJsonObject images;
    for (int i = 0; i < 5000; ++i)
      images.insert(QStringLiteral("img%1").arg(i, 5, 10, QLatin1Char('0')),
                    QJsonObject{{"url", QStringLiteral("mxc://example.org/m%1").arg(i)}});
    const ImagePack p = parsePack("x", QJsonObject{{"images", images}});
    QCOMPARE(p.images.size(), 5000);
    QCOMPARE(p.images.first().shortcode, QStringLiteral("img00000"));
  }

  void boardSearch() {
    EmojiBoardModel m;
    QCOMPARE(m.groups().size(), 1 + EMOJI_GROUP_COUNT); // recent, then the eight Unicode groups
    QCOMPARE(m.groups().first().toMap().value("key").toString(), QStringLiteral("recent"));
    QSignalSpy started(&m, &EmojiBoardModel::searchStarted);
    // Labels find both thumbs; spaces in the query count as absent.
    for (const QString &q : {QStringLiteral("thumbs"), QStringLiteral("thu mbs")}) {
      const QStringList found = runSearch(m, q);
      QVERIFY2(found.contains(QStringLiteral("\U0001F44D")), qPrintable(q));
      QVERIFY2(found.contains(QStringLiteral("\U0001F44E")), qPrintable(q));
      QVERIFY(m.searching());
    }
    QCOMPARE(started.count(), 2);
    // A shortcode between colons, and the results capped at 100 shown.
    QVERIFY(runSearch(m, QStringLiteral(":slight_smile:")).contains(QStringLiteral("\U0001F642")));
    QCOMPARE(runSearch(m, QStringLiteral("e")).size(), SEARCH_SHOWN);
    QVERIFY(runSearch(m, QStringLiteral("zzqqxx")).isEmpty());
    QCOMPARE(m.groups().first().toMap().value("kind").toString(), QStringLiteral("search"));
    // An empty query ends the search at once and brings the groups back.
    m.setQuery(QStringLiteral("  "));
    QVERIFY(!m.searching());
    QCOMPARE(m.groups().size(), 1 + EMOJI_GROUP_COUNT);
    // At most 50 characters are searched.
    m.setQuery(QString(80, QLatin1Char('a')));
    m.flushQuery();
    QCOMPARE(m.query().size(), SEARCH_QUERY_MAX);
  }
};

QTEST_GUILESS_MAIN(TestEmojiData)
#include "test_emoji_data.moc"
