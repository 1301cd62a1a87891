"""One-to-one calls: an invite from the other person rings with the incoming-call overlay, which
goes away when they hang up and which declines with m.call.hangup; between two Halvion
windows, a video call is placed from the chat header, answered from the overlay, runs with the
active-call panel on both sides (test picture and tone: the machine has no camera) and is hung
up by the caller."""
import time

import halvion_e2e as e2e

OFFER_SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
             "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:111 OPUS/48000/2\r\n"
             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n")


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
