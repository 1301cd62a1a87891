/*
 * Flattens a JSON catalogue into one hash of texts and answers lookups from it. The t() functions
 * and the QML object end in Catalogue::lookup on a shared English catalogue; it picks a plural
 * form or a fallback and passes the result through interpolate. That catalogue is filled once, on
 * first use, and is read-only afterwards.
 */
#include "core/i18n.h"

#include "core/logger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace hv::i18n {

bool Catalogue::loadJson(const QByteArray &json, QString *error) {
  m_texts.clear();
  // Clears again because a bad entry may turn up after good ones were stored; a failed load must
  // not leave half a catalogue.
  auto fail = [&](const QString &why) {
    m_texts.clear();
    if (error)
      *error = why;
    return false;
  };
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return fail(parseError.errorString());
  if (!doc.isObject())
    return fail(QStringLiteral("the catalogue is not an object"));
  const QJsonObject root = doc.object();
  for (auto ns = root.begin(); ns != root.end(); ++ns) {
    if (!ns.value().isObject())
      return fail(QStringLiteral("namespace %1 is not an object").arg(ns.key()));
    const QJsonObject texts = ns.value().toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      if (!it.value().isString())
        return fail(QStringLiteral("%1.%2 is not a text").arg(ns.key(), it.key()));
      // Two levels become one key: {"common": {"retry": "Retry"}} is stored as common.retry.
      m_texts.insert(ns.key() + QLatin1Char('.') + it.key(), it.value().toString());
    }
  }
  return true;
}

QString pluralSuffix(double count) { return count == 1.0 ? QStringLiteral("_one") : QStringLiteral("_other"); }

// A missing key yields a null string, which moves the search on. Count 0 tries key_zero,
// key_other, then key; count 1 tries key_one, then key, but not key_other. A count that does not
// convert to a number skips the plural forms.
QString Catalogue::lookup(const QString &key, const QVariantMap &params, const QString *defaultText) const {
  QString text;
  const auto countIt = params.constFind(QStringLiteral("count"));
  bool numeric = false;
  const double count = countIt != params.constEnd() ? countIt->toDouble(&numeric) : 0.0;
  if (numeric) {
    if (count == 0.0)
      text = m_texts.value(key + QStringLiteral("_zero"));
    if (text.isNull())
      text = m_texts.value(key + pluralSuffix(count));
  }
  if (text.isNull())
    text = m_texts.value(key);
  if (text.isNull())
    text = defaultText ? *defaultText : key;
  return interpolate(text, params);
}

QString interpolate(const QString &text, const QVariantMap &params) {
  if (!text.contains(QLatin1String("{{")))
    return text;
  QString out;
  out.reserve(text.size());
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype open = text.indexOf(QLatin1String("{{"), pos);
    if (open < 0)
      break;
    const qsizetype close = text.indexOf(QLatin1String("}}"), open + 2);
    if (close < 0)
      break;
    out += QStringView(text).mid(pos, open - pos);
    // In "Hi {{ name }}!" open is 3 and close is 11, so the six characters between them trim to
    // "name" and the scan resumes at 13.
    const QString name = text.mid(open + 2, close - open - 2).trimmed();
    const auto value = params.constFind(name);
    if (value != params.constEnd())
      out += value->toString();
    else
      out += QStringView(text).mid(open, close + 2 - open);
    pos = close + 2;
  }
  // Copies the tail, including an opening {{ that has no closing }}.
  out += QStringView(text).mid(pos);
  return out;
}

const Catalogue &catalogue() {
  static const Catalogue english = [] {
    Catalogue c;
    QFile file(QStringLiteral(":/locales/en.json"));
    QString error;
    if (!file.open(QIODevice::ReadOnly))
      error = QStringLiteral("not compiled in");
    else
      c.loadJson(file.readAll(), &error);
    // An unusable catalogue stays empty, so lookups fall back to default texts or keys. The plain
    // logger would hide this in production.
    if (!error.isEmpty())
      log::levelled::createLogger(QStringLiteral("i18n")).error(QStringLiteral("English catalogue unusable: ") + error);
    return c;
  }();
  return english;
}

QString t(const QString &key, const QVariantMap &params) { return catalogue().lookup(key, params, nullptr); }

QString t(const QString &key, const QString &defaultText, const QVariantMap &params) {
  return catalogue().lookup(key, params, &defaultText);
}

QString t(const QString &key, const char *defaultText) {
  const QString text = QString::fromUtf8(defaultText);
  return catalogue().lookup(key, {}, &text);
}

QString language() { return QStringLiteral("en"); }

// The i18n:: qualifier is needed: a bare t would find this method and call itself.
QString I18nQml::t(const QString &key, const QVariantMap &params) const { return i18n::t(key, params); }

QString I18nQml::tOr(const QString &key, const QString &defaultText, const QVariantMap &params) const {
  return i18n::t(key, defaultText, params);
}

} // namespace hv::i18n
