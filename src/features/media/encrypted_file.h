// Encrypted attachments as Matrix defines them (EncryptedFile v2): AES-256-CTR with a 64-bit
// block counter, SHA-256 over the ciphertext, the key as a JSON Web Key.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace hv::media {

struct EncryptedAttachment {
  QByteArray ciphertext;
  // The `file` object without `url` (the caller adds the MXC URI after the upload).
  QJsonObject info;
};

// A fresh random key and IV per call; fails only when the random source does.
Result<EncryptedAttachment> encryptAttachment(const QByteArray &plaintext);

// What goes to the media repository for a room's attachment: the file itself, or in an
// encrypted room its ciphertext, typed application/octet-stream (ciphertext says nothing
// about its content).
struct RoomUpload {
  QByteArray payload;
  QString type;
  QJsonObject encryptedInfo; // empty in a room without encryption
};
Result<RoomUpload> prepareRoomUpload(const QByteArray &data, const QString &mimeType, bool encrypted);
// The message's `file` object once the MXC URI is known; empty without encryption.
QJsonObject encryptedFileWithUrl(const QJsonObject &encryptedInfo, const QString &mxc);

// Checks the hash first; any missing field, bad key, unknown version or mismatch is an error and
// yields no bytes at all.
Result<QByteArray> decryptAttachment(const QByteArray &ciphertext, const QJsonObject &fileInfo);

QString unpaddedBase64(const QByteArray &bytes);
QString unpaddedBase64Url(const QByteArray &bytes);
// Accepts padded or unpadded, standard or URL alphabet; empty on malformed input.
QByteArray decodeBase64Any(const QString &text, bool *ok = nullptr);

} // namespace hv::media
