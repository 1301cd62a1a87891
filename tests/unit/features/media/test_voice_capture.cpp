// Voice capture without a network: the error classes of GStreamer's reports, the container
// order, the content of a voice message, and real recordings from the test tone and from a
// device that does not exist.
#include "features/media/voice_capture.h"
#include "features/media/voice_message.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
// moc cannot read GLib's headers (they use its keywords as names).
#ifndef Q_MOC_RUN
#include <gst/gst.h>
#endif

using namespace hv::media;

// Checks voice capture first through plain functions, then through real recordings. Table tests
// hand fixed inputs to the error classification, the container choice, the extension lookup, the
// rounding of durations and the building of the message content, so their results do not depend on
// the machine's sound hardware. The tests that open a capture use the built-in tone and a missing
// device instead of a microphone. The tone test shows the order of calls: open, wait for sound,
// finish, wait for the finished signal, then take the chunks.
class TestVoiceCapture : public QObject {
  Q_OBJECT
private slots:
  // GStreamer has to be initialised before any pipeline is built; this slot runs once, ahead of
  // all tests. Null arguments mean that no command line is parsed.
  void initTestCase() { gst_init(nullptr, nullptr); }

  void errorClasses_data() {
    QTest::addColumn<quint32>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<QString>("expected");
    // The macro calls a function that returns a GLib quark, a number handed out at run time, so
    // the table cannot hold it as a literal.
    const quint32 resource = GST_RESOURCE_ERROR;
    QTest::newRow("refused") << resource << int(GST_RESOURCE_ERROR_NOT_AUTHORIZED) << QString() << "permission";
    QTest::newRow("not found") << resource << int(GST_RESOURCE_ERROR_NOT_FOUND) << QString() << "no_device";
    // The open error alone does not tell a missing device from a refused one. This row and the
    // next share domain and code, and only the debug text decides between "no_device" and
    // "permission".
    QTest::newRow("cannot open") << resource << int(GST_RESOURCE_ERROR_OPEN_READ)
                                 << "Recording open error on device 'x': No such file or directory" << "no_device";
    QTest::newRow("open refused") << resource << int(GST_RESOURCE_ERROR_OPEN_READ)
                                  << "Recording open error on device 'hw:0': Permission denied" << "permission";
    QTest::newRow("busy") << resource << int(GST_RESOURCE_ERROR_BUSY) << QString() << "unsupported";
    QTest::newRow("settings") << resource << int(GST_RESOURCE_ERROR_SETTINGS) << QString() << "unsupported";
    // Codes are unique only within their domain, so the rows from the core and stream domains
    // check that the domain is looked at too.
    QTest::newRow("missing plugin") << quint32(GST_CORE_ERROR) << int(GST_CORE_ERROR_MISSING_PLUGIN) << QString()
                                    << "unsupported";
    QTest::newRow("format") << quint32(GST_STREAM_ERROR) << int(GST_STREAM_ERROR_FORMAT) << QString() << "unsupported";
  }
  void errorClasses() {
    QFETCH(quint32, domain);
    QFETCH(int, code);
    QFETCH(QString, debug);
    QFETCH(QString, expected);
    QCOMPARE(voiceRecordingErrorName(classifyCaptureError(domain, code, debug)), expected);
  }

  void containerOrder_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");
    QTest::newRow("all") << QStringList{"oggmux", "webmmux", "mp4mux"} << "audio/ogg" << "ogg";
    QTest::newRow("no ogg") << QStringList{"webmmux", "mp4mux"} << "audio/webm" << "webm";
    QTest::newRow("mp4 only") << QStringList{"mp4mux"} << "audio/mp4" << "m4a";
    QTest::newRow("none") << QStringList{} << QString() << QString();
  }
  void containerOrder() {
    QFETCH(QStringList, installed);
    QFETCH(QString, mime);
    QFETCH(QString, extension);
    // The predicate replaces a look at the installed plugins, so each row decides which muxers
    // exist.
    const auto c = chooseVoiceContainer([&](const char *e) { return installed.contains(QLatin1String(e)); });
    // An empty type in the row means that no container may be chosen.
    QCOMPARE(c.has_value(), !mime.isEmpty());
    if (c) {
      QCOMPARE(c->mimeType, mime);
      QCOMPARE(c->extension, extension);
      // The extension is also looked up from the type alone, and both ways must agree.
      QCOMPARE(voiceExtensionForType(c->mimeType), extension);
    }
  }

  void extensionsOfTypes() {
    // Parameters after the semicolon do not affect the lookup.
    QCOMPARE(voiceExtensionForType("audio/webm;codecs=opus"), QStringLiteral("webm"));
    QCOMPARE(voiceExtensionForType("audio/mp4"), QStringLiteral("m4a"));
    QCOMPARE(voiceExtensionForType("audio/ogg;codecs=opus"), QStringLiteral("ogg"));
    // An empty type falls back to ogg.
    QCOMPARE(voiceExtensionForType(""), QStringLiteral("ogg"));
  }

  void durationsRoundToSeconds_data() {
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("sent");
    QTest::newRow("2.6 s") << qint64(2600) << qint64(3000);
    QTest::newRow("2.4 s") << qint64(2400) << qint64(2000);
    // Halves round up: 500 ms becomes 1000, while 499 ms becomes 0.
    QTest::newRow("half") << qint64(500) << qint64(1000);
    QTest::newRow("short") << qint64(499) << qint64(0);
    QTest::newRow("clock went back") << qint64(-20) << qint64(0);
  }
  void durationsRoundToSeconds() {
    QFETCH(qint64, elapsed);
    QFETCH(qint64, sent);
    QCOMPARE(voiceDurationMs(elapsed), sent);
  }

  void contentKeys() {
    const QString name = voiceFileName(1767225600123, "ogg");
    QCOMPARE(name, QStringLiteral("voice-message-1767225600123.ogg"));
    const QJsonObject plain = voiceMessageContent(name, "audio/ogg", 4321, 3000, "mxc://hs/abc", {});
    const QJsonObject expected{
        {"msgtype", "m.audio"},
        {"body", "voice-message-1767225600123.ogg"},
        {"info", QJsonObject{{"mimetype", "audio/ogg"}, {"size", 4321}, {"duration", 3000}}},
        {"org.matrix.msc1767.audio", QJsonObject{{"duration", 3000}}},
        {"org.matrix.msc3245.voice", QJsonObject{}},
        {"url", "mxc://hs/abc"}};
    // Comparing whole objects makes an extra key fail as well as a missing one.
    QCOMPARE(plain, expected);
    const QJsonObject file{{"v", "v2"}, {"url", "mxc://hs/enc"}};
    const QJsonObject enc = voiceMessageContent(name, "audio/ogg", 4321, 3000, "mxc://hs/enc", file);
    // With a file object given, the address is found only inside it, not at the top level.
    QVERIFY(!enc.contains("url"));
    QCOMPARE(enc.value("file").toObject(), file);
    QCOMPARE(enc.value("body").toString(), name);
  }

  // The tone records as an Ogg/Opus stream in chunks, and ends when asked to.
  void toneRecordsOggOpus() {
    auto opened = VoiceCapture::open(CaptureSource::TestTone, QThread::currentThread());
    QVERIFY2(opened.capture, qPrintable(opened.detail));
    QCOMPARE(opened.capture->mimeType(), QStringLiteral("audio/ogg"));
    QTRY_VERIFY_WITH_TIMEOUT(opened.capture->hasSound(), 10000);
    // A spy records only what is emitted after it is attached, so it comes before finish().
    QSignalSpy finished(opened.capture.get(), &VoiceCapture::finished);
    opened.capture->finish();
    QVERIFY(finished.wait(10000));
    const QList<QByteArray> chunks = opened.capture->takeChunks();
    QVERIFY(chunks.size() >= 2); // the stream headers come as pages of their own
    // The markers are looked for in the joined stream, so it does not matter how the bytes were
    // split into chunks.
    QByteArray all;
    for (const QByteArray &c : chunks) {
      QVERIFY(!c.isEmpty());
      all += c;
    }
    QVERIFY(all.startsWith("OggS"));
    QVERIFY(all.contains("OpusHead"));
    // Taking the chunks hands them over: a second call finds nothing left.
    QVERIFY(opened.capture->takeChunks().isEmpty());
  }

  void missingDeviceIsNoDevice() {
    auto opened = VoiceCapture::open(CaptureSource::MissingDevice, QThread::currentThread());
    QVERIFY(!opened.capture);
    QCOMPARE(opened.error, VoiceRecordingError::NoDevice);
    QVERIFY(!opened.detail.isEmpty());
  }

  void sourceNames() {
    QCOMPARE(captureSourceFromName("tone"), std::optional(CaptureSource::TestTone));
    QCOMPARE(captureSourceFromName("missing"), std::optional(CaptureSource::MissingDevice));
    QCOMPARE(captureSourceFromName("microphone"), std::optional(CaptureSource::Microphone));
    QVERIFY(!captureSourceFromName("alsasrc device=hw:0").has_value());
  }
};

QTEST_MAIN(TestVoiceCapture)
#include "test_voice_capture.moc"
