#include "host/avatar_rule.h"

#include "features/media/media_service.h"
#include "features/media/media_url.h"
#include "matrix/ids.h"

#include <QChar>
#include <cmath>

namespace hv::host {

const QStringList &avatarPalette() {
  // Deep tones of distinct hues; white text stays readable on each, in both themes.
  static const QStringList palette{
      QStringLiteral("#2F6FEB"), // blue
      QStringLiteral("#8250DF"), // violet
      QStringLiteral("#BF3989"), // magenta
      QStringLiteral("#CF222E"), // red
      QStringLiteral("#BC4C00"), // orange
      QStringLiteral("#7D6200"), // ochre
      QStringLiteral("#1A7F37"), // green
      QStringLiteral("#0A7C86"), // teal
  };
  return palette;
}

int avatarColorIndex(const QString &id) {
  quint32 hash = 2166136261u;
  for (const char byte : id.toUtf8()) {
    hash ^= static_cast<quint8>(byte);
    hash *= 16777619u;
  }
  return static_cast<int>(hash % static_cast<quint32>(avatarPalette().size()));
}

QColor avatarColor(const QString &id) { return QColor::fromString(avatarPalette().at(avatarColorIndex(id))); }

namespace {

// The first letter or digit of a word, as a whole code point (so letters outside the BMP stay intact).
QString leadingAlnum(QStringView word) {
  const QList<uint> ucs4 = word.toUcs4();
  for (const uint cp : ucs4) {
    if (QChar::isLetterOrNumber(cp))
      return QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUpper();
  }
  return {};
}

QString initialsOf(const QString &text) {
  QString out;
  int letters = 0;
  for (const QStringView word : QStringView(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString letter = leadingAlnum(word);
    if (letter.isEmpty())
      continue;
    out += letter;
    if (++letters == 2)
      break;
  }
  return out;
}

QString localpartOf(const QString &id) {
  QString s = id.trimmed();
  if (!s.isEmpty() && (s.at(0) == QLatin1Char('@') || s.at(0) == QLatin1Char('#') || s.at(0) == QLatin1Char('!') ||
                       s.at(0) == QLatin1Char('+')))
    s.remove(0, 1);
  const qsizetype colon = s.indexOf(QLatin1Char(':'));
  if (colon >= 0)
    s.truncate(colon);
  return s;
}

} // namespace

QString avatarInitials(const QString &displayName, const QString &id) {
  QString name = displayName.simplified();
  // A name that is itself a Matrix ID reads better by its localpart alone.
  if (matrix::ids::isUserId(name))
    name = localpartOf(name);
  QString out = initialsOf(name);
  if (out.isEmpty()) {
    // Localparts join words with dots, dashes or underscores; only their first letter counts.
    out = leadingAlnum(localpartOf(id));
  }
  return out.isEmpty() ? QStringLiteral("?") : out;
}

AvatarRule::AvatarRule(QObject *parent) : QObject(parent) {
  connect(&media::MediaService::instance(), &media::MediaService::changed, this, &AvatarRule::mediaChanged);
}

QString AvatarRule::mediaBaseUrl() const { return media::MediaService::instance().baseUrl(); }

namespace {
int pixels(int size, double dpr) { return int(std::floor(size * (dpr > 0 ? dpr : 1.0))); }
media::AvatarShape shapeOf(bool square) { return square ? media::AvatarShape::RoundedSquare : media::AvatarShape::Circle; }
} // namespace

QString AvatarRule::pictureUrl(const QString &source, const QString &baseUrl, int size, double dpr, bool square) const {
  if (source.startsWith(QLatin1String("mxc://")))
    return baseUrl.isEmpty() ? QString() : media::avatarProviderUrl(source, pixels(size, dpr), shapeOf(square));
  return media::avatarImageUrl(source, size, baseUrl, dpr);
}

QString AvatarRule::directPictureUrl(const QString &source, int size, double dpr, bool square) const {
  return media::avatarProviderUrl(source, pixels(size, dpr), shapeOf(square), true);
}

} // namespace hv::host
