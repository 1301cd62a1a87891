"""One-to-one calls: an invite from the other person rings with the incoming-call overlay, which
goes away when they hang up and which declines with m.call.hangup; between two Halvion
windows, a video call is placed from the chat header, answered from the overlay, runs with the
active-call panel on both sides (test picture and tone: the machine has no camera) and is hung
up by the caller."""
import json
import os
import subprocess
import threading
import queue

import halvion_e2e as e2e

OFFER_SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
             "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:111 OPUS/48000/2\r\n"
             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n")


class CallPeer:
    """The other party of a call in another WebRTC implementation (call_peer.py under aiortc)."""

    def __init__(self, peer, room):
        python = os.environ.get("HALVION_CALL_PEER_PYTHON") or os.path.join(
            os.environ.get("HALVION_CACHE", os.path.expanduser("~/.cache/halvion")), "call-peer-venv", "bin", "python")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "call_peer.py")
        self.proc = subprocess.Popen([python, script, peer.base_url, peer.token, room, peer.user_id],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.last = {}

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def expect(self, predicate, what, timeout=e2e.UI_TIMEOUT):
        def look():
            while not self.lines.empty():
                msg = self.lines.get()
                self.last[msg["event"]] = msg
                if predicate(msg):
                    return msg
            return None
        return e2e.wait_until(look, timeout=timeout, what=what)

    def hangup(self):
        self.proc.stdin.write(json.dumps({"command": "hangup"}) + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def bring_forward(app):
    """Raises and focuses the app's window (Xvfb has no window manager to do it, and the other
    Halvion's window covers it: clicks go to the screen)."""
    app.activate()
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True)
    for wid in out.stdout.split():
        e2e.xdotool("windowraise", wid)
    e2e.pump_events()


class Calls(e2e.TestCase):
    def app_with_caller(self):
        caller = self.hs.register("caller", display_name="Cora Caller")
        me = self.hs.register("me")
        app = self.launch(args=["--call-test-source", "pattern"])
        e2e.sign_in(app, me.localpart, me.password)
        room = caller.create_room(invite=[me.user_id])
        app.find(role="list item", contains="Cora Caller").find(role="push button", name="Accept").click()
        caller.wait_for_membership(room, me.user_id, "join")
        return app, caller, room

    def invite(self, caller, room, call_id):
        caller.send_event(room, "m.call.invite", {
            "call_id": call_id, "party_id": "CORADEV", "version": "1", "lifetime": 60000,
            "offer": {"type": "offer", "sdp": OFFER_SDP}})

    def test_an_incoming_call_rings_and_is_declined(self):
        app, caller, room = self.app_with_caller()
        call_id = e2e.unique("call")
        self.invite(caller, room, call_id)
        overlay = app.find(role="dialog", name="Incoming call")
        overlay.find(role="label", name="Cora Caller")
        overlay.find(role="label", name=caller.user_id)
        for name in ("Decline", "Answer", "Video"):
            overlay.find(role="push button", name=name)
        app.screenshot("incoming-call")
        overlay.find(role="push button", name="Decline").click()
        app.wait_gone(role="dialog", name="Incoming call")
        hangup = caller.wait_for_event(room, lambda ev: ev["type"] == "m.call.hangup"
                                       and ev["content"].get("call_id") == call_id, what="the hangup")
        self.assertEqual(hangup["content"]["reason"], "user_hangup")
        self.assertEqual(hangup["content"]["version"], "1")

    def test_the_caller_hanging_up_takes_the_overlay_away(self):
        app, caller, room = self.app_with_caller()
        call_id = e2e.unique("call")
        self.invite(caller, room, call_id)
        app.find(role="dialog", name="Incoming call")
        caller.send_event(room, "m.call.hangup", {"call_id": call_id, "party_id": "CORADEV", "version": "1",
                                                  "reason": "user_hangup"})
        app.wait_gone(role="dialog", name="Incoming call")
        # Nothing was sent back for a call nobody answered here.
        self.assertFalse([ev for ev in caller.messages(room) if ev["type"] in ("m.call.answer", "m.call.hangup")
                          and ev["sender"] != caller.user_id])

    def test_a_video_call_with_another_webrtc_implementation(self):
        app, caller, room = self.app_with_caller()
        peer = CallPeer(caller, room)
        self.addCleanup(peer.close)
        call_id = peer.expect(lambda m: m["event"] == "invited", "the invite")["call_id"]
        overlay = app.find(role="dialog", name="Incoming call")
        overlay.find(role="push button", name="Video").click()
        app.wait_gone(role="dialog", name="Incoming call")
        panel = app.find(role="panel", name="Incoming call")
        panel.find(role="label", name="Cora Caller")
        peer.expect(lambda m: m["event"] == "answered", "the answer")
        panel.find(role="label", name="connected")
        # Pictures and sound from the test sources reach the other implementation.
        peer.expect(lambda m: m["event"] == "media" and m["video"] >= 15 and m["audio"] >= 15,
                    "frames and sound at the peer", timeout=60)
        for name in ("Mute microphone", "Turn camera off", "Share screen", "End", "Expand"):
            panel.find(role="push button", name=name)
        app.screenshot("active-call")
        # Expanded over the whole window, and back to the corner.
        panel.find(role="push button", name="Expand").click()
        panel.find(role="push button", name="Fullscreen")
        app.screenshot("active-call-expanded")
        panel.find(role="push button", name="Collapse").click()
        panel.find(role="push button", name="Expand")
        panel.find(role="push button", name="Mute microphone").click()
        panel.find(role="push button", name="Unmute microphone")
        # The other side hangs up: the panel goes by itself.
        peer.hangup()
        app.wait_gone(role="panel", name="Incoming call")
        answer = caller.wait_for_event(room, lambda ev: ev["type"] == "m.call.answer"
                                       and ev["content"].get("call_id") == call_id, what="the answer")
        self.assertEqual(answer["content"]["version"], "1")
        self.assertTrue(answer["content"]["answer"]["sdp"].startswith("v=0"))

    def test_two_halvions_call_each_other(self):
        alice = self.hs.register("alice", display_name="Alice Able")
        bob = self.hs.register("bob", display_name="Bob Baker")
        a = self.launch(args=["--call-test-source", "pattern"])
        e2e.sign_in(a, alice.localpart, alice.password)
        b = self.launch(profile="bob", args=["--call-test-source", "pattern"])
        e2e.sign_in(b, bob.localpart, bob.password)
        # An encrypted chat, as direct chats are: the call events travel encrypted.
        room = alice.create_room(invite=[bob.user_id], encrypted=True)
        bring_forward(b)
        b.find(role="list item", contains="Alice Able").find(role="push button", name="Accept").click()
        alice.wait_for_membership(room, bob.user_id, "join")

        # Alice calls from the chat header of their conversation.
        bring_forward(a)
        a.find(role="list item", contains="Bob Baker").click()
        a.find(role="push button", name="Start video call").click()
        outgoing = a.find(role="panel", name="Outgoing call")
        outgoing.find(role="label", name="Bob Baker")
        # A video call: the camera is on.
        outgoing.find(role="push button", name="Turn camera off")

        # Bob's window rings; Bob answers with video.
        bring_forward(b)
        overlay = b.find(role="dialog", name="Incoming call")
        overlay.find(role="label", name="Alice Able")
        b.screenshot("incoming-call-from-halvion")
        overlay.find(role="push button", name="Video").click()
        b.wait_gone(role="dialog", name="Incoming call")
        incoming = b.find(role="panel", name="Incoming call")
        incoming.find(role="label", name="connected")
        outgoing.find(role="label", name="connected")
        b.screenshot("active-call-callee")
        bring_forward(a)
        a.screenshot("active-call-caller")

        # Alice hangs up: both panels go, and the hangup is in the room.
        outgoing.find(role="push button", name="End").click()
        a.wait_gone(role="panel", name="Outgoing call")
        b.wait_gone(role="panel", name="Incoming call")
        # Nothing of the call went into the room in clear text.
        self.assertFalse([ev for ev in alice.messages(room) if ev["type"].startswith("m.call.")])
        self.assertTrue([ev for ev in alice.messages(room) if ev["type"] == "m.room.encrypted"
                         and ev["sender"] == bob.user_id])
