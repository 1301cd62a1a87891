"""Emoji: the composer's emotion picker, and reacting from the full emoji board (searching the
Unicode catalogue, a custom emoji from a room pack another client made, recent emoji)."""
import io

from PIL import Image

import halvion_e2e as e2e

COMPOSER = "Type a message..."
THUMBS_UP = "\U0001F44D"
THUMBS_DOWN = "\U0001F44E"


def png(colour):
    out = io.BytesIO()
    Image.new("RGB", (32, 32), colour).save(out, format="PNG")
    return out.getvalue()


class Emoji(e2e.TestCase):
    def message(self, app, text):
        return app.find(role="list item", contains=text, root=app.find(role="list", name="Messages"))

    def open_board(self, app, text):
        self.message(app, text).right_click()
        app.find(role="push button", name="Add reaction").click()
        return app.find(role="text", name="Search or type to react")

    def test_emotion_picker_and_emoji_board(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room_name = e2e.unique("Emoji")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        parrot = peer.upload(png((230, 80, 40)), "image/png", "parrot.png")
        peer.set_state(room, "im.ponies.room_emotes", {
            "pack": {"display_name": "Lab pack"},
            "images": {"parrot": {"url": parrot, "body": "Party parrot"},
                       "broken": {"url": "mxc://not a server/x"}},
        })
        text = "Pick one " + e2e.unique("m")
        asked = peer.send_text(room, text)
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.accept_and_open_group(app, me, peer, room, room_name)

        # The composer's emotion picker puts the shortcode at the caret; sending turns it into the emoji.
        field = panel.find(role="text", name=COMPOSER)
        field.type("ok ")
        panel.find(role="push button", name="Emotions").click()
        form = app.find(role="form", name="Emotions")
        app.screenshot("emotion-picker")
        form.find(role="push button", name="Agree").click()
        app.wait_gone(role="form", name="Emotions")
        e2e.wait_until(lambda: field.text.endswith(":agree:"), what="the shortcode in the composer")
        e2e.press("Return")
        sent = peer.wait_for_event(room, lambda ev: ev.get("sender") == me.user_id and ev["type"] == "m.room.message",
                                   what="the message with the emotion")
        self.assertEqual(sent["content"]["body"], "ok " + THUMBS_UP)

        # Search the board by label; a space in the query changes nothing.
        search = self.open_board(app, text)
        search.type("thumbs do")
        down = app.find(role="push button", name="thumbs down emoji")
        app.screenshot("emoji-board-search")
        down.click()
        reaction = peer.wait_for_event(room, lambda ev: ev["type"] == "m.reaction" and ev["sender"] == me.user_id,
                                       what="the reaction from the board")
        self.assertEqual(reaction["content"]["m.relates_to"],
                         {"rel_type": "m.annotation", "event_id": asked, "key": THUMBS_DOWN})
        app.wait_gone(role="text", name="Search or type to react")

        # The board again: the recent emoji come first, the room's pack shows without its broken image.
        self.open_board(app, text)
        recent = app.find(role="push button", name="thumbs down emoji")
        custom = app.find(role="push button", name="Party parrot emoji")
        self.assertLess(recent.extents()[1], custom.extents()[1])
        app.screenshot("emoji-board")
        custom.click()
        custom_reaction = peer.wait_for_event(
            room, lambda ev: ev["type"] == "m.reaction" and ev["sender"] == me.user_id
            and ev["content"]["m.relates_to"]["key"] == parrot, what="the custom emoji reaction")
        self.assertEqual(custom_reaction["content"]["m.relates_to"]["event_id"], asked)
        # The recent list is the account's, on the server.
        def first_recent():
            try:
                data = me.request("GET", "/_matrix/client/v3/user/%s/account_data/io.element.recent_emoji" % me.q(me.user_id))
            except e2e.MatrixError:
                return None
            entries = data.get("recent_emoji") or [[None]]
            return entries[0][0]
        e2e.wait_until(lambda: first_recent() == THUMBS_DOWN, what="the recent emoji in account data")

        # Escape closes the board.
        self.open_board(app, text)
        e2e.press("Escape")
        app.wait_gone(role="text", name="Search or type to react")


if __name__ == "__main__":
    e2e.main()
