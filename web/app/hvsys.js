// The `hvsys` object an app's views receive. It is built from the host's context for this app
// (its declared and effective permissions, user, language and translations); every operation
// that does something is a host call, which the host checks again: what this page holds is a
// copy for synchronous reads, never the authority. `ui` (the host's look for the app's views)
// is built in this page and reaches nothing of the host.
import { createUi } from '/ui/kit.js';

// Walks `key` split at "." through nested objects; undefined when a step is missing.
export function getNestedValue(tree, key) {
  let node = tree;
  for (const part of String(key).split('.')) {
    if (node === null || typeof node !== 'object' || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = node[part];
  }
  return node;
}

// Replaces each {{name}} that has a parameter; a placeholder without one stays as written.
export function interpolateParams(text, params) {
  return text.replace(/\{\{([A-Za-z0-9_]+)\}\}/g, (whole, name) =>
    params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole);
}

export function translate(translations, key, params) {
  if (!translations) return key;
  const found = getNestedValue(translations, key);
  return typeof found === 'string' ? interpolateParams(found, params) : key;
}

// Taken before any app code runs, so an app cannot swap what hvsys builds on.
const NativeWebSocket = window.WebSocket;
const databases = window.indexedDB;

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(text) {
  const binary = atob(text || '');
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

async function bodyBytes(body) {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return new TextEncoder().encode(body);
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  if (body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  return new TextEncoder().encode(String(body));
}

function headerObject(headers) {
  const out = {};
  new Headers(headers || {}).forEach((value, name) => { out[name] = value; });
  return out;
}

function abortError() {
  return new DOMException('The operation was aborted.', 'AbortError');
}

// The host sends the request (to the gateway's own paths directly, anything else through its
// proxy) and answers whatever the status; the page rebuilds a standard response from it.
async function hvsysFetch(input, options = {}) {
  const url = typeof input === 'string' ? input : (input && input.url) || String(input);
  const signal = options.signal;
  if (signal && signal.aborted) throw abortError();
  const bytes = await bodyBytes(options.body);
  const args = { url: String(url), method: options.method ? String(options.method) : '', headers: headerObject(options.headers) };
  if (bytes) args.body = toBase64(bytes);
  const sent = hostCall('fetch', args);
  const answer = await (signal
    ? Promise.race([sent, new Promise((resolve, reject) => signal.addEventListener('abort', () => reject(abortError()), { once: true }))])
    : sent);
  const withoutBody = [101, 204, 205, 304].includes(answer.status);
  return new Response(withoutBody ? null : fromBase64(answer.body), {
    status: answer.status, statusText: answer.statusText || '', headers: answer.headers,
  });
}

// One database operation: the host checks the permission and names the app's database (in
// this page's own origin); the database is opened for one request in one transaction and closed
// when that transaction ends, however it ends. A quiet refusal answers its neutral value.
async function databaseCall(op, mode, run) {
  const gate = await hostCall('storage.indexeddb.' + op);
  if (!gate || typeof gate.database !== 'string') return gate;
  if (!databases) throw new Error('IndexedDB is not available');
  const db = await new Promise((resolve, reject) => {
    const opening = databases.open(gate.database, 1);
    opening.onupgradeneeded = () => {
      if (!opening.result.objectStoreNames.contains('kv')) opening.result.createObjectStore('kv');
    };
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = () => reject(opening.error);
  });
  return new Promise((resolve, reject) => {
    let tx;
    try {
      tx = db.transaction('kv', mode);
    } catch (e) {
      db.close();
      reject(e);
      return;
    }
    let result;
    const request = run(tx.objectStore('kv'), (value) => { result = value; });
    if (request) request.onsuccess = () => { result = request.result; };
    tx.oncomplete = () => { db.close(); resolve(result); };
    tx.onerror = () => { db.close(); reject(tx.error || (request && request.error)); };
    tx.onabort = () => { db.close(); reject(tx.error || new Error('Transaction aborted')); };
  });
}

function entrySize(key, value) {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return (String(key).length + (text === undefined ? 0 : text.length)) * 2;
}

const indexeddb = Object.freeze({
  get: (key) => databaseCall('get', 'readonly', (store) => store.get(String(key))).then((v) => (v === undefined ? null : v)),
  set: (key, value) => databaseCall('set', 'readwrite', (store) => store.put(value, String(key))).then(() => undefined),
  remove: (key) => databaseCall('remove', 'readwrite', (store) => store.delete(String(key))).then(() => undefined),
  clear: () => databaseCall('clear', 'readwrite', (store) => store.clear()).then(() => undefined),
  keys: () => databaseCall('keys', 'readonly', (store) => store.getAllKeys()).then((keys) => (keys || []).map(String)),
  size: () => databaseCall('size', 'readonly', (store, done) => {
    let total = 0;
    done(0);
    const cursor = store.openCursor();
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) return done(total);
      total += entrySize(at.key, at.value);
      at.continue();
    };
    return null;
  }),
});

const storage = Object.freeze({
  get: (key) => hostCall('storage.get', { key: String(key) }),
  set: (key, value) => hostCall('storage.set', { key: String(key), value: String(value) }).then(() => undefined),
  remove: (key) => hostCall('storage.remove', { key: String(key) }).then(() => undefined),
  clear: () => hostCall('storage.clear').then(() => undefined),
  keys: () => hostCall('storage.keys'),
  size: () => hostCall('storage.size'),
  indexeddb,
});

const network = Object.freeze({
  // The socket goes to the gateway's WebSocket proxy, never straight to the target.
  async websocket(url) {
    const target = await hostCall('network.websocket', { url: String(url) });
    return target.protocols.length ? new NativeWebSocket(target.url, target.protocols) : new NativeWebSocket(target.url);
  },
});

const webapp = Object.freeze({
  getUrl: (url) => hostCall('webapp.getUrl', { url: String(url) }),
  getAuthorizedUrl: (url) => hostCall('webapp.getAuthorizedUrl', { url: String(url) }),
});

function matrixApi() {
  const call = (op, args) => hostCall('matrix.' + op, args || {});
  const nothing = () => undefined;
  return Object.freeze({
    messages: Object.freeze({
      read: (roomId, limit = 50) => call('messages.read', { roomId: String(roomId), limit: Number(limit) }),
      send: (roomId, content) => call('messages.send', { roomId: String(roomId), content: content || {} }),
      sendReaction: (roomId, eventId, key) => call('messages.sendReaction', { roomId: String(roomId), eventId: String(eventId), key: String(key) }),
    }),
    state: Object.freeze({
      get: (roomId, type, stateKey = '') => call('state.get', { roomId: String(roomId), type: String(type), stateKey: String(stateKey) }),
      set: (roomId, type, content, stateKey = '') =>
        call('state.set', { roomId: String(roomId), type: String(type), content: content || {}, stateKey: String(stateKey) }).then(nothing),
      getMembers: (roomId) => call('state.getMembers', { roomId: String(roomId) }),
    }),
    accountData: Object.freeze({
      get: (type) => call('accountData.get', { type: String(type) }),
      set: (type, content) => call('accountData.set', { type: String(type), content: content || {} }).then(nothing),
      getRoom: (roomId, type) => call('accountData.getRoom', { roomId: String(roomId), type: String(type) }),
      setRoom: (roomId, type, content) =>
        call('accountData.setRoom', { roomId: String(roomId), type: String(type), content: content || {} }).then(nothing),
    }),
    profile: Object.freeze({
      get: (userId) => call('profile.get', userId === undefined || userId === null ? {} : { userId: String(userId) }),
      setDisplayName: (name) => call('profile.setDisplayName', { name: String(name) }).then(nothing),
      setAvatarUrl: (url) => call('profile.setAvatarUrl', { url: String(url) }).then(nothing),
    }),
    rooms: Object.freeze({
      list: () => call('rooms.list'),
      getInfo: (roomId) => call('rooms.getInfo', { roomId: String(roomId) }),
      join: (roomIdOrAlias) => call('rooms.join', { roomIdOrAlias: String(roomIdOrAlias) }),
      leave: (roomId) => call('rooms.leave', { roomId: String(roomId) }).then(nothing),
    }),
  });
}

async function hostCall(method, args) {
  const answer = await window.hvHost.call(method, args || {});
  if (!answer || answer.ok !== true) throw new Error(answer && answer.error ? answer.error : 'No answer from host');
  return answer.result;
}

// Bytes are decoded as UTF-8 text before they reach the host; their byte length goes along
// for the sign dialog's payload size.
function dataArgs(data) {
  if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return { data: new TextDecoder('utf-8').decode(bytes), byteLength: bytes.byteLength };
  }
  return { data: String(data) };
}

// The `crypto` member: every operation is done by the host with the user's own keys; the page
// only ever sees results and public keys.
function createCrypto() {
  return Object.freeze({
    encrypt: (req) => hostCall('crypto.encrypt', Object.assign(dataArgs(req && req.data), { roomId: String((req && req.roomId) || '') })),
    decrypt: (req) => hostCall('crypto.decrypt', {
      ciphertext: String((req && req.ciphertext) || ''), roomId: String((req && req.roomId) || ''),
      senderKey: String((req && req.senderKey) || ''), sessionId: String((req && req.sessionId) || ''),
    }),
    sign: (req) => hostCall('crypto.sign', dataArgs(req && req.data)),
    verify: (req) => hostCall('crypto.verify', Object.assign(dataArgs(req && req.data), {
      signature: String((req && req.signature) || ''), userId: String((req && req.userId) || ''),
      deviceId: req && req.deviceId ? String(req.deviceId) : '',
    })),
    getUserVerification: (userId) => hostCall('crypto.getUserVerification', { userId: String(userId) }),
    getDeviceKeys: (userId) => hostCall('crypto.getDeviceKeys', { userId: String(userId) }),
    secureStore: Object.freeze({
      get: async (key) => { const v = await hostCall('crypto.secureStore.get', { key: String(key) }); return v === undefined ? null : v; },
      set: (key, value, lifetime) => hostCall('crypto.secureStore.set', Object.assign({ key: String(key), value: value === undefined ? null : value },
        typeof lifetime === 'number' ? { lifetime } : {})).then(() => undefined),
      remove: (key) => hostCall('crypto.secureStore.remove', { key: String(key) }).then(() => undefined),
      clear: () => hostCall('crypto.secureStore.clear').then(() => undefined),
    }),
  });
}

export async function createHVSys() {
  let ctx = await hostCall('hvsys.context');
  const hasMatrix = await hostCall('matrix.available').catch(() => false);
  const refresh = async () => { ctx = await hostCall('hvsys.context'); };
  // The host changed something of this app's (the user allowed or withdrew a permission).
  window.addEventListener('hvhost:context', () => { refresh().catch(() => {}); });
  const effective = (id) => !!(ctx.effective && ctx.effective[id] === true);

  const permissions = Object.freeze({
    check: (id) => effective(id),
    checkAll: (ids) => Object.fromEntries((ids || []).map((id) => [id, effective(id)])),
    async request(id) {
      try {
        const granted = await hostCall('permissions.request', { permission: String(id) });
        await refresh();
        return granted === true;
      } catch (e) {
        return false;
      }
    },
    async requestAll(ids) {
      try {
        const results = await hostCall('permissions.requestAll', { permissions: (ids || []).map(String) });
        await refresh();
        return results;
      } catch (e) {
        return Object.fromEntries((ids || []).map((id) => [id, false]));
      }
    },
    listGranted: () => ctx.granted.slice(),
  });

  const i18n = Object.freeze({
    get language() { return ctx.language; },
    get locales() { return ctx.locales.slice(); },
    t: (key, params) => translate(ctx.translations, key, params),
    exists: (key) => !!ctx.translations && getNestedValue(ctx.translations, key) !== undefined,
  });

  const auth = Object.freeze({
    // The token is handed over only on request and only with "network.gateway".
    async getToken() {
      try {
        return await hostCall('auth.getToken');
      } catch (e) {
        console.warn(e.message);
        return null;
      }
    },
    isAuthenticated: () => ctx.isAuthenticated === true,
  });

  const client = Object.freeze({
    setVoice: (config) => hostCall('client.setVoice', { config }),
    async setTheme(config) {
      await hostCall('client.setTheme', { config });
      const custom = config && config.customizations;
      if (custom && typeof custom === 'object')
        for (const [name, value] of Object.entries(custom)) document.documentElement.style.setProperty(name, String(value));
    },
    setSounds: (config) => hostCall('client.setSounds', { config }),
    navigate: (path) => { hostCall('client.navigate', { path: String(path) }).catch(() => {}); },
    showToast(message, type = 'info') {
      hostCall('client.showToast', { message: String(message), type: String(type) }).catch(() => {});
      window.dispatchEvent(new CustomEvent('hvsys:toast', { detail: { message, type, appId: ctx.appId } }));
    },
    showModal: (options) => hostCall('client.showModal', {
      title: String((options && options.title) || ''), content: String((options && options.content) || ''),
      confirmText: (options && options.confirmText) || '', cancelText: (options && options.cancelText) || '',
      danger: !!(options && options.danger),
    }).then((v) => v === true, () => false),
    getClientInfo: () => ({
      version: ctx.clientInfo.version,
      platform: ctx.clientInfo.platform,
      language: navigator.language,
      theme: ctx.clientInfo.theme,
    }),
    registerExtension: (point, registration) => hostCall('client.registerExtension', { point: String(point), registration: registration || {} }),
    unregisterExtension: (point, id) => hostCall('client.unregisterExtension', { point: String(point), id: String(id) }),
    registerNavigationMenuItem: (item) => hostCall('client.registerNavigationMenuItem', { item: item || {} }),
    unregisterNavigationMenuItem: (id) => hostCall('client.unregisterNavigationMenuItem', { id: String(id) }),
  });

  // Only while a Matrix client exists.
  const crypto = await hostCall('crypto.available').then((yes) => (yes === true ? createCrypto() : undefined), () => undefined);

  const members = {
    appId: ctx.appId,
    ...(crypto ? { crypto } : {}),
    get user() { return Object.assign({}, ctx.user); },
    auth,
    permissions,
    i18n,
    client,
    fetch: hvsysFetch,
    network,
    webapp,
    storage,
    ui: createUi(),
  };
  if (hasMatrix === true) members.matrix = matrixApi();
  return Object.freeze(members);
}

// A view that threw while rendering: the host shows its error boundary.
export function reportAppError(error) {
  const message = error && error.message ? error.message : String(error);
  return window.hvHost.call('hvsys.appError', { message });
}
