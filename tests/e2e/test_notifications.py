"""Desktop notifications for messages in rooms the user is not looking at."""
import halvion_e2e as e2e


class Notifications(e2e.TestCase):
    def test_message_in_another_room_is_notified(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        open_name, other_name = e2e.unique("Open room"), e2e.unique("Quiet room")
        open_room = peer.create_room(name=open_name, invite=[me.user_id])
        other_room = peer.create_room(name=other_name, invite=[me.user_id])
        for name in (open_name, other_name):
            app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(open_room, me.user_id)
        peer.wait_for_membership(other_room, me.user_id)
        e2e.open_section(app, "Groups")
        app.find(role="list item", pattern=e2e.counted(open_name), root=app.find(role="list", name="My Groups")).click()
        app.find(role="panel", name=open_name).find(role="text", name="Type a message...")

        # A message in the open room while the window is in front: no notification.
        peer.send_text(open_room, "seen already")
        # A message elsewhere: one, titled with that room and naming the sender.
        peer.send_text(other_room, "over here")
        shown = self.notifications.wait_for(lambda n: n["summary"] == other_name,
                                            what="a notification for " + other_name)
        self.assertIn("Pat Peer", shown["body"])
        self.assertIn("default", shown["actions"])
        # Everything sent before a second notice for the other room has been handled by then.
        peer.send_text(other_room, "and once more")
        self.notifications.wait_for(lambda n: n["summary"] == other_name and n["id"] != shown["id"],
                                    what="a second notification for " + other_name)
        self.assertFalse(any(n["summary"] == open_name for n in self.notifications.shown()),
                         "the open room was notified: %s" % self.notifications.shown())
