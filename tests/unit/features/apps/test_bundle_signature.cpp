// Bundle digests, the signing payload, Ed25519 verification, the pinned keys and the key cache.
#include "features/apps/bundle_signature.h"
#include "features/apps/hvsys_config.h"
#include "features/apps/signing_keys.h"

#include <QCryptographicHash>
#include <QTest>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

using namespace hv::apps;

namespace {
// Copies of a pair share one OpenSSL key, which is freed with the last copy. The public half is
// kept as text because verifyBundleSignature takes it in that form.
struct KeyPair {
  std::shared_ptr<EVP_PKEY> key;
  QString publicKeyBase64;
};

KeyPair newKey() {
  EVP_PKEY *raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  // The shared pointer takes ownership at once and carries the OpenSSL free function as its
  // deleter; a plain delete would be wrong for this type.
  KeyPair k{std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free), {}};
  unsigned char *der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself and returns its length. The bytes
  // are copied into a QByteArray before OPENSSL_free releases them.
  const int n = i2d_PUBKEY(raw, &der);
  k.publicKeyBase64 = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(der), n).toBase64());
  OPENSSL_free(der);
  return k;
}

QString signPayload(const KeyPair &k, const QByteArray &payload) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // An Ed25519 signature is always 64 bytes, so a fixed buffer is enough. The length goes in as
  // the capacity and comes back as the size written.
  unsigned char sig[64];
  size_t len = sizeof sig;
  // Ed25519 hashes internally, so the digest argument has to stay null, and the data must go
  // through the one-shot EVP_DigestSign instead of update calls.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.key.get());
  EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char *>(payload.constData()), payload.size());
  return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(sig), static_cast<int>(len)).toBase64());
}

// Builds a signature record as a publisher would. The app ID, version and hash must be set before
// signingPayload() reads them; the key ID is not part of the payload, so the signature does not
// cover it.
BundleSignature signedFor(const KeyPair &k, const QByteArray &bundle, const QString &appId = QStringLiteral("halvion.hello")) {
  BundleSignature s;
  s.appId = appId;
  s.version = QStringLiteral("1.0.0");
  s.bundleHash = calculateHash(bundle);
  s.keyId = QStringLiteral("k1");
  s.signature = signPayload(k, signingPayload(s));
  return s;
}
} // namespace

class TestBundleSignature : public QObject {
  Q_OBJECT
private slots:
  // The "sha256:" prefix belongs to the value and is signed along with it. The second check uses
  // the two UTF-8 bytes of one accented letter, which shows that raw bytes are hashed without any
  // text conversion.
  void hashIsLowerHexOfTheBytes() {
    QCOMPARE(calculateHash(""), QStringLiteral("sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(calculateHash("\xc3\xa9"), QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex()));
  }

  // The signature covers these exact bytes, so signer and verifier must agree on key order,
  // spacing and escaping. A QJsonObject would sort bundleHash before version and break that. The
  // quote is escaped, while the Greek letter stays as raw UTF-8.
  void payloadIsExactCompactJsonInOrder() {
    BundleSignature s;
    s.appId = QStringLiteral("halvion.q\"uote");
    s.version = QStringLiteral("2.0 β");
    s.bundleHash = QStringLiteral("sha256:ab");
    QCOMPARE(signingPayload(s), QByteArray("{\"appId\":\"halvion.q\\\"uote\",\"version\":\"2.0 \xce\xb2\",\"bundleHash\":\"sha256:ab\"}"));
  }

  // The "change" column names the one thing verification() spoils after signing. "intact" matches
  // none of its branches, so that row proves the untouched set verifies and the others fail for
  // their own reason.
  void verification_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("valid");
    QTest::newRow("intact") << "" << true;
    QTest::newRow("one byte changed after signing") << "byte" << false;
    QTest::newRow("signed by another key") << "otherKey" << false;
    QTest::newRow("version altered in the file") << "version" << false;
    QTest::newRow("signature not base64") << "badBase64" << false;
    QTest::newRow("key not base64") << "badKey" << false;
    QTest::newRow("key is not Ed25519") << "rsaKey" << false;
    QTest::newRow("signature missing") << "noSignature" << false;
    QTest::newRow("truncated signature") << "shortSignature" << false;
  }
  void verification() {
    QFETCH(QString, change);
    QFETCH(bool, valid);
    // Each row gets a fresh key pair, so nothing carries over from one case to the next.
    const KeyPair key = newKey();
    QByteArray bundle = "export default function App() {}\n";
    BundleSignature sig = signedFor(key, bundle);
    QString publicKey = key.publicKeyBase64;
    // Index 7 is the "d" of "default". The signature over the payload still holds, so only hashing
    // the bundle again and comparing with bundleHash can catch this.
    if (change == QLatin1String("byte"))
      bundle[7] = 'X';
    // The new record is consistent in itself, with the right hash and a good signature, but
    // publicKey still belongs to the first key.
    if (change == QLatin1String("otherKey"))
      sig = signedFor(newKey(), bundle);
    // The bundle still matches its hash here, so the failure has to come from the signature, whose
    // payload includes the version.
    if (change == QLatin1String("version"))
      sig.version = QStringLiteral("9.9.9");
    if (change == QLatin1String("badBase64"))
      sig.signature = QStringLiteral("***");
    if (change == QLatin1String("badKey"))
      publicKey = QStringLiteral("not base64!");
    if (change == QLatin1String("rsaKey"))
      publicKey = QStringLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE") + QString(84, QLatin1Char('A'));
    if (change == QLatin1String("noSignature"))
      sig.signature.clear();
    // 40 base64 characters decode to 30 bytes, well short of the 64 that a signature needs.
    if (change == QLatin1String("shortSignature"))
      sig.signature = sig.signature.left(40);
    QCOMPARE(verifyBundleSignature(bundle, sig, publicKey), valid);
  }

  // fromJson returns an empty optional for text that is not JSON, so callers have to test the
  // result before they use it.
  void signatureFileParses() {
    const auto s = BundleSignature::fromJson(R"({"appId":"a","version":"1","bundleHash":"sha256:0","signature":"c2ln","keyId":"k","signedAt":"t"})");
    QVERIFY(s);
    QCOMPARE(s->keyId, QStringLiteral("k"));
    QCOMPARE(s->signedAt, QStringLiteral("t"));
    QVERIFY(!BundleSignature::fromJson("signature"));
  }

  void pinnedKeys() {
    // Five entries go in and two remain: "broken" has no equals sign, "=x" has no ID and "c=" has
    // no key. Bad entries are skipped without rejecting the rest of the list.
    const auto pins = parsePinnedKeys(QStringLiteral("a=AAA, b=BBB,broken,=x,c="));
    QCOMPARE(pins.size(), 2);
    // The pin list is written as id=key, but the value passed here holds the key first and the ID
    // second. Both must match the same pin.
    QVERIFY(isPinnedKey(pins, {QStringLiteral("AAA"), QStringLiteral("a")}));
    QVERIFY(!isPinnedKey(pins, {QStringLiteral("BBB"), QStringLiteral("a")})); // right ID, other key
    QVERIFY(!isPinnedKey(pins, {QStringLiteral("AAA"), QStringLiteral("z")}));
#ifndef HV_PRODUCTION
    // Development builds trust the development catalogue's key.
    QVERIFY(pinnedSigningKeys().contains(QStringLiteral("halvion-dev-1")));
#endif
  }

  // The caller supplies the time in milliseconds, so no waiting is needed. An entry stored at 1000
  // is still returned at an age of 3,599,999 and gone at exactly 3,600,000.
  void keyCacheLivesOneHour() {
    SigningKeyCache cache(HVSYS_CONFIG().SECURITY.PUBLIC_KEY_CACHE_TTL);
    QVERIFY(!cache.get(0));
    cache.put({QStringLiteral("K"), QStringLiteral("id")}, 1000);
    QVERIFY(cache.get(1000 + 3599999));
    QVERIFY(!cache.get(1000 + 3600000));
  }

  void urlBuilders() {
    // A local config with made-up hosts keeps the expected addresses independent of the defaults
    // in HVSYS_CONFIG().
    HvSysConfig c;
    c.STORE_URL = QStringLiteral("https://store.test");
    c.GATEWAY_URL = QStringLiteral("https://gw.test");
    QCOMPARE(getBundleUrl(c, QStringLiteral("halvion.notes"), 42), QStringLiteral("https://store.test/bundles/halvion.notes/bundle.js?v=42"));
    QCOMPARE(getManifestUrl(c, QStringLiteral("x"), 7), QStringLiteral("https://store.test/bundles/x/manifest.json?v=7"));
    QCOMPARE(getIconUrl(c, QStringLiteral("x")), QStringLiteral("https://store.test/bundles/x/icon.svg"));
    QCOMPARE(getStylesUrl(c, QStringLiteral("x")), QStringLiteral("https://store.test/bundles/x/style.css"));
    QCOMPARE(getSignatureUrl(c, QStringLiteral("x")), QStringLiteral("https://store.test/bundles/x/signature"));
    QCOMPARE(getLocaleUrl(c, QStringLiteral("x"), QStringLiteral("ru"), 5), QStringLiteral("https://store.test/bundles/x/locales/ru.json?v=5"));
    QCOMPARE(getPublicKeyUrl(c), QStringLiteral("https://store.test/api/security/public-key"));
    QCOMPARE(getHttpProxyUrl(c), QStringLiteral("https://gw.test/api/proxy/http"));
    // The whole target address is percent-encoded, including ":", "/", "?" and "=", so its own
    // query cannot run into the query of the proxy address.
    QCOMPARE(getWsProxyUrl(c, QStringLiteral("wss://a.b/c?d=1")), QStringLiteral("https://gw.test/api/proxy/ws?url=wss%3A%2F%2Fa.b%2Fc%3Fd%3D1"));
    // A space becomes %20 and not "+", and the only bare "&" is the one that separates the two
    // parameters.
    QCOMPARE(getWebAppGatewayUrl(c, QStringLiteral("https://s/"), QStringLiteral("a b")),
             QStringLiteral("https://gw.test/api/webapp?url=https%3A%2F%2Fs%2F&app_id=a%20b"));
    QCOMPARE(getWebAppGatewayUrlById(c, QStringLiteral("w&1")), QStringLiteral("https://gw.test/api/webapp?webapp_id=w%261"));
    QCOMPARE(getWebAppTicketUrl(c, QStringLiteral("https://s"), QStringLiteral("id")),
             QStringLiteral("https://gw.test/api/webapp/ticket?url=https%3A%2F%2Fs&app_id=id"));
    QCOMPARE(HVSYS_CONFIG().ACCOUNT_DATA_TYPE, QStringLiteral("halvion.sys.installed_apps"));
    // 5,242,880 is 5 * 1024 * 1024, which makes the quota 5 MiB.
    QCOMPARE(HVSYS_CONFIG().STORAGE_QUOTA_BYTES, 5242880);
  }
};

QTEST_GUILESS_MAIN(TestBundleSignature)
#include "test_bundle_signature.moc"
