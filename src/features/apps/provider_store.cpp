/*
 * Holds, in one object, what apps and built-in providers add to the client, and turns it into
 * ordered lists for the views. A change updates its collection first and then calls notify, so a
 * listener reading back from a signal sees the new state. Call actions go to the registered VoIP
 * API, and its answer comes back through callbacks that may also clear the held call. Collections
 * are edited as a copy that replaces the member when done, and calls that would change nothing
 * mostly return before any signal. Lists are sorted stably, so entries of equal rank keep the
 * order in which they were held.
 */
#include "features/apps/provider_store.h"

#include <algorithm>

namespace hv::apps {

namespace {
const QString NO_VOIP = QStringLiteral("No VoIP provider");

// An empty `done` is accepted: the failure is then dropped, because calling an empty std::function
// would throw.
template <typename T> void failNoVoIP(const VoIPProviderAPI::Done<T> &done) {
  if (done)
    done(Error::make(NO_VOIP));
}

// Hands the answer on, when someone waits for it.
template <typename T> VoIPProviderAPI::Done<T> orIgnore(VoIPProviderAPI::Done<T> done) {
  // The provider gets a callable function even when the caller passed none, so it can answer
  // without checking.
  return done ? done : [](Result<T>) {};
}
} // namespace

// Empty strings and missing times leave their key out, so a reader must test for the key. A
// duration of 0 is still written, since the test is whether a value is present and not whether it
// is zero.
QVariantMap CallInfo::toVariant() const {
  QVariantMap out{{QStringLiteral("roomId"), roomId},       {QStringLiteral("callId"), callId},
                  {QStringLiteral("direction"), direction}, {QStringLiteral("isVideo"), isVideo},
                  {QStringLiteral("state"), state}};
  if (!remoteUserId.isEmpty())
    out.insert(QStringLiteral("remoteUserId"), remoteUserId);
  if (!remoteDisplayName.isEmpty())
    out.insert(QStringLiteral("remoteDisplayName"), remoteDisplayName);
  if (!remoteAvatarUrl.isEmpty())
    out.insert(QStringLiteral("remoteAvatarUrl"), remoteAvatarUrl);
  if (startedAt)
    out.insert(QStringLiteral("startedAt"), *startedAt);
  if (duration)
    out.insert(QStringLiteral("duration"), *duration);
  return out;
}

// The availability predicate is not part of the map, so filtering by room has to happen before the
// conversion.
QVariantMap ChatHeaderInlineRegistration::toVariant() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("appId"), appId},
          {QStringLiteral("title"), title},
          {QStringLiteral("icon"), icon},
          {QStringLiteral("position"), position},
          {QStringLiteral("priority"), priority},
          {QStringLiteral("displayMode"), displayMode}};
}

// Defaults are resolved here: an item without order or badge gives order 100 and badge 0. In the
// map a missing badge and a badge of 0 therefore look the same.
QVariantMap NavigationMenuItem::toVariant() const {
  return {{QStringLiteral("id"), id},       {QStringLiteral("appId"), appId},
          {QStringLiteral("title"), title}, {QStringLiteral("icon"), icon},
          {QStringLiteral("order"), effectiveOrder()}, {QStringLiteral("badge"), badge.value_or(0)}};
}

// The index in this list is the rank getChatHeaderInlinePanels sorts by, so changing the order
// here moves the panels.
const QStringList &inlinePanelPositions() {
  static const QStringList positions = {QStringLiteral("before_search"), QStringLiteral("after_search"),
                                        QStringLiteral("before_info"), QStringLiteral("after_info")};
  return positions;
}

// Works in two passes, dashes before capitals and then before digits: "StickyNote" gives
// "sticky-note", and "Gamepad2" gives "gamepad2" and then "gamepad-2". Each capital of a run is
// split off, so "QRCode" becomes "q-r-code". An empty `exists` also leads to "box".
QString hostIconName(const QString &appIconName, const std::function<bool(const QString &)> &exists) {
  QString name;
  for (qsizetype i = 0; i < appIconName.size(); ++i) {
    const QChar c = appIconName.at(i);
    // No dash is added at the start or after an existing one, so "Sticky-Note" does not get two.
    if (c.isUpper() && i > 0 && appIconName.at(i - 1) != QLatin1Char('-'))
      name += QLatin1Char('-');
    name += c.toLower();
  }
  // Digits join the word before them, as the icon set names them ("gamepad-2", "dice-1").
  for (qsizetype i = 1; i < name.size(); ++i)
    if (name.at(i).isDigit() && name.at(i - 1).isLetter())
      name.insert(i++, QLatin1Char('-'));
  // Checked before `exists` is asked, so a name with a dot, slash or space never reaches the
  // lookup.
  static const auto valid = [](const QString &n) {
    return !n.isEmpty() && std::all_of(n.begin(), n.end(), [](QChar c) {
      return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit() || c == QLatin1Char('-');
    });
  };
  return valid(name) && exists && exists(name) ? name : QStringLiteral("box");
}

HVSysProviderStore &HVSysProviderStore::instance() {
  // Created on first use and never deleted, so it is not destroyed at exit while other objects may
  // still refer to it.
  static auto *store = new HVSysProviderStore();
  return *store;
}

void HVSysProviderStore::notify(void (HVSysProviderStore::*which)()) {
  emit(this->*which)();
  emit changed();
}

// A second registration for the same app replaces the whole record, including its active flag.
void HVSysProviderStore::registerProvider(const ProviderRegistration &registration) {
  m_providers.insert(registration.appId, registration);
  notify(&HVSysProviderStore::providersChanged);
}

// The actions and the VoIP role are dropped even when the app has no provider record. Navigation
// items and inline panels stay; removeApp takes those.
void HVSysProviderStore::unregisterProvider(const QString &appId) {
  unregisterChatHeaderActions(appId);
  unregisterVoIPProvider(appId);
  if (m_providers.remove(appId) > 0)
    notify(&HVSysProviderStore::providersChanged);
}

void HVSysProviderStore::setProviderActive(const QString &appId, bool active) {
  auto it = m_providers.find(appId);
  if (it == m_providers.end() || it->isActive == active)
    return;
  it->isActive = active;
  notify(&HVSysProviderStore::providersChanged);
}

// The latest registration takes over the role from whichever app held it. Calls already held are
// left as they are.
void HVSysProviderStore::registerVoIPProvider(const QString &appId, std::shared_ptr<VoIPProviderAPI> api) {
  m_activeVoIPProvider = appId;
  m_voipAPI = std::move(api);
  notify(&HVSysProviderStore::voipChanged);
}

// The ID check keeps an app that has been replaced from removing its successor's API.
void HVSysProviderStore::unregisterVoIPProvider(const QString &appId) {
  if (m_activeVoIPProvider.isEmpty() || m_activeVoIPProvider != appId)
    return;
  m_activeVoIPProvider.clear();
  m_voipAPI.reset();
  notify(&HVSysProviderStore::voipChanged);
  // Cleared after voipChanged, so listeners of that signal can still read the calls. Each setter
  // signals only if it held a call.
  setIncomingCall(std::nullopt);
  setActiveCall(std::nullopt);
}

// The comparison covers all fields of the call, so a change of state or duration alone is still
// reported.
void HVSysProviderStore::setIncomingCall(const std::optional<CallInfo> &call) {
  if (m_incomingCall == call)
    return;
  m_incomingCall = call;
  notify(&HVSysProviderStore::callsChanged);
}

void HVSysProviderStore::setActiveCall(const std::optional<CallInfo> &call) {
  if (m_activeCall == call)
    return;
  m_activeCall = call;
  notify(&HVSysProviderStore::callsChanged);
}

void HVSysProviderStore::startCall(const QString &roomId, bool video, VoIPProviderAPI::Done<QString> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->startCall(roomId, video, orIgnore(std::move(done)));
}

// Success clears the incoming call before the caller hears of it; a failure leaves it, so it can
// be answered again. The active call is not set here but through setActiveCall. The callback holds
// a plain `this`, so the store must outlive a pending answer.
void HVSysProviderStore::answerCall(const QString &callId, bool video, VoIPProviderAPI::Done<Unit> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->answerCall(callId, video, [this, done = orIgnore(std::move(done))](Result<Unit> r) {
    if (r.ok())
      setIncomingCall(std::nullopt);
    done(std::move(r));
  });
}

// Rejecting uses the provider's endCall, as endCall below does; the two differ in which held call
// a success clears.
void HVSysProviderStore::rejectCall(const QString &callId, VoIPProviderAPI::Done<Unit> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->endCall(callId, [this, done = orIgnore(std::move(done))](Result<Unit> r) {
    if (r.ok())
      setIncomingCall(std::nullopt);
    done(std::move(r));
  });
}

void HVSysProviderStore::endCall(const QString &callId, VoIPProviderAPI::Done<Unit> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->endCall(callId, [this, done = orIgnore(std::move(done))](Result<Unit> r) {
    if (r.ok())
      setActiveCall(std::nullopt);
    done(std::move(r));
  });
}

// The new value only passes through to the caller; the store keeps no mute, video or sharing
// state.
void HVSysProviderStore::toggleMute(const QString &callId, VoIPProviderAPI::Done<bool> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->toggleMute(callId, orIgnore(std::move(done)));
}

void HVSysProviderStore::toggleVideo(const QString &callId, VoIPProviderAPI::Done<bool> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->toggleVideo(callId, orIgnore(std::move(done)));
}

void HVSysProviderStore::toggleScreenshare(const QString &callId, VoIPProviderAPI::Done<bool> done) {
  if (!m_voipAPI)
    return failNoVoIP(done);
  m_voipAPI->toggleScreenshare(callId, orIgnore(std::move(done)));
}

void HVSysProviderStore::registerChatHeaderActions(const QString &appId, ChatHeaderActionsHandler handler) {
  auto list = m_chatHeaderActions;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.first == appId; });
  // Replacing in place keeps the app's position, which decides between actions of equal priority.
  if (it != list.end())
    it->second = std::move(handler);
  else
    list.append({appId, std::move(handler)});
  m_chatHeaderActions = list;
  notify(&HVSysProviderStore::chatHeaderActionsChanged);
}

void HVSysProviderStore::unregisterChatHeaderActions(const QString &appId) {
  auto list = m_chatHeaderActions;
  if (list.removeIf([&](const auto &e) { return e.first == appId; }) == 0)
    return;
  m_chatHeaderActions = list;
  notify(&HVSysProviderStore::chatHeaderActionsChanged);
}

// The handlers run anew on each call, so the result can differ by room and moment. App IDs are
// appended to `appIds` without clearing it, so a list that starts empty lines up with the result
// index by index.
QList<ChatHeaderAction> HVSysProviderStore::getChatHeaderActions(const QString &roomId, QStringList *appIds) const {
  QList<QPair<ChatHeaderAction, QString>> all;
  for (const auto &[appId, handler] : m_chatHeaderActions)
    if (handler)
      for (const ChatHeaderAction &a : handler(roomId))
        all.append({a, appId});
  // Each action is sorted together with its app ID so the pairs stay matched. Priorities 5, 10, 5
  // from apps A, B, C give B, A, C.
  std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first.priority > b.first.priority; });
  QList<ChatHeaderAction> out;
  for (const auto &[action, appId] : all) {
    out << action;
    if (appIds)
      *appIds << appId;
  }
  return out;
}

void HVSysProviderStore::registerIncomingCallOverlay(const QUrl &view) {
  m_incomingCallOverlay = view;
  notify(&HVSysProviderStore::callViewsChanged);
}

void HVSysProviderStore::registerActiveCallPanel(const QUrl &view) {
  m_activeCallPanel = view;
  notify(&HVSysProviderStore::callViewsChanged);
}

void HVSysProviderStore::registerNavigationMenuItem(const NavigationMenuItem &item) {
  // Compares effective orders, so a missing order equals an explicit 100. The badge is compared as
  // an optional, so a missing badge and 0 count as different.
  for (const auto &held : m_navigationMenuItems)
    if (held.id == item.id && held.title == item.title && held.icon == item.icon && held.appId == item.appId &&
        held.effectiveOrder() == item.effectiveOrder() && held.badge == item.badge)
      return;
  auto items = m_navigationMenuItems;
  // Item IDs are shared by all apps: the same ID from another app replaces the item. The new one
  // is appended, so it moves behind others of equal order.
  items.removeIf([&](const NavigationMenuItem &i) { return i.id == item.id; });
  items.append(item);
  std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.effectiveOrder() < b.effectiveOrder(); });
  m_navigationMenuItems = items;
  notify(&HVSysProviderStore::navigationMenuItemsChanged);
}

void HVSysProviderStore::unregisterNavigationMenuItem(const QString &itemId) {
  auto items = m_navigationMenuItems;
  if (items.removeIf([&](const NavigationMenuItem &i) { return i.id == itemId; }) == 0)
    return;
  m_navigationMenuItems = items;
  notify(&HVSysProviderStore::navigationMenuItemsChanged);
}

void HVSysProviderStore::unregisterNavigationMenuItemsOf(const QString &appId) {
  auto items = m_navigationMenuItems;
  if (items.removeIf([&](const NavigationMenuItem &i) { return i.appId == appId; }) == 0)
    return;
  m_navigationMenuItems = items;
  notify(&HVSysProviderStore::navigationMenuItemsChanged);
}

// Panel IDs need to be unique only within one app. The app ID given here overwrites whatever the
// caller put in the panel.
void HVSysProviderStore::registerChatHeaderInlinePanel(const QString &appId, ChatHeaderInlineRegistration panel) {
  panel.appId = appId;
  auto all = m_chatHeaderInlinePanels;
  auto &list = all[appId];
  auto it = std::find_if(list.begin(), list.end(), [&](const auto &p) { return p.id == panel.id; });
  if (it != list.end())
    *it = std::move(panel);
  else
    list.append(std::move(panel));
  // The hash has no order of its own, so this list must name exactly the apps that have a key in
  // it; an app missing here would have its panels left out of the room's list.
  if (!m_panelAppOrder.contains(appId))
    m_panelAppOrder << appId;
  m_chatHeaderInlinePanels = all;
  notify(&HVSysProviderStore::inlinePanelsChanged);
}

void HVSysProviderStore::unregisterChatHeaderInlinePanel(const QString &appId, const QString &panelId) {
  auto all = m_chatHeaderInlinePanels;
  auto it = all.find(appId);
  if (it == all.end() || it->removeIf([&](const auto &p) { return p.id == panelId; }) == 0)
    return;
  // An app without panels loses its key and its place together. If it registers again, it goes to
  // the end of the order.
  if (it->isEmpty()) {
    all.erase(it);
    m_panelAppOrder.removeAll(appId);
  }
  m_chatHeaderInlinePanels = all;
  notify(&HVSysProviderStore::inlinePanelsChanged);
}

void HVSysProviderStore::unregisterAllChatHeaderInlinePanels(const QString &appId) {
  auto all = m_chatHeaderInlinePanels;
  if (all.remove(appId) == 0)
    return;
  m_panelAppOrder.removeAll(appId);
  m_chatHeaderInlinePanels = all;
  notify(&HVSysProviderStore::inlinePanelsChanged);
}

QList<ChatHeaderInlineRegistration> HVSysProviderStore::getChatHeaderInlinePanels(const QString &roomId) const {
  QList<ChatHeaderInlineRegistration> out;
  for (const QString &appId : m_panelAppOrder)
    for (const auto &panel : m_chatHeaderInlinePanels.value(appId))
      if (panel.availableIn(roomId))
        out << panel;
  // An unknown position ranks 4, after the four known ones at 0 to 3, so such a panel is listed
  // last instead of dropped.
  const auto rank = [](const QString &position) {
    const qsizetype i = inlinePanelPositions().indexOf(position);
    return i < 0 ? inlinePanelPositions().size() : i;
  };
  // Priority counts only within one position: a "before_search" panel of priority 1 precedes an
  // "after_search" panel of priority 50.
  std::stable_sort(out.begin(), out.end(), [&](const auto &a, const auto &b) {
    const auto ra = rank(a.position), rb = rank(b.position);
    return ra != rb ? ra < rb : a.priority > b.priority;
  });
  return out;
}

std::optional<ChatHeaderInlineRegistration> HVSysProviderStore::getInlinePanelById(const QString &appId,
                                                                                  const QString &panelId) const {
  for (const auto &panel : m_chatHeaderInlinePanels.value(appId))
    if (panel.id == panelId)
      return panel;
  return std::nullopt;
}

// Leaves the provider record, header actions and VoIP role to unregisterProvider, so removing all
// traces of an app takes both calls.
void HVSysProviderStore::removeApp(const QString &appId) {
  unregisterNavigationMenuItemsOf(appId);
  unregisterAllChatHeaderInlinePanels(appId);
}

void HVSysProviderStore::reset() {
  m_providers.clear();
  m_activeVoIPProvider.clear();
  m_voipAPI.reset();
  m_incomingCall.reset();
  m_activeCall.reset();
  m_chatHeaderActions.clear();
  m_incomingCallOverlay.clear();
  m_activeCallPanel.clear();
  m_navigationMenuItems.clear();
  m_chatHeaderInlinePanels.clear();
  m_panelAppOrder.clear();
  // Signals go out only after every member is empty, so no listener sees a half-cleared store.
  // They are sent even for collections that were already empty, with one `changed` at the end
  // instead of one for each.
  for (auto which : {&HVSysProviderStore::providersChanged, &HVSysProviderStore::voipChanged, &HVSysProviderStore::callsChanged,
                     &HVSysProviderStore::chatHeaderActionsChanged, &HVSysProviderStore::callViewsChanged,
                     &HVSysProviderStore::navigationMenuItemsChanged, &HVSysProviderStore::inlinePanelsChanged})
    emit(this->*which)();
  emit changed();
}

} // namespace hv::apps
