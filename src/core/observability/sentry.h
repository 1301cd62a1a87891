// Error reports to a Sentry-protocol endpoint. Off unless the build supplies a DSN (and is a
// production build outside the "development"/"test" environments). Every event and breadcrumb
// passes the scrubber before it is stored or sent; the user record never leaves.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace hv::observability {

struct SentryRuntimeConfig {
  QString dsn;
  QString environment = QStringLiteral("production");
  QString release;
  double tracesSampleRate = 0.1;
  bool enabled = false;
};

// The configuration from raw setting texts (trimmed; empty counts as absent). The sample rate is
// clamped to 0…1 and falls back to 0.1 when it is no number.
SentryRuntimeConfig makeRuntimeConfig(const QString &dsn, const QString &environment, const QString &release,
                                      const QString &tracesSampleRate, bool productionBuild);
// The configuration compiled into this build.
SentryRuntimeConfig buildRuntimeConfig();

// The parts of a DSN "scheme://publicKey@host[:port][/path]/projectId" that sending needs.
struct SentryDsn {
  QString publicKey;
  QString projectId;
  QUrl envelopeUrl; // scheme://host[:port][/path]/api/<projectId>/envelope/
};
// Refuses DSNs without key or project, and plain http except to this machine (loopback).
std::optional<SentryDsn> parseDsn(const QString &dsn);

// Starts reporting once per process; later calls and calls with reporting disabled do nothing.
// Returns whether reporting is on afterwards.
bool initSentry(const SentryRuntimeConfig &config = buildRuntimeConfig());
bool sentryInitialised();

// Reports an explicitly handled failure; nothing happens while reporting is not initialised.
void captureException(const QString &type, const QString &message, const QVariantMap &extra = {});
void captureException(const std::exception &error, const QVariantMap &extra = {});

// Sets the reporter's user to the hashed Matrix ID, or clears it with std::nullopt.
void setCorrelationUser(const std::optional<QString> &userId);

// Records a breadcrumb (after the breadcrumb filter) for the next reports.
void addBreadcrumb(const QString &category, const QString &message, const QVariantMap &data = {});

// The filters every event and breadcrumb passes. An empty result means "drop".
QVariantMap filterEvent(const QVariantMap &event);
std::optional<QVariantMap> filterBreadcrumb(const QVariantMap &breadcrumb);

// The envelope body for one event (header line, item header line, payload).
QByteArray buildEnvelope(const QVariantMap &event);

// Ends reporting and forgets the configuration, so that a test can initialise it again.
void shutdownSentryForTesting();

} // namespace hv::observability
