// The provider slots of the main screen drawn from the registry: header actions and inline-panel
// buttons in their groups and order, per room, with their names; what a click does; the right
// column's provider panel without a registration or in a room it is not offered in; the rail's
// provider entries; the call slots showing the registered views and answering through them.
#include "core/kv_store.h"
#include "features/apps/provider_store.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/room_list_model.h"
#include "host/web/provider_slots.h"
#include "support/memory_account_data.h"
#include "support/qml_harness.h"
#include "support/recording_voip.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace hv::apps;
using hv::nav::NavigationStore;
using hv::nav::StaticRoomListModel;

namespace {
// Registers providers in the shared store, loads the real main page offscreen or on screen through
// the harness, and checks what the page draws and what a click sends back. The page reads
// registrations from the store and the current room from the navigation store, so a test registers
// first, then shows a room, then changes either one and waits for the redraw. The background app
// test needs no page: it feeds an installed-apps list to the loader directly. Since the provider
// store is a singleton, its contents are cleared around each test.
HVSysAppType appEntry(const char *id, const char *type) {
  HVSysAppType a;
  a.id = QLatin1String(id);
  a.name = QString::fromLatin1(id).toUpper();
  a.version = QStringLiteral("1.0.0");
  a.type = QLatin1String(type);
  return a;
}

// Without a predicate the panel is offered in every room these tests show, and an empty display
// mode opens the right column. The predicate is moved into the registration, so the caller's
// temporary is used up here.
ChatHeaderInlineRegistration panel(const char *id, const char *title, const char *position, double priority,
                                   const char *displayMode = "", RoomPredicate available = {}) {
  ChatHeaderInlineRegistration p;
  p.id = QLatin1String(id);
  p.title = QLatin1String(title);
  p.icon = QStringLiteral("StickyNote");
  p.position = QLatin1String(position);
  p.priority = priority;
  p.displayMode = QLatin1String(displayMode);
  p.isAvailable = std::move(available);
  return p;
}

// An incoming call whose id and display name come back later: "call-7" in the recorded answer and
// "Anna" as the overlay's accessible name.
CallInfo ringing() {
  CallInfo c;
  c.roomId = QStringLiteral("!anna");
  c.callId = QStringLiteral("call-7");
  c.direction = QStringLiteral("incoming");
  c.state = QStringLiteral("ringing");
  c.remoteDisplayName = QStringLiteral("Anna");
  return c;
}
} // namespace

class ProviderSlotsTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // The navigation store is built with a raw pointer to this one, so it is declared first and must
  // outlive it.
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<NavigationStore> m_nav;
  std::unique_ptr<StaticRoomListModel> m_direct;
  hv::test::QmlHarness m_ui{hv::test::HarnessSetup{true, std::nullopt, {}}};
  // The same instance the page draws from; whatever a test registers here stays until it is
  // removed or the store is reset.
  HVSysProviderStore &store = HVSysProviderStore::instance();

  // Repeater delegates have no QObject parent: look through the visual tree too.
  QQuickItem *find(const QString &name) const {
    // The object tree is tried first, the visual tree only when that finds nothing.
    QQuickItem *item = m_ui.find(name);
    return item ? item : hv::test::findInTree(m_ui.window() ? m_ui.window()->contentItem() : nullptr, name);
  }
  QString nameOf(const char *name) const { return hv::test::accessibleName(find(QString::fromLatin1(name))); }
  void click(QQuickItem *item) {
    // A failed QVERIFY returns from this helper only; the calling test goes on, already marked as
    // failed.
    QVERIFY(item);
    // The mouse event takes window coordinates, so the item's centre is mapped to the scene first.
    QTest::mouseClick(m_ui.window(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  // The object names of one header group's buttons, left to right.
  QStringList group(const char *name) {
    QStringList out;
    QQuickItem *row = find(QString::fromLatin1(name));
    // A missing or hidden row gives an empty list, so an expected empty group passes whether the
    // row is hidden or just has no buttons.
    if (!row || !row->isVisible())
      return out;
    QList<QQuickItem *> buttons = row->childItems();
    // The order of childItems() need not be the order on screen, so the buttons are sorted by x
    // before their names are read.
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    for (QQuickItem *b : buttons)
      if (!b->objectName().isEmpty())
        out << b->objectName();
    return out;
  }
  void show(const QString &room) {
    // The page gets plain pointers to the two models, which stay owned by the fixture and must
    // live as long as the page does.
    QQuickItem *page = m_ui.load(QStringLiteral("qml/im/PageIM.qml"), QSize(1280, 800),
                                 {{"navigation", QVariant::fromValue<QObject *>(m_nav.get())},
                                  {"directRooms", QVariant::fromValue<QObject *>(m_direct.get())}});
    QVERIFY(page);
    QVERIFY(m_ui.show());
    // The room is chosen once the window is up, and the wait that follows lets tests look for
    // header items as soon as this helper returns.
    m_nav->selectRoom(room);
    QTRY_VERIFY(m_ui.shown(QStringLiteral("chatView")));
  }

private slots:
  void init() {
    store.reset();
    // The time in the file name gives a test its own database file, so a room selection saved by
    // one run is not meant to reach another.
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv-%1.sqlite").arg(QDateTime::currentMSecsSinceEpoch())));
    m_nav = std::make_unique<NavigationStore>(m_kv.get());
    m_direct = std::make_unique<StaticRoomListModel>();
    m_direct->setRows({QVariantMap{{"roomId", "!anna"}, {"name", "Anna"}}, QVariantMap{{"roomId", "!boris"}, {"name", "Boris"}}});
  }
  void cleanup() {
    // The page goes first because it points at the navigation store and the room list; the
    // navigation store goes before the key-value store it was built on.
    m_ui.reset();
    m_nav.reset();
    m_direct.reset();
    m_kv.reset();
    store.reset();
  }

  void headerGroupsFollowTheRegistry() {
    QStringList clicked;
    // The callbacks hold clicked by reference, so they must not run after this test returns.
    store.registerChatHeaderActions(QStringLiteral("system.voip"), [&](const QString &) {
      ChatHeaderAction voice{QStringLiteral("voice"), QStringLiteral("Start voice call"), QStringLiteral("phone"),
                             [&](const QString &room) { clicked << QStringLiteral("voice ") + room; }, 100, {}};
      ChatHeaderAction video{QStringLiteral("video"), QStringLiteral("Start video call"), QStringLiteral("video"),
                             [&](const QString &room) { clicked << QStringLiteral("video ") + room; }, 99,
                             [](const QString &room) { return room != QLatin1String("!boris"); }};
      // Returned in the opposite order to the expected one: voice has priority 100 and video 99,
      // so voice must still be drawn first.
      return QList<ChatHeaderAction>{video, voice};
    });
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), panel("late", "Late", "after_info", 5));
    store.registerChatHeaderInlinePanel(QStringLiteral("app.b"), panel("low", "Low", "before_info", -1));
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), panel("high", "High", "before_info", 50));
    store.registerChatHeaderInlinePanel(QStringLiteral("app.b"), panel("first", "First", "before_search", 0, "compact",
                                                                      [](const QString &room) { return room == QLatin1String("!anna"); }));
    show(QStringLiteral("!anna"));
    QCOMPARE(group("providerActions"), (QStringList{"provider:system.voip/voice", "provider:system.voip/video"}));
    QCOMPARE(group("providerPanels_before_search"), QStringList{"provider:app.b/first"});
    QCOMPARE(group("providerPanels_after_search"), QStringList{});
    // Priority orders panels across apps: 50 from app.a comes before -1 from app.b, although the
    // latter was registered earlier.
    QCOMPARE(group("providerPanels_before_info"), (QStringList{"provider:app.a/high", "provider:app.b/low"}));
    QCOMPARE(group("providerPanels_after_info"), QStringList{"provider:app.a/late"});
    QCOMPARE(nameOf("provider:system.voip/voice"), QStringLiteral("Start voice call"));
    QCOMPARE(nameOf("provider:app.a/late"), QStringLiteral("Late"));
    // Round 36 px buttons for actions; the groups sit around search and info.
    QCOMPARE(find(QStringLiteral("provider:system.voip/voice"))->width(), 36.0);
    // The buttons sit in different rows, so their x values can be compared only in scene
    // coordinates.
    const auto xOf = [&](const char *name) { return find(QString::fromLatin1(name))->mapToScene(QPointF(0, 0)).x(); };
    // (Once the header's layout settled.)
    QTRY_VERIFY(xOf("chatSearchButton") < xOf("jumpToDateButton"));
    QVERIFY(xOf("provider:app.b/first") < xOf("chatSearchButton"));
    QVERIFY(xOf("jumpToDateButton") < xOf("provider:system.voip/voice"));
    QVERIFY(xOf("provider:system.voip/video") < xOf("provider:app.a/high"));
    QVERIFY(xOf("provider:app.b/low") < xOf("provider:app.a/late"));
    QVERIFY(m_ui.shot(QStringLiteral("provider-header-buttons.png")));
    click(find(QStringLiteral("provider:system.voip/video")));
    // The handler receives the id of the room on screen, not one fixed at registration.
    QCOMPARE(clicked, QStringList{"video !anna"});

    // Another room: what is not offered there goes.
    m_nav->selectRoom(QStringLiteral("!boris"));
    // Video's predicate refuses !boris, while voice has none and stays.
    QTRY_COMPARE(group("providerActions"), QStringList{"provider:system.voip/voice"});
    QCOMPARE(group("providerPanels_before_search"), QStringList{});
    // Removing registrations redraws at once.
    store.removeApp(QStringLiteral("app.a"));
    // Removing app.a takes both its panels, high here and late in the after_info group, and leaves
    // app.b's low.
    QTRY_COMPARE(group("providerPanels_before_info"), QStringList{"provider:app.b/low"});
    QCOMPARE(group("providerPanels_after_info"), QStringList{});
    store.unregisterChatHeaderActions(QStringLiteral("system.voip"));
    QTRY_COMPARE(group("providerActions"), QStringList{});
  }

  void rightColumnPanelWithoutRegistrationOrRoom() {
    // Offered while the header draws; by the time the panel opens the app says no (this test
    // runs no web engine, so the app's page itself is the end-to-end test's).
    bool offered = true;
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), panel("dm", "Direct only", "after_info", 0, "",
                                                                      [&](const QString &) { return offered; }));
    show(QStringLiteral("!anna"));
    QTRY_VERIFY(find(QStringLiteral("provider:app.a/dm")));
    // The store is not told about this change, so the button already drawn is still there to
    // click; the predicate gives its new answer when the panel asks again.
    offered = false;
    // Any display mode but "compact" opens the right column's panel.
    click(find(QStringLiteral("provider:app.a/dm")));
    QTRY_COMPARE(m_nav->inlinePanel(), QStringLiteral("hvsys-provider"));
    // The panel is opened with ids rather than the registration itself, which is why it can still
    // name app.a/dm after the registration is gone.
    QCOMPARE(m_nav->inlinePanelProps().value(QStringLiteral("appId")).toString(), QStringLiteral("app.a"));
    QCOMPARE(m_nav->inlinePanelProps().value(QStringLiteral("panelId")).toString(), QStringLiteral("dm"));
    QCOMPARE(m_nav->inlinePanelProps().value(QStringLiteral("roomId")).toString(), QStringLiteral("!anna"));
    // The header names the registration; the body says the panel is not offered in this chat.
    QTRY_COMPARE(nameOf("inlinePanel"), QStringLiteral("Direct only"));
    QTRY_COMPARE(nameOf("providerPanelMessage"), QStringLiteral("This panel is not available for this chat."));
    QVERIFY(m_ui.shot(QStringLiteral("provider-panel-not-available.png")));
    // The registration goes while the panel is open: the header and the text say so.
    store.unregisterAllChatHeaderInlinePanels(QStringLiteral("app.a"));
    QTRY_COMPARE(nameOf("providerPanelMessage"), QStringLiteral("Provider panel not found: app.a/dm"));
    QCOMPARE(nameOf("inlinePanel"), QStringLiteral("Provider Panel"));
  }

  void railEntriesInOrder() {
    // Registered first but without an order value, so it must end up below the entry with order
    // 10.
    store.registerNavigationMenuItem(NavigationMenuItem{QStringLiteral("later"), QStringLiteral("app.later"), QStringLiteral("Later"),
                                                        QStringLiteral("Box"), {}, {}});
    store.registerNavigationMenuItem(NavigationMenuItem{QStringLiteral("first"), QStringLiteral("app.first"), QStringLiteral("First"),
                                                        QStringLiteral("Box"), 10, 120});
    show(QStringLiteral("!anna"));
    QQuickItem *first = find(QStringLiteral("providerNav:first"));
    QQuickItem *later = find(QStringLiteral("providerNav:later"));
    QVERIFY(first && later);
    QVERIFY(first->mapToScene(QPointF(0, 0)).y() < later->mapToScene(QPointF(0, 0)).y());
    QCOMPARE(first->width(), 40.0);
    // The count of 120 is capped to "99+" and becomes part of the accessible name; the entry
    // without a count has its name alone.
    QCOMPARE(nameOf("providerNav:first"), QStringLiteral("First, 99+"));
    QCOMPARE(nameOf("providerNav:later"), QStringLiteral("Later"));
    store.unregisterNavigationMenuItem(QStringLiteral("later"));
    QTRY_VERIFY(!find(QStringLiteral("providerNav:later")));
  }

  void backgroundAppsWaitThenFollowTheList() {
    // Declared before the store that is given its address, and the store before the loader, so
    // destruction runs from the loader back to the data.
    hvtest::MemoryAccountData port;
    InstalledAppsStore installed;
    installed.init(&port);
    installed.installApp(appEntry("dice", "provider"));
    // A standalone app, there to show that the loader picks up provider apps only.
    installed.installApp(appEntry("notes", "standalone"));
    hv::host::web::ProviderAppsAutoLoader loader;
    // The spy is attached before the store is set, so a signal sent too early would be counted as
    // well.
    QSignalSpy changed(&loader, &hv::host::web::ProviderAppsAutoLoader::appIdsChanged);
    loader.setStore(&installed);
    // Nothing during the start delay, and a change of the list meanwhile starts it again.
    installed.installApp(appEntry("poll", "provider"));
    QVERIFY(loader.appIds().isEmpty());
    QTRY_COMPARE(loader.appIds(), (QStringList{"dice", "poll"}));
    // Both apps arrive in one change: the install during the delay did not cause a signal of its
    // own.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(loader.apps().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("DICE"));
    // From then on: archiving stops an instance, unarchiving and installing start one at once.
    installed.archiveApp(QStringLiteral("dice"));
    // Compared without waiting, so the list must be updated before archiveApp() returns.
    QCOMPARE(loader.appIds(), QStringList{"poll"});
    installed.unarchiveApp(QStringLiteral("dice"));
    QCOMPARE(loader.appIds().size(), 2);
    installed.uninstallApp(QStringLiteral("poll"));
    QCOMPARE(loader.appIds(), QStringList{"dice"});
    // A change that leaves the provider list as it was tells no one.
    const int before = changed.size();
    installed.uninstallApp(QStringLiteral("notes"));
    QCOMPARE(changed.size(), before);
  }

  void callSlotsShowTheRegisteredViews() {
    const QString overlay = m_dir.filePath(QStringLiteral("Overlay.qml"));
    QFile f(overlay);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nItem { objectName: 'testOverlay'; property var call: ({})\n"
            "  signal answerRequested(bool video)\n  signal rejectRequested()\n"
            "  Accessible.name: call.remoteDisplayName || '' }\n");
    // Closing writes the buffered text to disk before the page loads the file.
    f.close();
    auto voip = std::make_shared<hv::test::RecordingVoIP>();
    store.registerVoIPProvider(QStringLiteral("system.voip"), voip);
    store.registerIncomingCallOverlay(QUrl::fromLocalFile(overlay));
    show(QStringLiteral("!anna"));
    // A registered overlay alone shows nothing; it appears only once there is an incoming call.
    QVERIFY(!find(QStringLiteral("testOverlay")));
    store.setIncomingCall(ringing());
    QTRY_VERIFY(find(QStringLiteral("testOverlay")));
    QCOMPARE(nameOf("testOverlay"), QStringLiteral("Anna"));
    // Emits the overlay's signal as its answer button would; true asks for video, which shows up
    // as the last word of "answer call-7 video".
    QMetaObject::invokeMethod(find(QStringLiteral("testOverlay")), "answerRequested", Q_ARG(bool, true));
    QCOMPARE(voip->calls, QStringList{"answer call-7 video"});
    // Answering clears the incoming call at once, while the overlay's removal from the page is
    // waited for.
    QVERIFY(!store.incomingCall());
    QTRY_VERIFY(!find(QStringLiteral("testOverlay")));
  }
};

QTEST_MAIN(ProviderSlotsTest)
#include "test_provider_slots.moc"
