"""The Apps section: the sidebar (the user's apps, WebApps, the store's categories, the archive)
and the main panel (the store, a running app in its own page once its bundle verified, an open
WebApp through the gateway), against the development catalogue. Installs follow the account."""
import urllib.parse

import halvion_e2e as e2e

# The stand-in WebApp page's background when it finds no way to the host.
PAGE_GREEN = (0x1E, 0x8E, 0x3E)
# The primary button of the apps' UI kit (web/app/app.css).
KIT_ACCENT = (0x3D, 0x7B, 0xFD)


def filled_with(path, box, colour):
    """Whether the page's background fills the box in colour (not a mark drawn in it)."""
    found = e2e.colour_box(path, box, colour, tolerance=16)
    return bool(found) and found[2] >= box[2] - 2 and found[3] >= box[3] - 2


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
        self.store_url = self.dev_appstore()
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

    def start(self):
        app = self.launch(env={"HALVION_DEV_STORE_URL": self.store_url, "HALVION_DEV_GATEWAY_URL": self.store_url})
        e2e.sign_in(app, self.me.localpart, self.me.password)
        e2e.open_section(app, "Apps")
        return app

    def tab(self, app, name):
        e2e.apps_tab(app, name)

    def row_menu(self, app, name, archive=False):
        rows = app.find(role="list", name="Archive" if archive else "My Apps")
        app.find(role="list item", name=name, root=rows).right_click()
        return app.find(role="popup menu", name=name)

    def install_from_store(self, app, card, name, app_id):
        """Opens the store's card, installs through the install dialog and waits for the
        account's record."""
        app.find(role="list item", name=card).click()
        app.find(role="push button", name="Install " + name).click()
        app.find(role="push button", name="Install", root=app.find(role="dialog", name="Install App")).click()
        app.find(role="push button", name="Open " + name)
        e2e.wait_until(lambda: app_id in self.installed_apps(), what="the install in account data")

    def test_browse_by_category_install_open_archive_restore_remove(self):
        app = self.start()
        # The first-party apps are seeded at the first sync; the header counts what is installed.
        e2e.wait_until(lambda: self.account_data("halvion.sys.bootstrap_version").get("version") == 1,
                       what="the seeding flag")
        app.find(role="heading", name="My Apps")
        app.find(role="label", name="4 installed")
        app.find(role="label", name="My Apps. Select an app in the left panel")
        e2e.screenshot("apps-sidebar")

        self.tab(app, "Store")
        app.find(role="label", name="Browse apps")
        categories = app.find(role="list", name="Categories")
        app.find(role="push button", name="Halvion Apps", root=categories)
        app.find(role="heading", name="Recommended for you")
        app.find(role="label", name="7 apps available")
        e2e.screenshot("apps-store")

        # A category from the sidebar: its title, "Show all" and only its apps.
        app.find(role="push button", name="Games", root=categories).click()
        app.find(role="heading", name="Games")
        app.find(role="push button", name="Show all")
        games = app.find(role="list", name="Games")
        app.find(role="list item", name="Counter, Halvion Inc", root=games)
        app.wait_gone(role="list item", name="Hello, Halvion Inc")
        e2e.screenshot("apps-store-category")

        self.install_from_store(app, "Counter, Halvion Inc", "Counter", "halvion.counter")
        app.find(role="push button", name="Open Counter").click()
        app.find(role="label", name="Counter, Verified", timeout=e2e.START_TIMEOUT)
        # Opening it counts: the last use is kept with the install.
        e2e.wait_until(lambda: self.installed_apps().get("halvion.counter", {}).get("lastUsedAt"),
                       what="the last use in account data")

        # Full screen: the same app filling the whole section, the sidebar gone.
        app.find(role="push button", name="Full screen").click()
        container = app.find(role="panel", name="Counter", timeout=e2e.START_TIMEOUT)
        app.wait_gone(role="page tab list", name="Apps")
        app.find(role="push button", name="Back", root=container)
        # The sample's full-screen view draws its button with the host's UI kit (hvsys.ui), in
        # the kit's accent, not the main view's own blue.
        top = container.extents()
        area = (top[0], top[1] + 48, 600, 300)
        e2e.wait_until(lambda: e2e.colour_box(e2e.screenshot("apps-full-screen"), area, KIT_ACCENT, tolerance=8),
                       what="the full-screen view drawn with the kit", timeout=e2e.START_TIMEOUT)
        app.find(role="push button", name="Back", root=container).click()
        app.find(role="label", name="Counter, Verified", timeout=e2e.START_TIMEOUT)

        # Archiving the only archived-to-be app makes the Archive tab appear.
        self.tab(app, "My")
        self.row_menu(app, "Counter").find(role="menu item", name="Archive").click()
        e2e.wait_until(lambda: self.installed_content().get("archivedAppIds") == ["halvion.counter"],
                       what="the archive in account data")
        app.find(role="label", name="1 app in archive")
        app.wait_gone(role="list item", name="Counter", root=app.find(role="list", name="My Apps"))
        self.tab(app, "Archive")
        app.find(role="label", name="1 archived")
        self.row_menu(app, "Counter", archive=True).find(role="menu item", name="Unarchive").click()
        e2e.wait_until(lambda: self.installed_content().get("archivedAppIds") == [], what="the unarchive")
        # The last one restored: the tab goes and the sidebar is back on My Apps.
        app.wait_gone(role="page tab", name="Archive")
        app.find(role="list item", name="Counter", root=app.find(role="list", name="My Apps"))

        self.row_menu(app, "Counter").find(role="menu item", name="Uninstall").click()
        e2e.wait_until(lambda: "halvion.counter" not in self.installed_apps(), what="the uninstall in account data")
        app.wait_gone(role="list item", name="Counter", root=app.find(role="list", name="My Apps"))
        app.find(role="label", name="4 installed")

    def test_react_sample_runs_on_the_host_library(self):
        app = self.start()
        self.tab(app, "Store")
        self.install_from_store(app, "Counter, Halvion Inc", "Counter", "halvion.counter")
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
        e2e.screenshot("apps-running")

    def test_pinned_apps_reorder_by_drag(self):
        app = self.start()
        e2e.wait_until(lambda: self.account_data("halvion.sys.bootstrap_version").get("version") == 1,
                       what="the seeding flag")
        mine = app.find(role="list", name="My Apps")
        self.row_menu(app, "Browser").find(role="menu item", name="Pin").click()
        self.row_menu(app, "AI").find(role="menu item", name="Pin").click()
        e2e.wait_until(lambda: self.installed_content().get("pinnedAppIds") == ["halvion.browser", "halvion.ai"],
                       what="the pins in account data")
        # Pinned first, in pinned order.
        rows = [r.name for r in app.find_all(role="list item", root=mine)]
        self.assertEqual(rows[:2], ["Browser", "AI"])
        # Dragging the second pinned app onto the first puts it first.
        source = app.find(role="list item", name="AI", root=mine).center()
        target = app.find(role="list item", name="Browser", root=mine).center()
        e2e.xdotool("mousemove", "--sync", source[0], source[1])
        e2e.xdotool("mousedown", "1")
        for step in range(1, 9):
            e2e.xdotool("mousemove", "--sync", source[0], source[1] + (target[1] - source[1]) * step // 8)
        e2e.xdotool("mouseup", "1")
        e2e.wait_until(lambda: self.installed_content().get("pinnedAppIds") == ["halvion.ai", "halvion.browser"],
                       what="the new pinned order")

    def test_webapp_opens_in_its_frame_without_the_host_api(self):
        app = self.start()
        self.tab(app, "Store")
        app.find(role="page tab", name="WebApps 2", root=app.find(role="page tab list", name="Halvion Store")).click()
        app.find(role="label", pattern=r"^Privacy Protected: All WebApps run in a secure sandbox")
        community = app.find(role="list", name="WebApps")
        app.find(role="list item", name="Unit Converter, bob", root=community)
        app.find(role="list item", name="Pin Board, alice", root=community).click()
        app.find(role="label", name="Website: board.example.org")
        app.find(role="push button", name="Install Pin Board").click()
        e2e.wait_until(lambda: "wa-pin-board" in self.account_data("halvion.sys.installed_webapps").get("webapps", {}),
                       what="the WebApp in account data")
        app.find(role="push button", name="Remove Pin Board")

        # Installed: the Web tab appears; its row opens the WebApp through the gateway.
        self.tab(app, "Web")
        app.find(role="label", name="1 web app")
        webapps = app.find(role="list", name="Web Apps")
        app.find(role="list item", name="Pin Board", root=webapps).click()
        header = app.find(role="label", name="Pin Board, board.example.org", timeout=e2e.START_TIMEOUT)
        app.find(role="list item", name="Pin Board, Running", root=webapps)
        box = header.extents()
        frame = (box[0] + 40, box[1] + 120, 300, 200)
        # The stand-in page turns green when it finds no way to the host (no channel, no
        # bridge, no app scheme) and red when it finds one.
        e2e.wait_until(lambda: filled_with(e2e.screenshot("webapps-open"), frame, PAGE_GREEN),
                       what="the WebApp's page without the host API", timeout=e2e.START_TIMEOUT)
        # Minimised, it keeps its page; opened again from the list it is shown as it was.
        app.find(role="push button", name="Minimize").click()
        app.wait_gone(role="label", name="Pin Board, board.example.org")
        app.find(role="label", name="Web Apps. Select a WebApp in the left panel")
        app.find(role="list item", name="Pin Board, Running", root=webapps).click()
        app.find(role="label", name="Pin Board, board.example.org")
        self.assertTrue(filled_with(e2e.screenshot("webapps-shown-again"), frame, PAGE_GREEN))
        app.find(role="push button", name="Close").click()
        app.wait_gone(role="label", name="Pin Board, board.example.org")
        app.find(role="list item", name="Pin Board", root=webapps).right_click()
        app.find(role="popup menu", name="Pin Board").find(role="menu item", name="Remove").click()
        e2e.wait_until(lambda: "wa-pin-board" not in self.account_data("halvion.sys.installed_webapps").get("webapps", {}),
                       what="the WebApp's removal")
        app.wait_gone(role="page tab", name="Web")

    def test_app_asks_for_a_permission_and_shows_the_answer(self):
        app = self.start()
        self.tab(app, "Store")
        # The store's search finds the sample by its description.
        app.find(role="text", name="Search apps...").type("gateway")
        app.find(role="heading", name='1 result for "gateway"')
        app.find(role="list item", name="Host Tour, Halvion Inc").click()
        app.find(role="list item", name="user.profile.read", root=app.find(role="list", name="Permissions"))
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
        # Opened again (from the user's apps), the app has to ask, and a denial is what it gets.
        app.find(role="push button", name="Close").click()
        app.find(role="list item", name="Host Tour", root=app.find(role="list", name="My Apps")).click()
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
        self.tab(app, "Store")
        app.find(role="text", name="Search apps...").type("signature")
        app.find(role="list item", name="Sign Check, Halvion Inc").click()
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
        app.find(role="list item", name="Sign Check", root=app.find(role="list", name="My Apps")).click()
        confirm = app.find(role="dialog", name="Sign Data", timeout=e2e.START_TIMEOUT)
        app.find(role="push button", name="Deny", root=confirm).click()
        app.wait_gone(role="dialog", name="Sign Data")
        e2e.wait_until(lambda: drawn_in("apps-crypto-denied", area, RED), what="the app's denial drawn",
                       timeout=e2e.START_TIMEOUT)


if __name__ == "__main__":
    e2e.main()
