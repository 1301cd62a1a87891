/*
 * Checks how mxc addresses turn into homeserver, avatar and image-provider URLs, and that
 * malformed ones give no URL. It also covers the detection of authenticated media support, display
 * sizes and the media details derived from a message. The tests call the functions with literal
 * values and touch no network. Most come in pairs: the slot ending in _data fills a table, and the
 * slot of the same name runs once for each row. Image-provider URLs are also parsed back, so
 * building and parsing have to agree.
 */
#include "features/media/media_loader.h"
#include "features/media/media_url.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv::media;

class TestMediaUrl : public QObject {
  Q_OBJECT
private slots:
  void mxcToHttp_data() {
    QTest::addColumn<QString>("mxc");
    QTest::addColumn<bool>("authenticated");
    // A negative number stands for "not asked for", so that a plain double column can express an
    // unset size.
    QTest::addColumn<double>("width"); // < 0: none
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("expected"); // empty: no URL
    const QString hs = QStringLiteral("https://hs.example");
    // The authenticated form carries allow_redirect=true, which the legacy form in the next row
    // lacks.
    QTest::newRow("auth download") << "mxc://example.org/abc_-9" << true << -1.0 << -1.0 << ""
                                   << hs + "/_matrix/client/v1/media/download/example.org/abc_-9?allow_redirect=true";
    QTest::newRow("legacy download") << "mxc://example.org/abc" << false << -1.0 << -1.0 << ""
                                     << hs + "/_matrix/media/v3/download/example.org/abc";
    // Sizes go to the nearest whole pixel: 39.6 and 40.4 both become 40.
    QTest::newRow("auth thumbnail rounded") << "mxc://example.org/abc" << true << 39.6 << 40.4 << "crop"
                                            << hs + "/_matrix/client/v1/media/thumbnail/example.org/abc?width=40&height=40&method=crop&allow_redirect=true";
    QTest::newRow("legacy thumbnail") << "mxc://example.org/abc" << false << 320.0 << 320.0 << "scale"
                                      << hs + "/_matrix/media/v3/thumbnail/example.org/abc?width=320&height=320&method=scale";
    // Any part of a thumbnail request is enough to leave the download path; sizes that were not
    // given are left out of the query.
    QTest::newRow("method alone asks for thumbnail") << "mxc://example.org/abc" << false << -1.0 << -1.0 << "crop"
                                                     << hs + "/_matrix/media/v3/thumbnail/example.org/abc?method=crop";
    QTest::newRow("port and ipv4") << "mxc://10.0.0.1:8448/x" << false << -1.0 << -1.0 << ""
                                   << hs + "/_matrix/media/v3/download/10.0.0.1:8448/x";
    // The colons inside the brackets belong to the address, so just the part after the closing
    // bracket is the port.
    QTest::newRow("ipv6 literal") << "mxc://[::1]:8008/x" << false << -1.0 << -1.0 << ""
                                  << hs + "/_matrix/media/v3/download/[::1]:8008/x";
    // From here on the rows are refusals: the expected text is empty because no URL may be
    // produced.
    QTest::newRow("http link is not passed through") << "https://evil.example/a.png" << true << -1.0 << -1.0 << "" << "";
    QTest::newRow("extra path segment") << "mxc://example.org/abc/def" << true << -1.0 << -1.0 << "" << "";
    // A percent sign is not allowed in a media id, so an encoded slash cannot smuggle in another
    // path segment.
    QTest::newRow("traversal in id") << "mxc://example.org/..%2f" << true << -1.0 << -1.0 << "" << "";
    QTest::newRow("query in id") << "mxc://example.org/abc?x=1" << true << -1.0 << -1.0 << "" << "";
    QTest::newRow("bad server chars") << "mxc://exa mple.org/abc" << true << -1.0 << -1.0 << "" << "";
    // In a URL, text before "@" is user information, so "example.org@evil" would really name the
    // host "evil".
    QTest::newRow("server with path") << "mxc://example.org@evil/abc" << true << -1.0 << -1.0 << "" << "";
    // Ports end at 65535, so five digits alone do not make a valid one.
    QTest::newRow("bad port") << "mxc://example.org:99999/abc" << true << -1.0 << -1.0 << "" << "";
    QTest::newRow("empty id") << "mxc://example.org/" << true << -1.0 << -1.0 << "" << "";
    QTest::newRow("no server") << "mxc:///abc" << true << -1.0 << -1.0 << "" << "";
  }
  void mxcToHttp() {
    QFETCH(QString, mxc);
    QFETCH(bool, authenticated);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, method);
    QFETCH(QString, expected);
    ThumbnailRequest t;
    // Left unset when negative; a 0 would count as a requested size.
    if (width >= 0)
      t.width = width;
    if (height >= 0)
      t.height = height;
    t.method = method;
    // The homeserver is passed with a trailing slash while the expected URLs have a single one, so
    // the slash must not be doubled.
    const auto url = mxcUrlToHttp(QStringLiteral("https://hs.example/"), mxc, authenticated, t);
    // A refusal is turned into an empty string to match the table's empty column.
    QCOMPARE(url.value_or(QString()), expected);
  }

  void avatarHelpers() {
    const QString hs = QStringLiteral("https://hs.example");
    // The requested size is in device pixels: 40 at a ratio of 1.5 gives 60.
    QCOMPARE(avatarUrlFromMxc(QStringLiteral("mxc://s.org/a"), 40, hs, 1.5).value_or(QString()),
             hs + "/_matrix/client/v1/media/thumbnail/s.org/a?width=60&height=60&method=crop&allow_redirect=true");
    // Rounded down, as the drawn size is.
    QCOMPARE(avatarUrlFromMxc(QStringLiteral("mxc://s.org/a"), 33, hs, 1.25).value_or(QString()),
             hs + "/_matrix/client/v1/media/thumbnail/s.org/a?width=41&height=41&method=crop&allow_redirect=true");
    // The direct form asks the media's own server over https, with its port kept, instead of the
    // homeserver; 32 at a ratio of 2 gives 64.
    QCOMPARE(avatarUrlFromMxcDirect(QStringLiteral("mxc://far.org:8448/a"), 32, 2).value_or(QString()),
             QStringLiteral("https://far.org:8448/_matrix/media/v3/thumbnail/far.org:8448/a?width=64&height=64&method=crop&allow_redirect=true"));
    QVERIFY(!avatarUrlFromMxc(QString(), 40, hs).has_value());
    QVERIFY(!avatarUrlFromMxcDirect(QStringLiteral("mxc://bad host/a"), 40).has_value());
    // With no flag passed, the authenticated download path is the one used.
    const auto media = mediaFromMxc(QStringLiteral("mxc://s.org/a"), hs);
    QVERIFY(media.has_value());
    QCOMPARE(media->srcHttp(), hs + "/_matrix/client/v1/media/download/s.org/a?allow_redirect=true");
    QVERIFY(!mediaFromMxc(QStringLiteral("mxc://s.org/a/b"), hs).has_value());
  }

  // What an Avatar view loads for its source.
  void avatarImageUrl_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QString>("expected");
    // The first arg() fills %1 and the next fills both places of %2, so width and height are
    // equal.
    const QString thumb = "https://hs.example/_matrix/client/v1/media/thumbnail/%1?width=%2&height=%2&method=crop&allow_redirect=true";
    QTest::newRow("mxc at 1x") << "mxc://s.org/pic" << 1.0 << thumb.arg("s.org/pic").arg(32);
    QTest::newRow("mxc at 2x") << "mxc://s.org/pic" << 2.0 << thumb.arg("s.org/pic").arg(64);
    QTest::newRow("mxc with port") << "mxc://s.org:8448/pic" << 1.5 << thumb.arg("s.org:8448/pic").arg(48);
    // A ratio of 0 would ask for a thumbnail of size 0; it is treated as 1 and gives 32.
    QTest::newRow("no ratio counts as 1x") << "mxc://s.org/pic" << 0.0 << thumb.arg("s.org/pic").arg(32);
    QTest::newRow("malformed mxc") << "mxc://s.org/a/b" << 1.0 << "";
    // Addresses that are not mxc pass unchanged if their scheme is accepted; the javascript row
    // shows that others give an empty string.
    QTest::newRow("web address passes") << "https://cdn.example/a.png" << 1.0 << "https://cdn.example/a.png";
    QTest::newRow("image provider passes") << "image://hvmedia/3" << 1.0 << "image://hvmedia/3";
    QTest::newRow("javascript refused") << "javascript:alert(1)" << 1.0 << "";
    QTest::newRow("empty") << "" << 1.0 << "";
  }
  void avatarImageUrl() {
    QFETCH(QString, source);
    QFETCH(double, dpr);
    QFETCH(QString, expected);
    // The view size is fixed at 32, so the expected sizes are 32 times the ratio, as in 32 * 1.5 =
    // 48.
    QCOMPARE(hv::media::avatarImageUrl(source, 32, QStringLiteral("https://hs.example"), dpr), expected);
  }

  void inlineImages_data() {
    QTest::addColumn<QString>("mxc");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<QString>("url");
    QTest::newRow("image box") << "mxc://s.org/abc_1" << QSize(296, 400) << "image://hvmxc/s.org/abc_1?fit=296x400";
    // A zero side is written out as 0 and has to come back as 0, so the parser must accept it.
    QTest::newRow("emoticon height only") << "mxc://s.org/e" << QSize(0, 36) << "image://hvmxc/s.org/e?fit=0x36";
    // The port's colon is percent-encoded within the provider id and decoded again by the parser;
    // the next row does the same with brackets.
    QTest::newRow("server with port") << "mxc://s.org:8448/e" << QSize(10, 10) << "image://hvmxc/s.org%3A8448/e?fit=10x10";
    QTest::newRow("ipv6 server") << "mxc://[::1]:8448/e" << QSize(10, 10) << "image://hvmxc/%5B%3A%3A1%5D%3A8448/e?fit=10x10";
    QTest::newRow("not mxc") << "https://x.example/a.png" << QSize(10, 10) << "";
    QTest::newRow("path in media id") << "mxc://s.org/../etc" << QSize(10, 10) << "";
  }
  void inlineImages() {
    QFETCH(QString, mxc);
    QFETCH(QSize, fit);
    QFETCH(QString, url);
    QCOMPARE(hv::media::inlineImageUrl(mxc, fit), url);
    // Refused addresses have no id to parse back.
    if (url.isEmpty())
      return;
    // The parser takes the part after the provider's name, so the prefix is cut off first.
    const auto back = hv::media::parseInlineImageId(url.mid(QStringLiteral("image://hvmxc/").size()));
    QVERIFY(back);
    QCOMPARE(back->mxc, mxc);
    QCOMPARE(back->fit, fit);
  }
  void avatarProviderUrls() {
    using hv::media::AvatarShape;
    QCOMPARE(hv::media::avatarProviderUrl("mxc://s.org/a", 64, AvatarShape::Circle), QStringLiteral("image://hvmxc/s.org/a?fit=64x64&avatar=circle"));
    // The direct flag appears in the query just when it is set; the circle above has none.
    QCOMPARE(hv::media::avatarProviderUrl("mxc://s.org/a", 80, AvatarShape::RoundedSquare, true),
             QStringLiteral("image://hvmxc/s.org/a?fit=80x80&avatar=rounded&direct=1"));
    QVERIFY(hv::media::avatarProviderUrl("https://s.org/a", 64, AvatarShape::Circle).isEmpty());
    const auto r = hv::media::parseInlineImageId("s.org/a?fit=80x80&avatar=rounded&direct=1");
    QVERIFY(r && r->avatar && r->direct && r->shape == AvatarShape::RoundedSquare && r->fit == QSize(80, 80));
    // Without an avatar part the same id is an ordinary inline image.
    const auto plain = hv::media::parseInlineImageId("s.org/a?fit=80x80");
    QVERIFY(plain && !plain->avatar && !plain->direct);
  }
  void inlineImageIdsOnlyNameMedia() {
    // In turn: no size, half a size, a path step, an extra segment, a space in the server, an
    // unknown parameter and an empty id. The id is passed as the message so that a failure names
    // it.
    for (const char *id : {"s.org/a", "s.org/a?fit=1x", "s.org/../x?fit=1x1", "s.org/a/b?fit=1x1", "bad host/a?fit=1x1",
                           "s.org/a?fit=1x1&x=2", ""})
      QVERIFY2(!hv::media::parseInlineImageId(QString::fromLatin1(id)), id);
  }

  void inlineImageSize_data() {
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("small stays") << QSize(100, 50) << QSize(100, 50);
    // The width decides: 296 / 600 applied to 300 gives 148.
    QTest::newRow("wide scaled to 296") << QSize(600, 300) << QSize(296, 148);
    // The height decides: 400 / 900 applied to 300 gives 133.3, cut to whole pixels.
    QTest::newRow("tall scaled to 400") << QSize(300, 900) << QSize(133, 400);
    // One missing side leaves the proportions unknown, so the result is an invalid QSize rather
    // than a guess.
    QTest::newRow("width only is unknown") << QSize(300, 0) << QSize();
    QTest::newRow("nothing given") << QSize(0, 0) << QSize();
  }
  void inlineImageSize() {
    QFETCH(QSize, given);
    QFETCH(QSize, shown);
    QCOMPARE(hv::media::inlineImageDisplaySize(given, 296, 400), shown);
  }

  void authenticatedSupport_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("v1.11") << QByteArray(R"({"versions":["v1.1","v1.11"]})") << true;
    // "v1.1" is a prefix of "v1.11" and "v1.10" is close to it, yet neither may count as support.
    QTest::newRow("v1.10 only") << QByteArray(R"({"versions":["v1.10","v1.1"]})") << false;
    // The flag is enough by itself when the listed versions are too old, but it has to be true, as
    // the next row shows.
    QTest::newRow("unstable flag") << QByteArray(R"({"versions":["v1.5"],"unstable_features":{"org.matrix.msc3916.stable":true}})") << true;
    QTest::newRow("flag false") << QByteArray(R"({"versions":["v1.5"],"unstable_features":{"org.matrix.msc3916.stable":false}})") << false;
  }
  void authenticatedSupport() {
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    QCOMPARE(supportsAuthenticatedMedia(QJsonDocument::fromJson(json).object()), expected);
  }

  void tileSize_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("tw");
    QTest::addColumn<double>("th");
    QTest::newRow("wide") << 600.0 << 300.0 << 300.0 << 150.0;
    // Same proportions as in the inline image table, but tile sizes keep their fraction.
    QTest::newRow("tall") << 300.0 << 900.0 << 400.0 / 3.0 << 400.0;
    QTest::newRow("small stays") << 100.0 << 50.0 << 100.0 << 50.0;
    // Without dimensions a tile falls back to 300 by 200.
    QTest::newRow("missing") << 0.0 << 0.0 << 300.0 << 200.0;
  }
  void tileSize() {
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, tw);
    QFETCH(double, th);
    QJsonObject info;
    // A zero width leaves the object empty, which tests absent keys rather than keys holding 0.
    if (w > 0)
      info = QJsonObject{{"w", w}, {"h", h}};
    const TileSize t = mediaTileSize(info);
    // qFuzzyCompare is relative and unsuited to zero; the expected sizes are all well above it.
    QVERIFY(qFuzzyCompare(t.width, tw));
    QVERIFY(qFuzzyCompare(t.height, th));
  }

  void derivedMedia() {
    const QString hs = QStringLiteral("https://hs.example");
    const QJsonObject image{{"msgtype", "m.image"}, {"body", "a.png"}, {"url", "mxc://s.org/img"}, {"info", QJsonObject{{"mimetype", "image/png"}}}};
    MessageMedia m = deriveMessageMedia(image, hs, false);
    QVERIFY(m.isImage && m.isMedia && !m.encrypted);
    QCOMPARE(m.mediaUrl, hs + "/_matrix/media/v3/download/s.org/img");
    QCOMPARE(m.thumbnailUrl, hs + "/_matrix/media/v3/thumbnail/s.org/img?width=320&height=320&method=scale");
    m = deriveMessageMedia(image, hs, true);
    QVERIFY(m.mediaUrl.startsWith(hs + "/_matrix/client/v1/media/download/"));
    // An encrypted attachment has its address under "file" instead of "url", and the mere presence
    // of the voice key marks a voice message, even with an empty object.
    const QJsonObject voice{{"msgtype", "m.audio"}, {"file", QJsonObject{{"url", "mxc://s.org/v"}}}, {"org.matrix.msc3245.voice", QJsonObject{}}};
    m = deriveMessageMedia(voice, hs, true);
    // No plain URL is offered for encrypted media. As the message names no type either, the next
    // check sees the fallback.
    QVERIFY(m.isAudio && m.isVoiceMessage && m.encrypted && m.mediaUrl.isEmpty());
    QCOMPARE(m.mimeType, QStringLiteral("audio/webm"));
  }
};

QTEST_GUILESS_MAIN(TestMediaUrl)
#include "test_media_url.moc"
