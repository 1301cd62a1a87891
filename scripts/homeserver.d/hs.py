#!/usr/bin/env python3
"""Local Synapse on 127.0.0.1 for development and tests, plus helpers that seed it.

  hs.py start --dir DIR [--fresh] [--port N] [--access-token-lifetime 5m] [--rate-limits]
              [--login-rate PER_SECOND,BURST] [--extra-config FILE]
  hs.py stop --dir DIR
  hs.py status --dir DIR
  hs.py register --dir DIR --user NAME --password PW [--admin]
  hs.py login --dir DIR --user NAME --password PW
  hs.py create-room --dir DIR --token T [--name N] [--encrypted] [--direct USER_ID] [--invite USER_ID ...]
  hs.py post --dir DIR --token T --room ROOM_ID --body TEXT [--html HTML]
  hs.py demo --dir DIR

Everything a running server needs is in DIR: config, SQLite database, media, log, and
info.json (base URL, server name) that tests read. The registration shared secret is kept in
DIR/shared_secret (mode 0600) and never printed.
"""
import argparse
import hashlib
import hmac
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

SERVER_NAME = "localhost"

RATE_LIMIT_KEYS = [
    "rc_message", "rc_registration", "rc_registration_token_validity", "rc_admin_redaction",
    "rc_3pid_validation", "rc_invites", "rc_joins", "rc_joins_per_room", "rc_key_requests",
    "rc_presence", "rc_room_creation", "rc_reports", "rc_delayed_event_mgmt", "rc_login",
    "rc_send_join", "rc_media_create",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)


def yaml_scalar(value):
    # JSON is valid YAML, so json.dumps is enough for the config we write.
    return json.dumps(value)


def unlimited():
    return {"per_second": 100000, "burst_count": 100000}


def rate_limit_config(args):
    cfg = {}
    if not args.rate_limits:
        for key in RATE_LIMIT_KEYS:
            if key == "rc_login":
                cfg[key] = {"address": unlimited(), "account": unlimited(), "failed_attempts": unlimited()}
            elif key == "rc_invites":
                cfg[key] = {"per_room": unlimited(), "per_user": unlimited(), "per_issuer": unlimited()}
            elif key == "rc_joins":
                cfg[key] = {"local": unlimited(), "remote": unlimited()}
            elif key == "rc_presence":
                # Synapse reads this one per user only; the flat form leaves its default of 0.1/s.
                cfg[key] = {"per_user": unlimited()}
            else:
                cfg[key] = unlimited()
    if args.login_rate:
        per_second, burst = args.login_rate.split(",")
        limit = {"per_second": float(per_second), "burst_count": int(burst)}
        cfg["rc_login"] = {"address": limit, "account": limit, "failed_attempts": limit}
    if args.message_rate:
        per_second, burst = args.message_rate.split(",")
        cfg["rc_message"] = {"per_second": float(per_second), "burst_count": int(burst)}
    return cfg


def write_config(args, d, port):
    secret_path = os.path.join(d, "shared_secret")
    if not os.path.exists(secret_path):
        write_private(secret_path, secrets.token_urlsafe(32))
    secret = open(secret_path).read().strip()
    log_config = os.path.join(d, "log.yaml")
    with open(log_config, "w") as f:
        f.write(
            "version: 1\n"
            "formatters: {precise: {format: '%(asctime)s - %(name)s - %(levelname)s - %(message)s'}}\n"
            "handlers: {file: {class: logging.FileHandler, formatter: precise, filename: "
            + yaml_scalar(os.path.join(d, "synapse.log")) + "}}\n"
            "root: {level: WARNING, handlers: [file]}\n"
            "disable_existing_loggers: false\n"
        )
    config = {
        "server_name": SERVER_NAME,
        "pid_file": os.path.join(d, "homeserver.pid"),
        "public_baseurl": f"http://127.0.0.1:{port}/",
        "listeners": [{
            "port": port, "bind_addresses": ["127.0.0.1"], "type": "http", "tls": False,
            "x_forwarded": False, "resources": [{"names": ["client", "keys"], "compress": False}],
        }],
        "database": {"name": "sqlite3", "args": {"database": os.path.join(d, "homeserver.db")}},
        "log_config": log_config,
        "media_store_path": os.path.join(d, "media"),
        "registration_shared_secret": secret,
        "enable_registration": False,
        "report_stats": False,
        "macaroon_secret_key": secret + "-macaroon",
        "form_secret": secret + "-form",
        "signing_key_path": os.path.join(d, "signing.key"),
        "trusted_key_servers": [],
        "suppress_key_server_warning": True,
        "federation_domain_whitelist": [],
        "presence": {"enabled": True},
        "enable_metrics": False,
        "url_preview_enabled": False,
        "refreshable_access_token_lifetime": args.access_token_lifetime,
        "refresh_token_lifetime": "24h",
        "experimental_features": {"msc3266_enabled": True},
        # Synapse now refuses directory publication by default; the public group list needs it.
        "room_list_publication_rules": [{"action": "allow"}],
    }
    config.update(rate_limit_config(args))
    if args.extra_config:
        with open(args.extra_config) as f:
            config.update(json.load(f))
    path = os.path.join(d, "homeserver.yaml")
    # JSON is a subset of YAML; the file also holds the shared secret, so keep it private.
    write_private(path, json.dumps(config, indent=2))
    return path


def http(method, url, body=None, token=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method)
    req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        try:
            return e.code, json.loads(e.read() or b"{}")
        except ValueError:
            return e.code, {}


def info(d):
    with open(os.path.join(d, "info.json")) as f:
        return json.load(f)


def own_key_id(d):
    """The signing key ID of the server in DIR ("ed25519:a_XXXX", random per folder)."""
    try:
        with open(os.path.join(d, "signing.key")) as f:
            algorithm, version = f.read().split()[:2]
        return algorithm + ":" + version
    except (OSError, ValueError):
        return None


def serves_dir(base_url, d):
    """Whether the server answering at base_url is the one of DIR. Servers started side by side
    may pick the same free port; the one that lost the port must not take the other's answers
    for its own (its tests would then lose their server when the other one stops)."""
    key_id = own_key_id(d)
    status, body = http("GET", base_url + "/_matrix/key/v2/server", timeout=2)
    return status == 200 and key_id is not None and key_id in (body or {}).get("verify_keys", {})


def wait_ready(base_url, proc, deadline, d=None):
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            status, _ = http("GET", base_url + "/_matrix/client/versions", timeout=2)
            if status == 200 and (d is None or serves_dir(base_url, d)):
                return True
        except (urllib.error.URLError, OSError, ValueError):
            pass
        time.sleep(0.2)
    return False


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def our_server(d, pid):
    """Whether pid is the Synapse serving DIR. A pid left in DIR by an earlier run may by now
    belong to any other process of the machine (pids are reused), which must never be signalled."""
    if not pid or not pid_alive(pid):
        return False
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return False
    config = os.path.join(d, "homeserver.yaml").encode()
    return b"synapse.app.homeserver" in argv and config in argv


def cmd_start(args):
    d = os.path.abspath(args.dir)
    if args.fresh and os.path.isdir(d):
        cmd_stop(args)
        shutil.rmtree(d)
    os.makedirs(d, exist_ok=True)
    pid_path = os.path.join(d, "homeserver.pid")
    if os.path.exists(pid_path) and our_server(d, int(open(pid_path).read().strip() or 0)):
        print(info(d)["baseUrl"])
        return 0
    deadline = time.time() + args.timeout
    # A free port may be taken by another server starting at the same moment: this one then
    # exits without serving, and a port of our choosing is picked again.
    ready = False
    for _ in range(3):
        port = args.port or free_port()
        config = write_config(args, d, port)
        if not os.path.exists(os.path.join(d, "signing.key")):
            subprocess.run([sys.executable, "-m", "synapse.app.homeserver", "-c", config, "--generate-keys"],
                           check=True, stdout=subprocess.DEVNULL, cwd=d)
        out = open(os.path.join(d, "synapse.out"), "ab")
        proc = subprocess.Popen([sys.executable, "-m", "synapse.app.homeserver", "-c", config],
                                stdout=out, stderr=subprocess.STDOUT, cwd=d, start_new_session=True)
        base_url = f"http://127.0.0.1:{port}"
        with open(os.path.join(d, "info.json"), "w") as f:
            json.dump({"baseUrl": base_url, "serverName": SERVER_NAME, "pid": proc.pid, "dir": d}, f)
        ready = wait_ready(base_url, proc, deadline, d)
        if ready or args.port or proc.poll() is None or time.time() >= deadline:
            break
    if not ready:
        sys.stderr.write("homeserver did not become ready; see " + os.path.join(d, "synapse.out") + "\n")
        cmd_stop(args)
        return 1
    with open(pid_path, "w") as f:
        f.write(str(proc.pid))
    print(base_url)
    return 0


def cmd_stop(args):
    d = os.path.abspath(args.dir)
    try:
        pid = info(d)["pid"]
    except (OSError, ValueError, KeyError):
        return 0
    if our_server(d, pid):
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not pid_alive(pid):
                break
            time.sleep(0.1)
        else:
            os.kill(pid, signal.SIGKILL)
    try:
        os.remove(os.path.join(d, "homeserver.pid"))
    except OSError:
        pass
    return 0


def cmd_status(args):
    d = os.path.abspath(args.dir)
    try:
        i = info(d)
    except OSError:
        print("stopped")
        return 1
    ok = our_server(d, i["pid"]) and wait_ready(i["baseUrl"], None, time.time() + 2)
    print(("running " + i["baseUrl"]) if ok else "stopped")
    return 0 if ok else 1


def register(d, user, password, admin=False):
    base = info(d)["baseUrl"]
    secret = open(os.path.join(d, "shared_secret")).read().strip()
    _, nonce = http("GET", base + "/_synapse/admin/v1/register")
    mac = hmac.new(secret.encode(), digestmod=hashlib.sha1)
    mac.update(b"\x00".join([nonce["nonce"].encode(), user.encode(), password.encode(),
                             b"admin" if admin else b"notadmin"]))
    status, body = http("POST", base + "/_synapse/admin/v1/register", {
        "nonce": nonce["nonce"], "username": user, "password": password, "admin": admin,
        "mac": mac.hexdigest(),
    })
    if status == 400 and body.get("errcode") == "M_USER_IN_USE":
        return login(d, user, password)
    if status != 200:
        raise SystemExit(f"register {user} failed: {status} {body.get('errcode')} {body.get('error')}")
    return {"userId": body["user_id"], "accessToken": body["access_token"], "deviceId": body["device_id"]}


def login(d, user, password):
    base = info(d)["baseUrl"]
    status, body = http("POST", base + "/_matrix/client/v3/login", {
        "type": "m.login.password", "identifier": {"type": "m.id.user", "user": user}, "password": password,
    })
    if status != 200:
        raise SystemExit(f"login {user} failed: {status} {body.get('errcode')}")
    return {"userId": body["user_id"], "accessToken": body["access_token"], "deviceId": body["device_id"]}


def create_room(d, token, name=None, encrypted=False, direct=None, invite=(), preset=None):
    base = info(d)["baseUrl"]
    body = {"preset": preset or ("trusted_private_chat" if direct else "private_chat")}
    if name:
        body["name"] = name
    invites = list(invite) + ([direct] if direct else [])
    if invites:
        body["invite"] = invites
    if direct:
        body["is_direct"] = True
    if encrypted:
        body["initial_state"] = [{"type": "m.room.encryption", "state_key": "",
                                  "content": {"algorithm": "m.megolm.v1.aes-sha2"}}]
    status, resp = http("POST", base + "/_matrix/client/v3/createRoom", body, token)
    if status != 200:
        raise SystemExit(f"createRoom failed: {status} {resp}")
    room_id = resp["room_id"]
    if direct:
        mark_direct(d, token, direct, room_id)
    return room_id


def whoami(d, token):
    _, body = http("GET", info(d)["baseUrl"] + "/_matrix/client/v3/account/whoami", token=token)
    return body["user_id"]


def mark_direct(d, token, other, room_id):
    base = info(d)["baseUrl"]
    me = urllib.parse.quote(whoami(d, token))
    status, current = http("GET", f"{base}/_matrix/client/v3/user/{me}/account_data/m.direct", token=token)
    current = current if status == 200 else {}
    current.setdefault(other, [])
    if room_id not in current[other]:
        current[other].append(room_id)
    http("PUT", f"{base}/_matrix/client/v3/user/{me}/account_data/m.direct", current, token)


def join(d, token, room_id):
    base = info(d)["baseUrl"]
    status, body = http("POST", f"{base}/_matrix/client/v3/join/{urllib.parse.quote(room_id)}", {}, token)
    if status != 200:
        raise SystemExit(f"join failed: {status} {body}")


def post(d, token, room_id, body_text, html=None, msgtype="m.text"):
    base = info(d)["baseUrl"]
    content = {"msgtype": msgtype, "body": body_text}
    if html:
        content.update({"format": "org.matrix.custom.html", "formatted_body": html})
    txn = secrets.token_hex(8)
    status, resp = http("PUT", f"{base}/_matrix/client/v3/rooms/{urllib.parse.quote(room_id)}/send/m.room.message/{txn}",
                        content, token)
    if status != 200:
        raise SystemExit(f"send failed: {status} {resp}")
    return resp["event_id"]


DEMO_PASSWORD_ENV = "HALVION_DEMO_PASSWORD"


def cmd_demo(args):
    d = os.path.abspath(args.dir)
    marker = os.path.join(d, "demo.json")
    if os.path.exists(marker):
        print(open(marker).read())
        return 0
    password = os.environ.get(DEMO_PASSWORD_ENV) or secrets.token_urlsafe(9)
    demo = register(d, "demo", password)
    alice = register(d, "alice", password)
    bob = register(d, "bob", password)
    general = create_room(d, alice["accessToken"], name="General", invite=[demo["userId"], bob["userId"]])
    join(d, demo["accessToken"], general)
    join(d, bob["accessToken"], general)
    post(d, alice["accessToken"], general, "Welcome to Halvion! 👋")
    post(d, bob["accessToken"], general, "Hi all, the *demo* server is up.",
         html="Hi all, the <em>demo</em> server is up.")
    post(d, demo["accessToken"], general, "Glad to be here.")
    dm = create_room(d, alice["accessToken"], direct=demo["userId"])
    join(d, demo["accessToken"], dm)
    mark_direct(d, demo["accessToken"], alice["userId"], dm)
    post(d, alice["accessToken"], dm, "Hey, did you see the new build?")
    secret_room = create_room(d, bob["accessToken"], name="Secret project", encrypted=True, invite=[demo["userId"]])
    create_room(d, bob["accessToken"], name="Book club", invite=[demo["userId"]])
    result = {"baseUrl": info(d)["baseUrl"], "user": "demo", "userId": demo["userId"], "password": password,
              "rooms": {"general": general, "direct": dm, "encryptedInvite": secret_room}}
    write_private(marker, json.dumps(result, indent=2))
    print(json.dumps(result, indent=2))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)

    s = sub.add_parser("start")
    s.add_argument("--dir", required=True)
    s.add_argument("--port", type=int, default=0)
    s.add_argument("--access-token-lifetime", default="1h")
    s.add_argument("--rate-limits", action="store_true", help="keep Synapse's default rate limits")
    s.add_argument("--login-rate", help="PER_SECOND,BURST for login attempts")
    s.add_argument("--message-rate", help="PER_SECOND,BURST for sent events")
    s.add_argument("--extra-config", help="JSON object merged into the config")
    s.add_argument("--timeout", type=float, default=60)
    s.add_argument("--fresh", action="store_true", help="stop and wipe a server already in DIR")
    for name in ("stop", "status", "demo"):
        q = sub.add_parser(name)
        q.add_argument("--dir", required=True)
    r = sub.add_parser("register")
    r.add_argument("--dir", required=True)
    r.add_argument("--user", required=True)
    r.add_argument("--password", required=True)
    r.add_argument("--admin", action="store_true")
    lg = sub.add_parser("login")
    lg.add_argument("--dir", required=True)
    lg.add_argument("--user", required=True)
    lg.add_argument("--password", required=True)
    c = sub.add_parser("create-room")
    c.add_argument("--dir", required=True)
    c.add_argument("--token", required=True)
    c.add_argument("--name")
    c.add_argument("--encrypted", action="store_true")
    c.add_argument("--direct")
    c.add_argument("--invite", nargs="*", default=[])
    m = sub.add_parser("post")
    m.add_argument("--dir", required=True)
    m.add_argument("--token", required=True)
    m.add_argument("--room", required=True)
    m.add_argument("--body", required=True)
    m.add_argument("--html")
    a = p.parse_args()

    if a.cmd == "start":
        return cmd_start(a)
    if a.cmd == "stop":
        return cmd_stop(a)
    if a.cmd == "status":
        return cmd_status(a)
    if a.cmd == "demo":
        return cmd_demo(a)
    if a.cmd == "register":
        print(json.dumps(register(a.dir, a.user, a.password, a.admin)))
    elif a.cmd == "login":
        print(json.dumps(login(a.dir, a.user, a.password)))
    elif a.cmd == "create-room":
        print(create_room(a.dir, a.token, a.name, a.encrypted, a.direct, a.invite))
    elif a.cmd == "post":
        print(post(a.dir, a.token, a.room, a.body, a.html))
    return 0


if __name__ == "__main__":
    sys.exit(main())
