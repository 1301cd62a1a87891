// Minisign signatures (Ed25519; the prehashed form signs the BLAKE2b-512 hash of the file): the
// public key's text form, a signature file's four lines, and the check of a file against both.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace hv::updates {

struct MinisignPublicKey {
  QByteArray keyId; // 8 bytes
  QByteArray key;   // 32 bytes
};

// The two-line text form ("untrusted comment: ..." then the base64 key), or that text
// base64-encoded as one line (how the build stores it).
std::optional<MinisignPublicKey> parseMinisignPublicKey(const QByteArray &text);

enum class SignatureCheck {
  Valid,
  Malformed,        // not a minisign signature
  OtherKey,         // made with a key whose ID is not ours
  Mismatch,         // the file is not what was signed
  CommentMismatch,  // the trusted comment was changed
};

SignatureCheck verifyMinisign(const MinisignPublicKey &key, const QByteArray &signatureText, const QByteArray &data);

} // namespace hv::updates
