/*
 * Sends a file's bytes to the homeserver in one POST and reports progress and outcome through
 * callbacks. UploadRunner::run builds the request and ties the reply to an UploadOperation, whose
 * cancel flag silences the callbacks. UploadStore wraps this for the interface: startUpload fills
 * the callbacks, which move its status and emit changed, and cancelUpload returns it to idle. The
 * size helpers at the middle of the code stand apart and just build display text.
 */
#include "features/media/upload.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "matrix/client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace hv::media {

void UploadOperation::cancel() {
  // The flag is set before the abort, since abort emits finished at once and that handler checks
  // it to stay silent.
  m_cancelled = true;
  if (m_reply)
    m_reply->abort();
}

class UploadRunner {
public:
  static QNetworkAccessManager &network() {
    static auto *nam = new QNetworkAccessManager();
    return *nam;
  }

  static UploadOperation *run(matrix::Client *client, const QByteArray &data, UploadOptions o) {
    // The client must not be null. It owns the operation, which is also the context of both
    // connections below, so no callback runs once the client is destroyed.
    auto *op = new UploadOperation(client);
    QString base = client->api()->baseUrl();
    // Trailing slashes go, so that the path appended next does not start with a double slash.
    while (base.endsWith(QLatin1Char('/')))
      base.chop(1);
    QUrl url(base + QStringLiteral("/_matrix/media/v3/upload"));
    if (!o.hideFilename && !o.name.isEmpty()) {
      // The name is encoded by hand so that its own separators survive: "a&b.png" becomes
      // filename=a%26b.png rather than two query items.
      url.setQuery(QStringLiteral("filename=") + QString::fromLatin1(QUrl::toPercentEncoding(o.name)), QUrl::StrictMode);
    }
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  o.type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : o.type.toUtf8());
    req.setRawHeader("Authorization", "Bearer " + client->api()->accessToken().toUtf8());
    // No transfer time-out: a large file on a slow line may take long; cancel ends it.
    QNetworkReply *reply = network().post(req, data);
    op->m_reply = reply;
    if (o.onOperation)
      o.onOperation(op);
    QObject::connect(reply, &QNetworkReply::uploadProgress, op, [op, cb = o.onProgress](qint64 sent, qint64 total) {
      // A total of 0 or -1 gives no usable fraction, so such reports are dropped.
      if (!op->isCancelled() && cb && total > 0)
        cb(sent, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, op, [op, reply, o]() {
      // Both deletions are scheduled ahead of the early returns, so each path is covered. They are
      // deferred because cancel may still be on the stack of these objects.
      reply->deleteLater();
      op->deleteLater();
      if (op->isCancelled())
        return;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QByteArray body = reply->readAll();
      // Without an HTTP answer the attribute is invalid and converts to 0, which separates network
      // failures from refusals by the server.
      if (status == 0) {
        if (o.onError)
          o.onError(Error::make(reply->errorString(), QStringLiteral("network")));
        return;
      }
      if (status < 200 || status > 299) {
        if (o.onError)
          o.onError(matrix::errorFromAnswer(status, body, reply->rawHeader("Retry-After")));
        return;
      }
      // Broken JSON, a missing field and a field of another type all end as an empty string here,
      // so one check handles them.
      const QString mxc = QJsonDocument::fromJson(body).object().value(QLatin1String("content_uri")).toString();
      if (mxc.isEmpty()) {
        if (o.onError)
          o.onError(Error::make(QStringLiteral("Upload failed - no MXC URL returned"), QStringLiteral("no_content_uri")));
        return;
      }
      if (o.onSuccess)
        o.onSuccess(mxc);
    });
    return op;
  }
};

UploadOperation *uploadContent(matrix::Client *client, const QByteArray &data, UploadOptions options) {
  return UploadRunner::run(client, data, std::move(options));
}

// Steps are 1024, with one decimal below 10 and none from there on: 1536 gives "1.5 KB", 2048
// gives "2 KB" after the ".0" is cut, and 13000 gives "13 KB".
QString formatFileSize(qint64 bytes) {
  if (bytes < 1024)
    return QStringLiteral("%1 B").arg(bytes);
  const char *units[] = {"KB", "MB", "GB", "TB"};
  double v = double(bytes) / 1024.0;
  int u = 0;
  // The limit on u keeps the index inside units; larger sizes stay in TB, as in "2048 TB".
  while (v >= 1024.0 && u < 3) {
    v /= 1024.0;
    ++u;
  }
  QString n = QString::number(v, 'f', v < 10 ? 1 : 0);
  if (n.endsWith(QLatin1String(".0")))
    n.chop(2);
  return n + QLatin1Char(' ') + QLatin1String(units[u]);
}

QString fileSizeExceededText(qint64 fileSize, qint64 maxSize) {
  return i18n::t(QStringLiteral("room_settings.file_size_exceeded"),
                 {{QStringLiteral("fileSize"), formatFileSize(fileSize)}, {QStringLiteral("maxSize"), formatFileSize(maxSize)}});
}

UploadStore::UploadStore(matrix::Client *client, QByteArray data, QString fileName, QString mimeType, bool omitFileName,
                         QObject *parent)
    : QObject(parent), m_client(client), m_data(std::move(data)), m_name(std::move(fileName)), m_type(std::move(mimeType)),
      m_omitName(omitFileName) {}

QString UploadStore::statusName() const {
  switch (m_status) {
  case UploadStatus::Idle: return QStringLiteral("idle");
  case UploadStatus::Loading: return QStringLiteral("loading");
  case UploadStatus::Success: return QStringLiteral("success");
  case UploadStatus::Error: return QStringLiteral("error");
  }
  return {};
}

void UploadStore::startUpload() {
  if (!m_client || m_status == UploadStatus::Loading)
    return;
  // The operation belongs to the client and can outlive this store, so the callbacks hold a
  // guarded pointer and test it first.
  QPointer<UploadStore> self(this);
  UploadOptions o;
  o.name = m_name;
  o.type = m_type;
  o.hideFilename = m_omitName;
  // This runs inside uploadContent, so the status is already Loading when startUpload returns.
  o.onOperation = [self](UploadOperation *op) {
    if (!self)
      return op->cancel();
    self->m_op = op;
    self->m_status = UploadStatus::Loading;
    self->m_loaded = 0;
    self->m_total = self->m_data.size();
    self->m_error.clear();
    // An invalid timer lets the first report of this run through, even if an earlier run reported
    // moments ago. With reports at 0, 50 and 210 ms, the first and third get out.
    self->m_sinceProgress.invalidate();
    emit self->changed();
  };
  o.onProgress = [self](qint64 loaded, qint64 total) {
    if (!self || self->m_status != UploadStatus::Loading)
      return;
    // At most one report per interval; the first goes out at once.
    if (self->m_sinceProgress.isValid() && self->m_sinceProgress.elapsed() < PROGRESS_INTERVAL_MS)
      return;
    self->m_sinceProgress.start();
    self->m_loaded = loaded;
    self->m_total = total;
    emit self->changed();
  };
  o.onSuccess = [self](QString mxc) {
    if (!self)
      return;
    self->m_status = UploadStatus::Success;
    self->m_mxc = mxc;
    // The throttle may have swallowed the last report, so the count is brought up to the total
    // here.
    self->m_loaded = self->m_total;
    emit self->changed();
  };
  o.onError = [self](Error e) {
    if (!self)
      return;
    self->m_status = UploadStatus::Error;
    // An error without text gets a general message, so the error property is not empty in this
    // state.
    self->m_error = e.message.isEmpty() ? i18n::t(QStringLiteral("error.upload_failed")) : e.message;
    emit self->changed();
  };
  uploadContent(m_client, m_data, std::move(o));
}

void UploadStore::cancelUpload() {
  if (m_status != UploadStatus::Loading || !m_op)
    return;
  // A cancelled operation calls neither onSuccess nor onError, so the status has to be reset here.
  m_op->cancel();
  m_status = UploadStatus::Idle;
  m_loaded = 0;
  emit changed();
}

} // namespace hv::media
