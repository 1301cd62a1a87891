// Renders the product mark (one SVG) into every icon the program ships: the hicolor theme's
// sizes for the desktop, the bundle icons (32x32, 128x128, 128x128@2x), a Windows .ico and a
// macOS .icns. Run by the build: icon_render SVG OUTDIR ICON_NAME.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

// The theme sizes a desktop asks for; 512 also serves large displays.
const int HICOLOR_SIZES[] = {16, 24, 32, 48, 64, 128, 256, 512};

QImage render(QSvgRenderer &svg, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  svg.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  return image;
}

QByteArray png(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "icon_render: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

void put16le(QByteArray &out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void put32le(QByteArray &out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}
void put32be(QByteArray &out, quint32 v) {
  char b[4];
  qToBigEndian(v, b);
  out.append(b, 4);
}

// An .ico of PNG entries (allowed since Windows Vista); 256 is written as 0 in the directory.
QByteArray ico(QSvgRenderer &svg) {
  const int sizes[] = {16, 32, 48, 256};
  std::vector<QByteArray> images;
  for (int s : sizes)
    images.push_back(png(render(svg, s)));
  QByteArray out;
  put16le(out, 0);
  put16le(out, 1);
  put16le(out, quint16(images.size()));
  quint32 offset = 6 + 16 * quint32(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int s = sizes[i];
    out.append(char(s >= 256 ? 0 : s));
    out.append(char(s >= 256 ? 0 : s));
    out.append(char(0)); // no palette
    out.append(char(0));
    put16le(out, 1);  // planes
    put16le(out, 32); // bits per pixel
    put32le(out, quint32(images[i].size()));
    put32le(out, offset);
    offset += quint32(images[i].size());
  }
  for (const QByteArray &image : images)
    out += image;
  return out;
}

// An .icns of PNG entries: 16, 32, 128, 256, 512 and 1024 pixels.
QByteArray icns(QSvgRenderer &svg) {
  const struct {
    const char *type;
    int size;
  } entries[] = {{"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}};
  QByteArray body;
  for (const auto &e : entries) {
    const QByteArray data = png(render(svg, e.size));
    body.append(e.type, 4);
    put32be(body, quint32(data.size() + 8));
    body += data;
  }
  QByteArray out("icns", 4);
  put32be(out, quint32(body.size() + 8));
  return out + body;
}

} // namespace

int main(int argc, char **argv) {
  // No window is shown; the offscreen platform needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: icon_render SVG OUTDIR ICON_NAME\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "icon_render: %s is not a usable SVG\n", qPrintable(args[1]));
    return 1;
  }
  const QString out = args[2];
  const QString name = args[3];
  bool ok = true;
  for (int s : HICOLOR_SIZES)
    ok &= write(QStringLiteral("%1/hicolor/%2x%2/apps/%3.png").arg(out).arg(s).arg(name), png(render(svg, s)));
  ok &= write(out + QStringLiteral("/icons/32x32.png"), png(render(svg, 32)));
  ok &= write(out + QStringLiteral("/icons/128x128.png"), png(render(svg, 128)));
  ok &= write(out + QStringLiteral("/icons/128x128@2x.png"), png(render(svg, 256)));
  ok &= write(out + QStringLiteral("/icons/icon.ico"), ico(svg));
  ok &= write(out + QStringLiteral("/icons/icon.icns"), icns(svg));
  return ok ? 0 : 1;
}
