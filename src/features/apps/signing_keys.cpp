/*
 * Turns the build's key setting into a lookup table once per process, matches a catalogue key
 * against that table, and holds the last stored key until its time to live is over.
 */
#include "features/apps/signing_keys.h"

#include <QStringList>

#ifndef HV_BUILD_APP_SIGNING_KEYS
#define HV_BUILD_APP_SIGNING_KEYS ""
#endif

namespace hv::apps {

QHash<QString, QString> parsePinnedKeys(const QString &setting) {
  QHash<QString, QString> pins;
  for (const QString &entry : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    // Text is needed on both sides of the first '=': "=ab" and "id=" are dropped, while "id=ab=="
    // gives "id" and "ab==", so base64 padding survives.
    if (eq <= 0 || eq == entry.size() - 1)
      continue;
    pins.insert(entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed());
  }
  return pins;
}

const QHash<QString, QString> &pinnedSigningKeys() {
  static const QHash<QString, QString> pins = parsePinnedKeys(QStringLiteral(HV_BUILD_APP_SIGNING_KEYS));
  return pins;
}

bool isPinnedKey(const QHash<QString, QString> &pins, const SigningKey &key) {
  const auto it = pins.constFind(key.keyId);
  return it != pins.constEnd() && *it == key.publicKey;
}

std::optional<SigningKey> SigningKeyCache::get(qint64 nowMs) const {
  if (m_key && nowMs - m_fetchedAt < m_ttlMs)
    return m_key;
  return std::nullopt;
}

void SigningKeyCache::put(const SigningKey &key, qint64 nowMs) {
  m_key = key;
  m_fetchedAt = nowMs;
}

} // namespace hv::apps
