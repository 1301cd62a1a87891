"""Acting on messages through their menu: reply, edit, react, delete; creating and answering a poll."""
import halvion_e2e as e2e

COMPOSER = "Type a message..."
THUMBS_UP = "\U0001F44D"


class MessageActions(e2e.TestCase):
    def open_invited_room(self, app, me, peer, room, room_name):
        invite = app.find(role="list item", contains=room_name)
        invite.find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        return app.find(role="panel", name=room_name)

    def message(self, app, text):
        return app.find(role="list item", contains=text, root=app.find(role="list", name="Messages"))

    def menu_entry(self, app, row, name):
        row.right_click()
        return app.find(role="menu item", name=name)

    def test_reply_edit_react_delete_and_poll(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room_name = e2e.unique("Actions")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        question = "Coffee later? " + e2e.unique("q")
        asked = peer.send_text(room, question)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = self.open_invited_room(app, me, peer, room, room_name)

        # Reply through the menu.
        self.menu_entry(app, self.message(app, question), "Reply").click()
        answer = "Sure " + e2e.unique("a")
        panel.find(role="text", name=COMPOSER).type(answer)
        e2e.press("Return")
        reply = peer.wait_for_event(
            room, lambda ev: ev.get("sender") == me.user_id and answer in ev.get("content", {}).get("body", ""),
            what="the reply")
        self.assertEqual(reply["content"]["m.relates_to"]["m.in_reply_to"]["event_id"], asked)

        # Edit it.
        self.menu_entry(app, self.message(app, answer), "Edit").click()
        edited = answer + " at four"
        app.find(role="text", name="Edit message").type(edited)
        e2e.press("Return")
        edit = peer.wait_for_event(
            room, lambda ev: ev.get("content", {}).get("m.relates_to", {}).get("rel_type") == "m.replace",
            what="the edit")
        self.assertEqual(edit["content"]["m.new_content"]["body"], edited)
        self.assertEqual(edit["content"]["m.relates_to"]["event_id"], reply["event_id"])
        e2e.wait_until(lambda: "edited" in self.message(app, edited).name, what="the message to show as edited")

        # React from the emotion bar.
        self.message(app, question).right_click()
        app.find(role="push button", name="Agree").click()
        reaction = peer.wait_for_event(room, lambda ev: ev["type"] == "m.reaction" and ev["sender"] == me.user_id,
                                       what="the reaction")
        self.assertEqual(reaction["content"]["m.relates_to"],
                         {"rel_type": "m.annotation", "event_id": asked, "key": THUMBS_UP})

        # Delete the own message: the server redacts it and the row goes.
        self.menu_entry(app, self.message(app, edited), "Delete").click()
        peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.redaction" and ev.get("redacts", ev.get("content", {}).get("redacts")) == reply["event_id"],
                            what="the redaction")
        app.wait_gone(role="list item", contains=edited)
        app.screenshot("after-delete")

        # Create a poll from the composer and answer it.
        app.find(role="push button", name="Create poll").click()
        poll_question = "Where? " + e2e.unique("p")
        app.find(role="text", name="Question").type(poll_question)
        app.find(role="text", name="Option 1").type("Upstairs")
        app.find(role="text", name="Option 2").type("Outside")
        app.screenshot("poll-form")
        app.find(role="push button", name="Create", predicate=lambda e: e.enabled).click()
        start = peer.wait_for_event(room, lambda ev: ev["type"] == "org.matrix.msc3381.poll.start", what="the poll")
        body = start["content"]["org.matrix.msc3381.poll.start"]
        self.assertEqual(body["question"]["org.matrix.msc1767.text"], poll_question)
        self.assertEqual([a["org.matrix.msc1767.text"] for a in body["answers"]], ["Upstairs", "Outside"])
        poll_row = self.message(app, poll_question)
        poll_row.find(role="push button", name="Outside").click()
        vote = peer.wait_for_event(room, lambda ev: ev["type"] == "org.matrix.msc3381.poll.response", what="the vote")
        outside = [a["id"] for a in body["answers"] if a["org.matrix.msc1767.text"] == "Outside"]
        self.assertEqual(vote["content"]["org.matrix.msc3381.poll.response"]["answers"], outside)
        self.assertEqual(vote["content"]["m.relates_to"], {"rel_type": "m.reference", "event_id": start["event_id"]})
        e2e.wait_until(lambda: "1 vote" in self.message(app, poll_question).name, what="the vote to show")
        app.screenshot("poll-answered")


if __name__ == "__main__":
    e2e.main()
