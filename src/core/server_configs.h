// Start-up probes of the homeserver: the spec versions (`specVersions`), the product's own
// capability endpoint (`getHvCoreCapabilities`) and the HomeserverProfile rules built on them.
#pragma once

#include "core/async_state.h"
#include "core/result.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace hv {

struct SpecVersions {
  QStringList versions;
  std::optional<QHash<QString, bool>> unstableFeatures;
};

inline constexpr const char *INVALID_HOMESERVER_MESSAGE =
    "Homeserver URL does not appear to be a valid Matrix homeserver";
inline constexpr const char *HV_CORE_CAPABILITIES_PATH = "/_matrix/client/unstable/halvion/capabilities";

// A JSON object whose `versions` is a list; anything else is INVALID_HOMESERVER_MESSAGE. A request
// that gets no answer at all fails with the catalogue's connection text instead (code "network"
// or "timeout"): an unreachable server is not an invalid one.
Result<SpecVersions> parseSpecVersions(const QByteArray &body);
void specVersions(const QString &baseUrl, QObject *context, std::function<void(Result<SpecVersions>)> done);

// Answer of the capability endpoint as the rules read it: status 0 for a network failure.
// nullopt means "none" (the server has no such endpoint or refused us).
Result<std::optional<QJsonObject>> interpretHvCoreCapabilities(int status, const QByteArray &body);
void getHvCoreCapabilities(const QString &baseUrl, QObject *context,
                           std::function<void(Result<std::optional<QJsonObject>>)> done);

struct HomeserverTurnProfile {
  bool available = false;
  QString providerMode = QStringLiteral("generic");
  bool productDefault = false;
};

struct HomeserverProfile {
  QString mode = QStringLiteral("generic_matrix"); // or "hv_core_native"
  bool supportsNativeArchive = false;
  bool supportsNativeFolders = false;
  bool supportsNativeApps = false;
  bool supportsNativeWebApps = false;
  bool supportsMutualRooms = false;
  HomeserverTurnProfile turn;
  std::optional<QJsonObject> nativeCapabilities;
};

// True when the payload comes from a product server: `namespace` "halvion" or `version` >= 2.
bool isTrustedNativePayload(const std::optional<QJsonObject> &payload);
HomeserverProfile buildHomeserverProfile(const std::optional<QJsonObject> &nativePayload,
                                         const std::optional<QHash<QString, bool>> &unstableFeatures);

struct ServerConfigs {
  std::optional<QJsonObject> capabilities;
  std::optional<QJsonObject> mediaConfig;
  std::optional<QJsonObject> nativeCapabilities;
  std::optional<HomeserverProfile> profile;
  // m.upload.size of the media configuration, when given.
  std::optional<qint64> maxUploadSize() const;
};

// Runs the three loads in parallel and answers once all have settled; a failed load leaves its
// field absent. `capabilities` and `mediaConfig` come from the client library (passed in).
using JsonLoad = std::function<void(QObject *context, std::function<void(Result<QJsonObject>)>)>;
void loadServerConfigs(const QString &baseUrl, const std::optional<QHash<QString, bool>> &unstableFeatures,
                       JsonLoad capabilities, JsonLoad mediaConfig, QObject *context,
                       std::function<void(ServerConfigs)> done);

// `SpecVersionsLoader`: runs specVersions whenever the base URL changes; views render by
// `status` and call retry() or ignore() on error (ignore yields an empty versions list).
class SpecVersionsLoader : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(QStringList versions READ versions NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
public:
  explicit SpecVersionsLoader(QObject *parent = nullptr);
  QString baseUrl() const { return m_baseUrl; }
  void setBaseUrl(const QString &url);
  QString status() const { return asyncStatusName(m_runner.state().status); }
  QString errorMessage() const;
  // "network" or "timeout" when the server gave no answer; else the failure's code.
  QString errorCode() const;
  QStringList versions() const;
  // Success, or an error the user chose to ignore: the content view can render.
  bool ready() const;
  const std::optional<SpecVersions> &result() const { return m_result; }
  Q_INVOKABLE void retry();
  Q_INVOKABLE void ignore();

signals:
  void baseUrlChanged();
  void changed();

private:
  QString m_baseUrl;
  bool m_ignored = false;
  std::optional<SpecVersions> m_result;
  AsyncRunner<SpecVersions> m_runner;
};

} // namespace hv
