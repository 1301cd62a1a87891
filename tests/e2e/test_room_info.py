"""The room-info panel from the chat header: who is in a group (with the creator's role), a
third person invited by full Matrix ID with the result line, another member's profile with
blocking through the account's ignored users, a sender's profile card from the timeline, and
leaving the group after a confirmation."""
import halvion_e2e as e2e


class RoomInfo(e2e.TestCase):
    def open_info(self, app, me, peer, room_name):
        room = peer.create_room(name=room_name, invite=[me.user_id], topic="Where we meet")
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        panel = app.find(role="panel", name=room_name)
        panel.find(role="push button", name="Group Info").click()
        app.find(role="heading", name=room_name)
        return room

    def test_members_invite_and_profile(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        third = self.hs.register("third", display_name="Tia Third")
        app, me = self.signed_in_app()
        room_name = e2e.unique("Info")
        room = self.open_info(app, me, peer, room_name)
        app.find(role="label", name="2 members")
        app.find(role="label", name="Where we meet")
        # The creator is the group's admin; the user is marked as such.
        app.find(role="push button", pattern=r"^Pat Peer, Admin$")
        app.find(role="push button", pattern=r"\(you\)")
        app.screenshot("room-info")

        # A third person by full ID, with a reason.
        app.find(role="push button", name="Invite Members").click()
        field = app.find(role="text", contains="@user:server")
        field.type(third.user_id)
        app.find(role="push button", contains=third.user_id)
        app.find(role="text", name="Invitation reason (optional)").type("Come along")
        app.find(role="push button", name="Invite", predicate=lambda e: e.enabled).click()
        app.find(role="alert", name="Invitation sent successfully")
        app.screenshot("invite-sent")
        peer.wait_for_membership(room, third.user_id, "invite")
        self.assertEqual(peer.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.member/%s"
                                      % (peer.q(room), peer.q(third.user_id))).get("reason"), "Come along")

        # Back in the info panel the invitation is listed; the peer's profile blocks and unblocks.
        app.find(role="push button", name="Back").click()
        app.find(role="push button", pattern=r"Invited$")
        app.find(role="push button", pattern=r"^Pat Peer, Admin$").click()
        app.find(role="heading", name="Pat Peer")
        app.find(role="label", name="Admin (PL: 100)")
        app.screenshot("user-profile")
        app.find(role="push button", name="Block User").click()
        app.find(role="push button", name="Unblock User")
        ignored = me.request("GET", "/_matrix/client/v3/user/%s/account_data/m.ignored_user_list" % me.q(me.user_id))
        self.assertIn(peer.user_id, ignored.get("ignored_users", {}))
        app.find(role="push button", name="Unblock User").click()
        app.find(role="push button", name="Block User")
        ignored = me.request("GET", "/_matrix/client/v3/user/%s/account_data/m.ignored_user_list" % me.q(me.user_id))
        self.assertNotIn(peer.user_id, ignored.get("ignored_users", {}))

    def test_profile_card_of_a_sender(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room_name = e2e.unique("Card")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        said = e2e.unique("Hello from Pat")
        peer.send_text(room, said)
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        panel = e2e.open_group(app, room_name)
        item = app.find(role="list item", contains=said, root=app.find(role="list", name="Messages", root=panel))
        item.find(role="push button", name="Pat Peer").click()

        card = app.find(role="dialog", name="User Profile")
        card.find(role="label", name="Pat Peer")
        card.find(role="label", name=peer.user_id)
        card.find(role="label", name="Admin")
        app.screenshot("profile-card")
        # Blocking from the card goes to the account's ignored users; the button follows.
        card.find(role="push button", name="Block User").click()
        card.find(role="push button", name="Unblock")
        e2e.wait_until(lambda: peer.user_id in e2e.account_data(me, "m.ignored_user_list").get("ignored_users", {}),
                       what="the peer among the ignored users")
        card.find(role="push button", name="Unblock").click()
        card.find(role="push button", name="Block User")
        # "More" opens the full profile and removes the card.
        card.find(role="push button", name="More").click()
        app.find(role="label", name="Admin (PL: 100)")
        app.wait_gone(role="dialog", name="User Profile")

        # In a group, "Send Message" opens the new-message form; closing the card removes it.
        app.find(role="push button", name="Close").click()
        panel = e2e.open_group(app, room_name)
        item = app.find(role="list item", contains=said, root=app.find(role="list", name="Messages", root=panel))
        item.find(role="push button", name="Pat Peer").click()
        app.find(role="dialog", name="User Profile").find(role="push button", name="Send Message").click()
        app.find(role="text", name="User ID")
        app.wait_gone(role="dialog", name="User Profile")

    def test_leave_after_confirmation(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room_name = e2e.unique("Leave")
        room = self.open_info(app, me, peer, room_name)
        # The row is below the fold: the keyboard brings it into view.
        app.tab_to(lambda e: e.role == "push button" and e.name == "Leave Group", limit=30)
        e2e.press("Return")
        dialog = app.find(role="dialog", name="Leave %s?" % room_name)
        app.screenshot("leave-confirm")
        dialog.find(role="push button", name="Leave Group").click()
        peer.wait_for_membership(room, me.user_id, "leave")
        app.wait_gone(role="heading", name=room_name)


if __name__ == "__main__":
    e2e.main()
