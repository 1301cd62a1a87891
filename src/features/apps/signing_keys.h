// Which catalogue signing keys this build accepts, and the one-hour cache of the key the
// catalogue names. A key the service hands out is used only when it equals a pinned one, so a
// service that is taken over or intercepted cannot sign bundles of its own.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace hv::apps {

struct SigningKey {
  QString publicKey; // base64 of the DER SubjectPublicKeyInfo
  QString keyId;
};

// Key ID → public key, a setting of the build ("id=base64,…"); development builds default to
// the development catalogue's key, release builds to none.
const QHash<QString, QString> &pinnedSigningKeys();
// Parses "id=base64,id2=base64"; malformed entries are skipped.
QHash<QString, QString> parsePinnedKeys(const QString &setting);
bool isPinnedKey(const QHash<QString, QString> &pins, const SigningKey &key);

class SigningKeyCache {
public:
  explicit SigningKeyCache(qint64 ttlMs) : m_ttlMs(ttlMs) {}
  std::optional<SigningKey> get(qint64 nowMs) const;
  void put(const SigningKey &key, qint64 nowMs);

private:
  qint64 m_ttlMs;
  std::optional<SigningKey> m_key;
  qint64 m_fetchedAt = 0;
};

} // namespace hv::apps
