/*
 * Copies a QVariant tree with secrets replaced and identifiers hashed. scrub starts a Walk, which
 * descends through lists and maps; a map key can settle what happens to its value before the value
 * is looked at, and other strings go to scrubText. That function tells Matrix-style IDs, URLs and
 * bearer tokens apart by how the text begins.
 */
#include "core/observability/scrub.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace hv::observability {

namespace {

const QSet<QString> &redactedKeys() {
  // Keys are compared whole and in lower case, so new entries must be lower case. The value under
  // such a key is dropped whatever its type.
  static const QSet<QString> keys = {
      "access_token", "refresh_token", "token", "authorization", "cookie", "set-cookie", "x-access-token",
      "password", "recovery_key", "recovery_passphrase", "secret", "secret_storage_key",
      "secret_storage_passphrase", "device_key", "device_keys", "session_key", "session_keys", "room_key",
      "room_keys", "cross_signing_key", "cross_signing_keys", "olm", "megolm", "body", "formatted_body",
      "content_body"};
  return keys;
}

const QSet<QString> &hashedKeys() {
  static const QSet<QString> keys = {"user_id", "userid", "room_id", "roomid", "sender"};
  return keys;
}

const QSet<QString> &redactedQueryParameters() {
  static const QSet<QString> names = {"access_token", "token", "refresh_token", "password"};
  return names;
}

bool isText(const QVariant &v) { return v.metaType().id() == QMetaType::QString; }

// Replaces the values of secret query parameters inside the original text, so that everything
// else (order, encoding, fragment) stays exactly as it was.
QString scrubUrl(const QString &text) {
  const QUrl parsed = QUrl(text, QUrl::TolerantMode);
  if (!parsed.isValid())
    return text;
  // The first ? counts even inside a fragment, so the token in #/login?token=x is replaced as
  // well.
  const qsizetype question = text.indexOf(QLatin1Char('?'));
  if (question < 0)
    return text;
  qsizetype hash = text.indexOf(QLatin1Char('#'), question);
  if (hash < 0)
    hash = text.size();
  const QStringList pairs = text.mid(question + 1, hash - question - 1).split(QLatin1Char('&'));
  QStringList out;
  bool changed = false;
  for (const QString &pair : pairs) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    QString rawName = eq < 0 ? pair : pair.left(eq);
    // fromPercentEncoding leaves + alone, so form-encoded spaces are handled here. Decoding serves
    // the comparison only: Access%5FToken=x matches access_token but keeps its spelling in the
    // output.
    rawName.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QString name = QUrl::fromPercentEncoding(rawName.toUtf8()).toLower();
    if (redactedQueryParameters().contains(name)) {
      out << (eq < 0 ? pair : pair.left(eq)) + QLatin1Char('=') + REDACTED;
      changed = true;
    } else {
      out << pair;
    }
  }
  if (!changed)
    return text;
  return text.left(question + 1) + out.join(QLatin1Char('&')) + text.mid(hash);
}

struct Walk {
  // Shared by the whole tree and not restarted for each list or map, so it bounds the total.
  int counted = 0;

  QVariant value(const QVariant &v, int depth) {
    // Replaced and not omitted, so lists keep their length and maps their keys. The root has depth
    // 0, and values at MAX_DEPTH itself are still visited.
    if (counted > MAX_ENTRIES || depth > MAX_DEPTH)
      return REDACTED;
    ++counted;
    if (!v.isValid() || v.isNull())
      return v;
    switch (v.metaType().id()) {
    case QMetaType::QString:
      return scrubText(v.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QVariantList out;
      const QVariantList in = v.toList();
      out.reserve(in.size());
      for (const QVariant &item : in)
        out.append(value(item, depth + 1));
      return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      QVariantMap out;
      const QVariantMap in = v.toMap();
      for (auto it = in.begin(); it != in.end(); ++it) {
        // Lower case for matching only; the output keeps the key as written. Under a hashed key, a
        // value that is not text, such as a list, is walked like any other.
        const QString key = it.key().toLower();
        if (redactedKeys().contains(key))
          out.insert(it.key(), REDACTED);
        else if (hashedKeys().contains(key) && isText(it.value()))
          out.insert(it.key(), hashId(it.value().toString()));
        else
          out.insert(it.key(), value(it.value(), depth + 1));
      }
      return out;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return v;
    default:
      // Anything else (byte arrays, dates, custom types) is shown by its text, scrubbed.
      return v.canConvert<QString>() ? QVariant(scrubText(v.toString())) : QVariant(REDACTED);
    }
  }
};

} // namespace

QString hashId(const QString &text) {
  if (text.isEmpty())
    return QString();
  // Multiplies by 33 and XORs, wrapping at 32 bits: "a" gives (5381 * 33) ^ 97 = 177604, which is
  // hm:3t1g in base 36. Equal IDs give equal hashes and can still be matched up, though different
  // IDs may collide.
  quint32 h = 5381;
  for (const QChar c : text)
    h = (h * 33u) ^ c.unicode();
  return QStringLiteral("hm:") + QString::number(h, 36);
}

bool looksLikeMatrixId(const QVariant &value) {
  if (!isText(value))
    return false;
  const QString s = value.toString();
  if (s.size() < 2)
    return false;
  // The first character alone decides, so #general counts as an ID too, while a lone # is too
  // short.
  const QChar first = s.at(0);
  return first == u'@' || first == u'!' || first == u'#' || first == u'$';
}

QString scrubText(const QString &text) {
  // A hash starts with hm:, so text that was already hashed passes through a second scrub
  // unchanged.
  if (looksLikeMatrixId(text))
    return hashId(text);
  if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")) ||
      text.startsWith(QLatin1String("//")))
    return scrubUrl(text);
  static const QRegularExpression bearer(QStringLiteral("^bearer\\s"), QRegularExpression::CaseInsensitiveOption);
  if (bearer.match(text).hasMatch())
    return REDACTED;
  return text;
}

QVariant scrub(const QVariant &value) {
  Walk walk;
  return walk.value(value, 0);
}

} // namespace hv::observability
