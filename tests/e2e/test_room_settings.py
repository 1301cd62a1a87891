"""Room settings from the chat header: a group's message history and encryption (after its
confirmation) change for everyone in the room, and a permission change takes effect (a member
can no longer post)."""
import halvion_e2e as e2e


class RoomSettings(e2e.TestCase):
    def test_change_settings_and_permissions(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room_name = e2e.unique("Settings")
        member = self.hs.register("member", display_name="Mo Member")
        # The peer's group, in which the user is an admin (a creator of this room version
        # has no level of their own to edit with).
        room = peer.request("POST", "/_matrix/client/v3/createRoom", {
            "name": room_name, "preset": "private_chat", "invite": [me.user_id, member.user_id],
            "power_level_content_override": {"users": {me.user_id: 100}}})["room_id"]
        member.join(room)
        app.find(role="list item", contains=room_name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        panel = app.find(role="panel", name=room_name)
        panel.find(role="push button", name="Group Info").click()
        app.find(role="push button", name="Group Settings").click()
        app.find(role="heading", name="Group Settings")
        app.screenshot("room-settings")

        # Message history: the peer's server state follows the choice.
        app.find(role="push button", name="Message History").click()
        app.find(role="menu item", name="After joining").click()
        e2e.wait_until(lambda: peer.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.history_visibility/"
                                            % peer.q(room)).get("history_visibility") == "joined",
                       what="the history visibility to change")

        # Encryption asks first and then is on for good.
        app.find(role="push button", name="Enable").click()
        dialog = app.find(role="dialog", name="Enable encryption?")
        app.screenshot("encryption-confirm")
        dialog.find(role="push button", name="Enable").click()
        app.find(role="label", name="Messages are encrypted")
        e2e.wait_until(lambda: peer.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.encryption/"
                                            % peer.q(room)).get("algorithm") == "m.megolm.v1.aes-sha2",
                       what="the encryption event")

        # Only moderators may post from now on: the peer's message is refused.
        app.find(role="page tab", name="Permissions").click()
        app.find(role="push button", name="Send Messages").click()
        app.find(role="menu item", name="Moderator").click()
        e2e.wait_until(lambda: peer.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.power_levels/"
                                            % peer.q(room)).get("events_default") == 50,
                       what="the power levels to change")
        app.screenshot("permissions")
        with self.assertRaises(e2e.MatrixError) as refused:
            member.send_text(room, "still here?")
        self.assertEqual(refused.exception.status, 403)


if __name__ == "__main__":
    e2e.main()
