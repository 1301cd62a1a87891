"""The saved session is sealed with a key the desktop keyring holds. A locked keyring holds the
start on a screen that says why (no new key replaces the kept one), and once the keyring is
unlocked "Try Again" opens the messenger, still signed in on the same device."""
import os
import subprocess
import tempfile

import halvion_e2e as e2e

SECRETS = "org.freedesktop.secrets"


def secrets_on_bus():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + SECRETS],
                         capture_output=True, text=True)
    return "boolean true" in out.stdout


class Keyring:
    """gnome-keyring-daemon on the run's session bus, keeping its files in a home of its own."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="keyring-", dir=e2e.artifacts_dir())
        self.proc = None

    def start(self):
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_RUNTIME_DIR=self.home)
        # In the foreground the daemon stays our child; --unlock reads the login password.
        self.proc = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.proc.stdin.write(b"e2e-keyring-password")
        self.proc.stdin.close()
        e2e.wait_until(secrets_on_bus, what="the keyring on the session bus")

    def stop(self):
        if self.proc is None:
            return
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc = None
        e2e.wait_until(lambda: not secrets_on_bus(), what="the keyring to leave the session bus")

    def unlock(self):
        """What the desktop's unlock prompt does: the daemon's own call with the password, over
        a "plain" session of the same connection."""
        import dbus
        bus = dbus.SessionBus()
        service = bus.get_object(SECRETS, "/org/freedesktop/secrets")
        _, session = service.OpenSession("plain", dbus.String("", variant_level=1),
                                         dbus_interface="org.freedesktop.Secret.Service")
        secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(b"e2e-keyring-password"), "text/plain"),
                             signature="oayays")
        dbus.Interface(service, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface").UnlockWithMasterPassword(
            dbus.ObjectPath("/org/freedesktop/secrets/collection/login"), secret)
        bus.close()

    def lock(self):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + SECRETS, "/org/freedesktop/secrets",
                        "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:/org/freedesktop/secrets/collection/login"],
                       check=True, capture_output=True)


class LockedKeyring(e2e.TestCase):
    def test_a_locked_keyring_holds_the_start_until_unlocked(self):
        keyring = Keyring()
        keyring.start()
        self.addCleanup(keyring.stop)
        me = self.hs.register("me")
        app = self.launch(env={"HALVION_NO_KEYRING": "0"})
        e2e.sign_in(app, me.localpart, me.password)
        devices = {d["device_id"] for d in me.devices()}
        app.stop()

        keyring.lock()
        app.start()
        app.find(role="label", contains="did not hand over this profile's key")
        retry = app.find(role="push button", name="Try Again")
        app.screenshot("keyring-locked")
        self.assertFalse(app.exists(role="text", name="Username, Matrix ID or email"))
        self.assertFalse(os.path.exists(os.path.join(app.profile_dir, "secure-storage.key")),
                         "no key file replaces the keyring's key")

        keyring.unlock()
        retry.click()
        e2e.wait_for_messenger(app)
        self.assertEqual({d["device_id"] for d in me.devices()}, devices)
