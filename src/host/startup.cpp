/*
 * Runs the start-up sequence and turns its outcomes into signals for the views. begin() checks the
 * database support and then loads the configuration through m_config, whose callback publishes the
 * result and emits configChanged() for each state it is given. Once the messenger surface is
 * active, QML warnings are filtered by isViewBuildFailure(), and the first real failure ends in
 * imFailed(). Failures of these steps are logged and captured through reportStartupFailure().
 */
#include "host/startup.h"

#include "core/client_config.h"
#include "core/feature_check.h"
#include "core/logger.h"
#include "core/observability/sentry.h"
#include "features/richtext/permalink.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QTimer>

namespace hv::host {
namespace {
const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Startup"));
  return l;
}
} // namespace

void reportStartupFailure(const QString &where, const QString &message) {
  logger().error(where + QStringLiteral(": ") + message);
  observability::captureException(where, message);
}

Startup::Startup(QString configOverride, QObject *parent)
    : QObject(parent), m_override(std::move(configOverride)), m_config([this](const AsyncState<ClientConfig> &s) {
        if (s.status == AsyncStatus::Success) {
          // The configuration is provided before the flag and the signal, so a listener that sees
          // configReady can already read it. Other states, errors included, only emit the signal
          // and leave the flag alone.
          provideClientConfig(*s.data);
          m_configReady = true;
        }
        emit configChanged();
      }) {}

void Startup::begin() {
  // Permalinks of our own link redirector are recognised like matrix.to links from the first
  // message on; the base is a setting of the build, not of config.json.
  richtext::setOwnLinkHost(getMatrixLinkBase());
  m_featureOk = checkIndexedDBSupport();
  if (!m_featureOk) {
    reportStartupFailure(QStringLiteral("feature check"), QStringLiteral("cannot create a database in the profile"));
    emit featureCheckChanged();
  }
  loadConfig();
}

void Startup::loadConfig() {
  // Resolved again on each load, so a retry uses the source path that applies at that moment.
  const QString path = clientConfigSourcePath(m_override);
  QPointer<Startup> self(this);
  m_config.run([path, self](AsyncRunner<ClientConfig>::Done done) {
    // With self as the timer's context, the load is dropped if this object is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, self, [path, done]() { done(loadClientConfigFile(path)); });
  });
}

QString Startup::configError() const {
  const auto &s = m_config.state();
  return s.error ? s.error->message : QString();
}

QStringList Startup::signInServers() const {
  const auto c = useClientConfig();
  return clientSignInServers(c ? c.value() : ClientConfig{});
}

void Startup::retryConfig() {
  // Also true after continueWithoutConfig(), so a retry cannot start once the user has gone on
  // with the default configuration.
  if (m_configReady)
    return;
  loadConfig();
}

void Startup::continueWithoutConfig() {
  if (m_configReady)
    return;
  provideClientConfig(ClientConfig{});
  m_configReady = true;
  emit configChanged();
}

void Startup::reportImFailure(const QString &message) {
  reportStartupFailure(QStringLiteral("ImErrorBoundary"), message);
  emit imFailed(message);
}

// The image and transfer exclusions must be tested before the markers: a text starting with "QML
// Image" that also contains "No such file or directory" gives false. The pattern covers texts with
// a name in the middle, such as "Type ChatView unavailable".
bool isViewBuildFailure(const QQmlError &error) {
  static const char *const markers[] = {
      "is not a type",       "is not installed",      "No such file or directory",     "Syntax error",
      "Expected token",      "Unexpected token",      "Cannot assign to non-existent", "Invalid property assignment",
      "Non-existent attached object", "Cannot load library",
  };
  static const QRegularExpression typeUnavailable(QStringLiteral("\\bType \\S+ unavailable"));
  const QString d = error.description();
  // Images and media report their own load failures; the view itself stands.
  if (d.startsWith(QLatin1String("QML Image")) || d.contains(QLatin1String("Error transferring")))
    return false;
  for (const char *m : markers)
    if (d.contains(QLatin1String(m)))
      return true;
  return typeUnavailable.match(d).hasMatch();
}

void Startup::setImSurfaceActive(bool active) {
  if (active == m_imActive)
    return;
  m_imActive = active;
  emit imSurfaceActiveChanged();
}

void Startup::watchQmlErrors(QQmlEngine &engine) {
  connect(&engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &errors) {
    if (!m_imActive)
      return;
    for (const QQmlError &e : errors)
      if (isViewBuildFailure(e)) {
        // One report per failure: the boundary replaces the surface, which ends the run.
        m_imActive = false;
        // The flag is already false here, so errors raised by handlers of these two signals stop
        // at the check above; the return below skips the rest of this batch.
        emit imSurfaceActiveChanged();
        reportImFailure(e.toString());
        return;
      }
  });
}

void Startup::logout() {
  if (!m_clearLoginData) {
    emit loggedOut();
    return;
  }
  QPointer<Startup> self(this);
  // The callback may run after this object is gone: the failure report needs no Startup and is
  // made regardless, while the signal is guarded by self.
  m_clearLoginData([self](bool ok, QString error) {
    if (!ok)
      reportStartupFailure(QStringLiteral("clearLoginData"), error);
    if (self)
      emit self->loggedOut();
  });
}

} // namespace hv::host
