//! Outgoing requests as the C++ side sends them: `{id, type, method, path, body}`, and the
//! HTTP answers it hands back, parsed into the response the machine expects.
//!
//! Paths and bodies are produced by the endpoint definitions themselves, so escaping of room
//! IDs, event types and transaction IDs in the path is never done by hand.

use std::borrow::Cow;
use std::sync::Arc;

use matrix_sdk_crypto::types::requests::{
    AnyOutgoingRequest, KeysBackupRequest, KeysQueryRequest, OutgoingRequest, OutgoingVerificationRequest,
    RoomMessageRequest, ToDeviceRequest,
};
use matrix_sdk_crypto::OlmMachine;
use ruma::api::auth_scheme::SendAccessToken;
use ruma::api::client::backup::add_backup_keys;
use ruma::api::client::keys::{claim_keys, get_keys, upload_keys, upload_signatures};
use ruma::api::client::message::send_message_event;
use ruma::api::client::to_device::send_event_to_device;
use ruma::api::{IncomingResponse, OutgoingRequest as _, SupportedVersions};
use ruma::events::MessageLikeEventContent;
use ruma::serde::Raw;
use ruma::TransactionId;
use serde_json::{json, Value};

use crate::error::{BridgeError, BridgeResult};

fn versions() -> SupportedVersions {
    SupportedVersions::from_parts(&["v1.11".to_owned()], &Default::default())
}

/// Request kinds, as named in the serialised form.
pub const KEYS_UPLOAD: &str = "keysUpload";
pub const KEYS_QUERY: &str = "keysQuery";
pub const KEYS_CLAIM: &str = "keysClaim";
pub const TO_DEVICE: &str = "toDevice";
pub const SIGNATURE_UPLOAD: &str = "signatureUpload";
pub const ROOM_MESSAGE: &str = "roomMessage";
pub const KEYS_BACKUP: &str = "keysBackup";

fn http_parts(req: http::Request<Vec<u8>>) -> BridgeResult<(String, String, Value)> {
    let method = req.method().as_str().to_owned();
    let path = req.uri().path_and_query().map(|p| p.as_str().to_owned()).unwrap_or_default();
    let body = if req.body().is_empty() {
        json!({})
    } else {
        serde_json::from_slice(req.body()).map_err(|e| BridgeError::new("internal", e.to_string()))?
    };
    Ok((method, path, body))
}

macro_rules! build {
    ($req:expr) => {
        $req.try_into_http_request::<Vec<u8>>("", SendAccessToken::IfRequired("-"), Cow::Owned(versions()))
            .map_err(|e| BridgeError::new("internal", format!("cannot build request: {e}")))
            .and_then(http_parts)
    };
}

fn to_device_http(r: &ToDeviceRequest) -> BridgeResult<(String, String, Value)> {
    build!(send_event_to_device::v3::Request::new_raw(r.event_type.clone(), r.txn_id.clone(), r.messages.clone()))
}

fn keys_query_http(r: &KeysQueryRequest) -> BridgeResult<(String, String, Value)> {
    let mut q = get_keys::v3::Request::new();
    q.device_keys = r.device_keys.clone();
    q.timeout = r.timeout;
    build!(q)
}

fn room_message_http(r: &RoomMessageRequest) -> BridgeResult<(String, String, Value)> {
    let content = Raw::new(&*r.content).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    build!(send_message_event::v3::Request::new_raw(
        r.room_id.clone(),
        r.txn_id.clone(),
        r.content.event_type(),
        content.cast_unchecked(),
    ))
}

fn keys_backup_http(r: &KeysBackupRequest) -> BridgeResult<(String, String, Value)> {
    build!(add_backup_keys::v3::Request::new(r.version.clone(), r.rooms.clone()))
}

pub fn keys_backup_json(id: &TransactionId, r: &KeysBackupRequest) -> BridgeResult<Value> {
    Ok(serialise(id.as_str(), KEYS_BACKUP, keys_backup_http(r)?))
}

pub fn signature_upload_json(id: &TransactionId, r: upload_signatures::v3::Request) -> BridgeResult<Value> {
    Ok(serialise(id.as_str(), SIGNATURE_UPLOAD, build!(r)?))
}

fn serialise(id: &str, kind: &str, parts: (String, String, Value)) -> Value {
    let (method, path, body) = parts;
    json!({ "id": id, "type": kind, "method": method, "path": path, "body": body })
}

/// A room message also names its room, type and content: in an encrypted room the caller
/// sends it through its own encrypting send path instead of the plain path.
fn room_message_json(id: &str, r: &RoomMessageRequest) -> BridgeResult<Value> {
    let mut v = serialise(id, ROOM_MESSAGE, room_message_http(r)?);
    let content = serde_json::to_value(&*r.content).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    v["roomId"] = json!(r.room_id.as_str());
    v["eventType"] = json!(r.content.event_type().to_string());
    v["content"] = content;
    Ok(v)
}

pub fn verification_request_json(r: &OutgoingVerificationRequest) -> BridgeResult<Value> {
    match r {
        OutgoingVerificationRequest::ToDevice(t) => Ok(serialise(t.txn_id.as_str(), TO_DEVICE, to_device_http(t)?)),
        OutgoingVerificationRequest::InRoom(m) => room_message_json(m.txn_id.as_str(), m),
    }
}

pub fn any_request_json(id: &TransactionId, request: &AnyOutgoingRequest) -> BridgeResult<Value> {
    let id = id.as_str();
    Ok(match request {
        AnyOutgoingRequest::KeysUpload(r) => serialise(id, KEYS_UPLOAD, build!(r.clone())?),
        AnyOutgoingRequest::KeysQuery(r) => serialise(id, KEYS_QUERY, keys_query_http(r)?),
        AnyOutgoingRequest::KeysClaim(r) => serialise(id, KEYS_CLAIM, build!(r.clone())?),
        AnyOutgoingRequest::ToDeviceRequest(r) => serialise(id, TO_DEVICE, to_device_http(r)?),
        AnyOutgoingRequest::SignatureUpload(r) => serialise(id, SIGNATURE_UPLOAD, build!(r.clone())?),
        AnyOutgoingRequest::RoomMessage(r) => room_message_json(id, r)?,
    })
}

pub fn outgoing_json(r: &OutgoingRequest) -> BridgeResult<Value> {
    any_request_json(r.request_id(), r.request())
}

pub fn to_device_json(r: &Arc<ToDeviceRequest>) -> BridgeResult<Value> {
    Ok(serialise(r.txn_id.as_str(), TO_DEVICE, to_device_http(r)?))
}

pub fn keys_claim_json(id: &TransactionId, r: claim_keys::v3::Request) -> BridgeResult<Value> {
    Ok(serialise(id.as_str(), KEYS_CLAIM, build!(r)?))
}

fn parse_response<R: IncomingResponse>(status: u16, body: &Value) -> BridgeResult<R> {
    let bytes = serde_json::to_vec(body).map_err(|e| BridgeError::new("internal", e.to_string()))?;
    let http = http::Response::builder()
        .status(status)
        .header("content-type", "application/json")
        .body(bytes)
        .map_err(|e| BridgeError::bad_args(format!("status: {e}")))?;
    R::try_from_http_response(http).map_err(|e| BridgeError::new("bad_response", format!("response not understood: {e}")))
}

/// Feeds one answer to the machine. Only success answers are accepted; a failed request is
/// simply not marked, and the machine hands it out again on a later round.
pub async fn mark_as_sent(machine: &OlmMachine, id: &str, kind: &str, status: u16, body: &Value) -> BridgeResult<()> {
    if !(200..300).contains(&status) {
        return Err(BridgeError::bad_args(format!("only success answers can be marked as sent, got {status}")));
    }
    let id: &TransactionId = id.into();
    let r = match kind {
        KEYS_UPLOAD => machine.mark_request_as_sent(id, &parse_response::<upload_keys::v3::Response>(status, body)?).await,
        KEYS_QUERY => machine.mark_request_as_sent(id, &parse_response::<get_keys::v3::Response>(status, body)?).await,
        KEYS_CLAIM => machine.mark_request_as_sent(id, &parse_response::<claim_keys::v3::Response>(status, body)?).await,
        TO_DEVICE => {
            machine.mark_request_as_sent(id, &parse_response::<send_event_to_device::v3::Response>(status, body)?).await
        }
        SIGNATURE_UPLOAD => {
            machine.mark_request_as_sent(id, &parse_response::<upload_signatures::v3::Response>(status, body)?).await
        }
        ROOM_MESSAGE => {
            machine.mark_request_as_sent(id, &parse_response::<send_message_event::v3::Response>(status, body)?).await
        }
        KEYS_BACKUP => machine.mark_request_as_sent(id, &parse_response::<add_backup_keys::v3::Response>(status, body)?).await,
        other => return Err(BridgeError::bad_args(format!("unknown request type {other}"))),
    };
    r.map_err(|e| BridgeError::new("crypto_error", e.to_string()))
}
