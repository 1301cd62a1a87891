/*
 * Takes an update from the manifest to a staged file, with the state string gating each step.
 * check() parses the manifest into m_entry and ends in "available", "up-to-date" or "error".
 * download() starts only from "available" and holds the reply in memory until finishDownload() has
 * verified the bytes and written them. Failures pass through fail(), and since they leave the
 * state at "error", check() has to run again before another download can start.
 */
#include "features/updates/update_service.h"

#include "core/client_config.h"
#include "core/http_client.h"
#include "core/i18n.h"
#include "core/logger.h"
#include "core/profile.h"
#include "features/updates/minisign.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>

namespace hv::updates {

namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("Updates"));
  return l;
}

QString text(const char *key, const QVariantMap &values = {}) { return i18n::t(QString::fromLatin1(key), values); }

// Addresses a download may come from: HTTPS, or plain HTTP on this machine (tests).
bool isAllowedDownload(const QUrl &url) {
  if (url.scheme() == QLatin1String("https"))
    return !url.host().isEmpty();
  const QString host = url.host();
  return url.scheme() == QLatin1String("http") &&
         (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

// A file name from the download address, reduced to characters that cannot leave the folder.
QString stagedFileName(const QUrl &url) {
  // Examples: "/dl/app 1.2.zip" becomes "app_1.2.zip", "/dl/.app" becomes "update.app", and a path
  // ending in a slash, which has no file name, becomes "update".
  QString name = QFileInfo(url.path()).fileName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
    name = QStringLiteral("update") + name;
  return name;
}

} // namespace

QString currentTarget() {
  // Qt's names differ from the manifest's in a few places: "winnt" with "arm64" becomes
  // "windows-aarch64". Names not listed here pass through unchanged.
  QString os = QSysInfo::kernelType();
  if (os == QLatin1String("winnt"))
    os = QStringLiteral("windows");
  QString arch = QSysInfo::currentCpuArchitecture();
  if (arch == QLatin1String("arm64"))
    arch = QStringLiteral("aarch64");
  else if (arch == QLatin1String("i386"))
    arch = QStringLiteral("i686");
  return os + QLatin1Char('-') + arch;
}

bool isNewerVersion(const QString &candidate, const QString &current) {
  const QStringList a = candidate.trimmed().split(QLatin1Char('.'));
  const QStringList b = current.trimmed().split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    // Parts compare as numbers, so "0.0.10" beats "0.0.9", and "1.2" equals "1.2.0". A part that
    // is not a number reads as 0, so a leading "v" would lose the first part; parseManifest()
    // strips it from the candidate.
    const qlonglong x = i < a.size() ? a[i].toLongLong() : 0;
    const qlonglong y = i < b.size() ? b[i].toLongLong() : 0;
    if (x != y)
      return x > y;
  }
  return false;
}

Result<ReleaseEntry> parseManifest(const QByteArray &json, const QString &target) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  const Error shape = Error::make(QStringLiteral("manifest of another shape"), QStringLiteral("updates.bad_manifest"));
  if (!doc.isObject())
    return shape;
  const QJsonObject root = doc.object();
  const QJsonValue version = root.value(QLatin1String("version"));
  const QJsonValue platforms = root.value(QLatin1String("platforms"));
  // One to four numeric parts with an optional "v". The version later names the staging folder, so
  // this form also keeps path separators and ".." out of that path.
  static const QRegularExpression versionForm(QStringLiteral("^v?\\d+(\\.\\d+){0,3}$"));
  if (!version.isString() || !versionForm.match(version.toString()).hasMatch() || !platforms.isObject())
    return shape;
  // Tested before the entry's shape, so that an unlisted platform gets its own message instead of
  // the one for a malformed manifest.
  if (!platforms.toObject().contains(target))
    return Error::make(QStringLiteral("no entry for ") + target, QStringLiteral("updates.no_target"));
  const QJsonValue entry = platforms.toObject().value(target);
  if (!entry.isObject())
    return shape;
  const QJsonValue url = entry.toObject().value(QLatin1String("url"));
  const QJsonValue signature = entry.toObject().value(QLatin1String("signature"));
  if (!url.isString() || !signature.isString())
    return shape;
  // The field holds the whole signature text in base64. Decoding it gives the four lines
  // verifyMinisign() expects, two of which are base64 in their own right.
  const auto sigText = QByteArray::fromBase64Encoding(signature.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const QUrl address(url.toString(), QUrl::StrictMode);
  if (!sigText || !address.isValid() || !isAllowedDownload(address))
    return shape;
  ReleaseEntry out;
  out.version = version.toString().startsWith(QLatin1Char('v')) ? version.toString().mid(1) : version.toString();
  out.notes = root.value(QLatin1String("notes")).toString();
  out.url = address;
  out.signature = *sigText;
  return out;
}

UpdateOptions UpdateOptions::fromBuild() {
  UpdateOptions o;
  o.endpoint = QUrl(QStringLiteral(HV_BUILD_UPDATE_ENDPOINT));
#ifndef HV_PRODUCTION
  // Development and test builds may read another manifest (a local release server); the key
  // stays the build's.
  if (qEnvironmentVariableIsSet("HALVION_UPDATE_ENDPOINT"))
    o.endpoint = QUrl(qEnvironmentVariable("HALVION_UPDATE_ENDPOINT"));
#endif
  o.publicKey = QByteArrayLiteral(HV_BUILD_UPDATE_PUBLIC_KEY);
  o.target = currentTarget();
  o.currentVersion = APP_CONFIG.version;
  o.stagingDirectory = Profile::path(QStringLiteral("updates"));
  return o;
}

UpdateService::UpdateService(QObject *parent) : UpdateService(UpdateOptions::fromBuild(), parent) {}

UpdateService::UpdateService(UpdateOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

UpdateService::~UpdateService() {
  // The guarded pointer turns null once the reply is deleted, so only a reply that still exists is
  // aborted.
  if (m_reply)
    m_reply->abort();
}

void UpdateService::setState(const QString &state) {
  m_state = state;
  emit changed();
}

void UpdateService::fail(const QString &message) {
  logger().warn(QStringLiteral("Update refused: ") + message);
  // The text is stored before the state changes, so that whoever handles changed() reads the new
  // reason along with "error".
  m_error = message;
  setState(QStringLiteral("error"));
}

void UpdateService::check() {
  // Besides preventing a second request, this protects a running download: the reset of m_entry
  // below would take away the entry finishDownload() reads.
  if (m_state == QLatin1String("checking") || m_state == QLatin1String("downloading"))
    return;
  m_error.clear();
  m_entry.reset();
  setState(QStringLiteral("checking"));
  HttpRequestOptions request;
  HttpClient::instance().getBytes(m_options.endpoint, request, this, [this](Result<QByteArray> r) {
    if (!r) {
      fail(text("updates.check_failed", {{QStringLiteral("reason"), r.error().message}}));
      return;
    }
    Result<ReleaseEntry> entry = parseManifest(r.value(), m_options.target);
    if (!entry) {
      // The error's code is itself the catalogue key, so one call words each parse failure.
      fail(i18n::t(entry.error().code, {{QStringLiteral("target"), m_options.target}}));
      return;
    }
    m_entry = entry.value();
    // An equal or older release counts as up to date. m_entry stays set in that case too, so
    // availableVersion() then returns the manifest's version.
    setState(isNewerVersion(m_entry->version, m_options.currentVersion) ? QStringLiteral("available")
                                                                         : QStringLiteral("up-to-date"));
  });
}

void UpdateService::download() {
  if (m_state != QLatin1String("available") || !m_entry)
    return;
  m_error.clear();
  m_received = 0;
  m_total = 0;
  emit progressChanged();
  setState(QStringLiteral("downloading"));
  QNetworkRequest request(m_entry->url);
  // Redirects are followed, except from HTTPS down to plain HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Milliseconds without any data moving, not a limit on the whole download: a slow transfer may
  // run longer than a minute.
  request.setTransferTimeout(60000);
  m_reply = HttpClient::instance().network()->get(request);
  QNetworkReply *reply = m_reply;
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
    m_received = received;
    // Qt reports -1 while the size is unknown; it is shown as 0.
    m_total = std::max<qint64>(total, 0);
    emit progressChanged();
    // Stops as soon as either the announced size or the bytes so far pass the limit. Both counters
    // are stored beforehand because the finished handler reads them to tell this abort from other
    // failures.
    if (received > m_options.maxDownloadBytes || m_total > m_options.maxDownloadBytes)
      reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Comes before the error test: an aborted reply carries an error too, and would otherwise be
    // reported as a plain download failure.
    if (m_received > m_options.maxDownloadBytes || m_total > m_options.maxDownloadBytes) {
      fail(text("updates.too_large"));
      return;
    }
    // Integer division accepts 200 to 299 only: 404 / 100 is 4. A reply without an HTTP status
    // reads as 0 and is refused as well.
    if (reply->error() != QNetworkReply::NoError || status / 100 != 2) {
      fail(text("updates.download_failed", {{QStringLiteral("reason"), reply->errorString()}}));
      return;
    }
    finishDownload(reply->readAll());
  });
}

// Relies on m_entry being set: download() starts only with an entry, and check() returns early
// while the state is "downloading".
void UpdateService::finishDownload(const QByteArray &data) {
  const auto key = parseMinisignPublicKey(m_options.publicKey);
  if (!key) {
    fail(text("updates.no_key"));
    return;
  }
  // Each way out other than Valid returns before the disk is touched. A changed file and a changed
  // trusted comment share one message.
  switch (verifyMinisign(*key, m_entry->signature, data)) {
  case SignatureCheck::Valid:
    break;
  case SignatureCheck::Malformed:
    fail(text("updates.bad_signature"));
    return;
  case SignatureCheck::OtherKey:
    fail(text("updates.other_key"));
    return;
  case SignatureCheck::Mismatch:
  case SignatureCheck::CommentMismatch:
    fail(text("updates.mismatch"));
    return;
  }
  // Only now is anything written: a verified file, atomically, in its version's folder.
  const QString dir = QDir(m_options.stagingDirectory).filePath(m_entry->version);
  const QString path = QDir(dir).filePath(stagedFileName(m_entry->url));
  QSaveFile f(path);
  // The order matters. The folder must exist before the open, because QSaveFile writes a temporary
  // file beside the target, and commit() then moves it into place. If an earlier step fails,
  // commit() is not reached and the target keeps its old content.
  if (!QDir().mkpath(dir) || !f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
    fail(text("updates.stage_failed"));
    return;
  }
  // Set only here, so a later attempt that fails leaves the path of the file staged before.
  m_staged = path;
  setState(QStringLiteral("ready"));
}

} // namespace hv::updates
