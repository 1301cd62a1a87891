"""An encrypted group: what the user sends is readable by the other person's client, and what
that person sends is shown decrypted in the timeline."""
import re

import halvion_e2e as e2e


class Encryption(e2e.TestCase):
    def test_talk_in_an_encrypted_group(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        name = e2e.unique("Secret")
        room = peer.create_room(name=name, invite=[me.user_id], encrypted=True)
        app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        other = self.encrypting_peer(peer, room)
        panel = e2e.open_group(app, name)

        text = "For your eyes only " + e2e.unique("m")
        e2e.composer(panel).type(text)
        e2e.press("Return")
        self.assertEqual(other.expect(text), me.user_id)
        # On the server it is ciphertext only.
        sent = peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.encrypted" and ev["sender"] == me.user_id,
                                   what="the encrypted message")
        self.assertNotIn(text, str(sent["content"]))

        answer = "Understood " + e2e.unique("m")
        other.send(answer)
        messages = panel.find(role="list", name="Messages")
        messages.find(role="list item", pattern=r"^Pat Peer, .*: " + re.escape(answer) + "$")
        app.screenshot("encrypted")
