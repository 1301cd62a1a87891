"""A session outlives the app: a new start goes straight to the messenger, signed in."""
import halvion_e2e as e2e


class Restart(e2e.TestCase):
    def test_a_restart_keeps_the_user_signed_in(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        name = e2e.unique("Stays")
        room = peer.create_room(name=name, invite=[me.user_id])
        me.join(room)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        e2e.open_group(app, name)
        devices = {d["device_id"] for d in me.devices()}

        app.stop()
        # What arrives while the app is closed is there after the start.
        missed = "While you were away " + e2e.unique("m")
        peer.send_text(room, missed)
        app.start()
        e2e.wait_for_messenger(app)
        self.assertFalse(app.exists(role="text", name="Username, Matrix ID or email"))
        panel = e2e.open_group(app, name)
        panel.find(role="list", name="Messages").find(role="list item", contains=missed)
        # The same device: no second sign-in happened.
        self.assertEqual({d["device_id"] for d in me.devices()}, devices)
        text = "Back again " + e2e.unique("m")
        e2e.composer(panel).type(text)
        e2e.press("Return")
        peer.wait_for_message(room, text, sender=me.user_id)
