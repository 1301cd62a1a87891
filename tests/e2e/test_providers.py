"""Provider apps extend the client without being opened: the Dice sample, installed from the
development catalogue, runs hidden in the background and adds a Roll Dice button to the chat
header, which toggles its compact panel above the timeline, and an entry in the navigation rail
that opens it full screen; a new start of the messenger brings them back by itself, and removing
the app takes them away."""
import halvion_e2e as e2e

DICE_ORANGE = (0xE0, 0x82, 0x3D)


class Providers(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.store_url = self.dev_appstore()
        self.me = self.hs.register("providers")

    def launch_with_store(self):
        return self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})

    def test_provider_header_button_and_compact_panel(self):
        room_name = e2e.unique("Dice room")
        self.me.create_room(name=room_name)
        app = self.launch_with_store()
        e2e.sign_in(app, self.me.localpart, self.me.password)
        chat = e2e.open_group(app, room_name)
        self.assertFalse(app.exists(role="push button", name="Roll Dice", root=chat))

        e2e.open_section(app, "Apps")
        e2e.store_card(app, "Dice", "Dice")
        app.find(role="push button", name="Install Dice").click()
        dialog = app.find(role="dialog", name="Install App")
        app.find(role="list item", name="Inline Panel", root=dialog)
        app.find(role="push button", name="Install", root=dialog).click()
        app.find(role="push button", name="Open Dice")

        # Never opened: its hidden instance registered the header button.
        chat = e2e.open_group(app, room_name)
        button = app.find(role="push button", name="Roll Dice", root=chat, timeout=e2e.START_TIMEOUT)
        e2e.screenshot("provider-header-button")

        # The button opens the compact panel, where the app's inline view rolls the die.
        button.click()
        panel = app.find(role="panel", name="Roll Dice", root=chat)
        box = panel.extents()

        def die_drawn():
            shot = e2e.screenshot("provider-compact-panel")
            return shot if e2e.colour_box(shot, box, DICE_ORANGE) else None
        e2e.wait_until(die_drawn, what="the app's die in the compact panel", timeout=e2e.START_TIMEOUT)
        # The same button closes it again.
        button.click()
        app.wait_gone(role="panel", name="Roll Dice", root=chat)

        # Its navigation_menu and full-screen view put it in the rail; there it opens full screen.
        rail = e2e.wait_for_messenger(app)
        app.find(role="push button", name="Dice", root=rail).click()
        full = app.find(role="panel", name="Dice")
        area = full.extents()
        e2e.wait_until(lambda: e2e.colour_box(e2e.screenshot("provider-full-screen"), area, DICE_ORANGE),
                       what="the app's full-screen view", timeout=e2e.START_TIMEOUT)
        self.assertTrue(app.find(role="push button", name="Dice", root=rail).has_state("selected"))

        # A new start: the installed provider starts in the background by itself.
        app.stop()
        app.start()
        e2e.wait_for_messenger(app)
        chat = e2e.open_group(app, room_name)
        app.find(role="push button", name="Roll Dice", root=chat, timeout=e2e.START_TIMEOUT)

        # Removing the app takes its button away.
        e2e.open_section(app, "Apps")
        e2e.apps_tab(app, "My")
        mine = app.find(role="list", name="My Apps")
        app.find(role="list item", name="Dice", root=mine).right_click()
        app.find(role="menu item", name="Uninstall", root=app.find(role="popup menu", name="Dice")).click()
        app.wait_gone(role="list item", name="Dice", root=mine)
        chat = e2e.open_group(app, room_name)
        app.wait_gone(role="push button", name="Roll Dice", root=chat)
        app.wait_gone(role="push button", name="Dice", root=e2e.wait_for_messenger(app))


if __name__ == "__main__":
    e2e.main()
