"""Pictures and files: a person's avatar picture shows in the lists and the timeline, and a
file sent with "Attach file" reaches the other person."""
import io
import os
import shutil
import tempfile

import halvion_e2e as e2e

COMPOSER = "Type a message..."
# Four flat quadrants: a drawn picture shows all four; initials on a colour show none of them.
QUADRANTS = [(220, 30, 30), (30, 180, 40), (40, 60, 220), (240, 200, 20)]


def quadrant_png(size=96):
    from PIL import Image
    img = Image.new("RGB", (size, size))
    half = size // 2
    for i, colour in enumerate(QUADRANTS):
        x, y = (i % 2) * half, (i // 2) * half
        img.paste(colour, (x, y, x + half, y + half))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def shows_quadrants(path, box):
    """Every quadrant colour covers a good part of box (the avatar's square on the screen)."""
    px = e2e.pixels(path, box)
    for colour in QUADRANTS:
        near = sum(1 for p in px if max(abs(p[i] - colour[i]) for i in range(3)) <= 30)
        if near < len(px) // 10:
            return False
    return True


class Media(e2e.TestCase):
    def joined_room(self, app, me, peer, room_name, **room_args):
        room = peer.create_room(name=room_name, invite=[me.user_id], **room_args)
        app.find(role="list item", contains=room_name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        row = app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups"))
        return room, row

    def test_avatar_pictures_in_the_list_and_the_timeline(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        picture = peer.upload(quadrant_png(), "image/png", filename="pat.png")
        peer.set_avatar(picture)
        app, me = self.signed_in_app()
        room_name = e2e.unique("Gallery")
        room, row = self.joined_room(app, me, peer, room_name)
        peer.set_state(room, "m.room.avatar", {"url": picture})
        peer.send_text(room, "a picture of me")

        # The room's row in the list shows the room's picture.
        avatar = row.find(role="image", name=room_name)

        def list_picture():
            return shows_quadrants(app.screenshot("list-avatar"), avatar.extents())
        e2e.wait_until(list_picture, what="the room's picture in its list row")

        # Beside the peer's message in the timeline: the peer's own picture.
        row.click()
        panel = app.find(role="panel", name=room_name)
        panel.find(role="list item", contains="a picture of me")
        sender = panel.find(role="image", name="Pat Peer")

        def timeline_picture():
            return shows_quadrants(app.screenshot("timeline-avatar"), sender.extents())
        e2e.wait_until(timeline_picture, what="the sender's picture beside the message")

    def test_attach_file_reaches_the_peer(self):
        folder = tempfile.mkdtemp(prefix="hv-e2e-attach-")
        self.addCleanup(shutil.rmtree, folder, True)
        name = e2e.unique("notes") + ".txt"
        with open(os.path.join(folder, name), "w") as f:
            f.write("the file's content\n")
        peer = self.hs.register("peer", display_name="Pat Peer")
        # The file dialog opens in the program's working folder.
        here = os.getcwd()
        os.chdir(folder)
        try:
            app, me = self.signed_in_app()
        finally:
            os.chdir(here)
        room_name = e2e.unique("Files")
        room, row = self.joined_room(app, me, peer, room_name)
        row.click()
        panel = app.find(role="panel", name=room_name)
        panel.find(role="text", name=COMPOSER)
        panel.find(role="push button", name="Attach file", predicate=lambda e: e.enabled).click()

        dialog = app.find(role="dialog", name="Attach file")
        # Qt's own file dialog (there is no desktop dialog here): its rows name the file in a label.
        dialog.find(role="label", name=name).click()
        dialog.find(role="push button", name="Open", predicate=lambda e: e.enabled).click()
        ev = peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.message"
                                 and ev["content"].get("body") == name, what="the attached file")
        self.assertEqual(ev["content"]["msgtype"], "m.file")
        self.assertTrue(ev["content"]["url"].startswith("mxc://"))
        app.screenshot("attached")

        # A file over the server's limit (Synapse's default is 50 MiB) is refused, and says so.
        huge = e2e.unique("huge") + ".bin"
        with open(os.path.join(folder, huge), "wb") as f:
            f.truncate(60 * 1024 * 1024)
        panel.find(role="push button", name="Attach file", predicate=lambda e: e.enabled).click()
        dialog = app.find(role="dialog", name="Attach file")
        dialog.find(role="label", name=huge).click()
        dialog.find(role="push button", name="Open", predicate=lambda e: e.enabled).click()
        panel.find(role="alert", contains="The file is too large (")
        app.screenshot("too-large")
        self.assertFalse(any(m["content"].get("body") == huge for m in peer.messages(room)),
                         "the file over the limit was sent")
