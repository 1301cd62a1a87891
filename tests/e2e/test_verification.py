"""Device verification by emoji between two running Halvions of one account: the first computer
creates the account's recovery key (and with it the cross-signing keys); the second one, just
signed in, is asked to verify itself, asks the first, which accepts; both show the same seven
icons with their names, the user confirms on both, and the server then holds the first
device's cross-signature of the second; the first sends the secrets, and the second reads a
message from before it signed in. A mismatch on either side cancels on both."""
import re

import halvion_e2e as e2e

SAS_NAMES = {
    "Dog", "Cat", "Lion", "Horse", "Unicorn", "Pig", "Elephant", "Rabbit", "Panda", "Rooster",
    "Penguin", "Turtle", "Fish", "Octopus", "Butterfly", "Flower", "Tree", "Cactus", "Mushroom",
    "Globe", "Moon", "Cloud", "Fire", "Banana", "Apple", "Strawberry", "Corn", "Pizza", "Cake",
    "Heart", "Smiley", "Robot", "Hat", "Glasses", "Spanner", "Santa", "Thumbs Up", "Umbrella",
    "Hourglass", "Clock", "Gift", "Light Bulb", "Book", "Pencil", "Paperclip", "Scissors", "Lock",
    "Key", "Hammer", "Telephone", "Flag", "Train", "Bicycle", "Aeroplane", "Rocket", "Trophy",
    "Ball", "Guitar", "Trumpet", "Bell", "Anchor", "Headphones", "Folder", "Pin",
}


class DeviceVerification(e2e.TestCase):
    def create_key(self, app, me):
        """Creates the account's recovery key (and cross-signing keys) from an encrypted group."""
        peer = self.hs.register("peer", display_name="Pat Peer")
        name = e2e.unique("Vault")
        room = peer.create_room(name=name, invite=[me.user_id], encrypted=True)
        app.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        panel = e2e.open_group(app, name)
        e2e.create_recovery_key(app, panel)
        early = "Before the second device " + e2e.unique("m")
        e2e.composer(panel).type(early)
        e2e.press("Return")
        panel.find(role="list", name="Messages").find(role="list item", pattern=r".*: " + re.escape(early) + "$")
        return name, early

    def second_device_asks(self, me):
        second = self.launch(profile="second")
        e2e.sign_in(second, me.localpart, me.password)
        second.find(role="dialog", name="Verify this device", timeout=120)
        second.screenshot("verify-prompt")
        second.find(role="push button", name="Use another device").click()
        return second

    def test_new_device_is_verified_by_emoji(self):
        first, me = self.signed_in_app()
        name, early = self.create_key(first, me)
        second = self.second_device_asks(me)
        second.find(role="dialog", name="Device Verification", timeout=60)

        e2e.raise_window(first)
        first.find(role="dialog", name="Verification Request", timeout=90)
        first.find(role="push button", name="Accept").click()
        ours = e2e.sas_icon_names(first)
        first.find(role="label", pattern=r"^Or compare the numbers: \d{4} \d{4} \d{4}$")
        first.screenshot("sas-emoji")
        e2e.raise_window(second)
        theirs = e2e.sas_icon_names(second)
        self.assertEqual(ours, theirs)
        self.assertTrue(set(ours) <= SAS_NAMES, ours)
        second.find(role="push button", name="They Match").click()
        e2e.raise_window(first)
        first.find(role="push button", name="They Match").click()
        first.find(role="dialog", name="Verification Complete!", timeout=90)
        first.find(role="label", name="Your device has been successfully verified.")
        e2e.raise_window(second)
        second.find(role="dialog", name="Verification Complete!", timeout=90)
        second.screenshot("sas-done")
        second.find(role="push button", name="Done").click()
        second.wait_gone(role="dialog", name="Verification Complete!")

        # The server holds the second device's keys signed by the account's self-signing key.
        keys = me.request("POST", "/_matrix/client/v3/keys/query", {"device_keys": {me.user_id: []}})
        devices = keys["device_keys"][me.user_id]
        ssk = list(keys["self_signing_keys"][me.user_id]["keys"].keys())[0]
        signed = [d for d, k in devices.items() if ssk in k.get("signatures", {}).get(me.user_id, {})]
        self.assertEqual(len(signed), 2, devices.keys())

        # The first device sent its secrets: the second restores the backup by itself and reads
        # the message written before it existed.
        panel = e2e.open_group(second, name)
        panel.find(role="list", name="Messages").find(
            role="list item", pattern=r".*: " + re.escape(early) + "$", timeout=120)
        second.screenshot("sas-history-restored")

    def test_mismatch_cancels_on_both_devices(self):
        first, me = self.signed_in_app()
        self.create_key(first, me)
        second = self.second_device_asks(me)
        e2e.raise_window(first)
        first.find(role="dialog", name="Verification Request", timeout=90)
        first.find(role="push button", name="Accept").click()
        e2e.sas_icon_names(first)
        first.find(role="push button", name="Don't Match").click()
        first.find(role="dialog", name="Verification Cancelled", timeout=60)
        first.find(role="label", name="The icons did not match. Nobody was marked as trusted.")
        e2e.raise_window(second)
        second.find(role="dialog", name="Verification Cancelled", timeout=90)
        second.screenshot("sas-mismatch")
        second.find(role="push button", name="Close").click()
        second.wait_gone(role="dialog", name="Verification Cancelled")
        keys = me.request("POST", "/_matrix/client/v3/keys/query", {"device_keys": {me.user_id: []}})
        ssk = list(keys["self_signing_keys"][me.user_id]["keys"].keys())[0]
        signed = [d for d, k in keys["device_keys"][me.user_id].items()
                  if ssk in k.get("signatures", {}).get(me.user_id, {})]
        self.assertEqual(len(signed), 1)


if __name__ == "__main__":
    e2e.main()
