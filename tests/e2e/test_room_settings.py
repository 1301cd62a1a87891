"""Room settings from the chat header: a group's message history and encryption (after its
confirmation) change for everyone in the room, and a permission change takes effect (a member
can no longer post); the tags' icons are picked from the emoji board (an emoji, a room pack's
custom emoji) and show on the members' tags."""
import io

from PIL import Image

import halvion_e2e as e2e

CROWN = "\U0001F451"
TAGS = "halvion.room.power_level_tags"


class RoomSettings(e2e.TestCase):
    def open_settings_as_admin(self, room_name):
        """The peer's group, in which the user is an admin (a creator of this room version has no
        level of their own to edit with), with its settings open."""
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        member = self.hs.register("member", display_name="Mo Member")
        room = peer.request("POST", "/_matrix/client/v3/createRoom", {
            "name": room_name, "preset": "private_chat", "invite": [me.user_id, member.user_id],
            "power_level_content_override": {"users": {me.user_id: 100}}})["room_id"]
        member.join(room)
        panel = e2e.accept_and_open_group(app, me, peer, room, room_name)
        panel.find(role="push button", name="Group Info").click()
        app.find(role="push button", name="Group Settings").click()
        app.find(role="heading", name="Group Settings")
        return app, me, peer, member, room

    def test_change_settings_and_permissions(self):
        room_name = e2e.unique("Settings")
        app, me, peer, member, room = self.open_settings_as_admin(room_name)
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

    def test_tag_icons_from_the_emoji_board(self):
        room_name = e2e.unique("Tags")
        app, me, peer, member, room = self.open_settings_as_admin(room_name)
        out = io.BytesIO()
        Image.new("RGB", (32, 32), (40, 160, 90)).save(out, format="PNG")
        leaf = peer.upload(out.getvalue(), "image/png", "leaf.png")
        peer.set_state(room, "im.ponies.room_emotes", {"pack": {"display_name": "Lab pack"},
                                                       "images": {"leaf": {"url": leaf, "body": "Green leaf"}}})

        def tags():
            try:
                return peer.request("GET", "/_matrix/client/v3/rooms/%s/state/%s/" % (peer.q(room), TAGS))
            except e2e.MatrixError:
                return {}

        # The admins' icon: an emoji found by the board's search.
        app.find(role="page tab", name="Permissions").click()
        app.find(role="push button", name="Choose the icon of Admin").click()
        board = app.find(role="dialog", name="Emoji")
        # Emoji only: no typed reactions here.
        search = board.find(role="text", name="Search")
        search.type("crown")
        crown = board.find(role="push button", name="crown emoji")
        app.screenshot("tag-icon-board")
        crown.click()
        app.wait_gone(role="dialog", name="Emoji")
        e2e.wait_until(lambda: tags().get("100", {}).get("icon", {}).get("key") == CROWN, what="the admins' icon")

        # The moderators' icon: the room pack's custom emoji, by its mxc URI.
        app.find(role="push button", name="Choose the icon of Moderator").click()
        app.find(role="dialog", name="Emoji").find(role="push button", name="Green leaf emoji").click()
        e2e.wait_until(lambda: tags().get("50", {}).get("icon", {}).get("key") == leaf, what="the moderators' icon")
        app.find(role="push button", name="Remove the icon of Moderator")
        app.screenshot("tag-icons")

        # The user's own row in the members tab carries the crown on its tag.
        app.find(role="page tab", name="Members").click()
        app.find(role="push button", name="Pat Peer, " + CROWN + " Admin")
        app.screenshot("tag-icons-members")

        # Removing the admins' icon takes it off the tag.
        app.find(role="page tab", name="Permissions").click()
        app.find(role="push button", name="Remove the icon of Admin").click()
        e2e.wait_until(lambda: "icon" not in tags().get("100", {}), what="the admins' icon removed")
        self.assertEqual(tags()["50"]["icon"]["key"], leaf)


if __name__ == "__main__":
    e2e.main()
