"""Links inside a message's text: a click on a permalink opens its room in the app, a click on
any other web address hands it to the desktop's browser."""
import time
import urllib.parse

import halvion_e2e as e2e

# Links in the light and the dark theme; permalinks show as pills of their own colour.
LINK_COLOURS = [e2e.hex_colour("#2F6FEB"), e2e.hex_colour("#4C8DFF")]
PILL_COLOURS = [e2e.hex_colour("#D6E4FF"), e2e.hex_colour("#24406E")]
# The row's picture column: its left margin and the 32 px picture.
AVATAR_COLUMN = 56


def click_link(item, colours=LINK_COLOURS):
    """Clicks the link drawn inside a message row, right of the sender's picture (whose colour
    is anyone's), in whichever theme the app shows; the close tolerance keeps the other theme's
    colour from matching the text around it."""
    item.wait_on_screen()
    x, y, w, h = item.extents()
    box = (x + AVATAR_COLUMN, y, w - AVATAR_COLUMN, h)
    shot = e2e.screenshot("link-click-%d" % (int(time.time() * 1000) % 100000))
    for colour in colours:
        point = e2e.colour_point(shot, box, colour, tolerance=10)
        if point is not None:
            e2e.click_at(*point)
            return
    raise e2e.E2EFailure("no link drawn in %r (screenshot %s)" % (item, shot))


class Links(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.hs.register("peer", display_name="Pat Peer")
        self.me = self.hs.register("me")
        self.here = e2e.unique("Links")
        self.there = e2e.unique("Target")
        self.room = self.peer.create_room(name=self.here, invite=[self.me.user_id])
        self.target = self.peer.create_room(name=self.there, invite=[self.me.user_id])
        for room in (self.room, self.target):
            self.me.join(room)

    def messages(self, app):
        return e2e.open_group(app, self.here).find(role="list", name="Messages")

    def test_permalink_opens_its_room(self):
        link = "https://matrix.to/#/" + urllib.parse.quote(self.target, safe="!:")
        said = e2e.unique("Over here")
        self.peer.send_text(self.room, "%s: %s" % (said, link),
                            html='%s: <a href="%s">the other room</a>' % (said, link))
        app = self.launch()
        e2e.sign_in(app, self.me.localpart, self.me.password)
        item = self.messages(app).find(role="list item", contains=said)
        app.screenshot("permalink-in-message")
        click_link(item, PILL_COLOURS)
        panel = app.find(role="panel", name=self.there)
        panel.find(role="heading", name=self.there)
        self.assertEqual(app.opened_urls(), [])

    def test_web_link_goes_to_the_browser(self):
        address = "https://example.org/read/" + e2e.unique("page")
        said = e2e.unique("Worth reading")
        self.peer.send_text(self.room, "%s %s" % (said, address),
                            html='%s <a href="%s">this page</a>' % (said, address))
        app = self.launch()
        e2e.sign_in(app, self.me.localpart, self.me.password)
        item = self.messages(app).find(role="list item", contains=said)
        app.screenshot("link-in-message")
        click_link(item)
        e2e.wait_until(lambda: app.opened_urls() == [address], what="the browser to be asked for the link",
                       on_timeout=lambda: "opened: %r" % (app.opened_urls(),))
        # The click opened the page and nothing else: the conversation is still this one.
        app.find(role="panel", name=self.here)
