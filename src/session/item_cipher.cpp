/*
 * Seals text values with AES-256-GCM through OpenSSL and opens them again. A sealed value is the
 * Base64 form of the IV, the ciphertext and the tag, in that order. Both directions derive their
 * offsets from ITEM_IV_BYTES and ITEM_TAG_BYTES, so the layout must change in both together. No
 * state is kept between calls; the caller supplies the key each time.
 */
#include "session/item_cipher.h"

#include <QStringDecoder>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <memory>

namespace hv::secure {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter frees the context on every return path. A failed allocation gives null, which the
// "ctx &&" tests catch.
CipherCtx newCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char *bytes(const QByteArray &b) {
  return reinterpret_cast<const unsigned char *>(b.constData());
}
unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

} // namespace

// An empty array signals failure, so callers must check for it before using the bytes.
QByteArray randomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  if (RAND_bytes(bytes(out), count) != 1)
    return {};
  return out;
}

Result<QString> sealItem(const QByteArray &key, const QString &value) {
  // OpenSSL gets only a pointer and reads a fixed number of key bytes, so a shorter array would be
  // read past its end.
  if (key.size() != ITEM_KEY_BYTES)
    return Error::make(QStringLiteral("Secure storage key is not available"), QStringLiteral("no_key"));
  // GCM must never reuse an IV under one key. A new one each time also makes equal texts seal to
  // different strings.
  const QByteArray iv = randomBytes(ITEM_IV_BYTES);
  if (iv.isEmpty())
    return Error::make(QStringLiteral("No random source"), QStringLiteral("no_random"));
  const QByteArray plain = value.toUtf8();

  CipherCtx ctx = newCtx();
  // GCM ciphertext is as long as its plaintext, so the size is known in advance.
  QByteArray out(ITEM_IV_BYTES + plain.size() + ITEM_TAG_BYTES, Qt::Uninitialized);
  memcpy(out.data(), iv.constData(), ITEM_IV_BYTES);
  int len = 0;
  int total = 0;
  // The IV length has to be set after the cipher is chosen and before the IV is passed, hence the
  // two init calls.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, ITEM_IV_BYTES, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) == 1;
  unsigned char *dst = bytes(out) + ITEM_IV_BYTES;
  // Empty text skips this step and seals to just the IV and the tag, which openItem accepts.
  if (ok && !plain.isEmpty()) {
    ok = EVP_EncryptUpdate(ctx.get(), dst, &len, bytes(plain), static_cast<int>(plain.size())) == 1;
    total = len;
  }
  if (ok) {
    ok = EVP_EncryptFinal_ex(ctx.get(), dst + total, &len) == 1;
    total += len;
  }
  // The tag exists only after the final step; it goes directly behind the ciphertext.
  if (ok)
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, ITEM_TAG_BYTES, dst + total) == 1;
  if (!ok || total != plain.size())
    return Error::make(QStringLiteral("Encryption failed"), QStringLiteral("encrypt_failed"));
  return QString::fromLatin1(out.toBase64());
}

OpenResult openItem(const QByteArray &key, const QString &stored) {
  OpenResult r;
  const auto decoded =
      QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 maps characters outside Latin-1 to '?', which the strict decoder refuses.
  if (!decoded || key.size() != ITEM_KEY_BYTES) {
    r.failure = OpenFailure::Unreadable;
    return r;
  }
  const QByteArray &data = *decoded;
  if (data.size() <= ITEM_IV_BYTES) {
    r.failure = OpenFailure::TooShort;
    return r;
  }
  // Keeps cipherLen below from going negative.
  if (data.size() < ITEM_IV_BYTES + ITEM_TAG_BYTES) {
    r.failure = OpenFailure::Unreadable;
    return r;
  }
  const int cipherLen = static_cast<int>(data.size()) - ITEM_IV_BYTES - ITEM_TAG_BYTES;
  const unsigned char *iv = bytes(data);
  const unsigned char *cipher = iv + ITEM_IV_BYTES;
  // A separate copy, because the control call takes a writable pointer.
  QByteArray tag = data.right(ITEM_TAG_BYTES);
  QByteArray plain(cipherLen, Qt::Uninitialized);

  CipherCtx ctx = newCtx();
  int len = 0;
  int total = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, ITEM_IV_BYTES, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), iv) == 1;
  if (ok && cipherLen > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, cipher, cipherLen) == 1;
    total = len;
  }
  if (ok)
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, ITEM_TAG_BYTES, tag.data()) == 1;
  // The final step checks the tag: a value sealed under another key fails here.
  if (ok)
    ok = EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + total, &len) == 1;
  // The decrypted bytes stay in the local buffer until the tag has been verified, so a failed
  // check hands out no text.
  if (!ok) {
    r.failure = OpenFailure::Unreadable;
    return r;
  }
  // Stateless makes a sequence cut off at the end count as an error rather than wait for more
  // input. The conversion happens on assignment to the QString, so hasError is meaningful only
  // afterwards.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(plain);
  if (utf8.hasError()) {
    r.failure = OpenFailure::Unreadable;
    return r;
  }
  r.value = text;
  return r;
}

} // namespace hv::secure
