// The recovery key as text (the Matrix key representation and our prefixed form), the key
// derived from a recovery phrase, and the in-memory cache of secret-storage keys. Key bytes
// never leave this process unless the user copies or saves them.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::e2ee {

inline constexpr const char *KEY_PREFIX = "Halvion-";
// Prefixes accepted on input, the first one being the one we hand out.
QStringList acceptedPrefixes();

inline constexpr int RECOVERY_KEY_BYTES = 32;
inline constexpr int RECOVERY_PHRASE_MIN_LENGTH = 12;
inline constexpr int DEFAULT_PBKDF2_ITERATIONS = 500000;

// Base58 with the Bitcoin alphabet; decoding fails on any other character.
QString base58Encode(const QByteArray &bytes);
std::optional<QByteArray> base58Decode(const QString &text);

// 0x8B 0x01, the key, a parity byte; base58, in groups of 4 separated by single spaces.
QString encodeRecoveryKey(const QByteArray &key);
// Whitespace is ignored. Checks parity, then prefix, then length; the error code names the
// failed check ("incorrect_parity", "incorrect_prefix", "incorrect_length", or
// "invalid_base58"), the message is its text ("Incorrect parity", ...).
Result<QByteArray> decodeRecoveryKey(const QString &text);

// A prefixed key into the standard grouped form; fails without an accepted prefix.
Result<QString> hvCoreToMatrixFormat(const QString &text);
// The standard form into ours: whitespace removed, "Halvion-" in front.
QString matrixToHvCoreFormat(const QString &text);
// Trimmed; a prefixed key is converted to the standard form, anything else is returned as it is.
Result<QString> normalizeRecoveryKey(const QString &text);

// PBKDF2 with HMAC-SHA-512 over the phrase's and the salt's UTF-8 bytes; `bits` of output
// (256 when 0).
Result<QByteArray> deriveKeyFromPassphrase(const QString &phrase, const QString &salt, int iterations, int bits = 0);

// Secret-storage keys of this session by key ID. Memory only; cleared entries are overwritten.
class SecretStorageKeys {
public:
  ~SecretStorageKeys() { clear(); }
  // Fails with "Unable to store, privateKey is invalid." for anything but 32 bytes.
  Result<Unit> storePrivateKey(const QString &keyId, const QByteArray &key);
  bool contains(const QString &keyId) const { return m_keys.contains(keyId); }
  void clear();

private:
  QHash<QString, QByteArray> m_keys;
};

// The process's one cache, the crypto callbacks' store.
SecretStorageKeys &secretStorageKeys();

} // namespace hv::e2ee
