"""Acting on messages through their menu: reply, edit, react, delete; creating and answering a poll."""
import halvion_e2e as e2e

COMPOSER = "Type a message..."
THUMBS_UP = "\U0001F44D"
FIRE = "\U0001F525"


class MessageActions(e2e.TestCase):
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
        panel = e2e.accept_and_open_group(app, me, peer, room, room_name)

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


def is_chip(key):
    return lambda e: e.role == "push button" and e.name.startswith(key + " ")


class Reactions(e2e.TestCase):
    def test_reaction_chips_by_keyboard(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        name = e2e.unique("Chips")
        room = peer.create_room(name=name, invite=[me.user_id])
        me.join(room)
        said = "Good news " + e2e.unique("n")
        said_id = peer.send_text(room, said)
        peer.react(room, said_id, THUMBS_UP)
        peer.react(room, said_id, "\U0001F389")
        me.react(room, said_id, FIRE)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, name)
        row = panel.find(role="list", name="Messages").find(role="list item", contains=said)
        e2e.wait_until(lambda: "%s 1" % THUMBS_UP in row.name, what="the reactions in the message's name")
        e2e.composer(panel).focus()

        # From the message, Tab goes on to its chips; Left goes to the first one.
        app.tab_to(lambda e: e.role == "list item" and said in e.name, backwards=True, what="the message")
        app.tab_to(lambda e: is_chip(THUMBS_UP)(e) or is_chip("\U0001F389")(e), what="a reaction chip")
        e2e.press("Right", "Left")
        e2e.wait_until(lambda: app.focused_element().name == THUMBS_UP + " 1",
                       what="Left to reach the first chip", on_timeout=app.describe_focus)
        app.screenshot("reaction-chip-focused")

        # Space adds the user's reaction, and the focus stays on the chip as its count grows.
        e2e.press("space")
        mine = peer.wait_for_event(room, lambda ev: ev["type"] == "m.reaction" and ev["sender"] == me.user_id
                                   and ev["content"]["m.relates_to"]["key"] == THUMBS_UP,
                                   what="the reaction from the keyboard")
        self.assertEqual(mine["content"]["m.relates_to"],
                         {"rel_type": "m.annotation", "event_id": said_id, "key": THUMBS_UP})
        e2e.wait_until(lambda: app.focused_element().name == THUMBS_UP + " 2",
                       what="the focused chip to count two", on_timeout=app.describe_focus)
        self.assertTrue(app.focused_element().checked)

        # Enter takes it back.
        e2e.press("Return")
        peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.redaction" and
                            ev.get("redacts", ev.get("content", {}).get("redacts")) == mine["event_id"],
                            what="the reaction taken back")
        e2e.wait_until(lambda: app.focused_element().name == THUMBS_UP + " 1",
                       what="the focused chip to count one again", on_timeout=app.describe_focus)

        # The user's own reaction, alone on its key: taken back, its chip goes and the focus
        # returns to the message.
        e2e.press("Right", "Right")
        e2e.wait_until(lambda: app.focused_element().name == FIRE + " 1",
                       what="Right to reach the last chip", on_timeout=app.describe_focus)
        self.assertTrue(app.focused_element().checked)
        e2e.press("space")
        e2e.wait_until(lambda: app.focused_element().role == "list item" and said in app.focused_element().name,
                       what="the focus back on the message", on_timeout=app.describe_focus)
        self.assertNotIn(FIRE, app.focused_element().name)


class Polls(e2e.TestCase):
    def test_votes_after_the_end_do_not_count(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        late = self.hs.register("late", display_name="Lou Late")
        me = self.hs.register("me")
        name = e2e.unique("Poll end")
        room = peer.create_room(name=name, invite=[me.user_id, late.user_id])
        me.join(room)
        late.join(room)
        question = "Lunch? " + e2e.unique("q")
        answers = [{"id": "yes", "org.matrix.msc1767.text": "Yes"}, {"id": "no", "org.matrix.msc1767.text": "No"}]
        poll = peer.send_event(room, "org.matrix.msc3381.poll.start", {
            "org.matrix.msc1767.text": "Poll: " + question,
            "org.matrix.msc3381.poll.start": {
                "question": {"org.matrix.msc1767.text": question}, "kind": "org.matrix.msc3381.poll.disclosed",
                "max_selections": 1, "answers": answers}})
        reference = {"rel_type": "m.reference", "event_id": poll}
        peer.send_event(room, "org.matrix.msc3381.poll.response",
                        {"m.relates_to": reference, "org.matrix.msc3381.poll.response": {"answers": ["yes"]}})
        peer.send_event(room, "org.matrix.msc3381.poll.end",
                        {"m.relates_to": reference, "org.matrix.msc3381.poll.end": {},
                         "org.matrix.msc1767.text": "The poll has ended."})
        late.send_event(room, "org.matrix.msc3381.poll.response",
                        {"m.relates_to": reference, "org.matrix.msc3381.poll.response": {"answers": ["no"]}})
        after = "After the poll " + e2e.unique("a")
        peer.send_text(room, after)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        messages = e2e.open_group(app, name).find(role="list", name="Messages")
        messages.find(role="list item", contains=after)
        row = messages.find(role="list item", contains=question)
        e2e.wait_until(lambda: "Poll ended" in row.name, what="the poll to show as ended")
        self.assertIn("1 vote", row.name)
        self.assertNotIn("2 votes", row.name)
        app.screenshot("poll-ended")


class FailedMessages(e2e.TestCase):
    def set_send_level(self, peer, room, level):
        levels = peer.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.power_levels/" % peer.q(room))
        levels["events_default"] = level
        peer.set_state(room, "m.room.power_levels", levels)

    def test_failed_message_is_retried_and_deleted(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        name = e2e.unique("Refused")
        room = peer.create_room(name=name, invite=[me.user_id])
        me.join(room)
        peer.send_text(room, "Moderated for now")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, name)
        messages = panel.find(role="list", name="Messages")
        messages.find(role="list item", contains="Moderated for now")
        # Only moderators may post: the server refuses the user's messages.
        self.set_send_level(peer, room, 50)
        field = e2e.composer(panel)
        first, second = "First try " + e2e.unique("f"), "Second try " + e2e.unique("s")
        for text in (first, second):
            field.type(text)
            e2e.press("Return")
            row = messages.find(role="list item", contains=text)
            e2e.wait_until(lambda: "not sent" in row.name, what="%r to show as not sent" % text)
        app.screenshot("failed-message")

        # The second (its text was given back to the field) by mouse: its Retry, once the user
        # may post again. The text leaves the field, so that it does not go out twice.
        self.assertEqual(field.text, second)
        self.set_send_level(peer, room, 0)
        messages.find(role="list item", contains=second).find(role="push button", name="Retry").click()
        peer.wait_for_message(room, second, sender=me.user_id)
        e2e.wait_until(lambda: field.text == "", what="the retried text to leave the field",
                       on_timeout=lambda: "the field holds %r" % field.text)
        e2e.wait_until(lambda: not any(s in messages.find(role="list item", contains=second).name
                                       for s in ("not sent", "sending")), what="the second to show as sent")

        # The first by keyboard: into the messages, its menu, Delete. The focus comes back to the
        # row it was on (the second, once the mouse had used the list); the failed message is
        # the newest row, as queued messages follow the room's events.
        field.focus()
        app.tab_to(lambda e: e.role == "list item" and (first in e.name or second in e.name), backwards=True,
                   what="the messages")
        if first not in app.focused_element().name:
            e2e.press("Down")
        e2e.wait_until(lambda: first in app.focused_element().name, what="the failed message to have the focus",
                       on_timeout=app.describe_focus)
        e2e.press("Menu")
        menu = app.find(role="popup menu", name="Message actions")
        menu.find(role="menu item", name="Retry")
        delete = menu.find(role="menu item", name="Delete")
        e2e.press("Down", "Down")
        e2e.wait_until(lambda: delete.focused, what="Delete to have the focus", on_timeout=app.describe_focus)
        e2e.press("Return")
        app.wait_gone(role="list item", contains=first, root=messages)
        self.assertFalse(any(ev.get("content", {}).get("body") == first for ev in peer.messages(room)))


if __name__ == "__main__":
    e2e.main()
