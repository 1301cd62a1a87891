/*
 * Asks a homeserver what it supports and turns the answers into plain values. Fetching is kept
 * apart from interpreting: specVersions and getHvCoreCapabilities send the requests and pass the
 * answers to parseSpecVersions and interpretHvCoreCapabilities. loadServerConfigs waits for three
 * independent sources, then has buildHomeserverProfile combine the native payload with the
 * unstable features. SpecVersionsLoader wraps specVersions in an object with signals, whose
 * request can be repeated or, after an error, ignored.
 */
#include "core/server_configs.h"

#include "core/http_client.h"
#include "core/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <memory>

namespace hv {
namespace {

QString withoutTrailingSlashes(QString s) {
  while (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  return s;
}

// The text "true" or the number 1 does not count.
bool exactlyTrue(const QJsonValue &v) { return v.isBool() && v.toBool(); }

// A missing level yields an empty object, so an absent or misshapen feature reads as off.
bool featureEnabled(const QJsonObject &payload, const char *name) {
  return exactlyTrue(payload.value(QLatin1String("features")).toObject().value(QLatin1String(name)).toObject().value(
      QLatin1String("enabled")));
}

} // namespace

Result<SpecVersions> parseSpecVersions(const QByteArray &body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // The "versions" array alone decides whether this is a homeserver; an empty array is accepted,
  // and entries that are not texts are skipped below.
  if (!doc.isObject() || !doc.object().value(QLatin1String("versions")).isArray())
    return Error::make(QString::fromLatin1(INVALID_HOMESERVER_MESSAGE), QStringLiteral("invalid_homeserver"));
  SpecVersions out;
  for (const QJsonValue &v : doc.object().value(QLatin1String("versions")).toArray()) {
    if (v.isString())
      out.versions.append(v.toString());
  }
  const QJsonValue unstable = doc.object().value(QLatin1String("unstable_features"));
  if (unstable.isObject()) {
    QHash<QString, bool> features;
    const QJsonObject o = unstable.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
      features.insert(it.key(), exactlyTrue(it.value()));
    out.unstableFeatures = features;
  }
  return out;
}

void specVersions(const QString &baseUrl, QObject *context, std::function<void(Result<SpecVersions>)> done) {
  const QUrl url(withoutTrailingSlashes(baseUrl) + QStringLiteral("/_matrix/client/versions"));
  // A base URL without a scheme, including an empty one, stops here. done is then called before
  // specVersions returns, so callers must be ready for a synchronous answer.
  if (!url.isValid() || url.scheme().isEmpty()) {
    done(Error::make(QString::fromLatin1(INVALID_HOMESERVER_MESSAGE), QStringLiteral("invalid_homeserver")));
    return;
  }
  HttpClient::instance().request(url, {}, context, [done = std::move(done)](Result<HttpResponse> r) {
    if (!r) {
      Error e = r.error();
      // Status 0 alone is not enough: a local error with another code is reported as an invalid
      // homeserver, not as a network problem.
      const bool noAnswer = e.httpStatus == 0 && (e.code == QLatin1String("network") || e.code == QLatin1String("timeout"));
      // An answer that is not the versions document means the address is not a homeserver.
      e.message = noAnswer ? i18n::t(QStringLiteral("errors.network")) : QString::fromLatin1(INVALID_HOMESERVER_MESSAGE);
      if (!noAnswer)
        e.code = QStringLiteral("invalid_homeserver");
      done(e);
      return;
    }
    done(parseSpecVersions(r.value().body));
  });
}

Result<std::optional<QJsonObject>> interpretHvCoreCapabilities(int status, const QByteArray &body) {
  // These statuses are a successful "no native payload": the optional is empty and
  // buildHomeserverProfile falls back to the plain profile. Other statuses except 200, such as
  // 500, become errors.
  if (status == 0 || status == 404 || status == 401 || status == 403)
    return std::optional<QJsonObject>();
  if (status != 200)
    return Error::make(QStringLiteral("Failed to load HV Core native capabilities: HTTP %1").arg(status),
                       QStringLiteral("http"), status);
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject())
    return Error::make(QStringLiteral("Invalid HV Core native capabilities payload"), QStringLiteral("invalid_payload"),
                       status);
  return std::optional<QJsonObject>(doc.object());
}

void getHvCoreCapabilities(const QString &baseUrl, QObject *context,
                           std::function<void(Result<std::optional<QJsonObject>>)> done) {
  HttpRequestOptions opts;
  opts.useAccessToken = true;
  opts.acceptAnyStatus = true;
  HttpClient::instance().request(QUrl(withoutTrailingSlashes(baseUrl) + QString::fromLatin1(HV_CORE_CAPABILITIES_PATH)),
                                 opts, context, [done = std::move(done)](Result<HttpResponse> r) {
                                   // Any failed request is passed on as status 0, so an
                                   // unreachable server ends as an empty optional and not as an
                                   // Error.
                                   if (!r)
                                     done(interpretHvCoreCapabilities(0, {}));
                                   else
                                     done(interpretHvCoreCapabilities(r.value().status, r.value().body));
                                 });
}

// Either mark is enough: the namespace "halvion", or a numeric version of at least 2. A version
// sent as the text "2" does not qualify.
bool isTrustedNativePayload(const std::optional<QJsonObject> &payload) {
  if (!payload)
    return false;
  if (payload->value(QLatin1String("namespace")).toString() == QLatin1String("halvion"))
    return true;
  const QJsonValue version = payload->value(QLatin1String("version"));
  return version.isDouble() && version.toDouble() >= 2;
}

HomeserverProfile buildHomeserverProfile(const std::optional<QJsonObject> &nativePayload,
                                         const std::optional<QHash<QString, bool>> &unstableFeatures) {
  HomeserverProfile p;
  const bool trusted = isTrustedNativePayload(nativePayload);
  bool advertised = false;
  if (unstableFeatures) {
    for (const char *name : {"uk.half-shot.msc2666", "uk.half-shot.msc2666.mutual_rooms",
                             "uk.half-shot.msc2666.query_mutual_rooms"})
      advertised = advertised || unstableFeatures->value(QLatin1String(name), false);
  }
  // Without an accepted payload the other fields keep their defaults and only the unstable
  // features count.
  if (!trusted) {
    p.supportsMutualRooms = advertised;
    return p;
  }
  const QJsonObject &payload = *nativePayload;
  p.mode = QStringLiteral("hv_core_native");
  p.nativeCapabilities = payload;
  p.supportsNativeArchive = featureEnabled(payload, "archive");
  p.supportsNativeFolders = featureEnabled(payload, "folders");
  p.supportsNativeApps = featureEnabled(payload, "apps");
  p.supportsNativeWebApps = featureEnabled(payload, "webapps");
  const QJsonValue mutualEnabled = payload.value(QLatin1String("features"))
                                       .toObject()
                                       .value(QLatin1String("mutual_rooms"))
                                       .toObject()
                                       .value(QLatin1String("enabled"));
  // Unlike the features above, a missing setting does not switch mutual rooms off; only an
  // explicit false does. The server must still advertise one of the three unstable features, so
  // "enabled": true alone is not sufficient.
  const bool disabledByServer = mutualEnabled.isBool() && !mutualEnabled.toBool();
  p.supportsMutualRooms = advertised && !disabledByServer;
  const QJsonObject voip = payload.value(QLatin1String("voip")).toObject();
  p.turn.available = exactlyTrue(voip.value(QLatin1String("enabled")));
  if (voip.value(QLatin1String("provider_mode")).isString())
    p.turn.providerMode = voip.value(QLatin1String("provider_mode")).toString();
  p.turn.productDefault = exactlyTrue(voip.value(QLatin1String("product_default")));
  return p;
}

std::optional<qint64> ServerConfigs::maxUploadSize() const {
  if (!mediaConfig)
    return std::nullopt;
  const QJsonValue v = mediaConfig->value(QLatin1String("m.upload.size"));
  if (!v.isDouble())
    return std::nullopt;
  return static_cast<qint64>(v.toDouble());
}

void loadServerConfigs(const QString &baseUrl, const std::optional<QHash<QString, bool>> &unstableFeatures,
                       JsonLoad capabilities, JsonLoad mediaConfig, QObject *context,
                       std::function<void(ServerConfigs)> done) {
  struct Pending {
    ServerConfigs configs;
    std::optional<QJsonObject> native;
    std::optional<QHash<QString, bool>> unstable;
    // One for each source. Every branch below has to call settle exactly once, whether it
    // succeeded, failed or had no loader; with one call too few, done would never run.
    int left = 3;
    std::function<void(ServerConfigs)> done;
  };
  auto pending = std::make_shared<Pending>();
  pending->unstable = unstableFeatures;
  pending->done = std::move(done);
  auto settle = [pending]() {
    // With both loaders absent the count goes from 3 to 1 before the last request starts, and its
    // answer brings it to 0, so done runs with everything gathered.
    if (--pending->left > 0)
      return;
    pending->configs.profile = buildHomeserverProfile(pending->native, pending->unstable);
    if (isTrustedNativePayload(pending->native))
      pending->configs.nativeCapabilities = pending->native;
    pending->done(pending->configs);
  };
  if (capabilities)
    capabilities(context, [pending, settle](Result<QJsonObject> r) {
      // A failed load leaves its value unset and still counts as settled, so one failing source
      // does not spoil the others.
      if (r)
        pending->configs.capabilities = r.value();
      settle();
    });
  else
    settle();
  if (mediaConfig)
    mediaConfig(context, [pending, settle](Result<QJsonObject> r) {
      if (r)
        pending->configs.mediaConfig = r.value();
      settle();
    });
  else
    settle();
  getHvCoreCapabilities(baseUrl, context, [pending, settle](Result<std::optional<QJsonObject>> r) {
    if (r)
      pending->native = r.value();
    settle();
  });
}

SpecVersionsLoader::SpecVersionsLoader(QObject *parent)
    : QObject(parent), m_runner([this](const AsyncState<SpecVersions> &s) {
        // On an error m_result stays as retry left it, which is empty.
        if (s.status == AsyncStatus::Success)
          m_result = s.data;
        emit changed();
      }) {}

void SpecVersionsLoader::setBaseUrl(const QString &url) {
  if (url == m_baseUrl)
    return;
  m_baseUrl = url;
  emit baseUrlChanged();
  retry();
}

void SpecVersionsLoader::retry() {
  m_ignored = false;
  // Cleared first, so versions() does not go on returning the list of the previous address while
  // the new request runs.
  m_result.reset();
  const QString url = m_baseUrl;
  // Becomes null when the loader is destroyed, so the stored job holds no dangling pointer.
  QPointer<QObject> self(this);
  m_runner.run([url, self](AsyncRunner<SpecVersions>::Done done) { specVersions(url, self, std::move(done)); });
}

void SpecVersionsLoader::ignore() {
  if (m_runner.state().status != AsyncStatus::Error)
    return;
  // The runner stays in its Error state, so errorMessage and errorCode still answer. This flag is
  // what makes ready() true, with an empty version list, until the next retry.
  m_ignored = true;
  m_result = SpecVersions{};
  emit changed();
}

QString SpecVersionsLoader::errorMessage() const {
  const auto &s = m_runner.state();
  return s.error ? s.error->message : QString();
}

QString SpecVersionsLoader::errorCode() const {
  const auto &s = m_runner.state();
  return s.error ? s.error->code : QString();
}

QStringList SpecVersionsLoader::versions() const { return m_result ? m_result->versions : QStringList(); }

bool SpecVersionsLoader::ready() const {
  return m_runner.state().status == AsyncStatus::Success || m_ignored;
}

} // namespace hv
