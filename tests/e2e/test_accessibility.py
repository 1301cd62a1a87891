"""Named controls and the keyboard outside the message list: every control on the sign-in
screen, the messenger, the groups list and the Ctrl+K switcher has a name; Tab leaves the
composer for its buttons and Shift+Tab comes back."""
import pyatspi

import halvion_e2e as e2e

# Roles a person acts on or reads as a control.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "text", "password text",
               "entry", "list item", "menu item", "combo box", "slider", "spin button", "link",
               "page tab", "page tab list", "list", "scroll bar", "dialog", "popup menu"}


def unnamed_controls(app, root=None):
    out = []
    for acc, depth in e2e.walk((root or app).acc):
        try:
            role = acc.getRoleName()
            focusable = acc.getState().contains(pyatspi.STATE_FOCUSABLE)
            if (focusable and role in INTERACTIVE or role in INTERACTIVE and role != "list") \
                    and not (acc.name or "").strip():
                out.append("%s at depth %d" % (role, depth))
        except Exception:
            continue
    return out


class Accessibility(e2e.TestCase):
    def test_every_control_is_named(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        group = "Named " + e2e.unique("g")
        me.join(peer.create_room(name=group, invite=[me.user_id]))
        app = self.launch()
        app.find(role="text", name="Username, Matrix ID or email")
        self.assertEqual(unnamed_controls(app), [], app.dump())
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, group)
        e2e.composer(panel)
        self.assertEqual(unnamed_controls(app), [], app.dump())
        # The groups' My / Public switch is a named tab list, not an unnamed filler.
        app.find(role="page tab list", name="My Groups").find(role="page tab", name="Public")
        e2e.press("ctrl+k")
        dialog = app.find(role="dialog", name="Go to chat")
        self.assertEqual(unnamed_controls(app, dialog), [], app.dump())
        e2e.press("Escape")
        app.wait_gone(role="dialog", name="Go to chat")

    def test_every_popup_is_named(self):
        """Each popup's own frame (the first thing a screen reader meets) carries its title."""
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        group = "Popups " + e2e.unique("g")
        room = peer.create_room(name=group, invite=[me.user_id])
        me.join(room)
        said = "Look " + e2e.unique("m")
        peer.react(room, peer.send_text(room, said), "\U0001F44D")
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, group)
        row = panel.find(role="list", name="Messages").find(role="list item", contains=said)

        def check(opened, closes_with="Escape"):
            found = opened()
            self.assertEqual(unnamed_controls(app), [], app.dump())
            e2e.press(closes_with)
            return found

        check(lambda: (row.right_click(), app.find(role="popup menu", name="Message actions")))
        app.wait_gone(role="popup menu", name="Message actions")
        check(lambda: (row.right_click(), app.find(role="menu item", name="Forward").click(),
                       app.find(role="dialog", name="Forward message")))
        app.wait_gone(role="dialog", name="Forward message")
        chip = row.find(role="push button", name="\U0001F44D 1")
        check(lambda: (chip.double_click(), app.find(role="dialog", name="Reactions")))
        app.wait_gone(role="dialog", name="Reactions")
        check(lambda: (app.find(role="push button", name="New Chat").click(),
                       app.find(role="menu item", name="New Group")))
        app.wait_gone(role="menu item", name="New Group")
        app.screenshot("popups-named")

    def test_tab_leaves_the_composer(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        group = "Keys " + e2e.unique("g")
        me.join(peer.create_room(name=group, invite=[me.user_id]))
        app = self.launch()
        e2e.sign_in(app, me.localpart, me.password)
        panel = e2e.open_group(app, group)
        field = e2e.composer(panel)
        field.click()
        e2e.wait_until(lambda: field.focused, what="the composer to take the focus")
        e2e.type_text("hello")
        send = panel.find(role="push button", name="Send message")
        e2e.press("Tab")
        e2e.wait_until(lambda: send.focused, what="Tab to reach Send", on_timeout=app.describe_focus)
        self.assertEqual(field.text, "hello")
        e2e.press("shift+Tab")
        e2e.wait_until(lambda: field.focused, what="Shift+Tab to come back", on_timeout=app.describe_focus)
