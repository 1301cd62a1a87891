// What the media side reads from and writes for the signalling: the offerer's payload numbers,
// the media sections' IDs, and the relay addresses with their credentials.
#include "features/calls/webrtc_peer.h"

#include <QtTest>

using namespace hv::calls;

class TestWebRtcSdp : public QObject {
  Q_OBJECT
private slots:
  void payloadTypes_data() {
    QTest::addColumn<QString>("sdp");
    QTest::addColumn<int>("opus");
    QTest::addColumn<int>("vp8");
    QTest::newRow("none named") << "v=0\r\nm=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n" << 111 << 96;
    QTest::newRow("another implementation's numbers")
        << "m=audio 9 UDP/TLS/RTP/SAVPF 96 0\r\na=rtpmap:96 opus/48000/2\r\nm=video 9 UDP/TLS/RTP/SAVPF 97 98\r\n"
           "a=rtpmap:97 VP8/90000\r\na=rtpmap:98 rtx/90000\r\n" << 96 << 97;
    QTest::newRow("the first of two") << "a=rtpmap:100 VP8/90000\r\na=rtpmap:101 VP8/90000\r\n" << 111 << 100;
    QTest::newRow("static numbers are not ours") << "a=rtpmap:8 OPUS/48000/2\r\n" << 111 << 96;
    QTest::newRow("Opus at another rate is not it") << "a=rtpmap:109 opus/16000\r\n" << 111 << 96;
  }
  void payloadTypes() {
    QFETCH(QString, sdp);
    QFETCH(int, opus);
    QFETCH(int, vp8);
    QCOMPARE(payloadTypesOf(sdp), (PayloadTypes{opus, vp8}));
  }

  void mids() {
    QCOMPARE(sdpMids("v=0\r\nm=audio 9 X 111\r\na=mid:audio0\r\nm=video 9 X 96\r\na=mid:video1\r\n"),
             (QStringList{"audio0", "video1"}));
    QCOMPARE(sdpMids("v=0\r\nm=audio 9 X 111\r\nm=video 9 X 96\r\na=mid:1\r\n"), (QStringList{"", "1"}));
    QCOMPARE(sdpMids("v=0\r\na=mid:session-level\r\n"), QStringList{});
  }

  void relayUris() {
    RelayServers s{{"turn:turn.example.org:3478?transport=udp", "turns:turn.example.org:5349?transport=tcp",
                    "stun:stun.example.org:3478", "turn:"},
                   "1700000000:@me:example.org",
                   "p@ss/word"};
    QCOMPARE(webrtcRelayUris(s),
             (QStringList{"turn://1700000000%3A%40me%3Aexample.org:p%40ss%2Fword@turn.example.org:3478?transport=udp",
                          "turns://1700000000%3A%40me%3Aexample.org:p%40ss%2Fword@turn.example.org:5349?transport=tcp"}));
    QVERIFY(webrtcRelayUris({}).isEmpty());
  }

  void sourceNames() {
    QCOMPARE(callMediaSourceFromName("pattern"), CallMediaSource::TestPattern);
    QCOMPARE(callMediaSourceFromName("missing"), CallMediaSource::MissingDevice);
    QCOMPARE(callMediaSourceFromName("devices"), CallMediaSource::Devices);
    QVERIFY(!callMediaSourceFromName("tone"));
  }
};

QTEST_GUILESS_MAIN(TestWebRtcSdp)
#include "test_webrtc_sdp.moc"
