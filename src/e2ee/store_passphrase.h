// The passphrase that encrypts the crypto store at rest: 32 random bytes, made once per
// profile and kept in secure storage. The module takes it through a provider so it does not
// depend on where secure storage lives.
#pragma once

#include "core/result.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::e2ee {

// Name of the secure-storage item that holds the passphrase.
inline constexpr const char *CRYPTO_STORE_PASSPHRASE_ITEM = "hv-crypto-store-passphrase";
inline constexpr int CRYPTO_STORE_PASSPHRASE_BYTES = 32;

// Yields the passphrase (creating it on first use); `done` runs on `context`'s thread.
using PassphraseProvider = std::function<void(QObject *context, std::function<void(Result<QString>)> done)>;

// The shapes of secure storage's get and set operations.
using SecureGet = std::function<void(const QString &name, QObject *context,
                                     std::function<void(std::optional<QString>)> done)>;
using SecureSet = std::function<void(const QString &name, const QString &value, QObject *context,
                                     std::function<void(Result<Unit>)> done)>;

// 32 bytes from the system's cryptographic random source, base64.
QString generateStorePassphrase();

// Reads the item; when absent, creates a passphrase and stores it before handing it out, so a
// store is never encrypted with a passphrase that was not kept.
PassphraseProvider makeStorePassphraseProvider(SecureGet get, SecureSet set);

} // namespace hv::e2ee
