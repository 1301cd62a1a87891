//! User and device trust as the machine knows it.

use std::time::Duration;

use matrix_sdk_crypto::{Device, UserIdentity};
use ruma::{DeviceId, UserId};
use serde::Deserialize;
use serde_json::{json, Value};

use crate::error::{BridgeError, BridgeResult};
use crate::machines::{parse, Entry};

// Waiting briefly lets a key query that is already in flight land first.
const PENDING_QUERY_WAIT: Duration = Duration::from_secs(5);

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct UserArgs {
    user_id: String,
    #[serde(default)]
    device_id: Option<String>,
}

fn store_err(e: impl std::fmt::Display) -> BridgeError {
    BridgeError::new("store_error", e.to_string())
}

fn device_json(d: &Device) -> Value {
    let trust = if d.is_blacklisted() {
        "blacklisted"
    } else if d.is_verified() {
        "verified"
    } else if d.is_cross_signed_by_owner() {
        "cross_signed"
    } else {
        "unverified"
    };
    json!({
        "userId": d.user_id().as_str(),
        "deviceId": d.device_id().as_str(),
        "displayName": d.display_name(),
        "ed25519": d.ed25519_key().map(|k| k.to_base64()),
        "curve25519": d.curve25519_key().map(|k| k.to_base64()),
        "trust": trust,
        "verified": d.is_verified(),
        "locallyTrusted": d.is_locally_trusted(),
        "crossSignedByOwner": d.is_cross_signed_by_owner(),
        "blacklisted": d.is_blacklisted(),
    })
}

fn parse_user(u: &str) -> BridgeResult<&UserId> {
    <&UserId>::try_from(u).map_err(|e| BridgeError::bad_args(format!("userId: {e}")))
}

pub async fn user_devices(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UserArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let devices = entry.machine.get_user_devices(user, Some(PENDING_QUERY_WAIT)).await.map_err(store_err)?;
    let mut list: Vec<Value> = devices.devices().map(|d| device_json(&d)).collect();
    list.sort_by(|a, b| a["deviceId"].as_str().cmp(&b["deviceId"].as_str()));
    Ok(Value::Array(list))
}

pub async fn device(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UserArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let device_id = a.device_id.ok_or_else(|| BridgeError::bad_args("missing field `deviceId`"))?;
    let device_id: &DeviceId = device_id.as_str().into();
    let d = entry.machine.get_device(user, device_id, Some(PENDING_QUERY_WAIT)).await.map_err(store_err)?;
    Ok(d.map(|d| device_json(&d)).unwrap_or(Value::Null))
}

pub async fn user_identity(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UserArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let identity = entry.machine.get_identity(user, Some(PENDING_QUERY_WAIT)).await.map_err(store_err)?;
    Ok(match identity {
        None => Value::Null,
        Some(i) => {
            let (own, violation) = match &i {
                UserIdentity::Own(o) => (true, o.has_verification_violation()),
                UserIdentity::Other(o) => (false, o.has_verification_violation()),
            };
            json!({
                "userId": a.user_id,
                "own": own,
                "verified": i.is_verified(),
                "wasPreviouslyVerified": i.was_previously_verified(),
                "verificationViolation": violation,
            })
        }
    })
}

pub async fn cross_signing_status(entry: &Entry) -> BridgeResult<Value> {
    let s = entry.machine.cross_signing_status().await;
    Ok(json!({
        "hasMaster": s.has_master,
        "hasSelfSigning": s.has_self_signing,
        "hasUserSigning": s.has_user_signing,
    }))
}

#[derive(Deserialize)]
struct SignArgs {
    data: String,
}

/// The canonical form of {"data": text}: what a signature made here covers.
fn signed_object(data: &str) -> String {
    serde_json::to_string(&json!({ "data": data })).unwrap_or_default()
}

/// Signs {"data": text} with this device's Ed25519 key: user ID -> ("ed25519:" + device ID ->
/// signature). The key itself never leaves the machine.
pub async fn sign(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: SignArgs = parse(args)?;
    let signatures = entry.machine.sign(&signed_object(&a.data)).await.map_err(store_err)?;
    serde_json::to_value(&signatures).map_err(store_err)
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct VerifyArgs {
    data: String,
    signature: String,
    public_key: String,
}

/// Whether `signature` is an Ed25519 signature of {"data": text} by `publicKey` (both base64).
/// A key or signature that does not parse is no valid signature.
pub fn verify_signature(args: Value) -> BridgeResult<Value> {
    use matrix_sdk_crypto::vodozemac::{Ed25519PublicKey, Ed25519Signature};
    let a: VerifyArgs = parse(args)?;
    let key = Ed25519PublicKey::from_base64(&a.public_key).map_err(|e| BridgeError::bad_args(format!("publicKey: {e}")))?;
    let Ok(signature) = Ed25519Signature::from_base64(&a.signature) else {
        return Ok(Value::Bool(false));
    };
    Ok(Value::Bool(key.verify(signed_object(&a.data).as_bytes(), &signature).is_ok()))
}
