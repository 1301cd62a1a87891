// Voice messages against the local Synapse, recorded from the test tone: a recording of 2.6 s
// goes out with duration 3000 (encrypted as `file` in encrypted rooms, read back by another
// device), a stop right after the start sends nothing, a room switch discards the recording,
// a missing device shows its text, and a failed upload keeps the recording for Retry.
#include "core/i18n.h"
#include "features/composer/message_sender.h"
#include "features/media/media_loader.h"
#include "features/media/media_network.h"
#include "features/media/voice_message.h"
#include "matrix/client.h"
#include "support/fault_proxy.h"

#include "../../matrix/syncing_device.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::FaultProxy;
using hv::test::ProxyFault;
using hv::test::TestHomeserver;
using hv::test::TestUser;

namespace {

// The fault proxy is both told to fail requests by this path and asked how many of them it saw, so
// a test can prove that nothing was uploaded.
constexpr const char *UPLOAD = "/_matrix/media/v3/upload";

using Device = test::SyncingDevice;

// The recorder's clock, moved by the test: durations do not depend on how fast the machine is.
struct FakeClock {
  qint64 now = 1'000'000;
  // The returned function keeps a pointer to this object, so the clock must outlive the recorder
  // that uses it and must not be moved or copied in between.
  media::VoiceMessage::Clock clock() {
    return [this] { return now; };
  }
};

// Only an event whose id starts with `$` counts, so a message that the server has not yet given an
// id is passed over. In an encrypted room the type is `m.room.message` only after decryption, so a
// match also proves that this client could decrypt it. On timeout the result is empty.
std::optional<QJsonObject> waitForAudio(matrix::Client &c, const QString &roomId, int timeoutMs = 30000) {
  std::optional<QJsonObject> found;
  (void)QTest::qWaitFor(
      [&] {
        // The room is looked up again on every poll because it may arrive with a later sync. There
        // is no break on a match, so the newest one in timeline order wins.
        if (matrix::Room *r = c.room(roomId))
          for (const auto &item : r->timeline())
            if (item.event.value("type").toString() == "m.room.message" &&
                item.event.value("event_id").toString().startsWith('$') &&
                item.event.value("content").toObject().value("msgtype").toString() == "m.audio")
              found = item.event;
        return found.has_value();
      },
      timeoutMs);
  return found;
}

// Unlike waitForAudio this takes any event id, so messages still on their way count too. A room
// the client does not know gives 0.
int audioEvents(matrix::Client &c, const QString &roomId) {
  int n = 0;
  if (matrix::Room *r = c.room(roomId))
    for (const auto &item : r->timeline())
      n += item.event.value("content").toObject().value("msgtype").toString() == "m.audio";
  return n;
}

} // namespace

// Each test builds its own users, rooms and recorder, and shares only the homeserver and the
// crypto directory. Recording is driven through toggleRecording(), the same call for start and
// stop. Start, stop and upload finish later in the event loop, so the tests wait on state or
// signals before they check the outcome.
class TestVoiceMessages : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_dir;

  // A signed-in, syncing device; through `via` (a fault proxy) when given.
  std::unique_ptr<Device> device(const TestUser &account, bool withCrypto, const QString &via = {}) {
    // An empty path is how a device without crypto is requested.
    return test::startSyncingDevice(m_hs, account, withCrypto ? m_dir.path() : QString(), via);
  }

  // A new user's device behind a fault proxy, in a room of its own, with a recorder of the
  // test tone on the test's clock.
  struct Recorder {
    explicit Recorder(const QString &upstream) : proxy(upstream) {}
    // Members are destroyed in reverse order, and this order relies on it: the recorder goes
    // first, while the clock and the client it points to still exist, and the proxy goes last,
    // after the device that talks through it.
    FaultProxy proxy;
    std::unique_ptr<Device> device;
    QString roomId;
    FakeClock clock;
    std::unique_ptr<media::VoiceMessage> voice;
  };
  std::unique_ptr<Recorder> recorderInRoom(const QString &name) {
    // On the heap, so that the clock keeps its address when the owner is handed to the caller.
    auto r = std::make_unique<Recorder>(m_hs.baseUrl());
    // The order matters: the proxy's address is used only once it is known to listen. The user is
    // registered directly with the homeserver, and only the device's own traffic passes through
    // the proxy. A null result means the setup failed, so callers check it first.
    if (!r->proxy.isListening() || !(r->device = device(m_hs.registerUser(name), false, r->proxy.baseUrl())))
      return nullptr;
    r->roomId = room(*r->device);
    r->voice = std::make_unique<media::VoiceMessage>(media::CaptureSource::TestTone, r->clock.clock());
    r->voice->setClient(r->device->client.get());
    r->voice->setRoomId(r->roomId);
    return r;
  }

  QString room(const Device &d) {
    // The room is made by a direct request, so the client learns of it only through sync. The id
    // is returned even if the wait times out.
    const QString id = m_hs.createRoom(d.user, QJsonObject{});
    (void)QTest::qWaitFor([&] { return d.client->room(id) && d.client->room(id)->membership() == "join"; }, 20000);
    return id;
  }

  // Records for `ms` on the fake clock, with the elapsed counter seen at each whole second.
  static bool record(media::VoiceMessage &voice, FakeClock &clock, qint64 ms) {
    voice.toggleRecording();
    // Starting is asynchronous, so the clock is moved only once the recording runs.
    if (!QTest::qWaitFor([&] { return voice.isRecording(); }, 10000))
      return false;
    // For 2600 the loop steps to 1000 and 2000, waiting for the counter to show 1 and then 2. The
    // remaining 600 ms are added after it without a wait, as the counter shows whole seconds.
    for (qint64 s = 1000; s <= ms; s += 1000) {
      clock.now += 1000;
      if (!QTest::qWaitFor([&] { return voice.recordingDuration() == s / 1000; }, 5000))
        return false;
    }
    clock.now += ms % 1000;
    voice.toggleRecording();
    // True means only that the recording has stopped. Writing and sending it go on afterwards, so
    // callers still have to wait for `sent`, `queued` or the unsent count.
    return !voice.isRecording();
  }

  // Records on the real clock until the counter shows one second.
  static bool record(media::VoiceMessage &voice) {
    voice.toggleRecording();
    // Waiting for a full second keeps this apart from a stop right after the start, which sends
    // nothing.
    if (!QTest::qWaitFor([&] { return voice.isRecording() && voice.recordingDuration() >= 1; }, 10000))
      return false;
    voice.toggleRecording();
    return !voice.isRecording();
  }

private slots:
  // When this check fails, Qt Test skips all the test functions, so a missing homeserver shows up
  // as one failure.
  void initTestCase() { QVERIFY(m_hs.isValid()); }

  void recordingIsSentWithItsDuration_data() {
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain room: url") << false;
    QTest::newRow("encrypted room: file") << true;
  }
  void recordingIsSentWithItsDuration() {
    QFETCH(bool, encrypted);
    const TestUser alice = m_hs.registerUser("voice_a");
    const TestUser bob = m_hs.registerUser("voice_b");
    auto a = device(alice, encrypted);
    auto b = device(bob, encrypted);
    QVERIFY(a && b);
    QJsonObject body{{"invite", QJsonArray{bob.userId}}};
    // Encryption is part of the room's initial state, so there is no moment at which a message
    // could go out in plain text.
    if (encrypted)
      body["initial_state"] = QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""},
                                                    {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}};
    const QString roomId = m_hs.createRoom(alice, body);
    m_hs.join(bob, roomId);
    // The sender must already see the other user as joined and the room as encrypted, or it might
    // not encrypt the recording for that user's device.
    QTRY_VERIFY_WITH_TIMEOUT(a->client->room(roomId) && a->client->room(roomId)->isEncrypted() == encrypted &&
                                 a->client->room(roomId)->memberMembership(bob.userId) == "join",
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(b->client->room(roomId) && b->client->room(roomId)->membership() == "join", 30000);

    FakeClock clock;
    media::VoiceMessage voice(media::CaptureSource::TestTone, clock.clock());
    voice.setClient(a->client.get());
    voice.setRoomId(roomId);
    // The spy is attached before recording starts, so that the signal cannot be missed.
    QSignalSpy sent(&voice, &media::VoiceMessage::sent);
    QVERIFY(record(voice, clock, 2600));
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 30000);
    QCOMPARE(voice.recordingDuration(), 0); // reset once the recording is written
    QVERIFY(!voice.isSending());

    const auto event = waitForAudio(*b->client, roomId);
    QVERIFY(event);
    const QJsonObject c = event->value("content").toObject();
    QCOMPARE(c.value("msgtype").toString(), QStringLiteral("m.audio"));
    QVERIFY2(QRegularExpression("^voice-message-\\d{13}\\.ogg$").match(c.value("body").toString()).hasMatch(),
             qPrintable(c.value("body").toString()));
    const QJsonObject info = c.value("info").toObject();
    QCOMPARE(info.value("mimetype").toString(), QStringLiteral("audio/ogg"));
    // The duration is in milliseconds but in whole seconds: 2600 becomes 3000, while the 1000 and
    // 2000 of the retry test stay as they are.
    QCOMPARE(info.value("duration").toInt(), 3000);
    QCOMPARE(c.value("org.matrix.msc1767.audio").toObject(), QJsonObject({{"duration", 3000}}));
    // Presence is checked separately because value() returns an empty object for a missing key
    // too, so the comparison below would pass without it.
    QVERIFY(c.contains("org.matrix.msc3245.voice"));
    QCOMPARE(c.value("org.matrix.msc3245.voice").toObject(), QJsonObject());
    QCOMPARE(c.contains("url"), !encrypted);
    QCOMPARE(c.contains("file"), encrypted);
    if (encrypted) {
      QCOMPARE(c.value("file").toObject().value("v").toString(), QStringLiteral("v2"));
      // A raw request bypasses the client's decryption and shows what the server itself stores.
      // Room and event ids contain characters such as `!`, `$` and `:`, hence the
      // percent-encoding.
      const auto raw = test::requestJson("GET",
                                         m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) +
                                             "/event/" + QUrl::toPercentEncoding(event->value("event_id").toString()),
                                         {}, bob.accessToken);
      QCOMPARE(raw.body.value("type").toString(), QStringLiteral("m.room.encrypted"));
    }

    // The other device gets the recording itself: an Ogg/Opus file of the stated size.
    auto &nam = media::MediaNetworkAccessManager::instance();
    nam.setHomeserver(QUrl(m_hs.baseUrl()));
    const QString token = b->user.accessToken;
    // The network manager is a shared instance that keeps this reader after the test ends, so the
    // token is captured by value and not through the device.
    nam.setTokenReader([token](bool, QObject *, std::function<void(QString)> done) { done(token); });
    media::MediaLoader loader;
    loader.setBaseUrl(m_hs.baseUrl());
    loader.setAuthenticatedMedia(true);
    loader.setFull(true);
    loader.setContentJson(c);
    // Waiting for either final state lets a failed download show at once in the next comparison
    // instead of running into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(loader.status() == "ready" || loader.status() == "unavailable", 20000);
    QCOMPARE(loader.status(), QStringLiteral("ready"));
    QVERIFY(loader.isVoiceMessage());
    // In the encrypted row the upload is ciphertext, so finding the Ogg signature here also proves
    // that the loader decrypted it.
    QVERIFY(loader.bytes().startsWith("OggS"));
    QVERIFY(loader.bytes().contains("OpusHead"));
    QCOMPARE(loader.bytes().size(), info.value("size").toInt());
  }

  void stopRightAfterStartSendsNothing() {
    auto r = recorderInRoom("voice_quick");
    QVERIFY(r);
    FaultProxy &proxy = r->proxy;
    Device *a = r->device.get();
    const QString roomId = r->roomId;
    media::VoiceMessage &voice = *r->voice;
    QSignalSpy queued(&voice, &media::VoiceMessage::queued);
    voice.toggleRecording();
    // While the start is under way a second press does nothing.
    QVERIFY(voice.isStarting());
    voice.toggleRecording();
    // Had the second press cancelled the start, the recorder would never get here.
    QTRY_VERIFY_WITH_TIMEOUT(voice.isRecording(), 10000);
    // The test's clock has not moved since the start, so the recording has no length however slow
    // the machine is.
    voice.toggleRecording();
    QVERIFY(!voice.isRecording());
    // The checks below mean something only after stopping has finished; before that, a send could
    // still follow.
    QTRY_VERIFY_WITH_TIMEOUT(!voice.isStopping(), 10000);
    QVERIFY(!voice.isSending());
    QCOMPARE(queued.count(), 0);
    QCOMPARE(voice.unsentCount(), 0);
    QCOMPARE(proxy.seen(UPLOAD), 0);
    QCOMPARE(audioEvents(*a->client, roomId), 0);
  }

  // Through the composer: selecting another room drops the recording (running or still
  // starting); the next room records and sends normally.
  void roomSwitchDiscardsTheRecording_data() {
    QTest::addColumn<bool>("waitUntilRecording");
    QTest::newRow("recording") << true;
    QTest::newRow("still starting") << false;
  }
  void roomSwitchDiscardsTheRecording() {
    QFETCH(bool, waitUntilRecording);
    FaultProxy proxy(m_hs.baseUrl());
    QVERIFY(proxy.isListening());
    auto a = device(m_hs.registerUser("voice_switch"), false, proxy.baseUrl());
    QVERIFY(a);
    const QString first = room(*a);
    const QString second = room(*a);
    // As the program's switch does: every composer records the test tone.
    media::setDefaultCaptureSource(media::CaptureSource::TestTone);
    composer::MessageSender sender;
    sender.setClient(a->client.get());
    sender.setRoomId(first);
    // The composer's own recorder runs without the fake clock, which is why this test uses the
    // record() overload for real time.
    media::VoiceMessage &voice = *sender.voice();
    QSignalSpy queued(&voice, &media::VoiceMessage::queued);
    voice.toggleRecording();
    if (waitUntilRecording)
      QTRY_VERIFY_WITH_TIMEOUT(voice.isRecording(), 10000);
    // In the "still starting" row the start is still pending here. The states below are read
    // without waiting, so the switch has to reset them before it returns.
    sender.setRoomId(second);
    QVERIFY(!voice.isRecording());
    QVERIFY(!voice.isStarting());
    QVERIFY(!voice.isStopping());

    QVERIFY(record(voice));
    // The spy has been listening since before the first recording, so a count of 1 also shows that
    // the discarded one was never queued.
    QTRY_COMPARE_WITH_TIMEOUT(queued.count(), 1, 30000);
    QCOMPARE(queued.at(0).at(0).toString(), second);
    QVERIFY(waitForAudio(*a->client, second));
    QCOMPARE(proxy.seen(UPLOAD), 1);
    QCOMPARE(audioEvents(*a->client, first), 0);
  }

  void missingDeviceShowsItsText() {
    auto a = device(m_hs.registerUser("voice_nodev"), false);
    QVERIFY(a);
    media::VoiceMessage voice(media::CaptureSource::MissingDevice, {});
    voice.setClient(a->client.get());
    voice.setRoomId(room(*a));
    voice.toggleRecording();
    // The failure is reported after the start attempt, not by toggleRecording() itself.
    QTRY_COMPARE_WITH_TIMEOUT(voice.recordingError(), media::VoiceRecordingError::NoDevice, 10000);
    QCOMPARE(voice.recordingErrorName(), QStringLiteral("no_device"));
    QCOMPARE(voice.recordingErrorText(),
             QStringLiteral("No microphone found. Connect one to record voice messages."));
    QVERIFY(!voice.isRecording());
    QVERIFY(!voice.isStarting());
    // The next attempt clears the text (and fails the same way).
    voice.toggleRecording();
    QCOMPARE(voice.recordingErrorText(), QString());
    QVERIFY(voice.isStarting());
    QTRY_COMPARE_WITH_TIMEOUT(voice.recordingErrorName(), QStringLiteral("no_device"), 10000);
  }

  void nothingWithoutARoom() {
    auto a = device(m_hs.registerUser("voice_noroom"), false);
    QVERIFY(a);
    media::VoiceMessage voice(media::CaptureSource::TestTone, {});
    voice.setClient(a->client.get());
    voice.toggleRecording();
    // No wait is needed: with a room set, isStarting() is true as soon as the button is pressed.
    QVERIFY(!voice.isStarting());
    QVERIFY(!voice.isRecording());
  }

  // A recording whose upload fails is not lost: it waits for Retry (sent then) or Delete.
  void failedUploadIsKeptForRetry() {
    auto r = recorderInRoom("voice_retry");
    QVERIFY(r);
    FaultProxy &proxy = r->proxy;
    Device *a = r->device.get();
    const QString roomId = r->roomId;
    media::VoiceMessage &voice = *r->voice;
    FakeClock &clock = r->clock;
    QSignalSpy failed(&voice, &media::VoiceMessage::sendFailed);
    QSignalSpy sent(&voice, &media::VoiceMessage::sent);

    // Two failures, one for each of the next two recordings. Later uploads go through, so the
    // retry can succeed.
    proxy.inject(UPLOAD, ProxyFault::answer(500, R"({"errcode":"M_UNKNOWN","error":"disk full"})"), 2);
    QVERIFY(record(voice, clock, 1000));
    QTRY_COMPARE_WITH_TIMEOUT(voice.unsentCount(), 1, 30000);
    QCOMPARE(failed.count(), 1);
    // A kept recording does not block a new one, and the second failure adds to the first instead
    // of replacing it.
    QVERIFY(record(voice, clock, 2000));
    QTRY_COMPARE_WITH_TIMEOUT(voice.unsentCount(), 2, 30000);
    // Kept per room: another room does not offer them.
    voice.setRoomId(room(*a));
    QCOMPARE(voice.unsentCount(), 0);
    voice.setRoomId(roomId);
    QCOMPARE(voice.unsentCount(), 2);

    voice.retryUnsent();
    // Retry takes both recordings off the list at once, before their uploads finish.
    QCOMPARE(voice.unsentCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 30000);
    QList<int> durations;
    QTRY_VERIFY_WITH_TIMEOUT(audioEvents(*a->client, roomId) == 2, 30000);
    for (const auto &item : a->client->room(roomId)->timeline())
      if (item.event.value("content").toObject().value("msgtype").toString() == "m.audio")
        durations << item.event.value("content").toObject().value("info").toObject().value("duration").toInt();
    // Sorted because the test does not depend on the order in which the two retried messages
    // arrive.
    std::sort(durations.begin(), durations.end());
    QCOMPARE(durations, QList<int>({1000, 2000}));

    proxy.inject(UPLOAD, ProxyFault::answer(500, R"({"errcode":"M_UNKNOWN","error":"disk full"})"), 1);
    QVERIFY(record(voice, clock, 1000));
    QTRY_COMPARE_WITH_TIMEOUT(voice.unsentCount(), 1, 30000);
    // The count is taken after the failed upload, so any further upload by the retry below would
    // show as a difference.
    const int uploads = proxy.seen(UPLOAD);
    voice.discardUnsent();
    QCOMPARE(voice.unsentCount(), 0);
    // With the list emptied, a retry has nothing to send. The timeline keeps the 2 messages from
    // the first retry.
    voice.retryUnsent();
    QCOMPARE(proxy.seen(UPLOAD), uploads);
    QCOMPARE(audioEvents(*a->client, roomId), 2);
  }
};

// The guiless main creates a QCoreApplication, which supplies the event loop for the waits without
// needing a display.
QTEST_GUILESS_MAIN(TestVoiceMessages)
#include "test_voice_messages.moc"
