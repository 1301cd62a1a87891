// Loading an app bundle: fetch it, fetch its signature and the catalogue's signing key at the
// same time, and hand it on only when digest and signature check out under a pinned key.
// Nothing of a bundle is evaluated here; the host evaluates only what this returns, which is
// the verified text with its UI-library imports pointed at the host's copy.
#pragma once

#include "core/http_client.h"
#include "core/result.h"
#include "features/apps/bundle_signature.h"
#include "features/apps/hvsys_config.h"
#include "features/apps/signing_keys.h"

#include <QObject>
#include <functional>

namespace hv::apps {

constexpr int BUNDLE_FETCH_TIMEOUT_MS = 10000;

struct VerifiedBundle {
  QString appId;
  QByteArray text; // exactly the bytes that verified
  // The verified text with its UI-library imports rewired to the host's shims: what the page
  // evaluates.
  QByteArray moduleText;
  bool verified = false;
  QString keyId;
};

class BundleLoader : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;
  using Done = std::function<void(Result<VerifiedBundle>)>;

  BundleLoader(HvSysConfig config, QHash<QString, QString> pinnedKeys, QObject *parent = nullptr);

  // `done` runs once, on this object's thread; failures carry the messages the runtime shows.
  void loadHVSysBundle(const QString &appId, const QString &bundleUrl, Done done);
  void setClock(Clock clock) { m_clock = std::move(clock); }
  const HvSysConfig &config() const { return m_config; }

private:
  struct Load;
  void fetchSignature(const std::shared_ptr<Load> &load);
  void fetchKey(const std::shared_ptr<Load> &load);
  void finishVerification(const std::shared_ptr<Load> &load);

  HvSysConfig m_config;
  QHash<QString, QString> m_pins;
  SigningKeyCache m_keyCache;
  Clock m_clock;
  HttpClient m_http;
};

} // namespace hv::apps
