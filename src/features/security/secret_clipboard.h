// The clipboard for a secret the user asked to copy (a recovery key): it is put there only on
// that request and taken off again after SECRET_CLIPBOARD_CLEAR_MS unless something else was
// copied meanwhile. Only a hash of the secret is kept for that comparison.
#pragma once

#include <QString>

namespace hv::security {

inline constexpr int SECRET_CLIPBOARD_CLEAR_MS = 60 * 1000;

void copySecretToClipboard(const QString &secret, int clearAfterMs = SECRET_CLIPBOARD_CLEAR_MS);

} // namespace hv::security
