"""Formatted messages from another person: drawn from their HTML, and a hostile body at the event
size limit neither hangs the app nor hides the messages after it."""
import halvion_e2e as e2e

COMPOSER = "Type a message..."


class FormattedText(e2e.TestCase):
    def test_formatted_and_hostile_bodies(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room_name = e2e.unique("Markup")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        peer.send_text(room, "hello", html="<p>hello</p>")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.accept_and_open_group(app, me, peer, room, room_name)
        if not app.find_all(role="list", name="Messages", root=panel):
            self.skipTest("the timeline does not name its messages for assistive technology yet")
        messages = app.find(role="list", name="Messages", root=panel)

        # An ordinary formatted message shows its HTML's text, not the plain fallback.
        heading = e2e.unique("Agenda")
        peer.send_text(room, "plain fallback " + heading,
                       html="<h2>%s</h2><p><b>bold</b> and <a href=\"https://example.org\">a link</a></p>" % heading)
        item = app.find(role="list item", contains=heading, root=messages)
        self.assertNotIn("plain fallback", item.name)

        # Nesting hidden behind a comment ending the old guard did not know, close to 64 KiB, then
        # an SVG link: the app stays responsive and what follows still arrives.
        storm = e2e.unique("Storm")
        peer.send_text(room, "storm fallback",
                       html="<b>%s</b><!--x--!>" % storm + "<div>" * 11000 + "deep"
                            + "<svg><a href=\"https://example.org\">svg text</a></svg>")
        after = e2e.unique("After")
        peer.send_text(room, after)
        app.find(role="list item", contains=storm, root=messages)
        app.find(role="list item", contains=after, root=messages)

        # Still answering: the user can write and send.
        reply = "Still here " + e2e.unique("m")
        composer = panel.find(role="text", name=COMPOSER)
        composer.type(reply)
        e2e.press("Return")
        peer.wait_for_message(room, reply, sender=me.user_id)
        app.screenshot("formatted")
