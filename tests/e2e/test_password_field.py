"""What a screen reader gets of the password field: its name and the number of characters typed,
never the characters (not as its text, not as its value); the shown password reads as typed."""
import halvion_e2e as e2e

from gi.repository import Atspi


class PasswordField(e2e.TestCase):
    def test_named_and_masked_for_assistive_technology(self):
        app = self.launch()
        field = app.find(role="password text", timeout=e2e.START_TIMEOUT)
        self.assertEqual(field.name, "Password")
        secret = "hunter2 tiger"
        field.type(secret)
        self.assertEqual(field.text, "\u2022" * len(secret))
        value = field.acc.get_value_iface() if hasattr(field.acc, "get_value_iface") else None
        if value is not None:
            self.assertNotIn("hunter", str(Atspi.Value.get_current_value(value)))
        self.assertNotIn("hunter", app.dump(showing_only=False))

        # Shown on screen, the text is no secret from the screen reader either.
        app.find(role="push button", name="Show password").click()
        e2e.wait_until(lambda: field.text == secret, e2e.UI_TIMEOUT, "the shown password to read as typed")
