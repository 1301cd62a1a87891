// Secret storage and key backup of one signed-in device, over the encryption module: unlocking
// with the recovery key or phrase (cross-signing keys, this device's signature, the backup key,
// then the room keys from the backup), creating a new recovery key, and the housekeeping of
// server backup versions. All requests go through the module's HTTP layer; the key bytes stay
// in memory.
#pragma once

#include "core/result.h"
#include "e2ee/encryption_module.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::e2ee {

inline constexpr const char *DEFAULT_KEY_TYPE = "m.secret_storage.default_key";
inline constexpr const char *KEY_TYPE_PREFIX = "m.secret_storage.key.";

struct BackupRestoreCounts {
  int imported = 0;
  int total = 0;
  int failed = 0;
};

// Progress of a restore: keys handled so far and in all (both 0 while the backup is fetched).
using RestoreProgress = std::function<void(int done, int total)>;

// Answers the server's interactive-authentication challenge (its 401 body) with the auth
// dictionary to send, or nothing to cancel.
using AuthProvider = std::function<void(const QJsonObject &challenge, std::function<void(std::optional<QJsonObject>)>)>;

// The unlock of an existing key. Errors carry the user-facing texts: "Please enter a recovery
// key", "No secret storage key found", "Invalid recovery key format", "Invalid recovery key",
// and for the phrase "Please enter a passphrase", "No passphrase configured for this account",
// "Failed to derive key from passphrase", "Invalid passphrase". A missing backup key is not
// an error (the restore is skipped).
void unlockWithRecoveryKey(EncryptionModule *module, const QString &text, RestoreProgress progress,
                           std::function<void(Result<BackupRestoreCounts>)> done);
void unlockWithPassphrase(EncryptionModule *module, const QString &phrase, RestoreProgress progress,
                          std::function<void(Result<BackupRestoreCounts>)> done);
// Key first, then phrase; "Invalid recovery key or passphrase" when neither unlocks.
void unlockWithKeyOrPassphrase(EncryptionModule *module, const QString &text, RestoreProgress progress,
                               std::function<void(Result<BackupRestoreCounts>)> done);

struct CreateRecoveryKeyOptions {
  // Derive the key from this phrase (at least 12 characters) instead of drawing it.
  QString phrase;
  AuthProvider auth;
};

// Creates a new secret-storage key, new cross-signing keys and a new backup (every earlier
// backup version is deleted), stores the secrets under the new key and starts backing up.
// Answers the key in our prefixed form.
void createRecoveryKey(EncryptionModule *module, CreateRecoveryKeyOptions options,
                       std::function<void(Result<QString>)> done);

// ---- key-backup housekeeping (never fails to its caller) ----
void deleteAllServerKeyBackupVersions(EncryptionModule *module, std::function<void(int deleted)> done);
// Deletes every backup version when the current one cannot be read (signatures or key not
// base64); answers whether anything was removed.
void purgeCorruptKeyBackupIfNeeded(EncryptionModule *module, std::function<void(bool removed)> done);
// Starts backing up to the server's current version when this device holds its key.
void checkKeyBackupAndEnableSafe(EncryptionModule *module, std::function<void()> done);
// The server's current backup version ({version, algorithm, auth_data, ...}) or nothing.
void currentBackupVersion(EncryptionModule *module, std::function<void(Result<std::optional<QJsonObject>>)> done);
// Whether this device holds a backup decryption key.
void hasBackupKey(EncryptionModule *module, std::function<void(bool)> done);

// After another of our devices verified this one: the secrets it sends in answer to this
// device's requests (the crate asks for the missing ones when the verification ends, and again
// here). The cross-signing keys are taken by the machine itself; the backup key is kept only
// when it belongs to the server's current backup version, and then the room keys are restored
// from the backup. Waits for at most `syncs` sync answers; "no_gossiped_key" when none came.
// Without a backup version there is nothing to restore (counts of 0). A device that already
// holds the backup key answers at once.
void restoreWithGossipedSecrets(EncryptionModule *module, int syncs, RestoreProgress progress,
                                std::function<void(Result<BackupRestoreCounts>)> done);

// A restore from the backup that began on this device and did not finish (the application
// quit, or the network failed) is taken up again: the counts when it now finished, nothing
// when none was pending or it failed once more (it stays pending then). A backup that this
// device's key does not open ends the pending state.
void resumeInterruptedRestore(EncryptionModule *module, std::function<void(std::optional<BackupRestoreCounts>)> done);

// Where secret storage stands for this account and device. `ready`: the account keeps the
// cross-signing keys (and, while the server has a backup, the backup key) under the default
// key, and this device holds them; a device that lacks them has history to restore.
struct SecretStorageStatus {
  QString defaultKeyId;          // empty: the account has no secret storage
  bool hasKeyDescription = false;
  bool hasPassphrase = false;    // the key description records a phrase (salt and iterations)
  bool ready = false;
};
void secretStorageStatus(EncryptionModule *module, std::function<void(Result<SecretStorageStatus>)> done);

} // namespace hv::e2ee
