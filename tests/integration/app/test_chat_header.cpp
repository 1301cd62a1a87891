// The chat header and the account menu in the real window (Main.qml with the real shell) against
// the local Synapse: a group's member count and the typing line that replaces it, a direct
// chat's partner ID with the presence the server reports, the in-chat search (query, marked
// matches, next/previous, Escape), jump to date landing on the room's first row, the security
// notes behind the composer's marks, "Clear Cache and Reload" keeping the session, and Log Out
// from the messenger ending it on the server; Ctrl+Q closes the window.
// With HALVION_SCREENSHOT_DIR set, the header states are saved in both themes.
#include "features/navigation/navigation_store.h"
#include "features/timeline/room_timeline.h"
#include "host/command_line.h"
#include "host/theme_manager.h"
#include "session/client/client_root.h"
#include "session/session.h"
#include "support/homeserver.h"
#include "support/stored_session.h"
#include "support/qml_harness.h"

#include "../matrix/matrix_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;
using hv::test::storedSession;

namespace {

QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }



// Every highlighted text run of a row's body blocks.
QStringList markedTexts(const QVariantMap &content) {
  QStringList out;
  for (const QVariant &b : content.value(QStringLiteral("blocks")).toList())
    for (const QVariant &r : b.toMap().value(QStringLiteral("runs")).toList())
      if (r.toMap().value(QStringLiteral("highlighted")).toBool())
        out << r.toMap().value(QStringLiteral("text")).toString();
  return out;
}

} // namespace

class TestChatHeader : public QObject {
  Q_OBJECT
  const TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  QTemporaryDir m_configDir;
  test::QmlHarness m_ui;
  QQuickWindow *m_window = nullptr;
  TestUser m_me, m_bob, m_carol;
  QString m_group, m_dm, m_token;
  QStringList m_appleIds; // Carol's two messages containing "apple", oldest first

  void shot(const QString &name) { QVERIFY(m_ui.shot(name)); }
  // Both themes of the same state.
  void shots(const QString &name) {
    if (qEnvironmentVariable("HALVION_SCREENSHOT_DIR").isEmpty())
      return;
    auto *theme = qobject_cast<host::ThemeManager *>(m_ui.singleton("ThemeManager"));
    QVERIFY(theme);
    for (const char *id : {"hv-theme-dark", "hv-theme-light"}) {
      theme->setOverride(QString::fromLatin1(id));
      QTest::qWait(300);
      shot(name + QLatin1Char('-') + QString::fromLatin1(id).mid(9) + QStringLiteral(".png"));
    }
    theme->setOverride(QString());
  }
  void startApp() {
    host::CommandLine cl;
    cl.configPath = m_configDir.filePath(QStringLiteral("config.json"));
    m_ui.setSetup(test::HarnessSetup{true, cl, {}});
    m_window = m_ui.loadWindow(QStringLiteral("qml/Main.qml"), QSize(1280, 800));
    QVERIFY(m_window);
    QVERIFY(m_ui.show());
  }
  QQuickItem *find(const char *name) const { return m_ui.find(QLatin1String(name)); }
  QObject *findObject(const char *name) const { return m_ui.findObject(QLatin1String(name)); }
  bool shown(const char *name) const { return m_ui.shown(QLatin1String(name)); }
  QString textOf(const char *name) const {
    QQuickItem *item = find(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
  }
  client::ClientRoot *clientRoot() const { return m_window->findChild<client::ClientRoot *>(); }
  nav::NavigationStore *navigation() const { return m_window->findChild<nav::NavigationStore *>(); }
  QString routePath() { return m_ui.singleton("Router")->property("path").toString(); }
  QString activeName() const { return m_ui.activeName(); }
  void click(QQuickItem *item) { QVERIFY(m_ui.click(item)); }
  void type(const QString &text) { m_ui.type(text); }
  QString accessibleName(QQuickItem *item) { return test::accessibleName(item); }
  timeline::RoomTimeline *feed() const {
    QObject *view = findObject("chatView");
    return view ? qobject_cast<timeline::RoomTimeline *>(view->property("feed").value<QObject *>()) : nullptr;
  }
  void openRoom(const QString &roomId) {
    QTRY_VERIFY_WITH_TIMEOUT(navigation(), 10000);
    navigation()->selectRoom(roomId);
    QTRY_VERIFY_WITH_TIMEOUT(shown("chatHeader") && feed() && feed()->roomId() == roomId, 20000);
  }
  // The messenger is up with its session and the lists hold both rooms.
  void startMessenger() {
    startApp();
    QTRY_COMPARE_WITH_TIMEOUT(routePath(), QStringLiteral("/im"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(clientRoot() && clientRoot()->phase() == QLatin1String("ready"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(shown("controlBar"), 20000);
  }
  void putTyping(const TestUser &who, const QString &room, bool typing) {
    const auto r = test::requestJson("PUT",
                                     m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(room) + "/typing/" + enc(who.userId),
                                     typing ? QJsonObject{{"typing", true}, {"timeout", 30000}} : QJsonObject{{"typing", false}},
                                     who.accessToken);
    QCOMPARE(r.status, 200);
  }
  void putPresence(const TestUser &who, const QString &state) {
    const auto r = test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/presence/" + enc(who.userId) + "/status",
                                     QJsonObject{{"presence", state}}, who.accessToken);
    QCOMPARE(r.status, 200);
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    QVERIFY(m_configDir.isValid());
    {
      QFile cfg(m_configDir.filePath(QStringLiteral("config.json")));
      QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
      cfg.write(QJsonDocument(QJsonObject{{QStringLiteral("homeserver"),
                                           QJsonObject{{QStringLiteral("options"), QJsonArray{m_hs.baseUrl()}},
                                                       {QStringLiteral("allowed"), QJsonArray{m_hs.baseUrl()}},
                                                       {QStringLiteral("allowCustom"), false}}}})
                    .toJson());
    }
    m_me = m_hs.registerUser(QStringLiteral("hdrme"));
    m_bob = m_hs.registerUser(QStringLiteral("hdrbob"));
    m_carol = m_hs.registerUser(QStringLiteral("hdrcarol"));
    for (const auto &[u, name] : {std::pair{m_me, "Mira"}, std::pair{m_bob, "Bob Builder"}, std::pair{m_carol, "Carol"}})
      QCOMPARE(test::requestJson("PUT", m_hs.baseUrl() + "/_matrix/client/v3/profile/" + enc(u.userId) + "/displayname",
                                 QJsonObject{{"displayname", name}}, u.accessToken)
                   .status,
               200);
    m_group = m_hs.createRoom(m_carol, QJsonObject{{"name", "Header group"}, {"invite", QJsonArray{m_me.userId, m_bob.userId}}});
    m_hs.join(m_me, m_group);
    m_hs.join(m_bob, m_group);
    // Enough history that the room's first row is beyond the first page the view loads.
    m_appleIds << m_hs.sendText(m_carol, m_group, QStringLiteral("An apple a day"));
    for (int i = 0; i < 120; ++i)
      QVERIFY(!m_hs.sendText(i % 2 ? m_bob : m_carol, m_group, QStringLiteral("filler %1").arg(i)).isEmpty());
    m_appleIds << m_hs.sendText(m_carol, m_group, QStringLiteral("Pineapple or APPLE pie?"));
    QVERIFY(!m_hs.sendText(m_bob, m_group, QStringLiteral("banana bread")).isEmpty());
    m_dm = m_hs.createRoom(m_bob, QJsonObject{{"is_direct", true}, {"preset", "trusted_private_chat"}, {"invite", QJsonArray{m_me.userId}}});
    m_hs.join(m_me, m_dm);
    QVERIFY(!m_hs.sendText(m_bob, m_dm, QStringLiteral("hi from bob")).isEmpty());
    putPresence(m_bob, QStringLiteral("online"));

    const auto login = test::libraryLogin(m_hs, m_me);
    QVERIFY(login.ok());
    QVERIFY(test::storeSession(m_hs, login.value()));
    m_token = login.value().accessToken;
    startMessenger();
  }
  void cleanupTestCase() { m_ui.reset(); }

  // A group: its name and "3 members"; Bob typing replaces the line, his stop brings it back.
  void groupHeaderAndTyping() {
    openRoom(m_group);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("chatHeaderTitle"), QStringLiteral("Header group"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("chatHeaderSubtitle"), QStringLiteral("3 members"), 20000);
    QVERIFY(shown("chatHeaderSubtitle"));
    QVERIFY(!shown("chatHeaderPresenceDot"));
    shots(QStringLiteral("header-group"));

    putTyping(m_bob, m_group, true);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("chatHeaderTyping"), QStringLiteral("Bob Builder is typing"), 20000);
    QVERIFY(shown("chatHeaderTyping"));
    QVERIFY(!find("chatHeaderSubtitle")->isVisible());
    putTyping(m_carol, m_group, true);
    // In the order the server lists them.
    QTRY_VERIFY_WITH_TIMEOUT(textOf("chatHeaderTyping") == QLatin1String("Bob Builder and Carol are typing") ||
                                 textOf("chatHeaderTyping") == QLatin1String("Carol and Bob Builder are typing"),
                             20000);
    QTest::qWait(300);
    shots(QStringLiteral("header-typing"));
    putTyping(m_bob, m_group, false);
    putTyping(m_carol, m_group, false);
    QTRY_VERIFY_WITH_TIMEOUT(find("chatHeaderSubtitle")->isVisible(), 20000);
    QCOMPARE(textOf("chatHeaderSubtitle"), QStringLiteral("3 members"));
    QVERIFY(!shown("chatHeaderTyping"));
  }

  // A direct chat: the partner's name, their ID without the "@", and the presence the server
  // reports (online, then last seen once they went offline); the dot follows.
  void directChatPresence() {
    openRoom(m_dm);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("chatHeaderTitle"), QStringLiteral("Bob Builder"), 20000);
    const QString idLine = m_bob.userId.mid(1);
    QTRY_COMPARE_WITH_TIMEOUT(textOf("chatHeaderSubtitle"), idLine + QStringLiteral(" · Online"), 20000);
    QVERIFY(shown("chatHeaderPresenceDot"));
    QQuickItem *dot = find("chatHeaderPresenceDot");
    const QColor online = dot->property("color").value<QColor>();
    shots(QStringLiteral("header-direct"));

    putPresence(m_bob, QStringLiteral("offline"));
    QTRY_VERIFY_WITH_TIMEOUT(textOf("chatHeaderSubtitle").startsWith(idLine + QStringLiteral(" · Last seen ")), 30000);
    QVERIFY2(QRegularExpression(QStringLiteral(" · Last seen (today|yesterday) at \\d\\d:\\d\\d$")).match(textOf("chatHeaderSubtitle")).hasMatch(),
             qPrintable(textOf("chatHeaderSubtitle")));
    QVERIFY(dot->property("color").value<QColor>() != online);
  }

  // The search button opens the bar with the field focused; typing sets the feed's query, only
  // matching messages stay and their matches are marked; Return walks to older matches, the
  // down button back; Escape closes the bar and clears the query.
  void searchInTheChat() {
    openRoom(m_group);
    timeline::RoomTimeline *f = feed();
    QTRY_VERIFY_WITH_TIMEOUT(f->model()->rowOf(m_appleIds.last()) >= 0, 20000);
    QQuickItem *button = find("chatSearchButton");
    QCOMPARE(accessibleName(button), QStringLiteral("Search"));
    click(button);
    QTRY_VERIFY(shown("chatSearchBar"));
    QTRY_COMPARE(activeName(), QStringLiteral("chatSearchField"));
    QCOMPARE(accessibleName(find("chatSearchField")), QStringLiteral("Search in chat..."));
    type(QStringLiteral("apple"));
    QTRY_COMPARE(f->searchQuery(), QStringLiteral("apple"));
    // Only loaded messages are searched: load back to the first apple.
    QTRY_VERIFY_WITH_TIMEOUT(f->model()->rowOf(m_appleIds.last()) >= 0, 20000);
    bool loaded = false;
    f->loadUntilEvent(m_appleIds.first(), [&](bool found) { loaded = found; });
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(f->model()->count(), 2, 20000);
    QCOMPARE(f->model()->eventIdAt(0), m_appleIds.first());
    QCOMPARE(f->model()->eventIdAt(1), m_appleIds.last());
    const QVariantMap newest = f->model()->data(f->model()->index(1), timeline::TimelineModel::ContentRole).toMap();
    QCOMPARE(markedTexts(newest), (QStringList{QStringLiteral("apple"), QStringLiteral("APPLE")}));
    QCOMPARE(markedTexts(f->model()->data(f->model()->index(0), timeline::TimelineModel::ContentRole).toMap()),
             QStringList{QStringLiteral("apple")});
    QCOMPARE(textOf("chatSearchCount"), QStringLiteral("2 matches"));
    QTest::qWait(300);
    shots(QStringLiteral("header-search"));

    QSignalSpy scrolled(f, &timeline::RoomTimeline::scrollToRow);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(textOf("chatSearchCount"), QStringLiteral("2 of 2"));
    QTRY_COMPARE(f->model()->highlighted(), m_appleIds.last());
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(textOf("chatSearchCount"), QStringLiteral("1 of 2"));
    QTRY_COMPARE(f->model()->highlighted(), m_appleIds.first());
    QVERIFY(!find("chatSearchPrevious")->isEnabled());
    click(find("chatSearchNext"));
    QTRY_COMPARE(textOf("chatSearchCount"), QStringLiteral("2 of 2"));
    QCOMPARE(scrolled.count(), 3);

    // Nothing matches: the count says so.
    find("chatSearchField")->forceActiveFocus();
    type(QStringLiteral("zzz"));
    QTRY_COMPARE(textOf("chatSearchCount"), QStringLiteral("No messages found"));
    QCOMPARE(f->model()->count(), 0);

    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!shown("chatSearchBar"));
    QCOMPARE(f->searchQuery(), QString());
    QTRY_VERIFY(f->model()->count() > 100);
    QCOMPARE(activeName(), QStringLiteral("chatSearchButton"));
    // The close button clears the text too.
    click(button);
    QTRY_VERIFY(shown("chatSearchBar"));
    type(QStringLiteral("banana"));
    QTRY_COMPARE(f->model()->count(), 1);
    click(find("chatSearchClose"));
    QTRY_VERIFY(!shown("chatSearchBar"));
    QCOMPARE(f->searchQuery(), QString());
    click(button);
    QTRY_VERIFY(shown("chatSearchBar"));
    QCOMPARE(textOf("chatSearchField"), QString());
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!shown("chatSearchBar"));
  }

  // The calendar button opens the form above the composer (focus inside, Escape closes, the
  // button again closes); "The beginning" lands the view on the room's first row.
  void jumpToDate() {
    openRoom(m_group);
    timeline::RoomTimeline *f = feed();
    QQuickItem *list = find("timelineList");
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(f->model()->count() > 20, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYEnd").toBool(), 20000);
    QQuickItem *button = find("jumpToDateButton");
    QCOMPARE(accessibleName(button), QStringLiteral("Jump to date"));
    click(button);
    QTRY_VERIFY(shown("jumpToDateForm"));
    QTRY_COMPARE(activeName(), QStringLiteral("jumpLastWeek"));
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!find("jumpToDateForm"));
    QCOMPARE(activeName(), QStringLiteral("jumpToDateButton"));
    click(button);
    QTRY_VERIFY(shown("jumpToDateForm"));
    click(button);
    QTRY_VERIFY(!find("jumpToDateForm"));

    click(button);
    QTRY_VERIFY(shown("jumpToDateForm"));
    // A day after today cannot be chosen.
    QQuickItem *input = find("jumpDateInput");
    QVERIFY(input);
    const QDate tomorrow = QDate::currentDate().addDays(1);
    input->setProperty("text", tomorrow.toString(Qt::ISODate));
    QTRY_VERIFY(!find("jumpGo")->isEnabled());
    input->setProperty("text", QDate::currentDate().toString(Qt::ISODate));
    QTRY_VERIFY(find("jumpGo")->isEnabled());
    QTest::qWait(300);
    shots(QStringLiteral("jump-to-date"));

    QSignalSpy finished(f, &timeline::RoomTimeline::jumpToDateFinished);
    QSignalSpy scrolled(f, &timeline::RoomTimeline::scrollToRow);
    click(find("jumpBeginning"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(finished.first().first().toString(), QString());
    QTRY_VERIFY(!find("jumpToDateForm"));
    // The first row is the room's creation, and the view shows it.
    const auto first = test::requestJson("GET", m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(m_group) +
                                                    "/messages?dir=f&limit=1",
                                         {}, m_token);
    const QString createId = first.body.value("chunk").toArray().first().toObject().value("event_id").toString();
    QVERIFY(!createId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(scrolled.count(), 1, 30000);
    QCOMPARE(f->model()->rowOf(createId), 0);
    QCOMPARE(scrolled.first().first().toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYBeginning").toBool(), 10000);
    QVERIFY(!list->property("atYEnd").toBool());
  }

  // The composer's marks sit side by side, each named and focusable; the key and device marks
  // and the decryption note's button explain themselves; the device mark opens the devices page.
  void securityMarksExplain() {
    openRoom(m_dm);
    // The chat view tells the composer that this is a direct chat; set it here in case it does not yet.
    QObject *pane = findObject("chatView")->property("pane").value<QObject *>();
    QVERIFY(pane);
    pane->property("composer").value<QObject *>()->setProperty("isDirect", true);
    QQuickItem *lock = find("securityMarkEncryption");
    QQuickItem *device = find("securityMarkDevice");
    QQuickItem *key = find("securityMarkRecoveryKey");
    QVERIFY(lock && device && key);
    QTRY_VERIFY(device->isVisible());
    // Side by side once the row has laid out the device mark.
    auto pos = [](QQuickItem *i) { return i->mapToScene({0, 0}); };
    QTRY_VERIFY(pos(lock).x() + lock->width() <= pos(device).x() && pos(device).x() + device->width() <= pos(key).x());
    QCOMPARE(pos(lock).y(), pos(device).y());
    QCOMPARE(pos(device).y(), pos(key).y());
    QVERIFY(lock->width() >= 32 && key->width() >= 32);
    QCOMPARE(accessibleName(device), QStringLiteral("Device is not verified"));
    QCOMPARE(accessibleName(key), QStringLiteral("Recovery key"));
    QVERIFY(!accessibleName(lock).isEmpty());
    for (QQuickItem *m : {lock, device, key})
      QVERIFY(m->activeFocusOnTab() || (m->property("focusPolicy").toInt() & Qt::TabFocus));

    // The device mark opens the devices page (the settings' "devices" section).
    device->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_VERIFY(findObject("devicesPage"));
    QObject *nav = findObject("pageIM")->property("navigation").value<QObject *>();
    QVERIFY(nav);
    QCOMPARE(nav->property("activeSection").toString(), QStringLiteral("settings"));
    QMetaObject::invokeMethod(nav, "setActiveSection", Q_ARG(QString, QStringLiteral("chats")));
    QTRY_COMPARE(nav->property("activeSection").toString(), QStringLiteral("chats"));
  }

  // "Clear Cache and Reload" from the account menu: the messenger starts again with the same
  // session.
  void clearCacheFromTheMessenger() {
    QPointer<client::ClientRoot> first(clientRoot());
    QQuickItem *account = find("accountButton");
    QVERIFY(account);
    QCOMPARE(accessibleName(account), QStringLiteral("Account"));
    account->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window, Qt::Key_Return);
    QObject *menu = findObject("accountMenu");
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::qWait(300);
    shots(QStringLiteral("account-menu"));
    click(find("accountClearCacheItem"));
    QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(clientRoot() && clientRoot()->phase() == QLatin1String("ready"), 60000);
    QCOMPARE(routePath(), QStringLiteral("/im"));
    const auto kept = storedSession();
    QVERIFY(kept);
    QCOMPARE(kept->accessToken, m_token);
    QCOMPARE(whoamiStatus(m_hs, m_token), 200);
    QTRY_VERIFY_WITH_TIMEOUT(shown("controlBar"), 20000);
  }

  // Log Out from the account menu asks first (Cancel keeps the session), then ends the session
  // on the server and shows the sign-in screen; Ctrl+Q then closes the window.
  void logOutFromTheMessenger() {
    QTRY_VERIFY_WITH_TIMEOUT(shown("accountButton"), 20000);
    click(find("accountButton"));
    QObject *menu = findObject("accountMenu");
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::qWait(300);
    click(find("accountLogoutItem"));
    QObject *confirm = findObject("logoutConfirm");
    QTRY_VERIFY(confirm->property("opened").toBool());
    QQuickItem *dialog = find("logoutConfirmDialog");
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Log out?"));
    QCOMPARE(dialog->property("message").toString(), QStringLiteral("You will need to sign in again to access your chats."));
    QCOMPARE(textOf("logoutConfirmButton"), QStringLiteral("Log out"));
    QTest::qWait(300);
    shots(QStringLiteral("logout-confirm"));
    click(find("logoutCancel"));
    QTRY_VERIFY(!confirm->property("visible").toBool());
    QCOMPARE(whoamiStatus(m_hs, m_token), 200);

    click(find("accountButton"));
    QTRY_VERIFY(menu->property("opened").toBool());
    QTest::qWait(300);
    click(find("accountLogoutItem"));
    QTRY_VERIFY(confirm->property("opened").toBool());
    click(find("logoutConfirmButton"));
    QTRY_COMPARE_WITH_TIMEOUT(routePath(), QStringLiteral("/login"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(shown("loginIdentifier"), 20000);
    QCOMPARE(whoamiStatus(m_hs, m_token), 401);
    QVERIFY(!storedSession());

    QVERIFY(m_window->isVisible());
    QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!m_window->isVisible());
  }
};

QTEST_MAIN(TestChatHeader)
#include "test_chat_header.moc"
