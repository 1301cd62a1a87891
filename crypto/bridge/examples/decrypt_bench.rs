//! Decrypts 10 000 Megolm events of one session twice: with the crate's own call in a plain
//! loop, and through the bridge's JSON method. The difference is what the bridge costs.
//!
//! cargo run --release --example decrypt_bench [-- COUNT]

use std::time::Instant;

use halvion_crypto_bridge::Bridge;
use matrix_sdk_crypto::types::events::room::encrypted::EncryptedEvent;
use matrix_sdk_crypto::{DecryptionSettings, TrustRequirement};
use ruma::serde::Raw;
use ruma::RoomId;
use serde_json::{json, Value};

fn ok(answer: Value) -> Value {
    answer.get("ok").cloned().unwrap_or_else(|| panic!("bridge error: {answer}"))
}

fn main() {
    let count: usize = std::env::args().nth(1).and_then(|s| s.parse().ok()).unwrap_or(10_000);
    let room = "!bench:localhost";
    let dir = std::env::temp_dir().join(format!("hv-decrypt-bench-{}", std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    let bridge = Bridge::new().unwrap();
    let m = ok(bridge.call_blocking(
        "machine.open",
        json!({ "userId": "@bench:localhost", "deviceId": "BENCH", "storePath": dir.join("crypto"), "passphrase": "bench" }),
    ))["machine"]
        .as_u64()
        .unwrap();
    ok(bridge.call_blocking(
        "machine.shareRoomKey",
        json!({ "machine": m, "roomId": room, "users": [], "rotationPeriodMsgs": 10_000 }),
    ));
    let events: Vec<Value> = (0..count)
        .map(|i| {
            let enc = ok(bridge.call_blocking(
                "machine.encryptRoomEvent",
                json!({ "machine": m, "roomId": room, "eventType": "m.room.message",
                        "content": { "msgtype": "m.text", "body": format!("message number {i} with some ordinary length text") } }),
            ));
            json!({ "type": "m.room.encrypted", "event_id": format!("$ev{i}"), "sender": "@bench:localhost",
                    "origin_server_ts": 1_700_000_000_000u64 + i as u64, "room_id": room, "content": enc["content"] })
        })
        .collect();
    let session = events[0]["content"]["session_id"].clone();
    assert!(events.iter().all(|e| e["content"]["session_id"] == session), "one session for all events");

    // The crate's loop: parsed events in, decrypted events out.
    let entry = bridge.entry(m).unwrap();
    let raws: Vec<Raw<EncryptedEvent>> =
        events.iter().map(|e| Raw::from_json(serde_json::value::to_raw_value(e).unwrap())).collect();
    let room_id = <&RoomId>::try_from(room).unwrap();
    let settings = DecryptionSettings { sender_device_trust_requirement: TrustRequirement::Untrusted };
    let start = Instant::now();
    bridge.block_on(async {
        for raw in &raws {
            entry.machine.decrypt_room_event(raw, room_id, &settings).await.expect("decrypts");
        }
    });
    let crate_secs = start.elapsed().as_secs_f64();

    // The bridge's method: JSON arguments in, JSON answer out, as the C ABI sees it.
    let start = Instant::now();
    for e in &events {
        let args = json!({ "machine": m, "roomId": room, "event": e }).to_string();
        let parsed: Value = serde_json::from_str(&args).unwrap();
        let answer = bridge.call_blocking("machine.decryptRoomEvent", parsed).to_string();
        assert!(answer.contains("\"decrypted\":true"));
    }
    let bridge_secs = start.elapsed().as_secs_f64();

    let crate_rate = count as f64 / crate_secs;
    let bridge_rate = count as f64 / bridge_secs;
    println!("events: {count}");
    println!("crate loop:    {:>10.0} events/s ({:.1} µs/event)", crate_rate, crate_secs * 1e6 / count as f64);
    println!("bridge method: {:>10.0} events/s ({:.1} µs/event)", bridge_rate, bridge_secs * 1e6 / count as f64);
    println!("bridge overhead: {:.1} µs/event ({:+.0}%)",
        (bridge_secs - crate_secs) * 1e6 / count as f64, (bridge_secs / crate_secs - 1.0) * 100.0);
    drop(entry); // the store must go while the bridge's runtime still runs
    drop(bridge);
    let _ = std::fs::remove_dir_all(&dir);
}
