"""The own profile and finding people: the account menu's QR code carries the profile link
(drawn black on white), opening such a link in a message starts a direct chat with that
person, the share page shows what is shared and copies it, and the new-message form finds
people in the server's user directory by name."""
import re
import urllib.parse

import halvion_e2e as e2e
from test_links import PILL_COLOURS, LINK_COLOURS, click_link


def invited_to_another(me, peer, room):
    """A room of the user other than `room` to which the peer is invited."""
    for other in me.request("GET", "/_matrix/client/v3/joined_rooms").get("joined_rooms", []):
        if other != room and me.membership(other, peer.user_id) == "invite":
            return True
    return False


class Profile(e2e.TestCase):
    def test_qr_code_and_what_its_link_opens(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="My QR Code").click()
        dialog = app.find(role="dialog", name="My QR Code")
        code = dialog.find(role="image", name="My QR Code")
        link = code.description if hasattr(code, "description") else ""
        shot = app.screenshot("qr-code")
        x, y, w, h = code.extents()
        colours = set(e2e.pixels(shot, (x, y, w, h)))
        self.assertTrue(colours <= {(0, 0, 0), (255, 255, 255)}, "only black and white in the code")
        self.assertEqual(len(colours), 2)
        dialog.find(role="push button", name="Copy Link")
        e2e.press("Escape")
        app.wait_gone(role="dialog", name="My QR Code")

        # The peer shares their own link the same way; opening it starts a chat with them.
        base = link.rsplit("/", 1)[0] if link else None
        self.assertTrue(base, "the code's link is exposed as its description")
        self.assertEqual(link, base + "/" + urllib.parse.quote(me.user_id, safe="!'()*~"))
        peer_link = base + "/" + urllib.parse.quote(peer.user_id, safe="!'()*~")
        room_name = e2e.unique("Share")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        me.join(room)
        said = e2e.unique("Reach me")
        peer.send_text(room, "%s: %s" % (said, peer_link), html='%s: <a href="%s">Pat</a>' % (said, peer_link))
        item = e2e.open_group(app, room_name).find(role="list", name="Messages").find(role="list item", contains=said)
        click_link(item, PILL_COLOURS + LINK_COLOURS)
        app.find(role="heading", name="Pat Peer")

        e2e.wait_until(lambda: invited_to_another(me, peer, room), what="the peer's invitation to a direct chat")

    def test_share_profile_page(self):
        app, me = self.signed_in_app()
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="Share Profile").click()
        dialog = app.find(role="dialog", name="Share Profile")
        dialog.find(role="label", pattern=r"^Chat with .+ on Matrix: %s$" % re.escape(me.user_id))
        link = dialog.find(role="label", pattern=r"^https?://.+/%s$" % re.escape(urllib.parse.quote(me.user_id, safe="!'()*~")))
        app.screenshot("share-profile")
        dialog.find(role="push button", name="Copy Matrix URI").click()
        dialog.find(role="push button", name="Copied")
        # "Share" on a desktop copies the profile link.
        dialog.find(role="push button", name="Share").click()
        e2e.press("Escape")
        app.wait_gone(role="dialog", name="Share Profile")

        # What was copied is what a paste gives, here into a conversation's message field.
        room_name = e2e.unique("Paste")
        me.create_room(name=room_name)
        field = e2e.composer(e2e.open_group(app, room_name))
        field.focus()
        e2e.press("ctrl+v")
        e2e.wait_until(lambda: field.text == link.name, what="the pasted profile link")

    def test_new_message_finds_people_by_name(self):
        word = e2e.unique("Dora").replace("-", "")
        peer = self.hs.register("peer", display_name=word + " Directory")
        app, me = self.signed_in_app()
        # The directory lists people who share a room with the user.
        room = peer.create_room(name=e2e.unique("Shared"), invite=[me.user_id])
        me.join(room)
        app.find(role="push button", name="New Chat").click()
        app.find(role="menu item", name="New Message").click()
        app.find(role="text", name="User ID").type(word)
        result = app.find(role="push button", contains=peer.user_id)
        app.screenshot("directory-results")
        result.click()
        field = app.find(role="text", name="User ID")
        e2e.wait_until(lambda: field.text == peer.user_id, what="the pick to fill the field")
        app.find(role="push button", name="Start Chat", predicate=lambda e: e.enabled).click()

        e2e.wait_until(lambda: invited_to_another(me, peer, room), what="the peer's invitation")


if __name__ == "__main__":
    e2e.main()
