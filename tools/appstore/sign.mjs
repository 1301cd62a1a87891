#!/usr/bin/env node
// Signing tool for app bundles (Ed25519), and the publisher of the development catalogue.
//   node sign.mjs keygen OUT.pem                     new private key (PKCS#8 PEM)
//   node sign.mjs public-key KEY.pem KEY_ID          {"publicKey","keyId"} of a key, JSON
//   node sign.mjs sign KEY.pem KEY_ID APP_DIR        writes APP_DIR/signature for APP_DIR/bundle.js
//   node sign.mjs publish KEY.pem KEY_ID APPS_DIR SITE_DIR
//        copies every app of APPS_DIR (bundle.js, manifest.json, entry.json, icon.svg, locales/)
//        into SITE_DIR/bundles/<id>/, signs each, writes SITE_DIR/catalogue.json and
//        SITE_DIR/public-key.json for server.mjs.
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync, sign } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

function loadKey(file) {
  return createPrivateKey(readFileSync(file));
}

export function publicKeyJson(keyFile, keyId) {
  const der = createPublicKey(loadKey(keyFile)).export({ type: 'spki', format: 'der' });
  return { publicKey: der.toString('base64'), keyId };
}

// The payload is exactly {"appId","version","bundleHash"} in this order, without whitespace.
export function signBundle(keyFile, keyId, appDir) {
  const entry = JSON.parse(readFileSync(join(appDir, 'entry.json'), 'utf8'));
  const bundle = readFileSync(join(appDir, 'bundle.js'));
  const bundleHash = 'sha256:' + createHash('sha256').update(bundle).digest('hex');
  const payload = JSON.stringify({ appId: entry.id, version: entry.version, bundleHash });
  const signature = sign(null, Buffer.from(payload, 'utf8'), loadKey(keyFile)).toString('base64');
  const file = { appId: entry.id, version: entry.version, bundleHash, signature, keyId, signedAt: new Date().toISOString() };
  writeFileSync(join(appDir, 'signature'), JSON.stringify(file, null, 2) + '\n');
  return file;
}

function publish(keyFile, keyId, appsDir, siteDir) {
  const apps = [];
  for (const name of readdirSync(appsDir).sort()) {
    const source = join(appsDir, name);
    if (!existsSync(join(source, 'entry.json'))) continue;
    const entry = JSON.parse(readFileSync(join(source, 'entry.json'), 'utf8'));
    const target = join(siteDir, 'bundles', entry.id);
    mkdirSync(target, { recursive: true });
    cpSync(source, target, { recursive: true });
    signBundle(keyFile, keyId, target);
    apps.push(entry);
  }
  writeFileSync(join(siteDir, 'catalogue.json'), JSON.stringify({ apps }, null, 2) + '\n');
  writeFileSync(join(siteDir, 'public-key.json'), JSON.stringify(publicKeyJson(keyFile, keyId)) + '\n');
}

const [command, ...args] = process.argv.slice(2);
if (command === 'keygen') {
  const { privateKey } = generateKeyPairSync('ed25519');
  writeFileSync(args[0], privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 });
} else if (command === 'public-key') {
  process.stdout.write(JSON.stringify(publicKeyJson(args[0], args[1])) + '\n');
} else if (command === 'sign') {
  signBundle(args[0], args[1], args[2]);
} else if (command === 'publish') {
  publish(args[0], args[1], args[2], args[3]);
} else if (command !== undefined) {
  process.stderr.write('usage: sign.mjs keygen|public-key|sign|publish …\n');
  process.exit(2);
}
