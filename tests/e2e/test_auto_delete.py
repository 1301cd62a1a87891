"""Auto-delete and delete all as a group's admin uses them: the chat header's button opens the
auto-delete panel, choosing 7 days stores the room's setting (the other member sees the state
event) and leaves a notice row in the timeline; the panel then shows who set it and offers the
manual run. Delete all, from the group's info after its confirmation, redacts both people's
messages for everyone and leaves a notice with the count."""
import re

import halvion_e2e as e2e

SEVEN_DAYS = 604800


def is_redacted(ev):
    return "redacted_because" in ev.get("unsigned", {}) or not ev.get("content")


class AutoDelete(e2e.TestCase):
    def test_set_seven_days_then_delete_all(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        app, me = self.signed_in_app()
        room_name = e2e.unique("Tidy")
        # The user made the group, so they may redact (and manage deletion).
        room = me.create_room(name=room_name, invite=[peer.user_id])
        peer.join(room)
        said = [peer.send_text(room, "from Pat " + e2e.unique("m")), me.send_text(room, "from me " + e2e.unique("m"))]
        panel = e2e.open_group(app, room_name)

        panel.find(role="push button", name="Auto-delete Messages").click()
        app.find(role="heading", name="Delete messages older than")
        off = app.find(role="radio button", name="Off")
        self.assertTrue(off.checked, "a room without the setting shows Off")
        app.find(role="radio button", name="7 days").click()
        app.find(role="label", pattern=r"^Auto-delete is on\. Set by %s" % re.escape(me.user_id))
        e2e.wait_until(lambda: app.find(role="radio button", name="7 days").checked, what="7 days to be the chosen interval")
        app.find(role="push button", name="Delete old messages now")
        app.screenshot("auto-delete-panel")
        setting = peer.request("GET", "/_matrix/client/v3/rooms/%s/state/halvion.room.auto_delete/" % peer.q(room))
        self.assertEqual(setting.get("max_age"), SEVEN_DAYS)
        self.assertTrue(setting.get("enabled"))
        self.assertEqual(setting.get("enabled_by"), me.user_id)
        notice = peer.wait_for_event(room, lambda ev: "halvion.auto_delete_notice" in ev.get("content", {}),
                                     what="the auto-delete notice")
        self.assertIn("7_days", notice["content"]["body"])
        self.assertEqual(notice["content"]["msgtype"], "m.notice")

        # Back in the conversation the notice is a system row.
        app.find(role="push button", name="Close").click()
        messages = app.find(role="list", name="Messages", root=e2e.open_group(app, room_name))
        app.find(role="list item", pattern=r"enabled auto-delete$", root=messages)

        # Delete all from the group's info, after the confirmation.
        app.find(role="push button", name="Group Info").click()
        app.tab_to(lambda e: e.role == "push button" and e.name == "Delete all messages", limit=30)
        e2e.press("Return")
        app.find(role="dialog", name="Delete all messages?")
        app.screenshot("delete-all-confirm")
        app.find(role="push button", name="Delete all").click()
        for event_id in said:
            e2e.wait_until(lambda: is_redacted(peer.event(room, event_id)), what="message %s to be redacted" % event_id)
        done = peer.wait_for_event(room, lambda ev: "halvion.delete_all_notice" in ev.get("content", {}),
                                   what="the delete-all notice")
        self.assertEqual(done["content"]["halvion.delete_all_notice"]["deleted_count"], 2)
        self.assertEqual(done["content"]["halvion.delete_all_notice"]["deleted_by"], me.user_id)
        # The notice about auto-delete is the program's own and stays.
        self.assertFalse(is_redacted(peer.event(room, notice["event_id"])))


if __name__ == "__main__":
    e2e.main()
