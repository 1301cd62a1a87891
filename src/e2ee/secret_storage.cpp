/*
 * Opens or creates a Matrix account's secret storage for one device and restores room keys from
 * the server-side backup. An unlock turns a recovery key or phrase into key bytes, has the machine
 * check them, imports the secrets, signs the device and restores in batches. Creating a recovery
 * key replaces the storage key, the cross-signing keys and the backup, and answers the key's text
 * last. The steps are chained callbacks on the module's thread; the longer chains hold the module
 * in a QPointer and stop without an answer once it is gone. A marker file beside the store lets a
 * later start repeat an unfinished restore.
 */
#include "e2ee/secret_storage.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "e2ee/recovery_key.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace hv::e2ee {
namespace {

// The loggers are function-local statics, so each is created at its first use and not during
// static initialisation, when the logging code might not be set up yet.
const log::PlainLogger &backupLog() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("KeyBackup"));
  return l;
}
const log::PlainLogger &setupLog() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("RecoveryKeySetup"));
  return l;
}
const log::PlainLogger &storageLog() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("SecretStorage"));
  return l;
}

// The order matters: secretStorageStatus takes entries 0 to 2 as the cross-signing secrets that
// are needed in any case and entry 3 as the one needed only when a backup exists. An unlock reads
// all four. A new name must not shift these positions.
const char *const SECRET_NAMES[] = {"m.cross_signing.master", "m.cross_signing.self_signing",
                                    "m.cross_signing.user_signing", "m.megolm_backup.v1"};
// Rooms handed to the machine in one backup.restore call. It bounds the size of a single call and
// sets how often progress is reported: 45 rooms make three calls of 20, 20 and 5.
constexpr int RESTORE_ROOMS_PER_BATCH = 20;

// The message is translated text for the user, the code is what callers branch on.
// unlockWithKeyOrPassphrase decides by code whether to try the text as a phrase, so a changed code
// changes control flow and not just wording.
Error textError(const char *key, const char *fallback, const char *code) {
  return Error::make(hv::i18n::t(key, fallback), QString::fromLatin1(code));
}

// An HTTP answer of any status with its body parsed as JSON. A body that is not a JSON object
// becomes an empty object, so a missing field and an unreadable body look the same to the callers.
struct Answer {
  int status = 0;
  QJsonObject body;
  bool ok() const { return status >= 200 && status < 300; }
  QString errcode() const { return body.value(QLatin1String("errcode")).toString(); }
};

// One round trip through the module's sender. The result is an error only when no HTTP status came
// back; a 404 or 401 arrives as a value, which the callers need to tell "there is none" or
// "authenticate first" from a network failure. The body is serialised before this returns, so the
// pointer need only be valid during the call, and null sends no body.
void http(EncryptionModule *m, const char *method, const QString &path, const QJsonObject *body,
          std::function<void(Result<Answer>)> done) {
  CryptoHttpRequest req;
  req.method = method;
  req.path = path;
  if (body)
    req.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  m->sendHttp(req, [done](Result<CryptoHttpAnswer> r) {
    // The client library's HTTP layer answers error statuses as errors; they are answers here.
    if (!r.ok() && r.error().httpStatus > 0)
      return done(Answer{r.error().httpStatus, QJsonObject{{QStringLiteral("errcode"), r.error().code},
                                                            {QStringLiteral("error"), r.error().message}}});
    if (!r.ok())
      return done(r.error());
    done(Answer{r.value().status, QJsonDocument::fromJson(r.value().body).object()});
  });
}

// Prefers the server's own message and errcode. Without them a status 502 for "room_keys" becomes
// "room_keys answered HTTP 502" with the code "http". The status is kept in the error as well.
Error httpError(const Answer &a, const QString &what) {
  const QString message = a.body.value(QLatin1String("error")).toString();
  return Error::make(message.isEmpty() ? QStringLiteral("%1 answered HTTP %2").arg(what).arg(a.status) : message,
                     a.errcode().isEmpty() ? QStringLiteral("http") : a.errcode(), a.status);
}

QString accountDataPath(EncryptionModule *m, const QString &type) {
  // Both values go in through one arg call. With two chained calls, an escape such as "%2B" from
  // the encoded user ID would be taken for the placeholder %2 by the second call.
  return QStringLiteral("/_matrix/client/v3/user/%1/account_data/%2")
      .arg(QString::fromLatin1(QUrl::toPercentEncoding(m->userId())),
           QString::fromLatin1(QUrl::toPercentEncoding(type)));
}

// An account-data item, or an empty object when the account has none.
void getAccountData(EncryptionModule *m, const QString &type, std::function<void(Result<QJsonObject>)> done) {
  http(m, "GET", accountDataPath(m, type), nullptr, [done, type](Result<Answer> r) {
    if (!r.ok())
      return done(r.error());
    // This test has to come before the general status check: an item that was never set is a
    // normal state, answered as an empty object, while every other status outside 2xx is an error.
    if (r.value().status == 404)
      return done(QJsonObject{});
    if (!r.value().ok())
      return done(httpError(r.value(), type));
    done(r.value().body);
  });
}

void putAccountData(EncryptionModule *m, const QString &type, const QJsonObject &content,
                    std::function<void(Result<Unit>)> done) {
  http(m, "PUT", accountDataPath(m, type), &content, [done, type](Result<Answer> r) {
    if (!r.ok())
      return done(r.error());
    if (!r.value().ok())
      return done(httpError(r.value(), type));
    done(Unit{});
  });
}

// Several items one after another; stops at the first failure.
void putAll(EncryptionModule *m, std::shared_ptr<QList<QPair<QString, QJsonObject>>> items, int i,
            std::function<void(Result<Unit>)> done) {
  if (i >= items->size())
    return done(Unit{});
  // The next item is sent only after the server accepted this one, so the order of the list is the
  // order on the server. After a failure the earlier items stay stored and the later ones are not
  // sent. The shared pointer keeps the list alive between the round trips.
  putAccountData(m, items->at(i).first, items->at(i).second, [m, items, i, done](Result<Unit> r) {
    if (!r.ok())
      return done(r.error());
    putAll(m, items, i + 1, done);
  });
}

// Base64 without the trailing padding, the form in which keys are passed to the machine: 32 bytes
// give 43 characters instead of 44.
QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals)); }

// The default key ID and its description, with the texts of a missing one.
void defaultKey(EncryptionModule *m, std::function<void(Result<std::pair<QString, QJsonObject>>)> done) {
  // The account keeps this in two items: the default-key item names a key ID, and a second item,
  // whose type ends in that ID, describes the key. The second read therefore has to wait for the
  // first.
  if (!m)
    return done(textError("secret_storage.crypto_not_available", "Crypto not available", "no_crypto"));
  QPointer<EncryptionModule> guard(m);
  getAccountData(m, QString::fromLatin1(DEFAULT_KEY_TYPE), [guard, done](Result<QJsonObject> r) {
    if (!guard)
      return;
    // A failed read and an account without a default key both leave the ID empty, so both end in
    // "no_key".
    const QString keyId = r.ok() ? r.value().value(QLatin1String("key")).toString() : QString();
    if (keyId.isEmpty())
      return done(textError("secret_storage.no_secret_storage_key_found", "No secret storage key found", "no_key"));
    getAccountData(guard, QString::fromLatin1(KEY_TYPE_PREFIX) + keyId, [keyId, done](Result<QJsonObject> d) {
      if (!d.ok() || d.value().isEmpty())
        return done(textError("secret_storage.failed_to_get_key_content", "Failed to get key content", "no_key_content"));
      done(std::make_pair(keyId, d.value()));
    });
  });
}

// The machine compares the key with the description; nothing is decided here. Ok(false) means the
// key does not fit and an error means the check could not be made. A reply without "matches"
// counts as false.
void checkKey(EncryptionModule *m, const QString &keyId, const QJsonObject &description, const QByteArray &key,
              std::function<void(Result<bool>)> done) {
  m->callMachine(QStringLiteral("secretStorage.checkKey"),
                 {{QStringLiteral("keyId"), keyId}, {QStringLiteral("key"), b64(key)},
                  {QStringLiteral("description"), description}},
                 [done](Result<QJsonValue> r) {
                   if (!r.ok())
                     return done(r.error());
                   done(r.value().toObject().value(QLatin1String("matches")).toBool());
                 });
}

// Imports one slice of rooms and calls itself with the next index until the list is used up, so
// only one batch is in the machine at a time. For 45 rooms the index goes 0, 20, 40 and then 60,
// which is past the end and answers the sums. An error ends the run, but the batches imported
// before it stay imported.
void restoreBatches(QPointer<EncryptionModule> m, QString version, QJsonObject info, QStringList roomIds,
                    QJsonObject rooms, int index, int total, std::shared_ptr<BackupRestoreCounts> counts,
                    RestoreProgress progress, std::function<void(Result<BackupRestoreCounts>)> done) {
  if (!m)
    return;
  if (index >= roomIds.size())
    return done(*counts);
  QJsonObject batch;
  // The second bound ends the batch, the first one covers a last batch that is not full.
  for (int i = index; i < roomIds.size() && i < index + RESTORE_ROOMS_PER_BATCH; ++i)
    batch.insert(roomIds[i], rooms.value(roomIds[i]));
  m->callMachine(QStringLiteral("backup.restore"),
                 {{QStringLiteral("version"), version}, {QStringLiteral("info"), info}, {QStringLiteral("rooms"), batch}},
                 [=](Result<QJsonValue> r) {
                   if (!m)
                     return;
                   if (!r.ok())
                     return done(r.error());
                   const QJsonObject o = r.value().toObject();
                   // The counters are shared by all batches and only added to, so the progress
                   // callback gets the running sum of sessions handled so far against the total
                   // counted before the first batch.
                   counts->imported += o.value(QLatin1String("imported")).toInt();
                   counts->total += o.value(QLatin1String("total")).toInt();
                   counts->failed += o.value(QLatin1String("failed")).toInt();
                   // Each imported session is announced twice, to the hook's callback if one is
                   // set and as the module's signal, since listeners may use either way to learn
                   // that waiting events can be decrypted.
                   for (const QJsonValue &k : o.value(QLatin1String("roomKeys")).toArray()) {
                     const QString roomId = k.toObject().value(QLatin1String("roomId")).toString();
                     const QString sessionId = k.toObject().value(QLatin1String("sessionId")).toString();
                     if (m->onRoomKeysReceived)
                       m->onRoomKeysReceived(roomId, sessionId);
                     emit m->roomKeysReceived(roomId, sessionId);
                   }
                   if (progress)
                     progress(counts->total, total);
                   restoreBatches(m, version, info, roomIds, rooms, index + RESTORE_ROOMS_PER_BATCH, total, counts,
                                  progress, done);
                 });
}

// A restore that began and has not finished (the application quit, the network failed): the
// backup version it was for, in a file beside the store, so that the next start resumes it.
QString pendingRestoreFile(EncryptionModule *m) {
  return QDir(m->storeDir()).filePath(QStringLiteral("backup-restore-pending"));
}
// Without this file the next start does not resume. A failed write is only logged, because the
// restore that is about to run does not depend on it.
void markRestorePending(EncryptionModule *m, const QString &version) {
  QFile f(pendingRestoreFile(m));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(version.toUtf8()) < 0)
    backupLog().warn(QStringLiteral("The pending restore could not be noted"));
}
void clearRestorePending(EncryptionModule *m) { QFile::remove(pendingRestoreFile(m)); }

void restoreCurrentVersion(EncryptionModule *module, RestoreProgress progress,
                           std::function<void(Result<BackupRestoreCounts>)> done);

// Fetches the room keys of the current backup version and imports them. Until all are in, the
// restore counts as pending; a backup this device's key does not open is not resumed.
void restoreFromBackup(EncryptionModule *module, RestoreProgress progress,
                       std::function<void(Result<BackupRestoreCounts>)> done) {
  // The marker is removed on success, which includes an account without a backup, and on the two
  // errors that say this device's key cannot open the backup; repeating would give the same
  // result. Other errors, such as a lost network or an HTTP 500, leave it in place for
  // resumeInterruptedRestore.
  QPointer<EncryptionModule> m(module);
  restoreCurrentVersion(module, progress, [m, done](Result<BackupRestoreCounts> r) {
    if (m && (r.ok() || r.error().code == QLatin1String("key_mismatch") || r.error().code == QLatin1String("no_backup_key")))
      clearRestorePending(m);
    done(std::move(r));
  });
}

// Reads the current version, enables it in the machine, downloads all its room keys in one answer
// and feeds them to restoreBatches. An account without a backup succeeds with empty counts. It
// never removes the pending marker itself; restoreFromBackup does that from the result.
void restoreCurrentVersion(EncryptionModule *module, RestoreProgress progress,
                           std::function<void(Result<BackupRestoreCounts>)> done) {
  QPointer<EncryptionModule> m(module);
  currentBackupVersion(module, [m, progress, done](Result<std::optional<QJsonObject>> v) {
    if (!m)
      return;
    if (!v.ok())
      return done(v.error());
    if (!v.value())
      return done(BackupRestoreCounts{});
    const QJsonObject info = *v.value();
    const QString version = info.value(QLatin1String("version")).toString();
    m->callMachine(QStringLiteral("backup.enable"), {{QStringLiteral("version"), version}, {QStringLiteral("info"), info}},
                   [m, info, version, progress, done](Result<QJsonValue> enabled) {
      if (!m)
        return;
      if (!enabled.ok())
        return done(enabled.error());
      // Noted only after the machine accepted the backup, so a backup it turns down does not
      // create a marker. From here until the last batch, quitting or failing leaves the marker
      // behind.
      markRestorePending(m, version);
      // Reports the start before the download; 0 of 0 stands for a total that is not yet known. A
      // display that divides by the total has to allow for zero.
      if (progress)
        progress(0, 0);
      const QString path = QStringLiteral("/_matrix/client/v3/room_keys/keys?version=%1")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(version)));
      http(m, "GET", path, nullptr, [m, info, version, progress, done](Result<Answer> keys) {
        if (!m)
          return;
        if (!keys.ok())
          return done(keys.error());
        if (!keys.value().ok())
          return done(httpError(keys.value(), QStringLiteral("room_keys")));
        const QJsonObject rooms = keys.value().body.value(QLatin1String("rooms")).toObject();
        int total = 0;
        // The total counts sessions, not rooms, to match the counts that the batches report: two
        // rooms with 3 and 5 sessions give 8.
        for (const QJsonValue &room : rooms)
          total += int(room.toObject().value(QLatin1String("sessions")).toObject().size());
        restoreBatches(m, version, info, rooms.keys(), rooms, 0, total, std::make_shared<BackupRestoreCounts>(),
                       progress, done);
      });
    });
  });
}

// Steps 5 to 7 of an unlock: cache the key, take the secrets, sign this device, restore.
void unlockWithCheckedKey(EncryptionModule *module, const QString &keyId, const QJsonObject &description,
                          const QByteArray &key, RestoreProgress progress,
                          std::function<void(Result<BackupRestoreCounts>)> done) {
  // A key that is not 32 bytes long ends the unlock here, before anything is sent.
  auto stored = secretStorageKeys().storePrivateKey(keyId, key);
  if (!stored.ok())
    return done(stored.error());
  QPointer<EncryptionModule> m(module);
  // The cross-signing keys are imported against this user's public identity: fetch it first.
  m->callMachine(QStringLiteral("machine.updateTrackedUsers"),
                 {{QStringLiteral("users"), QJsonArray{m->userId()}}}, [=](Result<QJsonValue>) {
    if (!m)
      return;
    // Tracking alone may leave a user who is already tracked as up to date, so the list is marked
    // as dirty too and the flush then fetches it. The results of both calls are ignored: if the
    // refresh does not work, the import below reports what it lacks.
    m->callMachine(QStringLiteral("machine.markAllTrackedUsersAsDirty"), {}, [=](Result<QJsonValue>) {
      if (!m)
        return;
      m->flushOutgoingRequests([=] {
        if (!m)
          return;
        auto secrets = std::make_shared<QJsonObject>();
        // The four reads run at once and share this counter, which is set in full before the first
        // one starts, so it cannot reach zero early. Callbacks run on one thread, so a plain int
        // is enough.
        auto left = std::make_shared<int>(int(std::size(SECRET_NAMES)));
        for (const char *name : SECRET_NAMES) {
          const QString type = QString::fromLatin1(name);
          getAccountData(m, type, [=](Result<QJsonObject> r) {
            // A secret that is absent or could not be read is left out instead of ending the
            // unlock; the machine gets whatever was found.
            if (r.ok() && !r.value().isEmpty())
              secrets->insert(type, r.value());
            // The count goes down for every answer, failed ones included, and only the fourth goes
            // on: 4 becomes 3, 2, 1, then 0. Leaving the decrement out of any path would stall the
            // unlock.
            if (--*left > 0 || !m)
              return;
            m->callMachine(QStringLiteral("secretStorage.importSecrets"),
                           {{QStringLiteral("keyId"), keyId}, {QStringLiteral("key"), b64(key)},
                            {QStringLiteral("description"), description}, {QStringLiteral("secrets"), *secrets}},
                           [=](Result<QJsonValue> imported) {
              if (!m)
                return;
              if (!imported.ok())
                return done(imported.error());
              const QJsonObject o = imported.value().toObject();
              // The common last step, reached with or without an uploaded signature. It is kept in
              // a lambda because three paths lead to it: no signature to send, a failed upload,
              // and the device refresh after a successful one.
              auto afterSignature = [=] {
                if (!m)
                  return;
                // Without a backup key among the imported secrets the room keys could not be read,
                // so the unlock ends here as a success with empty counts.
                if (!o.value(QLatin1String("backupKey")).toBool()) {
                  storageLog().info(hv::i18n::t("recovery_key.no_backup_key_found_in",
                                               "No backup key found in secret storage, skipping backup restore"));
                  return done(BackupRestoreCounts{});
                }
                restoreFromBackup(m, progress, [done](Result<BackupRestoreCounts> restored) {
                  // The device is unlocked; a backup that cannot be read only costs history.
                  if (!restored.ok()) {
                    backupLog().warn(QStringLiteral("Backup restore failed: %1").arg(restored.error().code));
                    return done(BackupRestoreCounts{});
                  }
                  done(restored.value());
                });
              };
              const QJsonObject signature = o.value(QLatin1String("signatureUpload")).toObject();
              if (signature.isEmpty())
                return afterSignature();
              // A failed upload does not undo the imported secrets, so the unlock goes on and only
              // this device's verified state is missing for others.
              m->sendSerialised(signature, [=](Result<Unit> sent) {
                if (!sent.ok()) {
                  storageLog().warn(QStringLiteral("This device's signature was not uploaded: %1").arg(sent.error().code));
                  return afterSignature();
                }
                // Fetch this user's devices again so that this device shows as verified at once.
                m->callMachine(QStringLiteral("machine.markAllTrackedUsersAsDirty"), {}, [=](Result<QJsonValue>) {
                  if (m)
                    m->flushOutgoingRequests(afterSignature);
                });
              });
            });
          });
        }
      });
    });
  });
}

// A loop over round trips: read the current version, delete it, read again. Once the newest is
// gone the server names the one before it as current, so three versions take four reads and three
// deletes, and the last read's 404 ends the loop with 3.
void deleteNext(QPointer<EncryptionModule> m, int deleted, std::function<void(int)> done) {
  if (!m)
    return;
  currentBackupVersion(m, [m, deleted, done](Result<std::optional<QJsonObject>> v) {
    if (!m)
      return;
    if (!v.ok()) {
      backupLog().warn(QStringLiteral("Could not read the backup version: %1").arg(v.error().message));
      return done(deleted);
    }
    if (!v.value())
      return done(deleted);
    const QString version = v.value()->value(QLatin1String("version")).toString();
    const QString path = QStringLiteral("/_matrix/client/v3/room_keys/version/%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(version)));
    // Stops at the first delete that fails and answers the count so far. Going on would read the
    // same version as current again and repeat the same delete without end.
    http(m, "DELETE", path, nullptr, [m, deleted, done](Result<Answer> r) {
      if (!r.ok() || !r.value().ok()) {
        backupLog().warn(QStringLiteral("Could not delete a backup version: %1")
                             .arg(r.ok() ? httpError(r.value(), QStringLiteral("room_keys")).message : r.error().message));
        return done(deleted);
      }
      deleteNext(m, deleted + 1, done);
    });
  });
}

// Uploads the signing keys, answering an interactive-authentication challenge as often as the
// server asks.
void uploadSigningKeys(QPointer<EncryptionModule> m, QJsonObject body, AuthProvider auth,
                       std::function<void(Result<Unit>)> done) {
  http(m, "POST", QStringLiteral("/_matrix/client/v3/keys/device_signing/upload"), &body,
       [m, body, auth, done](Result<Answer> r) {
    if (!m)
      return;
    if (!r.ok())
      return done(r.error());
    const Answer &a = r.value();
    if (a.ok())
      return done(Unit{});
    // The challenge's flows may be missing when the HTTP layer keeps only the error; a password
    // stage then starts a new session.
    if (a.status != 401)
      return done(httpError(a, QStringLiteral("device_signing/upload")));
    if (!auth)
      return done(textError("secret_storage.authentication_is_not_supported", "Authentication is not supported",
                            "uia_unsupported"));
    auth(a.body, [m, body, auth, done](std::optional<QJsonObject> dict) {
      if (!m)
        return;
      if (!dict)
        return done(textError("secret_storage.authentication_cancelled", "Authentication cancelled.", "uia_cancelled"));
      // The body of this round may already hold an earlier "auth"; insert replaces it, so the
      // request carries just the latest answer.
      QJsonObject withAuth = body;
      withAuth.insert(QStringLiteral("auth"), *dict);
      uploadSigningKeys(m, withAuth, auth, done);
    });
  });
}

} // namespace

// The default key is looked up before the text is parsed, so an account without secret storage is
// reported as such whatever was typed. unlockWithKeyOrPassphrase relies on this: it tries the
// phrase only for a format or match error.
void unlockWithRecoveryKey(EncryptionModule *module, const QString &text, RestoreProgress progress,
                           std::function<void(Result<BackupRestoreCounts>)> done) {
  if (text.trimmed().isEmpty())
    return done(textError("recovery_key.enter_key_required", "Please enter a recovery key", "empty"));
  QPointer<EncryptionModule> m(module);
  defaultKey(module, [m, text, progress, done](Result<std::pair<QString, QJsonObject>> k) {
    if (!m)
      return;
    if (!k.ok())
      return done(k.error());
    // Takes both the prefixed and the standard form. Parity, prefix, length and base58 errors are
    // merged into "invalid_format" here, since the user can do the same about all of them.
    auto normal = normalizeRecoveryKey(text);
    auto key = normal.ok() ? decodeRecoveryKey(normal.value()) : Result<QByteArray>(normal.error());
    if (!key.ok())
      return done(textError("recovery_key.invalid_format", "Invalid recovery key format", "invalid_format"));
    const auto [keyId, description] = k.value();
    const QByteArray bytes = key.value();
    checkKey(m, keyId, description, bytes, [=](Result<bool> matches) {
      if (!m)
        return;
      // A check that could not be made is answered like a key that does not match; nothing has
      // been cached or imported at this point.
      if (!matches.ok() || !matches.value())
        return done(textError("recovery_key.invalid_key", "Invalid recovery key", "invalid_key"));
      unlockWithCheckedKey(m, keyId, description, bytes, progress, done);
    });
  });
}

void unlockWithPassphrase(EncryptionModule *module, const QString &phrase, RestoreProgress progress,
                          std::function<void(Result<BackupRestoreCounts>)> done) {
  const QString trimmed = phrase.trimmed();
  if (trimmed.isEmpty())
    return done(textError("secret_storage.please_enter_a_passphrase", "Please enter a passphrase", "empty"));
  QPointer<EncryptionModule> m(module);
  defaultKey(module, [m, trimmed, progress, done](Result<std::pair<QString, QJsonObject>> k) {
    if (!m)
      return;
    if (!k.ok())
      return done(k.error());
    const auto [keyId, description] = k.value();
    // Salt and iteration count must be the ones the key was created with, so they come from the
    // key's description in account data. If either is missing, or the count is not a positive
    // integer, the account has only a recovery key and no phrase can open it.
    const QJsonObject p = description.value(QLatin1String("passphrase")).toObject();
    const QString salt = p.value(QLatin1String("salt")).toString();
    const int iterations = p.value(QLatin1String("iterations")).toInt();
    if (salt.isEmpty() || iterations <= 0)
      return done(textError("secret_storage.no_passphrase_configured_for_this",
                            "No passphrase configured for this account", "no_passphrase"));
    // Absent "bits" reads as 0, which the derivation takes as 256, giving the 32 bytes that the
    // key cache requires.
    auto key = deriveKeyFromPassphrase(trimmed, salt, iterations, p.value(QLatin1String("bits")).toInt());
    if (!key.ok())
      return done(key.error());
    const QByteArray bytes = key.value();
    checkKey(m, keyId, description, bytes, [=](Result<bool> matches) {
      if (!m)
        return;
      if (!matches.ok() || !matches.value())
        return done(textError("secret_storage.invalid_passphrase", "Invalid passphrase", "invalid_passphrase"));
      unlockWithCheckedKey(m, keyId, description, bytes, progress, done);
    });
  });
}

// For a single input field. The text is tried as a recovery key first, which costs no key
// derivation, and as a phrase only when it is no valid key or not this account's key.
void unlockWithKeyOrPassphrase(EncryptionModule *module, const QString &text, RestoreProgress progress,
                               std::function<void(Result<BackupRestoreCounts>)> done) {
  if (text.trimmed().isEmpty())
    return done(textError("recovery_key.enter_key_required", "Please enter a recovery key", "empty"));
  QPointer<EncryptionModule> m(module);
  unlockWithRecoveryKey(module, text, progress, [m, text, progress, done](Result<BackupRestoreCounts> r) {
    if (!m)
      return;
    const QString code = r.ok() ? QString() : r.error().code;
    // Success and all other errors go straight back. A network failure, for instance, says nothing
    // about the text, and trying it as a phrase would hide the real cause behind a wrong message.
    if (code != QLatin1String("invalid_format") && code != QLatin1String("invalid_key"))
      return done(std::move(r));
    unlockWithPassphrase(m, text, progress, [done](Result<BackupRestoreCounts> p) {
      if (p.ok())
        return done(p.value());
      const QString c = p.error().code;
      // The text failed both ways, so the answer names both. An account without a phrase gets the
      // same text, because the user typed something that is not its recovery key either.
      if (c == QLatin1String("invalid_passphrase") || c == QLatin1String("no_passphrase"))
        return done(textError("secret_storage.invalid_recovery_key_or_passphrase",
                              "Invalid recovery key or passphrase", "invalid_key_or_passphrase"));
      done(p.error());
    });
  });
}

// Replaces the account's secret storage, cross-signing identity and key backup, one step after
// another. A failing step ends the chain with its error, and what earlier steps changed on the
// server stays changed. The existing backup versions are deleted early, so the keys stored only
// there are gone even if a later step fails. The key's text is answered only when all steps that
// can fail have passed.
void createRecoveryKey(EncryptionModule *module, CreateRecoveryKeyOptions options,
                       std::function<void(Result<QString>)> done) {
  if (!module)
    return done(textError("secret_storage.crypto_not_available", "Crypto not available", "no_crypto"));
  QPointer<EncryptionModule> m(module);
  QJsonObject args;
  if (!options.phrase.isEmpty())
    args.insert(QStringLiteral("passphrase"), options.phrase);
  setupLog().info(QStringLiteral("Creating the key material"));
  m->callMachine(QStringLiteral("secretStorage.createKey"), args, [=](Result<QJsonValue> created) {
    if (!m)
      return;
    // A failed call leaves this object empty, which gives a key of 0 bytes and an empty ID, so the
    // one check below covers both a failed call and an unusable reply.
    const QJsonObject c = created.ok() ? created.value().toObject() : QJsonObject{};
    const QByteArray key = QByteArray::fromBase64(c.value(QLatin1String("key")).toString().toLatin1());
    const QString keyId = c.value(QLatin1String("keyId")).toString();
    const QJsonObject description = c.value(QLatin1String("description")).toObject();
    if (key.size() != RECOVERY_KEY_BYTES || keyId.isEmpty())
      return done(textError("secret_storage.failed_to_create_recovery_key", "Failed to create recovery key",
                            "create_failed"));
    setupLog().info(QStringLiteral("Emptying the key cache"));
    // Keys cached so far belong to the storage that is being replaced. The new key goes in only
    // after the server has accepted its description.
    secretStorageKeys().clear();
    auto fail = [done](const QString &step, const Error &e) {
      setupLog().warn(QStringLiteral("%1 failed: %2").arg(step, e.message));
      done(e);
    };
    // Whether a corrupt backup was found makes no difference here, since all versions are deleted
    // next in any case.
    purgeCorruptKeyBackupIfNeeded(m, [=](bool) {
      if (!m)
        return;
      deleteAllServerKeyBackupVersions(m, [=](int deleted) {
        if (!m)
          return;
        if (deleted > 0)
          setupLog().info(QStringLiteral("Removed %1 previous backup versions").arg(deleted));
        setupLog().info(QStringLiteral("Bootstrapping secret storage"));
        // The description goes before the default-key item. If the second write fails, the account
        // still points to its former default key and not to an ID without a description.
        auto items = std::make_shared<QList<QPair<QString, QJsonObject>>>();
        items->append({QString::fromLatin1(KEY_TYPE_PREFIX) + keyId, description});
        items->append({QString::fromLatin1(DEFAULT_KEY_TYPE), QJsonObject{{QStringLiteral("key"), keyId}}});
        putAll(m, items, 0, [=](Result<Unit> stored) {
          if (!m)
            return;
          if (!stored.ok())
            return fail(QStringLiteral("Secret storage"), stored.error());
          secretStorageKeys().storePrivateKey(keyId, key);
          setupLog().info(QStringLiteral("Bootstrapping cross-signing"));
          // With "reset" the machine makes new cross-signing keys. Its reply holds up to three
          // uploads, sent in this order: device keys if there are any, the signing keys, then the
          // signatures, since the server can attach signatures only to keys it already has.
          m->callMachine(QStringLiteral("crossSigning.bootstrap"), {{QStringLiteral("reset"), true}},
                         [=](Result<QJsonValue> boot) {
            if (!m)
              return;
            if (!boot.ok())
              return fail(QStringLiteral("Cross-signing"), boot.error());
            const QJsonObject b = boot.value().toObject();
            // The rest of the chain as a callback, defined before its use because it is either
            // called directly or runs after the device keys have been uploaded.
            auto afterDeviceKeys = [=](Result<Unit> keysSent) {
              if (!m)
                return;
              if (!keysSent.ok())
                return fail(QStringLiteral("Device keys"), keysSent.error());
              // Only the body is taken from the machine's request. This upload may have to be
              // repeated with an "auth" object, which sendSerialised has no way to add.
              const QJsonObject signing = b.value(QLatin1String("signingKeys")).toObject();
              uploadSigningKeys(m, signing.value(QLatin1String("body")).toObject(), options.auth,
                                [=](Result<Unit> uploaded) {
                if (!m)
                  return;
                if (!uploaded.ok())
                  return fail(QStringLiteral("Cross-signing upload"), uploaded.error());
                m->sendSerialised(b.value(QLatin1String("signatures")).toObject(), [=](Result<Unit> signedUp) {
                  if (!m)
                    return;
                  if (!signedUp.ok())
                    return fail(QStringLiteral("Signatures"), signedUp.error());
                  setupLog().info(QStringLiteral("Resetting the key backup"));
                  m->callMachine(QStringLiteral("backup.createVersion"), {}, [=](Result<QJsonValue> info) {
                    if (!m)
                      return;
                    if (!info.ok())
                      return fail(QStringLiteral("Backup"), info.error());
                    const QJsonObject body = info.value().toObject();
                    // Deletes once more just before the new version is posted, which also catches
                    // one that appeared since the first round, for example from another device
                    // while the user was authenticating. The count is ignored.
                    deleteAllServerKeyBackupVersions(m, [=](int) {
                      if (!m)
                        return;
                      http(m, "POST", QStringLiteral("/_matrix/client/v3/room_keys/version"), &body,
                           [=](Result<Answer> posted) {
                        if (!m)
                          return;
                        if (!posted.ok())
                          return fail(QStringLiteral("Backup version"), posted.error());
                        if (!posted.value().ok())
                          return fail(QStringLiteral("Backup version"),
                                      httpError(posted.value(), QStringLiteral("room_keys/version")));
                        // The server assigns the version and returns it in the answer, so it is
                        // added to the machine's backup data before enabling. Later uploads must
                        // name this version.
                        QJsonObject withVersion = body;
                        withVersion.insert(QStringLiteral("version"), posted.value().body.value(QLatin1String("version")));
                        m->callMachine(QStringLiteral("backup.enable"),
                                       {{QStringLiteral("version"), withVersion.value(QLatin1String("version"))},
                                        {QStringLiteral("info"), withVersion}},
                                       [=](Result<QJsonValue> enabled) {
                          if (!m)
                            return;
                          if (!enabled.ok())
                            return fail(QStringLiteral("Backup"), enabled.error());
                          // Exported only now, when the new cross-signing keys exist and the new
                          // backup is enabled, so that what is stored belongs to them and not to
                          // the replaced ones.
                          m->callMachine(QStringLiteral("secretStorage.exportSecrets"),
                                         {{QStringLiteral("keyId"), keyId}, {QStringLiteral("key"), b64(key)},
                                          {QStringLiteral("description"), description}},
                                         [=](Result<QJsonValue> secrets) {
                            if (!m)
                              return;
                            if (!secrets.ok())
                              return fail(QStringLiteral("Secrets"), secrets.error());
                            auto list = std::make_shared<QList<QPair<QString, QJsonObject>>>();
                            const QJsonObject s = secrets.value().toObject();
                            // Each member's name is used as an account-data type and its value as
                            // that item's content; putAll then writes them one by one.
                            for (auto it = s.begin(); it != s.end(); ++it)
                              list->append({it.key(), it.value().toObject()});
                            putAll(m, list, 0, [=](Result<Unit> put) {
                              if (!m)
                                return;
                              if (!put.ok())
                                return fail(QStringLiteral("Secrets"), put.error());
                              // Cannot fail from the caller's view: it logs its problems and
                              // always answers in the same way. By now the secrets are stored, so
                              // the recovery key is valid even if the first upload of room keys
                              // does not work.
                              checkKeyBackupAndEnableSafe(m, [=] {
                                setupLog().info(QStringLiteral("Recovery key created"));
                                done(matrixToHvCoreFormat(encodeRecoveryKey(key)));
                              });
                            });
                          });
                        });
                      });
                    });
                  });
                });
              });
            };
            const QJsonObject uploadKeys = b.value(QLatin1String("uploadKeys")).toObject();
            // Without device keys to upload the chain goes on at once with a success value, so the
            // callback needs only one form.
            if (uploadKeys.isEmpty())
              afterDeviceKeys(Unit{});
            else
              m->sendSerialised(uploadKeys, afterDeviceKeys);
          });
        });
      });
    });
  });
}

// Three outcomes that callers must keep apart: a version, no backup at all (404, an empty
// optional), and an error. Treating an error as "no backup" would make a deletion or restore look
// complete when the server was just out of reach.
void currentBackupVersion(EncryptionModule *module,
                          std::function<void(Result<std::optional<QJsonObject>>)> done) {
  http(module, "GET", QStringLiteral("/_matrix/client/v3/room_keys/version"), nullptr, [done](Result<Answer> r) {
    if (!r.ok())
      return done(r.error());
    if (r.value().status == 404)
      return done(std::optional<QJsonObject>{});
    if (!r.value().ok())
      return done(httpError(r.value(), QStringLiteral("room_keys/version")));
    done(std::optional<QJsonObject>(r.value().body));
  });
}

// Answers how many versions were deleted, which after a failure is fewer than there were; failures
// are logged and not returned. Without a module the answer is 0.
void deleteAllServerKeyBackupVersions(EncryptionModule *module, std::function<void(int)> done) {
  if (!module)
    return done(0);
  deleteNext(QPointer<EncryptionModule>(module), 0, std::move(done));
}

// Answers true only when at least one version was deleted. Once the current version counts as
// corrupt, all versions go, older ones included.
void purgeCorruptKeyBackupIfNeeded(EncryptionModule *module, std::function<void(bool)> done) {
  if (!module)
    return done(false);
  QPointer<EncryptionModule> m(module);
  currentBackupVersion(module, [m, done](Result<std::optional<QJsonObject>> v) {
    if (!m)
      return;
    if (!v.ok()) {
      backupLog().warn(QStringLiteral("Could not read the backup version: %1").arg(v.error().message));
      return done(false);
    }
    if (!v.value())
      return done(false);
    m->callMachine(QStringLiteral("backup.verify"), {{QStringLiteral("info"), *v.value()}}, [m, done](Result<QJsonValue> r) {
      if (!m)
        return;
      if (r.ok())
        return done(false);
      // Only these two signs count as corrupt: the code, or the message about a public key that
      // cannot be decoded. Any other failure keeps the backup, because deleting it loses history
      // that may exist nowhere else.
      if (r.error().code != QLatin1String("malformed_backup") &&
          !r.error().message.contains(QLatin1String("Failed to decode a public key from Base64"))) {
        backupLog().warn(QStringLiteral("Backup trust check failed: %1").arg(r.error().code));
        return done(false);
      }
      deleteAllServerKeyBackupVersions(m, [done](int deleted) {
        backupLog().info(QStringLiteral("Removed %1 corrupt key backup versions").arg(deleted));
        done(deleted > 0);
      });
    });
  });
}

// Enables the current backup in the machine and uploads the room keys still missing from it. The
// callback has no result: no backup, a failed read and a refused backup all just end the work.
void checkKeyBackupAndEnableSafe(EncryptionModule *module, std::function<void()> done) {
  if (!module)
    return done();
  QPointer<EncryptionModule> m(module);
  currentBackupVersion(module, [m, done](Result<std::optional<QJsonObject>> v) {
    if (!m)
      return;
    if (!v.ok() || !v.value()) {
      if (!v.ok())
        backupLog().warn(QStringLiteral("Could not read the backup version: %1").arg(v.error().message));
      return done();
    }
    const QJsonObject info = *v.value();
    m->callMachine(QStringLiteral("backup.enable"),
                   {{QStringLiteral("version"), info.value(QLatin1String("version"))}, {QStringLiteral("info"), info}},
                   [m, done](Result<QJsonValue> r) {
      if (!m)
        return;
      if (!r.ok()) {
        if (r.error().code == QLatin1String("malformed_backup"))
          backupLog().warn(QStringLiteral("Skipping a corrupt key backup"));
        else if (r.error().code != QLatin1String("no_backup_key"))
          backupLog().warn(QStringLiteral("Key backup not enabled: %1").arg(r.error().code));
        return done();
      }
      m->uploadRoomKeyBackup(done);
    });
  });
}

// A failed call counts as not holding the key. restoreWithGossipedSecrets then asks the other
// devices, and secretStorageStatus reports an existing backup as not ready.
void hasBackupKey(EncryptionModule *module, std::function<void(bool)> done) {
  if (!module)
    return done(false);
  module->callMachine(QStringLiteral("backup.state"), {}, [done](Result<QJsonValue> r) {
    done(r.ok() && r.value().toObject().value(QLatin1String("hasDecryptionKey")).toBool());
  });
}

// Collects the state in steps: default key, its description, backup version, stored secrets, the
// machine's cross-signing keys, backup key. An account without a default key is answered after the
// first read; a failed read is an error and not "not set up", so that a network problem does not
// lead to a new setup.
void secretStorageStatus(EncryptionModule *module, std::function<void(Result<SecretStorageStatus>)> done) {
  if (!module)
    return done(textError("secret_storage.crypto_not_available", "Crypto not available", "no_crypto"));
  QPointer<EncryptionModule> m(module);
  getAccountData(module, QString::fromLatin1(DEFAULT_KEY_TYPE), [m, done](Result<QJsonObject> d) {
    if (!m)
      return;
    if (!d.ok())
      return done(d.error());
    auto status = std::make_shared<SecretStorageStatus>();
    status->defaultKeyId = d.value().value(QLatin1String("key")).toString();
    if (status->defaultKeyId.isEmpty())
      return done(*status);
    getAccountData(m, QString::fromLatin1(KEY_TYPE_PREFIX) + status->defaultKeyId, [m, status, done](Result<QJsonObject> k) {
      if (!m)
        return;
      if (!k.ok())
        return done(k.error());
      const QJsonObject p = k.value().value(QLatin1String("passphrase")).toObject();
      // A missing description does not end the query; the flag records it and the remaining checks
      // still run.
      status->hasKeyDescription = !k.value().isEmpty();
      status->hasPassphrase = !p.value(QLatin1String("salt")).toString().isEmpty() &&
                              p.value(QLatin1String("iterations")).toInt() > 0;
      currentBackupVersion(m, [m, status, done](Result<std::optional<QJsonObject>> v) {
        if (!m)
          return;
        if (!v.ok())
          return done(v.error());
        // Decides how much is needed: three secrets without a backup, four with one.
        const bool backup = v.value().has_value();
        // Each needed secret: stored under the default key in account data.
        auto names = std::make_shared<QStringList>(
            QStringList{QString::fromLatin1(SECRET_NAMES[0]), QString::fromLatin1(SECRET_NAMES[1]),
                        QString::fromLatin1(SECRET_NAMES[2])});
        if (backup)
          names->append(QString::fromLatin1(SECRET_NAMES[3]));
        auto left = std::make_shared<int>(int(names->size()));
        auto stored = std::make_shared<bool>(true);
        // Errors are kept until the last answer has come in instead of being returned at once, so
        // the callback runs once even if several of the parallel reads fail.
        auto failure = std::make_shared<std::optional<Error>>();
        for (const QString &name : *names) {
          getAccountData(m, name, [=](Result<QJsonObject> s) {
            if (!s.ok())
              *failure = s.error();
            else if (!s.value().value(QLatin1String("encrypted")).toObject().contains(status->defaultKeyId))
              *stored = false;
            if (--*left > 0 || !m)
              return;
            if (*failure)
              return done(**failure);
            m->callMachine(QStringLiteral("machine.crossSigningStatus"), {}, [=](Result<QJsonValue> cs) {
              if (!m)
                return;
              if (!cs.ok())
                return done(cs.error());
              const QJsonObject o = cs.value().toObject();
              const bool held = o.value(QLatin1String("hasMaster")).toBool() &&
                                o.value(QLatin1String("hasSelfSigning")).toBool() &&
                                o.value(QLatin1String("hasUserSigning")).toBool();
              hasBackupKey(m, [=](bool backupKey) {
                // Ready means that the secrets are on the server, the three cross-signing keys are
                // on this device and, if a backup exists, its key is here too. With a backup but
                // no key on this device the result is false; without a backup the key is not asked
                // for.
                status->ready = *stored && held && (!backup || backupKey);
                done(*status);
              });
            });
          });
        }
      });
    });
  });
}

namespace {

// Tries the inbox after each sync answer until the backup key is there or the answers are used up.
class GossipWait : public QObject {
public:
  // A child of the module, so it is destroyed with it and the plain module pointer stays valid for
  // its lifetime. Connecting to a member function pointer needs no Q_OBJECT on the receiver.
  GossipWait(EncryptionModule *m, int syncs, RestoreProgress progress, std::function<void(Result<BackupRestoreCounts>)> done)
      : QObject(m), m_module(m), m_left(syncs), m_progress(std::move(progress)), m_done(std::move(done)) {
    connect(m, &EncryptionModule::syncChangesProcessed, this, &GossipWait::attempt);
  }

  void attempt() {
    // A sync that arrives during a running attempt is dropped: it neither queues a second attempt
    // nor uses up one of the answers left. The flag stays set during the restore as well, so later
    // syncs cannot start another.
    if (m_busy || m_finished)
      return;
    m_busy = true;
    QPointer<GossipWait> self(this);
    currentBackupVersion(m_module, [self](Result<std::optional<QJsonObject>> v) {
      if (!self)
        return;
      if (!v.ok())
        return self->retryOrGiveUp();
      // Without a backup there is nothing a key could open, so the wait ends as a success with
      // empty counts.
      if (!v.value())
        return self->finish(BackupRestoreCounts{});
      const QJsonObject info = *v.value();
      self->m_module->callMachine(QStringLiteral("backup.takeGossipedKey"),
                                  {{QStringLiteral("version"), info.value(QLatin1String("version"))},
                                   {QStringLiteral("info"), info}},
                                  [self](Result<QJsonValue> taken) {
        if (!self)
          return;
        if (!taken.ok()) {
          // A backup that cannot be read is never trusted; nothing to wait for.
          if (taken.error().code == QLatin1String("malformed_backup"))
            return self->finish(taken.error());
          return self->retryOrGiveUp();
        }
        const QJsonObject o = taken.value().toObject();
        // Keys arrived but none fitted the current backup. The wait goes on, since another device
        // may still send the right one.
        if (o.value(QLatin1String("received")).toInt() > 0 && !o.value(QLatin1String("saved")).toBool())
          backupLog().warn(QStringLiteral("A backup key from another device does not belong to the current backup"));
        if (!o.value(QLatin1String("saved")).toBool())
          return self->retryOrGiveUp();
        storageLog().info(QStringLiteral("Backup key received from another device; restoring"));
        self->restore();
      });
    });
  }

private:
  void restore() {
    QPointer<GossipWait> self(this);
    restoreFromBackup(m_module, m_progress, [self](Result<BackupRestoreCounts> r) {
      if (self)
        self->finish(std::move(r));
    });
  }
  // The first failed attempt is not charged to the syncs: with 2 allowed, the counter goes 1, 0
  // and then -1, so the third failed attempt gives up. With 0 the first failure ends the wait. The
  // busy flag has to be cleared first, or the next sync would be ignored.
  void retryOrGiveUp() {
    m_busy = false;
    if (--m_left >= 0)
      return;
    finish(textError("secret_storage.no_backup_key_from_other_device", "No backup key arrived from the other device",
                     "no_gossiped_key"));
  }
  void finish(Result<BackupRestoreCounts> r) {
    if (m_finished)
      return;
    m_finished = true;
    // The callback is moved out and the deletion scheduled before it runs, because it may destroy
    // the module and this object with it. Nothing here may touch a member after the call.
    auto done = std::move(m_done);
    deleteLater();
    done(std::move(r));
  }

  EncryptionModule *m_module;
  int m_left;
  RestoreProgress m_progress;
  std::function<void(Result<BackupRestoreCounts>)> m_done;
  bool m_busy = false;
  bool m_finished = false;
};

} // namespace

// Only the marker's existence counts; the restore uses whatever version is current now. Nothing is
// answered both when there was nothing to resume and when it failed again. In the second case the
// marker stays unless the error was about the key, so the next start tries again.
void resumeInterruptedRestore(EncryptionModule *module, std::function<void(std::optional<BackupRestoreCounts>)> done) {
  if (!module || !QFile::exists(pendingRestoreFile(module)))
    return done(std::nullopt);
  backupLog().info(QStringLiteral("Resuming an interrupted backup restore"));
  restoreFromBackup(module, {}, [done](Result<BackupRestoreCounts> r) {
    if (!r.ok()) {
      backupLog().warn(QStringLiteral("The interrupted backup restore failed again: %1").arg(r.error().code));
      return done(std::nullopt);
    }
    done(r.value());
  });
}

// Restores without a recovery key by asking the user's other devices for the secrets. When the
// backup key is already here nothing is restored and the counts are empty. `syncs` is the number
// of sync answers to wait for after a first failed attempt.
void restoreWithGossipedSecrets(EncryptionModule *module, int syncs, RestoreProgress progress,
                                std::function<void(Result<BackupRestoreCounts>)> done) {
  if (!module)
    return done(textError("secret_storage.crypto_not_available", "Crypto not available", "no_crypto"));
  QPointer<EncryptionModule> m(module);
  hasBackupKey(module, [m, syncs, progress, done](bool held) {
    if (!m)
      return;
    if (held)
      return done(BackupRestoreCounts{});
    // The result is ignored: even if no request could be made, an earlier one may still be
    // answered, and the wait ends by itself when its attempts are used up.
    m->callMachine(QStringLiteral("secrets.requestMissing"), {}, [m, syncs, progress, done](Result<QJsonValue>) {
      if (!m)
        return;
      // Created before the flush, so that a sync that comes in while the requests are being sent
      // is already seen.
      auto *wait = new GossipWait(m, syncs, progress, done);
      QPointer<GossipWait> guard(wait);
      // Tries once as soon as the requests are out, without waiting for a sync. The wait may have
      // finished and deleted itself by then, hence the guard.
      m->flushOutgoingRequests([guard] {
        if (guard)
          guard->attempt();
      });
    });
  });
}

} // namespace hv::e2ee
