#pragma once
// Small pictures made on the fly for upload and rendering tests.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace hv::test {

// A w×h PNG of one colour.
inline QByteArray pngBytes(int w, int h, QColor color) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(color);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out;
}

} // namespace hv::test
