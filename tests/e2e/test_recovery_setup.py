"""Creating the recovery key from the prompt a new account gets after signing in: what the key
is for, the choice of method, the phrase typed twice (too short, not matching, matching), the
key masked until revealed, Continue only once it was copied, and "Setup complete". A second
computer of the same account is then offered the restore: the warning for going on without the
history, and unlocking with the phrase. Skipping the set-up prompt is stored for that user, who
can still create a key from the devices page."""
import halvion_e2e as e2e

PHRASE = "my own long recovery phrase"


class RecoverySetup(e2e.TestCase):
    def test_prompt_creates_a_key_from_a_phrase_and_a_second_device_restores(self):
        first, me = self.signed_in_app(key_prompts=True)
        first.find(role="heading", name="Recovery Key Setup", timeout=120)
        first.screenshot("prompt-setup-info")
        first.find(role="push button", name="Create Recovery Key").click()

        # choose_method (Qt 6.4 tells assistive technology nothing of a disabled button: the
        # enabling rules are the controller's tests).
        first.find(role="heading", name="Create your recovery key")
        first.find(role="radio button", name="Enter your phrase").click()
        first.find(role="radio button", name="Enter your phrase", predicate=lambda e: e.checked)
        first.screenshot("setup-choose-method")
        first.find(role="push button", name="Continue", predicate=lambda e: e.enabled).click()

        # enter_phrase: at least 12 characters.
        first.find(role="heading", name="Enter your phrase")
        field = first.find(role="password text", name="Enter your phrase")
        field.type("elevenchars")
        first.find(role="label", name="Minimum 12 characters")
        field.type(PHRASE)
        first.screenshot("setup-enter-phrase")
        first.find(role="push button", name="Continue", predicate=lambda e: e.enabled).click()

        # confirm_phrase: a wrong letter shows the mismatch, the same phrase the match.
        first.find(role="heading", name="Confirm your phrase")
        confirm = first.find(role="password text", name="Enter the phrase again")
        confirm.type(PHRASE[:6] + "X")
        first.find(role="alert", name="Phrases do not match")
        first.screenshot("setup-confirm-mismatch")
        confirm.type(PHRASE)
        first.find(role="label", name="Phrases match")
        first.screenshot("setup-confirm-match")
        first.find(role="push button", name="Continue", predicate=lambda e: e.enabled).click()

        # generating, then show_key: masked until revealed; Continue after the copy.
        first.find(role="heading", name="Save your recovery key", timeout=120)
        first.find(role="label", name="Halvion-" + "*" * 40)
        first.find(role="label", name="Copy or download the key before continuing")
        first.screenshot("setup-show-key-masked")
        first.find(role="push button", name="Show key").click()
        key = first.find(role="label", pattern=r"^Halvion-[1-9A-HJ-NP-Za-km-z]{40,}$").name
        first.find(role="push button", name="Copy").click()
        first.find(role="push button", name="Copied")
        first.screenshot("setup-show-key-copied")
        first.find(role="push button", name="Continue", predicate=lambda e: e.enabled).click()
        first.find(role="heading", name="Setup complete")
        first.screenshot("setup-complete")
        first.find(role="push button", name="Done").click()
        first.wait_gone(role="heading", name="Setup complete")
        self.assertTrue(key.startswith("Halvion-"))
        first.stop()

        # A second computer: the restore prompt, its warning, and the phrase unlocks it.
        second = self.launch(profile="second")
        e2e.sign_in(second, me.localpart, me.password, key_prompts=True)
        second.find(role="push button", name="Enter Key", predicate=lambda e: e.enabled, timeout=120)
        second.find(role="label", name="To access encrypted messages, enter the recovery key created earlier on another device.")
        second.screenshot("prompt-restore-info")
        second.find(role="push button", name="Continue Without History").click()
        second.find(role="heading", name="Warning")
        second.find(role="label", name="You won't be able to read old encrypted messages. This action cannot be undone.")
        second.screenshot("prompt-restore-skip-confirm")
        second.find(role="push button", name="Back").click()
        second.find(role="push button", name="Enter Key").click()
        methods = second.find(role="page tab list", name="Recovery key")
        second.find(role="page tab", name="Recovery Passphrase", root=methods).click()
        second.find(role="password text", name="Security Phrase").type(PHRASE)
        second.screenshot("prompt-restore-enter")
        second.find(role="push button", name="Verify", predicate=lambda e: e.enabled).click()
        second.find(role="label", name="Device verified!", timeout=120)
        second.wait_gone(role="push button", name="Enter Key", timeout=30)

    def test_skipping_the_set_up_is_remembered_for_that_user(self):
        app, me = self.signed_in_app(key_prompts=True)
        app.find(role="heading", name="Recovery Key Setup", timeout=120)
        app.find(role="push button", name="Skip for now").click()
        app.wait_gone(role="heading", name="Recovery Key Setup")
        flag = "halvion.secretStorage.setupDismissed:" + me.user_id
        e2e.wait_until(lambda: e2e.kv_item(app, flag) == "true", what="the set-up dismissal stored")
        self.assertIsNone(e2e.kv_item(app, "halvion.secretStorage.restoreDismissed:" + me.user_id))

        # The devices page's Setup opens the same creation flow; a generated key this time.
        app.find(role="push button", name="Account").click()
        app.find(role="menu item", name="Devices").click()
        page = app.find(role="panel", name="Devices & Security")
        page.find(role="push button", name="Setup", timeout=60).click()
        app.find(role="heading", name="Create your recovery key")
        app.find(role="radio button", name="Generate key").click()
        app.find(role="push button", name="Continue").click()
        app.find(role="heading", name="Save your recovery key", timeout=120)
        app.find(role="push button", name="Copy").click()
        app.find(role="push button", name="Continue", predicate=lambda e: e.enabled).click()
        app.find(role="push button", name="Done").click()
        page = app.find(role="panel", name="Devices & Security")
        page.find(name="Device Verified", timeout=60)
        app.screenshot("devices-after-setup")
