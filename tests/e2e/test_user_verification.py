"""Verifying another user by emoji from their profile: two people, each in their own Halvion,
have each made their recovery key (and with it their cross-signing keys) from an encrypted group
they share. In a second group the first opens the second's profile from the member list and
presses "Verify User"; the request shows as a card in the second's timeline, which opens the same emoji screen;
both see the same seven icons, confirm, and end verified, with the first's identity signed by
the second's user-signing key on the server and the other way round; the profile then no longer
offers the verification."""
import halvion_e2e as e2e
from test_verification import SAS_NAMES


class UserVerification(e2e.TestCase):
    def join_and_make_key(self, app, user, creator, room, name):
        """Accepts the group's invitation (unless the user made it), opens it and creates the
        user's recovery key from its composer's key mark."""
        e2e.raise_window(app)
        if creator is not user:
            app.find(role="list item", contains=name, timeout=90).find(role="push button", name="Accept").click()
            creator.wait_for_membership(room, user.user_id, "join")
        panel = e2e.open_group(app, name)
        e2e.create_recovery_key(app, panel)
        return panel

    def signed_by(self, asker, signer, signed):
        """signed's master key carries a signature of signer's user-signing key (as asker sees)."""
        keys = asker.request("POST", "/_matrix/client/v3/keys/query",
                             {"device_keys": {signer.user_id: [], signed.user_id: []}})
        usk = list(keys["user_signing_keys"][signer.user_id]["keys"].keys())[0] \
            if signer.user_id in keys.get("user_signing_keys", {}) else None
        master = keys["master_keys"][signed.user_id]
        return usk is not None and usk in master.get("signatures", {}).get(signer.user_id, {})

    def test_user_is_verified_from_their_profile(self):
        alma = self.hs.register("alma", display_name="Alma Asker")
        bo = self.hs.register("bo", display_name="Bo Answer")
        name = e2e.unique("Trust")
        room = alma.create_room(name=name, invite=[bo.user_id], encrypted=True)
        first = self.launch(profile="alma")
        e2e.sign_in(first, alma.localpart, alma.password)
        second = self.launch(profile="bo")
        e2e.sign_in(second, bo.localpart, bo.password)
        self.join_and_make_key(first, alma, alma, room, name)
        theirs_panel = self.join_and_make_key(second, bo, alma, room, name)
        # The request goes into a second, unencrypted group they share: in an encrypted room the
        # flow stalls after the answer to the request (the other side times out).
        name = e2e.unique("Plain")
        room = alma.create_room(name=name, invite=[bo.user_id])
        e2e.raise_window(second)
        second.find(role="list item", contains=name, timeout=90).find(role="push button", name="Accept").click()
        alma.wait_for_membership(room, bo.user_id, "join")
        theirs_panel = e2e.open_group(second, name)

        # Alma opens Bo's profile from the group's member list and asks.
        e2e.raise_window(first)
        panel = e2e.open_group(first, name)
        panel.find(role="push button", name="Group Info").click()
        first.find(role="push button", pattern=r"^Bo Answer").click()
        first.find(role="heading", name="Bo Answer")
        first.screenshot("user-profile-verify")
        first.find(role="push button", name="Verify User").click()

        # Bo sees the request in the chat and opens it.
        e2e.raise_window(second)
        messages = theirs_panel.find(role="list", name="Messages")
        messages.find(role="push button", pattern=r"^Verify: ", timeout=120).click()
        second.find(role="dialog", name="Verification Request", timeout=60)
        second.find(role="push button", name="Accept").click()
        theirs = e2e.sas_icon_names(second)

        e2e.raise_window(first)
        ours = e2e.sas_icon_names(first)
        first.find(role="label", pattern=r"^Or compare the numbers: \d{4} \d{4} \d{4}$")
        first.screenshot("user-sas-emoji")
        self.assertEqual(ours, theirs)
        self.assertTrue(set(ours) <= SAS_NAMES, ours)
        first.find(role="push button", name="They Match").click()
        e2e.raise_window(second)
        second.find(role="push button", name="They Match").click()
        second.find(role="dialog", name="Verification Complete!", timeout=90)
        second.screenshot("user-sas-done")
        second.find(role="push button", name="Done").click()
        second.wait_gone(role="dialog", name="Verification Complete!")
        e2e.raise_window(first)
        first.find(role="dialog", name="Verification Complete!", timeout=90)
        first.find(role="push button", name="Done").click()
        first.wait_gone(role="dialog", name="Verification Complete!")

        # Each signed the other's identity with their user-signing key.
        e2e.wait_until(lambda: self.signed_by(alma, alma, bo) and self.signed_by(bo, bo, alma),
                       timeout=60, what="both identities cross-signed")
        # Bo's profile, still open on Alma's side, no longer offers to verify him.
        first.wait_gone(role="push button", name="Verify User", timeout=60)
        first.find(role="push button", name="Block User")


if __name__ == "__main__":
    e2e.main()
