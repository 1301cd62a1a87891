"""Direct chats: an invitation from one person lands under Chats, and the talk goes both ways."""
import re

import halvion_e2e as e2e


class DirectChats(e2e.TestCase):
    def test_accept_a_direct_chat_and_talk(self):
        peer = self.hs.register("peer", display_name="Dana Direct")
        app, me = self.signed_in_app()
        room = peer.create_room(direct=True, invite=[me.user_id])
        peer.send_text(room, "Got a minute?")

        chats = app.find(role="list", name="Chats")
        invite = app.find(role="list item", contains="Dana Direct", root=chats)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        # The conversation is named after the other person and stays under Chats.
        panel = app.find(role="panel", name="Dana Direct")
        app.find(role="list item", pattern=e2e.counted("Dana Direct"), root=app.find(role="list", name="Chats"))

        text = "Sure, what's up? " + e2e.unique("m")
        e2e.composer(panel).type(text)
        e2e.press("Return")
        peer.wait_for_message(room, text, sender=me.user_id)
        answer = "Lunch tomorrow " + e2e.unique("m")
        peer.send_text(room, answer)
        messages = panel.find(role="list", name="Messages")
        messages.find(role="list item", pattern=r"^Dana Direct, .*: " + re.escape(answer) + "$")
        messages.find(role="list item", contains="Got a minute?")
        app.screenshot("direct-chat")
