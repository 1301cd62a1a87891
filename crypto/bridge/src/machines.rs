//! Encryption machines by handle: one per signed-in device, each over its own SQLite store.

use std::collections::HashMap;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::{Arc, Mutex};

use matrix_sdk_crypto::store::CryptoStoreError;
use matrix_sdk_crypto::OlmMachine;
use matrix_sdk_sqlite::SqliteCryptoStore;
use ruma::{DeviceId, UserId};
use serde::Deserialize;
use serde_json::{json, Value};

use crate::error::{BridgeError, BridgeResult};

/// One open machine and what the bridge keeps beside it.
pub struct Entry {
    pub machine: OlmMachine,
    /// Megolm (session, message index) → (event ID, timestamp) of the event first decrypted
    /// with it. The same ciphertext under another event ID is a replay.
    pub seen_indices: Mutex<HashMap<(String, u32), (String, u64)>>,
    /// Verification flow ID → (other user, last state). The machine drops finished requests
    /// at the start of the next sync; their last state stays readable here.
    pub verification_flows: Mutex<HashMap<String, (String, serde_json::Value)>>,
}

#[derive(Default)]
pub struct Machines {
    next_id: AtomicU64,
    by_handle: Mutex<HashMap<u64, Arc<Entry>>>,
}

#[derive(Deserialize)]
#[serde(rename_all = "camelCase")]
struct OpenArgs {
    user_id: String,
    device_id: String,
    store_path: String,
    passphrase: String,
}

#[derive(Deserialize)]
struct HandleArgs {
    machine: u64,
}

pub fn parse<T: for<'de> Deserialize<'de>>(args: Value) -> BridgeResult<T> {
    serde_json::from_value(args).map_err(|e| BridgeError::bad_args(e.to_string()))
}

fn identity_keys_json(machine: &OlmMachine) -> Value {
    let keys = machine.identity_keys();
    json!({ "ed25519": keys.ed25519.to_base64(), "curve25519": keys.curve25519.to_base64() })
}

impl Machines {
    /// Opens (or creates) the machine of one device. A store that holds another account
    /// answers `mismatched_account` so the caller can discard the store and retry.
    pub async fn open(&self, args: Value) -> BridgeResult<Value> {
        let a: OpenArgs = parse(args)?;
        let user_id = UserId::parse(&a.user_id).map_err(|e| BridgeError::bad_args(format!("userId: {e}")))?;
        let device_id: &DeviceId = a.device_id.as_str().into();
        if a.passphrase.is_empty() {
            return Err(BridgeError::bad_args("an empty passphrase would leave the store unencrypted"));
        }
        let store = SqliteCryptoStore::open(&a.store_path, Some(&a.passphrase))
            .await
            .map_err(|e| BridgeError::new("store_open_failed", e.to_string()))?;
        let machine = OlmMachine::with_store(&user_id, device_id, store, None)
            .await
            .map_err(|e| match e {
                CryptoStoreError::MismatchedAccount { .. } => BridgeError::new("mismatched_account", e.to_string()),
                other => BridgeError::new("store_error", other.to_string()),
            })?;
        let keys = identity_keys_json(&machine);
        let handle = self.next_id.fetch_add(1, Ordering::Relaxed) + 1;
        let entry = Entry { machine, seen_indices: Mutex::new(HashMap::new()), verification_flows: Mutex::new(HashMap::new()) };
        self.by_handle.lock().unwrap().insert(handle, Arc::new(entry));
        Ok(json!({ "machine": handle, "identityKeys": keys, "userId": a.user_id, "deviceId": a.device_id }))
    }

    pub fn close(&self, args: Value) -> BridgeResult<Value> {
        let a: HandleArgs = parse(args)?;
        let removed = self.by_handle.lock().unwrap().remove(&a.machine).is_some();
        Ok(json!({ "closed": removed }))
    }

    pub fn clear(&self) {
        self.by_handle.lock().unwrap().clear();
    }

    pub fn get(&self, handle: u64) -> BridgeResult<Arc<Entry>> {
        self.by_handle
            .lock()
            .unwrap()
            .get(&handle)
            .cloned()
            .ok_or_else(|| BridgeError::new("unknown_machine", format!("no machine {handle}")))
    }

    /// The machine named by the `machine` field of `args`.
    pub fn of(&self, args: &Value) -> BridgeResult<Arc<Entry>> {
        let handle = args
            .get("machine")
            .and_then(Value::as_u64)
            .ok_or_else(|| BridgeError::bad_args("missing field `machine`"))?;
        self.get(handle)
    }

    pub fn identity_keys(&self, args: Value) -> BridgeResult<Value> {
        let entry = self.of(&args)?;
        Ok(identity_keys_json(&entry.machine))
    }
}
