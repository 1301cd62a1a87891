// App pages in a real QtWebEngine page on a virtual display, against the development catalogue:
// the content policy is enforced, the bridge needs the launch key, external links leave through
// the system, and only a bundle that verifies under a pinned key ever runs.
#include "core/logger.h"
#include "features/apps/signing_keys.h"
#include "core/kv_store.h"
#include "features/apps/crypto_api.h"
#include "features/apps/host_api.h"
#include "features/apps/hvsys_runtime.h"
#include "features/apps/provider_store.h"
#include "host/web/app_page.h"
#include "host/web/launch_key.h"
#include "host/web/web_surface.h"
#include "session/secure_storage.h"
#include "support/dev_appstore.h"
#include "support/page_js.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWebEngineProfile>

using namespace hv::host::web;

namespace {
// Upper limit in milliseconds for one wait, not for a whole test. The waits return as soon as
// their condition holds, so the full minute is spent only when something expected does not happen.
constexpr int WAIT_MS = 60000;
// Compared as exact text. It is the outcome when the loader ends up without a usable signature or
// key: no signature file, a signature with the wrong content type, or a key answer it does not
// accept. Changing the wording in the loader breaks these rows.
const QString NOT_SIGNED =
    QStringLiteral("Security verification failed: Bundle is not signed and unsigned bundles are not allowed");
// The outcome when both a signature and a pinned key were found but the two do not fit the
// bundle's bytes. The split from NOT_SIGNED shows at which stage the loader stopped.
const QString TAMPERED =
    QStringLiteral("Security verification failed: Invalid bundle signature - bundle may have been tampered with");

using hvtest::runJs;

// Polls an expression until it is truthy (the page works asynchronously).
QVariant waitJs(QWebEnginePage &page, const QString &expression) {
  // Filled by the polling lambda and returned even after a timeout, so the caller's comparison
  // then shows the last value the page gave instead of a bare "timed out".
  QVariant v;
  (void)QTest::qWaitFor([&] {
    // The expression is evaluated anew on each poll, so it must be a plain read. Work with side
    // effects is started once through runJs and leaves its result in a window property that is
    // then polled here.
    v = runJs(page, expression);
    // Truth follows QVariant, not JavaScript: the text "null" counts as true, while empty text,
    // "0" and "false" count as false, and so does a map. Object results are therefore turned into
    // JSON text in the page before they are polled.
    return v.isValid() && !v.isNull() && v.toBool();
  }, WAIT_MS);
  return v;
}

// The spy is attached before load() so that an early loadFinished is not lost. True needs both the
// signal within the limit and a true first argument; a load that finishes with an error gives
// false.
bool loadPage(QWebEnginePage &page, const QUrl &url) {
  QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
  page.load(url);
  return finished.wait(WAIT_MS) && finished.first().first().toBool();
}

// QVERIFY returns from the function it stands in, which is why this helper is void. A failed open
// marks the test as failed, but the calling test carries on after this call.
void writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// A file that cannot be opened reads as empty, the same as an empty file. Callers that parse the
// result then get an empty JSON object instead of an error at this point.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// What the pages' hvsys needs of the host: the grants (in a scratch profile) and a runtime.
struct RuntimeStores {
  // Must stay the first member: kv opens its database inside this directory, and since members are
  // destroyed in reverse order the database is closed before the directory is removed. The
  // permissions store below likewise relies on kv being built before it.
  QTemporaryDir dir;
  hv::KvStore kv{dir.filePath(QStringLiteral("kv.sqlite"))};
  hv::apps::HVSysPermissionsStore permissions{&kv};
  hv::apps::HVSysProviderStore providers;
};
// Built on the first call and shared by all tests in the process, so grants written by one test
// are still there in the next. A test that depends on a permission being absent has to revoke it
// first, as the tour test does, or use an app ID of its own.
RuntimeStores &stores() {
  static RuntimeStores s;
  return s;
}

// Everything one page needs on the host side, plus records of what the page made the host do. The
// page is declared last because it holds a pointer to the bridge: it is then destroyed first,
// while the bridge and the runtime still exist.
struct Surface {
  // Uses the same launch key that initTestCase puts into the head script. Calls from the injected
  // bridge match it; a call carrying something else is refused and counted.
  HostBridge bridge{launchKey()};
  hv::apps::HVSysRuntime runtime{&stores().permissions, &stores().kv, &stores().providers};
  QList<QUrl> opened;
  int notifications = 0;
  std::unique_ptr<HostPage> page;
};
// Builds a surface ready to load a page. The bridge gets its handlers and the runtime is served
// before the page exists, so the first document already finds a working host. Tests that need a
// manifest or a user call beginLoad on the runtime afterwards.
std::unique_ptr<Surface> makeSurface(QWebEngineProfile *profile) {
  auto s = std::make_unique<Surface>();
      // The lambdas below keep this raw pointer instead of the unique_ptr. Returning the surface
      // moves the owner but not the heap object, so the address stays right for as long as the
      // caller keeps the surface.
      Surface *p = s.get();
  QObject::connect(&s->bridge, &HostBridge::notificationRequested, &s->bridge, [p] { ++p->notifications; });
  // Replaces opening through the system with a list, so a test can check which links would have
  // left, and no browser or mail program starts during a run.
  s->bridge.setOpener([p](const QUrl &u) { p->opened << u; });
  // Without a manifest: the app runs, nothing is declared.
  serveRuntime(s->bridge, s->runtime);
  // Without this the page's first call would be held back until the runtime is ready, and tests
  // that never start a load of their own would wait in vain.
  s->runtime.ready();
  s->page = std::make_unique<HostPage>(profile, &s->bridge);
  return s;
}

// A test app "halvion.<name>" of the given type with its bundle text.
void writeTestApp(const QString &dir, const QString &name, const QString &type, const QByteArray &bundle) {
  // Lays out one app folder as the catalogue expects it. No signature is written here; a signature
  // file is there once the store has started, so a later edit to bundle.js no longer matches it.
  const QString folder = dir + QLatin1Char('/') + name;
  QDir().mkpath(folder);
  writeFile(folder + QStringLiteral("/bundle.js"), bundle);
  // The two-argument arg() fills both placeholders in one pass, and %1 appears twice: for "probe"
  // and "standalone" the entry has the ID "halvion.probe", the name "probe" and the type
  // "standalone".
  writeFile(folder + QStringLiteral("/entry.json"),
            QStringLiteral(R"({"id":"halvion.%1","name":"%1","version":"1.0.0","type":"%2","icon":"icon.svg",)"
                           R"("author":"Halvion Inc","description":"test app","category":"tests","permissions":[]})")
                .arg(name, type)
                .toUtf8());
  writeFile(folder + QStringLiteral("/manifest.json"),
            QStringLiteral(R"({"name":"%1","type":"%2","permissions":[]})").arg(name, type).toUtf8());
}

// The sample apps plus test apps: a probe whose first line tells the host that it ran, one with
// only the older full-screen export beside its main view, one without a main view.
QString appsDir(const QString &root) {
  // Called with the store's own scratch directory, which differs per store, so tests that alter a
  // bundle or delete a key do not disturb one another.
  const QString dir = root + QStringLiteral("/apps");
  for (const QString &name : {QStringLiteral("hello"), QStringLiteral("counter"), QStringLiteral("tour")}) {
    QDir().mkpath(dir + QLatin1Char('/') + name);
    QDir().mkpath(dir + QLatin1Char('/') + name + QStringLiteral("/locales"));
    // The result of the copy is not looked at: a sample that lacks one of these files simply goes
    // without it. QFile::copy also does not overwrite, which is no matter in a fresh scratch
    // directory.
    for (const QString &file : {QStringLiteral("bundle.js"), QStringLiteral("entry.json"), QStringLiteral("manifest.json"),
                                QStringLiteral("locales/en.json"), QStringLiteral("locales/de.json")})
      QFile::copy(hvtest::DevAppStore::toolDir() + QStringLiteral("/apps/") + name + QLatin1Char('/') + file,
                  dir + QLatin1Char('/') + name + QLatin1Char('/') + file);
  }
  // The notify call stands at module level, so it runs when the bundle is evaluated, before any
  // rendering. Surface::notifications is thus a direct witness: 1 means the bundle's code ran, 0
  // means not one statement of it did.
  writeTestApp(dir, QStringLiteral("probe"), QStringLiteral("standalone"),
               "window.hvHost.call('notify', { title: 'probe ran' });\n"
               "export default function Probe() { return 'probe view'; }\n");
  // Has a default export as main view and FullChatPanel as the older kind of full-screen view. The
  // paragraph ID lets the test see which of the two was rendered.
  writeTestApp(dir, QStringLiteral("panel"), QStringLiteral("provider"),
               "import { jsx } from 'react/jsx-runtime';\n"
               "export function FullChatPanel() { return jsx('p', { children: 'full panel' }); }\n"
               "export default function Main() { return jsx('p', { id: 'panel-main', children: 'panel main' }); }\n");
  // Valid JavaScript that exports a function, but nothing the host takes for a view. It separates
  // "the bundle evaluated" from "there is something to show".
  writeTestApp(dir, QStringLiteral("noview"), QStringLiteral("standalone"), "export function helper() { return 1; }\n");
  return dir;
}

// The development catalogue serving the test apps, a loader that trusts its key, and one app
// page on a fresh surface.
struct RunningApps {
  // Declaration order is also lifetime order: app goes first on destruction because it points at
  // the bridge and the loader, then the surface and the loader, and the store last, so it is still
  // serving while the others shut down.
  hvtest::DevAppStore store;
  std::unique_ptr<hv::apps::BundleLoader> loader;
  std::unique_ptr<Surface> surface;
  std::unique_ptr<AppPage> app;
  // Must succeed before the other members are used: they stay null when the store cannot start.
  // The store comes first because its URL is known only once it is running.
  bool start(QWebEngineProfile *profile, WebSchemeHandler *handler) {
    if (!store.start(appsDir(store.scratch())))
      return false;
    // The development store plays both parts, catalogue and gateway, so both addresses are the
    // same.
    hv::apps::HvSysConfig config;
    config.STORE_URL = store.url();
    config.GATEWAY_URL = store.url();
    loader = std::make_unique<hv::apps::BundleLoader>(config, hv::apps::pinnedSigningKeys());
    surface = makeSurface(profile);
    Surface *s = surface.get();
    // AppPage does not load anything by itself; it calls this function when a bundle may run. A
    // bundle that was turned down leaves the page without a URL, which the bundles test relies on.
    app = std::make_unique<AppPage>(&s->bridge, handler, loader.get(), [s](const QUrl &u) { s->page->load(u); });
    return true;
  }
};

// Keeps what the page writes to its console.
class RecordingPage : public HostPage {
public:
  using HostPage::HostPage;
  // Messages in order of arrival, without level, source or line. They may arrive after the script
  // result that goes with them, so tests poll this list.
  QStringList console;

protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override {
    console << message;
  }
};

// A service whose answers come back later, in the order the test chooses.
class DeferredService : public hv::apps::HostApiService {
public:
  // Maps a method to the permission it needs. "echo" names none and passes straight through, while
  // "secret" needs network.gateway, which lets the test see the router stop a call before invoke.
  QHash<QString, QString> methods() const override {
    return {{QStringLiteral("echo"), QString()}, {QStringLiteral("secret"), QStringLiteral("network.gateway")}};
  }
  // Keeps the reply object instead of answering, so the page's promise stays open until the test
  // resolves it. Both lists grow together: replies.at(i) answers calls.at(i).
  void invoke(const hv::apps::HostCall &call, hv::apps::HostReply reply) override {
    calls << call;
    replies << reply;
  }
  QList<hv::apps::HostCall> calls;
  QList<hv::apps::HostReply> replies;
};
} // namespace

// The slots share one profile, one scheme handler and one log, while each slot that loads pages
// builds its own bridge and page. They keep apart by using different app hosts or by resetting
// what they share, such as grants and the log.
class TestAppPages : public QObject {
  Q_OBJECT
  QWebEngineProfile *m_profile = nullptr;
  // Files added with addMemoryFile stay for the rest of the run, so a test that adds one picks a
  // host and path that no other test loads.
  WebSchemeHandler *m_handler = nullptr;
  // Collects log lines from all tests. A test that counts lines or looks for one from its own run
  // clears the list first.
  QStringList m_log;

private slots:
  // Runs once before the first test. The handler gets its head script and the profile its
  // configuration here, before a page exists, since all later pages are made from this profile.
  void initTestCase() {
    m_profile = new QWebEngineProfile(this); // off the record
    m_handler = new WebSchemeHandler(this);
    // A function rather than fixed text: it hands the launch key to the injected bridge in the
    // document's head, which is how ordinary pages come to hold the key.
    m_handler->setHeadScript([] { return launchKeyHeadScript(launchKey()); });
    configureProfile(m_profile, m_handler);
    hv::log::setSink([this](hv::log::Level, const QString &line) { m_log << line; });
  }
  // The sink captures this object, which is a local of main. Resetting it keeps a log line written
  // during shutdown from reaching a list that is already gone.
  void cleanupTestCase() { hv::log::resetSink(); }

  void policyRunsHashedInlineScriptsOnly() {
    auto s = makeSurface(m_profile);
    // The entry page's inline script is hashed at build time: it runs, as do the injected ones.
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t1/im/deep/route"))));
    // A deep route such as /im/deep/route has no file of its own, yet the entry page answers it.
    // The data attribute is set by that page's inline script, so seeing "app" proves that the
    // hashed script ran.
    QCOMPARE(runJs(*s->page, QStringLiteral("document.documentElement.dataset.surface")).toString(), QStringLiteral("app"));
    QCOMPARE(runJs(*s->page, QStringLiteral("typeof window.hvHost.call")).toString(), QStringLiteral("function"));
    // The function that takes the key must be gone by the time page code can run; otherwise a
    // script could reach the hand-over point of the key.
    QCOMPARE(runJs(*s->page, QStringLiteral("typeof window.__hvSetLaunchKey")).toString(), QStringLiteral("undefined"));
    // A policy in a meta element governs only what comes after it in the document. It has to be
    // the first child of head, ahead of the injected scripts, to cover them and everything below.
    QCOMPARE(runJs(*s->page, QStringLiteral("document.head.firstElementChild.httpEquiv")).toString(),
             QStringLiteral("Content-Security-Policy"));
    // A document added without a rebuild has no hash for its inline script: it never runs.
    m_handler->addMemoryFile(QStringLiteral("halvion.t1"), QStringLiteral("/unhashed.html"),
                             "<!doctype html><html><head><title>before</title></head><body><p id=\"p\">text</p>"
                             "<script>document.title = 'inline ran';</script></body></html>");
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t1/unhashed.html"))));
    // Shows that the document itself was loaded and parsed. Only with that does the unchanged
    // title on the next check mean that the script was blocked rather than that the page is
    // missing.
    QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('p').textContent")).toString(), QStringLiteral("text"));
    QCOMPARE(runJs(*s->page, QStringLiteral("document.title")).toString(), QStringLiteral("before"));
    // The page's notification interface is the host's.
    QCOMPARE(waitJs(*s->page, QStringLiteral("Notification.permission === 'granted' && Notification.permission")).toString(),
             QStringLiteral("granted"));
    // The trailing 1 makes the script end in a plain value instead of a Notification object. Many
    // scripts in these tests end the same way, so that runJs has something simple to return.
    runJs(*s->page, QStringLiteral("new Notification('Hi', { body: 'there' }); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(s->notifications, 1, WAIT_MS);
  }

  void bridgeRefusesCallsWithoutTheKey() {
    auto s = makeSurface(m_profile);
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t2/"))));
    // A raw channel call, as a script that does not know the key would make it.
    runJs(*s->page, QStringLiteral(R"(
      (function () {
        const t = qt.webChannelTransport, previous = t.onmessage;
        t.onmessage = (m) => {
          const d = JSON.parse(m.data);
          if (d.id === 9000) {
            const method = d.data.hvHost.methods.find((x) => x[0] === 'call')[1];
            t.send(JSON.stringify({ type: 6, object: 'hvHost', method, id: 9001,
                                    args: ['', 1, 'openExternal', { url: 'https://example.org/raw' }] }));
          } else if (d.id === 9001) {
            window.rawAnswer = JSON.stringify(d.data);
          } else if (previous) previous(m);
        };
        t.send(JSON.stringify({ type: 3, id: 9000 }));
      })(); 1)"));
    // The script sends message 9000 to get the object's description, looks up the number of "call"
    // in it, and invokes that as message 9001 with an empty string in the key's place. Other
    // messages still go to the previous handler, so the injected bridge keeps working for the
    // keyed call below.
    const QString raw = waitJs(*s->page, QStringLiteral("window.rawAnswer")).toString();
    QVERIFY2(raw.contains(BRIDGE_REFUSED), qPrintable(raw));
    // Exactly one: the bridge is new in this test, and the injected bridge's own traffic must not
    // be counted as refused.
    QCOMPARE(s->bridge.refusedCalls(), 1);
    QVERIFY(s->opened.isEmpty());
    // Through the injected bridge, which carries the key, the same call goes through.
    runJs(*s->page, QStringLiteral("hvHost.call('openExternal', { url: 'https://example.org/keyed' }).then((a) => window.keyed = a.ok); 1"));
    QVERIFY(waitJs(*s->page, QStringLiteral("window.keyed")).toBool());
    // Holds just the keyed address. The /raw address would be in front of it if the refused call
    // had reached the opener after all.
    QCOMPARE(s->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/keyed"))});
  }

  void callsAreAnsweredLaterEachToItsOwnPromise() {
    auto s = makeSurface(m_profile);
    DeferredService service;
    // Adds the test's methods to the real router, so calls pass through the same lookup and
    // permission check as those of the built-in services.
    s->bridge.router().addService(&service);
    QStringList effectiveAsked;
    // Answers the router's question whether an app holds a permission. It says no and notes who
    // was asked about, so the test can check both the refusal and the app ID the router used.
    s->bridge.router().setEffective([&](const QString &appId, const QString &permission) {
      effectiveAsked << appId + QLatin1Char('/') + permission;
      return false;
    });
    s->bridge.setAppId(QStringLiteral("halvion.t4"));
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t4/"))));
    // Five calls start without waiting for one another: three to echo, one to the gated method,
    // one to an unknown method. Just the echo calls can reach the service.
    runJs(*s->page, QStringLiteral(R"(
      window.answers = [];
      ['a', 'b', 'c'].forEach((v) => hvHost.call('echo', { v }).then((a) => window.answers.push(v + '=' + a.result)));
      hvHost.call('secret', {}).then((a) => window.denied = a.error);
      hvHost.call('nope', {}).then((a) => window.unknown = a.error); 1)"));
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 3, WAIT_MS);
    // The gated call never reached the service; the app ID is the host's, not the page's.
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.denied")).toString(), QStringLiteral("Permission denied: network.gateway"));
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.unknown")).toString(), QStringLiteral("Unknown method: nope"));
    // One question in total. The three echo calls need no permission and the unknown method fails
    // before the check, so neither leads to a question.
    QCOMPARE(effectiveAsked, QStringList{QStringLiteral("halvion.t4/network.gateway")});
    QCOMPARE(service.calls.first().appId, QStringLiteral("halvion.t4"));
    // Calls arrive in the order the page made them, so index 1 is the one with 'b'. The reply
    // indices used below depend on this.
    QCOMPARE(service.calls.at(1).args.value(QStringLiteral("v")).toString(), QStringLiteral("b"));
    // All three are in flight at once; answered last first, each lands at its own caller.
    for (int i = 2; i >= 0; --i)
      service.replies.at(i).resolve(QStringLiteral("r") + QString::number(i));
    // Replies are resolved as 2, 1, 0 with "r2", "r1", "r0". Call 2 was 'c', so the page records
    // c=r2 first, then b=r1 and a=r0. Matching by order of arrival would have given a=r2.
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.answers.length === 3 && window.answers.join(',')")).toString(),
             QStringLiteral("c=r2,b=r1,a=r0"));

    // An answer owed to a document that is gone never reaches the next one.
    runJs(*s->page, QStringLiteral("hvHost.call('echo', { v: 'old' }); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 4, WAIT_MS);
    // Attached before either of the two late replies is resolved, so it sees what the bridge sends
    // out for both of them.
    QSignalSpy replied(&s->bridge, &HostBridge::replied);
    // Setting the app ID again, even to the same value, starts a new document as far as the bridge
    // is concerned. The open call at index 3 belongs to the old one, and the next echo gets index
    // 4.
    s->bridge.setAppId(QStringLiteral("halvion.t4"));
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t4/"))));
    runJs(*s->page, QStringLiteral("window.late = []; hvHost.call('echo', { v: 'new' }).then((a) => window.late.push(a.result)); 1"));
    QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 5, WAIT_MS);
    service.replies.at(3).resolve(QStringLiteral("stale"));
    service.replies.at(4).resolve(QStringLiteral("fresh"));
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.late.length && window.late.join(',')")).toString(), QStringLiteral("fresh"));
    // The stale answer was queued before the fresh one, which the page has: it was dropped.
    QVERIFY(!replied.isEmpty());
    // The second argument of the signal is the answer object. Checking it shows that the stale
    // answer was stopped in the host, not merely ignored by the page.
    for (const auto &r : replied)
      QVERIFY(r.at(1).toJsonObject().value(QStringLiteral("result")).toString() != QLatin1String("stale"));
    // The page cannot leave for another app's origin (its storage, this bridge).
    QVERIFY(!allowNavigation(s->bridge, QUrl(QStringLiteral("halvion://halvion.other/")), true, true));
    QVERIFY(!allowNavigation(s->bridge, QUrl(QStringLiteral("halvion://halvion.other/")), false, false));
    // Same flags as the first refusal, other host: the decision depends on whether the target
    // belongs to the app ID set on the bridge, here halvion.t4.
    QVERIFY(allowNavigation(s->bridge, QUrl(QStringLiteral("halvion://halvion.t4/next")), true, true));
  }

  // The tour sample through its hvsys: translations with placeholders, its user, a permission it
  // asks for at run time (the host's dialog answers), then the token that permission unlocks.
  void appUsesHvsys() {
    hvtest::DevAppStore store;
    QVERIFY(store.start(appsDir(store.scratch())));
    hv::apps::HvSysConfig config;
    config.STORE_URL = store.url();
    config.GATEWAY_URL = store.url();
    hv::apps::BundleLoader loader(config, hv::apps::pinnedSigningKeys());
    auto s = makeSurface(m_profile);
    hv::apps::HVSysRuntime::Host host;
    // A recognisable text, since the end of this test searches the whole log for it to make sure
    // the token is not written there.
    host.accessToken = [] { return QStringLiteral("syt_page_token"); };
    s->runtime.setHost(host);
    const QString appId = QStringLiteral("halvion.tour");
    // The store outlives single tests, and a grant left over from before would skip the dialog
    // this test waits for.
    stores().permissions.revokeAllPermissions(appId);
    const QString tool = hvtest::DevAppStore::toolDir() + QStringLiteral("/apps/tour/");
    // Starts a load of its own: the runtime was ready after makeSurface and now holds back calls
    // again until the ready() below. Manifest, translations and user are set in between, so the
    // app sees them complete on its first call.
    s->runtime.beginLoad(appId, QStringLiteral("Host Tour"));
    s->runtime.setManifest(QJsonDocument::fromJson(readFile(tool + QStringLiteral("manifest.json"))).object());
    s->runtime.setTranslations(QJsonDocument::fromJson(readFile(tool + QStringLiteral("locales/de.json"))).object(), QStringLiteral("de"));
    s->runtime.setUser(hv::apps::HVSysUser{QStringLiteral("@tour:localhost"), QStringLiteral("Tourist"), {}});
    AppPage app(&s->bridge, m_handler, &loader, [&s](const QUrl &u) { s->page->load(u); });
    QSignalSpy rendered(&app, &AppPage::rendered);
    app.open(appId);
    // The page's first call waits until the runtime is ready.
    QTest::qWait(200);
    // The 200 ms before this keep the event loop running, so an app that did not wait for the
    // runtime would have had time to render. This shows a delay, while the wait after ready()
    // shows that it ends.
    QCOMPARE(rendered.size(), 0);
    s->runtime.ready();
    QVERIFY(rendered.wait(WAIT_MS));
    QTRY_VERIFY_WITH_TIMEOUT(s->runtime.permissionRequests()->active(), WAIT_MS);
    // An element that is not there yet gives empty text instead of a script error, so a failed
    // comparison shows what was missing.
    auto text = [&](const char *id) {
      return runJs(*s->page, QStringLiteral("(document.getElementById('%1') || {}).textContent || ''").arg(QLatin1String(id))).toString();
    };
    QCOMPARE(text("tour-title"), QStringLiteral("Rundgang"));
    QCOMPARE(text("tour-greeting"), QStringLiteral("Hallo, Tourist!"));
    QCOMPARE(text("tour-language"), QStringLiteral("Sprache der App: de"));
    // The app has rendered but its request is still open, so it shows the question text. The
    // granted text may appear only after the answer below.
    QCOMPARE(text("tour-result"), QStringLiteral("Frage nach Zugang zum Gateway..."));
    const auto asked = s->runtime.permissionRequests()->current();
    QCOMPARE(asked.value(QStringLiteral("permission")).toString(), QStringLiteral("network.gateway"));
    QCOMPARE(asked.value(QStringLiteral("name")).toString(), QStringLiteral("Gateway Access"));
    s->runtime.permissionRequests()->answer(true);
    QCOMPARE(waitJs(*s->page, QStringLiteral("document.getElementById('tour-token') && document.getElementById('tour-token').textContent")).toString(),
             QStringLiteral("Beim Gateway angemeldet: yes"));
    QCOMPARE(text("tour-result"), QStringLiteral("Zugang zum Gateway erteilt"));
    // The answer is also written to the store under the app's ID, not just handed to the page that
    // asked.
    QCOMPARE(stores().permissions.getPermissionStatus(appId, QStringLiteral("network.gateway")), QStringLiteral("granted"));

    // The page's own view of hvsys: the copy it reads synchronously.
    runJs(*s->page, QStringLiteral(R"(
      import(new URL('/hvsys.js', location.href).href).then(async (m) => {
        const hvsys = await m.createHVSys();
        window.tourHvsys = hvsys;
        const tr = { a: { two: 'x {{first}} y {{second}}', n: { deep: 'd' } }, plain: 'p' };
        window.checks = JSON.stringify({
          check: [hvsys.permissions.check('network.gateway'), hvsys.permissions.check('user.profile.read'),
                  hvsys.permissions.check('crypto.sign')],
          listGranted: hvsys.permissions.listGranted(),
          locales: hvsys.i18n.locales,
          onePlaceholder: m.translate(tr, 'a.two', { first: 1 }),
          objectKey: m.translate(tr, 'a.n'),
          missing: m.translate(tr, 'a.zz.q'),
          noTranslations: m.translate(null, 'plain'),
          exists: [hvsys.i18n.exists('gateway.granted'), hvsys.i18n.exists('gateway'), hvsys.i18n.exists('nope')],
          user: hvsys.user,
          info: hvsys.client.getClientInfo().platform,
          undeclared: await hvsys.permissions.request('crypto.sign'),
          navItem: await hvsys.client.registerNavigationMenuItem({ id: 'x' }).then(() => 'ok', (e) => e.message),
        });
      }).catch((e) => { window.checks = JSON.stringify({ error: String(e) }); }); 1)"));
    // The page gathers its checks into one JSON text, so a single wait covers them and a script
    // error arrives as an "error" member instead of a timeout without a reason.
    const auto checks = QJsonDocument::fromJson(waitJs(*s->page, QStringLiteral("window.checks")).toString().toUtf8()).object();
    QVERIFY2(!checks.contains(QStringLiteral("error")), qPrintable(checks.value(QStringLiteral("error")).toString()));
    // The gateway was granted a moment ago; the profile permission checks as true although
    // listGranted leaves it out; crypto.sign is false.
    QCOMPARE(checks.value(QStringLiteral("check")).toArray(), QJsonArray({true, true, false}));
    QCOMPARE(checks.value(QStringLiteral("listGranted")).toArray(), QJsonArray{"network.gateway"});
    QCOMPARE(checks.value(QStringLiteral("locales")).toArray(), QJsonArray({"en", "de"}));
    // A placeholder without a value stays as written: with first = 1, "x {{first}} y {{second}}"
    // becomes "x 1 y {{second}}".
    QCOMPARE(checks.value(QStringLiteral("onePlaceholder")).toString(), QStringLiteral("x 1 y {{second}}"));
    // The key leads to an object, not to text, so translate returns the key itself, as it does for
    // a path that leads nowhere and when there are no translations.
    QCOMPARE(checks.value(QStringLiteral("objectKey")).toString(), QStringLiteral("a.n"));
    QCOMPARE(checks.value(QStringLiteral("missing")).toString(), QStringLiteral("a.zz.q"));
    QCOMPARE(checks.value(QStringLiteral("noTranslations")).toString(), QStringLiteral("plain"));
    // exists is wider than translate: it accepts "gateway", the parent of "gateway.granted",
    // whereas translate needs text at the end of the path.
    QCOMPARE(checks.value(QStringLiteral("exists")).toArray(), QJsonArray({true, true, false}));
    QCOMPARE(checks.value(QStringLiteral("user")).toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("Tourist"));
    QCOMPARE(checks.value(QStringLiteral("info")).toString(), QStringLiteral("web"));
    // The default of true makes an absent value fail the test; only a real false from the page
    // passes.
    QCOMPARE(checks.value(QStringLiteral("undeclared")).toBool(true), false);
    QCOMPARE(checks.value(QStringLiteral("navItem")).toString(), QStringLiteral("registerNavigationMenuItem is only available to provider apps"));
    // The user withdraws the permission: the page's copy follows, and the token is refused.
    s->runtime.setPermissionAllowed(QStringLiteral("network.gateway"), false);
    // The change reaches the page's synchronous copy a little later, hence the poll. The
    // expression gives null while hvsys is not there, which keeps the poll going.
    QVERIFY(waitJs(*s->page, QStringLiteral("!window.tourHvsys ? null : window.tourHvsys.permissions.check('network.gateway') === false")).toBool());
    runJs(*s->page, QStringLiteral("window.tourHvsys.auth.getToken().then((t) => window.tokenAfter = String(t)); 1"));
    // The page turns the refused token into the text "null". A JavaScript null would look to
    // waitJs like a result that has not arrived yet.
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.tokenAfter")).toString(), QStringLiteral("null"));
    // `ui`: the host's kit built in the page from its copy of the UI library, the icon set by
    // component name, and the class joiner that lets a later utility class win.
    runJs(*s->page, QStringLiteral(R"(
      Promise.all([import(new URL('/hvsys.js', location.href).href), import(new URL('/ui/react-dom.js', location.href).href)])
        .then(async ([m, dom]) => {
          const { ui } = await m.createHVSys();
          const h = HvReact.createElement;
          const host = document.createElement('div');
          dom.flushSync(() => dom.createRoot(host).render(h('div', null,
            h(ui.components.DSIconButton, { label: 'Pin it' }, h(ui.icons.Pin, { size: 20, className: 'x' })),
            h(ui.components.InlinePanelFooter, { className: 'p-2 p-4' }, 'f'))));
          const names = ['Button', 'DSButton', 'DSIconButton', 'InlineCard', 'InlineCardInput', 'InlinePanel',
                         'InlinePanelLabel', 'SettingsToggle', 'PanelSection', 'Stack', 'Grid', 'Center', 'AppCard',
                         'ListItem', 'TabMenu', 'FilterChips', 'Modal', 'AccordionItem', 'AccordionGroup'];
          window.uiChecks = JSON.stringify({
            missing: names.filter((n) => typeof ui.components[n] === 'undefined'),
            aliases: ui.components.InlinePanel === ui.components.InlineCard && ui.components.DSButton === ui.components.Button,
            icons: Object.keys(ui.icons).length,
            cn: [ui.cn('p-2', { 'p-4': true, hidden: false }, ['text-sm', 'text-lg'], 'hover:bg-a hover:bg-b', 'x x'),
                 ui.cn('text-sm text-red-500 text-lg')],
            button: host.querySelector('button').className + '|' + host.querySelector('button').getAttribute('aria-label'),
            svg: host.querySelector('svg').getAttribute('width') + '|' + host.querySelector('svg').getAttribute('class') + '|' +
                 host.querySelectorAll('svg path').length,
            footer: host.querySelector('footer').className,
          });
        }).catch((e) => { window.uiChecks = JSON.stringify({ error: String(e) }); }); 1)"));
    const auto ui = QJsonDocument::fromJson(waitJs(*s->page, QStringLiteral("window.uiChecks")).toString().toUtf8()).object();
    QVERIFY2(!ui.contains(QStringLiteral("error")), qPrintable(ui.value(QStringLiteral("error")).toString()));
    // Lists the component names the page did not find, so a failure names them. A name dropped
    // from the kit breaks apps that use it.
    QCOMPARE(ui.value(QStringLiteral("missing")).toArray(), QJsonArray());
    QVERIFY(ui.value(QStringLiteral("aliases")).toBool());
    // Counted against the icon folder of the source tree, so an SVG added there has to be built
    // into the page's set too. The test needs HALVION_SOURCE_DIR to be set.
    QCOMPARE(ui.value(QStringLiteral("icons")).toInt(),
             QDir(qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/resources/icons/lucide")).entryList({QStringLiteral("*.svg")}).size());
    // First case: p-4 replaces p-2, the false entry is left out, text-lg replaces text-sm, the
    // second hover background replaces the first, and the doubled x appears once. Second case:
    // text-red-500 stays, because a colour and a size do not compete although both begin with
    // "text-".
    QCOMPARE(ui.value(QStringLiteral("cn")).toArray(), QJsonArray({"p-4 text-lg hover:bg-b x", "text-red-500 text-lg"}));
    QCOMPARE(ui.value(QStringLiteral("button")).toString(), QStringLiteral("hv-icon-button hv-icon-button--muted hv-size-400 hv-rounded-full|Pin it"));
    // Size 20 became the width, the given class was added after the icon's own, and the drawing
    // has two paths, so the real shape is there and not an empty svg.
    QCOMPARE(ui.value(QStringLiteral("svg")).toString(), QStringLiteral("20|hv-icon x|2"));
    // The footer was given "p-2 p-4" and keeps p-4, which shows that the components join classes
    // by the same rule as cn.
    QCOMPARE(ui.value(QStringLiteral("footer")).toString(), QStringLiteral("hv-inline-card__footer p-4"));
    // A view that throws while rendering reaches the host's error boundary.
    QSignalSpy crashed(&s->runtime, &hv::apps::HVSysRuntime::appCrashed);
    // Calls the reporting function directly, so no view has to break while rendering; the path
    // from the page to the host's signal and log is what is checked here.
    runJs(*s->page, QStringLiteral("import(new URL('/hvsys.js', location.href).href).then((m) => m.reportAppError(new Error('render broke'))); 1"));
    QVERIFY(crashed.wait(WAIT_MS));
    QCOMPARE(crashed.first().first().toString(), QStringLiteral("render broke"));
    QVERIFY(m_log.contains(QStringLiteral("RU Zav App Error [halvion.tour]: render broke")));
    for (const QString &line : m_log)
      QVERIFY2(!line.contains(QLatin1String("syt_page_token")), qPrintable(line));
  }

  // The page's `crypto` member: signing waits for the dialog (bytes shown by their size), a
  // refusal reaches the app as the denial, a permission the manifest does not declare never
  // gets to a dialog, the secure store keeps the app's value; no client, no member.
  void appUsesCryptoThroughThePage() {
    auto s = makeSurface(m_profile);
    const QString appId = QStringLiteral("halvion.t9");
    hv::secure::StorageKeyOptions key;
    // Keeps the storage key in a file of the scratch directory, so the test neither needs a
    // desktop keyring nor leaves an entry in one.
    key.useKeyring = false;
    key.keyringAccount = QStringLiteral("pages");
    key.keyFilePath = stores().dir.filePath(QStringLiteral("secure.key"));
    key.lockFilePath = stores().dir.filePath(QStringLiteral("secure.key.lock"));
    hv::secure::SecureStorage secure(stores().kv, key);
    hv::apps::HVSysCryptoService crypto(&stores().kv, &secure);
    QStringList signedTexts;
    hv::apps::CryptoPrimitives p;
    p.identity = [] { return QJsonObject{{"userId", "@page:localhost"}, {"deviceId", "PAGEDEV"}, {"ed25519", "PAGEKEY"}}; };
    // Notes each text before answering at once. The list therefore tells whether signing was
    // reached, which the test checks both before the dialog is answered and after a refusal.
    p.sign = [&](const QString &text, hv::apps::CryptoDone<QJsonObject> done) {
      signedTexts << text;
      done(QJsonObject{{"@page:localhost", QJsonObject{{"ed25519:PAGEDEV", "SIG"}}}});
    };
    // The manifest does not declare crypto.decrypt, so the service has to refuse before it gets
    // this far. Reaching this function fails the test.
    p.decrypt = [](const QJsonObject &, hv::apps::CryptoDone<QJsonObject>) { QFAIL("decrypt reached"); };
    crypto.setPrimitives(p);
    crypto.setAppName([](const QString &) { return QStringLiteral("Crypto Check"); });
    s->bridge.router().addService(&crypto);
    s->bridge.setAppId(appId);
    s->runtime.beginLoad(appId, QStringLiteral("Crypto Check"));
    // Declares two permissions and leaves out decryption. The grants that follow cover the same
    // two, so the dialog that appears is the confirmation of one operation, not a request for a
    // permission.
    s->runtime.setManifest(QJsonObject{{"permissions", QJsonArray{"crypto.sign", "crypto.secureStore"}}});
    stores().permissions.grantPermission(appId, QStringLiteral("crypto.sign"));
    stores().permissions.grantPermission(appId, QStringLiteral("crypto.secureStore"));
    s->runtime.ready();
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t9/"))));
    runJs(*s->page, QStringLiteral(R"(
      import(new URL('/hvsys.js', location.href).href).then(async (m) => {
        const hvsys = await m.createHVSys();
        window.cryptoHvsys = hvsys;
        window.hasCrypto = 'crypto' in hvsys;
        window.signed = await hvsys.crypto.sign({ data: new TextEncoder().encode('héllo') });
      }).catch((e) => { window.signError = String(e.message || e); }); 1)"));
    QTRY_VERIFY_WITH_TIMEOUT(crypto.confirmations()->active(), WAIT_MS);
    QCOMPARE(crypto.confirmations()->current().value(QStringLiteral("operation")).toString(), QStringLiteral("sign"));
    // "héllo" has five letters but six bytes in UTF-8, where é takes two. The dialog shows the
    // size of the data handed over, not a count of letters.
    QCOMPARE(crypto.confirmations()->current().value(QStringLiteral("sizeText")).toString(), QStringLiteral("6 B"));
    // Checked while the dialog is open: the confirmation must come before the signing, not
    // alongside it.
    QVERIFY(signedTexts.isEmpty());
    crypto.confirmations()->answer(true);
    const auto result = QJsonDocument::fromJson(waitJs(*s->page, QStringLiteral("window.signed && JSON.stringify(window.signed)")).toString().toUtf8()).object();
    // The signature is taken out of the nested answer, under the user and then under
    // "ed25519:PAGEDEV". The other members come from the identity and tell the app which key made
    // it.
    QCOMPARE(result, QJsonObject({{"signature", "SIG"}, {"deviceId", "PAGEDEV"}, {"userId", "@page:localhost"}, {"algorithm", "ed25519"}, {"publicKey", "PAGEKEY"}}));
    // The app passed bytes, and the signing function received the text they stand for, with the é
    // intact.
    QCOMPARE(signedTexts, QStringList{QString::fromUtf8("héllo")});

    runJs(*s->page, QStringLiteral(R"(
      (async () => {
        const c = window.cryptoHvsys.crypto;
        const denied = await c.sign({ data: 'again' }).then(() => 'signed', (e) => e.message);
        const undeclared = await c.decrypt({ ciphertext: 'x', roomId: '!r:localhost' }).then(() => 'decrypted', (e) => e.message);
        await c.secureStore.set('token', { n: 1 });
        const stored = await c.secureStore.get('token');
        const missing = await c.secureStore.get('none');
        window.more = JSON.stringify({ denied, undeclared, stored, missing });
      })().catch((e) => { window.more = JSON.stringify({ error: String(e.message || e) }); }); 1)"));
    // The script awaits its calls one after the other, so this dialog belongs to the second sign
    // call. The steps after it go on once it is answered.
    QTRY_VERIFY_WITH_TIMEOUT(crypto.confirmations()->active(), WAIT_MS);
    crypto.confirmations()->answer(false);
    const auto more = QJsonDocument::fromJson(waitJs(*s->page, QStringLiteral("window.more")).toString().toUtf8()).object();
    // The two refusals have different texts: a person said no to the first, the manifest ruled out
    // the second. The stored object comes back with its structure, and an unknown name gives null
    // rather than an error.
    QCOMPARE(more, QJsonObject({{"denied", "User denied crypto.sign"},
                                {"undeclared", "Permission denied: crypto.decrypt"},
                                {"stored", QJsonObject{{"n", 1}}},
                                {"missing", QJsonValue()}}));
    QCOMPARE(signedTexts.size(), 1);

    // Without a Matrix client the member is not there.
    crypto.setPrimitives(std::nullopt);
    // The module is already loaded, so importing it again gives the same one. Calling createHVSys
    // again is what builds a second object, this time with no client behind it.
    runJs(*s->page, QStringLiteral(R"(
      import(new URL('/hvsys.js', location.href).href).then(async (m) => {
        window.noClient = String('crypto' in (await m.createHVSys()));
      }); 1)"));
    QCOMPARE(waitJs(*s->page, QStringLiteral("window.noClient")).toString(), QStringLiteral("false"));
  }

  void externalLinks_data() {
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("modifiers");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("opened");
    // Keeps the rows short. An empty last value stands for a click that hands no address to the
    // opener.
    auto row = [](const char *name, const char *anchor, const char *modifiers, bool cancelled, const char *opened) {
      QTest::newRow(name) << QString::fromUtf8(anchor) << QString::fromUtf8(modifiers) << cancelled << QString::fromUtf8(opened);
    };
    row("_blank https", "href=\"https://example.org/a\" target=\"_blank\"", "", true, "https://example.org/a");
    row("_blank mailto", "href=\"mailto:a@example.org\" target=\"_blank\"", "", true, "mailto:a@example.org");
    // No target here: the held Ctrl key alone asks for a new window, so the link is treated like
    // one with _blank.
    row("ctrl https", "href=\"https://example.org/c\"", "ctrlKey", true, "https://example.org/c");
    row("shift tel", "href=\"tel:+100\"", "shiftKey", true, "tel:+100");
    // Meta and Alt do not count as a wish for a new window. The click is not cancelled, and what
    // happens next is left to the web view.
    row("meta mailto left to the view", "href=\"mailto:m@example.org\"", "metaKey", false, "");
    row("alt mailto left to the view", "href=\"mailto:m@example.org\"", "altKey", false, "");
    // The target alone is not enough; the scheme matters too. A javascript address means nothing
    // outside the page and must not be handed to the system.
    row("_blank javascript stays", "href=\"javascript:void(0)\" target=\"_blank\"", "", false, "");
    row("in-app link", "href=\"/other\"", "", false, "");
  }
  void externalLinks() {
    QFETCH(QString, anchor);
    QFETCH(QString, modifiers);
    QFETCH(bool, cancelled);
    QFETCH(QString, opened);
    auto s = makeSurface(m_profile);
    const QUrl start(QStringLiteral("halvion://halvion.t3/"));
    QVERIFY(loadPage(*s->page, start));
    // The script below replaces the whole body, so it waits until the document is finished and
    // will not add to the body again.
    waitJs(*s->page, QStringLiteral("document.readyState === 'complete'"));
    // %1 takes the anchor's attributes and %2 the modifier, so "ctrlKey" becomes ", ctrlKey:
    // true". The click starts on the inner span, as real clicks on link contents do, so the
    // handler has to find the enclosing anchor. dispatchEvent returns after the handlers have run,
    // so defaultPrevented is final.
    const QString code = QStringLiteral(R"(
      (function () {
        const a = document.createElement('a');
        a.innerHTML = '<span>link</span>';
        document.body.innerHTML = '<a %1><span id="inner">link</span></a>';
        const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 %2 });
        document.getElementById('inner').dispatchEvent(event);
        return event.defaultPrevented;
      })())").arg(anchor, modifiers.isEmpty() ? QString() : QStringLiteral(", %1: true").arg(modifiers));
    QCOMPARE(runJs(*s->page, code).toBool(), cancelled);
    if (!opened.isEmpty())
      QTRY_COMPARE_WITH_TIMEOUT(s->opened, QList<QUrl>{QUrl(opened)}, WAIT_MS);
    else
      QVERIFY(s->opened.isEmpty() || !cancelled);
    // Whatever the click did, the window still shows our page.
    QCOMPARE(runJs(*s->page, QStringLiteral("location.protocol")).toString(), QStringLiteral("halvion:"));
    // Looks from the host's side at what the check before it asked the document: neither may have
    // moved to another scheme.
    QCOMPARE(s->page->url().scheme(), QStringLiteral("halvion"));
  }

  // "change" names an edit made after the store has signed its bundles, and an empty message means
  // that the bundle must run. The rows with a key served under an unknown or wrong identity end as
  // not signed, since no accepted key is left to check with.
  void bundles_data() {
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("signed") << QStringLiteral("halvion.probe") << QStringLiteral("") << QString();
    QTest::newRow("one byte changed after signing") << QStringLiteral("halvion.probe") << QStringLiteral("byte") << TAMPERED;
    QTest::newRow("signed by another key") << QStringLiteral("halvion.probe") << QStringLiteral("otherKey") << TAMPERED;
    QTest::newRow("signature of another app") << QStringLiteral("halvion.probe") << QStringLiteral("otherApp") << TAMPERED;
    QTest::newRow("no signature") << QStringLiteral("halvion.probe") << QStringLiteral("noSignature") << NOT_SIGNED;
    QTest::newRow("signature served as text/plain") << QStringLiteral("halvion.probe") << QStringLiteral("textPlain") << NOT_SIGNED;
    QTest::newRow("service key not pinned") << QStringLiteral("halvion.probe") << QStringLiteral("unpinnedKey") << NOT_SIGNED;
    QTest::newRow("pinned ID with another key") << QStringLiteral("halvion.probe") << QStringLiteral("swappedKey") << NOT_SIGNED;
    QTest::newRow("key payload without keyId") << QStringLiteral("halvion.probe") << QStringLiteral("keyWithoutId") << NOT_SIGNED;
    QTest::newRow("no such bundle") << QStringLiteral("halvion.missing") << QStringLiteral("") << QStringLiteral("Failed to fetch bundle: 404 Not Found");
  }
  void bundles() {
    QFETCH(QString, appId);
    QFETCH(QString, change);
    QFETCH(QString, message);
    hvtest::DevAppStore store;
    QVERIFY(store.start(appsDir(store.scratch())));
    const QString dir = store.bundleDir(QStringLiteral("halvion.probe"));
    const QString otherKey = store.scratch() + QStringLiteral("/other.pem");
    QVERIFY(hvtest::DevAppStore::sign({QStringLiteral("keygen"), otherKey}));
    // Runs the signing tool to get the second key's public half in the form the service hands out,
    // under whatever ID the row needs.
    auto otherKeyJson = [&](const QString &keyId) {
      QProcess p;
      p.start(QStringLiteral("node"), {hvtest::DevAppStore::toolDir() + QStringLiteral("/sign.mjs"), QStringLiteral("public-key"), otherKey, keyId});
      p.waitForFinished(60000);
      return p.readAllStandardOutput();
    };
    // Turns "probe ran" into "pRobe ran". Length and syntax stay valid, so the bundle would run
    // without trouble and the signature check is the one thing that can stop it.
    if (change == QLatin1String("byte")) {
      QByteArray text = readFile(dir + QStringLiteral("/bundle.js"));
      text[text.indexOf("probe ran") + 1] = 'R';
      writeFile(dir + QStringLiteral("/bundle.js"), text);
    } else if (change == QLatin1String("otherKey")) {
      // The key ID is the pinned one but the private key is another. The service still hands out
      // its own public key, so the check is carried out and fails.
      QVERIFY(hvtest::DevAppStore::sign({QStringLiteral("sign"), otherKey, QStringLiteral("halvion-dev-1"), dir}));
    } else if (change == QLatin1String("otherApp")) {
      // A genuine signature by the right key, made over another app's bundle. It must not carry
      // over to this one.
      writeFile(dir + QStringLiteral("/signature"), readFile(store.bundleDir(QStringLiteral("halvion.hello")) + QStringLiteral("/signature")));
    } else if (change == QLatin1String("noSignature")) {
      QVERIFY(QFile::remove(dir + QStringLiteral("/signature")));
    } else if (change == QLatin1String("textPlain")) {
      // A file beside the signature sets the content type it is served with. The signature's bytes
      // are unchanged, so the row is about the type alone.
      writeFile(dir + QStringLiteral("/signature.content-type"), "text/plain");
    } else if (change == QLatin1String("unpinnedKey") || change == QLatin1String("swappedKey")) {
      // The service signs with a key of its own and hands that key out.
      const QString keyId = change == QLatin1String("unpinnedKey") ? QStringLiteral("rogue") : QStringLiteral("halvion-dev-1");
      QVERIFY(hvtest::DevAppStore::sign({QStringLiteral("sign"), otherKey, keyId, dir}));
      // Both halves now fit together, signature and served key. The pinned keys in the loader are
      // what still tells them from the real pair.
      writeFile(store.siteDir() + QStringLiteral("/public-key.json"), otherKeyJson(keyId));
    } else if (change == QLatin1String("keyWithoutId")) {
      writeFile(store.siteDir() + QStringLiteral("/public-key.json"),
                R"({"publicKey":"MCowBQYDK2VwAyEAbTQ3H61ZqGUlxd8/WfCTy03cNl+nAALkuZnSLpsG1sc="})");
    }

    hv::apps::HvSysConfig config;
    config.STORE_URL = store.url();
    config.GATEWAY_URL = store.url();
    hv::apps::BundleLoader loader(config, hv::apps::pinnedSigningKeys());
    auto s = makeSurface(m_profile);
    AppPage app(&s->bridge, m_handler, &loader, [&s](const QUrl &u) { s->page->load(u); });
    QStringList requested;
    // Records what is asked for on this app's own host. For a refused bundle the list must stay
    // empty, which shows that not even the page around the bundle was loaded.
    auto c = connect(m_handler, &WebSchemeHandler::requested, this, [&](const QString &host, const QString &path) {
      if (host == appId)
        requested << path;
    });
    QSignalSpy failed(&app, &AppPage::failed);
    QSignalSpy rendered(&app, &AppPage::rendered);
    m_log.clear();
    app.open(appId);
    if (message.isEmpty()) {
      QVERIFY(rendered.wait(WAIT_MS));
      QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('root').textContent")).toString(), QStringLiteral("probe view"));
      QCOMPARE(s->notifications, 1); // the probe's first line ran
      QVERIFY(m_log.contains(QStringLiteral("[RU Zav Security] Bundle halvion.probe verified successfully")));
      QVERIFY(m_log.filter(QStringLiteral("[RU Zav Bundle] halvion.probe")).size() == 1);
      // The verified text was served once and is gone now.
      QVERIFY(requested.filter(QStringLiteral("/bundle/")).size() == 1);
      // Asks the handler directly for the path that delivered the bundle. The second answer must
      // not be JavaScript, so the text cannot be imported again from there.
      QVERIFY(!m_handler->answer(appId, requested.filter(QStringLiteral("/bundle/")).first())->contentType.contains("javascript"));
    } else {
      QVERIFY(failed.wait(WAIT_MS));
      QCOMPARE(failed.first().first().toString(), message);
      // Not one line of the bundle ran: the page was never even sent to the app's origin.
      QVERIFY(s->page->url().isEmpty());
      QVERIFY(app.pageUrl().isEmpty());
      QVERIFY2(requested.isEmpty(), qPrintable(requested.join(QLatin1Char(','))));
      QCOMPARE(s->notifications, 0);
      QCOMPARE(rendered.size(), 0);
      // The row with the missing bundle fails at the download, before there is anything to verify,
      // so the verification lines are expected just for the security messages.
      if (message.startsWith(QLatin1String("Security"))) {
        QVERIFY(m_log.contains(QStringLiteral("[RU Zav Security] Verifying signature for halvion.probe...")));
        QVERIFY(!m_log.filter(QStringLiteral("[RU Zav Security] Verification failed for halvion.probe:")).isEmpty());
      }
    }
    // The lambda refers to locals of this function, while the handler lives on and emits for later
    // tests.
    disconnect(c);
  }

  void reactSampleRunsOnTheHostLibrary() {
    RunningApps running;
    QVERIFY(running.start(m_profile, m_handler));
    AppPage &app = *running.app;
    Surface *s = running.surface.get();
    QStringList requested;
    auto c = connect(m_handler, &WebSchemeHandler::requested, this, [&](const QString &host, const QString &path) {
      if (host == QLatin1String("halvion.counter"))
        requested << path;
    });
    QSignalSpy rendered(&app, &AppPage::rendered);
    app.open(QStringLiteral("halvion.counter"));
    QVERIFY(rendered.wait(WAIT_MS));
    disconnect(c);
    // Its hooks work only when its imports reached the very copy the host renders with.
    QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('counter-value').textContent")).toString(),
             QStringLiteral("Count: 0"));
    runJs(*s->page, QStringLiteral("document.getElementById('counter-button').click(); 1"));
    // Rendering after a click may finish later than the click call returns, so the new count is
    // polled.
    QVERIFY(waitJs(*s->page, QStringLiteral("document.getElementById('counter-value').textContent === 'Count: 1'")).toBool());
    // The library came from the executable; the bundle's bare imports were rewired to the shims.
    for (const char *path : {"/ui/library.js", "/ui/react.js", "/ui/jsx-runtime.js"})
      QVERIFY2(requested.contains(QLatin1String(path)), qPrintable(requested.join(QLatin1Char(','))));
    // This sample's main view is a named export, unlike the default export of the panel app.
    QCOMPARE(app.views().mainView, QStringLiteral("App"));
  }

  void olderFullScreenExportLoads() {
    RunningApps running;
    QVERIFY(running.start(m_profile, m_handler));
    AppPage &app = *running.app;
    Surface *s = running.surface.get();
    QSignalSpy rendered(&app, &AppPage::rendered);
    m_log.clear();
    app.open(QStringLiteral("halvion.panel"));
    QVERIFY(rendered.wait(WAIT_MS));
    QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('panel-main').textContent")).toString(),
             QStringLiteral("panel main"));
    // The main view is found although the bundle lists FullChatPanel first; the order of the
    // exports does not decide.
    QCOMPARE(app.views().mainView, QStringLiteral("default"));
    QCOMPARE(app.views().fullScreenView, QStringLiteral("FullChatPanel"));
    // The older export fills the full-screen slot but does not bring the rail flag with it.
    QVERIFY(!app.views().fullScreenMakesRailEligible);
    const QStringList line = m_log.filter(QStringLiteral("[RU Zav Bundle] halvion.panel"));
    QCOMPARE(line.size(), 1);
    // The log line reports a FullScreenContent export as absent even though a full-screen view was
    // found, so it tells which kind of export a bundle has.
    QVERIFY2(line.first().contains(QLatin1String("FullScreenContent=0")), qPrintable(line.first()));

    // A bundle without any main view evaluates, and the host reports that it has nothing to show.
    QSignalSpy failed(&app, &AppPage::failed);
    // The same AppPage opens a second app. Its views must be empty afterwards, so nothing found in
    // the panel bundle may be carried over.
    app.open(QStringLiteral("halvion.noview"));
    QVERIFY(failed.wait(WAIT_MS));
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No valid App component found"));
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Bundle] No valid App component found: helper")));
    QVERIFY(app.views().mainView.isEmpty());
  }

  void legacyRendererEntryPoints() {
    auto s = makeSurface(m_profile);
    QVERIFY(loadPage(*s->page, QUrl(QStringLiteral("halvion://halvion.t4/"))));
    runJs(*s->page, QStringLiteral(R"(
      (async () => {
        const log = [];
        // Scripts run from here have no base address of their own.
        const at = (path) => new URL(path, location.href).href;
        try {
          const d = await import(at('/ui/react-dom.js'));
          const React = (await import(at('/ui/react.js'))).default;
          const h = React.createElement;
          const box = document.createElement('div');
          document.body.append(box);
          let called = 0;
          const first = d.render(h('b', null, 'one'), box, () => { called++; log.push('callback sees ' + box.textContent); });
          log.push('callback later: ' + called);
          await Promise.resolve();
          const second = d.render(h('b', null, 'two'), box);
          log.push('one root: ' + (first === second));
          log.push('shows ' + box.textContent);
          log.push('unmount ' + d.unmountComponentAtNode(box) + ' ' + JSON.stringify(box.textContent));
          log.push('again ' + d.unmountComponentAtNode(box));
          log.push('never rendered ' + d.unmountComponentAtNode(document.createElement('div')));
          const dry = document.createElement('div');
          dry.innerHTML = '<i>dry</i>';
          document.body.append(dry);
          const hydrated = d.hydrate(h('i', null, 'dry'), dry);
          const wet = d.hydrate(h('i', null, 'wet'), dry);
          log.push('hydrate one root: ' + (hydrated === wet));
          await new Promise((r) => setTimeout(r, 0));
          for (let i = 0; i < 100 && dry.textContent !== 'wet'; i++) await new Promise((r) => setTimeout(r, 10));
          log.push('hydrated ' + dry.textContent);
          log.push('default has ' + ['render', 'hydrate', 'unmountComponentAtNode', 'createRoot', 'hydrateRoot', 'createPortal', 'flushSync']
            .filter((n) => typeof d.default[n] === 'function').length);
          log.push('host copy ' + (d.createRoot === window.HvReactDOM.createRoot && React === window.HvReact));
        } catch (e) { log.push('error ' + e.message); }
        window.legacyLog = log.join('|');
      })(); 1)"));
    const QString log = waitJs(*s->page, QStringLiteral("window.legacyLog")).toString();
    // "callback later: 0" comes first because the render callback runs after render has returned.
    // The second render shows "two" with no wait in between, so the content itself is in place at
    // once. Unmounting answers true just while there is something to remove. The entries are
    // joined with "|", so no entry may contain that character.
    QCOMPARE(log.split(QLatin1Char('|')),
             QStringList({QStringLiteral("callback later: 0"), QStringLiteral("callback sees one"), QStringLiteral("one root: true"),
                          QStringLiteral("shows two"), QStringLiteral("unmount true \"\""), QStringLiteral("again false"),
                          QStringLiteral("never rendered false"), QStringLiteral("hydrate one root: true"),
                          QStringLiteral("hydrated wet"), QStringLiteral("default has 7"), QStringLiteral("host copy true")}));
  }

  void shimsWithoutTheHostLibrary_data() {
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<QString>("shim");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("console");
    QTest::newRow("no library: library shim") << QByteArray() << QStringLiteral("react")
        << QStringLiteral("error: The UI library is not available on the global object; the app runtime cannot function")
        << QStringLiteral("[RU Zav Runtime] HvReact is not available on the global object");
    QTest::newRow("no library: element factory") << QByteArray() << QStringLiteral("jsx-runtime")
        << QStringLiteral("error: The UI library is not available on the global object; the app runtime cannot function")
        << QStringLiteral("[RU Zav Runtime] HvReact is not available on the global object");
    // A host library with gaps: it can create elements and roots, but has neither hydrateRoot nor
    // an element factory of its own. The two rows below show one gap that stops the shim and one
    // it can bridge.
    const QByteArray partial = "globalThis.HvReact = { createElement: (type, props) => ({ type, props }), Fragment: 'frag' };\n"
                               "globalThis.HvReactDOM = { createRoot() {} };\n";
    QTest::newRow("renderer without hydration") << partial << QStringLiteral("react-dom")
        << QStringLiteral("error: The host renderer lacks hydrateRoot") << QString();
    // jsx gets the key as its third argument, createElement expects it among the props. So
    // jsx('div', { children: 'x' }, 'k') has to end up with props holding both children "x" and
    // key "k".
    QTest::newRow("no element factory: falls back, key kept") << partial << QStringLiteral("jsx-runtime")
        << QStringLiteral(R"(ok: {"type":"div","props":{"children":"x","key":"k"}} frag)")
        << QStringLiteral("[RU Zav Runtime] HvReactJSXRuntime is missing on the global object; falling back to HvReact.createElement");
  }
  void shimsWithoutTheHostLibrary() {
    QFETCH(QByteArray, globals);
    QFETCH(QString, shim);
    QFETCH(QString, outcome);
    QFETCH(QString, console);
    // Gives each row its own host, such as halvion.bare1. Memory files stay in the shared handler,
    // and a fresh origin keeps one row's globals from being served to another.
    static int serial = 0;
    const QString host = QStringLiteral("halvion.bare%1").arg(++serial);
    // Served as a file of its own because an inline script without a hash would not run. The page
    // loads it in its head, so the globals are in place before the shim is imported.
    m_handler->addMemoryFile(host, QStringLiteral("/globals.js"), globals);
    m_handler->addMemoryFile(host, QStringLiteral("/bare.html"),
                             "<!doctype html><html><head><script src=\"/globals.js\"></script></head><body></body></html>");
    // A bare bridge without a runtime is enough, since the shims look only at the page's global
    // object. It is declared before the page and so outlives it.
    HostBridge bridge(launchKey());
    RecordingPage page(m_profile, &bridge);
    QVERIFY(loadPage(page, QUrl(QStringLiteral("halvion://%1/bare.html").arg(host))));
    runJs(page, QStringLiteral(R"(
      import(new URL('/ui/%1.js', location.href).href).then((m) => {
        window.outcome = m.jsx ? 'ok: ' + JSON.stringify(m.jsx('div', { children: 'x' }, 'k')) + ' ' + m.Fragment : 'ok';
      }, (e) => { window.outcome = 'error: ' + e.message; }); 1)").arg(shim));
    // m.jsx tells the two kinds of shim apart: with it, an element is built and printed; without
    // it, a successful import gives plain "ok".
    QCOMPARE(waitJs(page, QStringLiteral("window.outcome")).toString(), outcome);
    if (!console.isEmpty())
      QTRY_VERIFY2_WITH_TIMEOUT(page.console.contains(console), qPrintable(page.console.join(QLatin1Char('\n'))), WAIT_MS);
  }

  void signedSampleRendersAndKeyIsCachedForAnHour() {
    RunningApps running;
    QVERIFY(running.start(m_profile, m_handler));
    hvtest::DevAppStore &store = running.store;
    qint64 now = 1000;
    // The clock reads the local variable by reference, so raising it moves the loader's time
    // without waiting.
    running.loader->setClock([&] { return now; });
    AppPage &app = *running.app;
    Surface *s = running.surface.get();
    QSignalSpy rendered(&app, &AppPage::rendered);
    app.open(QStringLiteral("halvion.hello"));
    QVERIFY(rendered.wait(WAIT_MS));
    QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('hello-title').textContent")).toString(),
             QStringLiteral("Hello from a signed app"));
    // Within the hour the cached key serves even when the service stops handing it out.
    QVERIFY(QFile::remove(store.siteDir() + QStringLiteral("/public-key.json")));
    // The key was fetched at 1000, so the time is now 3600999 and the key is 3599999 ms old, one
    // millisecond short of an hour.
    now += 3599999;
    app.open(QStringLiteral("halvion.counter"));
    // wait() looks for a new signal, so the one from the first app does not satisfy it. Rendering
    // this app with the key file gone shows that the cached key was used.
    QVERIFY(rendered.wait(WAIT_MS));
    QCOMPARE(runJs(*s->page, QStringLiteral("document.getElementById('counter-value').textContent")).toString(),
             QStringLiteral("Count: 0"));
    // After it the key is asked for again; the failed fetch is not cached.
    now += 1;
    // The extra millisecond brings the key's age to 3600000, a full hour, and at that age it no
    // longer counts. The service has no key to give, so a bundle that ran before is now refused.
    QSignalSpy failed(&app, &AppPage::failed);
    m_log.clear();
    app.open(QStringLiteral("halvion.hello"));
    QVERIFY(failed.wait(WAIT_MS));
    QCOMPARE(failed.first().first().toString(), NOT_SIGNED);
    QVERIFY(m_log.contains(QStringLiteral("[RU Zav Security] Public key endpoint not available")));
  }
};

// The web engine frees some objects with a size other than the one they were allocated with
// (its own allocator's sized delete); that report is about the engine, not about us.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }

// The order matters: the display has to be there before Qt connects to one, the launch key before
// a bridge or head script asks for it, and the web engine has to be prepared before the
// application object exists.
int main(int argc, char **argv) {
  hvtest::runOnVirtualDisplay(argc, argv);
  if (!createLaunchKey())
    return 1;
  prepareWebEngine();
  QGuiApplication app(argc, argv);
  // Declared after the application and so destroyed before it, together with the profile and the
  // handler it owns.
  TestAppPages test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_app_pages.moc"
