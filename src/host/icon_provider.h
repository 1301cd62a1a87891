// "image://icon/<name>[/<colour>][?color=<colour>]": a stroke icon rendered at the requested
// size with its `currentColor` replaced. Names are the Lucide file names ("send", "trash-2");
// "emotion-<id>" selects one of the eight emotion icons.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

namespace hv::host {

class IconProvider final : public QQuickImageProvider {
public:
  static constexpr int DEFAULT_SIZE = 24;

  // `root` holds lucide/ and emotions/; the executable uses its compiled-in copy.
  explicit IconProvider(QString root = QStringLiteral(":/resources/icons"));

  QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

  struct Request {
    QString name;
    QColor color;  // invalid when the id names none
  };
  // Splits an id into the icon name and its colour; the name is limited to [a-z0-9-].
  static Request parseId(const QString &id);

  // The SVG text of an icon, or empty when no such icon exists.
  QByteArray svgSource(const QString &name);

private:
  QString m_root;
  QMutex m_mutex;  // image providers are called from the loader threads
  QHash<QString, QByteArray> m_sources;
};

} // namespace hv::host
