// One running app's side of `hvsys`: its manifest, type, language and translations, its user,
// its two dialog queues, and the host API methods of the `user`, `auth`, `permissions`, `i18n`
// and `client` members. The page builds its `hvsys` object from `context`; every operation that
// does something goes through `invoke`, behind the router's effective-permission check.
#pragma once

#include "features/apps/bundle_views.h"
#include "features/apps/dialog_queue.h"
#include "features/apps/host_api.h"
#include "features/apps/permissions.h"
#include "features/apps/provider_store.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace hv {
class KvStore;
}

namespace hv::apps {

struct HVSysUser {
  QString userId;
  QString displayName;
  QString avatarUrl;
};

// An app's `chat_header_inline` registration (the page cannot hand over functions, so an app's
// panel has no `isAvailable`: it is offered in every room). No `id`: the app ID + "-inline".
ChatHeaderInlineRegistration inlinePanelFromApp(const QString &appId, const QJsonObject &registration);
// The navigation-rail item a provider app gets without asking: only with `navigation_menu` in
// its manifest and an explicit `FullScreenContent` export, and only while neither that item's
// ID nor any item of the app is registered (so loading again cannot loop). Order 50 unless
// `navigation_menu` gives a `priority`.
std::optional<NavigationMenuItem> automaticNavigationItem(const QString &appId, const std::optional<QJsonObject> &manifest,
                                                          const BundleViews &views, const HVSysProviderStore &store);

// The interface language before its first "-"; "en" when none is known.
QString clientLanguage(const QString &interfaceLanguage);
// The locale an app runs in: the interface language before its first "-" ("en" when none is
// known) when the manifest's `supported` list has it, otherwise the manifest's `default`.
QString chooseAppLocale(const QJsonObject &locales, const QString &interfaceLanguage);
// "provider" when the manifest says so; anything else, or no manifest, is "standalone".
QString appTypeOf(const std::optional<QJsonObject> &manifest);
// The permission IDs a manifest declares (none without a manifest).
QStringList declaredPermissions(const std::optional<QJsonObject> &manifest);

// What the permission dialog shows for `permission`: its name, description and risk with the
// risk's colour; an unknown ID is shown by its ID, as high risk.
QVariantMap permissionPrompt(const QString &appId, const QString &appName, const QString &permission);

// Provider preferences ("halvion.sys.providers"): per kind ("voice", "theme", "sounds") the
// configuration each provider app last set. Local to this device.
void setProviderPreference(KvStore &kv, const QString &kind, const QString &appId, const QJsonValue &config);
QJsonObject providerPreferences(KvStore &kv);

class HVSysRuntime : public QObject, public HostApiService {
  Q_OBJECT
  Q_PROPERTY(QString appId READ appId NOTIFY contextChanged)
  Q_PROPERTY(QString appName READ appName NOTIFY contextChanged)
  Q_PROPERTY(QString type READ type NOTIFY contextChanged)
  Q_PROPERTY(hv::apps::DialogQueue *permissionRequests READ permissionRequests CONSTANT)
  Q_PROPERTY(hv::apps::DialogQueue *modals READ modals CONSTANT)
public:
  struct Host {
    // The session's access token; empty without one. Never logged.
    std::function<QString()> accessToken;
    // "dark", "light" or "system".
    std::function<QString()> theme;
    std::function<void(const QString &path)> navigate;
    QString clientVersion;
    QString interfaceLanguage = QStringLiteral("en");
  };

  HVSysRuntime(HVSysPermissionsStore *permissions, KvStore *kv, HVSysProviderStore *providers,
               QObject *parent = nullptr);
  void setHost(Host host) { m_host = std::move(host); }
  // Serves the router's calls and decides its effective-permission rule.
  void attach(HostApiRouter &router);

  // A new load of `appId`: the page's context call waits until ready().
  void beginLoad(const QString &appId, const QString &appName);
  void setManifest(const std::optional<QJsonObject> &manifest);
  void setTranslations(const std::optional<QJsonObject> &translations, const QString &language);
  void setUser(const HVSysUser &user);
  // Where the app is shown: {mode: "default" | "full-screen" | "inline", panelId, roomId,
  // roomName}; the page picks its view from it.
  void setPlacement(const QJsonObject &placement) { m_placement = placement; }
  void ready();
  // The app's views went away: its dialogs resolve false, a waiting context call fails.
  void end();

  QString appId() const { return m_appId; }
  // The page has been (or is being) given its context.
  bool isReady() const { return m_ready; }
  QString appName() const { return m_appName.isEmpty() ? m_appId : m_appName; }
  QString type() const { return appTypeOf(m_manifest); }
  QStringList declared() const { return declaredPermissions(m_manifest); }
  std::optional<QJsonObject> manifest() const { return m_manifest; }
  QString language() const { return m_language; }
  bool isEffective(const QString &permission) const;
  QJsonObject context() const;
  DialogQueue *permissionRequests() { return &m_permissionQueue; }
  // The app's declared permissions as the user manages them, by category in the vocabulary's
  // order: [{id, category, categoryLabel, name, description, risk, riskColour, status, held}].
  Q_INVOKABLE QVariantList permissionList() const;
  // The user allows (grant) or withdraws (revoke; deny where nothing was recorded, so a
  // default-granted permission stops being held) one declared permission.
  Q_INVOKABLE void setPermissionAllowed(const QString &permission, bool allowed);
  // Back to the first state: every record revoked, the default-granted permissions granted.
  Q_INVOKABLE void resetPermissions();
  DialogQueue *modals() { return &m_modalQueue; }

  QHash<QString, QString> methods() const override;
  void invoke(const HostCall &call, HostReply reply) override;

signals:
  void contextChanged();
  // `client.showToast`: the host draws nothing itself; listeners may.
  void toast(const QString &message, const QString &type);
  // A view of the app threw while rendering.
  void appCrashed(const QString &message);
  // The inline view called its `onClose`.
  void inlineCloseRequested();

private:
  void request(const QString &permission, std::function<void(bool)> done);
  void requestAll(QStringList permissions, QJsonObject results, HostReply reply);
  bool providerOnly(const QString &method, const HostReply &reply) const;
  void clientCall(const QString &op, const QJsonObject &args, const HostReply &reply);

  HVSysPermissionsStore *m_permissions;
  KvStore *m_kv;
  HVSysProviderStore *m_providers;
  Host m_host;
  QString m_appId;
  QString m_appName;
  std::optional<QJsonObject> m_manifest;
  std::optional<QJsonObject> m_translations;
  QString m_language;
  HVSysUser m_user;
  QJsonObject m_placement;
  bool m_ready = false;
  QList<HostReply> m_waitingContext;
  DialogQueue m_permissionQueue;
  DialogQueue m_modalQueue;
};

} // namespace hv::apps
