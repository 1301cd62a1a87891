// The provider registry's rules: action and panel ordering, repeated and replacing
// registrations, who notifies whom, the VoIP role and its calls, and what removal takes away.
#include "features/apps/provider_store.h"
#include "support/recording_voip.h"

#include <QSignalSpy>
#include <QTest>

using namespace hv;
using namespace hv::apps;

namespace {
// The id doubles as the label. An empty predicate means the action is not filtered by room.
ChatHeaderAction action(const QString &id, double priority = 0, RoomPredicate available = {}) {
  ChatHeaderAction a;
  a.id = id;
  a.label = id;
  a.icon = QStringLiteral("phone");
  a.priority = priority;
  a.isAvailable = std::move(available);
  return a;
}

// Leaves appId unset, because the store fills it in from the app that registers the panel.
ChatHeaderInlineRegistration panel(const QString &id, const QString &position, double priority = 0, RoomPredicate available = {}) {
  ChatHeaderInlineRegistration p;
  p.id = id;
  p.title = id;
  p.icon = QStringLiteral("Box");
  p.position = position;
  p.priority = priority;
  p.isAvailable = std::move(available);
  return p;
}

QStringList ids(const QList<ChatHeaderAction> &actions) {
  QStringList out;
  for (const auto &a : actions)
    out << a.id;
  return out;
}
// Includes the app id, since panel ids are unique only within an app: app.a and app.b both
// register "notes" below.
QStringList ids(const QList<ChatHeaderInlineRegistration> &panels) {
  QStringList out;
  for (const auto &p : panels)
    out << p.appId + QLatin1Char('/') + p.id;
  return out;
}
QStringList ids(const QList<NavigationMenuItem> &items) {
  QStringList out;
  for (const auto &i : items)
    out << i.id;
  return out;
}

// Only the call id varies, so two calls built from the same id are equal by value. The check that
// setting the same call again is silent depends on this.
CallInfo call(const QString &id) {
  CallInfo c;
  c.roomId = QStringLiteral("!r:x");
  c.callId = id;
  c.direction = QStringLiteral("incoming");
  c.state = QStringLiteral("ringing");
  return c;
}
} // namespace

// Each test has its own HVSysProviderStore and drives it the way apps do: register, read the
// merged list back, remove. Signal spies count notifications, so a test also fails when the store
// announces a change that did not happen or announces one twice.
class TestProviderStore : public QObject {
  Q_OBJECT

private slots:
  void chatHeaderActionsByPriority_data() {
    QTest::addColumn<QList<double>>("firstApp");
    QTest::addColumn<QList<double>>("secondApp");
    QTest::addColumn<QStringList>("order");
    // Actions are named app + index; "n" has no priority (0).
    QTest::newRow("100 before 99, none last") << QList<double>{99} << QList<double>{100, 0} << QStringList{"b0", "a0", "b1"};
    // Ties must keep their order both inside one handler's list (a0, a1) and across apps (a before
    // b), so the sort has to be stable.
    QTest::newRow("equal keep registration order") << QList<double>{5, 5} << QList<double>{5} << QStringList{"a0", "a1", "b0"};
    // A missing priority counts as 0, which is above -1, so b0 passes a0 although app.a registered
    // first.
    QTest::newRow("negative after missing") << QList<double>{-1} << QList<double>{0} << QStringList{"b0", "a0"};
    QTest::newRow("one app only") << QList<double>{1, 3, 2} << QList<double>{} << QStringList{"a1", "a2", "a0"};
  }
  void chatHeaderActionsByPriority() {
    QFETCH(QList<double>, firstApp);
    QFETCH(QList<double>, secondApp);
    QFETCH(QStringList, order);
    HVSysProviderStore store;
    // The returned lambda captures by value, because the store calls it later, when the arguments
    // of this call are gone.
    const auto handler = [](QString prefix, QList<double> priorities) {
      return [prefix, priorities](const QString &) {
        QList<ChatHeaderAction> out;
        for (int i = 0; i < priorities.size(); ++i)
          out << action(prefix + QString::number(i), priorities[i]);
        return out;
      };
    };
    store.registerChatHeaderActions(QStringLiteral("app.a"), handler(QStringLiteral("a"), firstApp));
    store.registerChatHeaderActions(QStringLiteral("app.b"), handler(QStringLiteral("b"), secondApp));
    QStringList apps;
    // The second argument is filled with the owning app for each returned action, index by index.
    QCOMPARE(ids(store.getChatHeaderActions(QStringLiteral("!r:x"), &apps)), order);
    // The first letter of an action names its app. The owners must be sorted along with the
    // actions: in the first row b0, a0, b1 belong to app.b, app.a, app.b.
    for (int i = 0; i < order.size(); ++i)
      QCOMPARE(apps[i], order[i].startsWith(QLatin1Char('a')) ? QStringLiteral("app.a") : QStringLiteral("app.b"));
  }

  void chatHeaderActionHandlersPerApp() {
    HVSysProviderStore store;
    QSignalSpy changed(&store, &HVSysProviderStore::chatHeaderActionsChanged);
    store.registerChatHeaderActions(QStringLiteral("app.a"), [](const QString &room) {
      // The handler decides per room.
      return room == QLatin1String("!dm:x") ? QList<ChatHeaderAction>{action(QStringLiteral("call"))} : QList<ChatHeaderAction>{};
    });
    QCOMPARE(ids(store.getChatHeaderActions(QStringLiteral("!dm:x"))), QStringList{"call"});
    QVERIFY(store.getChatHeaderActions(QStringLiteral("!group:x")).isEmpty());
    // A second registration of the app replaces its handler.
    store.registerChatHeaderActions(QStringLiteral("app.a"), [](const QString &) { return QList<ChatHeaderAction>{action(QStringLiteral("other"))}; });
    QCOMPARE(ids(store.getChatHeaderActions(QStringLiteral("!dm:x"))), QStringList{"other"});
    store.unregisterChatHeaderActions(QStringLiteral("app.a"));
    QVERIFY(store.getChatHeaderActions(QStringLiteral("!dm:x")).isEmpty());
    // One signal each for the first registration, the replacement and the removal. Reading the
    // actions in between sends none.
    QCOMPARE(changed.size(), 3);
    // Unknown app: nothing to tell.
    store.unregisterChatHeaderActions(QStringLiteral("app.a"));
    QCOMPARE(changed.size(), 3);
  }

  void inlinePanelsByPositionThenPriority_data() {
    // Each registration is one string that is split on "/", so its fields must not contain that
    // character.
    QTest::addColumn<QStringList>("registrations");  // app/id/position/priority
    QTest::addColumn<QStringList>("order");
    // Position outranks priority: after_info with 5 still follows before_info with -3. Priority
    // counts only between the two before_info panels, 50 before -3.
    QTest::newRow("after_info 5 after every before_info")
        << QStringList{"a/late/after_info/5", "b/low/before_info/-3", "a/high/before_info/50"} << QStringList{"a/high", "b/low", "a/late"};
    // Priorities are all 0 and the panels are registered in reverse, so only the position can
    // produce this order.
    QTest::newRow("all four positions")
        << QStringList{"a/4/after_info/0", "a/3/before_info/0", "b/2/after_search/0", "b/1/before_search/0"}
        << QStringList{"b/1", "b/2", "a/3", "a/4"};
    // b/y leads with 2. The other two tie at 1, and a/x was registered before b/z.
    QTest::newRow("priority within a position, ties keep app order")
        << QStringList{"a/x/after_search/1", "b/y/after_search/2", "b/z/after_search/1"} << QStringList{"b/y", "a/x", "b/z"};
    // Even a priority of 100 does not lift a panel with an unknown position above a known one, but
    // the panel is still shown.
    QTest::newRow("unknown position last") << QStringList{"a/odd/sideways/100", "a/ok/after_info/0"} << QStringList{"a/ok", "a/odd"};
  }
  void inlinePanelsByPositionThenPriority() {
    QFETCH(QStringList, registrations);
    QFETCH(QStringList, order);
    HVSysProviderStore store;
    for (const QString &r : registrations) {
      const QStringList f = r.split(QLatin1Char('/'));
      store.registerChatHeaderInlinePanel(QStringLiteral("") + f[0], panel(f[1], f[2], f[3].toDouble()));
    }
    QCOMPARE(ids(store.getChatHeaderInlinePanels(QStringLiteral("!r:x"))), order);
  }

  void inlinePanelRegistrationRules() {
    HVSysProviderStore store;
    QSignalSpy changed(&store, &HVSysProviderStore::inlinePanelsChanged);
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), panel(QStringLiteral("notes"), QStringLiteral("before_info")));
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), panel(QStringLiteral("dm-only"), QStringLiteral("after_info"), 0,
                                                                       [](const QString &room) { return room == QLatin1String("!dm:x"); }));
    store.registerChatHeaderInlinePanel(QStringLiteral("app.b"), panel(QStringLiteral("notes"), QStringLiteral("after_search")));
    // The app ID is the registry's, whatever the registration said.
    auto replaced = panel(QStringLiteral("notes"), QStringLiteral("before_search"));
    // Claims to belong to another app. The lookups below show that the store files the panel under
    // app.a, so it neither replaces nor joins the panels of app.b.
    replaced.appId = QStringLiteral("app.b");
    replaced.title = QStringLiteral("Notes 2");
    store.registerChatHeaderInlinePanel(QStringLiteral("app.a"), replaced);
    // Still two, "notes" and "dm-only": registering "notes" again replaced the old panel instead
    // of adding a third.
    QCOMPARE(store.inlinePanelsOf(QStringLiteral("app.a")).size(), 2);
    QCOMPARE(store.getInlinePanelById(QStringLiteral("app.a"), QStringLiteral("notes"))->title, QStringLiteral("Notes 2"));
    QCOMPARE(store.getInlinePanelById(QStringLiteral("app.a"), QStringLiteral("notes"))->appId, QStringLiteral("app.a"));
    // The lookup needs both app and id, so a "notes" owned by others is not found for app.c.
    QVERIFY(!store.getInlinePanelById(QStringLiteral("app.c"), QStringLiteral("notes")));
    // isAvailable filters per room.
    QCOMPARE(ids(store.getChatHeaderInlinePanels(QStringLiteral("!group:x"))), (QStringList{"app.a/notes", "app.b/notes"}));
    // The replacement moved app.a/notes to before_search, so it now leads app.b/notes at
    // after_search. dm-only, at after_info, appears only in this room.
    QCOMPARE(ids(store.getChatHeaderInlinePanels(QStringLiteral("!dm:x"))), (QStringList{"app.a/notes", "app.b/notes", "app.a/dm-only"}));
    store.unregisterChatHeaderInlinePanel(QStringLiteral("app.b"), QStringLiteral("dm-only"));  // not b's: no change
    // Four registrations, the replacement included. The attempt to remove a panel app.b does not
    // own adds nothing.
    QCOMPARE(changed.size(), 4);
    store.unregisterChatHeaderInlinePanel(QStringLiteral("app.a"), QStringLiteral("dm-only"));
    store.unregisterAllChatHeaderInlinePanels(QStringLiteral("app.b"));
    QCOMPARE(ids(store.getChatHeaderInlinePanels(QStringLiteral("!dm:x"))), QStringList{"app.a/notes"});
    // One more signal for each of the two removals that took something away.
    QCOMPARE(changed.size(), 6);
  }

  void navigationItemsNotifyOnlyOnChange() {
    HVSysProviderStore store;
    QSignalSpy changed(&store, &HVSysProviderStore::navigationMenuItemsChanged);
    // The two trailing values are order and badge, both left out here. A missing order sorts as
    // 100.
    const NavigationMenuItem notes{QStringLiteral("notes"), QStringLiteral("app.a"), QStringLiteral("Notes"), QStringLiteral("Box"), {}, {}};
    store.registerNavigationMenuItem(notes);
    store.registerNavigationMenuItem(NavigationMenuItem{QStringLiteral("first"), QStringLiteral("app.b"), QStringLiteral("First"),
                                                        QStringLiteral("Box"), 10, {}});
    // "first" was registered later but has order 10, which sorts before the 100 of "notes".
    QCOMPARE(ids(store.navigationMenuItems()), (QStringList{"first", "notes"}));
    QCOMPARE(changed.size(), 2);
    // Unchanged, and an explicit order of 100 equals a missing one: harmless, nobody told.
    store.registerNavigationMenuItem(notes);
    auto same = notes;
    same.order = 100;
    store.registerNavigationMenuItem(same);
    QCOMPARE(changed.size(), 2);
    // Only the title changes: replaced in place of the old one, re-sorted, told.
    auto retitled = notes;
    retitled.title = QStringLiteral("Notebook");
    store.registerNavigationMenuItem(retitled);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(store.navigationMenuItems().size(), 2);
    // The retitled item keeps its default order of 100, so it is still last.
    QCOMPARE(store.navigationMenuItems().last().title, QStringLiteral("Notebook"));
    // A new order moves it; a badge is a change too.
    auto moved = retitled;
    moved.order = 1;
    store.registerNavigationMenuItem(moved);
    // Order 1 now sorts before the 10 of "first".
    QCOMPARE(ids(store.navigationMenuItems()), (QStringList{"notes", "first"}));
    moved.badge = 3;
    store.registerNavigationMenuItem(moved);
    // Two registrations, the new title, the new order and the badge. The two unchanged
    // registrations are not counted.
    QCOMPARE(changed.size(), 5);
    QCOMPARE(store.navigationMenuItems().first().toVariant().value(QStringLiteral("badge")).toInt(), 3);
    store.unregisterNavigationMenuItem(QStringLiteral("missing"));
    // Removing an id that is not registered is silent.
    QCOMPARE(changed.size(), 5);
    store.unregisterNavigationMenuItem(QStringLiteral("notes"));
    QCOMPARE(ids(store.navigationMenuItems()), QStringList{"first"});
  }

  void providerRecordAndVoIPRole() {
    HVSysProviderStore store;
    auto voip = std::make_shared<hv::test::RecordingVoIP>();
    store.registerProvider(ProviderRegistration{QStringLiteral("system.voip"), QStringLiteral("VoIP"), QStringLiteral("1.0.0"), true,
                                                {QString::fromLatin1(EXT_CHAT_HEADER_ACTIONS)}, 1});
    // Switching a provider off keeps its record. The next call names an unknown provider and must
    // not create one, so the size stays at 1.
    store.setProviderActive(QStringLiteral("system.voip"), false);
    store.setProviderActive(QStringLiteral("unknown"), true);
    QCOMPARE(store.providers().size(), 1);
    QVERIFY(!store.providers().value(QStringLiteral("system.voip")).isActive);
    store.registerVoIPProvider(QStringLiteral("system.voip"), voip);
    store.registerChatHeaderActions(QStringLiteral("system.voip"), [](const QString &) { return QList<ChatHeaderAction>{action(QStringLiteral("v"))}; });
    // Both kinds of call are set, so that the removal below has to clear each of them.
    store.setIncomingCall(call(QStringLiteral("c1")));
    store.setActiveCall(call(QStringLiteral("c2")));
    // Another app cannot take the role away.
    store.unregisterVoIPProvider(QStringLiteral("other"));
    QCOMPARE(store.activeVoIPProvider(), QStringLiteral("system.voip"));
    QVERIFY(store.incomingCall());
    // Removing the provider takes its actions, its role, its calls and its record.
    QSignalSpy calls(&store, &HVSysProviderStore::callsChanged);
    store.unregisterProvider(QStringLiteral("system.voip"));
    QVERIFY(store.providers().isEmpty());
    QVERIFY(store.activeVoIPProvider().isEmpty());
    QVERIFY(!store.voipAPI());
    QVERIFY(!store.incomingCall() && !store.activeCall());
    QVERIFY(store.getChatHeaderActions(QStringLiteral("!r:x")).isEmpty());
    // Two calls were set, one incoming and one active, and clearing them gives two signals.
    QCOMPARE(calls.size(), 2);
  }

  void voipActionsThroughTheRegistry() {
    HVSysProviderStore store;
    QStringList errors;
    // Without a provider the callback still runs, with an error, and it does so before the call
    // returns. A caller is never left waiting for an answer.
    store.startCall(QStringLiteral("!r:x"), false, [&](Result<QString> r) { errors << r.error().message; });
    store.toggleMute(QStringLiteral("c"), [&](Result<bool> r) { errors << r.error().message; });
    QCOMPARE(errors, (QStringList{"No VoIP provider", "No VoIP provider"}));
    // A newer provider replaces the older one.
    store.registerVoIPProvider(QStringLiteral("old"), std::make_shared<hv::test::RecordingVoIP>());
    // The test keeps its own pointer, to read the recorded calls and switch on failure later. The
    // older provider is not kept, as nothing should reach it.
    auto voip = std::make_shared<hv::test::RecordingVoIP>();
    store.registerVoIPProvider(QStringLiteral("new"), voip);
    QString callId;
    store.startCall(QStringLiteral("!r:x"), true, [&](Result<QString> r) { callId = r.value(); });
    // The result is read straight after the call, so the callback has to run before startCall
    // returns.
    QCOMPARE(callId, QStringLiteral("call-1"));
    // Answer clears the incoming call, reject ends the call and clears it, end clears the active one.
    store.setIncomingCall(call(QStringLiteral("c1")));
    // The empty callback is deliberate: the store must accept a caller that does not want the
    // result.
    store.answerCall(QStringLiteral("c1"), false, {});
    QVERIFY(!store.incomingCall());
    store.setIncomingCall(call(QStringLiteral("c2")));
    store.rejectCall(QStringLiteral("c2"), {});
    QVERIFY(!store.incomingCall());
    store.setActiveCall(call(QStringLiteral("c1")));
    store.endCall(QStringLiteral("c1"), {});
    QVERIFY(!store.activeCall());
    // Starts as true, so that the false checked below proves the callback ran.
    bool sharing = true;
    store.toggleScreenshare(QStringLiteral("c1"), [&](Result<bool> r) { sharing = r.value(); });
    store.toggleVideo(QStringLiteral("c1"), {});
    QVERIFY(!sharing);
    // The log shows what reaches the provider. Rejecting c2 arrives as "end c2", as there is no
    // separate reject, and the start made before any provider existed does not appear.
    QCOMPARE(voip->calls, (QStringList{"start !r:x video", "answer c1", "end c2", "end c1", "share c1", "video c1"}));
    // A failed answer keeps the incoming call on screen.
    voip->fail = true;
    store.setIncomingCall(call(QStringLiteral("c3")));
    QString failure;
    // On failure the provider's error is passed on to the caller, and the incoming call is cleared
    // only on success.
    store.answerCall(QStringLiteral("c3"), true, [&](Result<Unit> r) { failure = r.error().message; });
    QCOMPARE(failure, QStringLiteral("Call not found"));
    QVERIFY(store.incomingCall());
    // Setting the same call again tells no one.
    QSignalSpy calls(&store, &HVSysProviderStore::callsChanged);
    store.setIncomingCall(call(QStringLiteral("c3")));
    QCOMPARE(calls.size(), 0);
  }

  void callViewsLastRegistrationWins() {
    HVSysProviderStore store;
    store.registerIncomingCallOverlay(QUrl(QStringLiteral("qrc:/a.qml")));
    // There is one overlay for the whole store, not one per app, so the second address replaces
    // the first.
    store.registerIncomingCallOverlay(QUrl(QStringLiteral("qrc:/b.qml")));
    store.registerActiveCallPanel(QUrl(QStringLiteral("qrc:/p.qml")));
    QCOMPARE(store.incomingCallOverlay(), QUrl(QStringLiteral("qrc:/b.qml")));
    QCOMPARE(store.activeCallPanel(), QUrl(QStringLiteral("qrc:/p.qml")));
  }

  void removalOfAnAppAndReset() {
    HVSysProviderStore store;
    // Both apps use the panel id "p", so removing one app must go by owner and not by id. The
    // navigation ids differ, and those items are found by their appId.
    for (const char *app : {"app.a", "app.b"}) {
      store.registerChatHeaderInlinePanel(QLatin1String(app), panel(QStringLiteral("p"), QStringLiteral("after_info")));
      store.registerNavigationMenuItem(NavigationMenuItem{QLatin1String(app) + QStringLiteral("-nav"), QLatin1String(app),
                                                          QStringLiteral("T"), QStringLiteral("Box"), {}, {}});
    }
    store.removeApp(QStringLiteral("app.a"));
    QCOMPARE(ids(store.getChatHeaderInlinePanels(QStringLiteral("!r:x"))), QStringList{"app.b/p"});
    QCOMPARE(ids(store.navigationMenuItems()), QStringList{"app.b-nav"});
    // Attached only now, so the registrations and removeApp above are not counted.
    QSignalSpy changed(&store, &HVSysProviderStore::changed);
    store.registerVoIPProvider(QStringLiteral("v"), std::make_shared<hv::test::RecordingVoIP>());
    store.reset();
    QVERIFY(store.getChatHeaderInlinePanels(QStringLiteral("!r:x")).isEmpty());
    QVERIFY(store.navigationMenuItems().isEmpty());
    QVERIFY(!store.voipAPI());
    // One signal for registering the provider and one for the whole reset, although the reset
    // drops panels, navigation items and the provider together.
    QCOMPARE(changed.size(), 2);
  }

  void iconNames_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("host");
    // Component names are turned into file names: each inner capital starts a new word with a
    // hyphen, and the result is in lower case.
    QTest::newRow("component name") << "StickyNote" << "sticky-note";
    QTest::newRow("one word") << "Box" << "box";
    // A digit starts a new word too, so Gamepad2 becomes gamepad-2 and not gamepad2.
    QTest::newRow("digit") << "Gamepad2" << "gamepad-2";
    QTest::newRow("already a file name") << "sticky-note" << "sticky-note";
    // Falls back to "box", because no such icon is known to the host.
    QTest::newRow("unknown") << "Teleporter" << "box";
    QTest::newRow("empty") << "" << "box";
    // Text that looks like a path must not come through as an icon name; it gets the fallback too.
    QTest::newRow("path-like") << "../x" << "box";
  }
  void iconNames() {
    QFETCH(QString, given);
    QFETCH(QString, host);
    const QStringList known = {QStringLiteral("box"), QStringLiteral("sticky-note"), QStringLiteral("gamepad-2")};
    // The lookup is passed in, so the caller decides which icons exist and the test needs no icon
    // files.
    QCOMPARE(hostIconName(given, [&](const QString &n) { return known.contains(n); }), host);
  }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below has to stay, because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestProviderStore)
#include "test_provider_store.moc"
