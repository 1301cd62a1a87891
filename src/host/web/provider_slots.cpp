/*
 * Connects the views to the provider store and tells them which provider apps to run in the
 * background. ProviderSlots keeps no copies of the registered items: its getters read the store at
 * each call, and the store's change signals are forwarded so that bindings read again. Its actions
 * go back to the store, with callbacks that log failures. ProviderAppsAutoLoader is separate: it
 * filters the client's installed apps into a list of IDs and withholds that list until a start
 * delay has run out. Both can be pointed at another store, which replaces the old connections and
 * announces the new contents.
 */
#include "host/web/provider_slots.h"

#include "core/logger.h"
#include "features/apps/app_platform.h"
#include "features/apps/hvsys_config.h"
#include "features/apps/provider_store.h"

#include <QFile>

namespace hv::host::web {

namespace {
void logFailure(const QString &what, const Error &error) {
  hv::log::emitLine(hv::log::Level::Error, what + QStringLiteral(" ") + error.message);
}

// Builds a callback for actions whose result nobody waits for: a failure is logged after the words
// in `what`, a success value is discarded.
template <typename T> std::function<void(Result<T>)> logged(const QString &what) {
  return [what](Result<T> r) {
    if (!r.ok())
      logFailure(what, r.error());
  };
}
} // namespace

// With "@ann:example.org" as the one other member and no display name, mid(1) drops the "@" and
// section keeps what precedes the first ":", giving "ann". With two or more others `name` stays
// empty, so the room's own name is used.
QString providerPanelRoomName(const matrix::Room &room, const QString &ownUserId) {
  QStringList others = room.memberIds();
  others.removeAll(ownUserId);
  QString name;
  if (others.size() == 1) {
    name = room.memberDisplayName(others.first());
    if (name.isEmpty())
      name = others.first().mid(1).section(QLatin1Char(':'), 0, 0);
  } else if (others.isEmpty()) {
    name = room.memberDisplayName(ownUserId);
  }
  return name.isEmpty() ? room.displayName() : name;
}

QString ProviderSlots::appIconUrl(const QString &appId) const { return apps::getIconUrl(apps::HVSYS_CONFIG(), appId); }

// A null client or a room the client doesn't know gives an empty string.
QString ProviderSlots::roomName(matrix::Client *client, const QString &roomId) const {
  const matrix::Room *room = client ? client->room(roomId) : nullptr;
  return room ? providerPanelRoomName(*room, client->userId()) : QString();
}

ProviderSlots::ProviderSlots(QObject *parent) : QObject(parent) { setStore(&apps::HVSysProviderStore::instance()); }

// The store must not be null, since the getters and actions dereference it unchecked. The old
// connections are cut first, so a replaced store no longer triggers these signals.
void ProviderSlots::setStore(apps::HVSysProviderStore *store) {
  for (const auto &c : std::exchange(m_connections, {}))
    disconnect(c);
  m_store = store;
  using S = apps::HVSysProviderStore;
  m_connections << connect(store, &S::navigationMenuItemsChanged, this, &ProviderSlots::navigationItemsChanged)
                << connect(store, &S::callsChanged, this, &ProviderSlots::callsChanged)
                << connect(store, &S::callViewsChanged, this, &ProviderSlots::callViewsChanged)
                << connect(store, &S::voipChanged, this, &ProviderSlots::voipChanged)
                << connect(store, &S::chatHeaderActionsChanged, this, &ProviderSlots::chatHeaderActionsChanged)
                << connect(store, &S::inlinePanelsChanged, this, &ProviderSlots::inlinePanelsChanged);
  // The new store may differ in everything the old one showed, and it won't signal what it already
  // holds, so each group of properties is announced here.
  emit navigationItemsChanged();
  emit callsChanged();
  emit callViewsChanged();
  emit voipChanged();
  emit chatHeaderActionsChanged();
  emit inlinePanelsChanged();
}

QVariantList ProviderSlots::navigationItems() const {
  QVariantList out;
  for (const auto &item : m_store->navigationMenuItems())
    out << item.toVariant();
  return out;
}

QVariantMap ProviderSlots::incomingCall() const {
  const auto call = m_store->incomingCall();
  return call ? call->toVariant() : QVariantMap();
}

QVariantMap ProviderSlots::activeCall() const {
  const auto call = m_store->activeCall();
  return call ? call->toVariant() : QVariantMap();
}

QUrl ProviderSlots::incomingCallOverlay() const { return m_store->incomingCallOverlay(); }
QUrl ProviderSlots::activeCallPanel() const { return m_store->activeCallPanel(); }
bool ProviderSlots::hasVoIPProvider() const { return m_store->voipAPI() != nullptr; }

// The existence test looks in the Qt resources compiled into the program, so a name counts as
// known when its SVG is bundled there.
QString ProviderSlots::iconName(const QString &appIconName) const {
  return apps::hostIconName(appIconName, [](const QString &name) {
    return QFile::exists(QStringLiteral(":/resources/icons/lucide/") + name + QStringLiteral(".svg"));
  });
}

QVariantList ProviderSlots::chatHeaderActions(const QString &roomId) const {
  QVariantList out;
  QStringList appIds;
  // Fills appIds in step with the actions: appIds[i] is the app that registered actions[i].
  const auto actions = m_store->getChatHeaderActions(roomId, &appIds);
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const auto &a = actions[i];
    // An action without an availability test counts as available in every room.
    if (a.isAvailable && !a.isAvailable(roomId))
      continue;
    out << QVariantMap{{QStringLiteral("id"), a.id},
                       {QStringLiteral("appId"), appIds[i]},
                       {QStringLiteral("label"), a.label},
                       {QStringLiteral("icon"), iconName(a.icon)}};
  }
  return out;
}

// Looks the action up again by its IDs, because the view only holds the row it was given.
// Availability is tested anew, as it may have changed since the row was listed; if nothing
// matches, nothing happens.
void ProviderSlots::runChatHeaderAction(const QString &roomId, const QString &appId, const QString &actionId) {
  QStringList appIds;
  const auto actions = m_store->getChatHeaderActions(roomId, &appIds);
  for (qsizetype i = 0; i < actions.size(); ++i)
    if (appIds[i] == appId && actions[i].id == actionId && actions[i].onClick &&
        (!actions[i].isAvailable || actions[i].isAvailable(roomId)))
      return actions[i].onClick(roomId);
}

QVariantList ProviderSlots::inlinePanels(const QString &roomId, const QString &position) const {
  QVariantList out;
  for (const auto &panel : m_store->getChatHeaderInlinePanels(roomId)) {
    if (panel.position != position)
      continue;
    QVariantMap row = panel.toVariant();
    // Replaces the app's own icon name with one the host can draw.
    row.insert(QStringLiteral("icon"), iconName(panel.icon));
    row.insert(QStringLiteral("compact"), panel.displayMode == QLatin1String("compact"));
    out << row;
  }
  return out;
}

QVariantMap ProviderSlots::inlinePanel(const QString &appId, const QString &panelId) const {
  const auto panel = m_store->getInlinePanelById(appId, panelId);
  if (!panel)
    return {};
  QVariantMap row = panel->toVariant();
  row.insert(QStringLiteral("icon"), iconName(panel->icon));
  return row;
}

// False both when the panel isn't registered and when it is registered but not offered in this
// room.
bool ProviderSlots::panelAvailable(const QString &appId, const QString &panelId, const QString &roomId) const {
  const auto panel = m_store->getInlinePanelById(appId, panelId);
  return panel && panel->availableIn(roomId);
}

void ProviderSlots::startCall(const QString &roomId, bool video) {
  m_store->startCall(roomId, video, logged<QString>(QStringLiteral("Failed to start call:")));
}

void ProviderSlots::answerCall(const QString &callId, bool video) {
  m_store->answerCall(callId, video, logged<Unit>(QStringLiteral("Failed to answer call:")));
}

void ProviderSlots::rejectCall(const QString &callId) {
  m_store->rejectCall(callId, logged<Unit>(QStringLiteral("Failed to reject call:")));
}

void ProviderSlots::endCall(const QString &callId) {
  m_store->endCall(callId, logged<Unit>(QStringLiteral("Failed to end call:")));
}

// Wraps a view's callback for the toggles. A failure is logged and `done` isn't called, so the
// view keeps its old state. The script callback is skipped once this object is gone, while a
// failure is still logged then.
std::function<void(Result<bool>)> ProviderSlots::toggled(const QString &what, QJSValue done) {
  QPointer<ProviderSlots> self(this);
  return [self, what, done](Result<bool> r) mutable {
    if (!r.ok())
      return logFailure(what, r.error());
    if (self && done.isCallable())
      done.call({QJSValue(r.value())});
  };
}

void ProviderSlots::toggleMute(const QString &callId, const QJSValue &done) {
  m_store->toggleMute(callId, toggled(QStringLiteral("Failed to toggle mute:"), done));
}

void ProviderSlots::toggleVideo(const QString &callId, const QJSValue &done) {
  m_store->toggleVideo(callId, toggled(QStringLiteral("Failed to toggle video:"), done));
}

void ProviderSlots::toggleScreenshare(const QString &callId, const QJSValue &done) {
  m_store->toggleScreenshare(callId, toggled(QStringLiteral("Failed to toggle screenshare:"), done));
}

ProviderAppsAutoLoader::ProviderAppsAutoLoader(QObject *parent) : QObject(parent) {
  m_delay.setSingleShot(true);
  m_delay.setInterval(START_DELAY_MS);
  connect(&m_delay, &QTimer::timeout, this, [this] {
    // Set before the signal, because `appIds` returns an empty list until m_started is true and
    // listeners read it right away.
    m_started = true;
    emit appIdsChanged();
  });
  m_delay.start();
}

// A null client leads to a null store and thus to an empty list. The start delay isn't begun anew
// by a client set after it has passed.
void ProviderAppsAutoLoader::setClient(matrix::Client *client) {
  if (m_client == client)
    return;
  m_client = client;
  emit clientChanged();
  setStore(client ? &apps::AppPlatform::of(client)->installedApps() : nullptr);
}

void ProviderAppsAutoLoader::setStore(apps::InstalledAppsStore *store) {
  disconnect(m_storeChanged);
  m_store = store;
  if (store)
    m_storeChanged = connect(store, &apps::InstalledAppsStore::changed, this, &ProviderAppsAutoLoader::installedChanged);
  // Reads the list the store already holds; its signal reports later changes only.
  installedChanged();
}

// Goes through `appIds`, so it too stays empty during the delay and keeps the same order.
QVariantList ProviderAppsAutoLoader::apps() const {
  QVariantList out;
  for (const QString &id : appIds())
    out << QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), m_names.value(id, id)}};
  return out;
}

void ProviderAppsAutoLoader::installedChanged() {
  QStringList ids;
  m_names.clear();
  for (const auto &app : m_store ? m_store->getInstalledAppsList() : QList<apps::InstalledApp>())
    if (app.type == QLatin1String("provider") && !m_store->isArchived(app.id)) {
      ids << app.id;
      m_names.insert(app.id, app.name);
    }
  // The comparison includes the order of the IDs. An unchanged list neither restarts the delay nor
  // signals. A change 1000 ms into the 1500 ms wait moves the first announcement to 2500 ms; after
  // the start, changes are announced at once.
  if (ids == m_current)
    return;
  m_current = ids;
  // While waiting, every change of the list starts the wait again.
  if (!m_started)
    m_delay.start();
  else
    emit appIdsChanged();
}

} // namespace hv::host::web
