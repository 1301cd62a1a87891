//! Interactive verification by short authentication string on the crate's own verification
//! machine: requests to one of our devices, to all of them, or to another user in a room; the
//! steps of a request and of its SAS flow; and the state a view shows.
//!
//! Every step answers the requests it produced (`requests`, in the form of `requests.rs`); the
//! caller sends them and marks them as sent. Steps the protocol takes by itself (keys, MACs)
//! come out of `machine.outgoingRequests` as usual. Only the SAS method is offered.

use matrix_sdk_crypto::types::requests::OutgoingVerificationRequest;
use matrix_sdk_crypto::{Sas, SasState, UserIdentity, VerificationRequest, VerificationRequestState};
use ruma::events::key::verification::cancel::CancelCode;
use ruma::events::key::verification::VerificationMethod;
use ruma::events::AnyMessageLikeEvent;
use ruma::serde::Raw;
use ruma::{DeviceId, EventId, RoomId, UserId};
use serde::Deserialize;
use serde_json::{json, Value};

use crate::error::{BridgeError, BridgeResult};
use crate::machines::{parse, Entry};
use crate::requests;

// Phases as the views number them.
const UNSENT: u8 = 1;
const REQUESTED: u8 = 2;
const READY: u8 = 3;
const STARTED: u8 = 4;
const CANCELLED: u8 = 5;
const DONE: u8 = 6;

fn methods() -> Vec<VerificationMethod> {
    vec![VerificationMethod::SasV1]
}

fn store_err(e: impl std::fmt::Display) -> BridgeError {
    BridgeError::new("store_error", e.to_string())
}

fn parse_user(u: &str) -> BridgeResult<&UserId> {
    <&UserId>::try_from(u).map_err(|e| BridgeError::bad_args(format!("userId: {e}")))
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct FlowArgs {
    user_id: String,
    flow_id: String,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct DeviceArgs {
    user_id: String,
    device_id: String,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct UserArgs {
    user_id: String,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct InRoomArgs {
    user_id: String,
    room_id: String,
    event_id: String,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomEventArgs {
    room_id: String,
    event: Value,
}

fn request_of(entry: &Entry, a: &FlowArgs) -> BridgeResult<VerificationRequest> {
    let user = parse_user(&a.user_id)?;
    entry
        .machine
        .get_verification_request(user, &a.flow_id)
        .ok_or_else(|| BridgeError::new("unknown_verification", "no such verification request"))
}

fn sas_of(entry: &Entry, a: &FlowArgs) -> BridgeResult<Sas> {
    let user = parse_user(&a.user_id)?;
    entry
        .machine
        .get_verification(user, &a.flow_id)
        .and_then(|v| v.sas_v1())
        .map(|b| *b)
        .ok_or_else(|| BridgeError::new("no_sas", "the verification has no SAS flow yet"))
}

fn outgoing(list: impl IntoIterator<Item = OutgoingVerificationRequest>) -> BridgeResult<Value> {
    let out = list.into_iter().map(|r| requests::verification_request_json(&r)).collect::<BridgeResult<Vec<_>>>()?;
    Ok(json!({ "requests": out }))
}

fn sas_state_name(s: &SasState) -> &'static str {
    match s {
        SasState::Created { .. } => "created",
        SasState::Started { .. } => "started",
        SasState::Accepted { .. } => "accepted",
        SasState::KeysExchanged { .. } => "keysExchanged",
        SasState::Confirmed => "confirmed",
        SasState::Done { .. } => "done",
        SasState::Cancelled(_) => "cancelled",
    }
}

fn sas_json(sas: &Sas) -> Value {
    let emoji: Vec<Value> = match (sas.emoji(), sas.emoji_index()) {
        (Some(e), Some(i)) => e
            .iter()
            .zip(i.iter())
            .map(|(e, i)| json!({ "symbol": e.symbol, "name": e.description, "index": i }))
            .collect(),
        _ => Vec::new(),
    };
    let decimals = sas.decimals().map(|(a, b, c)| json!([a, b, c])).unwrap_or(Value::Null);
    json!({
        "state": sas_state_name(&sas.state()),
        "weStarted": sas.we_started(),
        "canBePresented": sas.can_be_presented(),
        "haveWeConfirmed": sas.have_we_confirmed(),
        "otherDeviceId": sas.other_device_id().as_str(),
        "emoji": emoji,
        "decimals": decimals,
    })
}

/// What a view needs of one request: its phase, who is on the other side, and the SAS data
/// once there is some. The cancel reason says whether a mismatch or the other side ended it.
fn state_json(entry: &Entry, r: &VerificationRequest) -> Value {
    let sas = entry.machine.get_verification(r.other_user(), r.flow_id().as_str()).and_then(|v| v.sas_v1());
    let mut phase = match r.state() {
        VerificationRequestState::Created { .. } => UNSENT,
        VerificationRequestState::Requested { .. } => REQUESTED,
        VerificationRequestState::Ready { .. } => READY,
        VerificationRequestState::Transitioned { .. } => STARTED,
        VerificationRequestState::Done => DONE,
        VerificationRequestState::Cancelled(_) => CANCELLED,
    };
    if let Some(s) = &sas {
        if s.is_cancelled() {
            phase = CANCELLED;
        } else if s.is_done() && phase == STARTED {
            phase = DONE;
        }
    }
    let cancel = r.cancel_info().or_else(|| sas.as_ref().and_then(|s| s.cancel_info())).map(|c| {
        json!({ "code": c.cancel_code().as_str(), "reason": c.reason(), "byUs": c.cancelled_by_us() })
    });
    let other_device = r.other_device_id().map(|d| d.to_string()).or_else(|| sas.as_ref().map(|s| s.other_device_id().to_string()));
    json!({
        "flowId": r.flow_id().as_str(),
        "phase": phase,
        "weStarted": r.we_started(),
        "isSelfVerification": r.is_self_verification(),
        "otherUserId": r.other_user().as_str(),
        "otherDeviceId": other_device,
        "roomId": r.room_id().map(|x| x.as_str()),
        "timedOut": r.timed_out(),
        "cancel": cancel,
        "sas": sas.as_ref().map(|s| sas_json(s)),
    })
}

/// The state of a request, kept as its last known one.
fn remember(entry: &Entry, r: &VerificationRequest) -> Value {
    let v = state_json(entry, r);
    entry
        .verification_flows
        .lock()
        .unwrap()
        .insert(r.flow_id().as_str().to_owned(), (r.other_user().to_string(), v.clone()));
    v
}

/// Records the state of every request followed so far, before the machine forgets the finished ones.
pub fn snapshot(entry: &Entry) {
    let flows: Vec<(String, String)> =
        entry.verification_flows.lock().unwrap().iter().map(|(f, (u, _))| (f.clone(), u.clone())).collect();
    for (flow, user) in flows {
        let Ok(user) = UserId::parse(&user) else { continue };
        if let Some(r) = entry.machine.get_verification_request(&user, &flow) {
            remember(entry, &r);
        }
    }
}

/// Asks one device (ours or another user's) for a verification over to-device messages.
pub async fn request_device(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: DeviceArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let device_id: &DeviceId = a.device_id.as_str().into();
    let device = entry
        .machine
        .get_device(user, device_id, None)
        .await
        .map_err(store_err)?
        .ok_or_else(|| BridgeError::new("unknown_device", "the device is not known"))?;
    let (request, out) = device.request_verification_with_methods(methods());
    remember(entry, &request);
    let mut answer = outgoing([out])?;
    answer["flowId"] = json!(request.flow_id().as_str());
    Ok(answer)
}

/// Asks every other device of ours that has cross-signing keys for a verification.
pub async fn request_self(entry: &Entry) -> BridgeResult<Value> {
    let own = entry.machine.user_id().to_owned();
    let identity = entry.machine.get_identity(&own, None).await.map_err(store_err)?;
    let Some(UserIdentity::Own(identity)) = identity else {
        return Err(BridgeError::new("no_identity", "the account has no cross-signing identity"));
    };
    let (request, out) = identity.request_verification_with_methods(methods()).await.map_err(store_err)?;
    remember(entry, &request);
    let mut answer = outgoing([out])?;
    answer["flowId"] = json!(request.flow_id().as_str());
    Ok(answer)
}

/// The `m.room.message` content that starts an in-room verification with another user.
pub async fn request_user_content(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UserArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    if user == entry.machine.user_id() {
        return Err(BridgeError::bad_args("own devices are verified over to-device messages"));
    }
    match entry.machine.get_identity(user, None).await.map_err(store_err)? {
        Some(UserIdentity::Other(identity)) => {
            let content = identity.verification_request_content(Some(methods()));
            serde_json::to_value(&content).map_err(|e| BridgeError::new("internal", e.to_string()))
        }
        _ => Err(BridgeError::new("no_identity", "the user has no cross-signing identity")),
    }
}

/// Makes the request object for a content from `request_user_content` once it was sent.
pub async fn request_user_in_room(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: InRoomArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let room = <&RoomId>::try_from(a.room_id.as_str()).map_err(|e| BridgeError::bad_args(format!("roomId: {e}")))?;
    let event = <&EventId>::try_from(a.event_id.as_str()).map_err(|e| BridgeError::bad_args(format!("eventId: {e}")))?;
    match entry.machine.get_identity(user, None).await.map_err(store_err)? {
        Some(UserIdentity::Other(identity)) => {
            let r = identity.request_verification(room, event, Some(methods()));
            remember(entry, &r);
            Ok(json!({ "flowId": r.flow_id().as_str() }))
        }
        _ => Err(BridgeError::new("no_identity", "the user has no cross-signing identity")),
    }
}

/// Hands one (decrypted) room event of an in-room verification to the machine.
pub async fn receive_room_event(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: RoomEventArgs = parse(args)?;
    let mut event = a.event;
    let Some(obj) = event.as_object_mut() else {
        return Err(BridgeError::bad_args("event is not an object"));
    };
    // Sync answers leave the room ID out of timeline events; the event type needs it.
    obj.entry("room_id").or_insert_with(|| json!(a.room_id));
    let text = serde_json::value::to_raw_value(&event).map_err(|e| BridgeError::bad_args(e.to_string()))?;
    let raw: Raw<AnyMessageLikeEvent> = Raw::from_json(text);
    let Ok(parsed) = raw.deserialize() else {
        return Ok(json!({ "handled": false }));
    };
    entry.machine.receive_verification_event(&parsed).await.map_err(store_err)?;
    Ok(json!({ "handled": true }))
}

pub fn state(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    if let Some(r) = entry.machine.get_verification_request(user, &a.flow_id) {
        return Ok(remember(entry, &r));
    }
    let kept = entry.verification_flows.lock().unwrap().get(&a.flow_id).cloned();
    Ok(match kept {
        Some((u, v)) if u == a.user_id => v,
        _ => Value::Null,
    })
}

/// Every request of one user (for us: between our own devices) that the machine holds.
pub fn list(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: UserArgs = parse(args)?;
    let user = parse_user(&a.user_id)?;
    let list: Vec<Value> = entry.machine.get_verification_requests(user).iter().map(|r| remember(entry, r)).collect();
    Ok(Value::Array(list))
}

pub fn accept(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    outgoing(request_of(entry, &a)?.accept_with_methods(methods()))
}

/// Starts the SAS flow of a ready request, or accepts the one the other side started.
pub async fn start_sas(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    if let Ok(sas) = sas_of(entry, &a) {
        return outgoing(if sas.we_started() { None } else { sas.accept() });
    }
    let r = request_of(entry, &a)?;
    let started = r.start_sas().await.map_err(store_err)?;
    outgoing(started.map(|(_, out)| out))
}

/// The user saw the same strings on both devices. Once both sides confirmed, the machine
/// signs the other device (or identity) and hands out the signature upload as well.
pub async fn confirm(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    let sas = sas_of(entry, &a)?;
    let (list, signatures) = sas.confirm().await.map_err(store_err)?;
    let mut answer = outgoing(list)?;
    if let Some(s) = signatures {
        let upload = requests::signature_upload_json(&ruma::TransactionId::new(), s)?;
        answer["requests"].as_array_mut().expect("requests is an array").push(upload);
    }
    Ok(answer)
}

pub fn mismatch(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    outgoing(sas_of(entry, &a)?.cancel_with_code(CancelCode::MismatchedSas))
}

/// Cancels the SAS flow when there is one, else the request; nothing once it has finished.
pub fn cancel(entry: &Entry, args: Value) -> BridgeResult<Value> {
    let a: FlowArgs = parse(args)?;
    if let Ok(sas) = sas_of(entry, &a) {
        if sas.is_done() || sas.is_cancelled() {
            return outgoing(None);
        }
        return outgoing(sas.cancel());
    }
    // A request the machine already dropped has finished: there is nothing left to cancel.
    let Ok(r) = request_of(entry, &a) else {
        return outgoing(None);
    };
    if r.is_done() || r.is_cancelled() {
        return outgoing(None);
    }
    outgoing(r.cancel())
}
