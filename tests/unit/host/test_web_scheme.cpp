// Our URL scheme without a page: the launch key, the embedded-file lookup with its fallbacks,
// content types, the content policy and where it goes, and the bridge's key check.
#include "host/web/content_policy.h"
#include "host/web/host_bridge.h"
#include "host/web/launch_key.h"
#include "host/web/scheme_handler.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace hv::host::web;

// Checks the pieces behind the app's own URL scheme by calling them directly, with no browser
// engine. Pure functions (key encoding, file lookup, content types, policy building) are compared
// with fixed expectations, several through data tables that Qt Test pairs with their test by the
// _data suffix. The scheme handler and the bridge are then built fresh inside each test, so the
// class keeps no state of its own. Only the launch key outlives a test, because it belongs to the
// process. Bridge replies arrive through the event loop, so that test has to wait for them.
class TestWebScheme : public QObject {
  Q_OBJECT
private slots:
  void z85_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The reference vector of ZeroMQ RFC 32.
    QTest::newRow("rfc") << QByteArray::fromHex("864FD26FB559F75B") << "HelloWorld";
    // The count constructor keeps all four zero bytes; a plain C string would end at the first
    // one.
    QTest::newRow("zeros") << QByteArray(4, '\0') << "00000";
    // Four bytes are read as one big-endian number and written as five base-85 digits: 4294967295
    // gives 82, 23, 54, 12, 0, which the Z85 alphabet spells as %nSc0.
    QTest::newRow("all ones") << QByteArray(4, '\xff') << "%nSc0";
    // Z85 has no padding, so three bytes give empty text instead of a shortened encoding.
    QTest::newRow("not a multiple of four") << QByteArray("abc") << "";
  }
  void z85() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(z85Encode(bytes), text);
  }

  void launchKeyIsTwentyZ85Characters() {
    const auto key = createLaunchKey();
    // QVERIFY leaves the test on failure, so the dereferences below are reached only when a key
    // exists.
    QVERIFY(key);
    // Z85 turns every 4 bytes into 5 characters, so 20 characters carry 16 random bytes.
    QCOMPARE(key->size(), 20);
    QCOMPARE(launchKey(), *key);
    QCOMPARE(*createLaunchKey(), *key); // one per launch
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-zA-Z.\\-:+=^!/*?&<>()\\[\\]{}@%$#]{20}$")).match(*key).hasMatch());
    QVERIFY(osRandomBytes(600)); // more than one request's worth
  }

  // The rows run from an exact hit to the fallbacks. A path that matches nothing still yields the
  // entry page, even when it ends in .js, so callers can't take a non-null result as proof that
  // the path exists.
  void lookup_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("served");
    QTest::newRow("exact") << "/loader.js" << "/loader.js";
    QTest::newRow("with .html") << "/index" << "/index.html";
    QTest::newRow("folder index") << "/" << "/index.html";
    QTest::newRow("deep route falls back to the entry") << "/im/room/abc" << "/index.html";
    QTest::newRow("missing script falls back too") << "/bundle/0123.js" << "/index.html";
  }
  void lookup() {
    QFETCH(QString, path);
    QFETCH(QString, served);
    const auto *file = findEmbeddedFile(path);
    QVERIFY(file);
    QCOMPARE(QString::fromUtf8(file->path), served);
    const QByteArray body = decompressEmbedded(file->data, file->size, file->rawSize);
    // The unpacked length must equal the recorded raw size.
    QCOMPARE(static_cast<std::size_t>(body.size()), file->rawSize);
    // Compression can make very small files larger, so files under 200 bytes are exempt from
    // having to shrink.
    QVERIFY(file->size < file->rawSize || file->rawSize < 200); // stored compressed
  }

  void contentTypes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("html") << "/index.html" << QByteArray("text/html; charset=utf-8");
    // The upper-case extension checks that the match ignores case.
    QTest::newRow("module") << "/a/b.JS" << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("css") << "/app.css" << QByteArray("text/css; charset=utf-8");
    QTest::newRow("wasm") << "/x.wasm" << QByteArray("application/wasm");
    QTest::newRow("svg") << "/icon.svg" << QByteArray("image/svg+xml");
    QTest::newRow("unknown") << "/blob.xyz" << QByteArray("application/octet-stream");
  }
  void contentTypes() {
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QCOMPARE(contentTypeFor(path), type);
  }

  void policyExtendsOnlyScriptSrc() {
    const QString policy = contentSecurityPolicy(QStringLiteral("'sha256-AAA=' 'sha256-BBB='"), QStringLiteral("N0NCE"));
    QVERIFY(policy.contains(QStringLiteral("script-src 'self' 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' blob: "
                                           "'sha256-AAA=' 'sha256-BBB=' 'nonce-N0NCE'; style-src 'self' 'unsafe-inline';")));
    // Taking out the added sources, with their leading space, must give back the base policy
    // exactly, which proves no other directive changed.
    QCOMPARE(QString(policy).remove(QStringLiteral(" 'sha256-AAA=' 'sha256-BBB=' 'nonce-N0NCE'")), BASE_CONTENT_SECURITY_POLICY);
    // With neither hashes nor a nonce nothing is added, not even an empty nonce source.
    QCOMPARE(contentSecurityPolicy({}, {}), BASE_CONTENT_SECURITY_POLICY);
    QVERIFY(newNonce() != newNonce());
  }

  void policyIsTheFirstElementOfHead() {
    // The upper-case tag with an attribute checks that the insertion point is found regardless of
    // case and lies after the whole opening tag. A policy in a meta element governs only what
    // follows it, so it must precede the page's own script.
    const QByteArray html = "<!doctype html><html><HEAD lang=\"en\"><script>x()</script></head><body></body></html>";
    const QByteArray out = withPolicy(html, QStringLiteral("default-src 'self'"), QStringLiteral("abc"), QStringLiteral("k()"));
    // Apostrophes inside the double-quoted attribute may be escaped or left plain; both mean the
    // same to an HTML parser.
    QVERIFY(out.startsWith("<!doctype html><html><HEAD lang=\"en\"><meta http-equiv=\"Content-Security-Policy\" "
                           "content=\"default-src &#x27;self&#x27;\"><script nonce=\"abc\">k()</script><script>x()</script>") ||
            out.startsWith("<!doctype html><html><HEAD lang=\"en\"><meta http-equiv=\"Content-Security-Policy\" "
                           "content=\"default-src 'self'\"><script nonce=\"abc\">k()</script><script>x()</script>"));
    // Without a head element one is put in front. The empty script text produces no script
    // element, although a nonce is given.
    const QByteArray headless = withPolicy("<p>hi</p>", QStringLiteral("p"), QStringLiteral("n"), {});
    QCOMPARE(headless, QByteArray("<head><meta http-equiv=\"Content-Security-Policy\" content=\"p\"></head><p>hi</p>"));
  }

  void servedHtmlCarriesHashesOfItsInlineScriptsAndTheInjectedOnes() {
    WebSchemeHandler handler;
    // The callback supplies script text for the page head; the check on boot() below expects it
    // right after the nonce attribute.
    handler.setHeadScript([] { return QStringLiteral("boot()"); });
    const auto answer = handler.answer(QStringLiteral("halvion.hello"), QStringLiteral("/im"));
    QVERIFY(answer);
    QCOMPARE(answer->contentType, QByteArray("text/html; charset=utf-8"));
    const QString body = QString::fromUtf8(answer->body);
    const QString entryHashes = QString::fromLatin1(findEmbeddedFile(QStringLiteral("/index.html"))->inlineScriptHashes);
    QVERIFY(entryHashes.startsWith(QStringLiteral("'sha256-")));
    QVERIFY(body.contains(entryHashes.toHtmlEscaped()) || body.contains(entryHashes));
    const QString injected = injectedScriptHashSources();
    QVERIFY(!injected.isEmpty());
    QVERIFY(body.contains(injected.toHtmlEscaped()) || body.contains(injected));
    QVERIFY(body.contains(QStringLiteral("\">boot()</script>")));
    // A fresh nonce per load.
    const QRegularExpression nonce(QStringLiteral("nonce=\"([^\"]+)\""));
    const QString first = nonce.match(body).captured(1);
    const QString second = nonce.match(QString::fromUtf8(handler.answer(QStringLiteral("h"), QStringLiteral("/"))->body)).captured(1);
    // An empty first nonce would also differ from the second, so it is ruled out before the
    // comparison.
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
  }

  void memoryFilesAreServedOnlyForTheirOrigin() {
    WebSchemeHandler handler;
    handler.addMemoryFile(QStringLiteral("halvion.a"), QStringLiteral("/bundle/x.js"), "export default 1;");
    const auto mine = handler.answer(QStringLiteral("halvion.a"), QStringLiteral("/bundle/x.js"));
    QVERIFY(mine);
    QCOMPARE(mine->body, QByteArray("export default 1;"));
    QCOMPARE(mine->contentType, QByteArray("text/javascript; charset=utf-8"));
    // Another origin gets the entry page, which is no module.
    QCOMPARE(handler.answer(QStringLiteral("halvion.b"), QStringLiteral("/bundle/x.js"))->contentType,
             QByteArray("text/html; charset=utf-8"));
    // After removal the same origin and path fall back to the entry page again.
    handler.removeMemoryFile(QStringLiteral("halvion.a"), QStringLiteral("/bundle/x.js"));
    QVERIFY(handler.answer(QStringLiteral("halvion.a"), QStringLiteral("/bundle/x.js"))->contentType.startsWith("text/html"));
  }

  // The rows cover a missing key, a wrong one of the right length, the first half of the real key
  // and the real key plus one character, so neither a prefix match nor a length check alone would
  // pass.
  void bridgeRefusesCallsWithoutTheKey_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("none") << QString();
    QTest::newRow("wrong") << QStringLiteral("00000000000000000000");
    QTest::newRow("prefix") << QStringLiteral("HelloWorld");
    QTest::newRow("longer") << QStringLiteral("HelloWorldHelloWorld!");
  }
  void bridgeRefusesCallsWithoutTheKey() {
    QFETCH(QString, key);
    HostBridge bridge(QStringLiteral("HelloWorldHelloWorld"));
    QList<QUrl> opened;
    // Recording the URLs replaces really opening them, which lets the test see exactly what would
    // have left the app.
    bridge.setOpener([&](const QUrl &u) { opened << u; });
    QSignalSpy replied(&bridge, &HostBridge::replied);
    const QVariantMap answer = bridge.call(key, 1, QStringLiteral("openExternal"), {{QStringLiteral("url"), QStringLiteral("https://example.org")}});
    // A refusal comes back in the call's own return value; it emits no reply, which is why only
    // two replies are counted below.
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(answer.value(QStringLiteral("error")).toString(), BRIDGE_REFUSED);
    QVERIFY(opened.isEmpty());
    QCOMPARE(bridge.refusedCalls(), 1);
    // The right key passes (taken now, answered later), and only external schemes leave.
    const QString right = QStringLiteral("HelloWorldHelloWorld");
    QVERIFY(bridge.call(right, 2, QStringLiteral("openExternal"), {{QStringLiteral("url"), QStringLiteral("https://example.org")}})
                .value(QStringLiteral("pending"))
                .toBool());
    // The key check and the scheme check are separate steps: with the right key this call is also
    // accepted as pending, and the file URL is turned down only in its later reply.
    QVERIFY(bridge.call(right, 3, QStringLiteral("openExternal"), {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}})
                .value(QStringLiteral("pending"))
                .toBool());
    QCOMPARE(replied.size(), 0); // never inside the call itself
    QTRY_COMPARE(replied.size(), 2);
    // Replies carry the id given to the call and arrive here in call order.
    QCOMPARE(replied.at(0).at(0).toInt(), 2);
    QVERIFY(replied.at(0).at(1).toJsonObject().value(QStringLiteral("ok")).toBool());
    QCOMPARE(replied.at(1).at(0).toInt(), 3);
    QCOMPARE(replied.at(1).at(1).toJsonObject().value(QStringLiteral("error")).toString(), QStringLiteral("Not an external link"));
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});
  }
};

// The guiless main still creates a QCoreApplication, whose event loop delivers the delayed bridge
// replies.
QTEST_GUILESS_MAIN(TestWebScheme)
#include "test_web_scheme.moc"
