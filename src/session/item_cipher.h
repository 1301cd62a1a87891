// AES-256-GCM sealing of one secure-storage item: base64(IV ‖ ciphertext ‖ tag), with a fresh
// 12-byte IV for every write and no additional data.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace hv::secure {

inline constexpr int ITEM_KEY_BYTES = 32;
inline constexpr int ITEM_IV_BYTES = 12;
inline constexpr int ITEM_TAG_BYTES = 16;

// Fails only when the key has the wrong size or the random source or cipher fails.
Result<QString> sealItem(const QByteArray &key, const QString &value);

enum class OpenFailure {
  // The stored text decodes to 12 bytes or fewer: not a sealed item, but left in place.
  TooShort,
  // Not base64, wrong key, tampered data or not UTF-8: the stored value is unusable.
  Unreadable,
};

struct OpenResult {
  std::optional<QString> value;
  std::optional<OpenFailure> failure;
};

OpenResult openItem(const QByteArray &key, const QString &stored);

// Fills `count` bytes from the operating system's random source; empty on failure.
QByteArray randomBytes(int count);

} // namespace hv::secure
