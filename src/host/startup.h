// The window's start-up sequence as views see it: the feature check, the configuration load
// with its retry/continue choice, and the failure paths that go to the error reporter.
#pragma once

#include "core/async_state.h"
#include "core/client_config.h"

#include <QObject>
#include <functional>

class QQmlEngine;
class QQmlError;

namespace hv::host {

// The one place start-up failures leave the program: the error reporter (which scrubs first).
void reportStartupFailure(const QString &where, const QString &message);

// A QML error that means a view could not be built (unknown type, missing module or file,
// syntax error, assignment to a property that does not exist) rather than a passing warning.
bool isViewBuildFailure(const QQmlError &error);

class Startup : public QObject {
  Q_OBJECT
  // False only when the profile cannot hold a local database; final, nothing goes past it.
  Q_PROPERTY(bool featureCheckPassed READ featureCheckPassed NOTIFY featureCheckChanged)
  Q_PROPERTY(QString configStatus READ configStatus NOTIFY configChanged)
  Q_PROPERTY(QString configError READ configError NOTIFY configChanged)
  // The configuration is usable (loaded, or the user chose to continue without it).
  Q_PROPERTY(bool configReady READ configReady NOTIFY configChanged)
  Q_PROPERTY(QStringList signInServers READ signInServers NOTIFY configChanged)
  // The messenger surface is on screen (set by its error boundary): a view inside it that
  // fails to build while it runs fails the surface.
  Q_PROPERTY(bool imSurfaceActive READ imSurfaceActive WRITE setImSurfaceActive NOTIFY imSurfaceActiveChanged)

public:
  // `configOverride` is the --config file; empty picks the profile's or the shipped one.
  explicit Startup(QString configOverride, QObject *parent = nullptr);

  // Installs the own permalink host, runs the feature check and starts the configuration load
  // (results arrive on the event loop so the splash paints first).
  void begin();

  bool featureCheckPassed() const { return m_featureOk; }
  QString configStatus() const { return asyncStatusName(m_config.state().status); }
  QString configError() const;
  bool configReady() const { return m_configReady; }
  QStringList signInServers() const;

  Q_INVOKABLE void retryConfig();
  Q_INVOKABLE void continueWithoutConfig();

  // The messenger surface failed: report it and tell the boundary to replace the surface.
  Q_INVOKABLE void reportImFailure(const QString &message);
  bool imSurfaceActive() const { return m_imActive; }
  void setImSurfaceActive(bool active);
  // Follows the engine's QML errors for the boundary (views created later, by loaders,
  // delegates and popups, fail there rather than at the surface's creation).
  void watchQmlErrors(QQmlEngine &engine);
  // Local clearing of every login datum; installed by the session layer.
  void setClearLoginData(std::function<void(std::function<void(bool ok, QString error)>)> fn) {
    m_clearLoginData = std::move(fn);
  }
  // Runs it; `loggedOut` follows (also when clearing failed: the failure is reported).
  Q_INVOKABLE void logout();

signals:
  void featureCheckChanged();
  void configChanged();
  void loggedOut();
  void imFailed(const QString &message);
  void imSurfaceActiveChanged();

private:
  void loadConfig();
  QString m_override;
  bool m_featureOk = true;
  bool m_configReady = false;
  bool m_imActive = false;
  AsyncRunner<ClientConfig> m_config;
  std::function<void(std::function<void(bool, QString)>)> m_clearLoginData;
};

} // namespace hv::host
