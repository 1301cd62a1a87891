// The detached signature of an app bundle and its check: the SHA-256 digest of the bundle's
// bytes (integrity) and the catalogue's Ed25519 signature over the signing payload (authenticity).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace hv::apps {

struct BundleSignature {
  QString appId;
  QString version;
  QString bundleHash; // "sha256:" + lower-case hex
  QString signature;  // base64 of the 64-byte Ed25519 signature
  QString keyId;
  QString signedAt;
  static std::optional<BundleSignature> fromJson(const QByteArray &json);
};

// "sha256:" + lower-case hex SHA-256 of the UTF-8 bytes of `text`.
QString calculateHash(const QByteArray &text);
// {"appId":…,"version":…,"bundleHash":…} without whitespace, UTF-8.
QByteArray signingPayload(const BundleSignature &signature);
// Never throws; logs why a check failed.
bool verifyBundleSignature(const QByteArray &bundleText, const BundleSignature &signature,
                           const QString &publicKeyBase64);

} // namespace hv::apps
