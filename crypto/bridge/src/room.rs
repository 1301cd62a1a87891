//! Sync changes in, requests out, room keys shared, room events encrypted and decrypted.

use std::collections::BTreeMap;
use std::sync::Arc;
use std::time::Duration;

use matrix_sdk_common::deserialized_responses::{
    ProcessedToDeviceEvent, UnableToDecryptReason, VerificationLevel, VerificationState,
};
use matrix_sdk_crypto::types::events::room::encrypted::EncryptedEvent;
use matrix_sdk_crypto::vodozemac::megolm::MegolmMessage;
use matrix_sdk_crypto::{
    CollectStrategy, DecryptionSettings, EncryptionSettings, EncryptionSyncChanges, RoomEventDecryptionResult,
    TrustRequirement,
};
use ruma::api::client::sync::sync_events::DeviceLists;
use ruma::events::room::history_visibility::HistoryVisibility;
use ruma::events::AnyToDeviceEvent;
use ruma::serde::Raw;
use ruma::{OneTimeKeyAlgorithm, OwnedUserId, RoomId, UInt, UserId};
use serde::Deserialize;
use serde_json::{json, Value};

use crate::error::{BridgeError, BridgeResult};
use crate::machines::{parse, Entry};
use crate::requests;

fn crypto_err(e: impl std::fmt::Display) -> BridgeError {
    BridgeError::new("crypto_error", e.to_string())
}

fn raw_of<T>(v: &Value) -> BridgeResult<Raw<T>> {
    let text = serde_json::value::to_raw_value(v).map_err(|e| BridgeError::bad_args(e.to_string()))?;
    Ok(Raw::from_json(text))
}

fn parse_users(users: &[String]) -> BridgeResult<Vec<OwnedUserId>> {
    users
        .iter()
        .map(|u| UserId::parse(u).map_err(|e| BridgeError::bad_args(format!("user {u}: {e}"))))
        .collect()
}

// A plain iterator of references: a closure here would make the calling future lose `Send`.
fn user_refs(users: &[OwnedUserId]) -> Vec<&UserId> {
    let mut out = Vec::with_capacity(users.len());
    for u in users {
        out.push(u.as_ref());
    }
    out
}

fn parse_room(room_id: &str) -> BridgeResult<&RoomId> {
    <&RoomId>::try_from(room_id).map_err(|e| BridgeError::bad_args(format!("roomId: {e}")))
}

fn decryption_settings() -> DecryptionSettings {
    // Unverified devices are shown as such rather than hidden; trust is reported per event.
    DecryptionSettings { sender_device_trust_requirement: TrustRequirement::Untrusted }
}

/// To-device types that carry key material; they are consumed by the machine and never
/// handed to the caller.
const SECRET_TO_DEVICE_TYPES: &[&str] =
    &["m.room_key", "m.forwarded_room_key", "m.secret.send", "m.room_key_bundle", "io.element.msc4268.room_key_bundle"];

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct SyncArgs {
    #[serde(default)]
    to_device_events: Vec<Value>,
    #[serde(default)]
    device_lists: DeviceLists,
    #[serde(default)]
    one_time_key_counts: BTreeMap<OneTimeKeyAlgorithm, UInt>,
    #[serde(default)]
    unused_fallback_keys: Option<Vec<OneTimeKeyAlgorithm>>,
    #[serde(default)]
    next_batch: Option<String>,
}

pub async fn receive_sync_changes(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: SyncArgs = parse(args)?;
    let to_device_events =
        a.to_device_events.iter().map(raw_of::<AnyToDeviceEvent>).collect::<BridgeResult<Vec<_>>>()?;
    let changes = EncryptionSyncChanges {
        to_device_events,
        changed_devices: &a.device_lists,
        one_time_keys_counts: &a.one_time_key_counts,
        unused_fallback_keys: a.unused_fallback_keys.as_deref(),
        next_batch_token: a.next_batch,
    };
    crate::verification::snapshot(entry);
    let (events, room_keys) =
        entry.machine.receive_sync_changes(changes, &decryption_settings()).await.map_err(crypto_err)?;

    let mut out = Vec::new();
    for event in events {
        let (raw, decrypted) = match event {
            ProcessedToDeviceEvent::Decrypted { raw, .. } => (raw, true),
            ProcessedToDeviceEvent::PlainText(raw) => (raw, false),
            // Undecryptable and invalid events have nothing a caller could act on.
            _ => continue,
        };
        let Ok(value) = raw.deserialize_as_unchecked::<Value>() else { continue };
        let kind = value.get("type").and_then(Value::as_str).unwrap_or_default();
        if SECRET_TO_DEVICE_TYPES.contains(&kind) {
            continue;
        }
        out.push(json!({ "event": value, "encrypted": decrypted }));
    }
    let keys: Vec<Value> = room_keys
        .iter()
        .map(|k| json!({ "roomId": k.room_id.as_str(), "sessionId": k.session_id, "algorithm": k.algorithm.as_str() }))
        .collect();
    Ok(json!({ "toDeviceEvents": out, "roomKeys": keys }))
}

pub async fn outgoing_requests(entry: &Entry) -> BridgeResult<Value> {
    let list = entry.machine.outgoing_requests().await.map_err(crypto_err)?;
    let out = list.iter().map(requests::outgoing_json).collect::<BridgeResult<Vec<_>>>()?;
    Ok(Value::Array(out))
}

#[derive(Deserialize)]
struct MarkArgs {
    id: String,
    #[serde(rename = "type")]
    kind: String,
    #[serde(default = "ok_status")]
    status: u16,
    #[serde(default)]
    body: Value,
}
fn ok_status() -> u16 {
    200
}

pub async fn mark_request_as_sent(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: MarkArgs = parse(args)?;
    let body = if a.body.is_null() { json!({}) } else { a.body };
    requests::mark_as_sent(&entry.machine, &a.id, &a.kind, a.status, &body).await?;
    Ok(json!({}))
}

#[derive(Deserialize)]
struct UsersArgs {
    users: Vec<String>,
}

pub async fn update_tracked_users(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UsersArgs = parse(args)?;
    let users = parse_users(&a.users)?;
    entry.machine.update_tracked_users(user_refs(&users).into_iter()).await.map_err(crypto_err)?;
    Ok(json!({}))
}

/// After a sync without a token (a first sync) no device-list changes are known, so every
/// tracked user's devices are queried again.
pub async fn mark_all_tracked_users_as_dirty(entry: &Entry) -> BridgeResult<Value> {
    entry.machine.mark_all_tracked_users_as_dirty().await.map_err(crypto_err)?;
    Ok(json!({}))
}

pub async fn tracked_users(entry: &Entry) -> BridgeResult<Value> {
    let users = entry.machine.tracked_users().await.map_err(crypto_err)?;
    let mut list: Vec<String> = users.into_iter().map(|u| u.to_string()).collect();
    list.sort();
    Ok(json!(list))
}

pub async fn get_missing_sessions(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UsersArgs = parse(args)?;
    let users = parse_users(&a.users)?;
    match entry.machine.get_missing_sessions(user_refs(&users).into_iter()).await.map_err(crypto_err)? {
        Some((id, request)) => requests::keys_claim_json(&id, request),
        None => Ok(Value::Null),
    }
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct ShareArgs {
    room_id: String,
    users: Vec<String>,
    #[serde(default)]
    history_visibility: Option<String>,
    #[serde(default)]
    rotation_period_ms: Option<u64>,
    #[serde(default)]
    rotation_period_msgs: Option<u64>,
    #[serde(default)]
    only_verified_devices: bool,
}

pub async fn share_room_key(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: ShareArgs = parse(args)?;
    let room_id = parse_room(&a.room_id)?;
    let users = parse_users(&a.users)?;
    let mut settings = EncryptionSettings::default();
    if let Some(v) = a.history_visibility.as_deref() {
        settings.history_visibility = HistoryVisibility::from(v);
    }
    if let Some(ms) = a.rotation_period_ms {
        settings.rotation_period = Duration::from_millis(ms);
    }
    if let Some(n) = a.rotation_period_msgs {
        settings.rotation_period_msgs = n.clamp(1, 10_000);
    }
    settings.sharing_strategy = if a.only_verified_devices {
        CollectStrategy::ErrorOnVerifiedUserProblem
    } else {
        CollectStrategy::AllDevices
    };
    let list = entry
        .machine
        .share_room_key(room_id, user_refs(&users).into_iter(), settings)
        .await
        .map_err(crypto_err)?;
    let out = list.iter().map(requests::to_device_json).collect::<BridgeResult<Vec<_>>>()?;
    Ok(Value::Array(out))
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct EncryptArgs {
    room_id: String,
    event_type: String,
    content: Value,
}

pub async fn encrypt_room_event(entry: Arc<Entry>, args: Value) -> BridgeResult<Value> {
    let a: EncryptArgs = parse(args)?;
    parse_room(&a.room_id)?;
    if !a.content.is_object() {
        return Err(BridgeError::bad_args("content must be an object"));
    }
    let content = raw_of(&a.content)?;
    // The machine treats a missing or expired room key as a programming error and panics;
    // running it as its own task turns that into an answer instead of aborting the process.
    let task = tokio::spawn(async move {
        let room_id = parse_room(&a.room_id)?;
        entry.machine.encrypt_room_event_raw(room_id, &a.event_type, &content).await.map_err(crypto_err)
    });
    let result = match task.await {
        Ok(r) => r?,
        Err(_) => {
            return Err(BridgeError::new("room_key_not_shared", "share the room key before encrypting"));
        }
    };
    let content = result.content.deserialize_as_unchecked::<Value>().map_err(crypto_err)?;
    Ok(json!({ "type": "m.room.encrypted", "content": content }))
}

fn trust_of(state: &VerificationState) -> &'static str {
    match state {
        VerificationState::Verified => "verified",
        VerificationState::Unverified(VerificationLevel::UnverifiedIdentity) => "unverified_identity",
        VerificationState::Unverified(VerificationLevel::VerificationViolation) => "verification_violation",
        VerificationState::Unverified(VerificationLevel::UnsignedDevice) => "unsigned_device",
        VerificationState::Unverified(VerificationLevel::None(p)) => match p {
            matrix_sdk_common::deserialized_responses::DeviceLinkProblem::MissingDevice => "unknown_device",
            matrix_sdk_common::deserialized_responses::DeviceLinkProblem::InsecureSource => "insecure_source",
        },
        VerificationState::Unverified(VerificationLevel::MismatchedSender) => "mismatched_sender",
    }
}

/// Stable failure codes with a text a person can read.
fn failure_of(reason: &UnableToDecryptReason) -> (&'static str, String) {
    match reason {
        UnableToDecryptReason::MissingMegolmSession { withheld_code: Some(code) } => {
            ("withheld", format!("The sender's device did not send us the key ({})", code.as_str()))
        }
        UnableToDecryptReason::MissingMegolmSession { withheld_code: None } => {
            ("missing_room_key", "The key for this message has not arrived yet".to_owned())
        }
        UnableToDecryptReason::UnknownMegolmMessageIndex => {
            ("unknown_message_index", "This message was sent before we received its key".to_owned())
        }
        UnableToDecryptReason::MegolmDecryptionFailure => {
            ("decryption_failed", "The message could not be decrypted; it may have been altered".to_owned())
        }
        UnableToDecryptReason::PayloadDeserializationFailure => {
            ("invalid_payload", "The message or its decrypted content is not valid".to_owned())
        }
        UnableToDecryptReason::MismatchedIdentityKeys => {
            ("mismatched_identity_keys", "The message claims a sender whose keys do not match".to_owned())
        }
        UnableToDecryptReason::SenderIdentityNotTrusted(_) => {
            ("sender_not_trusted", "The sender's device is not trusted".to_owned())
        }
        UnableToDecryptReason::MalformedEncryptedEvent => {
            ("malformed_event", "The encrypted message is malformed".to_owned())
        }
        _ => ("unknown", "The message could not be decrypted".to_owned()),
    }
}

fn failure_json(code: &str, text: String, session_id: Option<String>) -> Value {
    json!({ "decrypted": false, "reason": { "code": code, "text": text }, "sessionId": session_id })
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct DecryptArgs {
    room_id: String,
    event: Value,
    /// A ciphertext handed over on its own, not a timeline event: its envelope is made up, so
    /// it neither takes part in nor leaves a mark for replay detection, and the sender claimed
    /// is the session's owner.
    #[serde(default)]
    detached: bool,
}

/// The user who established a Megolm session, as far as the store knows it.
async fn session_owner(entry: &Entry, room_id: &RoomId, event: &Value) -> Option<OwnedUserId> {
    use matrix_sdk_crypto::olm::SenderData;
    let session_id = event.get("content")?.get("session_id")?.as_str()?;
    let session = entry.machine.store().get_inbound_group_session(room_id, session_id).await.ok()??;
    match &session.sender_data {
        SenderData::UnknownDevice { .. } => None,
        SenderData::DeviceInfo { device_keys, .. } => Some(device_keys.user_id.clone()),
        SenderData::VerificationViolation(k) | SenderData::SenderUnverified(k) | SenderData::SenderVerified(k) => {
            Some(k.user_id.clone())
        }
    }
}

/// Message index of a Megolm ciphertext, for replay detection.
fn message_index(event: &Value) -> Option<(String, u32)> {
    let content = event.get("content")?;
    let session = content.get("session_id")?.as_str()?;
    let ciphertext = content.get("ciphertext")?.as_str()?;
    let msg = MegolmMessage::from_base64(ciphertext).ok()?;
    Some((session.to_owned(), msg.message_index()))
}

pub async fn decrypt_room_event(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let mut a: DecryptArgs = parse(args)?;
    let room_id = parse_room(&a.room_id)?;
    if a.detached {
        if let Some(owner) = session_owner(entry, room_id, &a.event).await {
            a.event["sender"] = Value::String(owner.to_string());
        }
    }
    let raw: Raw<EncryptedEvent> = raw_of(&a.event)?;
    let result = entry
        .machine
        .try_decrypt_room_event(&raw, room_id, &decryption_settings())
        .await
        .map_err(|e| BridgeError::new("store_error", e.to_string()))?;
    match result {
        RoomEventDecryptionResult::UnableToDecrypt(info) => {
            let (code, text) = failure_of(&info.reason);
            Ok(failure_json(code, text, info.session_id))
        }
        RoomEventDecryptionResult::Decrypted(d) => {
            let info = &d.encryption_info;
            let session_id = info.session_id().map(str::to_owned);
            if let Some(key) = message_index(&a.event).filter(|_| !a.detached) {
                let event_id = a.event.get("event_id").and_then(Value::as_str).unwrap_or_default().to_owned();
                let ts = a.event.get("origin_server_ts").and_then(Value::as_u64).unwrap_or_default();
                let mut seen = entry.seen_indices.lock().unwrap();
                match seen.get(&key) {
                    Some((first_id, first_ts)) if *first_id != event_id || *first_ts != ts => {
                        return Ok(failure_json(
                            "replayed_message",
                            "This message repeats an earlier one and was rejected".to_owned(),
                            session_id,
                        ));
                    }
                    Some(_) => {}
                    None => {
                        seen.insert(key, (event_id, ts));
                    }
                }
            }
            let clear = d.event.deserialize_as_unchecked::<Value>().map_err(crypto_err)?;
            let sender_key = match &info.algorithm_info {
                matrix_sdk_common::deserialized_responses::AlgorithmInfo::MegolmV1AesSha2 { curve25519_key, .. } => {
                    Some(curve25519_key.clone())
                }
                _ => None,
            };
            Ok(json!({
                "decrypted": true,
                "event": clear,
                "trust": trust_of(&info.verification_state),
                "sender": info.sender.as_str(),
                "senderDevice": info.sender_device.as_ref().map(|d| d.as_str()),
                "senderCurve25519Key": sender_key,
                "sessionId": session_id,
            }))
        }
    }
}
