// The `hvsys` object an app's views receive. It is built from the host's context for this app
// (its declared and effective permissions, user, language and translations); every operation
// that does something is a host call, which the host checks again: what this page holds is a
// copy for synchronous reads, never the authority.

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

  return Object.freeze({
    appId: ctx.appId,
    ...(crypto ? { crypto } : {}),
    get user() { return Object.assign({}, ctx.user); },
    auth,
    permissions,
    i18n,
    client,
  });
}

// A view that threw while rendering: the host shows its error boundary.
export function reportAppError(error) {
  const message = error && error.message ? error.message : String(error);
  return window.hvHost.call('hvsys.appError', { message });
}
