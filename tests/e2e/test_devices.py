"""The devices page, reached from the account menu: this device apart, another device of the
account with its name and trust, and signing that device out: the server first wants the
password, a wrong one says "Incorrect password", the right one removes the device. The security
panel shows where the account's encryption stands and leads to the same page."""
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

        page.find(role="push button", name="Log out device Spare laptop").click()
        dialog = app.find(role="dialog", name="Log out device")
        self.assertIn('"Spare laptop"', dialog.description)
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
        app.wait_gone(role="check box", contains="Spare laptop", timeout=60)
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


if __name__ == "__main__":
    e2e.main()
