//! Method table: routes a method name to its handler on the bridge's runtime.

use std::future::Future;

use serde_json::{json, Value};
use tokio::runtime::Runtime;

use crate::error::{BridgeError, BridgeResult};
use crate::machines::Machines;
use crate::{room, secrets, trust, verification};

pub struct Bridge {
    runtime: Runtime,
    machines: Machines,
}

pub fn version_json() -> Value {
    json!({ "version": crate::BRIDGE_VERSION, "crypto": "matrix-sdk-crypto 0.18.0" })
}

impl Bridge {
    pub fn new() -> std::io::Result<Self> {
        let runtime = tokio::runtime::Builder::new_multi_thread()
            .worker_threads(2)
            .thread_name("hv-crypto")
            .enable_all()
            .build()?;
        Ok(Self { runtime, machines: Machines::default() })
    }

    pub fn spawn<F>(self: std::sync::Arc<Self>, fut: F)
    where
        F: Future<Output = ()> + Send + 'static,
    {
        self.runtime.spawn(fut);
    }

    /// The open machine behind a handle, for measurements beside the JSON path.
    #[doc(hidden)]
    pub fn entry(&self, handle: u64) -> Option<std::sync::Arc<crate::machines::Entry>> {
        self.machines.get(handle).ok()
    }

    #[doc(hidden)]
    pub fn block_on<F: Future>(&self, fut: F) -> F::Output {
        self.runtime.block_on(fut)
    }

    pub fn call_blocking(&self, method: &str, args: Value) -> Value {
        self.runtime.block_on(self.call(method, args))
    }

    pub async fn call(&self, method: &str, args: Value) -> Value {
        match self.route(method, args).await {
            Ok(v) => json!({ "ok": v }),
            Err(e) => e.to_answer(),
        }
    }

    async fn route(&self, method: &str, args: Value) -> BridgeResult<Value> {
        match method {
            "bridge.version" => Ok(version_json()),
            "machine.open" => self.machines.open(args).await,
            "machine.close" => self.machines.close(args),
            "machine.identityKeys" => self.machines.identity_keys(args),
            "machine.receiveSyncChanges" => room::receive_sync_changes(&*self.machines.of(&args)?, args).await,
            "machine.outgoingRequests" => room::outgoing_requests(&*self.machines.of(&args)?).await,
            "machine.markRequestAsSent" => room::mark_request_as_sent(&*self.machines.of(&args)?, args).await,
            "machine.updateTrackedUsers" => room::update_tracked_users(&*self.machines.of(&args)?, args).await,
            "machine.markAllTrackedUsersAsDirty" => room::mark_all_tracked_users_as_dirty(&*self.machines.of(&args)?).await,
            "machine.trackedUsers" => room::tracked_users(&*self.machines.of(&args)?).await,
            "machine.getMissingSessions" => room::get_missing_sessions(&*self.machines.of(&args)?, args).await,
            "machine.shareRoomKey" => room::share_room_key(&*self.machines.of(&args)?, args).await,
            "machine.encryptRoomEvent" => room::encrypt_room_event(self.machines.of(&args)?, args).await,
            "machine.decryptRoomEvent" => room::decrypt_room_event(&*self.machines.of(&args)?, args).await,
            "machine.userDevices" => trust::user_devices(&*self.machines.of(&args)?, args).await,
            "machine.device" => trust::device(&*self.machines.of(&args)?, args).await,
            "machine.userIdentity" => trust::user_identity(&*self.machines.of(&args)?, args).await,
            "machine.sign" => trust::sign(&*self.machines.of(&args)?, args).await,
            "crypto.verifyEd25519" => trust::verify_signature(args),
            "machine.crossSigningStatus" => trust::cross_signing_status(&*self.machines.of(&args)?).await,
            "secretStorage.createKey" => secrets::create_key(args).await,
            "secretStorage.checkKey" => secrets::check_key(args).await,
            "secretStorage.exportSecrets" => secrets::export_secrets(&*self.machines.of(&args)?, args).await,
            "secretStorage.importSecrets" => secrets::import_secrets(&*self.machines.of(&args)?, args).await,
            "crossSigning.bootstrap" => secrets::bootstrap_cross_signing(&*self.machines.of(&args)?, args).await,
            "backup.createVersion" => secrets::create_version(&*self.machines.of(&args)?).await,
            "backup.enable" => secrets::enable(&*self.machines.of(&args)?, args).await,
            "backup.disable" => secrets::disable(&*self.machines.of(&args)?).await,
            "backup.verify" => secrets::verify(&*self.machines.of(&args)?, args).await,
            "backup.state" => secrets::state(&*self.machines.of(&args)?).await,
            "backup.outgoing" => secrets::outgoing(&*self.machines.of(&args)?).await,
            "backup.restore" => secrets::restore(&*self.machines.of(&args)?, args).await,
            "backup.takeGossipedKey" => secrets::take_gossiped_backup_key(&*self.machines.of(&args)?, args).await,
            "secrets.requestMissing" => secrets::request_missing(&*self.machines.of(&args)?).await,
            "verification.requestDevice" => verification::request_device(&*self.machines.of(&args)?, args).await,
            "verification.requestSelf" => verification::request_self(&*self.machines.of(&args)?).await,
            "verification.requestUserContent" => verification::request_user_content(&*self.machines.of(&args)?, args).await,
            "verification.requestUserInRoom" => verification::request_user_in_room(&*self.machines.of(&args)?, args).await,
            "verification.receiveRoomEvent" => verification::receive_room_event(&*self.machines.of(&args)?, args).await,
            "verification.state" => verification::state(&*self.machines.of(&args)?, args),
            "verification.list" => verification::list(&*self.machines.of(&args)?, args),
            "verification.accept" => verification::accept(&*self.machines.of(&args)?, args),
            "verification.startSas" => verification::start_sas(&*self.machines.of(&args)?, args).await,
            "verification.confirm" => verification::confirm(&*self.machines.of(&args)?, args).await,
            "verification.mismatch" => verification::mismatch(&*self.machines.of(&args)?, args),
            "verification.cancel" => verification::cancel(&*self.machines.of(&args)?, args),
            other => Err(BridgeError::new("unknown_method", format!("no method {other}"))),
        }
    }
}

impl Drop for Bridge {
    fn drop(&mut self) {
        // The stores release their connection pools through the runtime, so the machines
        // must go while it is still running and entered.
        let _guard = self.runtime.enter();
        self.machines.clear();
    }
}
