"""Signing in, taking up an invitation, and talking with another person in a room."""
import re

import halvion_e2e as e2e

COMPOSER = "Type a message..."


class Messaging(e2e.TestCase):
    def invited_room(self, me, peer, first_message):
        room_name = e2e.unique("Planning")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        peer.send_text(room, first_message)
        return room, room_name

    def accept_and_open(self, app, me, peer, room, room_name):
        """Accepts the invitation from the chat list and opens the room from the group list."""
        invite = app.find(role="list item", contains=room_name)
        self.assertIn("Pat Peer", invite.name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        e2e.open_section(app, "Groups")
        row = app.find(role="list item", pattern=e2e.counted(room_name), root=app.find(role="list", name="My Groups"))
        row.click()
        return app.find(role="panel", name=room_name)

    def test_sign_in_by_typing(self):
        me = self.hs.register("signin")
        app = self.launch()
        field = app.find(role="text", name="Username, Matrix ID or email", timeout=e2e.START_TIMEOUT)
        field.type(me.localpart)
        app.find(role="password text").type("not-" + me.password)
        e2e.press("Return")
        app.find(role="alert", name="Invalid username or password.")
        # Still on the sign-in screen, with the user name kept: only the password is retyped.
        self.assertEqual(field.text, me.localpart)
        app.find(role="password text").type(me.password)
        app.find(role="push button", name="Sign In", predicate=lambda e: e.enabled).click()
        sections = e2e.wait_for_messenger(app)
        # The own avatar at the top of the navigation is named after the signed-in user.
        sections.find(role="image", name=me.localpart)
        app.find(role="list", name="Chats")
        app.screenshot("messenger")

    def test_sign_in_by_keyboard_only(self):
        me = self.hs.register("keys")
        app = self.launch()
        field = app.find(role="text", name="Username, Matrix ID or email", timeout=e2e.START_TIMEOUT)
        # The user name field has the focus from the start; Tab leads to the password.
        e2e.wait_until(lambda: field.focused, what="the user name field to have the focus",
                       on_timeout=app.describe_focus)
        e2e.type_text(me.localpart)
        e2e.press("Tab")
        password = app.find(role="password text")
        e2e.wait_until(lambda: password.focused, what="Tab to reach the password",
                       on_timeout=app.describe_focus)
        e2e.type_text(me.password)
        e2e.press("Return")
        e2e.wait_for_messenger(app).find(role="image", name=me.localpart)

    def test_accept_invitation_open_room_and_send(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room, room_name = self.invited_room(me, peer, "Welcome aboard")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = self.accept_and_open(app, me, peer, room, room_name)
        panel.find(role="heading", name=room_name)

        text = "Hello from Halvion " + e2e.unique("m")
        composer = panel.find(role="text", name=COMPOSER)
        composer.type(text)
        e2e.press("Return")
        ev = peer.wait_for_message(room, text, sender=me.user_id)
        self.assertEqual(ev["content"]["msgtype"], "m.text")
        e2e.wait_until(lambda: composer.text == "", what="the composer to empty after sending")
        panel.find(role="list", name="Messages").find(role="list item", contains=me.localpart + ", ",
                                                      predicate=lambda e: e.name.endswith(text))

        # The same by the Send button.
        second = "Second one " + e2e.unique("m")
        composer.type(second)
        panel.find(role="push button", name="Send message").click()
        peer.wait_for_message(room, second, sender=me.user_id)
        app.screenshot("sent")

    def test_decline_invitation(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room, room_name = self.invited_room(me, peer, "Come join")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Decline").click()
        peer.wait_for_membership(room, me.user_id, "leave")
        app.wait_gone(role="list item", contains=room_name)
        e2e.open_section(app, "Groups")
        app.find(role="list", name="My Groups")
        self.assertFalse(app.exists(role="list item", contains=room_name))

    def test_peer_message_read_in_timeline(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room, room_name = self.invited_room(me, peer, "Welcome aboard")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = self.accept_and_open(app, me, peer, room, room_name)
        text = "Lunch at noon? " + e2e.unique("m")
        peer.send_text(room, text)
        messages = panel.find(role="list", name="Messages")
        # A screen reader hears who wrote it, when, and what.
        item = messages.find(role="list item", pattern=r"^Pat Peer, \d{1,2}:\d{2}.*: " + re.escape(text) + "$")
        self.assertTrue(item.has_state("focusable"), "a message is reachable by keyboard")
        # The earlier message is there too, before it.
        first = messages.find(role="list item", contains="Welcome aboard")
        self.assertLess(first.extents()[1], item.extents()[1])
        app.screenshot("read")
