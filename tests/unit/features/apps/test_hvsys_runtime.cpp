// The native side of hvsys for one running app, driven through the router as a page drives it:
// permission requests and their queue, the token's gate, provider-only client operations, the
// context a page builds its object from, and the app's locale.
#include "core/kv_store.h"
#include "core/logger.h"
#include "features/apps/hvsys_runtime.h"
#include "features/apps/provider_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace hv::apps;

namespace {
// The caller of each request made through call(), and the key under which grants and preferences
// are looked up.
const QString APP = QStringLiteral("halvion.tour");
// A distinctive text, so that searching the log lines and the context for it is conclusive.
const QString TOKEN = QStringLiteral("syt_secret_token_value");

// done tells a call that is still waiting from one that was refused; ok is false in both cases.
struct Answer {
  bool done = false;
  bool ok = false;
  QJsonValue result;
  QString error;
};
} // namespace

// Each test loads an app with load(), sends requests with call(), and checks the answers against
// the stores, queues, signals and log lines they should have changed.
class TestHVSysRuntime : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  std::unique_ptr<hv::KvStore> m_kv;
  std::unique_ptr<HVSysPermissionsStore> m_permissions;
  std::unique_ptr<HVSysProviderStore> m_providers;
  // Holds raw pointers to the three stores above, so it must stay declared after them: members are
  // destroyed in reverse order, which ends the runtime first.
  std::unique_ptr<HVSysRuntime> m_runtime;
  HostApiRouter m_router;
  // What the host hands out as access token. It is read on each request, so a test can clear or
  // restore it while the app is running.
  QString m_token;
  QStringList m_log;
  QStringList m_navigated;

  // Sends one request as APP and returns at once. The callback shares ownership of the Answer
  // because some replies, such as those waiting for a dialog, arrive after this method has
  // returned; the test then sees the same object filled in.
  std::shared_ptr<Answer> call(const QString &method, const QJsonObject &args = {}) {
    auto a = std::make_shared<Answer>();
    m_router.dispatch(HostCall{APP, method, args}, HostReply([a](bool ok, const QJsonValue &result, const QString &error) {
                        a->done = true;
                        a->ok = ok;
                        a->result = result;
                        a->error = error;
                      }));
    return a;
  }
  // Takes the app through a whole load: begin, manifest, user, ready. Requests made before ready()
  // may be held back, so the order matters. Stored grants are not touched, which lets a test grant
  // before or after loading and load the same app again with another manifest.
  void load(const QString &type, const QStringList &declared) {
    m_runtime->beginLoad(APP, QStringLiteral("Host Tour"));
    m_runtime->setManifest(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("permissions"), QJsonArray::fromStringList(declared)}});
    m_runtime->setUser(HVSysUser{QStringLiteral("@me:localhost"), QStringLiteral("Me"), QStringLiteral("mxc://localhost/a")});
    m_runtime->ready();
  }

private slots:
  // Qt Test runs this before each test function and again for each data row, so rows do not see
  // one another's grants or registrations.
  void init() {
    // The old router goes first, so that nothing registered with it can lead to the runtime
    // destroyed on the next line. After that the objects are released users first: the runtime,
    // the permission store, then the key-value store it was built on.
    m_router = HostApiRouter();
    m_runtime.reset();
    m_permissions.reset();
    m_kv.reset();
    // Removes the grants and preferences of the test before. The store is let go first, so the
    // file is not deleted while still in use.
    QFile::remove(m_dir.filePath(QStringLiteral("kv.sqlite")));
    m_kv = std::make_unique<hv::KvStore>(m_dir.filePath(QStringLiteral("kv.sqlite")));
    m_permissions = std::make_unique<HVSysPermissionsStore>(m_kv.get());
    m_providers = std::make_unique<HVSysProviderStore>();
    m_runtime = std::make_unique<HVSysRuntime>(m_permissions.get(), m_kv.get(), m_providers.get());
    HVSysRuntime::Host host;
    m_token = TOKEN;
    // Reads the member at call time instead of copying the token, which is what makes later
    // changes to m_token count.
    host.accessToken = [this] { return m_token; };
    host.theme = [] { return QStringLiteral("dark"); };
    host.navigate = [this](const QString &path) { m_navigated << path; };
    m_runtime->setHost(host);
    m_runtime->attach(m_router);
    m_log.clear();
    // Installed last, after the log is cleared, so m_log starts with what the test itself causes.
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  void cleanup() {
    // The sink captures this object, so it must not stay installed once the test is over.
    hv::log::resetSink();
    m_runtime.reset();
  }

  // Two requests made back to back give one open dialog and one waiting. Answering the open one
  // resolves its own request alone and brings the next forward.
  void twoRequestsAreAskedInOrder() {
    load(QStringLiteral("standalone"), {"network.gateway", "matrix.read.rooms", "storage.read"});
    DialogQueue *queue = m_runtime->permissionRequests();
    auto first = call(QStringLiteral("permissions.request"), {{QStringLiteral("permission"), QStringLiteral("network.gateway")}});
    auto second = call(QStringLiteral("permissions.request"), {{QStringLiteral("permission"), QStringLiteral("matrix.read.rooms")}});
    QVERIFY(!first->done && !second->done);
    QCOMPARE(queue->current().value(QStringLiteral("permission")).toString(), QStringLiteral("network.gateway"));
    QCOMPARE(queue->current().value(QStringLiteral("appName")).toString(), QStringLiteral("Host Tour"));
    QCOMPARE(queue->current().value(QStringLiteral("riskColour")).toString(), QStringLiteral("#f59e0b"));
    // Counts the requests behind the open one, not the open one itself: two asked, one shown, one
    // waiting.
    QCOMPARE(queue->waiting(), 1);
    // Resolves the first request and moves the second up before it returns, so the checks can
    // follow without an event loop.
    queue->answer(true);
    QVERIFY(first->done && first->result.toBool());
    QVERIFY(!second->done);
    QCOMPARE(queue->current().value(QStringLiteral("permission")).toString(), QStringLiteral("matrix.read.rooms"));
    queue->answer(false);
    QVERIFY(second->done && !second->result.toBool());
    QVERIFY(!queue->active());
    QCOMPARE(m_permissions->getPermissionStatus(APP, QStringLiteral("network.gateway")), PERMISSION_GRANTED);
    QCOMPARE(m_permissions->getPermissionStatus(APP, QStringLiteral("matrix.read.rooms")), PERMISSION_DENIED);
    // Held (by a grant or by default): no dialog. Undeclared: refused without one.
    QVERIFY(call(QStringLiteral("permissions.request"), {{QStringLiteral("permission"), QStringLiteral("storage.read")}})->result.toBool());
    auto undeclared = call(QStringLiteral("permissions.request"), {{QStringLiteral("permission"), QStringLiteral("crypto.sign")}});
    // A refusal is a successful call with the result false, not an error. Pages must therefore
    // look at the value, and ok stays true here.
    QVERIFY(undeclared->done && undeclared->ok && !undeclared->result.toBool());
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Runtime] Permission not declared in manifest: crypto.sign")));
    QVERIFY(!queue->active());
    // A denial stands when the app loads again: nothing is granted behind the user's back.
    load(QStringLiteral("standalone"), {"network.gateway", "matrix.read.rooms"});
    QCOMPARE(m_permissions->getPermissionStatus(APP, QStringLiteral("matrix.read.rooms")), PERMISSION_DENIED);
    // Declared again but still denied: the manifest alone does not make this permission effective.
    QVERIFY(!m_runtime->isEffective(QStringLiteral("matrix.read.rooms")));
  }

  // One call asks for three permissions, of which crypto.sign is undeclared. It gets no dialog, so
  // the question after network.fetch is network.websocket, and the call stays open until that last
  // one is answered.
  void requestAllAsksOneAfterTheOther() {
    load(QStringLiteral("standalone"), {"network.fetch", "network.websocket"});
    auto all = call(QStringLiteral("permissions.requestAll"),
                    {{QStringLiteral("permissions"), QJsonArray{"network.fetch", "crypto.sign", "network.websocket"}}});
    DialogQueue *queue = m_runtime->permissionRequests();
    QCOMPARE(queue->waiting(), 0); // one question at a time
    QCOMPARE(queue->current().value(QStringLiteral("permission")).toString(), QStringLiteral("network.fetch"));
    queue->answer(false);
    QCOMPARE(queue->current().value(QStringLiteral("permission")).toString(), QStringLiteral("network.websocket"));
    QVERIFY(queue->current().value(QStringLiteral("highRisk")).toBool());
    queue->answer(true);
    QVERIFY(all->done);
    // The result has an entry for each permission asked for, including the undeclared one that was
    // never shown.
    QCOMPARE(all->result.toObject(),
             QJsonObject({{"network.fetch", false}, {"crypto.sign", false}, {"network.websocket", true}}));
  }

  void closingTheAppResolvesItsDialogsFalse() {
    load(QStringLiteral("standalone"), {"network.fetch"});
    auto asked = call(QStringLiteral("permissions.request"), {{QStringLiteral("permission"), QStringLiteral("network.fetch")}});
    auto modal = call(QStringLiteral("client.showModal"), {{QStringLiteral("title"), QStringLiteral("Sure?")}});
    // Modals have a queue of their own, so this one is current although a permission dialog is
    // open at the same time.
    QCOMPARE(m_runtime->modals()->current().value(QStringLiteral("appName")).toString(), QStringLiteral("Host Tour"));
    // Ending the app must settle both queues; otherwise the two replies would be left without an
    // answer.
    m_runtime->end();
    QVERIFY(asked->done && asked->ok && !asked->result.toBool());
    QVERIFY(modal->done && modal->ok && !modal->result.toBool());
    // Closing counts as a refusal and is stored as one, rather than leaving the permission as not
    // requested.
    QCOMPARE(m_permissions->getPermissionStatus(APP, QStringLiteral("network.fetch")), PERMISSION_DENIED);
  }

  void tokenOnlyWithGatewayAndNeverLogged() {
    load(QStringLiteral("standalone"), {"network.gateway"});
    auto refused = call(QStringLiteral("auth.getToken"));
    QCOMPARE(refused->error, QStringLiteral("Permission denied: network.gateway"));
    // Granted while the app runs: the same request that was just refused succeeds without another
    // load.
    m_permissions->grantPermission(APP, QStringLiteral("network.gateway"));
    auto given = call(QStringLiteral("auth.getToken"));
    QCOMPARE(given->result.toString(), TOKEN);
    // The permission stays granted and only the token is gone. That case is a success with a null
    // result and a log line, distinct from the refusal above.
    m_token.clear();
    auto none = call(QStringLiteral("auth.getToken"));
    QVERIFY(none->ok && none->result.isNull());
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Runtime] auth.getToken called but no token available")));
    // Checked after a token was really handed out, so the log would show it if the successful
    // request had written it.
    for (const QString &line : m_log)
      QVERIFY2(!line.contains(TOKEN), qPrintable(line));
    // Declared but not granted is not enough, and neither is granted but undeclared.
    load(QStringLiteral("standalone"), {});
    // Restored so that the refusal below can only come from the empty manifest: the grant is still
    // stored and a token is available again.
    m_token = TOKEN;
    QCOMPARE(call(QStringLiteral("auth.getToken"))->error, QStringLiteral("Permission denied: network.gateway"));
  }

  // The arguments in each row are complete enough to succeed, because the same row is sent once as
  // a standalone app and once as a provider.
  void providerOnlyOperations_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QJsonObject>("args");
    QTest::addColumn<QString>("standaloneError");
    const QJsonObject none;
    // The three setters share one wording with the name in quotes, while the register and
    // unregister operations put their name first. The texts are compared whole.
    QTest::newRow("setVoice") << "setVoice" << QJsonObject{{"config", QJsonObject{{"a", 1}}}} << R"(Client API "setVoice" is only available to provider apps)";
    QTest::newRow("setTheme") << "setTheme" << QJsonObject{{"config", QJsonObject{}}} << R"(Client API "setTheme" is only available to provider apps)";
    // A bare number is accepted too: config does not have to be an object.
    QTest::newRow("setSounds") << "setSounds" << QJsonObject{{"config", 1}} << R"(Client API "setSounds" is only available to provider apps)";
    QTest::newRow("registerExtension") << "registerExtension" << QJsonObject{{"point", "chat_header_inline"}} << "registerExtension is only available to provider apps";
    QTest::newRow("unregisterExtension") << "unregisterExtension" << QJsonObject{{"point", "chat_header_inline"}, {"id", "x"}} << "unregisterExtension is only available to provider apps";
    QTest::newRow("registerNavigationMenuItem") << "registerNavigationMenuItem" << QJsonObject{{"item", QJsonObject{{"id", "n"}, {"title", "N"}, {"icon", "box"}}}} << "registerNavigationMenuItem is only available to provider apps";
    QTest::newRow("unregisterNavigationMenuItem") << "unregisterNavigationMenuItem" << QJsonObject{{"id", "n"}} << "unregisterNavigationMenuItem is only available to provider apps";
  }
  void providerOnlyOperations() {
    QFETCH(QString, op);
    QFETCH(QJsonObject, args);
    QFETCH(QString, standaloneError);
    const QStringList all = {"client.voice.write", "client.theme.write", "client.sounds.write", "client.inline_panel"};
    // Granted and, below, declared in full, so a refusal under the standalone type can have no
    // cause but the type.
    for (const auto &p : all)
      m_permissions->grantPermission(APP, p);
    load(QStringLiteral("standalone"), all);
    QCOMPARE(call(QStringLiteral("client.") + op, args)->error, standaloneError);
    // No manifest at all counts as standalone, and then nothing is declared either.
    m_runtime->setManifest(std::nullopt);
    // Either refusal passes, since the request may be stopped for the type or for the undeclared
    // permission. What matters is that it does not succeed.
    QVERIFY(call(QStringLiteral("client.") + op, args)->error.contains(QStringLiteral("only available to provider apps")) ||
            call(QStringLiteral("client.") + op, args)->error.startsWith(QStringLiteral("Permission denied: ")));
    load(QStringLiteral("provider"), all);
    auto a = call(QStringLiteral("client.") + op, args);
    // Nothing but the type differs from the first load, so success here shows that the type
    // decides.
    QVERIFY2(a->ok, qPrintable(a->error));
  }

  void providerOperationsTakeEffect() {
    load(QStringLiteral("provider"), {"client.voice.write", "client.inline_panel"});
    // Declared but not granted: the router refuses before the service looks.
    QCOMPARE(call(QStringLiteral("client.setVoice"), {{"config", 1}})->error, QStringLiteral("Permission denied: client.voice.write"));
    QCOMPARE(call(QStringLiteral("client.registerExtension"), {{"point", "chat_header_inline"}})->error,
             QStringLiteral("Permission denied: client.inline_panel"));
    // The grants count at once. The operations refused above go through next without a new load.
    m_permissions->grantPermission(APP, QStringLiteral("client.voice.write"));
    m_permissions->grantPermission(APP, QStringLiteral("client.inline_panel"));
    QVERIFY(call(QStringLiteral("client.setVoice"), {{"config", QJsonObject{{"room", "x"}}}})->ok);
    // Preferences are stored by kind and then by app: "voice", then the app's ID, then the config
    // that was sent. Two providers' settings can thus stand side by side.
    QCOMPARE(providerPreferences(*m_kv)[QStringLiteral("voice")][APP][QStringLiteral("room")].toString(), QStringLiteral("x"));
    // The result is the ID the page needs to unregister later. It is built from the app's ID, here
    // "halvion.tour-inline", and goes back in as "id" below.
    QCOMPARE(call(QStringLiteral("client.registerExtension"), {{"point", "chat_header_inline"}, {"registration", QJsonObject{}}})->result.toString(),
             APP + QStringLiteral("-inline"));
    QCOMPARE(m_providers->inlinePanelsOf(APP).size(), 1);
    QVERIFY(call(QStringLiteral("client.unregisterExtension"), {{"point", "chat_header_inline"}, {"id", APP + "-inline"}})->ok);
    QVERIFY(m_providers->inlinePanelsOf(APP).isEmpty());
    // An unsupported extension point is not an error for the page: the call succeeds and leaves
    // just a log line.
    QVERIFY(call(QStringLiteral("client.registerExtension"), {{"point", "message_action"}})->ok);
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Client] Extension point message_action not yet supported")));
    // Sent without a priority, which gives the order 100 checked below.
    QVERIFY(call(QStringLiteral("client.registerNavigationMenuItem"), {{"item", QJsonObject{{"id", "n1"}, {"title", "One"}, {"icon", "box"}}}})->ok);
    QVERIFY(call(QStringLiteral("client.registerNavigationMenuItem"), {{"item", QJsonObject{{"id", "n0"}, {"title", "Zero"}, {"priority", 5}}}})->ok);
    QCOMPARE(m_providers->navigationMenuItems().size(), 2);
    // n0 was registered second but comes first, because the list is sorted by order and its
    // priority 5 is below n1's 100.
    QCOMPARE(m_providers->navigationMenuItems().first().id, QStringLiteral("n0"));
    QCOMPARE(m_providers->navigationMenuItems().last().effectiveOrder(), 100);
    // The page sent no app ID; the runtime fills in that of the caller. The ownership checks below
    // depend on it.
    QCOMPARE(m_providers->navigationMenuItems().last().appId, APP);
    // Another app's item of the same ID is neither replaced nor removed by this one.
    m_providers->registerNavigationMenuItem(NavigationMenuItem{QStringLiteral("other"), QStringLiteral("halvion.other"),
                                                               QStringLiteral("Other"), QStringLiteral("box"), {}, {}});
    QVERIFY(!call(QStringLiteral("client.registerNavigationMenuItem"), {{"item", QJsonObject{{"id", "other"}, {"title", "Mine"}}}})->ok);
    // Removing another app's item reports success but changes nothing. The size shows it: n0, n1
    // and "other" are still there.
    QVERIFY(call(QStringLiteral("client.unregisterNavigationMenuItem"), {{"id", "other"}})->ok);
    QCOMPARE(m_providers->navigationMenuItems().size(), 3);
    // The app's own item does go, which takes the list from three to two.
    QVERIFY(call(QStringLiteral("client.unregisterNavigationMenuItem"), {{"id", "n1"}})->ok);
    QCOMPARE(m_providers->navigationMenuItems().size(), 2);
  }

  // The manifest declares nothing, yet these operations work: they need no permission and are open
  // to standalone apps.
  void openClientOperations() {
    load(QStringLiteral("standalone"), {});
    QSignalSpy toast(m_runtime.get(), &HVSysRuntime::toast);
    QVERIFY(call(QStringLiteral("client.showToast"), {{"message", "Saved"}})->ok);
    // The second signal argument is the kind of toast. The request named none, so it is "info", as
    // in the log line below.
    QCOMPARE(toast.first().at(1).toString(), QStringLiteral("info"));
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Toast] info: Saved")));
    QVERIFY(call(QStringLiteral("client.navigate"), {{"path", "/im"}})->ok);
    QCOMPARE(m_navigated, QStringList{QStringLiteral("/im")});
    auto modal = call(QStringLiteral("client.showModal"), {{"title", "Delete?"}, {"danger", true}});
    // The flag sent by the page must reach the dialog.
    QVERIFY(m_runtime->modals()->current().value(QStringLiteral("danger")).toBool());
    m_runtime->modals()->answer(true);
    QVERIFY(modal->result.toBool());
    // The error repeats the full name with its prefix, as the page sent it.
    QCOMPARE(call(QStringLiteral("client.fly"))->error, QStringLiteral("Unknown method: client.fly"));
  }

  void contextFollowsTheManifest() {
    // Waits for the load: the page's first call is answered once the manifest is known.
    m_runtime->beginLoad(APP, QString());
    auto early = call(QStringLiteral("hvsys.context"));
    QVERIFY(!early->done);
    m_runtime->setManifest(std::nullopt); // no manifest: nothing declared, nothing effective
    m_runtime->setUser(HVSysUser{QStringLiteral("@me:localhost"), QStringLiteral("Me"), {}});
    m_runtime->ready();
    QVERIFY(early->done);
    QJsonObject ctx = early->result.toObject();
    QCOMPARE(ctx.value(QStringLiteral("name")).toString(), APP);
    QCOMPARE(ctx.value(QStringLiteral("type")).toString(), QStringLiteral("standalone"));
    // A user with ID and name was set, but without an effective user.profile.read the page gets an
    // empty userId and no other field.
    QCOMPARE(ctx.value(QStringLiteral("user")).toObject(), QJsonObject({{"userId", ""}}));
    QVERIFY(ctx.value(QStringLiteral("effective")).toObject().isEmpty());
    QCOMPARE(ctx.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(ctx.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    // The page may know that somebody is signed in even where it may not know who.
    QVERIFY(ctx.value(QStringLiteral("isAuthenticated")).toBool());

    load(QStringLiteral("standalone"), {"user.profile.read", "network.fetch"});
    m_permissions->grantPermission(APP, QStringLiteral("network.fetch"));
    m_permissions->grantPermission(APP, QStringLiteral("crypto.sign")); // granted, not declared
    ctx = call(QStringLiteral("hvsys.context"))->result.toObject();
    QCOMPARE(ctx.value(QStringLiteral("user")).toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("Me"));
    // user.profile.read is effective without a grant because it is held by default. crypto.sign is
    // missing although it was granted, since only declared permissions are listed.
    QCOMPARE(ctx.value(QStringLiteral("effective")).toObject(), QJsonObject({{"user.profile.read", true}, {"network.fetch", true}}));
    // Lists stored grants of declared permissions only: neither the default user.profile.read nor
    // the undeclared crypto.sign appears.
    QCOMPARE(ctx.value(QStringLiteral("granted")).toArray(), QJsonArray{"network.fetch"});
    QVERIFY(!QJsonDocument(ctx).toJson().contains(TOKEN.toUtf8())); // the token only on request
    // A denial outweighs the default, and the next context already shows it: the user is empty
    // again.
    m_permissions->denyPermission(APP, QStringLiteral("user.profile.read"));
    QCOMPARE(call(QStringLiteral("hvsys.context"))->result.toObject().value(QStringLiteral("user")).toObject(), QJsonObject({{"userId", ""}}));
  }

  void userManagesDeclaredPermissions() {
    // Declared out of order and with an ID the vocabulary does not know.
    load(QStringLiteral("standalone"), {"crypto.sign", "storage.read", "x.unknown", "network.fetch"});
    // Turns each row into "category/id=status" with "+" when held and "-" when not, for example
    // "network/network.fetch=granted+". The list is read afresh on each call, so it shows the
    // latest change.
    auto status = [&] {
      QStringList out;
      for (const QVariant &row : m_runtime->permissionList())
        out << row.toMap().value(QStringLiteral("category")).toString() + QLatin1Char('/') + row.toMap().value(QStringLiteral("id")).toString() +
                   QLatin1Char('=') + row.toMap().value(QStringLiteral("status")).toString() +
                   (row.toMap().value(QStringLiteral("held")).toBool() ? QStringLiteral("+") : QStringLiteral("-"));
      return out;
    };
    // By category in the vocabulary's order; the unknown one last.
    QCOMPARE(status(), QStringList({"network/network.fetch=not_requested-", "storage/storage.read=not_requested+",
                                    "crypto/crypto.sign=not_requested-", "/x.unknown=not_requested-"}));
    m_runtime->setPermissionAllowed(QStringLiteral("network.fetch"), true);
    m_runtime->setPermissionAllowed(QStringLiteral("storage.read"), false); // a default one: denied, not held
    QCOMPARE(status().mid(0, 2), QStringList({"network/network.fetch=granted+", "storage/storage.read=denied-"}));
    // Withdrawing something granted gives "revoked", whereas storage.read, switched off without a
    // grant before it, became "denied".
    m_runtime->setPermissionAllowed(QStringLiteral("network.fetch"), false);
    m_runtime->setPermissionAllowed(QStringLiteral("ui.camera"), true); // not declared: nothing
    QCOMPARE(status().mid(0, 2), QStringList({"network/network.fetch=revoked-", "storage/storage.read=denied-"}));
    // The store itself is checked, because an undeclared permission has no row in the list.
    QCOMPARE(m_permissions->getPermissionStatus(APP, QStringLiteral("ui.camera")), PERMISSION_NOT_REQUESTED);
    // Every declared permission has an entry here, false when not effective, including the one the
    // vocabulary does not know. That differs from "granted", which leaves out what is not granted.
    QCOMPARE(call(QStringLiteral("hvsys.context"))->result.toObject().value(QStringLiteral("effective")).toObject(),
             QJsonObject({{"crypto.sign", false}, {"storage.read", false}, {"x.unknown", false}, {"network.fetch", false}}));
    QCOMPARE(m_runtime->permissionList().first().toMap().value(QStringLiteral("categoryLabel")).toString(), QStringLiteral("Network"));
    // Reset: what the user allowed is withdrawn, the default permissions are held again.
    m_runtime->setPermissionAllowed(QStringLiteral("crypto.sign"), true);
    m_runtime->resetPermissions();
    // After the reset crypto.sign goes from granted to revoked, and the denied default
    // storage.read becomes granted. network.fetch stays revoked and the unknown permission stays
    // untouched.
    QCOMPARE(status(), QStringList({"network/network.fetch=revoked-", "storage/storage.read=granted+",
                                    "crypto/crypto.sign=revoked-", "/x.unknown=not_requested-"}));
  }

  // Covers when a provider gets a navigation item without registering one: it needs a
  // navigation_menu, a FullScreenContent export, no item of its own yet and a free ID.
  void automaticNavigationItem_data() {
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QStringList>("exports");
    QTest::addColumn<QString>("held");  // "id/app" of an item already registered, or ""
    QTest::addColumn<QString>("item");  // "id|title|icon|order", or "" for none
    const QString nav = QStringLiteral(R"({"type":"provider","name":"Notes","icon":"StickyNote","navigation_menu":{}})");
    // The ID is the app's ID plus "-nav", and the order is 50. An item that a page registers
    // without a priority gets 100 instead, so the automatic one sorts ahead of it.
    QTest::newRow("full-screen export, no priority: 50") << nav << QStringList{"default", "FullScreenContent"} << ""
                                                         << "halvion.notes-nav|Notes|StickyNote|50";
    QTest::newRow("only the older FullChatPanel") << nav << QStringList{"default", "FullChatPanel"} << "" << "";
    QTest::newRow("standalone") << QStringLiteral(R"({"type":"standalone","navigation_menu":{}})")
                                << QStringList{"default", "FullScreenContent"} << "" << "";
    QTest::newRow("no navigation_menu") << QStringLiteral(R"({"type":"provider"})") << QStringList{"default", "FullScreenContent"} << ""
                                        << "";
    // The menu's own title wins over the manifest's name: "Book" is shown, not "N".
    QTest::newRow("menu's own id, title, icon, priority")
        << QStringLiteral(R"({"type":"provider","name":"N","navigation_menu":{"id":"x","title":"Book","icon":"Book","priority":7}})")
        << QStringList{"default", "FullScreenContent"} << "" << "x|Book|Book|7";
    QTest::newRow("nothing named: app ID and Box") << QStringLiteral(R"({"type":"provider","navigation_menu":{}})")
                                                   << QStringList{"default", "FullScreenContent"} << "" << "halvion.notes-nav|halvion.notes|Box|50";
    // The item already held has another ID. That it belongs to the same app is enough to stop the
    // automatic one.
    QTest::newRow("an item of the app exists") << nav << QStringList{"default", "FullScreenContent"} << "other/halvion.notes" << "";
    // Here the holder is a different app, and the ID alone is the obstacle.
    QTest::newRow("the ID is taken") << nav << QStringList{"default", "FullScreenContent"} << "halvion.notes-nav/halvion.x" << "";
  }
  void automaticNavigationItem() {
    QFETCH(QString, manifest);
    QFETCH(QStringList, exports);
    QFETCH(QString, held);
    QFETCH(QString, item);
    HVSysProviderStore store;
    // Splits at the slash: "other/halvion.notes" becomes the ID "other" owned by halvion.notes. An
    // empty text leaves the store empty.
    if (!held.isEmpty())
      store.registerNavigationMenuItem(NavigationMenuItem{held.section(QLatin1Char('/'), 0, 0), held.section(QLatin1Char('/'), 1),
                                                          QStringLiteral("T"), QStringLiteral("Box"), {}, {}});
    // The full qualification is needed: inside this class the plain name would find the test
    // method, which hides the function under test.
    const auto got = hv::apps::automaticNavigationItem(QStringLiteral("halvion.notes"), QJsonDocument::fromJson(manifest.toUtf8()).object(),
                                                   pickBundleViews(exports), store);
    // Brings the item into the shape of the expected column, and no item into an empty text, so
    // one comparison covers both outcomes.
    const QString shown = got ? QStringList{got->id, got->title, got->icon, QString::number(got->effectiveOrder())}.join(QLatin1Char('|')) : QString();
    QCOMPARE(shown, item);
    if (got)
      QCOMPARE(got->appId, QStringLiteral("halvion.notes"));
  }

  void placementAndInlineClose() {
    load(QStringLiteral("provider"), {});
    // Without a setPlacement call the mode is "default", so a page can ask at any time after
    // loading.
    QCOMPARE(call(QStringLiteral("hvsys.placement"), {})->result.toObject().value(QStringLiteral("mode")).toString(), QStringLiteral("default"));
    QSignalSpy closed(m_runtime.get(), &HVSysRuntime::inlineCloseRequested);
    // Outside a panel there is nothing to close.
    QVERIFY(call(QStringLiteral("hvsys.closeInline"), {})->ok);
    // The call outside a panel succeeds but must not emit the signal. After the placement becomes
    // inline, the same call emits it once.
    QCOMPARE(closed.size(), 0);
    m_runtime->setPlacement({{"mode", "inline"}, {"panelId", "p"}, {"roomId", "!r:x"}});
    const QJsonObject placement = call(QStringLiteral("hvsys.placement"), {})->result.toObject();
    // The room given to setPlacement reaches the page unchanged.
    QCOMPARE(placement.value(QStringLiteral("roomId")).toString(), QStringLiteral("!r:x"));
    QVERIFY(call(QStringLiteral("hvsys.closeInline"), {})->ok);
    QCOMPARE(closed.size(), 1);
  }

  void appLocale_data() {
    QTest::addColumn<QString>("interfaceLanguage");
    QTest::addColumn<QString>("locale");
    QTest::newRow("Austrian German") << "de-AT" << "de";
    QTest::newRow("French falls back") << "fr" << "en";
    QTest::newRow("unknown") << "" << "en";
    QTest::newRow("plain English") << "en" << "en";
  }
  void appLocale() {
    QFETCH(QString, interfaceLanguage);
    QFETCH(QString, locale);
    // The app supports English and German. "de-AT" is matched by its language part and gives "de";
    // "fr" is not supported and gives the default "en".
    const QJsonObject locales{{"default", "en"}, {"supported", QJsonArray{"en", "de"}}};
    QCOMPARE(chooseAppLocale(locales, interfaceLanguage), locale);
    // The client's language does not depend on what the app supports: for "fr" it stays "fr" while
    // the app's locale falls back to "en". Just the first two letters count, and an empty setting
    // gives "en".
    QCOMPARE(clientLanguage(interfaceLanguage), interfaceLanguage.isEmpty() ? QStringLiteral("en") : interfaceLanguage.left(2));
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc file below has to be included here
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestHVSysRuntime)
#include "test_hvsys_runtime.moc"
