"""The settings: opened from the messenger, every section shown in both themes, choices that
take effect at once and are still there after a restart, the blocked-user list, the profile
editor and signing out."""
import os

import halvion_e2e as e2e

SECTIONS = ["General", "Appearance", "Notifications and Sounds", "Privacy and Security",
            "Data and Storage", "Devices", "Security", "About"]
DARK_BG = e2e.hex_colour("#0F1115")
LIGHT_BG = e2e.hex_colour("#F3F4F6")
ACCENT_DARK = e2e.hex_colour("#4C8DFF")


def open_settings(app):
    e2e.wait_for_messenger(app)
    app.press("ctrl+comma")
    return app.find(role="heading", name="Settings")


def open_entry(app, name):
    app.find(role="push button", name=name).click()
    return app.find(role="heading", name=name)


def shoot_every_section(app, theme):
    for name in SECTIONS:
        open_entry(app, name)
        app.screenshot(theme + "-" + name.lower().replace(" ", "-"))
    app.find(role="push button", name="Edit Profile").click()
    app.find(role="heading", name="Edit Profile")
    app.screenshot(theme + "-edit-profile")


def switch(app, name):
    return app.find(role="check box", name=name)


def set_switch(app, name, on):
    control = switch(app, name)
    if control.checked != on:
        control.click()
    e2e.wait_until(lambda: switch(app, name).checked == on, what="%s to be %s" % (name, on))


def window_background(app, shot):
    # A strip of the control bar below the sections, left of every list.
    x, y, w, h = app.window().extents()
    return e2e.pixels(shot, (x + 4, y + h // 2, 4, 4))[0]


def close_to(colour, expected, tolerance=12):
    return max(abs(colour[i] - expected[i]) for i in range(3)) <= tolerance


class Settings(e2e.TestCase):
    def test_choices_apply_at_once_and_survive_a_restart(self):
        app, me = self.signed_in_app()
        open_settings(app)
        # Every section, as it first shows (dark).
        shoot_every_section(app, "dark")

        # Light theme, live.
        open_entry(app, "Appearance")
        shot = app.screenshot("before-light")
        self.assertTrue(close_to(window_background(app, shot), DARK_BG), window_background(app, shot))
        app.find(role="page tab", name="Light").click()
        e2e.wait_until(lambda: close_to(window_background(app, app.screenshot("light")), LIGHT_BG),
                       what="the light theme")
        shoot_every_section(app, "light")

        # Zoom: the controls grow by the chosen factor.
        open_entry(app, "Appearance")
        # (The accessible extents of a scaled item keep its unscaled size; its place scales.)
        wx, wy = app.window().extents()[:2]
        left = app.find(role="heading", name="Settings").extents()[0] - wx
        app.find(role="page tab", name="125%").click()
        e2e.wait_until(lambda: app.find(role="heading", name="Settings").extents()[0] - wx >= left * 1.2,
                       what="the page zoom")
        app.screenshot("zoomed")

        open_entry(app, "General")
        set_switch(app, "Send on Enter", False)
        open_entry(app, "Notifications and Sounds")
        set_switch(app, "Notification sound", False)
        set_switch(app, "Message preview", False)

        app.stop()
        app.start()
        open_settings(app)
        shot = app.screenshot("after-restart")
        self.assertTrue(close_to(window_background(app, shot), LIGHT_BG), window_background(app, shot))
        open_entry(app, "Appearance")
        self.assertTrue(app.find(role="page tab", name="125%").has_state("selected"))
        self.assertTrue(app.find(role="page tab", name="Light").has_state("selected"))
        open_entry(app, "General")
        self.assertFalse(switch(app, "Send on Enter").checked)
        self.assertTrue(switch(app, "Show typing indicator").checked)
        open_entry(app, "Notifications and Sounds")
        self.assertFalse(switch(app, "Notification sound").checked)
        self.assertFalse(switch(app, "Message preview").checked)
        self.assertTrue(switch(app, "Enable notifications").checked)

    def test_send_on_enter_preview_and_sound_take_effect(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        here, other = e2e.unique("Here"), e2e.unique("Elsewhere")
        here_room = peer.create_room(name=here, invite=[me.user_id])
        other_room = peer.create_room(name=other, invite=[me.user_id])
        for name in (here, other):
            app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(here_room, me.user_id)
        peer.wait_for_membership(other_room, me.user_id)

        open_settings(app)
        open_entry(app, "General")
        set_switch(app, "Send on Enter", False)
        open_entry(app, "Notifications and Sounds")
        set_switch(app, "Notification sound", False)
        set_switch(app, "Message preview", False)
        # The invitations rang before: only what is logged from here on counts.
        sounds_off_at = os.path.getsize(app.log_path)

        def sounds_since(offset):
            with open(app.log_path, errors="replace") as f:
                f.seek(offset)
                return f.read().count("notification sound")

        panel = e2e.open_group(app, here)
        field = e2e.composer(panel)
        field.type("first line")
        # Enter is a new line now; Shift+Enter sends.
        e2e.press("Return")
        e2e.type_text("second line")
        e2e.press("shift+Return")
        peer.wait_for_message(here_room, "first line\nsecond line")

        peer.send_text(other_room, "secret words")
        shown = self.notifications.wait_for(lambda n: n["summary"] == other, what="a notification for " + other)
        self.assertNotIn("Pat Peer", shown["body"])
        self.assertNotIn("secret words", shown["body"])
        # It names the icon and desktop entry the program installs.
        self.assertEqual(shown["icon"], "halvion.desktop")
        self.assertEqual(shown["hints"].get("desktop-entry"), "halvion.desktop")
        self.assertEqual(sounds_since(sounds_off_at), 0)

        # Preview and sound back on: the next notice names the sender and a sound plays.
        open_settings(app)
        open_entry(app, "Notifications and Sounds")
        set_switch(app, "Notification sound", True)
        set_switch(app, "Message preview", True)
        sounds_on_at = os.path.getsize(app.log_path)
        e2e.open_group(app, here)
        peer.send_text(other_room, "again")
        self.notifications.wait_for(lambda n: n["summary"] == other and "Pat Peer" in n["body"],
                                    what="a notification naming the sender")
        e2e.wait_until(lambda: sounds_since(sounds_on_at) > 0, what="the notification sound")

    def test_blocked_users_profile_and_sign_out(self):
        app, me = self.signed_in_app()
        blocked = self.hs.register("pest")
        me.request("PUT", "/_matrix/client/v3/user/%s/account_data/m.ignored_user_list" % me.q(me.user_id),
                   {"ignored_users": {blocked.user_id: {}}})
        open_settings(app)
        open_entry(app, "Privacy and Security")
        app.find(role="heading", name="Blocked Users (1)")
        app.find(role="push button", name="Unblock " + blocked.user_id).click()
        app.find(role="heading", name="Blocked Users")
        app.find(name="No blocked users")
        content = me.request("GET", "/_matrix/client/v3/user/%s/account_data/m.ignored_user_list" % me.q(me.user_id))
        self.assertEqual(content.get("ignored_users"), {})

        # The profile editor: Save is off until the name changes, then sets it on the server.
        app.find(role="push button", name="Edit Profile").click()
        save = app.find(role="push button", name="Save")
        # (Drawn disabled: no accent fill. The bus keeps reporting the button enabled.)
        e2e.wait_until(lambda: e2e.colour_box(app.screenshot("profile"), save.extents(), ACCENT_DARK, 20) is None,
                       what="Save to be off while the name is unchanged")
        app.find(role="text", name="Display Name").type("Renamed Person")
        app.find(role="push button", name="Save", predicate=lambda e: e.enabled).click()
        e2e.wait_until(lambda: me.request("GET", "/_matrix/client/v3/profile/%s" % me.q(me.user_id))
                       .get("displayname") == "Renamed Person", what="the new display name")
        app.find(role="push button", name="Edit Profile", predicate=lambda e: "Renamed Person" in e.description)

        # Signing out from the settings: asked first, then back at the sign-in screen.
        devices = {d["device_id"] for d in me.devices()}
        app.find(role="push button", name="Log Out").click()
        app.find(role="dialog", name="Log out?")
        app.screenshot("logout-confirm")
        app.find(role="push button", name="Log out").click()
        app.find(role="text", name="Username, Matrix ID or email", timeout=e2e.START_TIMEOUT)
        e2e.wait_until(lambda: len({d["device_id"] for d in me.devices()}) < len(devices),
                       what="the server to drop the app's device")


if __name__ == "__main__":
    e2e.main()
