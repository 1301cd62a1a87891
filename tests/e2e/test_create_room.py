"""Creating conversations from the "new" menu under Chats: a group made by typing its name opens
at once, and a direct chat started by typing a person's user name invites them."""
import re

import halvion_e2e as e2e


def open_menu_entry(app, entry):
    app.find(role="push button", name="New Chat").click()
    app.find(role="menu item", name=entry).click()


def invites_of(peer):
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
        # The other person gets the invitation (their only one: they are new), marked as a
        # direct chat from this user.
        e2e.wait_until(lambda: len(invites_of(peer)) == 1, what="the peer's invitation")
        room = next(iter(invites_of(peer)))
        member = me.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.member/%s"
                            % (me.q(room), me.q(peer.user_id)))
        self.assertEqual(member.get("membership"), "invite")
        self.assertTrue(member.get("is_direct"))
        # The chat opened under Chats.
        app.wait_gone(role="text", name="User ID")
        app.find(role="list item", pattern=r"Pia Peer|%s" % re.escape(peer.localpart),
                 root=app.find(role="list", name="Chats"))
        app.screenshot("create-direct-chat")


if __name__ == "__main__":
    e2e.main()
