// Attachments against the local Synapse: encrypted image and file between two devices with the
// encryption module, an unencrypted image from another client over authenticated media, the
// server's size limit and a cancelled upload.
#include "features/media/attachment_sender.h"
#include "features/media/media_loader.h"
#include "features/media/media_network.h"
#include "features/media/upload.h"
#include "matrix/client.h"
#include "support/images.h"

#include "../../matrix/syncing_device.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::pngBytes;

namespace {

using Device = test::SyncingDevice;

} // namespace

// Drives the sending side (AttachmentSender, UploadStore) and the receiving side (MediaLoader)
// against a real server and compares both with what that server holds. Every test registers its
// own accounts, so the tests share just the homeserver fixture, the temporary directory and the
// process-wide media network manager. That manager keeps whichever token reader was installed
// last, so a test calls useTokenOf before it loads media with a token. Uploads, syncs and
// downloads finish on the event loop, so their results are awaited with a timeout.
class TestAttachments : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  // Serves as the path for devices with encryption and takes the files the tests save;
  // QTemporaryDir deletes it all when the test object goes.
  QTemporaryDir m_dir;

  // A signed-in device whose client runs sync with the encryption module as its hook.
  std::unique_ptr<Device> device(const TestUser &account, bool withCrypto) {
    // The empty path stands for "no encryption". Devices with it all get the same directory,
    // whichever account they belong to.
    return test::startSyncingDevice(m_hs, account, withCrypto ? m_dir.path() : QString());
  }

  // The media interceptor reads this device's token (the application reads secure storage).
  void useTokenOf(const Device &d) {
    // A singleton: the homeserver and reader set here stay in force for later tests until they are
    // replaced.
    auto &nam = media::MediaNetworkAccessManager::instance();
    nam.setHomeserver(QUrl(m_hs.baseUrl()));
    // Copied out because the reader outlives this call and may outlive the device that `d` refers
    // to.
    const QString token = d.user.accessToken;
    // Answers at once from the captured string; the flag and the context object are ignored.
    nam.setTokenReader([token](bool, QObject *, std::function<void(QString)> done) { done(token); });
  }

  // Polls the room's timeline for a message whose body equals `body`; for attachments that is the
  // file name. An encrypted event matches only once it is decrypted, since its ciphertext has
  // neither this type nor a body. Gives nullopt after 30 seconds without a match.
  static std::optional<QJsonObject> waitForMessage(matrix::Client &c, const QString &roomId, const QString &body) {
    std::optional<QJsonObject> found;
    (void)QTest::qWaitFor(
        [&] {
          // The room may not have synced yet; a null room just means another round of polling.
          if (matrix::Room *r = c.room(roomId))
            for (const auto &item : r->timeline())
              if (item.event.value("type").toString() == "m.room.message" &&
                  item.event.value("content").toObject().value("body").toString() == body)
                found = item.event;
          return found.has_value();
        },
        30000);
    // The wait's own result is dropped because `found` is empty exactly when it timed out.
    return found;
  }

  // True means that the loader settled, not that it succeeded: "unavailable" counts too, so
  // callers check status() or bytes() afterwards. False means neither state came within 20
  // seconds.
  static bool load(media::MediaLoader &loader, const QJsonObject &content, const QString &baseUrl, bool auth) {
    loader.setBaseUrl(baseUrl);
    loader.setAuthenticatedMedia(auth);
    // Asks for the whole file, so that bytes() can be compared with the upload byte for byte. The
    // thumbnail check sets up its loader by hand and leaves this out.
    loader.setFull(true);
    loader.setContentJson(content);
    return QTest::qWaitFor([&] { return loader.status() == "ready" || loader.status() == "unavailable"; }, 20000);
  }

private slots:
  // When this check fails, Qt Test skips the remaining test functions, so they need not check the
  // fixture again.
  void initTestCase() { QVERIFY(m_hs.isValid()); }

  void encryptedImageAndFileReachTheOtherDevice() {
    const TestUser alice = m_hs.registerUser("media_a");
    const TestUser bob = m_hs.registerUser("media_b");
    auto a = device(alice, true);
    auto b = device(bob, true);
    QVERIFY(a && b);
    // Encryption is part of the initial state, so there is no moment at which a message could
    // enter this room in clear.
    const QString roomId = m_hs.createRoom(
        alice, QJsonObject{{"invite", QJsonArray{bob.userId}},
                           {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""},
                                                                    {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
    m_hs.join(bob, roomId);
    // The sender has to know both facts first. Without the encryption state it could send in
    // clear, and without Bob's join it could leave his device out when it shares the room key.
    QTRY_VERIFY_WITH_TIMEOUT(a->client->room(roomId) && a->client->room(roomId)->isEncrypted() &&
                                 a->client->room(roomId)->memberMembership(bob.userId) == "join",
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(b->client->room(roomId) && b->client->room(roomId)->membership() == "join", 30000);

    media::AttachmentSender sender;
    sender.setClient(a->client.get());
    sender.setRoomId(roomId);
    // Twice as wide as high and larger than a tile, which the size checks further down depend on.
    const QByteArray image = pngBytes(600, 300, Qt::red);
    // 21 bytes repeated 300 times, 6300 bytes in all.
    const QByteArray file = QByteArray("notes of the meeting\n").repeated(300);
    QList<int> progress;
    // Records the progress at each change, since intermediate values such as 50 are gone by the
    // time the wait below ends.
    connect(&sender, &media::AttachmentSender::changed, this, [&] { progress << sender.uploadProgress(); });
    QSignalSpy sent(&sender, &media::AttachmentSender::fileSent);
    sender.uploadFiles({{"photo.png", "image/png", image}, {"notes.txt", "text/plain", file}});
    // Checked without a wait: uploadFiles enters this state before it returns.
    QCOMPARE(sender.uploadState(), QStringLiteral("uploading"));
    // The state returns to idle for the batch as a whole, so both fileSent signals are expected to
    // be in by then.
    QTRY_COMPARE_WITH_TIMEOUT(sender.uploadState(), QStringLiteral("idle"), 30000);
    QCOMPARE(sent.count(), 2);
    QVERIFY(progress.contains(50)); // the second of two files starts at half
    // Matrix event ids begin with '$', so the signal carries the server's id and not a local
    // transaction id.
    QVERIFY(sent.at(0).at(0).toString().startsWith('$'));

    // The room holds megolm events only; the other device decrypts them to contents with `file`.
    const auto imageEvent = waitForMessage(*b->client, roomId, "photo.png");
    const auto fileEvent = waitForMessage(*b->client, roomId, "notes.txt");
    QVERIFY(imageEvent && fileEvent);
    const QJsonObject ic = imageEvent->value("content").toObject();
    QCOMPARE(ic.value("msgtype").toString(), QStringLiteral("m.image"));
    // An encrypted attachment keeps its address inside `file`, next to the key; a top-level `url`
    // would mark it as unencrypted.
    QVERIFY(!ic.contains("url"));
    QCOMPARE(ic.value("file").toObject().value("v").toString(), QStringLiteral("v2"));
    // The test handed over only a name, a type and bytes, so the sender must have read these
    // dimensions from the image itself.
    QCOMPARE(ic.value("info").toObject().value("w").toInt(), 600);
    QCOMPARE(ic.value("info").toObject().value("h").toInt(), 300);
    QCOMPARE(fileEvent->value("content").toObject().value("msgtype").toString(), QStringLiteral("m.file"));
    // Fetches the same event over raw HTTP, past Bob's client, to see it as the server stores it.
    const auto raw = test::requestJson("GET",
                                       m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(roomId) +
                                           "/event/" + QUrl::toPercentEncoding(imageEvent->value("event_id").toString()),
                                       {}, bob.accessToken);
    QCOMPARE(raw.body.value("type").toString(), QStringLiteral("m.room.encrypted"));

    // What the server stores is ciphertext of type application/octet-stream.
    const QString mxc = ic.value("file").toObject().value("url").toString();
    // An ordinary manager, so that nothing from the media code adds a token or touches the bytes.
    QNetworkAccessManager plain;
    QNetworkRequest req(QUrl(m_hs.baseUrl() + "/_matrix/client/v1/media/download/" + mxc.mid(6)));
    req.setRawHeader("Authorization", "Bearer " + bob.accessToken.toUtf8());
    QNetworkReply *reply = plain.get(req);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("application/octet-stream"));
    // Compares content because size would prove nothing: the AES-CTR used for attachments keeps
    // the length.
    QVERIFY(reply->readAll() != image);
    reply->deleteLater();

    useTokenOf(*b);
    media::MediaLoader shownImage;
    QVERIFY(load(shownImage, ic, m_hs.baseUrl(), true));
    QCOMPARE(shownImage.status(), QStringLiteral("ready"));
    QCOMPARE(shownImage.bytes(), image);
    QVERIFY(shownImage.mediaUrl().toString().startsWith("image://hvmedia/"));
    // 600 by 300 is halved to 300 by 150, which keeps the 2:1 shape.
    QCOMPARE(shownImage.tileWidth(), 300.0);
    QCOMPARE(shownImage.tileHeight(), 150.0);

    media::MediaLoader openedFile;
    QVERIFY(load(openedFile, fileEvent->value("content").toObject(), m_hs.baseUrl(), true));
    QCOMPARE(openedFile.bytes(), file);
    const QString saved = m_dir.filePath("chosen-by-user.txt");
    QVERIFY(openedFile.saveTo(QUrl::fromLocalFile(saved)));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);

    // A changed hash (or a wrong key) yields "unavailable" and no bytes at all.
    QJsonObject tampered = ic;
    // value() returns a copy, so the changed object has to be put back into `tampered`; `ic`
    // itself stays as it was.
    QJsonObject fi = tampered.value("file").toObject();
    // Only the hash changes. Key and address are still right, so the refusal can come from the
    // hash comparison alone.
    fi["hashes"] = QJsonObject{{"sha256", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"}};
    tampered["file"] = fi;
    media::MediaLoader bad;
    QVERIFY(load(bad, tampered, m_hs.baseUrl(), true));
    QCOMPARE(bad.status(), QStringLiteral("unavailable"));
    QVERIFY(bad.bytes().isEmpty());
    // With nothing loaded, saveTo reports failure.
    QVERIFY(!bad.saveTo(QUrl::fromLocalFile(m_dir.filePath("never.txt"))));
  }

  void unencryptedImageOfAnotherClientShowsThroughAuthenticatedMedia() {
    const TestUser carol = m_hs.registerUser("media_c");
    const TestUser dave = m_hs.registerUser("media_d");
    // Another client uploads and sends with raw HTTP.
    const QByteArray image = pngBytes(40, 20, Qt::blue);
    // Uploaded through the test fixture, so none of the application's sending code takes part.
    const QString mxc = m_hs.upload(carol, image, QStringLiteral("image/png"), QStringLiteral("blue.png"));
    QVERIFY(mxc.startsWith("mxc://"));
    // Built by hand and given straight to the loaders; this test needs no room. Dave shares none
    // with Carol, yet a signed-in account may fetch the media.
    const QJsonObject content{{"msgtype", "m.image"}, {"body", "blue.png"}, {"url", mxc},
                              {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 40}, {"h", 20}}}};

    // Without a token the authenticated endpoint refuses; the interceptor supplies it.
    auto d = device(dave, false);
    QVERIFY(d);
    useTokenOf(*d);
    media::MediaLoader full;
    QVERIFY(load(full, content, m_hs.baseUrl(), true));
    QCOMPARE(full.status(), QStringLiteral("ready"));
    QCOMPARE(full.bytes(), image);
    // Without setFull the loader is free to show a scaled version, so its bytes may differ from
    // the upload and the check only asks that they decode as an image.
    media::MediaLoader thumb;
    thumb.setBaseUrl(m_hs.baseUrl());
    thumb.setAuthenticatedMedia(true);
    thumb.setContentJson(content);
    QTRY_VERIFY_WITH_TIMEOUT(thumb.status() == "ready", 20000);
    QVERIFY(!QImage::fromData(thumb.bytes()).isNull());

    // The same kind of request without a token is refused by the server: shown as unavailable.
    media::MediaNetworkAccessManager::instance().setTokenReader(
        [](bool, QObject *, std::function<void(QString)> done) { done(QString()); });
    QJsonObject other = content;
    // A different picture, 41 pixels wide and green, gets its own media id, so nothing loaded
    // above can stand in for it.
    other["url"] = m_hs.upload(carol, pngBytes(41, 20, Qt::green), QStringLiteral("image/png"), QStringLiteral("blue.png"));
    media::MediaLoader refused;
    QVERIFY(load(refused, other, m_hs.baseUrl(), true));
    QCOMPARE(refused.status(), QStringLiteral("unavailable"));
  }

  void uploadOverTheLimitIsRefusedBeforeAnyByte() {
    const TestUser erin = m_hs.registerUser("media_e");
    auto e = device(erin, false);
    QVERIFY(e);
    const QString roomId = m_hs.createRoom(erin, QJsonObject{});
    QTRY_VERIFY_WITH_TIMEOUT(e->client->room(roomId), 20000);
    // getMediaConfig answers through a callback; await turns that into a value the test can check.
    const auto config = test::await([&](auto done) { e->client->getMediaConfig(done); });
    QVERIFY(config.ok());
    // Read as a double because toInt covers just 32 bits. A missing field gives 0, which the next
    // check catches.
    const qint64 limit = qint64(config.value().value("m.upload.size").toDouble());
    QVERIFY(limit > 0);

    media::AttachmentSender sender;
    sender.setClient(e->client.get());
    sender.setRoomId(roomId);
    sender.setMaxUploadSize(limit);
    // Counts the change signals that arrive while an upload is running, so zero means that the
    // sender never entered that state.
    int started = 0;
    connect(&sender, &media::AttachmentSender::changed, this, [&] {
      if (sender.uploading())
        ++started;
    });
    // One file over the limit refuses the whole batch, even though the small one comes first, so
    // the sizes are checked before any upload begins. The large file has exactly `limit` bytes:
    // reaching the limit already counts as too large.
    sender.uploadFiles({{"small.txt", "text/plain", "fine"}, {"huge.bin", "application/octet-stream", QByteArray(limit, 'x')}});
    // Refused at once, before anything was started or sent.
    QCOMPARE(started, 0);
    QCOMPARE(sender.uploadState(), QStringLiteral("error"));
    QCOMPARE(sender.uploadError(), media::fileSizeExceededText(limit, limit));
    QVERIFY(sender.uploadError().startsWith("The file is too large ("));
    QVERIFY(e->client->room(roomId)->localEchoes().isEmpty());

    // A file chosen on disk is refused by its size there, before it is read (a sparse file of
    // the limit's size holds no data at all).
    const QString hugePath = m_dir.filePath("huge-on-disk.bin");
    {
      // The inner scope closes the file before the sender looks at it.
      QFile f(hugePath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.resize(limit + 1));
    }
    // One byte above the limit this time; the size in the error text must be the one found on
    // disk.
    sender.uploadPaths({QUrl::fromLocalFile(hugePath)});
    QCOMPARE(started, 0);
    QCOMPARE(sender.uploadState(), QStringLiteral("error"));
    QCOMPARE(sender.uploadError(), media::fileSizeExceededText(limit + 1, limit));
    QVERIFY(e->client->room(roomId)->localEchoes().isEmpty());
    QFile::remove(hugePath);

    // Under the limit, in a room without encryption: the event carries `url` and no `file`.
    QSignalSpy sent(&sender, &media::AttachmentSender::fileSent);
    // The same sender goes on working after two refusals without being reset.
    sender.uploadFiles({{"small.txt", "text/plain", "fine"}});
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 20000);
    const auto ev = waitForMessage(*e->client, roomId, "small.txt");
    QVERIFY(ev);
    const QJsonObject c = ev->value("content").toObject();
    QVERIFY(c.value("url").toString().startsWith("mxc://"));
    QVERIFY(!c.contains("file"));
    QCOMPARE(c.value("info").toObject().value("mimetype").toString(), QStringLiteral("text/plain"));
    // The four bytes of "fine".
    QCOMPARE(c.value("info").toObject().value("size").toInt(), 4);
  }

  void perFileUploadStore() {
    const TestUser gina = m_hs.registerUser("media_g");
    auto g = device(gina, false);
    QVERIFY(g);
    // Unlike the sender, the store uploads a single file and yields its mxc address without
    // posting to a room.
    media::UploadStore store(g->client.get(), pngBytes(64, 64, Qt::green), "avatar.png", "image/png");
    QStringList seen;
    connect(&store, &media::UploadStore::changed, this, [&] { seen << store.statusName(); });
    QCOMPARE(store.statusName(), QStringLiteral("idle"));
    store.startUpload();
    QCOMPARE(store.statusName(), QStringLiteral("loading")); // as soon as the operation exists
    // The total is known from the start, before any progress arrives.
    QCOMPARE(store.total(), store.fileSize());
    QTRY_COMPARE_WITH_TIMEOUT(store.statusName(), QStringLiteral("success"), 20000);
    QVERIFY(store.mxc().startsWith("mxc://"));
    // The first change signal already reports "loading"; none was sent while the store was still
    // idle.
    QCOMPARE(seen.first(), QStringLiteral("loading"));
    // The uploaded bytes are the file's.
    useTokenOf(*g);
    media::MediaLoader check;
    QVERIFY(load(check, QJsonObject{{"msgtype", "m.image"}, {"url", store.mxc()}}, m_hs.baseUrl(), true));
    // Relies on pngBytes giving identical bytes for identical arguments.
    QCOMPARE(check.bytes(), pngBytes(64, 64, Qt::green));

    media::UploadStore big(g->client.get(), QByteArray(30 * 1024 * 1024, 'q'), "big.bin", "");
    big.startUpload();
    // The event loop has not run since startUpload, so the 30 MiB upload cannot have completed
    // yet.
    big.cancelUpload();
    QCOMPARE(big.statusName(), QStringLiteral("idle"));
    // Lets the event loop deliver whatever the aborted request still has queued.
    QTest::qWait(300);
    QCOMPARE(big.statusName(), QStringLiteral("idle")); // no late success or error after a cancel
    QVERIFY(big.mxc().isEmpty());
  }

  void cancelledUploadLeavesNoMessage() {
    const TestUser frank = m_hs.registerUser("media_f");
    auto f = device(frank, false);
    QVERIFY(f);
    const QString roomId = m_hs.createRoom(frank, QJsonObject{});
    QTRY_VERIFY_WITH_TIMEOUT(f->client->room(roomId), 20000);
    media::AttachmentSender sender;
    sender.setClient(f->client.get());
    sender.setRoomId(roomId);
    bool cancelled = false;
    connect(&sender, &media::AttachmentSender::changed, this, [&] {
      // Cancels in the middle of the transfer, with some bytes reported and some outstanding. The
      // flag is set before cancel() because cancelling can raise `changed` again and re-enter this
      // lambda.
      if (!cancelled && sender.uploading() && sender.uploadProgress() > 0 && sender.uploadProgress() < 100) {
        cancelled = true;
        sender.cancel();
      }
    });
    // 40 MiB, large enough for progress between 0 and 100 to be reported; without such a report
    // nothing is cancelled and the wait below fails.
    sender.uploadFiles({{"big.bin", "application/octet-stream", QByteArray(40 * 1024 * 1024, 'z')}});
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 30000);
    // Cancelling on purpose ends in idle, not in error.
    QCOMPARE(sender.uploadState(), QStringLiteral("idle"));
    // A marker sent afterwards arrives; nothing from the upload came before it.
    const QString marker = m_hs.sendText(frank, roomId, "after the cancel");
    // Once the marker has synced, a message sent before it would be in the timeline too, so its
    // absence means something.
    QVERIFY(waitForMessage(*f->client, roomId, "after the cancel"));
    // Leaves time for an event that might still be sent after the marker.
    QTest::qWait(500);
    for (const auto &item : f->client->room(roomId)->timeline())
      QVERIFY(item.event.value("content").toObject().value("body").toString() != "big.bin");
    QVERIFY(f->client->room(roomId)->localEchoes().isEmpty());
    Q_UNUSED(marker);
  }
};

QTEST_GUILESS_MAIN(TestAttachments)
#include "test_attachments.moc"
