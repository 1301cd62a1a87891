"""Signing out: the server forgets the device and the app is back at the sign-in screen."""
import halvion_e2e as e2e

USER_FIELD = "Username, Matrix ID or email"


class SignOut(e2e.TestCase):
    def app_devices(self, me, registration_devices):
        return [d["device_id"] for d in me.devices() if d["device_id"] not in registration_devices]

    def test_logout_from_the_start_up_screen(self):
        me = self.hs.register("leaver")
        before = {d["device_id"] for d in me.devices()}
        gate = self.sync_gate()
        # The first sync is held: the start-up screen, with its More menu, stays up.
        gate.hold()
        app = self.launch(homeserver_url=gate.url)
        app.find(role="text", name=USER_FIELD, timeout=e2e.START_TIMEOUT).type(me.localpart)
        app.find(role="password text").type(me.password)
        e2e.press("Return")
        more = app.find(role="push button", name="More", timeout=e2e.START_TIMEOUT)
        e2e.wait_until(lambda: gate.held > 0, what="the app's first sync")
        self.assertEqual(len(self.app_devices(me, before)), 1, "sign-in made one device")
        app.screenshot("starting")

        more.click()
        app.find(role="menu item", name="Logout").click()
        app.find(role="text", name=USER_FIELD, timeout=e2e.START_TIMEOUT)
        e2e.wait_until(lambda: not self.app_devices(me, before), what="the server to drop the app's device",
                       on_timeout=lambda: "devices: %s" % me.devices())
        self.assertFalse(app.exists(role="page tab list", name="Sections"))
        app.screenshot("signed-out")
