"""Text typed but not sent stays with its room: across room changes and across restarts."""
import halvion_e2e as e2e


class Drafts(e2e.TestCase):
    def test_unsent_text_stays_with_its_room(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        first, second = e2e.unique("Drafts"), e2e.unique("Elsewhere")
        rooms = {}
        for name in (first, second):
            rooms[name] = peer.create_room(name=name, invite=[me.user_id])
            me.join(rooms[name])
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)

        draft = "half a thought " + e2e.unique("d")
        e2e.composer(e2e.open_group(app, first)).type(draft)
        # Another room has its own, empty, field.
        other = e2e.composer(e2e.open_group(app, second))
        e2e.wait_until(lambda: other.text == "", what="an empty composer in the other room",
                       on_timeout=lambda: "it holds %r" % other.text)
        field = e2e.composer(e2e.open_group(app, first))
        e2e.wait_until(lambda: field.text == draft, what="the draft back in its room",
                       on_timeout=lambda: "it holds %r" % field.text)

        # Leaving the room stores the draft; a new start of the app finds it.
        e2e.open_group(app, second)
        app.stop()
        app.start()
        e2e.wait_for_messenger(app)
        field = e2e.composer(e2e.open_group(app, first))
        e2e.wait_until(lambda: field.text == draft, what="the draft after a restart",
                       on_timeout=lambda: "it holds %r" % field.text)
        self.assertFalse(any(ev.get("content", {}).get("body") == draft for ev in peer.messages(rooms[first])),
                         "the draft was sent")
