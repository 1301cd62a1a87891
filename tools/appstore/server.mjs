#!/usr/bin/env node
// Development app catalogue and gateway on loopback, serving a site made by "sign.mjs publish":
//   node server.mjs SITE_DIR [PORT]      prints "listening <port>" once it accepts connections
// Catalogue: /api/apps, /api/apps/recommended, /api/apps/<id>, /api/apps/meta/categories,
// /api/apps/search?q=, /api/security/public-key, /bundles/<id>/<file>.
// Gateway: POST /api/apps/<id>/<install|uninstall|launch>, GET /api/apps/<id>/stats,
// /api/webapps/community?status=&search=&limit=, /api/webapp?webapp_id= (a stand-in page for
// the framed site). WebApps come from SITE_DIR/webapps.json, else from webapps.json here.
// A file may carry a sidecar "<file>.content-type" naming the type it is served with.
// Apps' traffic: POST /api/proxy/http, the WebSocket proxy /api/proxy/ws?url=, the frame ticket
// GET /api/webapp/ticket?url=&app_id= (bearer token required), framed content
// GET /api/webapp?url=&app_id=[&ticket=], and an app back-end stand-in under /api/backends/<id>/
// ("echo" answers what it received; "ws-echo" is a WebSocket that does the same).
// Proxy rule: only http(s) and ws(s) targets without credentials in the URL, and none whose
// name resolves to a loopback, private, link-local, shared, multicast or unspecified address,
// unless HALVION_DEV_PROXY_ALLOW (comma-separated "host" or "host:port") names it. The request
// then goes to the address that was checked. The token that authenticates the app to this
// gateway is never passed on to a target.
import { createServer, request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { lookup } from 'node:dns/promises';
import { existsSync, readFileSync, statSync } from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const site = process.argv[2];
const port = Number(process.argv[3] || 0);
const stats = new Map();

const TYPES = { '.js': 'text/javascript; charset=utf-8', '.json': 'application/json', '.svg': 'image/svg+xml', '.css': 'text/css' };

function catalogue() {
  return JSON.parse(readFileSync(join(site, 'catalogue.json'), 'utf8')).apps;
}

function webapps() {
  const own = join(site, 'webapps.json');
  const file = existsSync(own) ? own : fileURLToPath(new URL('./webapps.json', import.meta.url));
  return JSON.parse(readFileSync(file, 'utf8')).items;
}

// The stand-in page looks for any way to the messenger's host: a channel object, the bridge,
// the app scheme. It turns green when it finds none and red when it finds one, so a test
// sees the answer drawn.
const HOST_API_PROBE = '<p id="host-api">Looking for the host API...</p><script>(async () => {' +
  'let reached = typeof qt !== "undefined" || typeof window.hvHost !== "undefined" || typeof window.hvsys !== "undefined";' +
  'try { await fetch("halvion://halvion.hello/hvsys.js"); reached = true; } catch (e) {}' +
  'document.body.style.background = reached ? "#d93025" : "#1e8e3e";' +
  'document.getElementById("host-api").textContent = reached ? "Host API reachable" : "No host API";' +
  '})();</script>';

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function send(res, status, body, type = 'application/json') {
  const data = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
  res.end(data);
}

function sendFile(res, relative) {
  const root = normalize(join(site, 'bundles'));
  const file = normalize(join(root, relative));
  if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) return send(res, 404, { error: 'Not Found' });
  let type = TYPES[extname(file)] || (relative.endsWith('/signature') ? 'application/json' : 'application/octet-stream');
  if (existsSync(file + '.content-type')) type = readFileSync(file + '.content-type', 'utf8').trim();
  send(res, 200, readFileSync(file), type);
}

function appStats(id) {
  if (!stats.has(id)) stats.set(id, { app_id: id, installs: 0, active: 0, launches: 0, unique_launchers: 0, users: new Set() });
  return stats.get(id);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

// ---- target checks -------------------------------------------------------------------------

const ALLOW = new Set((process.env.HALVION_DEV_PROXY_ALLOW || '').split(',').map((s) => s.trim().toLowerCase()).filter(Boolean));
const TICKET_SECRET = randomBytes(32);
const TICKET_LIFETIME_MS = 60000;
const WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const HOP_BY_HOP = new Set(['host', 'connection', 'content-length', 'transfer-encoding', 'upgrade', 'keep-alive', 'te',
  'trailer', 'proxy-authorization', 'proxy-authenticate', 'proxy-connection']);

function isPrivateAddress(address) {
  if (net.isIPv4(address)) {
    const [a, b] = address.split('.').map(Number);
    return a === 0 || a === 10 || a === 127 || (a === 100 && b >= 64 && b < 128) || (a === 169 && b === 254) ||
      (a === 172 && b >= 16 && b < 32) || (a === 192 && b === 168) || (a === 198 && (b === 18 || b === 19)) || a >= 224;
  }
  const v6 = address.toLowerCase();
  const mapped = v6.match(/^::ffff:(\d+\.\d+\.\d+\.\d+)$/);
  if (mapped) return isPrivateAddress(mapped[1]);
  return v6 === '::' || v6 === '::1' || /^f[cd]/.test(v6) || /^fe[89ab]/.test(v6) || v6.startsWith('ff') || v6.startsWith('::ffff:');
}

// {ok, address, family, port} for a target this gateway may reach, else {ok: false, status, reason}.
async function checkTarget(target, schemes) {
  if (!schemes.includes(target.protocol)) return { ok: false, status: 403, reason: 'Target scheme not allowed' };
  if (target.username || target.password) return { ok: false, status: 403, reason: 'Credentials in the target URL' };
  const secure = target.protocol === 'https:' || target.protocol === 'wss:';
  const port = Number(target.port || (secure ? 443 : 80));
  const host = target.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  let addresses;
  try {
    addresses = await lookup(host, { all: true });
  } catch (e) {
    return { ok: false, status: 502, reason: 'Target host not found' };
  }
  const allowed = ALLOW.has(host) || ALLOW.has(host + ':' + port);
  if (!addresses.length || (!allowed && addresses.some((a) => isPrivateAddress(a.address))))
    return { ok: false, status: 403, reason: 'Target address not allowed' };
  return { ok: true, address: addresses[0].address, family: addresses[0].family, port, secure, host };
}

// GET or any other method to a checked target; resolves {status, statusText, headers, body}.
function fetchChecked(target, checked, method, headers, body, timeoutMs) {
  return new Promise((resolve, reject) => {
    const options = {
      method, path: target.pathname + target.search, headers: { ...headers, host: target.host }, timeout: timeoutMs,
      lookup: (hostname, opts, done) => (opts && opts.all ? done(null, [{ address: checked.address, family: checked.family }])
        : done(null, checked.address, checked.family)),
      host: checked.host, port: checked.port, servername: checked.host,
    };
    const out = (checked.secure ? httpsRequest : httpRequest)(options, (upstream) => {
      const chunks = [];
      upstream.on('data', (c) => chunks.push(c));
      upstream.on('end', () => resolve({ status: upstream.statusCode, statusText: upstream.statusMessage, headers: upstream.headers, body: Buffer.concat(chunks) }));
      upstream.on('error', reject);
    });
    out.on('timeout', () => out.destroy(new Error('Target timed out')));
    out.on('error', reject);
    if (body !== undefined && body !== null) out.write(String(body));
    out.end();
  });
}

function bearerOf(req) {
  const m = String(req.headers.authorization || '').match(/^Bearer (.+)$/);
  return m ? m[1] : '';
}

function ticketMac(payload) {
  return createHmac('sha256', TICKET_SECRET).update(payload).digest('base64url');
}

function makeTicket(target, appId) {
  const expires = Date.now() + TICKET_LIFETIME_MS;
  return { ticket: expires + '.' + ticketMac(expires + '\n' + target + '\n' + appId), expires_at: new Date(expires).toISOString() };
}

function ticketValid(ticket, target, appId) {
  const [expires, mac] = String(ticket).split('.');
  if (!expires || !mac || Number(expires) < Date.now()) return false;
  const want = Buffer.from(ticketMac(expires + '\n' + target + '\n' + appId));
  const got = Buffer.from(mac);
  return want.length === got.length && timingSafeEqual(want, got);
}

async function proxyHttp(req, res) {
  let ask;
  try {
    ask = JSON.parse((await readBody(req)) || '{}');
  } catch (e) {
    return send(res, 400, { error: 'Invalid JSON' });
  }
  let target;
  try {
    target = new URL(String(ask.url));
  } catch (e) {
    return send(res, 400, { error: 'Invalid target URL' });
  }
  const checked = await checkTarget(target, ['http:', 'https:']);
  if (!checked.ok) return send(res, checked.status, { error: checked.reason });
  const headers = {};
  for (const [name, value] of Object.entries(ask.headers || {}))
    if (!HOP_BY_HOP.has(name.toLowerCase())) headers[name.toLowerCase()] = String(value);
  const timeout = Math.min(Math.max(Number(ask.timeout_ms) || 10000, 1), 30000);
  try {
    const answer = await fetchChecked(target, checked, String(ask.method || 'GET').toUpperCase(), headers, ask.body, timeout);
    const out = {};
    for (const [name, value] of Object.entries(answer.headers)) if (!HOP_BY_HOP.has(name)) out[name] = value;
    // Tells the caller (and tests) whether the app authenticated to the gateway.
    out['x-hvsys-gateway-auth'] = bearerOf(req) ? 'bearer' : 'none';
    res.writeHead(answer.status, answer.statusText, out);
    res.end(answer.body);
  } catch (e) {
    send(res, 502, { error: String(e && e.message) });
  }
}

// ---- WebSockets -------------------------------------------------------------------------------

function acceptKey(key) {
  return createHash('sha1').update(key + WS_GUID).digest('base64');
}

function wsFrame(opcode, payload) {
  const len = payload.length;
  const head = len < 126 ? Buffer.from([0x80 | opcode, len])
    : len < 65536 ? Buffer.from([0x80 | opcode, 126, len >> 8, len & 255])
      : Buffer.concat([Buffer.from([0x80 | opcode, 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(len)); return b; })()]);
  return Buffer.concat([head, payload]);
}

// Reads a client's masked frames; text frames go to `onText`, a close frame is answered.
function readFrames(socket, onText) {
  let buf = Buffer.alloc(0);
  socket.on('data', (data) => {
    buf = Buffer.concat([buf, data]);
    for (;;) {
      if (buf.length < 2) return;
      const opcode = buf[0] & 0x0f;
      const masked = (buf[1] & 0x80) !== 0;
      let len = buf[1] & 0x7f;
      let off = 2;
      if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); off = 10; }
      const maskAt = off;
      if (masked) off += 4;
      if (buf.length < off + len) return;
      let payload = Buffer.from(buf.subarray(off, off + len));
      if (masked) for (let i = 0; i < payload.length; i++) payload[i] ^= buf[maskAt + (i % 4)];
      buf = buf.subarray(off + len);
      if (opcode === 8) { socket.end(wsFrame(8, Buffer.alloc(0))); return; }
      if (opcode === 1) onText(payload.toString('utf8'));
    }
  });
}

function refuseUpgrade(socket, status, reason) {
  socket.end('HTTP/1.1 ' + status + ' ' + reason + '\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
}

// The back end's socket: first what it received (so tests see what reached the target), then
// every text message back.
function echoSocket(req, socket) {
  const key = req.headers['sec-websocket-key'];
  if (!key) return refuseUpgrade(socket, 400, 'Bad Request');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ' +
    acceptKey(key) + '\r\n\r\n');
  socket.write(wsFrame(1, Buffer.from(JSON.stringify({ headers: req.headers }))));
  readFrames(socket, (text) => socket.write(wsFrame(1, Buffer.from(text))));
}

// Shakes hands with the target itself (a fresh key, no subprotocol, no cookies), then with the
// page, answering the bearer subprotocol the page offered; after that frames pass both ways.
async function proxyWebSocket(req, socket, head, url) {
  const key = req.headers['sec-websocket-key'];
  const offered = String(req.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim()).filter(Boolean);
  const bearer = offered.find((p) => p.startsWith('hvsys-bearer.'));
  let target;
  try {
    target = new URL(String(url.searchParams.get('url')));
  } catch (e) {
    return refuseUpgrade(socket, 400, 'Bad Request');
  }
  if (!key) return refuseUpgrade(socket, 400, 'Bad Request');
  const checked = await checkTarget(target, ['ws:', 'wss:']);
  if (!checked.ok) return refuseUpgrade(socket, checked.status, 'Forbidden');
  const upstreamKey = randomBytes(16).toString('base64');
  const upstream = checked.secure ? tls.connect({ host: checked.address, port: checked.port, servername: checked.host })
    : net.connect({ host: checked.address, port: checked.port });
  const fail = () => { upstream.destroy(); if (!socket.destroyed) refuseUpgrade(socket, 502, 'Bad Gateway'); };
  upstream.on('error', fail);
  socket.on('error', () => upstream.destroy());
  upstream.write('GET ' + target.pathname + target.search + ' HTTP/1.1\r\nHost: ' + target.host +
    '\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ' + upstreamKey + '\r\nSec-WebSocket-Version: 13\r\n\r\n');
  let buf = Buffer.alloc(0);
  const onData = (data) => {
    buf = Buffer.concat([buf, data]);
    const end = buf.indexOf('\r\n\r\n');
    if (end < 0) return;
    upstream.off('data', onData);
    const lines = buf.subarray(0, end).toString('latin1').split('\r\n');
    const accept = lines.find((l) => /^sec-websocket-accept:/i.test(l));
    if (!/^HTTP\/1\.1 101/.test(lines[0]) || !accept || accept.split(':')[1].trim() !== acceptKey(upstreamKey)) return fail();
    upstream.off('error', fail);
    upstream.on('error', () => socket.destroy());
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ' +
      acceptKey(key) + '\r\n' + (bearer ? 'Sec-WebSocket-Protocol: ' + bearer + '\r\n' : '') + '\r\n');
    const rest = buf.subarray(end + 4);
    if (rest.length) socket.write(rest);
    if (head && head.length) upstream.write(head);
    socket.pipe(upstream);
    upstream.pipe(socket);
  };
  upstream.on('data', onData);
}

const server = createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const path = url.pathname;
  let m;
  try {
    if (path === '/api/proxy/http') {
      if (req.method !== 'POST') return send(res, 405, { error: 'Method Not Allowed' });
      return await proxyHttp(req, res);
    }
    if ((m = path.match(/^\/api\/backends\/([^/]+)\/echo$/))) {
      const body = await readBody(req);
      return send(res, 200, { app: decodeURIComponent(m[1]), method: req.method, headers: req.headers, body });
    }
    if (path === '/api/webapp/ticket') {
      if (!bearerOf(req)) return send(res, 401, { error: 'Unauthorized' });
      return send(res, 200, makeTicket(url.searchParams.get('url') || '', url.searchParams.get('app_id') || ''));
    }
    if (path === '/api/webapp' && url.searchParams.has('url')) {
      const targetText = url.searchParams.get('url') || '';
      const ticket = url.searchParams.get('ticket');
      if (ticket !== null && !ticketValid(ticket, targetText, url.searchParams.get('app_id') || ''))
        return send(res, 403, '<!doctype html><title>Forbidden</title><p>Invalid or expired ticket</p>', 'text/html; charset=utf-8');
      let target;
      try {
        target = new URL(targetText);
      } catch (e) {
        return send(res, 400, { error: 'Invalid target URL' });
      }
      const checked = await checkTarget(target, ['http:', 'https:']);
      if (!checked.ok) return send(res, checked.status, { error: checked.reason });
      const answer = await fetchChecked(target, checked, 'GET', {}, null, 10000);
      return send(res, answer.status, answer.body, answer.headers['content-type'] || 'text/html; charset=utf-8');
    }
    if (req.method === 'POST' && (m = path.match(/^\/api\/apps\/([^/]+)\/(install|uninstall|launch)$/))) {
      const body = JSON.parse((await readBody(req)) || '{}');
      if (!body.user_id) return send(res, 400, { error: 'user_id required' });
      const s = appStats(decodeURIComponent(m[1]));
      if (m[2] === 'install') { s.installs++; s.active++; }
      if (m[2] === 'uninstall') s.active = Math.max(0, s.active - 1);
      if (m[2] === 'launch') { s.launches++; s.users.add(body.user_id); s.unique_launchers = s.users.size; }
      return send(res, 200, { ok: true });
    }
    if (req.method !== 'GET') return send(res, 405, { error: 'Method Not Allowed' });
    if (path === '/api/security/public-key') return send(res, 200, readFileSync(join(site, 'public-key.json')));
    if (path === '/api/apps') return send(res, 200, { apps: catalogue() });
    if (path === '/api/apps/recommended') return send(res, 200, { apps: catalogue().slice(0, Number(url.searchParams.get('limit') || 6)) });
    if (path === '/api/apps/meta/categories') {
      const counts = new Map();
      for (const a of catalogue()) counts.set(a.category, (counts.get(a.category) || 0) + 1);
      return send(res, 200, { categories: [...counts].map(([category, count]) => ({ category, count })) });
    }
    if (path === '/api/apps/search') {
      const q = (url.searchParams.get('q') || '').toLowerCase();
      return send(res, 200, { apps: catalogue().filter((a) => (a.name + ' ' + a.description).toLowerCase().includes(q)) });
    }
    if (path === '/api/webapps/community') {
      const status = url.searchParams.get('status');
      const q = (url.searchParams.get('search') || '').toLowerCase();
      const limit = Number(url.searchParams.get('limit') || 0);
      const items = webapps().filter((w) => (!status || w.status === status) && (w.name + ' ' + w.description).toLowerCase().includes(q));
      return send(res, 200, { items: limit > 0 ? items.slice(0, limit) : items });
    }
    if (path === '/api/webapp') {
      const w = webapps().find((x) => x.webapp_id === url.searchParams.get('webapp_id') && x.status === 'active');
      if (!w) return send(res, 404, '<!doctype html><title>Not Found</title><p>No such WebApp</p>', 'text/html; charset=utf-8');
      return send(res, 200, '<!doctype html><html><head><meta charset="utf-8"><title>' + escapeHtml(w.name) + '</title>' +
        '<style>body{margin:0;padding:24px;background:#f6f7f9;color:#16181d;font:15px/1.5 sans-serif}</style></head><body>' +
        '<h1 id="webapp-name">' + escapeHtml(w.name) + '</h1><p>' + escapeHtml(w.description) + '</p>' +
        '<p>The development gateway stands in for ' + escapeHtml(w.url) + '</p>' + HOST_API_PROBE + '</body></html>', 'text/html; charset=utf-8');
    }
    if ((m = path.match(/^\/api\/apps\/([^/]+)\/stats$/))) {
      const { users, ...s } = appStats(decodeURIComponent(m[1]));
      return send(res, 200, s);
    }
    if ((m = path.match(/^\/api\/apps\/([^/]+)$/))) {
      const app = catalogue().find((a) => a.id === decodeURIComponent(m[1]));
      return app ? send(res, 200, app) : send(res, 404, { error: 'Not Found' });
    }
    if (path.startsWith('/bundles/')) return sendFile(res, decodeURIComponent(path.slice('/bundles/'.length)));
    send(res, 404, { error: 'Not Found' });
  } catch (e) {
    send(res, 500, { error: String(e && e.message) });
  }
});

server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  socket.on('error', () => socket.destroy());
  if (/^\/api\/backends\/[^/]+\/ws-echo$/.test(url.pathname)) return echoSocket(req, socket);
  if (url.pathname === '/api/proxy/ws') return proxyWebSocket(req, socket, head, url).catch(() => socket.destroy());
  refuseUpgrade(socket, 404, 'Not Found');
});

server.listen(port, '127.0.0.1', () => {
  process.stdout.write('listening ' + server.address().port + '\n');
});
