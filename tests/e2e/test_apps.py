"""The Apps section: the development catalogue, installing a sample app (kept in the account's
data) and running it in its own page after its bundle verified."""
import os
import subprocess
import urllib.parse

import halvion_e2e as e2e

APPSTORE = os.path.join(e2e.SOURCE_DIR, "scripts", "appstore")


def drawn_in(name, area, rgb):
    """Whether the app's page shows text of that colour in the area (its views are not in the
    accessibility tree)."""
    shot = e2e.screenshot(name)
    return sum(1 for p in e2e.pixels(shot, area) if all(abs(p[i] - rgb[i]) < 30 for i in range(3))) > 50


GREEN = (22, 163, 74)
RED = (220, 38, 38)


class Apps(e2e.TestCase):
    def setUp(self):
        super().setUp()
        store_dir = os.path.join(e2e.artifacts_dir(), "appstore")
        self.store_url = subprocess.check_output([APPSTORE, "start", "--dir", store_dir], text=True).strip()
        self.addCleanup(subprocess.call, [APPSTORE, "stop", "--dir", store_dir])
        self.me = self.hs.register("apps")

    def installed_content(self):
        return self.account_data("halvion.sys.installed_apps")

    def installed_apps(self):
        return self.installed_content().get("apps", {})

    def account_data(self, kind):
        path = "/_matrix/client/v3/user/%s/account_data/%s" % (urllib.parse.quote(self.me.user_id), kind)
        try:
            return self.me.request("GET", path)
        except e2e.MatrixError:
            return {}

    def test_install_and_run_a_sample_app(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Apps")
        catalogue = app.find(role="list", name="Apps")
        app.find(role="list item", contains="Hello", root=catalogue)
        app.find(role="list item", contains="Counter", root=catalogue)
        e2e.screenshot("apps-catalogue")

        app.find(role="push button", name="Install Hello").click()
        dialog = app.find(role="dialog", name="Install App")
        app.find(role="label", name="No permissions requested", root=dialog)
        app.find(role="push button", name="Install", root=dialog).click()
        app.find(role="push button", name="Open Hello")
        e2e.wait_until(lambda: "halvion.hello" in self.installed_apps(), what="the install in account data")

        # Kept in the user's list, where it can be pinned.
        mine = app.find(role="list", name="My Apps")
        app.find(role="push button", name="Pin Hello", root=mine).click()
        app.find(role="push button", name="Unpin Hello", root=mine)
        e2e.wait_until(lambda: self.installed_content().get("pinnedAppIds") == ["halvion.hello"],
                       what="the pin in account data")

        # The search asks the catalogue.
        app.find(role="text", name="Search apps...").type("counts")
        app.wait_gone(role="list item", contains="Hello", root=catalogue)
        app.find(role="list item", contains="Counter", root=catalogue)
        app.find(role="text", name="Search apps...").type("")
        app.find(role="list item", contains="Hello", root=catalogue)

        app.find(role="push button", name="Open Hello").click()
        # Shown once the app's own view, inside its page, reported that it rendered: its bundle
        # verified and its script ran.
        app.find(role="label", name="Hello, Verified", timeout=e2e.START_TIMEOUT)
        page = app.find(role="push button", name="Close").extents()
        shot = e2e.screenshot("apps-running")
        # The app's text is drawn in its page, below the header.
        self.assertGreater(e2e.distinct_colours(shot, (450, page[1] + 60, 500, 120)), 2)

        app.find(role="push button", name="Close").click()
        app.wait_gone(role="label", name="Hello, Verified")

        app.find(role="push button", name="Uninstall Hello").click()
        app.find(role="push button", name="Install Hello")
        e2e.wait_until(lambda: "halvion.hello" not in self.installed_apps(), what="the uninstall in account data")

    def test_react_sample_runs_on_the_host_library(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Apps")
        app.find(role="push button", name="Install Counter").click()
        app.find(role="push button", name="Install", root=app.find(role="dialog", name="Install App")).click()
        e2e.wait_until(lambda: "halvion.counter" in self.installed_apps(), what="the install in account data")
        app.find(role="push button", name="Open Counter").click()
        # The header shows once the React view inside the app's page committed.
        app.find(role="label", name="Counter, Verified", timeout=e2e.START_TIMEOUT)
        heading = app.find(role="heading", name="Counter").extents()
        close = app.find(role="push button", name="Close").extents()
        # The page's content is not in the accessibility tree: the sample lays out its button at
        # the top left of its page and its count below it, so the test knows where both are.
        left, top = heading[0] - 16, close[1] - 8 + 48
        count_row = (left + 16, top + 60, 240, 40)

        def drawn():
            shot = e2e.screenshot("apps-react-sample-before")
            return shot if e2e.distinct_colours(shot, count_row) > 2 else None
        before = e2e.wait_until(drawn, what="the count to be drawn")
        e2e.click_at(left + 50, top + 34)
        e2e.xdotool("mousemove", "--sync", left + 600, top + 400)
        # The view re-rendered through the host's React: the count's row is drawn anew.
        e2e.wait_until(lambda: e2e.pixels(e2e.screenshot("apps-react-sample"), count_row) != e2e.pixels(before, count_row),
                       what="the count to change")

    def test_first_party_apps_archive_and_webapps(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        # A new account gets the first-party apps once, at its first sync.
        e2e.wait_until(lambda: self.account_data("halvion.sys.bootstrap_version").get("version") == 1,
                       what="the seeding flag")
        self.assertEqual(sorted(self.installed_apps()),
                         ["halvion.ai", "halvion.browser", "halvion.store", "halvion.tor"])
        e2e.open_section(app, "Apps")
        mine = app.find(role="list", name="My Apps")
        app.find(role="push button", name="Browser", root=mine)

        # Archived apps leave the list and come back from the archive.
        app.find(role="push button", name="Archive Tor", root=mine).click()
        e2e.wait_until(lambda: self.installed_content().get("archivedAppIds") == ["halvion.tor"],
                       what="the archive in account data")
        app.wait_gone(role="push button", name="Tor", root=mine)
        app.find(role="push button", name="1 app in archive").click()
        app.find(role="push button", name="Unarchive Tor").click()
        app.find(role="push button", name="Tor", root=mine)
        e2e.wait_until(lambda: self.installed_content().get("archivedAppIds") == [], what="the unarchive")

        # Pinned apps can be put in another order.
        app.find(role="push button", name="Pin Browser", root=mine).click()
        app.find(role="push button", name="Pin AI", root=mine).click()
        app.find(role="push button", name="Move AI earlier", root=mine).click()
        e2e.wait_until(lambda: self.installed_content().get("pinnedAppIds") == ["halvion.ai", "halvion.browser"],
                       what="the new pinned order")

        # WebApps: the gateway's community list, installed into the account, shown framed.
        app.find(role="page tab", name="WebApps").click()
        community = app.find(role="list", name="WebApps")
        app.find(role="list item", contains="Pin Board", root=community)
        app.find(role="list item", contains="Unit Converter", root=community)
        app.find(role="push button", name="Install Pin Board").click()
        e2e.wait_until(lambda: "wa-pin-board" in self.account_data("halvion.sys.installed_webapps").get("webapps", {}),
                       what="the WebApp in account data")
        app.find(role="push button", name="Open Pin Board").click()
        app.find(role="label", name="Pin Board, Privacy Protected", timeout=e2e.START_TIMEOUT)
        heading = app.find(role="heading", name="Pin Board").extents()
        frame = (heading[0] + 8, heading[1] + 50, 300, 120)
        # The stand-in page is light: its text on it shows that the frame loaded.
        e2e.wait_until(lambda: e2e.distinct_colours(e2e.screenshot("webapps-open"), frame) > 2,
                       what="the WebApp's page")
        app.find(role="push button", name="Minimize").click()
        app.find(role="push button", name="Show Pin Board").click()
        app.find(role="label", name="Pin Board, Privacy Protected")
        app.find(role="push button", name="Close").click()
        app.wait_gone(role="label", name="Pin Board, Privacy Protected")
        app.find(role="push button", name="Uninstall Pin Board").click()
        app.find(role="push button", name="Install Pin Board")
        e2e.wait_until(lambda: "wa-pin-board" not in self.account_data("halvion.sys.installed_webapps").get("webapps", {}),
                       what="the WebApp's removal")

    def test_app_asks_for_a_permission_and_shows_the_answer(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Apps")
        # The catalogue's search brings the sample to the top of the list.
        app.find(role="text", name="Search apps...").type("gateway")
        catalogue = app.find(role="list", name="Apps")
        app.wait_gone(role="list item", contains="Counter", root=catalogue)
        app.find(role="push button", name="Install Host Tour").click()
        # The install dialog lists what the catalogue entry asks for, grouped by category.
        dialog = app.find(role="dialog", name="Install App")
        app.find(role="list", name="User", root=dialog)
        app.find(role="list item", name="Read User Profile", root=dialog)
        app.find(role="label", name="Developer: Halvion Inc", root=dialog)
        e2e.screenshot("apps-install-dialog")
        app.find(role="push button", name="Install", root=dialog).click()
        app.find(role="push button", name="Open Host Tour").click()

        # The app asks at run time for what its install did not grant.
        prompt = app.find(role="dialog", name="Permission Request", timeout=e2e.START_TIMEOUT)
        app.find(role="label", name="Gateway Access: Access authenticated Gateway API for app backends", root=prompt)
        e2e.screenshot("apps-permission-dialog")
        app.find(role="push button", name="Allow", root=prompt).click()
        app.wait_gone(role="dialog", name="Permission Request")
        header = app.find(role="heading", name="Host Tour").extents()
        area = (header[0], header[1] + header[3], 600, 400)
        # The app draws its answer in green, below the runner's header.
        e2e.wait_until(lambda: drawn_in("apps-permission-granted", area, GREEN), what="the app's answer drawn",
                       timeout=e2e.START_TIMEOUT)

        # The user withdraws it again from the runner; the install's grant is there too.
        app.find(role="push button", name="App permissions").click()
        panel = app.find(role="dialog", name="App permissions")
        self.assertTrue(app.find(role="check box", name="Read User Profile", root=panel).checked)
        gateway = app.find(role="check box", name="Gateway Access", root=panel)
        self.assertTrue(gateway.checked)
        e2e.screenshot("apps-permissions-panel")
        gateway.click()
        e2e.wait_until(lambda: not app.find(role="check box", name="Gateway Access", root=panel).checked,
                       what="the withdrawal")
        app.find(role="push button", name="Close", root=panel).click()
        app.wait_gone(role="dialog", name="App permissions")
        # Opened again, the app has to ask, and a denial is what it gets.
        app.find(role="push button", name="Close").click()
        app.find(role="push button", name="Open Host Tour").click()
        prompt = app.find(role="dialog", name="Permission Request", timeout=e2e.START_TIMEOUT)
        app.find(role="push button", name="Deny", root=prompt).click()
        app.wait_gone(role="dialog", name="Permission Request")
        e2e.wait_until(lambda: drawn_in("apps-permission-denied", area, RED), what="the app's denial drawn",
                       timeout=e2e.START_TIMEOUT)
        app.find(role="label", name="Host Tour, Verified")

    def test_app_signs_once_the_user_allows_it(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Apps")
        app.find(role="text", name="Search apps...").type("signature")
        catalogue = app.find(role="list", name="Apps")
        app.wait_gone(role="list item", contains="Counter", root=catalogue)
        app.find(role="push button", name="Install Sign Check").click()
        dialog = app.find(role="dialog", name="Install App")
        crypto = app.find(role="list", name="Crypto", root=dialog)
        app.find(role="list item", name="Sign Data", root=crypto)
        app.find(role="list item", name="Verify Signatures", root=crypto)
        app.find(role="push button", name="Install", root=dialog).click()
        app.find(role="push button", name="Open Sign Check").click()

        # Signing waits for the user: the dialog names the operation and the payload's size.
        confirm = app.find(role="dialog", name="Sign Data", timeout=e2e.START_TIMEOUT)
        app.find(role="label", name="This app is requesting to sign data with your device key.", root=confirm)
        app.find(role="label", name="Payload: 19 B", root=confirm)
        app.find(role="alert", name="This is a sensitive action. Only allow it if you trust this app.", root=confirm)
        e2e.screenshot("apps-crypto-confirmation")
        app.find(role="push button", name="Allow", root=confirm).click()
        app.wait_gone(role="dialog", name="Sign Data")
        header = app.find(role="heading", name="Sign Check").extents()
        area = (header[0], header[1] + header[3], 600, 400)

        # The app has the host check the signature against the device's key and says so in green.
        e2e.wait_until(lambda: drawn_in("apps-crypto-verified", area, GREEN), what="the verified signature drawn",
                       timeout=e2e.START_TIMEOUT)

        # The runner's panel lists the app's permissions by category.
        app.find(role="push button", name="App permissions").click()
        panel = app.find(role="dialog", name="App permissions")
        app.find(role="heading", name="Crypto", root=panel)
        self.assertTrue(app.find(role="check box", name="Sign Data", root=panel).checked)
        e2e.screenshot("apps-permissions-panel-crypto")
        app.find(role="push button", name="Close", root=panel).click()
        app.wait_gone(role="dialog", name="App permissions")

        # Asked again on the next run, and a denial is what the app gets: nothing is signed.
        app.find(role="push button", name="Close").click()
        app.find(role="push button", name="Open Sign Check").click()
        confirm = app.find(role="dialog", name="Sign Data", timeout=e2e.START_TIMEOUT)
        app.find(role="push button", name="Deny", root=confirm).click()
        app.wait_gone(role="dialog", name="Sign Data")
        e2e.wait_until(lambda: drawn_in("apps-crypto-denied", area, RED), what="the app's denial drawn",
                       timeout=e2e.START_TIMEOUT)


if __name__ == "__main__":
    e2e.main()
