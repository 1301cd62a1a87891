//! Room encryption through the bridge's JSON methods: requests come out ready to send,
//! own messages round-trip, and altered, replayed or foreign events fail with a reason.

use std::sync::atomic::{AtomicU32, Ordering};

use halvion_crypto_bridge::Bridge;
use serde_json::{json, Value};

const ROOM: &str = "!room:localhost";

fn temp_store(tag: &str) -> String {
    static N: AtomicU32 = AtomicU32::new(0);
    let dir = std::env::temp_dir().join(format!(
        "hv-bridge-{tag}-{}-{}",
        std::process::id(),
        N.fetch_add(1, Ordering::Relaxed)
    ));
    let _ = std::fs::remove_dir_all(&dir);
    dir.to_string_lossy().into_owned()
}

fn ok(answer: Value) -> Value {
    match answer.get("ok") {
        Some(v) => v.clone(),
        None => panic!("bridge error: {answer}"),
    }
}

fn open(bridge: &Bridge, user: &str, device: &str) -> u64 {
    let args = json!({ "userId": user, "deviceId": device, "storePath": temp_store(device), "passphrase": "pw" });
    ok(bridge.call_blocking("machine.open", args))["machine"].as_u64().unwrap()
}

fn encrypted_event(bridge: &Bridge, machine: u64, body: &str, event_id: &str, ts: u64) -> Value {
    let enc = ok(bridge.call_blocking(
        "machine.encryptRoomEvent",
        json!({ "machine": machine, "roomId": ROOM, "eventType": "m.room.message",
                "content": { "msgtype": "m.text", "body": body } }),
    ));
    json!({ "type": "m.room.encrypted", "event_id": event_id, "sender": "@alice:localhost",
            "origin_server_ts": ts, "room_id": ROOM, "content": enc["content"] })
}

fn decrypt(bridge: &Bridge, machine: u64, event: &Value) -> Value {
    ok(bridge.call_blocking("machine.decryptRoomEvent", json!({ "machine": machine, "roomId": ROOM, "event": event })))
}

fn share_with_nobody(bridge: &Bridge, machine: u64) {
    let reqs = ok(bridge.call_blocking("machine.shareRoomKey", json!({ "machine": machine, "roomId": ROOM, "users": [] })));
    assert!(reqs.as_array().unwrap().is_empty(), "no devices, no to-device messages");
}

#[test]
fn first_requests_are_a_keys_upload_ready_to_send() {
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE1");
    let reqs = ok(bridge.call_blocking("machine.outgoingRequests", json!({ "machine": m })));
    let upload = reqs.as_array().unwrap().iter().find(|r| r["type"] == "keysUpload").expect("keys upload");
    assert_eq!(upload["method"], "POST");
    assert_eq!(upload["path"], "/_matrix/client/v3/keys/upload");
    assert_eq!(upload["body"]["device_keys"]["device_id"], "ALICE1");
    assert!(upload["body"]["one_time_keys"].as_object().unwrap().len() > 0);
    assert!(!upload["id"].as_str().unwrap().is_empty());

    // The server's answer is taken; with the counts it reports, no new upload is needed.
    let counts = json!({ "one_time_key_counts": { "signed_curve25519": 50 } });
    ok(bridge.call_blocking(
        "machine.markRequestAsSent",
        json!({ "machine": m, "id": upload["id"], "type": "keysUpload", "status": 200, "body": counts }),
    ));
    let again = ok(bridge.call_blocking("machine.outgoingRequests", json!({ "machine": m })));
    assert!(again.as_array().unwrap().iter().all(|r| r["type"] != "keysUpload"));
}

#[test]
fn paths_escape_identifiers() {
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE2");
    ok(bridge.call_blocking("machine.updateTrackedUsers", json!({ "machine": m, "users": ["@bob/x:localhost"] })));
    let reqs = ok(bridge.call_blocking("machine.outgoingRequests", json!({ "machine": m })));
    let query = reqs.as_array().unwrap().iter().find(|r| r["type"] == "keysQuery").expect("keys query");
    assert_eq!(query["path"], "/_matrix/client/v3/keys/query");
    assert!(query["body"]["device_keys"].get("@bob/x:localhost").is_some());
}

#[test]
fn own_message_round_trips_with_its_sender() {
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE3");
    share_with_nobody(&bridge, m);
    let ev = encrypted_event(&bridge, m, "hello", "$e1", 1000);
    assert_eq!(ev["content"]["algorithm"], "m.megolm.v1.aes-sha2");
    assert!(!ev["content"].to_string().contains("hello"), "no plaintext in the ciphertext");
    let out = decrypt(&bridge, m, &ev);
    assert_eq!(out["decrypted"], true, "{out}");
    assert_eq!(out["event"]["content"]["body"], "hello");
    assert_eq!(out["event"]["type"], "m.room.message");
    assert_eq!(out["sender"], "@alice:localhost");
    // Decrypting the same event again (a timeline refresh) is not a replay.
    assert_eq!(decrypt(&bridge, m, &ev)["decrypted"], true);
}

fn tamper(ev: &mut Value, what: &str) {
    match what {
        "ciphertext" => {
            let c = ev["content"]["ciphertext"].as_str().unwrap().to_owned();
            let mut bytes: Vec<char> = c.chars().collect();
            let i = bytes.len() / 2;
            bytes[i] = if bytes[i] == 'A' { 'B' } else { 'A' };
            ev["content"]["ciphertext"] = json!(bytes.into_iter().collect::<String>());
        }
        "session" => ev["content"]["session_id"] = json!("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
        "garbage" => ev["content"]["ciphertext"] = json!("not base64 at all!"),
        "replay" => ev["event_id"] = json!("$other"),
        "room" => {}
        _ => unreachable!(),
    }
}

#[test]
fn altered_replayed_and_misplaced_events_fail_with_a_reason() {
    let table = [
        ("ciphertext", "decryption_failed"),
        ("session", "missing_room_key"),
        ("garbage", "invalid_payload"),
        ("replay", "replayed_message"),
    ];
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE4");
    share_with_nobody(&bridge, m);
    for (i, (what, code)) in table.iter().enumerate() {
        let original = encrypted_event(&bridge, m, "secret words", &format!("$t{i}"), 5000 + i as u64);
        if *what == "replay" {
            assert_eq!(decrypt(&bridge, m, &original)["decrypted"], true);
        }
        let mut ev = original.clone();
        tamper(&mut ev, what);
        let out = decrypt(&bridge, m, &ev);
        assert_eq!(out["decrypted"], false, "{what}: {out}");
        assert_eq!(out["reason"]["code"], *code, "{what}: {out}");
        assert!(!out["reason"]["text"].as_str().unwrap().is_empty());
        assert!(out.get("event").is_none() && !out.to_string().contains("secret words"));
    }
    // An event of another room, with this room's key, is refused.
    let ev = encrypted_event(&bridge, m, "elsewhere", "$r", 9000);
    let out = ok(bridge.call_blocking(
        "machine.decryptRoomEvent",
        json!({ "machine": m, "roomId": "!other:localhost", "event": ev }),
    ));
    assert_eq!(out["decrypted"], false, "{out}");
}

#[test]
fn another_device_without_the_key_reports_missing_key() {
    let bridge = Bridge::new().unwrap();
    let a = open(&bridge, "@alice:localhost", "ALICE5");
    let b = open(&bridge, "@bob:localhost", "BOB5");
    share_with_nobody(&bridge, a);
    let ev = encrypted_event(&bridge, a, "hi bob", "$m", 1);
    let out = decrypt(&bridge, b, &ev);
    assert_eq!(out["reason"]["code"], "missing_room_key");
    assert_eq!(out["sessionId"], ev["content"]["session_id"]);
}

#[test]
fn encrypting_without_a_shared_key_is_an_error_not_a_crash() {
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE6");
    let answer = bridge.call_blocking(
        "machine.encryptRoomEvent",
        json!({ "machine": m, "roomId": ROOM, "eventType": "m.room.message", "content": { "body": "x" } }),
    );
    assert_eq!(answer["error"]["code"], "room_key_not_shared");
    // The bridge keeps working afterwards.
    share_with_nobody(&bridge, m);
    assert_eq!(decrypt(&bridge, m, &encrypted_event(&bridge, m, "y", "$y", 2))["decrypted"], true);
}

#[test]
fn unsuccessful_answers_are_not_marked() {
    let bridge = Bridge::new().unwrap();
    let m = open(&bridge, "@alice:localhost", "ALICE7");
    let reqs = ok(bridge.call_blocking("machine.outgoingRequests", json!({ "machine": m })));
    let id = reqs[0]["id"].clone();
    let answer = bridge.call_blocking(
        "machine.markRequestAsSent",
        json!({ "machine": m, "id": id, "type": "keysUpload", "status": 500, "body": {} }),
    );
    assert_eq!(answer["error"]["code"], "invalid_arguments");
    let again = ok(bridge.call_blocking("machine.outgoingRequests", json!({ "machine": m })));
    assert!(again.as_array().unwrap().iter().any(|r| r["type"] == "keysUpload"));
}
