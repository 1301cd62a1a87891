/*
 * Encrypts attachments before upload and checks and decrypts them after download.
 * prepareRoomUpload picks the plain bytes or the result of encryptAttachment; once the upload has
 * an address, encryptedFileWithUrl completes the JSON that travels in the message.
 * decryptAttachment takes that JSON back, verifies the ciphertext's hash and only then decrypts.
 * Both directions run through aesCtr, since counter mode XORs the data with the same key stream
 * either way. No state is kept between calls.
 */
#include "features/media/encrypted_file.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace hv::media {

namespace {

// Lets std::unique_ptr release the OpenSSL context on each way out of aesCtr, early error returns
// included.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-256-CTR over the whole buffer. OpenSSL's CTR mode increments the full 128-bit block; with
// the lower 8 bytes of the IV starting at zero that equals a 64-bit counter until 2^64 blocks.
// For v1/v2 the counter must wrap within the lower 64 bits, so the work is split at the point
// where it would carry into the upper half.
bool aesCtr(const QByteArray &key, QByteArray iv, const QByteArray &in, QByteArray &out, bool counter64) {
  // Counter mode needs no padding, so output and input have the same length; empty input skips the
  // loop and succeeds with empty output.
  out.resize(in.size());
  qsizetype done = 0;
  while (done < in.size()) {
    qsizetype chunk = in.size() - done;
    if (counter64) {
      quint64 low = 0;
      // Reads bytes 8 to 15 of the IV as a big-endian number, the order in which the counter
      // counts.
      for (int i = 8; i < 16; ++i)
        low = (low << 8) | quint8(iv[i]);
      // Unsigned arithmetic makes this 2^64 - low. With low = 2^64 - 2 it is 2, so a 48-byte input
      // is handled as 32 bytes and then 16 bytes with the lower half back at zero.
      const quint64 blocksLeft = ~low + 1; // blocks until the lower half wraps (0 = 2^64)
      if (blocksLeft != 0 && quint64(chunk) > blocksLeft * 16)
        chunk = qsizetype(blocksLeft * 16);
    }
    // Each chunk gets a fresh context because the IV may have been changed at the end of the
    // previous one.
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
      return false;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data() + done), &len,
                          reinterpret_cast<const unsigned char *>(in.constData() + done), int(chunk)) != 1 ||
        len != chunk)
      return false;
    done += chunk;
    if (done < in.size()) {
      // Only reached when the lower half wrapped: it restarts at zero, the upper half stays.
      for (int i = 8; i < 16; ++i)
        iv[i] = 0;
    }
  }
  return true;
}

} // namespace

// Standard alphabet, used for the IV and the hash; the bytes FB FF become "+/8".
QString unpaddedBase64(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

// URL alphabet, which a JSON Web Key requires for k; the bytes FB FF become "-_8".
QString unpaddedBase64Url(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Empty text matches the pattern and decodes to no bytes with ok set to true, so a caller must
// look at ok, or at the expected length, to tell that from malformed input.
QByteArray decodeBase64Any(const QString &text, bool *ok) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9+/_-]*={0,2}$"));
  if (ok)
    *ok = false;
  if (!re.match(text).hasMatch())
    return {};
  QByteArray in = text.toLatin1();
  in.replace('-', '+').replace('_', '/');
  // Without the abort flag Qt skips invalid characters and returns whatever is left, which would
  // hide damaged input.
  const auto r = QByteArray::fromBase64Encoding(in, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!r)
    return {};
  if (ok)
    *ok = true;
  return *r;
}

Result<EncryptedAttachment> encryptAttachment(const QByteArray &plaintext) {
  // The key is fully random, but only the first 8 bytes of the IV are. The last 8 stay zero as the
  // block counter's start, so the counter has its whole 64-bit range before it wraps.
  QByteArray key(32, '\0');
  QByteArray iv(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), 32) != 1 ||
      RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), 8) != 1)
    return Error::make(QStringLiteral("No random bytes for the attachment key"), QStringLiteral("crypto"));
  EncryptedAttachment out;
  if (!aesCtr(key, iv, plaintext, out.ciphertext, true))
    return Error::make(QStringLiteral("Attachment encryption failed"), QStringLiteral("crypto"));
  // Taken over the ciphertext, so a receiver can reject damaged data before decrypting anything.
  const QByteArray hash = QCryptographicHash::hash(out.ciphertext, QCryptographicHash::Sha256);
  out.info = QJsonObject{
      {QStringLiteral("v"), QStringLiteral("v2")},
      {QStringLiteral("key"), QJsonObject{{QStringLiteral("kty"), QStringLiteral("oct")},
                                          {QStringLiteral("alg"), QStringLiteral("A256CTR")},
                                          {QStringLiteral("k"), unpaddedBase64Url(key)},
                                          {QStringLiteral("key_ops"), QJsonArray{QStringLiteral("encrypt"), QStringLiteral("decrypt")}},
                                          {QStringLiteral("ext"), true}}},
      {QStringLiteral("iv"), unpaddedBase64(iv)},
      {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), unpaddedBase64(hash)}}}};
  return out;
}

Result<QByteArray> decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file) {
  const auto fail = [](const QString &why) { return Error::make(why, QStringLiteral("attachment")); };
  const QJsonObject key = file.value(QLatin1String("key")).toObject();
  const QString k = key.value(QLatin1String("k")).toString();
  const QString ivText = file.value(QLatin1String("iv")).toString();
  const QString hashText = file.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha256")).toString();
  if (k.isEmpty() || ivText.isEmpty() || hashText.isEmpty())
    return fail(QStringLiteral("Missing key, iv or hash"));
  // A key without alg is accepted; one that names another algorithm is refused.
  if (key.contains(QLatin1String("alg")) && key.value(QLatin1String("alg")).toString() != QLatin1String("A256CTR"))
    return fail(QStringLiteral("Unsupported key algorithm"));
  bool okKey = false, okIv = false, okHash = false;
  const QByteArray keyBytes = decodeBase64Any(k, &okKey);
  const QByteArray iv = decodeBase64Any(ivText, &okIv);
  const QByteArray expected = decodeBase64Any(hashText, &okHash);
  // The lengths matter beyond format: aesCtr passes bare pointers to OpenSSL, which reads 32 key
  // bytes and 16 IV bytes whatever the arrays hold.
  if (!okKey || keyBytes.size() != 32 || !okIv || iv.size() != 16 || !okHash || expected.size() != 32)
    return fail(QStringLiteral("Malformed key, iv or hash"));
  const QByteArray actual = QCryptographicHash::hash(ciphertext, QCryptographicHash::Sha256);
  if (actual != expected)
    return fail(QStringLiteral("Mismatched SHA-256 digest"));
  const QString v = file.value(QLatin1String("v")).toString();
  // With any other v, or none, the carry runs on into the upper half of the IV, giving a different
  // key stream once the lower half overflows.
  const bool counter64 = v == QLatin1String("v1") || v == QLatin1String("v2");
  QByteArray plain;
  if (!aesCtr(keyBytes, iv, ciphertext, plain, counter64))
    return fail(QStringLiteral("Attachment decryption failed"));
  return plain;
}

Result<RoomUpload> prepareRoomUpload(const QByteArray &data, const QString &mimeType, bool encrypted) {
  if (!encrypted)
    return RoomUpload{data, mimeType, {}};
  auto enc = encryptAttachment(data);
  if (!enc)
    return enc.error();
  // The real MIME type is dropped from the upload; it reaches the receiver through the message's
  // info.
  return RoomUpload{enc.value().ciphertext, QStringLiteral("application/octet-stream"), enc.value().info};
}

QJsonObject encryptedFileWithUrl(const QJsonObject &encryptedInfo, const QString &mxc) {
  // Passes emptiness on, since attachmentContent reads an empty object as "not encrypted".
  if (encryptedInfo.isEmpty())
    return {};
  QJsonObject file = encryptedInfo;
  file.insert(QStringLiteral("url"), mxc);
  return file;
}

} // namespace hv::media
