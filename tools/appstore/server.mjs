#!/usr/bin/env node
// Development app catalogue and gateway on loopback, serving a site made by "sign.mjs publish":
//   node server.mjs SITE_DIR [PORT]      prints "listening <port>" once it accepts connections
// Catalogue: /api/apps, /api/apps/recommended, /api/apps/<id>, /api/apps/meta/categories,
// /api/apps/search?q=, /api/security/public-key, /bundles/<id>/<file>.
// Gateway: POST /api/apps/<id>/<install|uninstall|launch>, GET /api/apps/<id>/stats,
// /api/webapps/community?status=&search=&limit=, /api/webapp?webapp_id= (a stand-in page for
// the framed site). WebApps come from SITE_DIR/webapps.json, else from webapps.json here.
// A file may carry a sidecar "<file>.content-type" naming the type it is served with.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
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

const server = createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const path = url.pathname;
  let m;
  try {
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
        '<p>The development gateway stands in for ' + escapeHtml(w.url) + '</p></body></html>', 'text/html; charset=utf-8');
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

server.listen(port, '127.0.0.1', () => {
  process.stdout.write('listening ' + server.address().port + '\n');
});
