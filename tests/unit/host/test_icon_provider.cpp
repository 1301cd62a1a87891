// The icon image provider: name and colour from the id, size from the request.
#include "host/icon_provider.h"

#include <QGuiApplication>
#include <QTest>

using namespace hv::host;

namespace {
// Depends on HALVION_SOURCE_DIR, since the icons are read from the source tree.
QString iconRoot() { return qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/resources/icons"); }

// The tests judge a rendered icon by these two counts instead of comparing it with a stored
// picture: how much was drawn, and how much of that is in the wrong colour.
struct Census {
  int opaque = 0;     // pixels with any coverage
  int offColour = 0;  // covered pixels whose colour is not the asked one
};

// Pixels with an alpha below 128 are skipped, so the faint edges of a stroke count neither as
// drawn nor as off colour. Each channel may be 8 away from the wanted value: for a red of 76,
// values from 68 to 84 pass. An image that is fully transparent gives zero for both counts.
Census census(const QImage &img, const QColor &want) {
  Census c;
  const QImage im = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x) {
      const QColor p = im.pixelColor(x, y);
      if (p.alpha() < 128)
        continue;
      ++c.opaque;
      if (qAbs(p.red() - want.red()) > 8 || qAbs(p.green() - want.green()) > 8 || qAbs(p.blue() - want.blue()) > 8)
        ++c.offColour;
    }
  return c;
}
} // namespace

// Tests parseId() alone first, then requestImage() with real icons, where the id gives the name
// and colour and the third argument gives the size.
class TestIconProvider : public QObject {
  Q_OBJECT
private slots:
  void parseId_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color");  // empty: none
    QTest::newRow("bare") << "send" << "send" << "";
    // Colours are expected in lower case whatever the id used, because QColor::name() writes hex
    // digits that way.
    QTest::newRow("query hash") << "send?color=#E8EAED" << "send" << "#e8eaed";
    QTest::newRow("query encoded") << "send?color=%23e8eaed" << "send" << "#e8eaed";
    QTest::newRow("path encoded") << "trash-2/%234C8DFF" << "trash-2" << "#4c8dff";
    QTest::newRow("path bare hex") << "x/ff0000" << "x" << "#ff0000";
    QTest::newRow("argb") << "x?color=#80ff0000" << "x" << "#80ff0000";
    QTest::newRow("named") << "x?color=red" << "x" << "#ff0000";
    QTest::newRow("emotion") << "emotion-agree?color=#123456" << "emotion-agree" << "#123456";
    // A colour that can't be read doesn't spoil the id: the name stays and the colour is left
    // invalid.
    QTest::newRow("bad colour") << "x?color=notacolour" << "x" << "";
    QTest::newRow("path traversal refused") << "../../etc/passwd" << "" << "";
    // Percent decoding turns this into "../secret", so the check on the name has to hold for the
    // decoded text too.
    QTest::newRow("encoded traversal refused") << "%2E%2E%2Fsecret" << "" << "";
    QTest::newRow("upper case refused") << "Send" << "" << "";
  }
  void parseId() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, color);
    const auto r = IconProvider::parseId(id);
    QCOMPARE(r.name, name);
    if (color.isEmpty()) {
      QVERIFY(!r.color.isValid());
    } else {
      QVERIFY(r.color.isValid());
      // The short form drops the alpha, so it is used for opaque colours alone. An alpha of 0x80
      // is compared in the long form as "#80ff0000".
      QCOMPARE(r.color.name(r.color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb), color);
    }
  }

  void rendersInAskedColourAndSize_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("send 16") << "send?color=#ff0000" << QSize(16, 16) << QColor(255, 0, 0);
    // %23 is an encoded '#', so the colour in this id is "#00cc44", or 0, 204, 68.
    QTest::newRow("search 40 hidpi") << "search/%2300cc44" << QSize(40, 40) << QColor(0, 204, 68);
    QTest::newRow("settings 20") << "settings?color=%234C8DFF" << QSize(20, 20) << QColor(0x4C, 0x8D, 0xFF);
    QTest::newRow("emotion 36") << "emotion-support?color=#E5484D" << QSize(36, 36) << QColor(0xE5, 0x48, 0x4D);
    // The box is not square: the image must still be 48 by 24 and not shrink to the icon's own
    // square.
    QTest::newRow("wide box") << "check?color=#ffffff" << QSize(48, 24) << QColor(255, 255, 255);
  }
  void rendersInAskedColourAndSize() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QColor, colour);
    IconProvider provider(iconRoot());
    QSize reported;
    const QImage img = provider.requestImage(id, &reported, requested);
    QCOMPARE(img.size(), requested);
    QCOMPARE(reported, requested);
    // The count must exceed a twelfth of a square as high as the box. At 16 by 16 that is 256 / 12
    // = 21 pixels; the wide box of 48 by 24 is measured by its 24 by 24 square, so 48.
    const Census c = census(img, colour);
    // A stroke icon covers a real share of its box, all of it in the asked colour.
    QVERIFY2(c.opaque > requested.height() * requested.height() / 12, qPrintable(QString::number(c.opaque)));
    QCOMPARE(c.offColour, 0);
  }

  void everyEmotionExists_data() {
    QTest::addColumn<QString>("id");
    // The list holds the bare names. The icon files are asked for with the "emotion-" prefix,
    // which is added to each id here.
    for (const char *e : {"agree", "support", "humor", "insight", "thinking", "important", "disagree", "strong"})
      QTest::newRow(e) << QStringLiteral("emotion-%1").arg(QLatin1String(e));
  }
  void everyEmotionExists() {
    QFETCH(QString, id);
    IconProvider provider(iconRoot());
    // Checked apart from the picture, so a missing source can be told from one that draws too
    // little.
    QVERIFY(!provider.svgSource(id).isEmpty());
    // The caller may pass null when it doesn't need the size reported back.
    const QImage img = provider.requestImage(id + QStringLiteral("?color=#000000"), nullptr, QSize(24, 24));
    QVERIFY(census(img, Qt::black).opaque > 30);
  }

  void defaultSizeAndColour() {
    IconProvider provider(iconRoot());
    QSize reported;
    // An empty QSize stands for a request without a size, and the id has no colour. The provider
    // must then fall back to DEFAULT_SIZE and to black.
    const QImage img = provider.requestImage(QStringLiteral("plus"), &reported, QSize());
    QCOMPARE(reported, QSize(IconProvider::DEFAULT_SIZE, IconProvider::DEFAULT_SIZE));
    QVERIFY(census(img, Qt::black).opaque > 0);
    QCOMPARE(census(img, Qt::black).offColour, 0);
  }

  void translucentColourKeepsItsAlpha() {
    IconProvider provider(iconRoot());
    const QImage img = provider.requestImage(QStringLiteral("minus?color=#40ffffff"), nullptr, QSize(24, 24))
                           .convertToFormat(QImage::Format_ARGB32);
    // The census can't be used here: at an alpha of 0x40, which is 64, every pixel would fall
    // under its limit of 128. The highest alpha is taken instead, because edge pixels are fainter
    // than the inside of the stroke. It must lie between 48 and 80, so neither an opaque nor an
    // invisible stroke passes.
    int maxAlpha = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        maxAlpha = qMax(maxAlpha, img.pixelColor(x, y).alpha());
    QVERIFY(maxAlpha > 0x30 && maxAlpha < 0x50);
  }

  void unknownIconIsEmptyNotBroken_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("missing") << "no-such-icon?color=#ff0000";
    QTest::newRow("traversal") << "..%2F..%2Fqml%2FMain";
    QTest::newRow("empty") << "";
  }
  // A bad id must give an image of the requested size with nothing drawn on it, so the layout
  // around it keeps its space. The colour passed to the census doesn't matter, since only the
  // covered pixels are checked.
  void unknownIconIsEmptyNotBroken() {
    QFETCH(QString, id);
    IconProvider provider(iconRoot());
    QSize reported;
    const QImage img = provider.requestImage(id, &reported, QSize(20, 20));
    QCOMPARE(img.size(), QSize(20, 20));
    QCOMPARE(census(img, Qt::red).opaque, 0);
  }
};

// The application object is made by hand and has to exist before the test object and outlive it.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TestIconProvider t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_icon_provider.moc"
