"""A second party for calls written with another WebRTC implementation (aiortc), speaking Matrix
VoIP signalling over the plain client-server API. It places a video call into a room, follows
the answer and the candidates, counts the pictures and sound it receives, and hangs up when told.

Runs under the call-peer interpreter (scripts/setup installs aiortc there), talking to the test
on stdin and stdout, one JSON object per line:
  out {"event": "invited", "call_id"}      the invite is in the room
  out {"event": "answered"}                 an answer came and was applied
  out {"event": "media", "video", "audio"}  frames received so far (every half second once connected)
  out {"event": "hung_up", "reason"}        the other side ended the call
  in  {"command": "hangup"}                 end the call from this side, then exit
"""
import asyncio
import json
import sys
import time
import urllib.parse
import urllib.request

from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import AudioStreamTrack, VideoStreamTrack
from aiortc.sdp import candidate_from_sdp

PARTY = "AIORTCPEER"


def say(**obj):
    print(json.dumps(obj), flush=True)


class Matrix:
    def __init__(self, base_url, token):
        self.base = base_url.rstrip("/")
        self.token = token
        self.txn = 0

    def request(self, method, path, body=None, params=None):
        url = self.base + path + ("?" + urllib.parse.urlencode(params) if params else "")
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, method=method,
                                     headers={"Authorization": "Bearer " + self.token,
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"{}")

    def send(self, room, event_type, content):
        self.txn += 1
        path = "/_matrix/client/v3/rooms/%s/send/%s/peer%d-%d" % (
            urllib.parse.quote(room), event_type, int(time.time() * 1000), self.txn)
        return self.request("PUT", path, content)


async def main():
    base_url, token, room, user_id = sys.argv[1:5]
    mx = Matrix(base_url, token)
    loop = asyncio.get_running_loop()
    since = (await loop.run_in_executor(None, lambda: mx.request(
        "GET", "/_matrix/client/v3/sync", params={"timeout": 0})))["next_batch"]

    pc = RTCPeerConnection()
    pc.addTrack(AudioStreamTrack())
    pc.addTrack(VideoStreamTrack())
    counts = {"video": 0, "audio": 0}
    connected = asyncio.Event()

    @pc.on("track")
    def on_track(track):
        async def pull():
            while True:
                try:
                    await track.recv()
                except Exception:
                    return
                counts[track.kind] += 1
        asyncio.ensure_future(pull())

    @pc.on("connectionstatechange")
    async def on_state():
        if pc.connectionState == "connected":
            connected.set()

    await pc.setLocalDescription(await pc.createOffer())
    call_id = "aiortc%d" % int(time.time() * 1000)
    base = {"call_id": call_id, "party_id": PARTY, "version": "1"}
    await loop.run_in_executor(None, lambda: mx.send(room, "m.call.invite", dict(
        base, lifetime=60000, offer={"type": "offer", "sdp": pc.localDescription.sdp})))
    say(event="invited", call_id=call_id)

    done = asyncio.Event()
    opponent = {}

    async def signalling():
        nonlocal since
        while not done.is_set():
            answer = await loop.run_in_executor(None, lambda: mx.request(
                "GET", "/_matrix/client/v3/sync", params={"since": since, "timeout": 1000}))
            since = answer["next_batch"]
            events = answer.get("rooms", {}).get("join", {}).get(room, {}).get("timeline", {}).get("events", [])
            for ev in events:
                c = ev.get("content", {})
                if ev.get("sender") == user_id or c.get("call_id") != call_id:
                    continue
                if ev["type"] == "m.call.answer" and not opponent:
                    opponent["party"] = c.get("party_id")
                    await pc.setRemoteDescription(RTCSessionDescription(c["answer"]["sdp"], "answer"))
                    await loop.run_in_executor(None, lambda: mx.send(room, "m.call.select_answer", dict(
                        base, selected_party_id=opponent["party"])))
                    say(event="answered")
                elif ev["type"] == "m.call.candidates" and c.get("party_id") == opponent.get("party"):
                    for cand in c.get("candidates", []):
                        line = cand.get("candidate", "")
                        if not line:
                            continue
                        ice = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
                        ice.sdpMid = cand.get("sdpMid")
                        ice.sdpMLineIndex = cand.get("sdpMLineIndex")
                        await pc.addIceCandidate(ice)
                elif ev["type"] == "m.call.hangup":
                    say(event="hung_up", reason=c.get("reason"))
                    done.set()

    async def report():
        await connected.wait()
        while not done.is_set():
            say(event="media", video=counts["video"], audio=counts["audio"])
            await asyncio.sleep(0.5)

    async def commands():
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while not done.is_set():
            line = await reader.readline()
            if not line:
                break
            if json.loads(line).get("command") == "hangup":
                await loop.run_in_executor(None, lambda: mx.send(room, "m.call.hangup", dict(base, reason="user_hangup")))
                done.set()

    tasks = [asyncio.ensure_future(t()) for t in (signalling, report, commands)]
    await done.wait()
    for t in tasks:
        t.cancel()
    await pc.close()


if __name__ == "__main__":
    asyncio.run(main())
