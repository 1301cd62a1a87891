#include "host/icon_provider.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QUrl>
#include <utility>

namespace hv::host {

namespace {

// A colour as the id carries it: "#RRGGBB", "#AARRGGBB", the same without "#", or a named colour.
QColor parseColor(QString text) {
  text = text.trimmed();
  if (text.isEmpty())
    return {};
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$"));
  if (!text.startsWith(QLatin1Char('#')) && hex.match(text).hasMatch())
    text.prepend(QLatin1Char('#'));
  QColor c = QColor::fromString(text);
  return c.isValid() ? c : QColor();
}

bool isSafeName(const QString &name) {
  static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
  return re.match(name).hasMatch();
}

} // namespace

IconProvider::IconProvider(QString root)
    : QQuickImageProvider(QQuickImageProvider::Image), m_root(std::move(root)) {}

IconProvider::Request IconProvider::parseId(const QString &rawId) {
  // "%23" stands for "#" so that colours survive URL handling; a bare "#" also works since
  // the provider receives the id with any fragment still attached.
  QString id = QUrl::fromPercentEncoding(rawId.toUtf8());
  Request r;
  QString query;
  const qsizetype q = id.indexOf(QLatin1Char('?'));
  if (q >= 0) {
    query = id.mid(q + 1);
    id.truncate(q);
  }
  const qsizetype slash = id.indexOf(QLatin1Char('/'));
  if (slash >= 0) {
    r.color = parseColor(id.mid(slash + 1));
    id.truncate(slash);
  }
  if (!query.isEmpty()) {
    // QUrlQuery would cut "color=#fff" at the "#"; split by hand.
    for (const QString &pair : query.split(QLatin1Char('&'))) {
      if (pair.startsWith(QLatin1String("color=")))
        r.color = parseColor(pair.mid(6));
    }
  }
  r.name = isSafeName(id) ? id : QString();
  return r;
}

QByteArray IconProvider::svgSource(const QString &name) {
  if (!isSafeName(name))
    return {};
  QMutexLocker lock(&m_mutex);
  const auto it = m_sources.constFind(name);
  if (it != m_sources.constEnd())
    return *it;
  const QString path = name.startsWith(QLatin1String("emotion-"))
                           ? m_root + QStringLiteral("/emotions/") + name.mid(8) + QStringLiteral(".svg")
                           : m_root + QStringLiteral("/lucide/") + name + QStringLiteral(".svg");
  QFile file(path);
  QByteArray data;
  if (file.open(QIODevice::ReadOnly))
    data = file.readAll();
  m_sources.insert(name, data);  // a miss is remembered too, so a bad name costs one lookup
  return data;
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
  const Request req = parseId(id);
  const int w = requestedSize.width() > 0 ? requestedSize.width()
                                          : (requestedSize.height() > 0 ? requestedSize.height() : DEFAULT_SIZE);
  const int h = requestedSize.height() > 0 ? requestedSize.height() : w;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (size)
    *size = image.size();

  QByteArray svg = req.name.isEmpty() ? QByteArray() : svgSource(req.name);
  if (svg.isEmpty()) {
    qWarning("[IconProvider] unknown icon: %s", qPrintable(id.left(64)));
    return image;  // empty, of the asked size, so layouts stay put
  }
  const QColor color = req.color.isValid() ? req.color : QColor(Qt::black);
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());

  QSvgRenderer renderer(svg);
  if (!renderer.isValid())
    return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(color.alphaF());
  // Keep the icon square and centred when the asked box is not.
  const int side = qMin(w, h);
  renderer.render(&painter, QRectF((w - side) / 2.0, (h - side) / 2.0, side, side));
  return image;
}

} // namespace hv::host
