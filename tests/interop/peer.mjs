// A reference Matrix client with its own Rust crypto, driven by the interoperability test
// over stdin/stdout (one JSON object per line).
//   in:  {"send": "text"}            send an encrypted message to the room
//        {"expect": "text"}          report when a message with this body has been decrypted
//        {"restoreBackup": "key"}    unlock secret storage with this recovery key (either text
//                                    form) and restore the room keys from the server's backup
//        {"sendThread": "text", "root": id}  send a thread reply under that root (the library adds
//                                        the relation and its reply fallback)
//        {"expectThread": rootId, "reply": "text"}  report the thread once the library's view of
//                                        the room holds it with that reply
//        {"setupRecovery": phrase}   new cross-signing keys, secret storage under a new key (drawn,
//                                    or derived from the phrase when it is not empty) and a new
//                                    key backup that the room keys are uploaded to as they arrive
//        {"requestVerification": deviceId}  ask one of our own devices for emoji verification
//        {"acceptVerification": true}       accept the request another device sent us
//        {"confirmSas": true}        the emoji match (answer of the comparison)
//        {"trust": deviceId}         how the library trusts that device of ours and our identity
//        {"quit": true}
//   out: {"ready": true, "deviceId": ...}, {"sent": eventId}, {"received": body, "sender": ...},
//        {"restored": imported, "total": n}, {"thread": rootId, "length": n, "replies": [bodies],
//        "inMain": [bodies of the main timeline]}, {"recoveryKey": text, "backupVersion": v},
//        {"requested": true}, {"accepted": true}, {"confirmed": true},
//        {"trusted": crossSigningVerified, "identityVerified": b}, {"error": message}
//   unasked: {"verificationRequest": {"deviceId", "transactionId"}} when another device asks us,
//        {"sas": [names], "decimals": [n, n, n]} once the emoji can be compared,
//        {"verificationDone": true} / {"verificationCancelled": code}
// Settings come from the environment: HV_BASE_URL, HV_USER_ID, HV_ACCESS_TOKEN, HV_DEVICE_ID, HV_ROOM_ID,
// HV_PASSWORD (for the interactive authentication of new cross-signing keys), and HV_THREADS=1
// to run the library with its thread support on.
import "./node_compat.mjs";
import * as sdk from "matrix-js-sdk";
import {
  CryptoEvent,
  decodeRecoveryKey,
  VerificationPhase,
  VerificationRequestEvent,
  VerifierEvent,
} from "matrix-js-sdk/lib/crypto-api/index.js";
import readline from "node:readline";

const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`missing ${name}`);
  return v;
};

// The library is chatty; its log goes to stderr so that stdout stays the protocol.
console.log = (...args) => process.stderr.write(args.join(" ") + "\n");
console.info = console.log;
console.debug = () => {};

const roomId = env("HV_ROOM_ID");
// The recovery key of a restoreBackup command, handed to the library when it asks.
let recoveryKey = null;
// A secret-storage key this peer created itself, answered when the library asks for it again.
let ownStorageKey = null;
const client = sdk.createClient({
  cryptoCallbacks: {
    getSecretStorageKey: async ({ keys }) => {
      const keyId = Object.keys(keys)[0];
      if (ownStorageKey && keyId) return [keyId, ownStorageKey];
      return recoveryKey && keyId ? [keyId, decodeRecoveryKey(recoveryKey)] : null;
    },
    cacheSecretStorageKey: (keyId, keyInfo, key) => {
      ownStorageKey = key;
    },
  },
  baseUrl: env("HV_BASE_URL"),
  userId: env("HV_USER_ID"),
  accessToken: env("HV_ACCESS_TOKEN"),
  deviceId: env("HV_DEVICE_ID"),
});

const decrypted = new Map(); // body -> sender
const waiting = new Set();

function noteEvent(event) {
  if (event.getRoomId() !== roomId || event.isDecryptionFailure()) return;
  if (event.getType() !== "m.room.message" || !event.isEncrypted()) return;
  const body = event.getContent().body;
  decrypted.set(body, event.getSender());
  if (waiting.has(body)) {
    waiting.delete(body);
    out({ received: body, sender: event.getSender() });
  }
}

try {
  await client.initRustCrypto({ useIndexedDB: false });
  client.on(sdk.MatrixEventEvent.Decrypted, (event) => noteEvent(event));
  client.on(sdk.RoomEvent.Timeline, (event) => {
    if (!event.isBeingDecrypted() && !event.shouldAttemptDecryption()) noteEvent(event);
  });
  await new Promise((resolve, reject) => {
    client.on(sdk.ClientEvent.Sync, (state) => {
      if (state === "PREPARED") resolve();
      if (state === "ERROR") reject(new Error("sync failed"));
    });
    client.startClient({ initialSyncLimit: 20, threadSupport: process.env.HV_THREADS === "1" });
  });
  out({ ready: true, deviceId: client.getDeviceId() });
} catch (e) {
  out({ error: String(e && e.stack ? e.stack : e) });
  process.exit(1);
}

// The library's own view of one thread, once it holds `reply` (at most 60 s; the thread list is
// asked from the server once on the way, as the library's thread panel does).
async function threadView(rootId, reply) {
  const room = () => client.getRoom(roomId);
  const bodies = (events) => events.filter((e) => e.getType() === "m.room.message").map((e) => e.getContent().body);
  let fetched = false;
  for (let i = 0; i < 300; ++i) {
    const thread = room() && room().getThread(rootId);
    const replies = thread ? bodies(thread.events.filter((e) => e.getId() !== rootId)) : [];
    if (thread && replies.includes(reply)) {
      const main = bodies(room().getLiveTimeline().getEvents());
      return { thread: rootId, length: thread.length, replies, inMain: main };
    }
    if (i === 25 && !fetched && room()) {
      fetched = true;
      await room().fetchRoomThreads();
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  return { error: `no thread ${rootId} with "${reply}"` };
}

// Emoji verification: the request in progress (ours or the other device's) followed phase by
// phase; the initiator starts the emoji method once the other side is ready, as a user would.
let verification = null;
let shownSas = null;
function follow(request) {
  verification = request;
  shownSas = null;
  let started = false;
  let verifying = false;
  const step = () => {
    if (request !== verification) return;
    if (request.phase === VerificationPhase.Ready && request.initiatedByMe && !started) {
      started = true;
      request.startVerification("m.sas.v1").catch((e) => out({ error: String(e.message || e) }));
    }
    const verifier = request.verifier;
    if (verifier && !verifying) {
      verifying = true;
      verifier.on(VerifierEvent.ShowSas, (sas) => {
        shownSas = sas;
        out({ sas: (sas.sas.emoji || []).map((e) => e[1]), decimals: sas.sas.decimal || [] });
      });
      verifier.verify().then(
        () => out({ verificationDone: true }),
        () => out({ verificationCancelled: request.cancellationCode || "" }),
      );
    }
    if (request.phase === VerificationPhase.Cancelled && !verifying)
      out({ verificationCancelled: request.cancellationCode || "" });
  };
  request.on(VerificationRequestEvent.Change, step);
  step();
}
client.on(CryptoEvent.VerificationRequestReceived, (request) => {
  if (request.initiatedByMe) return;
  verification = request;
  out({ verificationRequest: { deviceId: request.otherDeviceId, transactionId: request.transactionId } });
});

// New cross-signing keys need the password when the server asks for it.
async function withPassword(makeRequest) {
  try {
    await makeRequest(null);
  } catch (e) {
    const session = e && e.data ? e.data.session : undefined;
    if (!session) throw e;
    await makeRequest({
      type: "m.login.password",
      identifier: { type: "m.id.user", user: client.getUserId() },
      password: env("HV_PASSWORD"),
      session,
    });
  }
}

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const cmd = JSON.parse(line);
  try {
    if (cmd.quit) break;
    if (cmd.send !== undefined) {
      const res = await client.sendEvent(roomId, "m.room.message", { msgtype: "m.text", body: cmd.send });
      out({ sent: res.event_id });
    } else if (cmd.sendThread !== undefined) {
      const res = await client.sendMessage(roomId, cmd.root, { msgtype: "m.text", body: cmd.sendThread });
      out({ sent: res.event_id });
    } else if (cmd.expectThread !== undefined) {
      out(await threadView(cmd.expectThread, cmd.reply));
    } else if (cmd.expect !== undefined) {
      if (decrypted.has(cmd.expect)) out({ received: cmd.expect, sender: decrypted.get(cmd.expect) });
      else waiting.add(cmd.expect);
    } else if (cmd.restoreBackup !== undefined) {
      // The library's own form is the grouped standard one; our prefix is ours to take off.
      recoveryKey = cmd.restoreBackup.replace(/^Halvion-/, "");
      const crypto = client.getCrypto();
      await crypto.loadSessionBackupPrivateKeyFromSecretStorage();
      await crypto.checkKeyBackupAndEnable();
      const result = await crypto.restoreKeyBackup();
      out({ restored: result.imported, total: result.total });
    } else if (cmd.setupRecovery !== undefined) {
      const crypto = client.getCrypto();
      let encoded = null;
      await crypto.bootstrapCrossSigning({ setupNewCrossSigning: true, authUploadDeviceSigningKeys: withPassword });
      await crypto.bootstrapSecretStorage({
        setupNewSecretStorage: true,
        setupNewKeyBackup: true,
        createSecretStorageKey: async () => {
          const key = await crypto.createRecoveryKeyFromPassphrase(cmd.setupRecovery || undefined);
          encoded = key.encodedPrivateKey;
          ownStorageKey = key.privateKey;
          return key;
        },
      });
      const info = await crypto.getKeyBackupInfo();
      out({ recoveryKey: encoded, backupVersion: info ? info.version : null });
    } else if (cmd.requestVerification !== undefined) {
      follow(await client.getCrypto().requestDeviceVerification(client.getUserId(), cmd.requestVerification));
      out({ requested: true });
    } else if (cmd.acceptVerification !== undefined) {
      if (!verification) throw new Error("no verification request");
      const request = verification;
      await request.accept();
      follow(request);
      out({ accepted: true });
    } else if (cmd.confirmSas !== undefined) {
      if (!shownSas) throw new Error("no emoji shown");
      await shownSas.confirm();
      out({ confirmed: true });
    } else if (cmd.trust !== undefined) {
      const crypto = client.getCrypto();
      const device = await crypto.getDeviceVerificationStatus(client.getUserId(), cmd.trust);
      const identity = await crypto.getUserVerificationStatus(client.getUserId());
      out({ trusted: !!(device && device.crossSigningVerified), identityVerified: identity.isCrossSigningVerified() });
    }
  } catch (e) {
    out({ error: String(e && e.message ? e.message : e) });
  }
}
client.stopClient();
process.exit(0);
