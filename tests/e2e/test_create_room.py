"""Creating conversations from the "new" menu under Chats: a group made by typing its name opens
at once, a direct chat started by typing a person's user name invites them, and a typed ID
that is no Matrix user ID is refused before anything is created."""
import re

import halvion_e2e as e2e


def open_menu_entry(app, entry):
    app.find(role="push button", name="New Chat").click()
    app.find(role="menu item", name=entry).click()


def invites_of(peer):
    # One sync only: the server answers a repeated identical sync from a cache for a while.
    rooms = peer.request("GET", "/_matrix/client/v3/sync", params={"timeout": 0}).get("rooms", {})
    return rooms.get("invite", {})


class CreateRoom(e2e.TestCase):
    def test_create_a_group_by_typing_its_name(self):
        app, me = self.signed_in_app()
        open_menu_entry(app, "New Group")
        app.find(role="heading", name="New Group")
        name = "Crew " + e2e.unique("g")
        app.find(role="text", name="Group Name").type(name)
        app.screenshot("create-group-form")
        e2e.press("Return")
        # The new group opens in the Groups section and is listed there.
        app.find(role="panel", name=name)
        app.find(role="list item", pattern=e2e.counted(name), root=app.find(role="list", name="My Groups"))
        app.screenshot("create-group-open")

    def test_start_a_direct_chat_by_user_name(self):
        peer = self.hs.register("peer", display_name="Pia Peer")
        app, me = self.signed_in_app()
        open_menu_entry(app, "New Message")
        app.find(role="text", name="User ID").type(peer.localpart)
        app.find(role="push button", name="Start Chat", predicate=lambda e: e.enabled).click()
        # The other person is invited to a direct chat from this user and sees the invitation.
        found = {}

        def invited():
            for room in me.request("GET", "/_matrix/client/v3/joined_rooms").get("joined_rooms", []):
                if me.membership(room, peer.user_id) == "invite":
                    found["room"] = room
                    return True
            return False

        e2e.wait_until(invited, what="the peer's invitation")
        member = me.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.member/%s"
                            % (me.q(found["room"]), me.q(peer.user_id)))
        self.assertTrue(member.get("is_direct"))
        self.assertIn(found["room"], invites_of(peer))
        # The chat opened under Chats.
        app.wait_gone(role="text", name="User ID")
        app.find(role="list item", pattern=r"Pia Peer|%s" % re.escape(peer.localpart),
                 root=app.find(role="list", name="Chats"))
        app.screenshot("create-direct-chat")

    def test_a_typed_id_that_is_no_user_id_is_refused(self):
        app, me = self.signed_in_app()
        rooms_before = set(me.request("GET", "/_matrix/client/v3/joined_rooms").get("joined_rooms", []))
        open_menu_entry(app, "New Message")
        # Shaped like an ID, but a server name holds no underscore.
        app.find(role="text", name="User ID").type("@pia:no_such.server")
        app.find(role="push button", name="Start Chat", predicate=lambda e: e.enabled).click()
        app.find(role="alert", name="Invalid user ID")
        app.screenshot("create-direct-chat-invalid-id")
        # The panel stays open and no room was made.
        app.find(role="text", name="User ID")
        rooms_after = set(me.request("GET", "/_matrix/client/v3/joined_rooms").get("joined_rooms", []))
        self.assertEqual(rooms_after, rooms_before)


if __name__ == "__main__":
    e2e.main()
