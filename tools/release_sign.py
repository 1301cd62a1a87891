#!/usr/bin/env python3
"""Signs a release for the update service and writes its manifest.

  release_sign.py keygen --secret-key FILE --public-key FILE
      A new Ed25519 key: the secret key as PEM (owner-only), the public key in minisign's
      two-line text form; prints the one-line value of the build setting
      HALVION_UPDATE_PUBLIC_KEY (that text, base64-encoded).
  release_sign.py sign --secret-key FILE --file DOWNLOAD --url URL --target TARGET
                       --version VERSION --manifest FILE [--notes TEXT]
      Signs DOWNLOAD (minisign, prehashed: BLAKE2b-512) and adds or replaces TARGET in the
      manifest FILE: {"version", "notes", "pub_date", "platforms": {TARGET: {"url", "signature"}}},
      the signature being the signature file's text, base64-encoded.
"""
import argparse
import base64
import datetime
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


def key_id(public_raw):
    # minisign's key ID: 8 bytes; ours are the first 8 bytes of the key's BLAKE2b hash.
    return hashlib.blake2b(public_raw, digest_size=8).digest()


def public_text(secret):
    raw = secret.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    kid = key_id(raw)
    return "untrusted comment: minisign public key %s\n%s\n" % (
        kid[::-1].hex().upper(), base64.b64encode(b"Ed" + kid + raw).decode())


def load_secret(path):
    with open(path, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def keygen(args):
    secret = Ed25519PrivateKey.generate()
    pem = secret.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                               serialization.NoEncryption())
    fd = os.open(args.secret_key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(pem)
    text = public_text(secret)
    with open(args.public_key, "w") as f:
        f.write(text)
    print(base64.b64encode(text.encode()).decode())


def signature_text(secret, data, file_name):
    raw = secret.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    kid = key_id(raw)
    sig = secret.sign(hashlib.blake2b(data, digest_size=64).digest())
    trusted = "timestamp:%d\tfile:%s\thashed" % (int(datetime.datetime.now().timestamp()), file_name)
    global_sig = secret.sign(sig + trusted.encode())
    return "untrusted comment: signature from halvion release key\n%s\ntrusted comment: %s\n%s\n" % (
        base64.b64encode(b"ED" + kid + sig).decode(), trusted, base64.b64encode(global_sig).decode())


def sign(args):
    secret = load_secret(args.secret_key)
    with open(args.file, "rb") as f:
        data = f.read()
    text = signature_text(secret, data, os.path.basename(args.file))
    manifest = {}
    if os.path.exists(args.manifest):
        with open(args.manifest) as f:
            manifest = json.load(f)
    if manifest.get("version") not in (None, args.version):
        manifest = {}
    manifest["version"] = args.version
    manifest["notes"] = args.notes or manifest.get("notes", "")
    manifest["pub_date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    manifest.setdefault("platforms", {})[args.target] = {
        "url": args.url, "signature": base64.b64encode(text.encode()).decode()}
    with open(args.manifest, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    k = sub.add_parser("keygen")
    k.add_argument("--secret-key", required=True)
    k.add_argument("--public-key", required=True)
    s = sub.add_parser("sign")
    s.add_argument("--secret-key", required=True)
    s.add_argument("--file", required=True)
    s.add_argument("--url", required=True)
    s.add_argument("--target", required=True)
    s.add_argument("--version", required=True)
    s.add_argument("--manifest", required=True)
    s.add_argument("--notes")
    args = ap.parse_args()
    (keygen if args.command == "keygen" else sign)(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
