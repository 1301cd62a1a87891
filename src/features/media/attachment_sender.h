// The composer's attachments: a batch of files uploaded and sent one after another, encrypted
// first in encrypted rooms, with the batch's progress and cancel.
#pragma once

#include "core/result.h"
#include "matrix/client.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>


namespace hv::media {

class UploadOperation;

struct AttachmentFile {
  QString name;
  QString mimeType; // empty: application/octet-stream
  QByteArray data;
};

// Reads a local file for sending; the MIME type from its content and name.
Result<AttachmentFile> readAttachmentFile(const QString &path);

// m.image / m.video / m.audio / m.file from the MIME type.
QString msgtypeForMime(const QString &mime);
// The message content for an uploaded file; `encryptedFile` (with url) replaces `url`.
QJsonObject attachmentContent(const AttachmentFile &file, const QString &mxc, const QJsonObject &encryptedFile);

class AttachmentSender : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uploadState READ uploadState NOTIFY changed)
  Q_PROPERTY(int uploadProgress READ uploadProgress NOTIFY changed)
  Q_PROPERTY(QString uploadError READ uploadError NOTIFY changed)
  Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
public:
  explicit AttachmentSender(QObject *parent = nullptr);

  void setClient(matrix::Client *client) { m_client = client; }
  void setRoomId(const QString &roomId) { m_roomId = roomId; }
  // m.upload.size of the media configuration; 0 when unknown.
  void setMaxUploadSize(qint64 bytes) { m_maxUploadSize = bytes; }
  qint64 maxUploadSize() const { return m_maxUploadSize; }

  QString uploadState() const { return m_state; }
  int uploadProgress() const { return m_progress; }
  QString uploadError() const { return m_error; }
  bool uploading() const { return m_state == QLatin1String("uploading"); }

  void uploadFiles(QList<AttachmentFile> files);
  Q_INVOKABLE void uploadPaths(const QList<QUrl> &localFiles);
  // Stops the running upload; the file that was uploading is not sent, nor any after it.
  Q_INVOKABLE void cancel();

signals:
  void changed();
  // One file's message was accepted by the server.
  void fileSent(const QString &eventId);
  void batchFinished(bool ok);

private:
  void next();
  void fail(const Error &e);
  void setProgress(int p);
  void sendContent(const QJsonObject &content);

  QPointer<matrix::Client> m_client;
  QString m_roomId;
  qint64 m_maxUploadSize = 0;
  QString m_state = QStringLiteral("idle");
  int m_progress = 0;
  QString m_error;
  QList<AttachmentFile> m_files;
  int m_index = 0;
  bool m_encrypted = false;
  QPointer<UploadOperation> m_op;
  QString m_waitingTxn;
  quint64 m_batch = 0;
};

} // namespace hv::media
