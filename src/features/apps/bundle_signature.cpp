/*
 * Checks that a bundle's bytes are the ones its detached signature was issued for. fromJson reads
 * the signature record; verifyBundleSignature compares the digest of the bytes with the record,
 * then rebuilds the signed payload from the record and checks the Ed25519 signature over it. The
 * signature covers the digest string rather than the bundle itself, so both steps are needed to
 * tie the bytes to the key.
 */
#include "features/apps/bundle_signature.h"

#include "core/logger.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace hv::apps {

namespace {
const hv::log::levelled::Logger &security() {
  static const auto logger = hv::log::levelled::createLogger(QStringLiteral("RU Zav Security"));
  return logger;
}
// Standard base64 only; anything else is refused rather than guessed at.
std::optional<QByteArray> strictBase64(const QString &text) {
  // Without the abort flag Qt skips characters outside the alphabet, so a damaged key or signature
  // would decode to other bytes instead of failing here.
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return std::nullopt;
  return *decoded;
}
} // namespace

std::optional<BundleSignature> BundleSignature::fromJson(const QByteArray &json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject())
    return std::nullopt;
  const QJsonObject o = doc.object();
  // A missing or non-string field becomes an empty string instead of failing the parse;
  // verifyBundleSignature later refuses an empty signature or bundleHash.
  BundleSignature s;
  s.appId = o.value(QStringLiteral("appId")).toString();
  s.version = o.value(QStringLiteral("version")).toString();
  s.bundleHash = o.value(QStringLiteral("bundleHash")).toString();
  s.signature = o.value(QStringLiteral("signature")).toString();
  s.keyId = o.value(QStringLiteral("keyId")).toString();
  s.signedAt = o.value(QStringLiteral("signedAt")).toString();
  return s;
}

QString calculateHash(const QByteArray &text) {
  return QStringLiteral("sha256:") +
         QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QByteArray signingPayload(const BundleSignature &signature) {
  // QJsonObject sorts its keys, and these three happen to sort differently from the fixed
  // order, so the payload is written by hand from JSON-escaped strings.
  auto str = [](const QString &v) {
    // Qt escapes the string as the only element of an array, and the brackets are then cut off:
    // 1.0 gives ["1.0"], 7 bytes, of which the middle 5 remain.
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  };
  return "{\"appId\":" + str(signature.appId) + ",\"version\":" + str(signature.version) +
         ",\"bundleHash\":" + str(signature.bundleHash) + "}";
}

bool verifyBundleSignature(const QByteArray &bundleText, const BundleSignature &signature,
                           const QString &publicKeyBase64) {
  if (publicKeyBase64.isEmpty() || signature.signature.isEmpty() || signature.bundleHash.isEmpty()) {
    security().warn(QStringLiteral("Missing verification data"));
    return false;
  }
  const QString actual = calculateHash(bundleText);
  // The comparison is exact, prefix included, so a digest in upper-case hex counts as a mismatch.
  if (actual != signature.bundleHash) {
    security().warn(QStringLiteral("Bundle hash mismatch: expected %1, got %2").arg(signature.bundleHash, actual));
    return false;
  }
  hv::log::emitLine(hv::log::Level::Info, QStringLiteral("Bundle integrity verified (hash match)"));
  const QByteArray payload = signingPayload(signature);
  const auto der = strictBase64(publicKeyBase64);
  const auto sig = strictBase64(signature.signature);
  if (!der || !sig) {
    security().error(QStringLiteral("Signature verification error: invalid base64"));
    return false;
  }
  // d2i_PUBKEY moves p past what it parsed; p must end exactly at the end of the buffer, so
  // trailing bytes after the key are refused.
  const auto *p = reinterpret_cast<const unsigned char *>(der->constData());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, der->size()), EVP_PKEY_free);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_ED25519 ||
      p != reinterpret_cast<const unsigned char *>(der->constData()) + der->size()) {
    security().error(QStringLiteral("Signature verification error: not an Ed25519 public key"));
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest argument stays null and the payload goes in with
  // one call. OpenSSL can return negative values on errors, hence the comparison with 1.
  const bool valid =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig->constData()),
                       static_cast<size_t>(sig->size()), reinterpret_cast<const unsigned char *>(payload.constData()),
                       static_cast<size_t>(payload.size())) == 1;
  if (!valid) {
    security().warn(QStringLiteral("Signature verification failed"));
    return false;
  }
  hv::log::emitLine(hv::log::Level::Info, QStringLiteral("Signature verified successfully"));
  hv::log::emitLine(hv::log::Level::Info, QStringLiteral("Signed by: ") + signature.keyId);
  return true;
}

} // namespace hv::apps
