/*
 * Turns a 32-byte key into text a user can write down and back again, derives keys from a phrase,
 * and holds the process's cache of keys by ID. Encoding frames the key with two prefix bytes and a
 * parity byte, then runs base58 and grouping; decoding undoes these steps and checks the frame.
 * Text that may carry a textual prefix has to pass through normalizeRecoveryKey before
 * decodeRecoveryKey, because the '-' ending each prefix is not a base58 character. Failures come
 * back as an Error with a fixed code beside the display text.
 */
#include "e2ee/recovery_key.h"

#include "core/i18n.h"

#include <cstring>
#include <openssl/evp.h>
#include <vector>

namespace hv::e2ee {
namespace {

constexpr char ALPHABET[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr unsigned char PREFIX0 = 0x8B;
constexpr unsigned char PREFIX1 = 0x01;
constexpr int ENCODED_BYTES = 2 + RECOVERY_KEY_BYTES + 1;

// Gives -1 for a character outside the alphabet. The range test comes first so that a non-ASCII
// character is never narrowed to Latin-1 and matched by accident.
int alphabetIndex(QChar c) {
  const char *p = c.unicode() < 128 ? std::strchr(ALPHABET, c.toLatin1()) : nullptr;
  // strchr also matches the terminating NUL, so a NUL character yields a non-null p; testing *p
  // rejects it.
  return p && *p ? int(p - ALPHABET) : -1;
}

QString withoutWhitespace(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace())
      out.append(c);
  return out;
}

// The last group may be shorter: ten characters become groups of 4, 4 and 2.
QString grouped(const QString &compact) {
  QStringList groups;
  for (qsizetype i = 0; i < compact.size(); i += 4)
    groups.append(compact.mid(i, 4));
  return groups.join(QLatin1Char(' '));
}

// The code stays the same in every language, so callers can branch on it; the message is looked up
// by key.
Error keyError(const char *code, const char *key, const char *fallback) {
  return Error::make(hv::i18n::t(key, fallback), QString::fromLatin1(code));
}

} // namespace

// Both prefix loops below read this list, so a prefix added here is accepted by each of them.
QStringList acceptedPrefixes() { return {QString::fromLatin1(KEY_PREFIX), QStringLiteral("HvRazoRERI-")}; }

QString base58Encode(const QByteArray &bytes) {
  // Each leading zero byte is one leading '1'; the rest is a big number in base 58.
  int zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0)
    ++zeros;
  std::vector<unsigned char> digits; // little-endian base-58 digits
  // Each byte multiplies the number so far by 256 and adds itself. For 0x01 0x00 the digits go
  // from [1] to [24, 4], since 256 = 4 * 58 + 24, and are read backwards as "5R".
  for (qsizetype i = zeros; i < bytes.size(); ++i) {
    int carry = static_cast<unsigned char>(bytes[i]);
    for (auto &d : digits) {
      carry += d * 256;
      d = static_cast<unsigned char>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<unsigned char>(carry % 58));
      carry /= 58;
    }
  }
  QString out(zeros, QLatin1Char('1'));
  for (auto it = digits.rbegin(); it != digits.rend(); ++it)
    out.append(QLatin1Char(ALPHABET[*it]));
  return out;
}

// Empty text decodes to an empty array, not to nullopt, so callers must test for both.
std::optional<QByteArray> base58Decode(const QString &text) {
  int ones = 0;
  while (ones < text.size() && text[ones] == QLatin1Char('1'))
    ++ones;
  std::vector<unsigned char> bytes; // little-endian base-256 digits
  for (qsizetype i = ones; i < text.size(); ++i) {
    int carry = alphabetIndex(text[i]);
    if (carry < 0)
      return std::nullopt;
    // The reverse of the encoder: multiply by 58, add the digit. "5R" gives 4, then 4 * 58 + 24 =
    // 256, stored as [0, 1] and written out as 0x01 0x00.
    for (auto &b : bytes) {
      carry += b * 58;
      b = static_cast<unsigned char>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<unsigned char>(carry & 0xFF));
      carry >>= 8;
    }
  }
  QByteArray out(ones, '\0');
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
    out.append(static_cast<char>(*it));
  return out;
}

// Expects exactly RECOVERY_KEY_BYTES bytes; the size is not checked here, and decodeRecoveryKey
// rejects a key of another length. A proper key makes 35 bytes, which become 48 characters in 12
// groups.
QString encodeRecoveryKey(const QByteArray &key) {
  QByteArray buf;
  buf.reserve(ENCODED_BYTES);
  buf.append(static_cast<char>(PREFIX0));
  buf.append(static_cast<char>(PREFIX1));
  buf.append(key);
  // The parity byte is the XOR of everything before it, prefix included. If the key's bytes XOR to
  // 0x10, it is 0x8B ^ 0x01 ^ 0x10 = 0x9A.
  unsigned char parity = 0;
  for (char c : buf)
    parity ^= static_cast<unsigned char>(c);
  buf.append(static_cast<char>(parity));
  const QString text = grouped(base58Encode(buf));
  buf.fill('\0');
  return text;
}

Result<QByteArray> decodeRecoveryKey(const QString &text) {
  std::optional<QByteArray> decoded = base58Decode(withoutWhitespace(text));
  if (!decoded || decoded->isEmpty())
    return keyError("invalid_base58", "recovery_key.invalid_format", "Invalid recovery key format");
  QByteArray &bytes = *decoded;
  // The stored parity byte is part of this XOR and cancels the rest, so an intact key gives 0.
  unsigned char parity = 0;
  for (char c : bytes)
    parity ^= static_cast<unsigned char>(c);
  Error failure;
  // Parity goes first, so a mistyped character is normally reported as such and not as a wrong
  // prefix. The size test must stay ahead of the two index reads.
  if (parity != 0)
    failure = keyError("incorrect_parity", "recovery_key.incorrect_parity", "Incorrect parity");
  else if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != PREFIX0 ||
           static_cast<unsigned char>(bytes[1]) != PREFIX1)
    failure = keyError("incorrect_prefix", "recovery_key.incorrect_prefix", "Incorrect prefix");
  else if (bytes.size() != ENCODED_BYTES)
    failure = keyError("incorrect_length", "recovery_key.incorrect_length", "Incorrect length");
  // An empty code means that no check failed, so every failure set above needs a non-empty one.
  if (!failure.code.isEmpty()) {
    bytes.fill('\0');
    return failure;
  }
  // The key has to be copied out before the buffer is overwritten.
  QByteArray key = bytes.mid(2, RECOVERY_KEY_BYTES);
  bytes.fill('\0');
  return key;
}

// The prefix must be at the very start, so surrounding whitespace has to be trimmed first, as
// normalizeRecoveryKey does. The remainder is regrouped but not checked as base58.
Result<QString> hvCoreToMatrixFormat(const QString &text) {
  for (const QString &prefix : acceptedPrefixes())
    if (text.startsWith(prefix))
      return grouped(withoutWhitespace(text.mid(prefix.size())));
  return keyError("invalid_format", "recovery_key.invalid_format", "Invalid recovery key format");
}

// Does not look for an existing prefix; pass the unprefixed form, or the result carries two.
QString matrixToHvCoreFormat(const QString &text) { return QString::fromLatin1(KEY_PREFIX) + withoutWhitespace(text); }

Result<QString> normalizeRecoveryKey(const QString &text) {
  const QString trimmed = text.trimmed();
  for (const QString &prefix : acceptedPrefixes())
    if (trimmed.startsWith(prefix))
      return hvCoreToMatrixFormat(trimmed);
  return trimmed;
}

Result<QByteArray> deriveKeyFromPassphrase(const QString &phrase, const QString &salt, int iterations, int bits) {
  // Zero or negative selects 256 bits. Other sizes must be whole bytes, up to 4096 bits (512
  // bytes).
  if (bits <= 0)
    bits = 256;
  if (iterations <= 0 || bits % 8 != 0 || bits > 4096)
    return Error::make(hv::i18n::t("secret_storage.failed_to_derive_key_from", "Failed to derive key from passphrase"),
                       QStringLiteral("derivation_failed"));
  QByteArray p = phrase.toUtf8();
  const QByteArray s = salt.toUtf8();
  QByteArray out(bits / 8, '\0');
  const int ok = PKCS5_PBKDF2_HMAC(p.constData(), int(p.size()), reinterpret_cast<const unsigned char *>(s.constData()),
                                   int(s.size()), iterations, EVP_sha512(), int(out.size()),
                                   reinterpret_cast<unsigned char *>(out.data()));
  // Overwritten before the result is tested, so the failure path is covered as well.
  p.fill('\0');
  if (ok != 1)
    return Error::make(hv::i18n::t("secret_storage.failed_to_derive_key_from", "Failed to derive key from passphrase"),
                       QStringLiteral("derivation_failed"));
  return out;
}

// Validation comes first, so a rejected key leaves an entry already stored under that ID
// untouched.
Result<Unit> SecretStorageKeys::storePrivateKey(const QString &keyId, const QByteArray &key) {
  if (keyId.isEmpty() || key.size() != RECOVERY_KEY_BYTES)
    return Error::make(hv::i18n::t("recovery_key.unable_to_store_privatekey_is", "Unable to store, privateKey is invalid."),
                       QStringLiteral("invalid_key"));
  // For an ID already present, the old value is zero-filled before insert replaces it.
  auto it = m_keys.find(keyId);
  if (it != m_keys.end())
    it->fill('\0');
  m_keys.insert(keyId, key);
  return Unit{};
}

// Also run by the destructor. The values are filled while the entries still exist, then the map is
// emptied.
void SecretStorageKeys::clear() {
  for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
    it->fill('\0');
  m_keys.clear();
}

// Created on the first call and destroyed at normal process exit, which clears it.
SecretStorageKeys &secretStorageKeys() {
  static SecretStorageKeys keys;
  return keys;
}

} // namespace hv::e2ee
