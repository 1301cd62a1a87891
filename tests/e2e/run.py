#!/usr/bin/python3
"""Runs end-to-end test files in a private desktop: a virtual X display, a session bus of
their own, the accessibility bus on it, and (unless the caller provides one) a fresh local
homeserver.

  tests/e2e/run.py tests/e2e/test_messaging.py [unittest arguments, e.g. -k send]

Environment read here (CTest sets them; by hand only HALVION_E2E_APP usually matters):
  HALVION_E2E_APP        the halvion executable (default: the Debug test tree's build)
  HALVION_E2E_HS_DIR     directory of a running homeserver started by scripts/homeserver
  HALVION_E2E_ARTIFACTS  where logs, screenshots and tree dumps go (default: a new temp dir)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCREEN = "1400x900x24"


def die(msg):
    sys.stderr.write("e2e: " + msg + "\n")
    sys.exit(2)


def bound_to_us(cmd):
    """cmd, ended by the system should this process die without cleaning up (a time-out's kill)."""
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "TERM", "--"] + cmd if setpriv else cmd


def start_group(cmd, **kw):
    # Each helper gets its own process group so it and its children end together.
    return subprocess.Popen(bound_to_us(cmd), start_new_session=True, **kw)


def end_group(proc):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except OSError:
        return
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
        proc.wait()


def start_xvfb():
    # -displayfd lets the server pick a free display itself, so parallel runs never race for one.
    r, w = os.pipe()
    proc = start_group(["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN, "-nolisten", "tcp",
                        "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    data = b""
    with os.fdopen(r, "rb") as f:
        while not data.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            data += chunk
    if not data.strip():
        end_group(proc)
        die("Xvfb did not start")
    return proc, ":" + data.decode().strip()


def start_session_bus():
    proc = start_group(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = proc.stdout.readline().decode().strip()
    if not address:
        end_group(proc)
        die("the session bus did not start")
    return proc, address


def name_has_owner(env, name):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                         env=env, capture_output=True, text=True)
    return "boolean true" in out.stdout


def start_accessibility_bus(env):
    launcher = next((p for p in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
                     if os.path.exists(p)), None)
    if launcher is None:
        die("at-spi-bus-launcher not found (install at-spi2-core; scripts/setup does)")
    proc = start_group([launcher, "--launch-immediately"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not name_has_owner(env, "org.a11y.Bus"):
        if proc.poll() is not None or time.time() > deadline:
            end_group(proc)
            die("the accessibility bus did not start")
        time.sleep(0.1)
    return proc


def main():
    if len(sys.argv) < 2:
        die(__doc__)
    test_file = os.path.abspath(sys.argv[1])
    extra = sys.argv[2:]
    if not os.path.isfile(test_file):
        die("no test file " + sys.argv[1])
    for tool in ("Xvfb", "dbus-daemon", "dbus-send", "xdotool", "import"):
        if shutil.which(tool) is None:
            die(tool + " not found: run scripts/setup")

    env = dict(os.environ)
    env.setdefault("HALVION_SOURCE_DIR", ROOT)
    if not env.get("HALVION_E2E_APP"):
        cache = env.get("HALVION_CACHE") or os.path.join(os.path.expanduser("~"), ".cache", "halvion")
        env["HALVION_E2E_APP"] = os.path.join(cache, "build-test", "bin", "halvion")
    if not os.access(env["HALVION_E2E_APP"], os.X_OK):
        die("no halvion executable at " + env["HALVION_E2E_APP"] + " (build it or set HALVION_E2E_APP)")
    name = os.path.splitext(os.path.basename(test_file))[0]
    if not env.get("HALVION_E2E_ARTIFACTS"):
        env["HALVION_E2E_ARTIFACTS"] = tempfile.mkdtemp(prefix="halvion-e2e-" + name + "-")
    else:
        # A fresh folder per run: nothing of an earlier run is mistaken for this one's. The earlier
        # run's folder is kept beside it as ".previous": when a failed test is run again, the
        # failure's logs and screenshots are still there to read.
        previous = env["HALVION_E2E_ARTIFACTS"].rstrip(os.sep) + ".previous"
        shutil.rmtree(previous, ignore_errors=True)
        if os.path.isdir(env["HALVION_E2E_ARTIFACTS"]):
            os.rename(env["HALVION_E2E_ARTIFACTS"], previous)
    os.makedirs(env["HALVION_E2E_ARTIFACTS"], exist_ok=True)
    print("e2e: artifacts in " + env["HALVION_E2E_ARTIFACTS"], flush=True)

    # A runtime folder of its own: the buses' sockets and the desktop services' files of one
    # run never meet another's.
    runtime = tempfile.mkdtemp(prefix="halvion-e2e-run-")
    os.chmod(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime

    procs = []
    own_hs = None
    homeserver = os.path.join(ROOT, "scripts", "homeserver")
    try:
        xvfb, display = start_xvfb()
        procs.append(xvfb)
        env["DISPLAY"] = display
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)
        bus, address = start_session_bus()
        procs.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        env.pop("AT_SPI_BUS_ADDRESS", None)
        procs.append(start_accessibility_bus(env))
        if not env.get("HALVION_E2E_HS_DIR"):
            own_hs = os.path.join(env["HALVION_E2E_ARTIFACTS"], "homeserver")
            subprocess.run([homeserver, "start", "--fresh", "--dir", own_hs], check=True,
                           stdout=subprocess.DEVNULL)
            env["HALVION_E2E_HS_DIR"] = own_hs
        env["PYTHONPATH"] = HERE + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
        env["PYTHONUNBUFFERED"] = "1"
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        # The system interpreter: the accessibility bindings are Debian's.
        cmd = ["/usr/bin/python3", "-m", "unittest", "-v", name] + extra
        rc = subprocess.run(bound_to_us(cmd), env=env, cwd=HERE).returncode
    finally:
        for p in reversed(procs):
            end_group(p)
        if own_hs:
            subprocess.run([homeserver, "stop", "--dir", own_hs], stdout=subprocess.DEVNULL)
        shutil.rmtree(runtime, ignore_errors=True)
    print("e2e: artifacts in " + env["HALVION_E2E_ARTIFACTS"], flush=True)
    return rc


if __name__ == "__main__":
    sys.exit(main())
