"""Links from the desktop: a matrix: link given to a second start opens in the running
program, the desktop's D-Bus activation (org.freedesktop.Application.Open on the program's
bus name) does the same, and a link the program was started with waits until the user has
signed in."""
import os
import subprocess

import dbus

import halvion_e2e as e2e

APP_ID = "halvion.desktop"


def second_start(app, link):
    """Starts the program again on the running one's profile with a link, as the desktop's
    launcher does, and returns its exit code (0: handed over)."""
    env = dict(os.environ, HALVION_DATA_DIR=app.profile_root, HALVION_NO_KEYRING="1", QT_QPA_PLATFORM="offscreen",
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
    r = subprocess.run([os.environ["HALVION_E2E_APP"], "--profile", app.profile, link], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return r.returncode


def joined_room(peer, me, app, name, alias=None):
    room = peer.create_room(name=name, invite=[me.user_id])
    if alias:
        peer.request("PUT", "/_matrix/client/v3/directory/room/%s" % peer.q(alias), {"room_id": room})
        peer.set_state(room, "m.room.canonical_alias", {"alias": alias})
    app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
    peer.wait_for_membership(room, me.user_id)
    return room


class DesktopLinks(e2e.TestCase):
    def test_second_start_and_activation_open_links(self):
        peer = self.hs.register("peer", display_name="Lin Peer")
        me = self.hs.register("me")
        app = self.launch(profile="default")
        e2e.sign_in(app, me.localpart, me.password)
        server = me.user_id.split(":", 1)[1]
        first, second = e2e.unique("Linked"), e2e.unique("Activated")
        alias_local = e2e.unique("linked").lower()
        joined_room(peer, me, app, first, alias="#%s:%s" % (alias_local, server))
        room2 = joined_room(peer, me, app, second)

        # A second start with a matrix: link hands it over and exits.
        self.assertEqual(second_start(app, "matrix:r/%s:%s" % (alias_local, server)), 0)
        app.find(role="panel", name=first)
        app.screenshot("opened-by-second-start")

        # The desktop's activation: Open on the program's bus name.
        bus = dbus.SessionBus()
        obj = bus.get_object(APP_ID, "/halvion/desktop")
        obj.Open(["matrix:roomid/%s?via=%s" % (room2[1:], server)], {},
                 dbus_interface="org.freedesktop.Application")
        app.find(role="panel", name=second)
        # A link of another kind is ignored; the program keeps running.
        obj.Open(["file:///etc/passwd"], {}, dbus_interface="org.freedesktop.Application")
        obj.Activate({}, dbus_interface="org.freedesktop.Application")
        app.find(role="panel", name=second)
        app.check_alive()

    def test_a_link_given_at_start_waits_for_the_sign_in(self):
        peer = self.hs.register("peer", display_name="Lin Peer")
        me = self.hs.register("me")
        name = e2e.unique("Waiting")
        room = peer.create_room(name=name, invite=[me.user_id])
        me.join(room)
        server = me.user_id.split(":", 1)[1]
        app = self.launch(args=["matrix:roomid/%s?via=%s" % (room[1:], server)])
        e2e.sign_in(app, me.localpart, me.password)
        app.find(role="panel", name=name)
        app.screenshot("opened-after-sign-in")


if __name__ == "__main__":
    e2e.main()
