"""The recovery key: on the first computer the user generates a new key from the key mark of an
encrypted group ("Forgot your key? Create a new one") and reads it off the dialog; on a second
computer the same account cannot read the old messages until the key is entered in the form the
decryption note opens. A mistyped key is refused with its text."""
import re

import halvion_e2e as e2e


class RecoveryKey(e2e.TestCase):
    def test_new_device_reads_old_messages_after_entering_the_key(self):
        peer = self.hs.register("peer", display_name="Pat Peer")
        first, me = self.signed_in_app()
        name = e2e.unique("Vault")
        room = peer.create_room(name=name, invite=[me.user_id], encrypted=True)
        first.find(role="list item", contains=name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        panel = e2e.open_group(first, name)
        early = "Written before the key " + e2e.unique("m")
        e2e.composer(panel).type(early)
        e2e.press("Return")
        messages = panel.find(role="list", name="Messages")
        messages.find(role="list item", pattern=r".*: " + re.escape(early) + "$")

        # Generate a key from the composer's key mark.
        panel.find(role="push button", name="Recovery key").click()
        first.find(role="push button", name="Forgot your key? Create a new one").click()
        first.find(role="dialog", name="Generate New Recovery Key")
        first.screenshot("recovery-key-reset")
        first.find(role="push button", name="Generate new key").click()
        first.find(role="dialog", name="Your New Recovery Key", timeout=120)
        key = first.find(role="label", pattern=r"^Halvion-[1-9A-HJ-NP-Za-km-z]+$").name
        first.screenshot("recovery-key-new")
        first.find(role="push button", name="Done").click()
        first.wait_gone(role="dialog", name="Your New Recovery Key")
        late = "Written after the key " + e2e.unique("m")
        e2e.composer(panel).type(late)
        e2e.press("Return")
        messages.find(role="list item", pattern=r".*: " + re.escape(late) + "$")
        first.stop()

        second = self.launch(profile="second")
        e2e.sign_in(second, me.localpart, me.password)
        panel = e2e.open_group(second, name)
        note = second.find(role="alert", contains="Enter your recovery key", timeout=60)
        note.find(role="push button", name="Enter recovery key").click()
        form = second.find(role="form", name="Recovery key")
        field = second.find(role="text", name="Halvion-...", root=form)
        # One character changed: the parity check refuses it.
        wrong = key[:12] + ("a" if key[12] != "a" else "b") + key[13:]
        field.type(wrong)
        e2e.press("Return")
        second.find(role="text", name="Halvion-...", root=form,
                    predicate=lambda e: e.description == "Invalid recovery key format", timeout=60)
        second.screenshot("recovery-key-wrong")
        # The standard grouped form works as well as the prefixed one.
        compact = key[len("Halvion-"):]
        field.type(" ".join(compact[i:i + 4] for i in range(0, len(compact), 4)))
        second.find(role="push button", name="Verify", root=form, predicate=lambda e: e.enabled).click()
        second.wait_gone(role="form", name="Recovery key", timeout=120)
        messages = panel.find(role="list", name="Messages")
        messages.find(role="list item", pattern=r".*: " + re.escape(early) + "$", timeout=60)
        messages.find(role="list item", pattern=r".*: " + re.escape(late) + "$", timeout=60)
        second.screenshot("recovery-key-restored")


if __name__ == "__main__":
    e2e.main()
