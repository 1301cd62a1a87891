"""The chat header's tools and the account menu: searching in a chat, jumping to a date, and
signing out from the messenger (then quitting with Ctrl+Q)."""
import halvion_e2e as e2e


class Header(e2e.TestCase):
    def open_invited_group(self, app, me, peer, messages=()):
        """A group the peer invites the user to, with the peer's messages, accepted and opened."""
        room_name = e2e.unique("Header")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        for text in messages:
            peer.send_text(room, text)
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        panel = app.find(role="panel", name=room_name)
        panel.find(role="heading", name=room_name)
        return room, room_name, panel

    def test_search_in_the_chat(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room, room_name, panel = self.open_invited_group(
            app, me, peer, ["An apple pie recipe", "banana bread", "Green APPLE or red?"])
        # The header's second line counts the members.
        panel.find(role="label", name="2 members")

        panel.find(role="push button", name="Search").click()
        field = app.find(role="text", name="Search in chat...")
        e2e.wait_until(lambda: field.focused, what="the search field to take the focus")
        e2e.type_text("apple")
        app.find(role="label", name="2 matches")
        app.screenshot("search")
        # Return walks to the newest match, then to the older one.
        e2e.press("Return")
        app.find(role="label", name="2 of 2")
        e2e.press("Return")
        app.find(role="label", name="1 of 2")
        app.find(role="push button", name="Next match").click()
        app.find(role="label", name="2 of 2")
        field.type("zzz")
        app.find(role="label", name="No messages found")
        # Escape closes the bar; opened again, it starts empty.
        e2e.press("Escape")
        app.wait_gone(role="text", name="Search in chat...")
        panel.find(role="push button", name="Search").click()
        field = app.find(role="text", name="Search in chat...")
        self.assertEqual(field.text, "")
        app.find(role="push button", name="Close search").click()
        app.wait_gone(role="text", name="Search in chat...")

    def test_jump_to_a_date(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room, room_name, panel = self.open_invited_group(
            app, me, peer, ["message %d" % i for i in range(40)])
        panel.find(role="push button", name="Jump to date").click()
        form = app.find(role="form", name="Jump to date")
        # The focus is in the form; Escape closes it.
        e2e.wait_until(lambda: app.find(role="push button", name="Last week").focused,
                       what="the focus on the first quick jump")
        e2e.press("Escape")
        app.wait_gone(role="form", name="Jump to date")
        panel.find(role="push button", name="Jump to date").click()
        form = app.find(role="form", name="Jump to date")
        app.screenshot("jump-form")
        form.find(role="push button", name="The beginning").click()
        # Found: the form closes and no error shows.
        app.wait_gone(role="form", name="Jump to date")
        self.assertFalse(app.exists(name="No messages found for this date"))
        self.assertFalse(app.exists(name="Failed to load messages for this date"))
        app.screenshot("jumped")
        messages = app.find_all(role="list", name="Messages", root=panel)
        if messages:
            # The room's first row, its creation, is on screen now.
            app.find(role="list item", contains="created the group", root=messages[0])

    def test_sign_out_from_the_messenger(self):
        me = self.hs.register("me")
        app, _ = self.signed_in_app(me)
        devices = lambda: [d["device_id"] for d in me.request("GET", "/_matrix/client/v3/devices")["devices"]]
        e2e.wait_until(lambda: len(devices()) == 2, what="the app's device next to the registration's")
        account = app.find(name="Account", predicate=lambda e: e.role != "image")
        account.click()
        app.find(role="menu item", name="Clear Cache and Reload")
        app.find(role="menu item", name="Log Out").click()
        dialog = app.find(role="dialog", name="Log out?")
        app.screenshot("logout-confirm")
        # Cancel keeps the session.
        dialog.find(role="push button", name="Cancel").click()
        app.wait_gone(role="dialog", name="Log out?")
        self.assertEqual(len(devices()), 2)
        app.find(name="Account", predicate=lambda e: e.role != "image").click()
        app.find(role="menu item", name="Log Out").click()
        app.find(role="dialog", name="Log out?").find(role="push button", name="Log out").click()
        # Back at sign-in; the app's device is gone from the server.
        app.find(role="text", name="Username, Matrix ID or email", timeout=e2e.START_TIMEOUT)
        e2e.wait_until(lambda: len(devices()) == 1, what="the app's device to be logged out")
        # Ctrl+Q quits.
        e2e.press("ctrl+q")
        self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
