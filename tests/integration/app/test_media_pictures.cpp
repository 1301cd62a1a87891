// Pictures through authenticated media in the real views, against the local Synapse: the avatar
// another user set shows as their picture (not initials) in the room list and beside their
// messages, and an image and an emoticon inside a formatted message show inline.
#include "features/im/messenger_state.h"
#include "features/media/media_network.h"
#include "features/media/media_service.h"
#include "host/command_line.h"
#include "host/icon_provider.h"
#include "host/qml_registration.h"
#include "host/shell.h"
#include "matrix/client.h"
#include "support/images.h"

#include "../matrix/matrix_test_util.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::pngBytes;

namespace {
QString sourceDir() { return qEnvironmentVariable("HALVION_SOURCE_DIR"); }

// Pixels of `img` inside `rect` within a few steps of `color`.
int pixelsNear(const QImage &img, const QRect &rect, QColor color) {
  // `n` counts the matches. The rectangle is first clipped to the image, so an item partly outside
  // the window never reads an invalid pixel; an empty intersection has bottom above top, skips the
  // loops and gives 0.
  int n = 0;
  const QRect r = rect.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The limit is strict and per channel: for #E00000 (224, 0, 0) red may run from 213 to 235
      // and green and blue up to 11, so blended edge pixels mostly drop out of the count.
      if (qAbs(c.red() - color.red()) < 12 && qAbs(c.green() - color.green()) < 12 && qAbs(c.blue() - color.blue()) < 12)
        ++n;
    }
  return n;
}

// Depth-first over the visual children, testing a parent before its descendants, so the outermost
// match in the first matching branch wins. A null root gives null.
QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &match) {
  if (!root)
    return nullptr;
  if (match(root))
    return root;
  for (QQuickItem *c : root->childItems())
    if (QQuickItem *hit = findItem(c, match))
      return hit;
  return nullptr;
}

// Does nothing when the variable is unset; a failed save is ignored and does not fail the test.
void saveShot(const QImage &img, const QString &name) {
  const QString dir = qEnvironmentVariable("HALVION_SCREENSHOT_DIR");
  if (!dir.isEmpty())
    img.save(QDir(dir).filePath(name));
}
} // namespace

// One conversation and one syncing client serve both tests: initTestCase builds them, each test
// opens its own view on them, and the checks count coloured pixels in a grab of that window.
class TestMediaPictures : public QObject {
  Q_OBJECT
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_alice, m_bob;
  QString m_room;
  // Views and models hold this as a plain pointer, so they must be gone before it is; both tests
  // keep them as locals.
  std::unique_ptr<matrix::Client> m_client;

  QString upload(const TestUser &who, const QByteArray &png, const QString &name) {
    return m_hs.upload(who, png, QStringLiteral("image/png"), name);
  }

  // Loads a QML file from the source tree in a shown window, or returns null on a load error or
  // when the window is never exposed, so callers check the result. Import path, types, icon
  // provider and shell must be in place before setSource, which creates the root object at once
  // for a local file.
  std::unique_ptr<QQuickView> view(const QString &qmlFile, const QVariantMap &props, QSize size) {
    auto v = std::make_unique<QQuickView>();
    v->setResizeMode(QQuickView::SizeRootObjectToView);
    v->resize(size);
    QQmlEngine *engine = v->engine();
    engine->addImportPath(sourceDir() + "/qml");
    host::registerQmlTypes(*engine);
    engine->removeImageProvider(QStringLiteral("icon"));
    // The engine takes ownership of the provider.
    engine->addImageProvider(QStringLiteral("icon"), new host::IconProvider(sourceDir() + QStringLiteral("/resources/icons")));
    host::installShell(*engine, host::CommandLine{});
    v->setInitialProperties(props);
    v->setSource(QUrl::fromLocalFile(sourceDir() + qmlFile));
    if (v->status() != QQuickView::Ready) {
      qWarning() << v->errors();
      return nullptr;
    }
    v->show();
    // A grab is only meaningful once the window is exposed and can render.
    if (!QTest::qWaitForWindowExposed(v.get()))
      return nullptr;
    return v;
  }

private slots:
  void initTestCase() {
    QVERIFY(m_hs.isValid());
    m_alice = m_hs.registerUser("pics_a");
    m_bob = m_hs.registerUser("pics_b");
    m_room = m_hs.createRoom(m_bob, QJsonObject{{"name", "Pictures"}, {"invite", QJsonArray{m_alice.userId}}});
    // Alice joins before the message is sent, so it belongs to the history she can read.
    m_hs.join(m_alice, m_room);

    // Bob (another client) sets a red picture as his avatar and the room's, then sends a
    // formatted message with a green image and a blue emoticon from the media store.
    const QString avatar = upload(m_bob, pngBytes(96, 96, QColor("#E00000")), "bob.png");
    QVERIFY(avatar.startsWith("mxc://"));
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/profile/" + QUrl::toPercentEncoding(m_bob.userId) + "/avatar_url",
                               QJsonObject{{"avatar_url", avatar}}, m_bob.accessToken).status, 200);
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(m_room) + "/state/m.room.avatar",
                               QJsonObject{{"url", avatar}}, m_bob.accessToken).status, 200);
    const QString image = upload(m_bob, pngBytes(200, 100, QColor("#00C000")), "green.png");
    const QString emoticon = upload(m_bob, pngBytes(64, 64, QColor("#0000E0")), "blob.png");
    QVERIFY(image.startsWith("mxc://") && emoticon.startsWith("mxc://"));
    // The image carries its size while the emoticon has only its marker, so the view must choose
    // the emoticon's height itself.
    const QString html = "<p>look <img src=\"" + image + "\" alt=\"green\" width=\"200\" height=\"100\"> and <img src=\"" + emoticon +
                         "\" alt=\":blob:\" data-mx-emoticon> here</p>";
    QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(m_room) + "/send/m.room.message/f1",
                               QJsonObject{{"msgtype", "m.text"}, {"body", "look green and :blob: here"},
                                           {"format", "org.matrix.custom.html"}, {"formatted_body", html}},
                               m_bob.accessToken).status, 200);

    auto login = test::libraryLogin(m_hs, m_alice);
    QVERIFY(login.ok());
    // The login's token replaces the one from registration, so that media requests use the same
    // session as the client.
    m_alice.accessToken = login.value().accessToken;
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath("pictures"));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    // Reaching Syncing does not prove that the room's avatar has arrived, so it is waited for
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(m_room) && !m_client->room(m_room)->avatarUrl().isEmpty(), 20000);
    // The program reads the token from secure storage; here the test hands it over.
    const QString token = m_alice.accessToken;
    // The reader outlives this function, so it captures the token by value. It answers at once,
    // ignoring its first two arguments, and must be set before a view asks for a picture.
    media::MediaNetworkAccessManager::instance().setTokenReader(
        [token](bool, QObject *, std::function<void(QString)> done) { done(token); });
  }

  void roomListShowsTheRoomsPicture() {
    // Declared before the view, so it is destroyed after the view that shows its model.
    im::MessengerState messenger;
    messenger.setClient(m_client.get());
    QTRY_VERIFY_WITH_TIMEOUT(messenger.rooms()->groupRooms()->rowCount() > 0, 20000);
    auto v = view("/qml/im/RoomList.qml", {{"rooms", QVariant::fromValue<QObject *>(messenger.rooms()->groupRooms())}}, QSize(360, 200));
    QVERIFY(v);
    QQuickItem *avatar = nullptr;
    // Each retry searches the tree again, because the delegate and its picture appear later; items
    // without the property read as false.
    QTRY_VERIFY_WITH_TIMEOUT((avatar = findItem(v->rootObject(), [](QQuickItem *i) { return i->property("hasPicture").toBool(); })), 20000);
    const QImage shot = v->grabWindow();
    saveShot(shot, "media-room-list-avatar.png");
    const QRect r = avatar->mapRectToScene(QRectF(0, 0, avatar->width(), avatar->height())).toRect();
    // The picture's red fills most of the square avatar; initials would be another colour.
    QVERIFY2(pixelsNear(shot, r, QColor("#E00000")) > r.width() * r.height() / 2, "room avatar is not the picture");
  }

  void senderPictureAndInlineImagesInTheTimeline() {
    auto v = view("/qml/timeline/ConversationPane.qml",
                  {{"client", QVariant::fromValue<QObject *>(m_client.get())}, {"roomId", m_room}}, QSize(900, 640));
    QVERIFY(v);
    QQuickItem *avatar = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((avatar = findItem(v->rootObject(), [](QQuickItem *i) {
                                // The room has the same red picture, so colour cannot tell the two
                                // avatars apart; the seed picks the one belonging to Bob.
                                return i->property("hasPicture").toBool() && i->property("seed").toString().startsWith("@pics_b");
                              })), 20000);
    // Inline pictures arrive after the text: wait until both colours are drawn.
    QImage shot;
    // A plain wait instead of a QTRY macro lets the last grab be saved before a failure ends the
    // test.
    const bool drawn = QTest::qWaitFor(
        [&] {
          shot = v->grabWindow();
          // The lower bounds allow for soft edges: 17100 of the image's 20000 pixels, and 144 for
          // the emoticon.
          return pixelsNear(shot, shot.rect(), QColor("#00C000")) > 190 * 90 && pixelsNear(shot, shot.rect(), QColor("#0000E0")) > 12 * 12;
        },
        20000);
    saveShot(shot, "media-timeline-pictures.png");
    QVERIFY2(drawn, "the inline image and emoticon were not drawn");
    // Measured only after the pictures are drawn, since their arrival can move the rows.
    const QRect r = avatar->mapRectToScene(QRectF(0, 0, avatar->width(), avatar->height())).toRect();
    QVERIFY2(pixelsNear(shot, r, QColor("#E00000")) > r.width() * r.height() / 2, "sender avatar is not the picture");
    // The image is drawn at its given size (200 × 100 fits in 296 wide); the emoticon one line high.
    QVERIFY(pixelsNear(shot, shot.rect(), QColor("#00C000")) <= 201 * 101);
    // At its natural 64 × 64 the emoticon would cover 4096 pixels, so a ceiling of 400 shows that
    // it was scaled down.
    QVERIFY(pixelsNear(shot, shot.rect(), QColor("#0000E0")) <= 20 * 20);
  }

  // Runs even when initTestCase failed, so the client may not exist.
  void cleanupTestCase() {
    if (m_client)
      m_client->stop();
  }
};

QTEST_MAIN(TestMediaPictures)
#include "test_media_pictures.moc"
