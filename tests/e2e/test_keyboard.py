"""A conversation by keyboard alone: into the messages, between them, their menu, a reply, back
to the composer."""
import halvion_e2e as e2e


def is_message(e):
    return e.role == "list item" and e.parent is not None and e.parent.name == "Messages"


class Keyboard(e2e.TestCase):
    def test_reply_to_a_message_by_keyboard(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        name = e2e.unique("Keys")
        room = peer.create_room(name=name, invite=[me.user_id])
        me.join(room)
        older = "Older question " + e2e.unique("q")
        older_id = peer.send_text(room, older)
        newer = "Newer remark " + e2e.unique("r")
        peer.send_text(room, newer)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, name)
        panel.find(role="list", name="Messages").find(role="list item", contains=newer)
        field = e2e.composer(panel).focus()

        # Shift+Tab from the composer reaches the messages, at the newest one; Up goes back.
        row = app.tab_to(is_message, backwards=True, what="a message")
        self.assertTrue(row.name.endswith(newer), row.name)
        e2e.press("Up")
        e2e.wait_until(lambda: app.focused_element().name.endswith(older),
                       what="Up to move to the older message", on_timeout=app.describe_focus)

        # The Menu key opens its menu with the first entry, Reply, focused.
        e2e.press("Menu")
        reply = app.find(role="popup menu", name="Message actions").find(role="menu item", name="Reply")
        e2e.wait_until(lambda: reply.focused, what="Reply to have the focus", on_timeout=app.describe_focus)
        e2e.press("Return")
        e2e.wait_until(lambda: field.focused, what="the composer to take the focus for the reply",
                       on_timeout=app.describe_focus)
        answer = "By keyboard " + e2e.unique("a")
        e2e.type_text(answer)
        e2e.press("Return")
        ev = peer.wait_for_event(room, lambda ev: ev.get("sender") == me.user_id
                                 and answer in ev.get("content", {}).get("body", ""), what="the reply")
        self.assertEqual(ev["content"]["m.relates_to"]["m.in_reply_to"]["event_id"], older_id)

        # Escape in the messages hands the focus back to the composer.
        app.tab_to(is_message, backwards=True, what="a message")
        e2e.press("Escape")
        e2e.wait_until(lambda: field.focused, what="Escape to return to the composer",
                       on_timeout=app.describe_focus)
