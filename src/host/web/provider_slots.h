// The provider registry as the views see it: ProviderSlots hands each slot of the screens what
// is registered for it (header actions and inline panels of a room, navigation-rail items, the
// call views with their calls) and runs the slots' actions; ProviderAppsAutoLoader names the
// provider apps whose hidden instances run in the background.
#pragma once

#include "features/apps/installed_apps.h"
#include "matrix/client.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

namespace hv::apps {
class HVSysProviderStore;
}

namespace hv::host::web {

// The room name a right-column provider panel hands its app: with exactly one other joined
// member, that member's display name (else their user ID's local part); alone, the user's own
// member name; otherwise, and when those are empty, the room's name.
QString providerPanelRoomName(const matrix::Room &room, const QString &ownUserId);

class ProviderSlots : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList navigationItems READ navigationItems NOTIFY navigationItemsChanged)
  // The calls ({} for none) and the views registered to show them (empty for none).
  Q_PROPERTY(QVariantMap incomingCall READ incomingCall NOTIFY callsChanged)
  Q_PROPERTY(QVariantMap activeCall READ activeCall NOTIFY callsChanged)
  Q_PROPERTY(QUrl incomingCallOverlay READ incomingCallOverlay NOTIFY callViewsChanged)
  Q_PROPERTY(QUrl activeCallPanel READ activeCallPanel NOTIFY callViewsChanged)
  Q_PROPERTY(bool hasVoIPProvider READ hasVoIPProvider NOTIFY voipChanged)

public:
  explicit ProviderSlots(QObject *parent = nullptr);
  // Tests point the slots at a registry of their own.
  void setStore(apps::HVSysProviderStore *store);

  QVariantList navigationItems() const;
  QVariantMap incomingCall() const;
  QVariantMap activeCall() const;
  QUrl incomingCallOverlay() const;
  QUrl activeCallPanel() const;
  bool hasVoIPProvider() const;

  // The room's header actions that are available there: [{id, appId, label, icon}], by priority.
  Q_INVOKABLE QVariantList chatHeaderActions(const QString &roomId) const;
  Q_INVOKABLE void runChatHeaderAction(const QString &roomId, const QString &appId, const QString &actionId);
  // The room's inline panels at one position: [{id, appId, title, icon, displayMode, compact}].
  Q_INVOKABLE QVariantList inlinePanels(const QString &roomId, const QString &position) const;
  // One panel ({} when none is registered) and whether it is offered in the room.
  Q_INVOKABLE QVariantMap inlinePanel(const QString &appId, const QString &panelId) const;
  Q_INVOKABLE bool panelAvailable(const QString &appId, const QString &panelId, const QString &roomId) const;
  // An app's icon name from an app, as a name of the host's icon set ("box" when unknown).
  Q_INVOKABLE QString iconName(const QString &appIconName) const;
  // The catalogue's picture of an app (the rail's provider entries).
  Q_INVOKABLE QString appIconUrl(const QString &appId) const;
  Q_INVOKABLE QString roomName(hv::matrix::Client *client, const QString &roomId) const;

  // The call slots' actions; failures are logged under the slot's words. `done`, when given, gets
  // the toggle's new value.
  Q_INVOKABLE void startCall(const QString &roomId, bool video);
  Q_INVOKABLE void answerCall(const QString &callId, bool video);
  Q_INVOKABLE void rejectCall(const QString &callId);
  Q_INVOKABLE void endCall(const QString &callId);
  Q_INVOKABLE void toggleMute(const QString &callId, const QJSValue &done = QJSValue());
  Q_INVOKABLE void toggleVideo(const QString &callId, const QJSValue &done = QJSValue());
  Q_INVOKABLE void toggleScreenshare(const QString &callId, const QJSValue &done = QJSValue());

signals:
  void navigationItemsChanged();
  void callsChanged();
  void callViewsChanged();
  void voipChanged();
  void chatHeaderActionsChanged();
  void inlinePanelsChanged();

private:
  std::function<void(Result<bool>)> toggled(const QString &what, QJSValue done);

  apps::HVSysProviderStore *m_store = nullptr;
  QList<QMetaObject::Connection> m_connections;
};

class ProviderAppsAutoLoader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // The installed, not archived provider apps with a hidden instance: empty until the start
  // delay passed, then following the installed list.
  Q_PROPERTY(QStringList appIds READ appIds NOTIFY appIdsChanged)
  // [{id, name}] for the same apps.
  Q_PROPERTY(QVariantList apps READ apps NOTIFY appIdsChanged)

public:
  static constexpr int START_DELAY_MS = 1500;
  explicit ProviderAppsAutoLoader(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *client);
  QStringList appIds() const { return m_started ? m_current : QStringList(); }
  QVariantList apps() const;
  // Tests use a store of their own.
  void setStore(apps::InstalledAppsStore *store);

signals:
  void clientChanged();
  void appIdsChanged();

private:
  void installedChanged();

  QPointer<matrix::Client> m_client;
  QPointer<apps::InstalledAppsStore> m_store;
  QMetaObject::Connection m_storeChanged;
  QStringList m_current;
  QHash<QString, QString> m_names;
  QTimer m_delay;
  bool m_started = false;
};

} // namespace hv::host::web
