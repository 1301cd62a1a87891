"""Finding a conversation: the list's search field, the Ctrl+K switcher and a notification's
click."""
import halvion_e2e as e2e


class Navigation(e2e.TestCase):
    def setUp(self):
        super().setUp()
        peer = self.hs.register("peer", display_name="Pat Peer")
        self.me = self.hs.register("me")
        self.tag = e2e.unique("x")
        self.names = ["Garden " + self.tag, "Kitchen " + self.tag, "Workshop " + self.tag]
        for name in self.names:
            self.me.join(peer.create_room(name=name, invite=[self.me.user_id]))

    def test_search_filters_the_group_list(self):
        app = self.launch()
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Groups")
        groups = app.find(role="list", name="My Groups")
        for name in self.names:
            app.find(role="list item", pattern=e2e.counted(name), root=groups)
        app.find(role="text", name="Search").type("kitch")
        app.find(role="list item", pattern=e2e.counted(self.names[1]), root=groups)
        for name in (self.names[0], self.names[2]):
            app.wait_gone(role="list item", pattern=e2e.counted(name), root=groups)
        app.find(role="list item", pattern=e2e.counted(self.names[1]), root=groups).click()
        app.find(role="panel", name=self.names[1]).find(role="heading", name=self.names[1])

    def test_switcher_opens_a_room_by_keyboard(self):
        app = self.launch()
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.press("ctrl+k")
        dialog = app.find(role="dialog", name="Go to chat")
        field = dialog.find(role="text")
        e2e.wait_until(lambda: field.focused, what="the switcher's field to take the focus")
        e2e.type_text("worksh")
        dialog.find(role="list item", contains=self.names[2])
        e2e.press("Return")
        app.find(role="panel", name=self.names[2]).find(role="heading", name=self.names[2])
        app.wait_gone(role="dialog", name="Go to chat")


class OpeningFromOutsideTheLists(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.hs.register("peer", display_name="Pat Peer")
        self.app, self.me = self.signed_in_app()

    def joined_groups(self, *names):
        rooms = [self.peer.create_room(name=name, invite=[self.me.user_id]) for name in names]
        for name in names:
            self.app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        for room in rooms:
            self.peer.wait_for_membership(room, self.me.user_id)
        return rooms

    def test_notification_click_opens_its_room(self):
        open_name, other_name = e2e.unique("Reading room"), e2e.unique("Busy room")
        _, other_room = self.joined_groups(open_name, other_name)
        e2e.open_group(self.app, open_name)
        # From the chats section, so the click has to find the room's own section.
        e2e.open_section(self.app, "Chats")
        self.peer.send_text(other_room, "look here")
        shown = self.notifications.wait_for(lambda n: n["summary"] == other_name,
                                            what="a notification for " + other_name)
        self.notifications.click(shown["id"])
        panel = self.app.find(role="panel", name=other_name)
        panel.find(role="heading", name=other_name)
        groups = self.app.find(role="list", name="My Groups")
        self.app.find(role="list item", pattern=e2e.counted(other_name), root=groups)
