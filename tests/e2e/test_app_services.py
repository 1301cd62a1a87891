"""Apps that use the Matrix account and storage, run from the Apps section: one reads the last
messages of the user's room through hvsys.matrix and keeps the newest one in its own storage,
which it shows again after the whole program was restarted; the notes app gets its encrypted
vault room before it loads, keeps the note written in it there, and finds the same room again."""
import urllib.parse

import halvion_e2e as e2e

STORED_KEY = "hvsys.halvion.digest.lastMessage"


def green_box(shot, area):
    """Pixels of the app's green "remembered" card (#16a34a) in the area."""
    return sum(1 for p in e2e.pixels(shot, area) if abs(p[0] - 22) < 30 and abs(p[1] - 163) < 30 and abs(p[2] - 74) < 30)


class AppServices(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.store_url = self.dev_appstore()

    def open_app(self, app, name, words):
        # From the user's apps: choosing one runs it.
        e2e.apps_tab(app, "My")
        app.find(role="list item", name=name, root=app.find(role="list", name="My Apps")).click()
        app.find(role="label", name=name + ", Verified", timeout=e2e.START_TIMEOUT)
        return app.find(role="heading", name=name).extents()

    def install(self, app, name, words, permissions):
        e2e.store_card(app, words, name)
        app.find(role="push button", name="Install " + name).click()
        # Installing grants what the dialog lists.
        dialog = app.find(role="dialog", name="Install App")
        for permission in permissions:
            app.find(role="list item", name=permission, root=dialog)
        app.find(role="push button", name="Install", root=dialog).click()
        app.find(role="push button", name="Open " + name)

    def open_digest(self, app):
        return self.open_app(app, "Room Digest", "remembers")

    def test_app_reads_the_last_messages_and_keeps_a_value_across_a_restart(self):
        me = self.hs.register("digest")
        room = me.create_room(name=e2e.unique("Digest"))
        newest = "Newest " + e2e.unique("m")
        for body in ("First note", "Second note", newest):
            me.send_text(room, body)
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, me.localpart, me.password)
        e2e.open_section(app, "Apps")
        self.install(app, "Room Digest", "remembers", ("List Rooms", "Read Messages", "Read Storage", "Write Storage"))

        header = self.open_digest(app)
        # The app read the room's messages through the host and stored the newest one.
        e2e.wait_until(lambda: e2e.kv_item(app, STORED_KEY) == newest, what="the app's stored value",
                       timeout=e2e.START_TIMEOUT)
        area = (header[0], header[1] + header[3], 600, 400)
        # Its first start remembers nothing yet: no green card.
        shot = e2e.screenshot("app-services-first-start")
        self.assertEqual(green_box(shot, area), 0)

        app.stop()
        app.start()
        e2e.wait_for_messenger(app)
        e2e.open_section(app, "Apps")
        header = self.open_digest(app)
        area = (header[0], header[1] + header[3], 600, 400)
        # The value from the first run comes back from the app's storage, drawn in its card.
        e2e.wait_until(lambda: green_box(e2e.screenshot("app-services-remembered"), area) > 200,
                       what="the remembered value drawn", timeout=e2e.START_TIMEOUT)
        self.assertEqual(e2e.kv_item(app, STORED_KEY), newest)

    def test_notes_app_gets_its_vault_room_and_keeps_a_note_there(self):
        me = self.hs.register("notes")
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, me.localpart, me.password)
        e2e.open_section(app, "Apps")
        self.install(app, "Notes", "vault", ("Read Messages", "Send Messages"))
        pointer_path = "/_matrix/client/v3/user/%s/account_data/hvsys.notes.vault.v1" % urllib.parse.quote(me.user_id)

        def pointer():
            try:
                return me.request("GET", pointer_path).get("roomId")
            except e2e.MatrixError:
                return None

        self.assertIsNone(pointer())
        heading = self.open_app(app, "Notes", "vault")
        close = app.find(role="push button", name="Close").extents()
        vault = e2e.wait_until(pointer, what="the vault pointer", timeout=e2e.START_TIMEOUT)
        room = urllib.parse.quote(vault)
        state = me.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.encryption/" % room)
        self.assertEqual(state.get("algorithm"), "m.megolm.v1.aes-sha2")
        self.assertEqual(me.request("GET", "/_matrix/client/v3/rooms/%s/state/m.room.name/" % room).get("name"), "Notes Vault")
        # The app draws its green card once the client knows the room; its note field is at the
        # top left of its page, like the counter sample's button.
        left, top = heading[0] - 16, close[1] - 8 + 48
        area = (left, top, 600, 200)
        e2e.wait_until(lambda: green_box(e2e.screenshot("app-services-notes"), area) > 200,
                       what="the vault ready in the notes app", timeout=e2e.START_TIMEOUT)
        e2e.click_at(left + 120, top + 34)
        note = "Remember the milk " + e2e.unique("n")
        e2e.type_text(note)
        e2e.press("Return")

        def encrypted_note():
            events = me.request("GET", "/_matrix/client/v3/rooms/%s/messages?dir=b&limit=20" % room).get("chunk", [])
            return [e for e in events if e.get("type") == "m.room.encrypted" and e.get("sender") == me.user_id]
        # The note is a message of the vault room, and the server only ever sees it encrypted.
        e2e.wait_until(encrypted_note, what="the note in the vault room", timeout=e2e.START_TIMEOUT)
        # The app shows it below its card once the sync brought it back, decrypted.
        e2e.wait_until(lambda: e2e.distinct_colours(e2e.screenshot("app-services-notes-written"), (left + 16, top + 110, 400, 50)) > 2,
                       what="the note listed in the app", timeout=e2e.START_TIMEOUT)

        # Opened again after a restart, the app finds the same vault room.
        app.stop()
        app.start()
        e2e.wait_for_messenger(app)
        e2e.open_section(app, "Apps")
        self.open_app(app, "Notes", "vault")
        e2e.wait_until(lambda: green_box(e2e.screenshot("app-services-notes-again"), area) > 200,
                       what="the vault ready again", timeout=e2e.START_TIMEOUT)
        self.assertEqual(pointer(), vault)


if __name__ == "__main__":
    e2e.main()
