/*
 * Builds error events and hands them to one reporter object that filters them and posts them as
 * envelopes. initSentry decides once whether that object exists; without it the reporting calls do
 * nothing. Events and breadcrumbs are put together on the calling thread, then onReporter moves
 * them to the reporter's thread, where the breadcrumb list and the user are kept. A captured event
 * picks up the stored breadcrumbs, goes through filterEvent and buildEnvelope, and is posted once,
 * without a retry. The reporter is destroyed together with the application object, which ends
 * reporting.
 */
#include "core/observability/sentry.h"

#include "core/logger.h"
#include "core/observability/scrub.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <memory>

#ifndef HV_BUILD_SENTRY_DSN
#define HV_BUILD_SENTRY_DSN ""
#endif
#ifndef HV_BUILD_SENTRY_ENVIRONMENT
#define HV_BUILD_SENTRY_ENVIRONMENT ""
#endif
#ifndef HV_BUILD_SENTRY_RELEASE
#define HV_BUILD_SENTRY_RELEASE ""
#endif
#ifndef HV_BUILD_SENTRY_TRACES_SAMPLE_RATE
#define HV_BUILD_SENTRY_TRACES_SAMPLE_RATE ""
#endif

namespace hv::observability {

namespace {

constexpr int MAX_BREADCRUMBS = 100;

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("ErrorReporter"));
  return l;
}

QString clientName() {
#ifdef HALVION_VERSION
  return QStringLiteral("halvion/") + QStringLiteral(HALVION_VERSION);
#else
  return QStringLiteral("halvion");
#endif
}

QString isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// The reporter lives on the thread that initialised it (the interface thread).
class Reporter : public QObject {
public:
  Reporter(SentryRuntimeConfig config, SentryDsn dsn) : m_config(std::move(config)), m_dsn(std::move(dsn)) {}

  // Breadcrumbs stay in the list after a report, so consecutive reports repeat them. The user is
  // attached here, but filterEvent takes the "user" entry out again before send sees the event.
  void capture(QVariantMap event) {
    event.insert(QStringLiteral("breadcrumbs"), m_breadcrumbs);
    if (!m_user.isEmpty())
      event.insert(QStringLiteral("user"), m_user);
    send(filterEvent(event));
  }

  void send(const QVariantMap &event) {
    QNetworkRequest request(m_dsn.envelopeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", QStringLiteral("Sentry sentry_version=7, sentry_key=%1, sentry_client=%2")
                                              .arg(m_dsn.publicKey, clientName())
                                              .toUtf8());
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network.post(request, buildEnvelope(event));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
      // Only the status is logged: the request carries nothing worth repeating on the console.
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      // Without any HTTP answer the attribute is missing and status is 0, so a network failure or
      // a timeout is logged as HTTP 0.
      if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
        logger().warn(QStringLiteral("Report not accepted (HTTP %1)").arg(status));
      reply->deleteLater();
    });
  }

  void breadcrumb(const QVariantMap &crumb) {
    const auto kept = filterBreadcrumb(crumb);
    if (!kept)
      return;
    m_breadcrumbs.append(*kept);
    // When the 101st breadcrumb arrives the oldest is dropped, so a report carries the latest 100.
    while (m_breadcrumbs.size() > MAX_BREADCRUMBS)
      m_breadcrumbs.removeFirst();
  }

  void setUser(const std::optional<QString> &userId) {
    if (userId && !userId->isEmpty())
      m_user = QVariantMap{{QStringLiteral("id"), hashId(*userId)}};
    else
      m_user.clear();
  }

  const SentryRuntimeConfig &config() const { return m_config; }

private:
  SentryRuntimeConfig m_config;
  SentryDsn m_dsn;
  QNetworkAccessManager m_network;
  QVariantList m_breadcrumbs;
  QVariantMap m_user;
};

std::unique_ptr<Reporter> &reporterSlot() {
  static std::unique_ptr<Reporter> reporter;
  return reporter;
}
// Becomes true even when the first initSentry call turns reporting down: it says that a decision
// was made, not that reporting is on.
bool &initCalled() {
  static bool called = false;
  return called;
}

// Runs `fn` on the reporter's thread; reporting calls may come from any thread.
template <typename Fn> void onReporter(Fn fn) {
  Reporter *r = reporterSlot().get();
  if (!r)
    return;
  // On the reporter's own thread the call takes effect at once. From elsewhere it is queued, needs
  // that thread's event loop to run, and returns before anything has happened. Qt discards queued
  // calls whose receiver has been destroyed, so a call still waiting at that point never touches
  // r.
  if (QThread::currentThread() == r->thread())
    fn(*r);
  else
    QMetaObject::invokeMethod(r, [r, fn]() mutable { fn(*r); }, Qt::QueuedConnection);
}

QString trimmedSetting(const char *value) { return QString::fromUtf8(value).trimmed(); }

} // namespace

SentryRuntimeConfig makeRuntimeConfig(const QString &dsn, const QString &environment, const QString &release,
                                      const QString &tracesSampleRate, bool productionBuild) {
  SentryRuntimeConfig c;
  c.dsn = dsn.trimmed();
  if (!environment.trimmed().isEmpty())
    c.environment = environment.trimmed();
  c.release = release.trimmed();
  bool ok = false;
  // "nan" parses successfully, so it needs its own check to keep the default of 0.1. Other numbers
  // are clamped: "1.5" gives 1.0 and "-2" gives 0.0, while "abc" fails to parse and keeps 0.1.
  const double rate = tracesSampleRate.trimmed().toDouble(&ok);
  if (ok && !qIsNaN(rate))
    c.tracesSampleRate = qBound(0.0, rate, 1.0);
  c.enabled = !c.dsn.isEmpty() && productionBuild && c.environment != QLatin1String("development") &&
              c.environment != QLatin1String("test");
  return c;
}

SentryRuntimeConfig buildRuntimeConfig() {
#ifdef HV_PRODUCTION
  constexpr bool production = true;
#else
  constexpr bool production = false;
#endif
  return makeRuntimeConfig(trimmedSetting(HV_BUILD_SENTRY_DSN), trimmedSetting(HV_BUILD_SENTRY_ENVIRONMENT),
                           trimmedSetting(HV_BUILD_SENTRY_RELEASE), trimmedSetting(HV_BUILD_SENTRY_TRACES_SAMPLE_RATE),
                           production);
}

std::optional<SentryDsn> parseDsn(const QString &dsn) {
  const QUrl url(dsn, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty())
    return std::nullopt;
  const QString scheme = url.scheme().toLower();
  const QHostAddress address(url.host());
  const bool loopback = url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback))
    return std::nullopt;
  QString path = url.path();
  // For the path "/a/42" the split at the last slash gives project "42" and prefix "/a", so the
  // endpoint path becomes "/a/api/42/envelope/". A path ending in a slash has an empty last
  // segment and is refused.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString project = slash >= 0 ? path.mid(slash + 1) : QString();
  if (project.isEmpty())
    return std::nullopt;
  path = path.left(slash);
  SentryDsn out;
  out.publicKey = url.userName();
  out.projectId = project;
  // The endpoint is assembled from single parts so that user info, query and fragment of the DSN
  // do not end up in it. A DSN without a port yields -1, which setPort takes as "no port".
  QUrl endpoint;
  endpoint.setScheme(scheme);
  endpoint.setHost(url.host());
  endpoint.setPort(url.port());
  endpoint.setPath(path + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
  out.envelopeUrl = endpoint;
  return out;
}

bool initSentry(const SentryRuntimeConfig &config) {
  if (initCalled())
    return sentryInitialised();
  // Set before the checks, so a disabled configuration or an unusable DSN also uses up the one
  // attempt; later calls only return the current state.
  initCalled() = true;
  if (!config.enabled)
    return false;
  const auto dsn = parseDsn(config.dsn);
  if (!dsn) {
    logger().warn(QStringLiteral("Error reporting stays off: the configured endpoint is not usable"));
    return false;
  }
  reporterSlot() = std::make_unique<Reporter>(config, *dsn);
  // The network objects must go before the application object does.
  qAddPostRoutine([] { reporterSlot().reset(); });
  return true;
}

bool sentryInitialised() { return reporterSlot() != nullptr; }

void captureException(const QString &type, const QString &message, const QVariantMap &extra) {
  if (!sentryInitialised())
    return;
  // The id and timestamp are taken on the calling thread, so they describe the moment of the
  // failure even when delivery is queued. Id128 gives 32 hexadecimal digits without braces or
  // dashes.
  QVariantMap event{
      {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
      {QStringLiteral("timestamp"), isoNow()},
      {QStringLiteral("platform"), QStringLiteral("native")},
      {QStringLiteral("level"), QStringLiteral("error")},
      {QStringLiteral("logger"), QStringLiteral("halvion")},
      {QStringLiteral("environment"), reporterSlot()->config().environment},
      {QStringLiteral("exception"),
       QVariantMap{{QStringLiteral("values"),
                    QVariantList{QVariantMap{{QStringLiteral("type"), type.isEmpty() ? QStringLiteral("Error") : type},
                                             {QStringLiteral("value"), message},
                                             {QStringLiteral("mechanism"),
                                              QVariantMap{{QStringLiteral("type"), QStringLiteral("generic")},
                                                          {QStringLiteral("handled"), true}}}}}}}},
  };
  if (!reporterSlot()->config().release.isEmpty())
    event.insert(QStringLiteral("release"), reporterSlot()->config().release);
  if (!extra.isEmpty())
    event.insert(QStringLiteral("extra"), extra);
  onReporter([event](Reporter &r) mutable { r.capture(event); });
}

void captureException(const std::exception &error, const QVariantMap &extra) {
  captureException(QStringLiteral("std::exception"), QString::fromUtf8(error.what()), extra);
}

void setCorrelationUser(const std::optional<QString> &userId) {
  onReporter([userId](Reporter &r) { r.setUser(userId); });
}

void addBreadcrumb(const QString &category, const QString &message, const QVariantMap &data) {
  // The timestamp is in seconds with a fraction: 1500 ms becomes 1.5.
  QVariantMap crumb{{QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch() / 1000.0},
                    {QStringLiteral("category"), category},
                    {QStringLiteral("message"), message}};
  if (!data.isEmpty())
    crumb.insert(QStringLiteral("data"), data);
  onReporter([crumb](Reporter &r) { r.breadcrumb(crumb); });
}

QVariantMap filterEvent(const QVariantMap &event) {
  QVariantMap out = scrub(event).toMap();
  // Removed after scrubbing, so not even the hashed id from setUser is sent.
  out.remove(QStringLiteral("user"));
  return out;
}

std::optional<QVariantMap> filterBreadcrumb(const QVariantMap &breadcrumb) {
  const QString category = breadcrumb.value(QStringLiteral("category")).toString();
  // These categories are matched exactly and dropped whole; a crumb of another category is kept
  // with its contents scrubbed.
  if (category == QLatin1String("console") || category == QLatin1String("ui.input") ||
      category == QLatin1String("ui.click"))
    return std::nullopt;
  return scrub(breadcrumb).toMap();
}

// The three parts are separated by '\n', which works because compact JSON holds no raw line
// breaks; those inside texts are escaped. The length is counted in bytes of the UTF-8 payload, not
// in characters, so "é" adds 2. The envelope header repeats the event's own event_id, so the event
// passed in must carry one.
QByteArray buildEnvelope(const QVariantMap &event) {
  const QByteArray payload = QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact);
  QJsonObject header{{QStringLiteral("event_id"), event.value(QStringLiteral("event_id")).toString()},
                     {QStringLiteral("sent_at"), isoNow()},
                     {QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), clientName()}}}};
  QJsonObject item{{QStringLiteral("type"), QStringLiteral("event")},
                   {QStringLiteral("length"), payload.size()},
                   {QStringLiteral("content_type"), QStringLiteral("application/json")}};
  return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
         QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

// Destroying the reporter also drops its breadcrumbs and user. Clearing the flag is what lets the
// next initSentry get past its first check.
void shutdownSentryForTesting() {
  reporterSlot().reset();
  initCalled() = false;
}

} // namespace hv::observability
