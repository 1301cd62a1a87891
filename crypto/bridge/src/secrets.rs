//! Secret storage, cross-signing bootstrap and the server-side key backup, on the crate's own
//! secret-storage key, private identity and backup machine.
//!
//! Key material crosses the C ABI only as base64 in the arguments and answers of these methods;
//! nothing here logs or keeps it. The caller holds the secret-storage key in memory and sends
//! the requests built here.

use std::collections::BTreeMap;

use matrix_sdk_crypto::backups::MegolmV1BackupKey;
use matrix_sdk_crypto::olm::ExportedRoomKey;
use matrix_sdk_crypto::secret_storage::{AesHmacSha2EncryptedData, DecodeError, SecretStorageKey};
use matrix_sdk_crypto::store::types::{BackupDecryptionKey, CrossSigningKeyExport};
use matrix_sdk_crypto::types::RoomKeyBackupInfo;
use matrix_sdk_crypto::vodozemac::{base64_decode, base64_encode};
use ruma::api::client::backup::KeyBackupData;
use ruma::events::secret::request::SecretName;
use ruma::events::secret_storage::key::{
    SecretStorageEncryptionAlgorithm, SecretStorageKeyEventContent, SecretStorageV1AesHmacSha2Properties,
};
use ruma::serde::Base64;
use ruma::{OwnedRoomId, TransactionId};
use serde::Deserialize;
use serde_json::{json, Map, Value};
use zeroize::Zeroizing;

use crate::error::{BridgeError, BridgeResult};
use crate::machines::{parse, Entry};
use crate::requests;

pub const MASTER: &str = "m.cross_signing.master";
pub const SELF_SIGNING: &str = "m.cross_signing.self_signing";
pub const USER_SIGNING: &str = "m.cross_signing.user_signing";
pub const BACKUP: &str = "m.megolm_backup.v1";
const AES_HMAC_SHA2: &str = "m.secret_storage.v1.aes-hmac-sha2";
/// The error text other clients report for this case; callers look for it.
pub const MALFORMED_BACKUP_TEXT: &str = "Failed to decode a public key from Base64";

fn store_err(e: impl std::fmt::Display) -> BridgeError {
    BridgeError::new("store_error", e.to_string())
}

#[derive(Deserialize)]
struct Description {
    algorithm: String,
    #[serde(default)]
    iv: Option<Base64>,
    #[serde(default)]
    mac: Option<Base64>,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct KeyArgs {
    key_id: String,
    key: String,
    description: Value,
}

/// The caller's key bytes as the crate's key, checked against the account's key description.
fn storage_key(a: &KeyArgs) -> BridgeResult<SecretStorageKey> {
    let bytes = Zeroizing::new(base64_decode(&a.key).map_err(|_| BridgeError::bad_args("key is not base64"))?);
    let bytes: &[u8; 32] =
        bytes.as_slice().try_into().map_err(|_| BridgeError::bad_args("key must be 32 bytes"))?;
    let d: Description = serde_json::from_value(a.description.clone())
        .map_err(|e| BridgeError::new("invalid_key_description", e.to_string()))?;
    if d.algorithm != AES_HMAC_SHA2 {
        return Err(BridgeError::new("unsupported_algorithm", format!("secret storage algorithm {}", d.algorithm)));
    }
    let content = SecretStorageKeyEventContent::new(
        a.key_id.clone(),
        SecretStorageEncryptionAlgorithm::V1AesHmacSha2(SecretStorageV1AesHmacSha2Properties::new(d.iv, d.mac)),
    );
    // The backup key's text form is the same Matrix key representation as the storage key's,
    // and the crate restores a storage key only from that form (or a phrase, which the caller
    // has already turned into bytes).
    let text = Zeroizing::new(BackupDecryptionKey::from_bytes(bytes).to_base58());
    SecretStorageKey::from_account_data(&text, content).map_err(|e| match e {
        DecodeError::Mac(_) => BridgeError::new("key_mismatch", "the key does not match the key description"),
        other => BridgeError::new("invalid_key_description", other.to_string()),
    })
}

fn key_bytes_b64(key: &SecretStorageKey) -> BridgeResult<String> {
    let text = Zeroizing::new(key.to_base58());
    let k = BackupDecryptionKey::from_base58(&text).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    Ok(base64_encode(k.as_bytes()))
}

/// A new secret-storage key: random, or from a phrase with a random salt and the crate's
/// iteration count, recorded in the description.
pub async fn create_key(args: Value) -> BridgeResult<Value> {
    #[derive(Deserialize)]
    struct A {
        #[serde(default)]
        passphrase: Option<String>,
    }
    let a: A = parse(args)?;
    let passphrase = a.passphrase.map(Zeroizing::new);
    let key = tokio::task::spawn_blocking(move || match passphrase.as_deref() {
        Some(p) => SecretStorageKey::new_from_passphrase(p),
        None => SecretStorageKey::new(),
    })
    .await
    .map_err(|e| BridgeError::new("internal", e.to_string()))?;
    let description = serde_json::to_value(key.event_content()).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    Ok(json!({ "keyId": key.key_id(), "description": description, "key": key_bytes_b64(&key)? }))
}

pub async fn check_key(args: Value) -> BridgeResult<Value> {
    let a: KeyArgs = parse(args)?;
    match storage_key(&a) {
        Ok(_) => Ok(json!({ "matches": true })),
        Err(e) if e.code == "key_mismatch" => Ok(json!({ "matches": false })),
        Err(e) => Err(e),
    }
}

fn encrypted_content(key: &SecretStorageKey, name: &str, secret: &str) -> BridgeResult<Value> {
    let data = key.encrypt(secret.as_bytes().to_vec(), &SecretName::from(name));
    let data = serde_json::to_value(&data).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    Ok(json!({ "encrypted": { key.key_id(): data } }))
}

/// The account-data contents that store this device's cross-signing keys and backup key
/// under the given key, by event type.
pub async fn export_secrets(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: KeyArgs = parse(args)?;
    let key = storage_key(&a)?;
    let mut out = Map::new();
    if let Some(export) = entry.machine.export_cross_signing_keys().await.map_err(store_err)? {
        for (name, secret) in [
            (MASTER, export.master_key.as_ref()),
            (SELF_SIGNING, export.self_signing_key.as_ref()),
            (USER_SIGNING, export.user_signing_key.as_ref()),
        ] {
            if let Some(s) = secret {
                let s = Zeroizing::new(s.clone());
                out.insert(name.to_owned(), encrypted_content(&key, name, &s)?);
            }
        }
    }
    let backup = entry.machine.backup_machine().get_backup_keys().await.map_err(store_err)?;
    if let Some(k) = backup.decryption_key {
        let s = Zeroizing::new(k.to_base64());
        out.insert(BACKUP.to_owned(), encrypted_content(&key, BACKUP, &s)?);
    }
    Ok(Value::Object(out))
}

fn decrypt_secret(key: &SecretStorageKey, name: &str, content: &Value) -> BridgeResult<Option<Zeroizing<String>>> {
    let Some(data) = content.get("encrypted").and_then(|e| e.get(key.key_id())) else {
        return Ok(None);
    };
    let data: AesHmacSha2EncryptedData = serde_json::from_value(data.clone())
        .map_err(|e| BridgeError::new("malformed_secret", format!("{name}: {e}")))?;
    let plain = Zeroizing::new(
        key.decrypt(&data, &SecretName::from(name))
            .map_err(|_| BridgeError::new("secret_mismatch", format!("{name} does not decrypt with this key")))?,
    );
    let text = String::from_utf8(plain.to_vec()).map_err(|_| BridgeError::new("malformed_secret", name.to_owned()))?;
    Ok(Some(Zeroizing::new(text)))
}

/// Unlocks the account's secrets with the key: imports the cross-signing keys (which needs
/// this user's public identity, so the caller queries its own keys first), signs this device
/// with them, and keeps the backup key. Answers the signature upload to send.
pub async fn import_secrets(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: KeyArgs = parse(args.clone())?;
    let secrets = args.get("secrets").cloned().unwrap_or(Value::Null);
    let key = storage_key(&a)?;
    let get = |name: &str| -> BridgeResult<Option<Zeroizing<String>>> {
        match secrets.get(name) {
            Some(content) => decrypt_secret(&key, name, content),
            None => Ok(None),
        }
    };
    let master = get(MASTER)?;
    let self_signing = get(SELF_SIGNING)?;
    let user_signing = get(USER_SIGNING)?;
    let backup = get(BACKUP)?;

    let mut signature_upload = Value::Null;
    let mut status = entry.machine.cross_signing_status().await;
    if master.is_some() || self_signing.is_some() || user_signing.is_some() {
        let export = CrossSigningKeyExport {
            master_key: master.as_ref().map(|s| s.to_string()),
            self_signing_key: self_signing.as_ref().map(|s| s.to_string()),
            user_signing_key: user_signing.as_ref().map(|s| s.to_string()),
        };
        status = entry
            .machine
            .import_cross_signing_keys(export)
            .await
            .map_err(|e| BridgeError::new("cross_signing_import_failed", e.to_string()))?;
        if status.has_self_signing {
            let own = entry
                .machine
                .get_device(entry.machine.user_id(), entry.machine.device_id(), None)
                .await
                .map_err(store_err)?;
            if let Some(device) = own {
                let request = device.verify().await.map_err(|e| BridgeError::new("signing_failed", e.to_string()))?;
                let id = TransactionId::new();
                signature_upload = requests::signature_upload_json(&id, request)?;
            }
        }
    }
    let mut has_backup_key = false;
    if let Some(b) = backup {
        let k = BackupDecryptionKey::from_base64(b.trim())
            .map_err(|_| BridgeError::new("malformed_secret", "the backup key is not a key"))?;
        let version = entry.machine.backup_machine().backup_version().await;
        entry.machine.backup_machine().save_decryption_key(Some(k), version).await.map_err(store_err)?;
        has_backup_key = true;
    }
    Ok(json!({
        "crossSigning": {
            "hasMaster": status.has_master,
            "hasSelfSigning": status.has_self_signing,
            "hasUserSigning": status.has_user_signing,
        },
        "signatureUpload": signature_upload,
        "backupKey": has_backup_key,
    }))
}

/// New cross-signing keys (with `reset`, or when there are none), or the existing ones
/// again: the device-keys upload (marked as sent as usual), the signing-keys upload (which
/// the server may guard with interactive authentication) and the signatures, in that order.
pub async fn bootstrap_cross_signing(entry: &Entry, args: Value) -> BridgeResult<Value> {
    #[derive(Deserialize)]
    struct A {
        #[serde(default)]
        reset: bool,
    }
    let a: A = parse(args)?;
    let r = entry.machine.bootstrap_cross_signing(a.reset).await.map_err(store_err)?;
    let upload_keys = match &r.upload_keys_req {
        Some(req) => requests::outgoing_json(req)?,
        None => Value::Null,
    };
    let to_json = |k: &Option<matrix_sdk_crypto::types::CrossSigningKey>| -> BridgeResult<Value> {
        match k {
            Some(k) => serde_json::to_value(k).map_err(|e| BridgeError::new("internal", e.to_string())),
            None => Ok(Value::Null),
        }
    };
    let mut body = Map::new();
    for (field, key) in [
        ("master_key", &r.upload_signing_keys_req.master_key),
        ("self_signing_key", &r.upload_signing_keys_req.self_signing_key),
        ("user_signing_key", &r.upload_signing_keys_req.user_signing_key),
    ] {
        let v = to_json(key)?;
        if !v.is_null() {
            body.insert(field.to_owned(), v);
        }
    }
    let signatures = requests::signature_upload_json(&TransactionId::new(), r.upload_signatures_req)?;
    Ok(json!({
        "uploadKeys": upload_keys,
        "signingKeys": { "method": "POST", "path": "/_matrix/client/v3/keys/device_signing/upload", "body": body },
        "signatures": signatures,
    }))
}

/// Every signature of a backup's auth data must be base64: the crate keeps unreadable ones as
/// merely invalid, but such a backup (left by an interrupted set-up) is one to remove.
fn check_signatures(v: &Value) -> BridgeResult<()> {
    let Some(users) = v.get("auth_data").and_then(|a| a.get("signatures")).and_then(Value::as_object) else {
        return Ok(());
    };
    for keys in users.values() {
        for sig in keys.as_object().into_iter().flat_map(|k| k.values()) {
            let readable = sig.as_str().map(|s| base64_decode(s).is_ok()).unwrap_or(false);
            if !readable {
                return Err(BridgeError::new("malformed_backup", format!("{MALFORMED_BACKUP_TEXT}: a signature")));
            }
        }
    }
    Ok(())
}

fn backup_info(v: &Value) -> BridgeResult<RoomKeyBackupInfo> {
    check_signatures(v)?;
    let info: RoomKeyBackupInfo = serde_json::from_value(v.clone())
        .map_err(|e| BridgeError::new("malformed_backup", format!("{MALFORMED_BACKUP_TEXT}: {e}")))?;
    match &info {
        RoomKeyBackupInfo::MegolmBackupV1Curve25519AesSha2(_) => Ok(info),
        RoomKeyBackupInfo::Other { algorithm, .. } => {
            Err(BridgeError::new("unsupported_algorithm", format!("backup algorithm {algorithm}")))
        }
    }
}

/// A new backup key, kept in the store, and the signed version to create on the server.
/// The previous backup stops until the new version is enabled.
pub async fn create_version(entry: &Entry) -> BridgeResult<Value> {
    let backups = entry.machine.backup_machine();
    backups.disable_backup().await.map_err(store_err)?;
    let key = BackupDecryptionKey::new();
    let mut info = key.to_backup_info();
    backups.sign_backup(&mut info).await.map_err(|e| BridgeError::new("signing_failed", e.to_string()))?;
    backups.save_decryption_key(Some(key), None).await.map_err(store_err)?;
    serde_json::to_value(&info).map_err(|e| BridgeError::new("internal", e.to_string()))
}

async fn decryption_key(entry: &Entry) -> BridgeResult<BackupDecryptionKey> {
    entry
        .machine
        .backup_machine()
        .get_backup_keys()
        .await
        .map_err(store_err)?
        .decryption_key
        .ok_or_else(|| BridgeError::new("no_backup_key", "this device holds no backup key"))
}

#[derive(Deserialize)]
struct VersionArgs {
    version: String,
    info: Value,
}

/// Starts backing up to a server version, only when the key this device holds is that
/// version's key.
pub async fn enable(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: VersionArgs = parse(args)?;
    let info = backup_info(&a.info)?;
    let key = decryption_key(entry).await?;
    if !key.backup_key_matches(&info) {
        return Err(BridgeError::new("key_mismatch", "the backup key does not belong to this backup version"));
    }
    let public: MegolmV1BackupKey = key.megolm_v1_public_key();
    public.set_version(a.version.clone());
    let backups = entry.machine.backup_machine();
    backups.enable_backup_v1(public).await.map_err(store_err)?;
    backups.save_decryption_key(Some(key), Some(a.version)).await.map_err(store_err)?;
    Ok(json!({ "enabled": backups.enabled().await }))
}

pub async fn disable(entry: &Entry) -> BridgeResult<Value> {
    entry.machine.backup_machine().disable_backup().await.map_err(store_err)?;
    Ok(json!({ "enabled": false }))
}

fn signature_state(s: matrix_sdk_crypto::backups::SignatureState) -> &'static str {
    use matrix_sdk_crypto::backups::SignatureState::*;
    match s {
        Missing => "missing",
        Invalid => "invalid",
        ValidButNotTrusted => "valid_not_trusted",
        ValidAndTrusted => "valid_trusted",
    }
}

/// Whether a server backup version is trusted (signed by this device, or by a trusted
/// identity or device of this user). A version that cannot be read is an error, never trusted.
pub async fn verify(entry: &Entry, args: Value) -> BridgeResult<Value> {
    #[derive(Deserialize)]
    struct A {
        info: Value,
    }
    let a: A = parse(args)?;
    let info = backup_info(&a.info)?;
    let key = decryption_key(entry).await.ok();
    let matches = key.as_ref().map(|k| k.backup_key_matches(&info));
    let v = entry.machine.backup_machine().verify_backup(info, false).await.map_err(store_err)?;
    Ok(json!({
        "trusted": v.trusted(),
        "deviceSignature": signature_state(v.device_signature),
        "userIdentitySignature": signature_state(v.user_identity_signature),
        "keyMatches": matches,
    }))
}

pub async fn state(entry: &Entry) -> BridgeResult<Value> {
    let backups = entry.machine.backup_machine();
    let keys = backups.get_backup_keys().await.map_err(store_err)?;
    let counts = backups.room_key_counts().await.map_err(store_err)?;
    Ok(json!({
        "enabled": backups.enabled().await,
        "version": backups.backup_version().await,
        "savedVersion": keys.backup_version,
        "hasDecryptionKey": keys.decryption_key.is_some(),
        "roomKeys": counts.total,
        "backedUp": counts.backed_up,
    }))
}

/// The next batch of room keys to upload, or null when all are backed up.
pub async fn outgoing(entry: &Entry) -> BridgeResult<Value> {
    match entry.machine.backup_machine().backup().await.map_err(store_err)? {
        Some((id, request)) => requests::keys_backup_json(&id, &request),
        None => Ok(Value::Null),
    }
}

/// Imports room keys downloaded from a backup version (the `rooms` of the server's answer).
/// Only a version whose public key is this device's backup key is read; sessions that do not
/// decrypt are counted and skipped.
pub async fn restore(entry: &Entry, args: Value) -> BridgeResult<Value> {
    #[derive(Deserialize)]
    struct A {
        version: String,
        info: Value,
        rooms: BTreeMap<OwnedRoomId, Value>,
    }
    let a: A = parse(args)?;
    let info = backup_info(&a.info)?;
    let key = decryption_key(entry).await?;
    if !key.backup_key_matches(&info) {
        return Err(BridgeError::new("key_mismatch", "the backup key does not belong to this backup version"));
    }
    let mut keys = Vec::new();
    let mut failed = 0usize;
    for (room_id, room) in a.rooms {
        let Some(sessions) = room.get("sessions").and_then(Value::as_object) else { continue };
        for (session_id, data) in sessions {
            let decrypted = serde_json::from_value::<KeyBackupData>(data.clone())
                .ok()
                .and_then(|d| key.decrypt_session_data(d.session_data).ok());
            match decrypted {
                Some(room_key) => {
                    keys.push(ExportedRoomKey::from_backed_up_room_key(room_id.clone(), session_id.clone(), room_key))
                }
                None => failed += 1,
            }
        }
    }
    let result = entry
        .machine
        .store()
        .import_room_keys(keys, Some(&a.version), |_, _| {})
        .await
        .map_err(store_err)?;
    let mut room_keys = Vec::new();
    for (room_id, by_sender) in &result.keys {
        for sessions in by_sender.values() {
            for s in sessions {
                room_keys.push(json!({ "roomId": room_id.as_str(), "sessionId": s }));
            }
        }
    }
    Ok(json!({
        "imported": result.imported_count,
        "total": result.total_count + failed,
        "failed": failed,
        "roomKeys": room_keys,
    }))
}

/// Takes a backup key that another of our verified devices sent (the answer to the secret
/// requests the crate makes after a self-verification): only a key that belongs to the given
/// server version is kept, as this device's backup key; the inbox is emptied either way.
pub async fn take_gossiped_backup_key(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: VersionArgs = parse(args)?;
    let info = backup_info(&a.info)?;
    let store = entry.machine.store();
    let received = store.get_secrets_from_inbox(&SecretName::RecoveryKey).await.map_err(store_err)?;
    let key = received
        .iter()
        .filter_map(|s| BackupDecryptionKey::from_base64(s).ok())
        .find(|k| k.backup_key_matches(&info));
    let found = received.len();
    let saved = key.is_some();
    if let Some(key) = key {
        entry.machine.backup_machine().save_decryption_key(Some(key), Some(a.version)).await.map_err(store_err)?;
    }
    if found > 0 {
        store.delete_secrets_from_inbox(&SecretName::RecoveryKey).await.map_err(store_err)?;
    }
    Ok(json!({ "received": found, "saved": saved }))
}

/// Asks our other devices for the secrets this device lacks (cross-signing keys, backup key);
/// the requests come out of the outgoing queue. Answers whether anything was asked for.
pub async fn request_missing(entry: &Entry) -> BridgeResult<Value> {
    let asked = entry.machine.query_missing_secrets_from_other_sessions().await.map_err(store_err)?;
    Ok(json!({ "requested": asked }))
}
