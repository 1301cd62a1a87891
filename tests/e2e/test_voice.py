"""Voice messages: the microphone button records (from the test tone: the machine has no
microphone), the recording strip counts the seconds, the second press sends, and the message
shows in the timeline with its player; without a device the composer says so."""
import struct

import halvion_e2e as e2e

RECORD = "Record voice message"
STOP = "Stop recording"


def ogg_opus_seconds(data):
    """Length of an Ogg/Opus file: the last page's granule position (48 kHz samples) less the
    encoder's pre-skip from the OpusHead header."""
    head = data.index(b"OpusHead")
    pre_skip = struct.unpack_from("<H", data, head + 10)[0]
    last = data.rindex(b"OggS")
    granule = struct.unpack_from("<q", data, last + 6)[0]
    return (granule - pre_skip) / 48000.0


class Voice(e2e.TestCase):
    def app_in_room(self, source, homeserver_url=None):
        peer = self.hs.register("peer", display_name="Pat Peer")
        me = self.hs.register("me")
        app = self.launch(args=["--voice-test-source", source], homeserver_url=homeserver_url)
        e2e.sign_in(app, me.localpart, me.password)
        room_name = e2e.unique("Voice")
        room = peer.create_room(name=room_name, invite=[me.user_id])
        app.find(role="list item", contains=room_name).find(role="push button", name="Accept").click()
        peer.wait_for_membership(room, me.user_id, "join")
        app.find(role="push button", name="Groups").click()
        app.find(role="list item", name=room_name, root=app.find(role="list", name="My Groups")).click()
        panel = app.find(role="panel", name=room_name)
        e2e.composer(panel)
        return app, peer, room, panel

    def test_record_and_send_a_voice_message(self):
        app, peer, room, panel = self.app_in_room("tone")
        panel.find(role="push button", name=RECORD, predicate=lambda e: e.enabled).click()
        # The field gives way to the strip; its counter reaches one second.
        panel.find(role="label", contains="Recording", pattern=r"^0:01 ")
        self.assertFalse(app.exists(role="text", name="Type a message...", root=panel))
        app.screenshot("recording-strip")
        panel.find(role="push button", name=STOP).click()
        panel.find(role="text", name="Type a message...")

        ev = peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.message"
                                 and ev["content"].get("msgtype") == "m.audio", what="the voice message")
        content = ev["content"]
        self.assertIn("org.matrix.msc3245.voice", content)
        self.assertRegex(content["body"], r"^voice-message-\d+\.ogg$")
        self.assertEqual(content["info"]["mimetype"], "audio/ogg")
        self.assertGreaterEqual(content["info"]["duration"], 1000)
        self.assertEqual(content["info"]["duration"] % 1000, 0)
        self.assertEqual(content["org.matrix.msc1767.audio"]["duration"], content["info"]["duration"])
        self.assertTrue(content["url"].startswith("mxc://"))
        # The stated length is the recorded one, rounded to whole seconds.
        audio = peer.download(content["url"])
        self.assertEqual(len(audio), content["info"]["size"])
        seconds = ogg_opus_seconds(audio)
        self.assertLessEqual(abs(seconds * 1000 - content["info"]["duration"]), 600,
                             "%.2f s of sound, duration %d" % (seconds, content["info"]["duration"]))

        # In the timeline: the audio player, ready to play what was downloaded.
        panel.find(role="push button", name="Play", predicate=lambda e: e.enabled)
        app.screenshot("voice-message")

    def test_a_failed_upload_is_kept_for_retry(self):
        gate = self.sync_gate()
        app, peer, room, panel = self.app_in_room("tone", homeserver_url=gate.url)
        gate.refuse("/media/v3/upload", 500, times=1)
        panel.find(role="push button", name=RECORD, predicate=lambda e: e.enabled).click()
        panel.find(role="label", contains="Recording", pattern=r"^0:01 ")
        panel.find(role="push button", name=STOP).click()
        # Not lost: the composer keeps it with Retry and Delete.
        panel.find(role="label", name="A voice message was not sent.")
        app.screenshot("voice-not-sent")
        panel.find(role="push button", name="Retry").click()
        app.wait_gone(role="label", name="A voice message was not sent.", root=panel)
        ev = peer.wait_for_event(room, lambda ev: ev["type"] == "m.room.message"
                                 and ev["content"].get("msgtype") == "m.audio", what="the retried voice message")
        self.assertIn("org.matrix.msc3245.voice", ev["content"])

    def test_no_device_says_so_and_the_composer_stays_usable(self):
        app, peer, room, panel = self.app_in_room("missing")
        panel.find(role="push button", name=RECORD, predicate=lambda e: e.enabled).click()
        panel.find(role="alert", name="No microphone found. Connect one to record voice messages.")
        app.screenshot("no-device")
        e2e.composer(panel).type("typed after the error")
        app.press("Return")
        peer.wait_for_message(room, "typed after the error")


if __name__ == "__main__":
    e2e.main()
