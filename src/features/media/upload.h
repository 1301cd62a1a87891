// Uploads to the homeserver's media repository with progress and cancel, and the per-file
// upload store (`Upload`) that settings screens bind to.
#pragma once

#include "core/result.h"
#include "matrix/client.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkReply;


namespace hv::media {

// One running upload. `cancel` stops the transfer; no callback runs after it.
class UploadOperation : public QObject {
  Q_OBJECT
public:
  explicit UploadOperation(QObject *parent = nullptr) : QObject(parent) {}
  void cancel();
  bool isCancelled() const { return m_cancelled; }

private:
  friend class UploadRunner;
  QPointer<QNetworkReply> m_reply;
  bool m_cancelled = false;
};

struct UploadOptions {
  QString name;
  QString type; // empty: application/octet-stream
  bool hideFilename = false;
  std::function<void(UploadOperation *)> onOperation;
  std::function<void(qint64 loaded, qint64 total)> onProgress;
  std::function<void(QString mxc)> onSuccess;
  std::function<void(Error)> onError;
};

// POST /_matrix/media/v3/upload with the client's current token. Callbacks run on the
// interface thread; exactly one of onSuccess/onError unless cancelled.
UploadOperation *uploadContent(matrix::Client *client, const QByteArray &data, UploadOptions options);

// "12.5 MB" and the like.
QString formatFileSize(qint64 bytes);
// The text shown instead of uploading when the file is at least `maxSize` bytes.
QString fileSizeExceededText(qint64 fileSize, qint64 maxSize);

enum class UploadStatus { Idle, Loading, Success, Error };

// One file's upload: idle → loading → success (mxc) or error (message).
class UploadStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(qint64 loaded READ loaded NOTIFY changed)
  Q_PROPERTY(qint64 total READ total NOTIFY changed)
  Q_PROPERTY(QString mxc READ mxc NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString fileName READ fileName CONSTANT)
public:
  static constexpr int PROGRESS_INTERVAL_MS = 200;

  UploadStore(matrix::Client *client, QByteArray data, QString fileName, QString mimeType, bool omitFileName = false,
              QObject *parent = nullptr);

  UploadStatus status() const { return m_status; }
  QString statusName() const;
  qint64 loaded() const { return m_loaded; }
  qint64 total() const { return m_total; }
  QString mxc() const { return m_mxc; }
  QString error() const { return m_error; }
  QString fileName() const { return m_name; }
  qint64 fileSize() const { return m_data.size(); }

  Q_INVOKABLE void startUpload();
  Q_INVOKABLE void cancelUpload();

signals:
  void changed();

private:
  QPointer<matrix::Client> m_client;
  QByteArray m_data;
  QString m_name;
  QString m_type;
  bool m_omitName;
  UploadStatus m_status = UploadStatus::Idle;
  qint64 m_loaded = 0;
  qint64 m_total = 0;
  QString m_mxc;
  QString m_error;
  QPointer<UploadOperation> m_op;
  QElapsedTimer m_sinceProgress;
};

} // namespace hv::media
