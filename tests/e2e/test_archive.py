"""Pins and the archive through the room context menu: a group pinned from its row's menu leads
the list and is pinned in the account data; the keyboard opens the same menu; a group archived
from the menu leaves the list, is muted on the server and is found in the archive view of the
chats section, from where it can be unarchived."""
import halvion_e2e as e2e

ARCHIVE_TYPE = "halvion.chats.archive"


def row_names(app, list_name):
    rows = app.find(role="list", name=list_name).find_all(role="list item")
    return [r.name for r in rows if r.showing]


class Archive(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.peer = self.hs.register("peer", display_name="Pat Peer")
        self.me = self.hs.register("me")
        self.rooms = {}
        for name in ("Older crew", "Newer crew"):
            room = self.peer.create_room(name=name, invite=[self.me.user_id, "@nobody:localhost"])
            self.me.join(room)
            self.peer.send_text(room, "hello from " + name)
            self.rooms[name] = room

    def open_menu(self, app, name):
        groups = app.find(role="list", name="My Groups")
        app.find(role="list item", pattern=e2e.counted(name), root=groups).right_click()
        return app.find(role="popup menu", name="Chat actions")

    def test_pin_from_the_menu_and_the_keyboard(self):
        app, _ = self.launch_as(self.me)
        e2e.open_section(app, "Groups")
        menu = self.open_menu(app, "Older crew")
        for item in ("Mark as Read", "Mute", "Pin", "Archive", "Leave Chat"):
            menu.find(role="menu item", name=item)
        app.screenshot("room-context-menu")
        menu.find(role="menu item", name="Pin").click()
        e2e.wait_until(lambda: row_names(app, "My Groups")[:1] and row_names(app, "My Groups")[0].startswith("Older crew"),
                       what="the pinned group first")
        row = app.find(role="list item", pattern=e2e.counted("Older crew"))
        self.assertIn("Pinned", row.description)
        e2e.wait_until(lambda: self.rooms["Older crew"] in e2e.account_data(self.me, ARCHIVE_TYPE).get("pinnedRoomIds", []),
                       what="the pin in the account data")
        # Shift+F10 on the row the keyboard is on opens the same menu, now offering Unpin.
        app.find(role="text", name="Search").click()
        e2e.press("Down")
        e2e.press("shift+F10")
        menu = app.find(role="popup menu", name="Chat actions")
        menu.find(role="menu item", name="Unpin")
        e2e.press("Escape")
        app.wait_gone(role="popup menu", name="Chat actions")

    def test_archive_from_the_menu_and_find_it_in_the_archive(self):
        app, _ = self.launch_as(self.me)
        e2e.open_section(app, "Groups")
        self.open_menu(app, "Newer crew").find(role="menu item", name="Archive").click()
        app.wait_gone(role="list item", pattern=e2e.counted("Newer crew"), root=app.find(role="list", name="My Groups"))
        room = self.rooms["Newer crew"]
        e2e.wait_until(lambda: room in e2e.account_data(self.me, ARCHIVE_TYPE).get("archivedRoomIds", []),
                       what="the archive in the account data")
        # Archiving mutes: the room rule is on the server.
        e2e.wait_until(lambda: any(r.get("rule_id") == room and "dont_notify" in r.get("actions", [])
                                   for r in self.me.request("GET", "/_matrix/client/v3/pushrules/")
                                   .get("global", {}).get("room", [])),
                       what="the mute rule")
        # The chats section shows the archive entry; it opens the archive with the group in it.
        e2e.open_section(app, "Chats")
        app.find(role="push button", name="Archive").click()
        app.find(role="heading", name="Archive")
        archived = app.find(role="list", name="Archive")
        app.find(role="list item", pattern=e2e.counted("Newer crew"), root=archived)
        app.screenshot("archive-view")
        # Unarchived from the archive's own menu, it returns to the groups.
        app.find(role="list item", pattern=e2e.counted("Newer crew"), root=archived).right_click()
        app.find(role="popup menu", name="Chat actions").find(role="menu item", name="Unarchive").click()
        e2e.open_section(app, "Groups")
        app.find(role="list item", pattern=e2e.counted("Newer crew"), root=app.find(role="list", name="My Groups"))

    def launch_as(self, user):
        app = self.launch()
        e2e.sign_in(app, user.localpart, user.password)
        return app, user


if __name__ == "__main__":
    e2e.main()
