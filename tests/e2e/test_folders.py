"""Folders through the real screens: a folder made in the folders section, a room moved into it from the room menu's "Add to Folder", the folder opened
in the tree and in the main column, and deleted after its confirmation; the folder is in the
account data."""
import halvion_e2e as e2e

FOLDERS_TYPE = "halvion.local.folders"


class Folders(e2e.TestCase):
    def test_make_a_folder_move_a_room_in_and_open_it(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        room = peer.create_room(name="Design crew", invite=[me.user_id, "@nobody:localhost"])
        me.join(room)
        peer.send_text(room, "sketches are up")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)

        # A folder made in the folders section.
        e2e.open_section(app, "Folders")
        app.find(role="label", contains="No folders yet")
        app.find(role="push button", name="Create Folder").click()
        app.find(role="text", name="Name").type("Projects")
        app.find(role="check box", name="Work").click()
        app.find(role="push button", name="Create", predicate=lambda e: e.enabled).click()
        tree = app.find(role="tree", name="Folders")
        app.find(role="list item", name="Projects", root=tree)
        e2e.wait_until(lambda: any(f.get("name") == "Projects"
                                   for f in e2e.account_data(me, FOLDERS_TYPE).get("folders", [])),
                       what="the folder in the account data")

        # The room goes in from its menu's "Add to Folder".
        e2e.open_section(app, "Groups")
        groups = app.find(role="list", name="My Groups")
        app.find(role="list item", pattern=e2e.counted("Design crew"), root=groups).right_click()
        app.find(role="popup menu", name="Chat actions").find(role="menu item", name="Add to Folder").click()
        picker = app.find(role="popup menu", name="Add to Folder")
        app.screenshot("add-to-folder")
        picker.find(role="menu item", name="Projects").click()
        e2e.wait_until(lambda: any(room in f.get("roomIds", [])
                                   for f in e2e.account_data(me, FOLDERS_TYPE).get("folders", [])),
                       what="the room in the folder's account data")

        # Opened, the folder lists the room in the tree and in the main column.
        e2e.open_section(app, "Folders")
        tree = app.find(role="tree", name="Folders")
        app.find(role="list item", name="Projects", root=tree).click()
        app.find(role="list item", pattern=e2e.counted("Design crew"), root=tree)
        view = app.find(role="panel", name="Projects")
        app.find(role="heading", name="Projects", root=view)
        app.find(role="list item", pattern=e2e.counted("Design crew"), root=view)
        app.screenshot("folder-view")
        # The room opens from the folder.
        app.find(role="list item", pattern=e2e.counted("Design crew"), root=view).click()
        app.find(role="panel", name="Design crew")

        # Deleted after its confirmation; the room stays in the groups.
        app.find(role="list item", name="Projects", root=tree).right_click()
        app.find(role="popup menu", name="Folders").find(role="menu item", name="Delete").click()
        app.find(role="dialog", name='Delete folder "Projects"?')
        app.find(role="push button", name="Delete").click()
        app.wait_gone(role="list item", name="Projects")
        e2e.wait_until(lambda: not e2e.account_data(me, FOLDERS_TYPE).get("folders", []),
                       what="the folder gone from the account data")
        e2e.open_section(app, "Groups")
        app.find(role="list item", pattern=e2e.counted("Design crew"), root=app.find(role="list", name="My Groups"))


if __name__ == "__main__":
    e2e.main()
