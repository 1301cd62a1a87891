/*
 * Reads a minisign public key and checks data against a four-line signature text, with OpenSSL
 * doing the Ed25519 and BLAKE2b work. Both entry points split their input with the same line
 * reader and refuse base64 that holds a stray character. A check goes from cheap to costly: text
 * shape, algorithm tag, key ID, signature over the data, then the second signature over the
 * trusted comment. The first step that fails decides the result.
 */
#include "features/updates/minisign.h"

#include <QList>
#include <openssl/evp.h>

namespace hv::updates {

namespace {

bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature) {
  EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                               size_t(publicKey.size()));
  if (!pkey)
    return false;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so the digest argument stays null and the whole message goes
  // through the one-shot call. A null context gives false, and the free below accepts null.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                             reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

std::optional<QByteArray> blake2b512(const QByteArray &data) {
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_Digest(data.constData(), size_t(data.size()), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    return std::nullopt;
  return QByteArray(reinterpret_cast<const char *>(out), 64);
}

QList<QByteArray> lines(const QByteArray &text) {
  QList<QByteArray> out;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    // Dropping blank lines keeps a trailing newline out of the count: "a\r\n\r\nb\n" yields two
    // lines.
    if (!line.isEmpty())
      out << line;
  }
  return out;
}

std::optional<QByteArray> strictBase64(const QByteArray &text) {
  auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r)
    return std::nullopt;
  return *r;
}

} // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(const QByteArray &text) {
  QList<QByteArray> ls = lines(text);
  if (ls.size() == 1 && !ls[0].startsWith("untrusted comment:")) {
    // The build's one-line form: the whole text form in base64, or just the key line.
    const auto inner = strictBase64(ls[0]);
    if (!inner)
      return std::nullopt;
    if (inner->size() == 42)
      ls = {QByteArray("untrusted comment:"), ls[0]};
    else
      ls = lines(*inner);
  }
  if (ls.size() != 2 || !ls[0].startsWith("untrusted comment:"))
    return std::nullopt;
  const auto raw = strictBase64(ls[1]);
  if (!raw || raw->size() != 42 || !raw->startsWith("Ed"))
    return std::nullopt;
  return MinisignPublicKey{raw->mid(2, 8), raw->mid(10, 32)};
}

SignatureCheck verifyMinisign(const MinisignPublicKey &key, const QByteArray &signatureText, const QByteArray &data) {
  const QList<QByteArray> ls = lines(signatureText);
  if (ls.size() != 4 || !ls[0].startsWith("untrusted comment:") || !ls[2].startsWith("trusted comment: "))
    return SignatureCheck::Malformed;
  const auto sig = strictBase64(ls[1]);
  const auto global = strictBase64(ls[3]);
  // 74 bytes are 2 of tag, 8 of key ID and 64 of signature; the second signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return SignatureCheck::Malformed;
  const QByteArray algorithm = sig->left(2);
  if (algorithm != "Ed" && algorithm != "ED")
    return SignatureCheck::Malformed;
  if (sig->mid(2, 8) != key.keyId)
    return SignatureCheck::OtherKey;
  const QByteArray signature = sig->mid(10, 64);
  QByteArray message = data;
  if (algorithm == "ED") {
    const auto hash = blake2b512(data);
    if (!hash)
      return SignatureCheck::Malformed;
    message = *hash;
  }
  if (!ed25519Verify(key.key, message, signature))
    return SignatureCheck::Mismatch;
  // sizeof counts the terminating zero, so 18 - 1 skips the 17 characters of the prefix.
  const QByteArray trusted = ls[2].mid(int(sizeof("trusted comment: ")) - 1);
  // The second signature covers the first one followed by the comment text, which ties the comment
  // to this very signature.
  if (!ed25519Verify(key.key, signature + trusted, *global))
    return SignatureCheck::CommentMismatch;
  return SignatureCheck::Valid;
}

} // namespace hv::updates
