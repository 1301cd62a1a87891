//! Errors as the bridge reports them: a stable code the C++ side branches on, and a message.

use serde_json::{json, Value};

#[derive(Debug, Clone)]
pub struct BridgeError {
    pub code: &'static str,
    pub message: String,
}

impl BridgeError {
    pub fn new(code: &'static str, message: impl Into<String>) -> Self {
        Self { code, message: message.into() }
    }

    pub fn bad_args(message: impl Into<String>) -> Self {
        Self::new("invalid_arguments", message)
    }

    pub fn to_answer(&self) -> Value {
        json!({ "error": { "code": self.code, "message": self.message } })
    }
}

pub type BridgeResult<T> = Result<T, BridgeError>;
