// The one place where extensions of the client are registered: provider records, the active
// VoIP provider with its API and its incoming and active call, chat-header actions and inline
// panels, the call views, and navigation-rail items. Built-in providers (the system VoIP
// provider) call it directly; provider apps reach the same calls through `hvsys.client`.
// Registrations belong to the app that made them and outlive its views; the slot views redraw
// from the signal of the collection that changed. Everything runs on the user-interface thread.
#pragma once

#include "core/result.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace hv::apps {

// Extension points the platform names.
inline constexpr const char *EXT_CHAT_HEADER_ACTIONS = "chat_header_actions";
inline constexpr const char *EXT_CHAT_HEADER_INLINE = "chat_header_inline";
inline constexpr const char *EXT_INCOMING_CALL_OVERLAY = "incoming_call_overlay";
inline constexpr const char *EXT_ACTIVE_CALL_PANEL = "active_call_panel";
inline constexpr const char *EXT_FULLSCREEN_APP = "fullscreen_app";

struct ProviderRegistration {
  QString appId, name, version;
  bool isActive = true;
  QStringList extensionPoints;
  qint64 registeredAt = 0;  // ms
};

// The snapshot of a call the registry holds for the call slots.
struct CallInfo {
  QString roomId, callId;
  QString direction;  // "incoming" or "outgoing"
  bool isVideo = false;
  QString state;  // "ringing", "connecting", "connected" or "ended"
  QString remoteUserId, remoteDisplayName, remoteAvatarUrl;
  std::optional<qint64> startedAt;  // ms
  std::optional<qint64> duration;   // whole seconds
  QVariantMap toVariant() const;
  bool operator==(const CallInfo &) const = default;
};

using RoomPredicate = std::function<bool(const QString &roomId)>;

struct ChatHeaderAction {
  QString id, label;
  QString icon;  // a name of the host's icon set
  std::function<void(const QString &roomId)> onClick;
  double priority = 0;
  RoomPredicate isAvailable;  // absent: available everywhere
};
using ChatHeaderActionsHandler = std::function<QList<ChatHeaderAction>(const QString &roomId)>;

struct ChatHeaderInlineRegistration {
  QString id, title;
  QString icon;      // a name of the host's icon set ("Box" when unknown)
  QString position;  // "before_search", "after_search", "before_info" or "after_info"
  double priority = 0;
  QString displayMode;  // "compact": the panel above the timeline; anything else: the right column
  RoomPredicate isAvailable;
  QString appId;  // filled in by the registry
  bool availableIn(const QString &roomId) const { return !isAvailable || isAvailable(roomId); }
  QVariantMap toVariant() const;
};

struct NavigationMenuItem {
  QString id, appId, title, icon;
  std::optional<double> order;  // missing: 100
  std::optional<int> badge;
  double effectiveOrder() const { return order.value_or(100); }
  QVariantMap toVariant() const;
};

// What a VoIP provider offers the call slots. Every operation answers once through `done`,
// possibly later (placing a call waits for the server).
class VoIPProviderAPI {
public:
  virtual ~VoIPProviderAPI() = default;
  template <typename T> using Done = std::function<void(Result<T>)>;
  virtual void startCall(const QString &roomId, bool video, Done<QString> done) = 0;  // the call ID
  virtual void answerCall(const QString &callId, bool video, Done<Unit> done) = 0;
  virtual void endCall(const QString &callId, Done<Unit> done) = 0;
  // Each answers the toggle's new value (muted, camera off, sharing).
  virtual void toggleMute(const QString &callId, Done<bool> done) = 0;
  virtual void toggleVideo(const QString &callId, Done<bool> done) = 0;
  virtual void toggleScreenshare(const QString &callId, Done<bool> done) = 0;
};

// The inline panel positions in the order the header draws them.
const QStringList &inlinePanelPositions();
// Apps name icons the way the icon set's components are named ("StickyNote"); the host's set
// names its files in lower case with dashes ("sticky-note"). Unknown or empty names give "box".
QString hostIconName(const QString &appIconName, const std::function<bool(const QString &)> &exists);

class HVSysProviderStore : public QObject {
  Q_OBJECT
public:
  static HVSysProviderStore &instance();
  explicit HVSysProviderStore(QObject *parent = nullptr) : QObject(parent) {}

  // Provider records.
  void registerProvider(const ProviderRegistration &registration);
  // Also drops the app's chat-header actions and its VoIP role when it holds it.
  void unregisterProvider(const QString &appId);
  void setProviderActive(const QString &appId, bool active);
  QHash<QString, ProviderRegistration> providers() const { return m_providers; }

  // The VoIP provider and its calls.
  void registerVoIPProvider(const QString &appId, std::shared_ptr<VoIPProviderAPI> api);
  // Only when `appId` is the active one: clears it, its API and both calls.
  void unregisterVoIPProvider(const QString &appId);
  QString activeVoIPProvider() const { return m_activeVoIPProvider; }
  std::shared_ptr<VoIPProviderAPI> voipAPI() const { return m_voipAPI; }
  void setIncomingCall(const std::optional<CallInfo> &call);
  void setActiveCall(const std::optional<CallInfo> &call);
  std::optional<CallInfo> incomingCall() const { return m_incomingCall; }
  std::optional<CallInfo> activeCall() const { return m_activeCall; }

  // The slots' VoIP actions: without an API each fails with "No VoIP provider".
  void startCall(const QString &roomId, bool video, VoIPProviderAPI::Done<QString> done);
  void answerCall(const QString &callId, bool video, VoIPProviderAPI::Done<Unit> done);
  void rejectCall(const QString &callId, VoIPProviderAPI::Done<Unit> done);
  void endCall(const QString &callId, VoIPProviderAPI::Done<Unit> done);
  void toggleMute(const QString &callId, VoIPProviderAPI::Done<bool> done);
  void toggleVideo(const QString &callId, VoIPProviderAPI::Done<bool> done);
  void toggleScreenshare(const QString &callId, VoIPProviderAPI::Done<bool> done);

  // Chat-header actions: one handler per app.
  void registerChatHeaderActions(const QString &appId, ChatHeaderActionsHandler handler);
  void unregisterChatHeaderActions(const QString &appId);
  // Every handler's actions for the room, by priority, highest first (ties keep their order).
  // `appIds`, when given, receives each action's app.
  QList<ChatHeaderAction> getChatHeaderActions(const QString &roomId, QStringList *appIds = nullptr) const;

  // The call views: one each, the last registration wins. A QML document address.
  void registerIncomingCallOverlay(const QUrl &view);
  void registerActiveCallPanel(const QUrl &view);
  QUrl incomingCallOverlay() const { return m_incomingCallOverlay; }
  QUrl activeCallPanel() const { return m_activeCallPanel; }

  // Navigation-rail items, sorted by effective order (ties keep registration order). Registering
  // an item equal to the one held changes nothing and tells no one.
  void registerNavigationMenuItem(const NavigationMenuItem &item);
  void unregisterNavigationMenuItem(const QString &itemId);
  QList<NavigationMenuItem> navigationMenuItems() const { return m_navigationMenuItems; }
  // Drops every item of the app (it was uninstalled).
  void unregisterNavigationMenuItemsOf(const QString &appId);

  // Chat-header inline panels, per app; a panel with the same ID is replaced.
  void registerChatHeaderInlinePanel(const QString &appId, ChatHeaderInlineRegistration panel);
  void unregisterChatHeaderInlinePanel(const QString &appId, const QString &panelId);
  void unregisterAllChatHeaderInlinePanels(const QString &appId);
  // The panels available in the room, of every app, by position then priority (highest first).
  QList<ChatHeaderInlineRegistration> getChatHeaderInlinePanels(const QString &roomId) const;
  std::optional<ChatHeaderInlineRegistration> getInlinePanelById(const QString &appId, const QString &panelId) const;
  QList<ChatHeaderInlineRegistration> inlinePanelsOf(const QString &appId) const { return m_chatHeaderInlinePanels.value(appId); }

  // What an uninstalled app leaves behind: its navigation items and inline panels.
  void removeApp(const QString &appId);
  // Back to the empty state (sign-out).
  void reset();

signals:
  void providersChanged();
  void voipChanged();
  void callsChanged();
  void chatHeaderActionsChanged();
  void callViewsChanged();
  void navigationMenuItemsChanged();
  void inlinePanelsChanged();
  // After any of the above.
  void changed();

private:
  void notify(void (HVSysProviderStore::*which)());

  QHash<QString, ProviderRegistration> m_providers;
  QString m_activeVoIPProvider;
  std::shared_ptr<VoIPProviderAPI> m_voipAPI;
  std::optional<CallInfo> m_incomingCall, m_activeCall;
  // In registration order, so equal priorities keep it.
  QList<QPair<QString, ChatHeaderActionsHandler>> m_chatHeaderActions;
  QUrl m_incomingCallOverlay, m_activeCallPanel;
  QList<NavigationMenuItem> m_navigationMenuItems;
  QHash<QString, QList<ChatHeaderInlineRegistration>> m_chatHeaderInlinePanels;
  // App IDs in first-registration order: panels of equal position and priority keep it.
  QStringList m_panelAppOrder;
};

} // namespace hv::apps
