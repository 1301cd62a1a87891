/*
 * Answers the host calls of the one app currently loaded and works out what that app may do. The
 * setters for manifest, translations and user belong after beginLoad(), which clears what they
 * store, and before ready(), which answers the context calls that came early. Calls enter through
 * invoke(), which replies directly, puts a permission question in a dialog queue, or passes
 * "client." operations to clientCall(). Type, declared and effective permissions derive from the
 * stored manifest, so until setManifest() runs the app counts as standalone with nothing declared.
 */
#include "features/apps/hvsys_runtime.h"

#include "core/i18n.h"
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/provider_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace hv::apps {

namespace {
// Both preference functions share this key; changing its value would leave preferences already
// stored under it unread.
const QString PROVIDERS_KEY = QStringLiteral("halvion.sys.providers");

hv::log::PlainLogger runtimeLog() { return hv::log::createLogger(QStringLiteral("RU Zav Runtime")); }
} // namespace

// Each row is built even when getPermissionInfo() knows nothing: the ID stands in for the name,
// the description is empty and "known" is false. A dialog can therefore be shown for any string a
// manifest declares. permissionList() reuses this map as the base of its rows.
QVariantMap permissionPrompt(const QString &appId, const QString &appName, const QString &permission) {
  const auto info = getPermissionInfo(permission);
  const QString risk = info ? info->risk : QStringLiteral("high");
  // "highRisk" covers both "high" and "critical", so an unknown permission, which falls back to
  // "high" above, sets it too.
  return {{QStringLiteral("appId"), appId},
          {QStringLiteral("appName"), appName},
          {QStringLiteral("permission"), permission},
          {QStringLiteral("known"), info.has_value()},
          {QStringLiteral("name"), info ? info->name : permission},
          {QStringLiteral("description"), info ? info->description : QString()},
          {QStringLiteral("risk"), risk},
          {QStringLiteral("riskColour"), riskColour(risk)},
          {QStringLiteral("highRisk"), risk == QLatin1String("high") || risk == QLatin1String("critical")}};
}

ChatHeaderInlineRegistration inlinePanelFromApp(const QString &appId, const QJsonObject &registration) {
  ChatHeaderInlineRegistration panel;
  panel.id = registration.value(QStringLiteral("id")).toString();
  // The fallback depends on the app ID alone, so an app that registers twice without an ID gets
  // the same panel ID both times, e.g. "notes-inline" for app "notes".
  if (panel.id.isEmpty())
    panel.id = appId + QStringLiteral("-inline");
  panel.appId = appId;
  panel.title = registration.value(QStringLiteral("title")).toString();
  panel.icon = registration.value(QStringLiteral("icon")).toString();
  panel.position = registration.value(QStringLiteral("position")).toString();
  // A priority that is missing or not a JSON number becomes 0; the string "5" counts as not a
  // number.
  panel.priority = registration.value(QStringLiteral("priority")).toDouble(0);
  panel.displayMode = registration.value(QStringLiteral("displayMode")).toString();
  return panel;
}

std::optional<NavigationMenuItem> automaticNavigationItem(const QString &appId, const std::optional<QJsonObject> &manifest,
                                                          const BundleViews &views, const HVSysProviderStore &store) {
  // The type test has to come first: "provider" is returned for a present manifest only, which is
  // what makes the manifest-> dereferences here and below valid.
  if (appTypeOf(manifest) != QLatin1String("provider") || !manifest->value(QStringLiteral("navigation_menu")).isObject() ||
      !views.fullScreenMakesRailEligible)
    return std::nullopt;
  const QJsonObject menu = manifest->value(QStringLiteral("navigation_menu")).toObject();
  // Turns a missing, non-string or empty value into an empty string, so each fallback below needs
  // a single isEmpty() test.
  const auto text = [](const QJsonValue &v) { return v.isString() && !v.toString().isEmpty() ? v.toString() : QString(); };
  NavigationMenuItem item;
  item.id = text(menu.value(QStringLiteral("id")));
  if (item.id.isEmpty())
    item.id = appId + QStringLiteral("-nav");
  // Either match is enough to stop. An item the app registered itself under another ID suppresses
  // the automatic one, and so does another app's item that already uses this ID.
  for (const auto &held : store.navigationMenuItems())
    if (held.id == item.id || held.appId == appId)
      return std::nullopt;
  item.appId = appId;
  // The title falls back from the menu entry to the manifest's name and then to the app ID, so it
  // is empty only if the app ID is. The icon below follows the same path but ends at "Box".
  item.title = text(menu.value(QStringLiteral("title")));
  if (item.title.isEmpty())
    item.title = text(manifest->value(QStringLiteral("name")));
  if (item.title.isEmpty())
    item.title = appId;
  item.icon = text(menu.value(QStringLiteral("icon")));
  if (item.icon.isEmpty())
    item.icon = text(manifest->value(QStringLiteral("icon")));
  if (item.icon.isEmpty())
    item.icon = QStringLiteral("Box");
  const QJsonValue priority = menu.value(QStringLiteral("priority"));
  // Only a JSON number counts: 0 stays 0, while "10" as a string gives 50. Items registered by the
  // app through clientCall() default to 100 instead.
  item.order = priority.isDouble() ? priority.toDouble() : 50.0;
  return item;
}

// Cuts at the first hyphen: "de-AT" gives "de", "fr" stays "fr", and an empty string gives "en".
QString clientLanguage(const QString &interfaceLanguage) {
  const QString client = interfaceLanguage.section(QLatin1Char('-'), 0, 0);
  return client.isEmpty() ? QStringLiteral("en") : client;
}

// With "de-AT" and supported ["en", "de"] the result is "de"; with supported ["en", "fr"] it is
// the manifest's default. If that is missing too, the result is an empty string, which the caller
// has to expect.
QString chooseAppLocale(const QJsonObject &locales, const QString &interfaceLanguage) {
  const QString client = clientLanguage(interfaceLanguage);
  const QJsonArray supported = locales.value(QStringLiteral("supported")).toArray();
  if (supported.contains(QJsonValue(client)))
    return client;
  return locales.value(QStringLiteral("default")).toString();
}

QString appTypeOf(const std::optional<QJsonObject> &manifest) {
  return manifest && manifest->value(QStringLiteral("type")).toString() == QLatin1String("provider") ? QStringLiteral("provider")
                                                                                                     : QStringLiteral("standalone");
}

// Keeps the manifest's order and the first of any duplicates, and drops entries that are not
// strings: ["a", 3, "b", "a"] gives ["a", "b"]. permissionList() and context() rely on the IDs
// being unique.
QStringList declaredPermissions(const std::optional<QJsonObject> &manifest) {
  QStringList out;
  if (!manifest)
    return out;
  for (const QJsonValue &v : manifest->value(QStringLiteral("permissions")).toArray())
    if (v.isString() && !out.contains(v.toString()))
      out << v.toString();
  return out;
}

// The result has all three kinds as objects, whatever is stored. Missing text, malformed JSON or a
// kind of the wrong type yields an empty object, so callers can look up an app without checking
// the kind first.
QJsonObject providerPreferences(KvStore &kv) {
  const auto text = kv.getItem(PROVIDERS_KEY);
  const QJsonObject stored = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
  QJsonObject out;
  for (const char *kind : {"voice", "theme", "sounds"})
    out.insert(QLatin1String(kind), stored.value(QLatin1String(kind)).toObject());
  return out;
}

// Reads the whole document, changes one app's entry under one kind and writes everything back, so
// other apps and kinds keep their settings. Top-level keys outside the three kinds do not survive,
// since providerPreferences() leaves them out of what is written.
void setProviderPreference(KvStore &kv, const QString &kind, const QString &appId, const QJsonValue &config) {
  QJsonObject all = providerPreferences(kv);
  QJsonObject ofKind = all.value(kind).toObject();
  // Inserting an undefined QJsonValue removes the key, so a call that carries no config clears the
  // app's entry rather than storing null.
  ofKind.insert(appId, config);
  all.insert(kind, ofKind);
  kv.setItem(PROVIDERS_KEY, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

// The stores are held as plain pointers that this class does not delete, so they must outlive the
// runtime.
HVSysRuntime::HVSysRuntime(HVSysPermissionsStore *permissions, KvStore *kv, HVSysProviderStore *providers, QObject *parent)
    : QObject(parent), m_permissions(permissions), m_kv(kv), m_providers(providers) {
  // Permission changes of other apps are ignored, because nothing in this app's context depends on
  // them. Passing this as the context object ends the connection when the runtime is destroyed.
  connect(m_permissions, &HVSysPermissionsStore::changed, this, [this](const QString &appId) {
    if (appId == m_appId)
      emit contextChanged();
  });
}

void HVSysRuntime::attach(HostApiRouter &router) {
  router.addService(this);
  // The comparison with m_appId matters because isEffective() judges the loaded app alone. Without
  // it, a call made in another app's name would be judged by this app's manifest and grants.
  router.setEffective([this](const QString &appId, const QString &permission) {
    return appId == m_appId && isEffective(permission);
  });
}

void HVSysRuntime::beginLoad(const QString &appId, const QString &appName) {
  // Has to run before the fields change: it rejects context calls left from the previous load,
  // which would otherwise be answered by ready() with the new app's data.
  end();
  m_appId = appId;
  m_appName = appName;
  // Dropping the old manifest keeps the previous app's type and declared permissions from applying
  // to the new one while its own manifest is still being loaded. The placement is not reset here.
  m_manifest.reset();
  m_translations.reset();
  // A starting value from the interface language; setTranslations() replaces it with the locale it
  // is given.
  m_language = clientLanguage(m_host.interfaceLanguage);
  m_user = HVSysUser{};
  m_ready = false;
  emit contextChanged();
}

void HVSysRuntime::setManifest(const std::optional<QJsonObject> &manifest) {
  m_manifest = manifest;
  emit contextChanged();
}

void HVSysRuntime::setTranslations(const std::optional<QJsonObject> &translations, const QString &language) {
  m_translations = translations;
  m_language = language;
  emit contextChanged();
}

void HVSysRuntime::setUser(const HVSysUser &user) {
  m_user = user;
  emit contextChanged();
}

// Sets the flag before answering, so a context call made while the replies go out is resolved at
// once. Taking the list out with std::exchange leaves the member empty during the loop, so such a
// call cannot disturb the iteration or be answered twice.
void HVSysRuntime::ready() {
  m_ready = true;
  const auto waiting = std::exchange(m_waitingContext, {});
  for (const auto &reply : waiting)
    reply.resolve(context());
}

// Clears the flag first, so that a context call arriving from now on waits for the next ready().
// The app ID and manifest stay in place; beginLoad() replaces them.
void HVSysRuntime::end() {
  m_ready = false;
  const auto waiting = std::exchange(m_waitingContext, {});
  for (const auto &reply : waiting)
    reply.reject(QStringLiteral("App closed"));
  m_permissionQueue.clear();
  m_modalQueue.clear();
}

bool HVSysRuntime::isEffective(const QString &permission) const {
  // The apps:: qualifier is needed: inside the class the plain name finds this member and hides
  // the free function.
  return apps::isEffective(declared(), *m_permissions, m_appId, permission);
}

// Builds a fresh snapshot on each call. "effective" has a true or false entry for every declared
// ID, decided by isEffective(), while "granted" lists the store's records that are both held and
// declared. A grant left from an earlier manifest that the current one no longer declares is thus
// filtered out.
QJsonObject HVSysRuntime::context() const {
  QJsonObject effective;
  QJsonArray granted;
  const QStringList declaredIds = declared();
  for (const auto &id : declaredIds)
    effective.insert(id, isEffective(id));
  for (const auto &record : m_permissions->getAppPermissions(m_appId))
    if (declaredIds.contains(record.permission) && m_permissions->hasPermission(m_appId, record.permission))
      granted.append(record.permission);
  // The profile only with "user.profile.read"; the user ID alone is no secret but still the
  // user's, so without it the app sees an empty one.
  QJsonObject user{{QStringLiteral("userId"), QString()}};
  if (isEffective(QStringLiteral("user.profile.read"))) {
    user.insert(QStringLiteral("userId"), m_user.userId);
    if (!m_user.displayName.isEmpty())
      user.insert(QStringLiteral("displayName"), m_user.displayName);
    if (!m_user.avatarUrl.isEmpty())
      user.insert(QStringLiteral("avatarUrl"), m_user.avatarUrl);
  }
  QJsonArray locales;
  if (m_manifest)
    locales = m_manifest->value(QStringLiteral("locales")).toObject().value(QStringLiteral("supported")).toArray();
  // Fallbacks keep the shape stable for the page: the name falls back to the app ID, missing
  // translations become null, and an unset theme function reads as "system". The token itself is
  // not included, just whether there is one.
  return {{QStringLiteral("appId"), m_appId},
          {QStringLiteral("name"), appName()},
          {QStringLiteral("type"), type()},
          {QStringLiteral("declared"), QJsonArray::fromStringList(declaredIds)},
          {QStringLiteral("effective"), effective},
          {QStringLiteral("granted"), granted},
          {QStringLiteral("user"), user},
          {QStringLiteral("isAuthenticated"), m_host.accessToken && !m_host.accessToken().isEmpty()},
          {QStringLiteral("language"), m_language},
          {QStringLiteral("locales"), locales},
          {QStringLiteral("translations"), m_translations ? QJsonValue(*m_translations) : QJsonValue()},
          {QStringLiteral("clientInfo"),
           QJsonObject{{QStringLiteral("version"), m_host.clientVersion.isEmpty() ? QStringLiteral("1.0.0") : m_host.clientVersion},
                       {QStringLiteral("platform"), QStringLiteral("web")},
                       {QStringLiteral("theme"), m_host.theme ? m_host.theme() : QStringLiteral("system")}}}};
}

QVariantList HVSysRuntime::permissionList() const {
  const QStringList ids = declared();
  // Grouped as the vocabulary orders them; declared IDs it does not know come last.
  QStringList ordered;
  for (const QString &category : PERMISSION_CATEGORIES())
    for (const auto &info : getPermissionsByCategory(category))
      if (ids.contains(info.id))
        ordered << info.id;
  // Collects what the category loop left over, in manifest order. Without it, a declared ID the
  // vocabulary lacks would not appear in the list at all.
  for (const QString &id : ids)
    if (!ordered.contains(id))
      ordered << id;
  QVariantList out;
  for (const QString &id : ordered) {
    QVariantMap row = permissionPrompt(m_appId, appName(), id);
    const auto info = getPermissionInfo(id);
    // These keys are added to the dialog's map; an unknown ID gets an empty category and label,
    // and its status and held state still come from the store.
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("category"), info ? info->category : QString());
    row.insert(QStringLiteral("categoryLabel"),
               info ? i18n::t(QStringLiteral("appstore.permission_category_") + info->category) : QString());
    row.insert(QStringLiteral("status"), m_permissions->getPermissionStatus(m_appId, id));
    row.insert(QStringLiteral("held"), m_permissions->hasPermission(m_appId, id));
    out << row;
  }
  return out;
}

void HVSysRuntime::resetPermissions() {
  if (m_appId.isEmpty())
    return;
  // The order matters: granting first would let the revocation take the defaults away again.
  m_permissions->revokeAllPermissions(m_appId);
  m_permissions->grantDefaultPermissions(m_appId);
}

void HVSysRuntime::setPermissionAllowed(const QString &permission, bool allowed) {
  if (m_appId.isEmpty() || !declared().contains(permission))
    return;
  if (allowed)
    m_permissions->grantPermission(m_appId, permission);
  else if (m_permissions->getPermissionStatus(m_appId, permission) == PERMISSION_NOT_REQUESTED)
    m_permissions->denyPermission(m_appId, permission);
  else
    m_permissions->revokePermission(m_appId, permission);
}

// Maps each method to the permission it requires, with an empty string where none is named.
// client.registerExtension is empty because the need depends on its arguments: clientCall() checks
// "client.inline_panel" itself once it knows the extension point. A method added here also needs a
// branch in invoke() or clientCall(), or it ends in an "Unknown method" rejection.
QHash<QString, QString> HVSysRuntime::methods() const {
  return {{QStringLiteral("hvsys.context"), QString()},
          {QStringLiteral("hvsys.appError"), QString()},
          {QStringLiteral("hvsys.placement"), QString()},
          {QStringLiteral("hvsys.closeInline"), QString()},
          {QStringLiteral("permissions.request"), QString()},
          {QStringLiteral("permissions.requestAll"), QString()},
          {QStringLiteral("auth.getToken"), QStringLiteral("network.gateway")},
          {QStringLiteral("client.setVoice"), QStringLiteral("client.voice.write")},
          {QStringLiteral("client.setTheme"), QStringLiteral("client.theme.write")},
          {QStringLiteral("client.setSounds"), QStringLiteral("client.sounds.write")},
          {QStringLiteral("client.navigate"), QString()},
          {QStringLiteral("client.showToast"), QString()},
          {QStringLiteral("client.showModal"), QString()},
          {QStringLiteral("client.registerExtension"), QString()},
          {QStringLiteral("client.unregisterExtension"), QString()},
          {QStringLiteral("client.registerNavigationMenuItem"), QString()},
          {QStringLiteral("client.unregisterNavigationMenuItem"), QString()}};
}

// Calls done with false for an undeclared permission and with true for one already held, both at
// once and without a dialog. Otherwise done runs when the queued question is answered, so callers
// must cope with both immediate and later results.
void HVSysRuntime::request(const QString &permission, std::function<void(bool)> done) {
  if (!declared().contains(permission)) {
    runtimeLog().warn(QStringLiteral("Permission not declared in manifest: ") + permission);
    return done(false);
  }
  if (m_permissions->hasPermission(m_appId, permission))
    return done(true);
  // The answer may come after another app has been loaded. Capturing the ID books the decision on
  // the app that asked, not on whatever m_appId holds by then.
  const QString appId = m_appId;
  m_permissionQueue.push(permissionPrompt(appId, appName(), permission), [this, appId, permission, done](bool allowed) {
    if (allowed)
      m_permissions->grantPermission(appId, permission);
    else
      m_permissions->denyPermission(appId, permission);
    done(allowed);
  });
}

// One after the other, so the user sees one question at a time in the order asked.
void HVSysRuntime::requestAll(QStringList permissions, QJsonObject results, HostReply reply) {
  if (permissions.isEmpty())
    return reply.resolve(results);
  const QString next = permissions.takeFirst();
  // Each answer is added to the lambda's own copy of the results, which then starts the next round
  // with the shortened list. With ["a", "b"], "a" held and "b" undeclared, the reply is {"a":
  // true, "b": false} and no dialog appears.
  request(next, [this, next, permissions, results, reply](bool granted) mutable {
    results.insert(next, granted);
    requestAll(permissions, results, reply);
  });
}

void HVSysRuntime::invoke(const HostCall &call, HostReply reply) {
  const QString &m = call.method;
  if (m == QLatin1String("hvsys.context")) {
    // An early call gets no reply here; ready() resolves it or end() rejects it.
    if (m_ready)
      reply.resolve(context());
    else
      m_waitingContext << reply;
  } else if (m == QLatin1String("hvsys.appError")) {
    const QString message = call.args.value(QStringLiteral("message")).toString();
    hv::log::emitLine(hv::log::Level::Error, QStringLiteral("RU Zav App Error [") + m_appId + QStringLiteral("]: ") + message);
    emit appCrashed(message);
    reply.resolve();
  } else if (m == QLatin1String("hvsys.placement")) {
    QJsonObject placement = m_placement;
    // The page can count on a mode even if no placement has been set.
    if (!placement.contains(QStringLiteral("mode")))
      placement.insert(QStringLiteral("mode"), QStringLiteral("default"));
    reply.resolve(placement);
  } else if (m == QLatin1String("hvsys.closeInline")) {
    // In other placements there is no inline view to close, so the call succeeds without a signal.
    if (m_placement.value(QStringLiteral("mode")).toString() == QLatin1String("inline"))
      emit inlineCloseRequested();
    reply.resolve();
  } else if (m == QLatin1String("permissions.request")) {
    request(call.args.value(QStringLiteral("permission")).toString(), [reply](bool granted) { reply.resolve(granted); });
  } else if (m == QLatin1String("permissions.requestAll")) {
    QStringList ids;
    for (const QJsonValue &v : call.args.value(QStringLiteral("permissions")).toArray())
      ids << v.toString();
    requestAll(ids, {}, reply);
  } else if (m == QLatin1String("auth.getToken")) {
    const QString token = m_host.accessToken ? m_host.accessToken() : QString();
    if (token.isEmpty()) {
      runtimeLog().warn(QStringLiteral("auth.getToken called but no token available"));
      // No token is an ordinary answer, null, rather than a rejection, so the page has to test the
      // value.
      return reply.resolve(QJsonValue());
    }
    reply.resolve(token);
  } else if (m.startsWith(QLatin1String("client."))) {
    // 7 is the length of "client.", so "client.navigate" arrives as "navigate".
    clientCall(m.mid(7), call.args, reply);
  } else {
    reply.reject(QStringLiteral("Unknown method: ") + m);
  }
}

// A true result means the reply has already been rejected, so the caller must return without
// answering it again.
bool HVSysRuntime::providerOnly(const QString &op, const HostReply &reply) const {
  if (type() == QLatin1String("provider"))
    return false;
  // These three operations get a message of the form Client API "setVoice" is only available to
  // provider apps; others start with the bare operation name.
  static const QStringList preferences = {QStringLiteral("setVoice"), QStringLiteral("setTheme"), QStringLiteral("setSounds")};
  reply.reject(preferences.contains(op) ? QStringLiteral("Client API \"") + op + QStringLiteral("\" is only available to provider apps")
                                        : op + QStringLiteral(" is only available to provider apps"));
  return true;
}

// The order of the branches sets who may call what: navigate, showToast and showModal come before
// providerOnly() and so serve both app types, while everything after it is for providers. A
// standalone app that sends an unknown operation is therefore refused as not being a provider, and
// a provider gets "Unknown method".
void HVSysRuntime::clientCall(const QString &op, const QJsonObject &args, const HostReply &reply) {
  const auto clientLog = hv::log::createLogger(QStringLiteral("RU Zav Client"));
  if (op == QLatin1String("navigate")) {
    if (m_host.navigate)
      m_host.navigate(args.value(QStringLiteral("path")).toString());
    return reply.resolve();
  }
  if (op == QLatin1String("showToast")) {
    const QString message = args.value(QStringLiteral("message")).toString();
    QString type = args.value(QStringLiteral("type")).toString();
    if (type.isEmpty())
      type = QStringLiteral("info");
    hv::log::createLogger(QStringLiteral("RU Zav Toast")).info(type + QStringLiteral(": ") + message);
    emit toast(message, type);
    return reply.resolve();
  }
  if (op == QLatin1String("showModal")) {
    QVariantMap modal = args.toVariantMap();
    // Inserted after the app's own arguments, so an appName among them is overwritten and the
    // dialog shows the name the runtime holds.
    modal.insert(QStringLiteral("appName"), appName());
    // The reply stays open until the queue reports the user's choice.
    m_modalQueue.push(modal, [reply](bool confirmed) { reply.resolve(confirmed); });
    return;
  }
  if (providerOnly(op, reply))
    return;
  if (op == QLatin1String("setVoice") || op == QLatin1String("setTheme") || op == QLatin1String("setSounds")) {
    const QString kind = op == QLatin1String("setVoice") ? QStringLiteral("voice")
                         : op == QLatin1String("setTheme") ? QStringLiteral("theme")
                                                            : QStringLiteral("sounds");
    setProviderPreference(*m_kv, kind, m_appId, args.value(QStringLiteral("config")));
    return reply.resolve();
  }
  if (op == QLatin1String("registerExtension") || op == QLatin1String("unregisterExtension")) {
    const QString point = args.value(QStringLiteral("point")).toString();
    if (point != QLatin1String("chat_header_inline")) {
      // An unsupported extension point still resolves, with no value, so an app that tries one
      // carries on; only registering leaves a warning.
      if (op == QLatin1String("registerExtension"))
        clientLog.warn(QStringLiteral("Extension point ") + point + QStringLiteral(" not yet supported"));
      return reply.resolve();
    }
    // Handled before the permission check, so an app that has lost "client.inline_panel" can still
    // take its panel away.
    if (op == QLatin1String("unregisterExtension")) {
      m_providers->unregisterChatHeaderInlinePanel(m_appId, args.value(QStringLiteral("id")).toString());
      return reply.resolve();
    }
    if (!isEffective(QStringLiteral("client.inline_panel")))
      return reply.reject(permissionDenied(QStringLiteral("client.inline_panel")));
    const ChatHeaderInlineRegistration panel = inlinePanelFromApp(m_appId, args.value(QStringLiteral("registration")).toObject());
    m_providers->registerChatHeaderInlinePanel(m_appId, panel);
    clientLog.info(QStringLiteral("Registered chat header inline panel ") + panel.id + QStringLiteral(" for ") + m_appId);
    // Returns the ID actually used, which the app needs for unregistering if it relied on the
    // "-inline" fallback.
    return reply.resolve(panel.id);
  }
  if (op == QLatin1String("registerNavigationMenuItem")) {
    const QJsonObject item = args.value(QStringLiteral("item")).toObject();
    const QJsonValue priority = item.value(QStringLiteral("priority"));
    NavigationMenuItem nav{item.value(QStringLiteral("id")).toString(), m_appId, item.value(QStringLiteral("title")).toString(),
                           item.value(QStringLiteral("icon")).toString(), priority.isDouble() ? priority.toDouble() : 100.0, {}};
    // An app names its own items only: another app's item of that ID stays.
    for (const auto &held : m_providers->navigationMenuItems())
      if (held.id == nav.id && held.appId != m_appId)
        return reply.reject(QStringLiteral("Navigation item ") + nav.id + QStringLiteral(" belongs to another app"));
    m_providers->registerNavigationMenuItem(nav);
    return reply.resolve();
  }
  if (op == QLatin1String("unregisterNavigationMenuItem")) {
    const QString id = args.value(QStringLiteral("id")).toString();
    // The owner is compared as well as the ID, so naming another app's item leaves it registered;
    // the call resolves either way.
    for (const auto &held : m_providers->navigationMenuItems())
      if (held.id == id && held.appId == m_appId)
        m_providers->unregisterNavigationMenuItem(id);
    return reply.resolve();
  }
  reply.reject(QStringLiteral("Unknown method: client.") + op);
}

} // namespace hv::apps
