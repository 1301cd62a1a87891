"""Threads: thread replies stay out of the message list and count on their root; "Reply in
thread" opens the thread's conversation, whose composer sends a thread reply; the threads
list of the room shows the thread with its counts, read once it was open; the summary under
the root opens the thread as well."""
import halvion_e2e as e2e


class Threads(e2e.TestCase):
    def test_reply_in_thread_and_threads_list(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room_name = e2e.unique("Threads")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        question = "Release plan? " + e2e.unique("q")
        root = peer.send_text(room, question)
        for body in ("Friday works", "Monday is safer"):
            peer.send_event(room, "m.room.message", {
                "msgtype": "m.text", "body": body,
                "m.relates_to": {"rel_type": "m.thread", "event_id": root, "is_falling_back": True,
                                 "m.in_reply_to": {"event_id": root}}})
        peer.send_text(room, "Lunch anyone?")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        messages = app.find(role="list", name="Messages")
        app.find(role="list item", contains="Lunch anyone?", root=messages)

        # The replies are not rows of the main timeline; the root counts them.
        self.assertFalse(app.exists(role="list item", contains="Monday is safer", root=messages))
        app.find(role="push button", name="2 replies")

        # Reply in thread from the message menu.
        app.find(role="list item", contains=question, root=messages).right_click()
        app.find(role="menu item", name="Reply in thread").click()
        thread = app.find(role="list", name="Thread")
        app.find(role="list item", contains="Monday is safer", root=thread)
        app.find(role="list item", contains="Thread start", root=thread)
        app.find(role="text", name="Reply in thread...").type("Friday then")
        e2e.press("Return")
        sent = peer.wait_for_event(room, lambda ev: ev.get("sender") == me.user_id and ev["type"] == "m.room.message",
                                   what="the thread reply")
        relation = sent["content"]["m.relates_to"]
        self.assertEqual(relation["rel_type"], "m.thread")
        self.assertEqual(relation["event_id"], root)
        self.assertEqual(sent["content"]["body"], "Friday then")
        app.find(role="list item", contains="Friday then", root=thread)
        app.screenshot("thread-conversation")

        # Back to the list of the room's threads: the thread with three replies, two people.
        app.find(role="push button", name="Back to threads").click()
        item = app.find(role="list item", contains="Release plan?", root=app.find(role="list", name="Threads"))
        e2e.wait_until(lambda: "3 replies" in item.refresh().name, what="the reply count in the list")
        self.assertNotIn("New", item.name)  # read while it was open
        app.screenshot("threads-list")
        # Read, the thread is not among the unread ones.
        app.find(role="push button", name="All Threads").click()
        app.find(role="menu item", name="Unread").click()
        app.find(role="label", name="No threads found")
        app.find(role="push button", name="Unread").click()
        app.find(role="menu item", name="All Threads").click()
        app.find(role="list item", contains="Release plan?", root=app.find(role="list", name="Threads"))
        # The header button closes the view; the message list is back without the thread replies,
        # and the root's summary counts the new one.
        app.find(role="push button", name="Threads").click()
        app.wait_gone(role="text", name="Reply in thread...")
        messages = app.find(role="list", name="Messages")
        summary = app.find(role="push button", name="3 replies")
        self.assertFalse(app.exists(role="list item", contains="Friday then", root=messages))
        self.assertFalse(app.exists(role="list item", contains="Monday is safer", root=messages))
        # The summary opens the thread too.
        summary.click()
        app.find(role="list item", contains="Friday then", root=app.find(role="list", name="Thread"))
        e2e.press("Escape")
        app.find(role="list", name="Threads")

    def test_thread_reply_notification_opens_its_thread(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        reading, busy = e2e.unique("Reading room"), e2e.unique("Thread room")
        rooms = [peer.create_room(name=name, invite=[me.user_id]) for name in (reading, busy)]
        for name in (reading, busy):
            app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        for room in rooms:
            peer.wait_for_membership(room, me.user_id)
        root = peer.send_text(rooms[1], "Who brings snacks?")
        e2e.open_group(app, reading)
        peer.send_event(rooms[1], "m.room.message", {
            "msgtype": "m.text", "body": "I will",
            "m.relates_to": {"rel_type": "m.thread", "event_id": root, "is_falling_back": True,
                             "m.in_reply_to": {"event_id": root}}})
        shown = self.notifications.wait_for(lambda n: n["summary"] == busy, what="a notification for " + busy)
        self.notifications.click(shown["id"])
        app.find(role="panel", name=busy).find(role="heading", name=busy)
        thread = app.find(role="list", name="Thread")
        app.find(role="list item", contains="I will", root=thread)
        app.find(role="list item", contains="Who brings snacks?", root=thread)


if __name__ == "__main__":
    e2e.main()
