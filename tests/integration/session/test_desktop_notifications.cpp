// Message and invitation notifications end to end: a real Synapse, the program's client and
// background features, and a private D-Bus session bus on which this test owns
// org.freedesktop.Notifications (its peer runs on its own thread and connection, as a desktop
// notification service would).
#include "../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "core/settings.h"
#include "support/change_signals.h"
#include "matrix/events.h"
#include "session/client/background_features.h"
#include "session/client/client_lifecycle.h"
#include "session/session.h"

#include <QDBusConnection>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {

QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }

// One recorded Notify call. Notify fills it by position, so the order of the fields must match the
// list built there.
struct Shown {
  uint id = 0;
  QString icon, summary, body;
  QStringList actions;
  QVariantMap hints;
};

} // namespace

// The desktop's notification service.
class NotificationsPeer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  // Returns a copy made under the lock, because Notify appends on the peer's thread while the
  // tests read on the main thread.
  QList<Shown> shown() {
    QMutexLocker l(&m_mutex);
    return m_shown;
  }
  QList<uint> closed() {
    QMutexLocker l(&m_mutex);
    return m_closed;
  }
  // Leaves m_next alone, so ids keep growing from test to test and an id handed out earlier is not
  // reused for a new notification.
  void reset() {
    QMutexLocker l(&m_mutex);
    m_shown.clear();
    m_closed.clear();
  }

public slots:
  // The application name, the id to replace and the timeout are ignored: each call adds an entry
  // with a fresh id, 1 first, then 2.
  Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &icon, const QString &summary, const QString &body,
                           const QStringList &actions, const QVariantMap &hints, int) {
    // A busy desktop answers late (on the peer's own thread, so the program is not held up).
    QThread::msleep(m_answerDelayMs.loadRelaxed());
    // Locked only after the delay, so shown() and closed() stay responsive meanwhile. A delayed
    // notification therefore appears in shown() when its answer is about to leave, not when it was
    // asked for.
    QMutexLocker l(&m_mutex);
    m_shown.append({m_next, icon, summary, body, actions, hints});
    return m_next++;
  }
  // Only records the request. The entry stays in shown(), which is why a replaced notification
  // still counts in the sizes the tests compare.
  Q_SCRIPTABLE void CloseNotification(uint id) {
    QMutexLocker l(&m_mutex);
    m_closed.append(id);
  }
  Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  // Tests reach this through invokeMethod with the peer as context, so the signal is emitted on
  // the peer's thread. Not being scriptable, it is not exported on the bus.
  void click(uint id, const QString &action) { emit ActionInvoked(id, action); }
  void setAnswerDelay(int ms) { m_answerDelayMs.storeRelaxed(ms); }

signals:
  Q_SCRIPTABLE void ActionInvoked(uint id, const QString &actionKey);

private:
  QMutex m_mutex;
  QList<Shown> m_shown;
  QList<uint> m_closed;
  uint m_next = 1;
  // Atomic because the main thread sets it while Notify reads it on the peer's thread before
  // taking the lock.
  QAtomicInt m_answerDelayMs = 0;
};

// All tests share one signed-in client, one room and one peer, set up once in initTestCase. What a
// test leaves behind is undone in init(), except the settings, so each test begins with
// setSettings.
class TestDesktopNotifications : public QObject {
  Q_OBJECT
  QThread m_peerThread;
  // Created without a parent so that it can move to m_peerThread; it is deleted when that thread
  // finishes.
  NotificationsPeer *m_peer = nullptr;
  TestHomeserver m_hs{QString()};
  TestUser m_alice, m_bob;
  QString m_roomId;
  QObject m_owner;
  matrix::Client *m_client = nullptr;
  client::ClientNonUIFeatures *m_features = nullptr;
  QList<QUrl> m_sounds;
  QStringList m_opened;

  void setSettings(bool show, bool sounds, bool preview) {
    auto &store = SettingsStore::instance();
    store.setSetting(&Settings::showNotifications, show);
    store.setSetting(&Settings::notificationSounds, sounds);
    store.setSetting(&Settings::notificationPreview, preview);
  }
  // Bob sends; waits until the client has the event, then a little for the notification.
  void bobSends(const QString &roomId, const QString &text) {
    QString got;
    hv::test::ChangeSignals changes(m_client);
    // Connected before the send, so an event that arrives while the request is still in progress
    // is seen too.
    auto conn = connect(&changes, &hv::test::ChangeSignals::timelineEvent, this,
                        [&](const QString &r, const QJsonObject &e, bool) {
                          // Matches room and text, so another event arriving in the meantime does
                          // not end the wait.
                          if (r == roomId && matrix::eventContent(e).value("body").toString() == text)
                            got = r;
                        });
    m_hs.sendText(m_bob, roomId, text);
    QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 20000));
    disconnect(conn);
    QTest::qWait(300); // D-Bus round trip to the peer
  }

private slots:
  void initTestCase() {
    m_peer = new NotificationsPeer;
    m_peer->moveToThread(&m_peerThread);
    connect(&m_peerThread, &QThread::finished, m_peer, &QObject::deleteLater);
    m_peerThread.start();
    // main() has put the private daemon's address here before this object was created.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // The peer's connection lives on the peer's thread, so it answers while the program
    // waits for its reply.
    bool registered = false;
    // Blocks until the lambda has run on the peer's thread, so the locals it captures by reference
    // stay alive and registered is final when checked below.
    QMetaObject::invokeMethod(
        m_peer,
        [&] {
          QDBusConnection peerBus = QDBusConnection::connectToBus(address, QStringLiteral("notifications-peer"));
          // The object is exported before the service name is claimed, so a caller that finds the
          // name also finds the object behind it.
          registered = peerBus.isConnected() &&
                       peerBus.registerObject("/org/freedesktop/Notifications", m_peer,
                                              QDBusConnection::ExportScriptableSlots |
                                                  QDBusConnection::ExportScriptableSignals) &&
                       peerBus.registerService("org.freedesktop.Notifications");
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(registered);
    // Asked only once the peer owns the service name. A failure here ends the setup, and Qt Test
    // then runs none of the test functions.
    QCOMPARE(client::DesktopNotifier::permission(), QStringLiteral("granted"));

    client::setPageLoader([](const QString &) {});
    client::clearClientDatabases();
    KvStore::instance().clear();
    m_hs = TestHomeserver::fromEnvironment();
    m_alice = m_hs.registerUser("alice");
    m_bob = m_hs.registerUser("bob");
    // Set before Bob joins, so his membership in the room already carries the name that the
    // expected notification texts contain.
    QCOMPARE(requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/profile/" + enc(m_bob.userId) + "/displayname",
                         {{"displayname", "Bob Sender"}}, m_bob.accessToken)
                 .status,
             200);
    m_roomId = m_hs.createRoom(m_alice, {{"preset", "public_chat"}, {"name", "Garden"}});
    m_hs.join(m_bob, m_roomId);

    const auto login = libraryLogin(m_hs, m_alice);
    QVERIFY2(login.ok(), why(login).constData());
    // Empty until the callback has run, then the result of storing. The wait below needs both,
    // because the next step dereferences the stored session.
    std::optional<bool> stored;
    session::setFallbackSession(login.value().accessToken, login.value().deviceId, login.value().userId,
                                m_hs.baseUrl(), login.value().refreshToken, &m_owner,
                                [&](Result<Unit> r) { stored = r.ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(stored.has_value() && *stored, 10000);
    client::initClient(*session::getFallbackSession(), &m_owner,
                       [&](Result<matrix::Client *> r) { m_client = r ? r.value() : nullptr; });
    QTRY_VERIFY_WITH_TIMEOUT(m_client, 30000);
    // Created, given the client and connected before startClient, so no sync result can come in
    // before the sounds and openings are recorded.
    m_features = new client::ClientNonUIFeatures(&m_owner);
    m_features->setClient(m_client);
    connect(m_features, &client::ClientNonUIFeatures::playSound, this, [this](const QUrl &u) { m_sounds << u; });
    connect(m_features, &client::ClientNonUIFeatures::openMessenger, this,
            [this](const QString &roomId, const QString &thread) {
              // One entry per request: an empty string when no room is named, the room id alone,
              // or room id and thread root separated by a space.
              m_opened << (thread.isEmpty() ? roomId : roomId + QLatin1Char(' ') + thread);
            });
    client::startClient(m_client);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->syncState(), matrix::SyncState::Syncing, 30000);
  }
  void cleanupTestCase() {
    if (m_client)
      m_client->stop();
    // The thread must have ended before its QThread member is destroyed. Its finished signal also
    // triggers the deletion of the peer.
    m_peerThread.quit();
    m_peerThread.wait();
  }
  // Runs before each test function and each data row. The window counts as inactive with no room
  // selected, so a row that needs another state has to set it.
  void init() {
    m_peer->reset();
    m_sounds.clear();
    m_opened.clear();
    m_features->setProperty("windowActive", false);
    m_features->setProperty("selectedRoomId", QString());
  }

  void messageNotification_data() {
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("sounds");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("focusedOnRoom");
    QTest::addColumn<bool>("selectedButUnfocused");
    QTest::addColumn<QString>("body"); // "" = no notification
    QTest::addColumn<bool>("sound");
    QTest::newRow("all on") << true << true << true << false << false << "New message from Bob Sender" << true;
    QTest::newRow("no preview hides the sender") << true << true << false << false << false << "New message" << true;
    // The two settings are independent: without a notification the sound is still expected.
    QTest::newRow("notifications off, sound on") << false << true << true << false << false << "" << true;
    QTest::newRow("sound off") << true << false << true << false << false << "New message from Bob Sender" << false;
    QTest::newRow("room open in the focused window") << true << true << true << true << false << "" << false;
    QTest::newRow("room selected, window in background") << true << true << true << false << true
                                                          << "New message from Bob Sender" << true;
  }
  void messageNotification() {
    QFETCH(bool, show);
    QFETCH(bool, sounds);
    QFETCH(bool, preview);
    QFETCH(bool, focusedOnRoom);
    QFETCH(bool, selectedButUnfocused);
    QFETCH(QString, body);
    QFETCH(bool, sound);
    setSettings(show, sounds, preview);
    // Both flags select the room, but only focusedOnRoom activates the window. With the room
    // selected, an active window expects neither notification nor sound, and an inactive one
    // expects both.
    if (focusedOnRoom || selectedButUnfocused)
      m_features->setProperty("selectedRoomId", m_roomId);
    m_features->setProperty("windowActive", focusedOnRoom);
    // The row's tag makes the text unique, so the wait ends on this row's message and not on an
    // earlier one.
    bobSends(m_roomId, QStringLiteral("hello %1").arg(QTest::currentDataTag()));
    const QList<Shown> shown = m_peer->shown();
    if (body.isEmpty()) {
      // Absence cannot be polled for: the pause at the end of bobSends is the time in which an
      // unwanted notification would have to appear.
      QVERIFY(shown.isEmpty());
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 1, 3000);
      const Shown s = m_peer->shown().first();
      QCOMPARE(s.summary, QStringLiteral("Garden"));
      QCOMPARE(s.body, body);
      // Only has force with the preview off, where the sender's name must not appear in any letter
      // case.
      QVERIFY(!s.body.contains("bob", Qt::CaseInsensitive) || preview);
      QCOMPARE(s.hints.value("suppress-sound").toBool(), true); // the program plays its own sound
      // The action key that notification services send when the notification itself is clicked;
      // the click tests below rely on it.
      QVERIFY(s.actions.contains("default"));
    }
    // Compares the whole list, so a second sound for the same message fails as well.
    QCOMPARE(m_sounds, sound ? QList<QUrl>{client::soundResourceUrl(client::SOUND_MESSAGE)} : QList<QUrl>{});
  }

  // A new message notification replaces the previous one; clicking opens the messenger on the
  // room; a click on another program's notification (same signal on the bus) does nothing.
  void clickOpensRoomAndForeignClicksAreIgnored() {
    setSettings(true, false, true);
    bobSends(m_roomId, "first");
    bobSends(m_roomId, "second");
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 2, 3000);
    if (m_peer->shown().size() != 2)
      return;
    const uint first = m_peer->shown().at(0).id, second = m_peer->shown().at(1).id;
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->closed().contains(first), 3000);

    // The peer counts ids from 1 and never gets near 4242 here, so this stands for another
    // program's notification. The next click has the right id but an action other than "default";
    // neither may open anything.
    QMetaObject::invokeMethod(m_peer, [this] { m_peer->click(4242, "default"); });
    QMetaObject::invokeMethod(m_peer, [this, second] { m_peer->click(second, "reply"); });
    QTest::qWait(500);
    QVERIFY(m_opened.isEmpty());
    // The same id with the right action still works, so the ignored click before it did not use up
    // the notification.
    QMetaObject::invokeMethod(m_peer, [this, second] { m_peer->click(second, "default"); });
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{m_roomId}, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->closed().contains(second), 3000);
  }

  // The service answers after the program stopped waiting for blocking calls (2 s): the
  // notification still counts as the program's, so its click opens the room; and of two asked
  // for before the first answer came, only the newer stays.
  void lateAnswerStillOpensItsRoom() {
    setSettings(true, false, true);
    m_peer->setAnswerDelay(2500);
    // Restores the delay however the test ends, including the early return of a failed check;
    // otherwise the following tests would get late answers too.
    auto restore = qScopeGuard([this] { m_peer->setAnswerDelay(0); });
    bobSends(m_roomId, "late one");
    bobSends(m_roomId, "late two");
    // The peer handles one call at a time, so two answers take at least 2 × 2500 = 5000 ms, hence
    // the long limit.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 2, 20000);
    const uint first = m_peer->shown().at(0).id, second = m_peer->shown().at(1).id;
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->closed().contains(first), 5000);
    // Checked after the first one was closed, so the clean-up of the older notification is known
    // to have happened and to have spared the newer.
    QVERIFY(!m_peer->closed().contains(second));
    QMetaObject::invokeMethod(m_peer, [this, second] { m_peer->click(second, "default"); });
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{m_roomId}, 5000);
  }

  // A thread reply notifies on its thread's count (the room's stays as it was) and a click opens
  // that thread.
  void threadReplyNotifiesAndClickOpensItsThread() {
    setSettings(true, false, true);
    bobSends(m_roomId, "a root");
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 1, 3000);
    // bobSends has waited for the root to arrive, so it is the last event of the timeline.
    const QString root = m_client->room(m_roomId)->timeline().back().event.value("event_id").toString();
    // Taken between root and reply, so the comparison below shows that the reply raised only the
    // thread's count.
    const matrix::UnreadCounts roomCounts = m_client->room(m_roomId)->unreadCounts();
    // Sent directly because bobSends only sends plain text and this message needs the thread
    // relation. The reply reference inside is the fallback for clients without threads.
    const QString reply = m_hs.sendMessage(
        m_bob, m_roomId,
        QJsonObject{{"msgtype", "m.text"},
                    {"body", "in the thread"},
                    {"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}, {"is_falling_back", true},
                                                 {"m.in_reply_to", QJsonObject{{"event_id", root}}}}}});
    QVERIFY(!reply.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 2, 20000);
    QCOMPARE(m_client->room(m_roomId)->unreadCounts(), roomCounts);
    // An unknown thread yields a default entry, so the check also fails when no count was kept
    // under this root.
    QVERIFY(m_client->room(m_roomId)->threadUnreadCounts().value(root).notifications > 0);
    const uint id = m_peer->shown().at(1).id;
    QMetaObject::invokeMethod(m_peer, [this, id] { m_peer->click(id, "default"); });
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{m_roomId + QLatin1Char(' ') + root}, 3000);
  }

  // Bob invites Alice: one "Invitation" notification and the invitation sound; clicking it
  // opens the messenger (no room).
  void invitationNotification() {
    setSettings(true, true, true);
    const QString room = m_hs.createRoom(m_bob, {{"name", "Party"}, {"invite", QJsonArray{m_alice.userId}}});
    QVERIFY(!room.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->shown().size(), 1, 20000);
    const Shown s = m_peer->shown().first();
    QCOMPARE(s.summary, QStringLiteral("Invitation"));
    QCOMPARE(s.body, QStringLiteral("You have 1 new invitation request."));
    QCOMPARE(m_sounds, QList<QUrl>{client::soundResourceUrl(client::SOUND_INVITE)});
    QMetaObject::invokeMethod(m_peer, [this, id = s.id] { m_peer->click(id, "default"); });
    // One entry that is empty: the messenger was opened once without a room. An empty list would
    // mean it was never opened.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{QString()}, 3000);
  }
};

// The test owns a private session bus: nothing reaches the developer's desktop.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QProcess bus;
  // Without forking, the daemon stays this process's own child, so terminate() below reaches it.
  // It prints its address on standard output, where it is read as the first line.
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000)) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    return 1;
  }
  // Before the first use of the session bus anywhere in this process.
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
  int rc = 0;
  {
    // The inner scope destroys the test object, with its client and peer thread, while the bus is
    // still running.
    TestDesktopNotifications t;
    rc = QTest::qExec(&t, argc, argv);
  }
  bus.terminate();
  // Lets the daemon end by itself for up to 3 s; the QProcess destructor kills one that is still
  // running.
  bus.waitForFinished(3000);
  return rc;
}
#include "test_desktop_notifications.moc"
