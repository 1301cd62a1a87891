/*
 * Downloads an app's bundle, checks its signature against a pinned key and hands it on with its UI
 * imports rewired. loadHVSysBundle() fetches the text first, then starts the signature and key
 * fetches side by side; both fill one shared Load, and whichever ends last runs
 * finishVerification(). Those two fetches don't report failure to the caller: they leave their
 * field empty, which the final step treats as unsigned. The caller's done runs at most once, with
 * the bundle or an Error.
 */
#include "features/apps/bundle_loader.h"

#include "core/logger.h"
#include "features/apps/bundle_imports.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <utility>

namespace hv::apps {

namespace {
const hv::log::levelled::Logger &security() {
  static const auto logger = hv::log::levelled::createLogger(QStringLiteral("RU Zav Security"));
  return logger;
}
const QString NOT_SIGNED = QStringLiteral("Bundle is not signed and unsigned bundles are not allowed");
const QString TAMPERED = QStringLiteral("Invalid bundle signature - bundle may have been tampered with");

// A missing header gives an empty value, which then fails the JSON test just as a wrong type does.
QByteArray headerValue(const HttpResponse &r, const QByteArray &name) {
  for (const auto &[k, v] : r.headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0)
      return v;
  return {};
}
} // namespace

// Shared state of one verification, kept alive by the callbacks that hold it. pending counts the
// signature and key fetches still open; it is a plain int, so both must end on the same thread.
struct BundleLoader::Load {
  QString appId;
  QByteArray text;
  Done done;
  std::optional<BundleSignature> signature;
  std::optional<SigningKey> key;
  int pending = 2;
};

// The cache lifetime is read from m_config because config has been moved from by then; m_config
// has to be declared before m_keyCache for this to hold.
BundleLoader::BundleLoader(HvSysConfig config, QHash<QString, QString> pinnedKeys, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_pins(std::move(pinnedKeys)),
      m_keyCache(m_config.SECURITY.PUBLIC_KEY_CACHE_TTL), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_http(this) {}

void BundleLoader::loadHVSysBundle(const QString &appId, const QString &bundleUrl, Done done) {
  HttpRequestOptions options;
  options.acceptAnyStatus = true;
  // The abort timer below bounds the whole fetch; this only keeps the request from outliving it.
  options.timeoutMs = BUNDLE_FETCH_TIMEOUT_MS + 1000;
  // The timer and the HTTP callback race for settled, and the first to set it owns done. A late
  // reply must return before it touches the timer, which may be deleted by then.
  auto settled = std::make_shared<bool>(false);
  auto shared = std::make_shared<Done>(std::move(done));
  auto *timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [settled, shared, timer]() {
    timer->deleteLater();
    if (std::exchange(*settled, true))
      return;
    (*shared)(Error::make(QStringLiteral("Bundle fetch timeout - AppStore may be unavailable"), QStringLiteral("timeout")));
  });
  timer->start(BUNDLE_FETCH_TIMEOUT_MS);
  m_http.request(QUrl(bundleUrl), options, this, [this, appId, settled, shared, timer](Result<HttpResponse> r) {
    if (std::exchange(*settled, true))
      return;
    // Stopped here, so the timer covers the bundle download but not the signature and key fetches
    // that follow.
    timer->stop();
    timer->deleteLater();
    Done finish = std::move(*shared);
    if (!r.ok()) {
      if (r.error().code == QLatin1String("timeout"))
        return finish(Error::make(QStringLiteral("Bundle fetch timeout - AppStore may be unavailable"), QStringLiteral("timeout")));
      const QString why = r.error().message.isEmpty() ? QStringLiteral("Network error") : r.error().message;
      return finish(Error::make(QStringLiteral("Failed to fetch bundle: ") + why, QStringLiteral("network")));
    }
    if (r.value().status != 200)
      return finish(Error::make(QStringLiteral("Failed to fetch bundle: %1 %2").arg(r.value().status).arg(r.value().statusText),
                              QStringLiteral("http"), r.value().status));
    auto load = std::make_shared<Load>();
    load->appId = appId;
    load->text = r.value().body;
    load->done = std::move(finish);
    security().info(QStringLiteral("Verifying signature for %1...").arg(appId));
    fetchSignature(load);
    fetchKey(load);
  });
}

void BundleLoader::fetchSignature(const std::shared_ptr<Load> &load) {
  HttpRequestOptions options;
  options.acceptAnyStatus = true;
  m_http.request(QUrl(getSignatureUrl(m_config, load->appId)), options, this, [this, load](Result<HttpResponse> r) {
    if (r.ok() && r.value().status == 200 && headerValue(r.value(), "Content-Type").contains("application/json"))
      load->signature = BundleSignature::fromJson(r.value().body);
    // Has to run after a failure too: if one path skipped it, pending would stay above 0 and done
    // would never be called.
    if (--load->pending == 0)
      finishVerification(load);
  });
}

void BundleLoader::fetchKey(const std::shared_ptr<Load> &load) {
  // Keys enter the cache after the pin check below, so a hit isn't checked again. Failed lookups
  // aren't cached, and the next load asks once more.
  if (const auto cached = m_keyCache.get(m_clock())) {
    load->key = cached;
    if (--load->pending == 0)
      finishVerification(load);
    return;
  }
  HttpRequestOptions options;
  options.acceptAnyStatus = true;
  m_http.request(QUrl(getPublicKeyUrl(m_config)), options, this, [this, load](Result<HttpResponse> r) {
    if (!r.ok()) {
      security().warn(QStringLiteral("Failed to fetch public key"));
    } else if (r.value().status != 200) {
      security().warn(QStringLiteral("Public key endpoint not available"));
    } else if (!headerValue(r.value(), "Content-Type").contains("application/json")) {
      security().warn(QStringLiteral("Public key endpoint returned non-JSON"));
    } else {
      const QJsonObject o = QJsonDocument::fromJson(r.value().body).object();
      const SigningKey key{o.value(QStringLiteral("publicKey")).toString(), o.value(QStringLiteral("keyId")).toString()};
      if (key.publicKey.isEmpty() || key.keyId.isEmpty()) {
        security().warn(QStringLiteral("Public key payload missing fields"));
      } else if (!isPinnedKey(m_pins, key)) {
        // The service may only name a key this build already trusts.
        security().warn(QStringLiteral("Public key %1 is not pinned by this build").arg(key.keyId));
      } else {
        m_keyCache.put(key, m_clock());
        load->key = key;
      }
    }
    if (--load->pending == 0)
      finishVerification(load);
  });
}

void BundleLoader::finishVerification(const std::shared_ptr<Load> &load) {
  auto reject = [&](const QString &why) {
    security().error(QStringLiteral("Verification failed for %1: %2").arg(load->appId, why));
    load->done(Error::make(QStringLiteral("Security verification failed: ") + why, QStringLiteral("security")));
  };
  const auto &sig = load->signature;
  // A missing or unpinned key ends here as well, even if the signature itself arrived: with
  // nothing to check it against, the bundle counts as unsigned.
  if (!sig || sig->bundleHash.isEmpty() || sig->signature.isEmpty() || !load->key) {
    security().warn(QStringLiteral("No signature data available"));
    return reject(NOT_SIGNED);
  }
  // The app ID is compared too, or a valid signature made for one app's bundle could vouch for
  // that bundle under another app's ID.
  if (sig->appId != load->appId || !verifyBundleSignature(load->text, *sig, load->key->publicKey))
    return reject(TAMPERED);
  security().info(QStringLiteral("Bundle %1 verified successfully").arg(load->appId));
  security().info(QStringLiteral("Signed by: %1 at %2").arg(sig->keyId, sig->signedAt));
  // Rewiring works on the text that verified, never on anything fetched later.
  load->done(VerifiedBundle{load->appId, load->text, rewireUiImports(load->text), true, load->key->keyId});
}

} // namespace hv::apps
