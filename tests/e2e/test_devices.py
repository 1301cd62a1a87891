"""The devices page, reached from the account menu: this device apart, another device of the
account with its name and trust, renaming it, and signing that device out: the server first wants the
password, a wrong one says "Incorrect password", the right one removes the device. The security
panel shows where the account's encryption stands and leads to the same page. A second device
of an account with a recovery key unlocks itself from the page's own form (the prefixed key; a
phrase is refused for a key made without one). Six other devices start folded away."""
import halvion_e2e as e2e


class DevicesPage(e2e.TestCase):
    def test_sign_out_another_device_with_the_password(self):
        app, me = self.signed_in_app()
        other = me.request("POST", "/_matrix/client/v3/login", {
            "type": "m.login.password", "identifier": {"type": "m.id.user", "user": me.localpart},
            "password": me.password, "initial_device_display_name": "Spare laptop"})
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="Devices").click()
        page = app.find(role="panel", name="Devices & Security")
        row = page.find(role="check box", contains="Spare laptop", timeout=60)
        self.assertIn("Unverified", row.name)
        app.find(contains=", This device", root=page)
        app.screenshot("devices-page")

        # A new name goes to the server and the row shows it.
        page.find(role="push button", name="Rename Spare laptop").click()
        app.find(role="text", name="Device name", root=page).type("Old laptop")
        e2e.press("Return")
        page.find(role="check box", contains="Old laptop", timeout=60)
        named = me.request("GET", "/_matrix/client/v3/devices/" + other["device_id"])
        self.assertEqual(named["display_name"], "Old laptop")

        page.find(role="push button", name="Log out device Old laptop").click()
        dialog = app.find(role="dialog", name="Log out device")
        self.assertIn('"Old laptop"', dialog.description)
        app.find(role="push button", name="Logout").click()
        app.find(role="dialog", name="Log out device",
                 predicate=lambda d: d.description == "Enter your password to confirm logout.", timeout=60)
        field = app.find(role="password text", name="Password")
        field.type("not my password")
        e2e.press("Return")
        app.find(role="label", name="Incorrect password", timeout=60)
        field.type(me.password)
        e2e.press("Return")
        app.wait_gone(role="dialog", name="Log out device", timeout=60)
        app.wait_gone(role="check box", contains="Old laptop", timeout=60)
        devices = [d["device_id"] for d in me.request("GET", "/_matrix/client/v3/devices")["devices"]]
        self.assertNotIn(other["device_id"], devices)
        # Left: the app's device and the one the account was registered with.
        self.assertEqual(len(devices), 2)

    def test_security_panel_leads_to_the_devices(self):
        app, me = self.signed_in_app()
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="Security").click()
        panel = app.find(role="panel", name="Security")
        panel.find(role="push button", name="Verify this device: Device is not verified", timeout=60)
        panel.find(role="push button", name="Recovery Key").click()
        panel.find(role="push button", name="Create key: Recovery key is not configured")
        panel.find(role="push button", name="Devices").click()
        app.screenshot("security-panel")
        panel.find(role="push button", name="Manage devices: Current device").click()
        app.find(role="panel", name="Devices & Security")


    def test_second_device_unlocks_from_the_devices_page(self):
        first, me = self.signed_in_app()
        first.find(role="push button", name="Account").click()
        first.find(role="menu item", name="Security").click()
        panel = first.find(role="panel", name="Security")
        panel.find(role="push button", name="Recovery Key").click()
        panel.find(role="push button", name="Create key: Recovery key is not configured", timeout=60).click()
        first.find(role="push button", name="Generate new key").click()
        first.find(role="dialog", name="Your New Recovery Key", timeout=120)
        key = first.find(role="label", pattern=r"^Halvion-[1-9A-HJ-NP-Za-km-z]+$").name
        first.stop()

        second = self.launch(profile="second")
        e2e.sign_in(second, me.localpart, me.password)
        second.find(role="push button", name="Account").click()
        second.find(role="menu item", name="Devices").click()
        page = second.find(role="panel", name="Devices & Security")
        status = second.find(role="panel", name="Device Not Verified", root=page, timeout=60)
        second.find(role="push button", name="Verify", root=status, timeout=60).click()
        form = second.find(role="form", name="Recovery key", root=page)
        # The phrase tab of an account whose key has no phrase.
        second.find(role="page tab", name="Passphrase", root=form).click()
        second.find(role="password text", name="Enter passphrase", root=form).type("not a phrase of this account")
        e2e.press("Return")
        second.find(role="password text", name="Enter passphrase", root=form, timeout=120,
                    predicate=lambda e: e.description == "This backup was not created with a passphrase")
        second.find(role="page tab", name="Recovery Key", root=form).click()
        field = second.find(role="text", name="EsJm XXXX XXXX XXXX...", root=form)
        field.type(key)
        second.screenshot("devices-unlock-form")
        e2e.press("Return")
        second.find(role="panel", name="Device Verified", root=page, timeout=120)
        second.screenshot("devices-unlocked")

    def test_six_other_devices_start_folded(self):
        app, me = self.signed_in_app()
        # With the device the account was registered with: six others.
        for i in range(5):
            me.request("POST", "/_matrix/client/v3/login", {
                "type": "m.login.password", "identifier": {"type": "m.id.user", "user": me.localpart},
                "password": me.password, "initial_device_display_name": "Old phone %d" % i})
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="Devices").click()
        page = app.find(role="panel", name="Devices & Security")
        page.find(role="push button", name="Expand Other Devices (6)", timeout=60).click()
        others = page.find(role="list", name="Other Devices (6)")
        app.find(role="check box", contains="Old phone 4", root=others)
        self.assertEqual(len(app.find_all(role="check box", contains="Last seen: ", root=others)), 6)
        page.find(role="push button", name="Collapse Other Devices (6)").click()
        app.wait_gone(role="list", name="Other Devices (6)")

if __name__ == "__main__":
    e2e.main()
