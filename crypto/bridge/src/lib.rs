//! C ABI over the Matrix end-to-end encryption state machine.
//!
//! Every operation is one method name plus a JSON argument object and answers a JSON object:
//! `{"ok": <result>}` or `{"error": {"code": "...", "message": "..."}}`. The machine does no
//! network I/O: the caller sends the outgoing requests it hands out and feeds the responses
//! back, so the same few entry points carry the whole encryption module as it grows.
//!
//! Async work runs on one runtime owned by the bridge. `hv_bridge_call` blocks the calling
//! thread until the answer is ready (the C++ side calls it from a worker thread);
//! `hv_bridge_call_async` returns at once and invokes the callback on a runtime thread.

mod dispatch;
mod error;
mod machines;
mod requests;
mod room;
mod secrets;
mod trust;
mod verification;

use std::ffi::{c_char, c_void, CStr, CString};
use std::sync::Arc;

use serde_json::Value;

pub use dispatch::Bridge;
#[doc(hidden)]
pub use machines::Entry;

/// Bridge version, also reported by the `bridge.version` method.
pub const BRIDGE_VERSION: &str = env!("CARGO_PKG_VERSION");

/// Opaque handle owned by the C side.
pub struct HvBridge {
    inner: Arc<Bridge>,
}

fn into_c_string(s: String) -> *mut c_char {
    // JSON never holds a NUL byte; a stray one would only come from a bug, so replace it.
    CString::new(s)
        .unwrap_or_else(|_| CString::new("{\"error\":{\"code\":\"internal\",\"message\":\"NUL in answer\"}}").unwrap())
        .into_raw()
}

unsafe fn read_str<'a>(p: *const c_char) -> Option<&'a str> {
    if p.is_null() {
        return None;
    }
    CStr::from_ptr(p).to_str().ok()
}

fn parse_args(args: Option<&str>) -> Result<Value, error::BridgeError> {
    match args {
        None | Some("") => Ok(Value::Object(Default::default())),
        Some(text) => serde_json::from_str(text)
            .map_err(|e| error::BridgeError::new("invalid_json", format!("arguments are not JSON: {e}"))),
    }
}

fn panic_answer() -> Value {
    error::BridgeError::new("internal", "the crypto bridge failed internally").to_answer()
}

/// Version of the bridge as a JSON text `{"version": "...", "crypto": "..."}`. Free with
/// `hv_bridge_free_string`.
#[no_mangle]
pub extern "C" fn hv_bridge_version() -> *mut c_char {
    into_c_string(dispatch::version_json().to_string())
}

/// Creates a bridge with its own async runtime. Returns null when the runtime cannot start.
#[no_mangle]
pub extern "C" fn hv_bridge_new() -> *mut HvBridge {
    match Bridge::new() {
        Ok(inner) => Box::into_raw(Box::new(HvBridge { inner: Arc::new(inner) })),
        Err(_) => std::ptr::null_mut(),
    }
}

/// Releases the bridge, its machines and its runtime.
///
/// # Safety
/// `bridge` must come from `hv_bridge_new` and must not be used afterwards.
#[no_mangle]
pub unsafe extern "C" fn hv_bridge_free(bridge: *mut HvBridge) {
    if !bridge.is_null() {
        drop(Box::from_raw(bridge));
    }
}

/// Runs one method and blocks until its JSON answer is ready. Free the answer with
/// `hv_bridge_free_string`.
///
/// # Safety
/// `bridge` must be a live handle; `method` and `args` NUL-terminated UTF-8 (args may be null).
#[no_mangle]
pub unsafe extern "C" fn hv_bridge_call(
    bridge: *mut HvBridge,
    method: *const c_char,
    args: *const c_char,
) -> *mut c_char {
    let answer = match (bridge.as_ref(), read_str(method)) {
        (Some(b), Some(m)) => match parse_args(read_str(args)) {
            // A panic must not unwind into the C caller; it becomes an error answer.
            Ok(v) => std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| b.inner.call_blocking(m, v)))
                .unwrap_or_else(|_| panic_answer()),
            Err(e) => e.to_answer(),
        },
        _ => error::BridgeError::new("invalid_call", "null bridge or method").to_answer(),
    };
    into_c_string(answer.to_string())
}

/// Callback of `hv_bridge_call_async`: receives the caller's context and the JSON answer,
/// which the callee owns and must release with `hv_bridge_free_string`.
pub type HvBridgeCallback = extern "C" fn(context: *mut c_void, answer: *mut c_char);

struct SendPtr(*mut c_void);
// The context pointer is only handed back to the caller's callback, never dereferenced here.
unsafe impl Send for SendPtr {}

/// Starts one method on the bridge's runtime and returns at once; `callback` is called
/// exactly once, on a runtime thread, with the answer.
///
/// # Safety
/// As `hv_bridge_call`; `context` must stay valid until the callback has run.
#[no_mangle]
pub unsafe extern "C" fn hv_bridge_call_async(
    bridge: *mut HvBridge,
    method: *const c_char,
    args: *const c_char,
    callback: HvBridgeCallback,
    context: *mut c_void,
) {
    let ctx = SendPtr(context);
    let Some(b) = bridge.as_ref() else {
        callback(ctx.0, into_c_string(error::BridgeError::new("invalid_call", "null bridge").to_answer().to_string()));
        return;
    };
    let Some(m) = read_str(method).map(str::to_owned) else {
        callback(ctx.0, into_c_string(error::BridgeError::new("invalid_call", "null method").to_answer().to_string()));
        return;
    };
    let parsed = parse_args(read_str(args));
    let inner = Arc::clone(&b.inner);
    inner.clone().spawn(async move {
        let ctx = ctx;
        let answer = match parsed {
            // Run as its own task so that a panic still yields an answer: the caller waits
            // for exactly one callback.
            Ok(v) => tokio::spawn(async move { inner.call(&m, v).await }).await.unwrap_or_else(|_| panic_answer()),
            Err(e) => e.to_answer(),
        };
        callback(ctx.0, into_c_string(answer.to_string()));
    });
}

/// Releases a string returned by the bridge.
///
/// # Safety
/// `s` must come from this library and must not be used afterwards.
#[no_mangle]
pub unsafe extern "C" fn hv_bridge_free_string(s: *mut c_char) {
    if !s.is_null() {
        drop(CString::from_raw(s));
    }
}
