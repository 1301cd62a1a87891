/*
 * Turns local files into Matrix room messages, one file at a time. uploadPaths reads the files and
 * hands them to uploadFiles, which checks them and starts a batch; next uploads the current file,
 * sendContent posts its message, and the server's acceptance moves m_index on and calls next
 * again. The first failure ends the batch through fail, while messages already sent stay sent.
 * m_batch numbers the batches: fail and cancel raise it, so progress, success, error and send
 * callbacks holding an older number do nothing.
 */
#include "features/media/attachment_sender.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "features/media/encrypted_file.h"
#include "features/media/upload.h"
#include "matrix/client.h"
#include "session/client/matrix_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <cmath>

namespace hv::media {

namespace {
auto &log() {
  static auto l = hv::log::createLogger(QStringLiteral("Upload"));
  return l;
}
} // namespace

Result<AttachmentFile> readAttachmentFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return Error::make(f.errorString(), QStringLiteral("file"));
  AttachmentFile out;
  out.name = QFileInfo(path).fileName();
  out.data = f.readAll();
  // Needs the data read above, because the lookup weighs the content as well as the file name.
  out.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path, out.data).name();
  return out;
}

// The prefix includes the slash: "image/png" gives m.image, while "application/pdf" or an empty
// type falls through to m.file.
QString msgtypeForMime(const QString &mime) {
  if (mime.startsWith(QLatin1String("image/")))
    return QStringLiteral("m.image");
  if (mime.startsWith(QLatin1String("video/")))
    return QStringLiteral("m.video");
  if (mime.startsWith(QLatin1String("audio/")))
    return QStringLiteral("m.audio");
  return QStringLiteral("m.file");
}

// Takes the plain file even in an encrypted room, so the MIME type and size in info describe the
// original and not the uploaded ciphertext.
QJsonObject attachmentContent(const AttachmentFile &file, const QString &mxc, const QJsonObject &encryptedFile) {
  const QString mime = file.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : file.mimeType;
  QJsonObject info{{QStringLiteral("mimetype"), mime}, {QStringLiteral("size"), double(file.data.size())}};
  if (mime.startsWith(QLatin1String("image/"))) {
    QBuffer buf;
    buf.setData(file.data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    reader.setAutoTransform(true);
    // The reader reports the size without loading the whole picture. Data it cannot interpret
    // gives an invalid size, and the message then goes out without w and h.
    const QSize size = reader.size();
    if (size.isValid()) {
      info.insert(QStringLiteral("w"), size.width());
      info.insert(QStringLiteral("h"), size.height());
    }
  }
  QJsonObject content{{QStringLiteral("msgtype"), msgtypeForMime(mime)},
                      {QStringLiteral("body"), file.name},
                      {QStringLiteral("filename"), file.name},
                      {QStringLiteral("info"), info}};
  // A message carries either file or url, never both; an empty object here means the upload was
  // not encrypted.
  if (!encryptedFile.isEmpty())
    content.insert(QStringLiteral("file"), encryptedFile);
  else
    content.insert(QStringLiteral("url"), mxc);
  return content;
}

AttachmentSender::AttachmentSender(QObject *parent) : QObject(parent) {}

// Reads every file before the first upload starts, so one unreadable file fails the whole batch
// with nothing sent.
void AttachmentSender::uploadPaths(const QList<QUrl> &localFiles) {
  QList<AttachmentFile> files;
  // Refused by its size on disk before it is read: a huge file never goes into memory.
  if (m_maxUploadSize > 0 && !uploading())
    for (const QUrl &u : localFiles) {
      // A missing file reports size 0 and passes this check; it fails below when it is opened.
      const qint64 size = QFileInfo(u.toLocalFile()).size();
      if (size >= m_maxUploadSize) {
        fail(Error::make(fileSizeExceededText(size, m_maxUploadSize), QStringLiteral("too_large")));
        return;
      }
    }
  for (const QUrl &u : localFiles) {
    auto f = readAttachmentFile(u.toLocalFile());
    if (!f) {
      fail(f.error());
      return;
    }
    files << f.value();
  }
  uploadFiles(std::move(files));
}

void AttachmentSender::uploadFiles(QList<AttachmentFile> files) {
  // One batch at a time: a call made while another runs is dropped without a signal.
  if (!m_client || m_roomId.isEmpty() || files.isEmpty() || uploading())
    return;
  matrix::Room *room = m_client->room(m_roomId);
  if (!room)
    return;
  // The server's limit is known: refuse before a single byte leaves.
  if (m_maxUploadSize > 0)
    for (const AttachmentFile &f : files)
      if (f.data.size() >= m_maxUploadSize) {
        m_files.clear();
        fail(Error::make(fileSizeExceededText(f.data.size(), m_maxUploadSize), QStringLiteral("too_large")));
        return;
      }
  // The new number makes callbacks left over from an earlier batch stale before any state is reset
  // for this one.
  ++m_batch;
  m_files = std::move(files);
  m_index = 0;
  // Read once here, so all files of the batch are prepared the same way.
  m_encrypted = room->isEncrypted();
  m_state = QStringLiteral("uploading");
  m_error.clear();
  m_progress = 0;
  emit changed();
  next();
}

// Signals only on a real change, so network reports that round to the same percentage cause no
// updates.
void AttachmentSender::setProgress(int p) {
  if (p == m_progress)
    return;
  m_progress = p;
  emit changed();
}

void AttachmentSender::next() {
  const int n = int(m_files.size());
  if (m_index >= n) {
    m_files.clear();
    m_state = QStringLiteral("idle");
    m_progress = 0;
    emit changed();
    emit batchFinished(true);
    return;
  }
  // Files already done set the base: with 4 files and m_index 1 the bar starts at 25.
  setProgress(int(std::lround(double(m_index) / n * 100)));
  const AttachmentFile &file = m_files.at(m_index);
  auto prepared = prepareRoomUpload(file.data, file.mimeType, m_encrypted);
  if (!prepared) {
    fail(prepared.error());
    return;
  }
  const RoomUpload upload = prepared.value();
  const quint64 batch = m_batch;
  QPointer<AttachmentSender> self(this);
  UploadOptions o;
  o.name = file.name;
  o.type = upload.type;
  o.onOperation = [self](UploadOperation *op) {
    if (self)
      self->m_op = op;
  };
  o.onProgress = [self, batch, n](qint64 loaded, qint64 total) {
    if (!self || self->m_batch != batch)
      return;
    const double p = std::lround(double(loaded) / double(total) * 100);
    // Adds the current file's share to those done: m_index 1 of 4 at 50 % gives 1.5 / 4, which is
    // 37.5 and rounds to 38.
    self->setProgress(int(std::lround((self->m_index + p / 100.0) / n * 100)));
  };
  o.onSuccess = [self, batch, encInfo = upload.encryptedInfo](QString mxc) {
    if (!self || self->m_batch != batch)
      return;
    // In an unencrypted room encInfo is empty, encryptedFileWithUrl returns an empty object, and
    // attachmentContent therefore writes url.
    self->sendContent(attachmentContent(self->m_files.at(self->m_index), mxc, encryptedFileWithUrl(encInfo, mxc)));
  };
  o.onError = [self, batch](Error e) {
    if (self && self->m_batch == batch)
      self->fail(e);
  };
  uploadContent(m_client, upload.payload, std::move(o));
}

void AttachmentSender::sendContent(const QJsonObject &content) {
  if (!m_client)
    return fail(Error::make(i18n::t(QStringLiteral("error.upload_failed"))));
  const quint64 batch = m_batch;
  const QString roomId = m_roomId;
  QPointer<AttachmentSender> self(this);
  m_waitingTxn = m_client->sendEvent(roomId, QStringLiteral("m.room.message"), content,
                                     [self, batch](const matrix::SendOutcome &o) {
                                       // Acts only on the outcome of the transaction being waited
                                       // for, in the batch that sent it; cancel clears the id and
                                       // raises the number.
                                       if (!self || o.txnId != self->m_waitingTxn || batch != self->m_batch)
                                         return;
                                       self->m_waitingTxn.clear();
                                       if (!o.ok) {
                                         self->fail(Error::make(o.error));
                                         return;
                                       }
                                       emit self->fileSent(o.eventId);
                                       ++self->m_index;
                                       self->next();
                                     });
  // An empty transaction id is taken as a send that never started, so the batch fails here instead
  // of waiting for an outcome.
  if (m_waitingTxn.isEmpty()) {
    fail(Error::make(i18n::t(QStringLiteral("error.upload_failed"))));
  }
}

void AttachmentSender::fail(const Error &e) {
  log().error(QStringLiteral("File upload failed: ") + e.message);
  // Raised first, so callbacks of the failed batch find a different number and cannot report a
  // second time.
  ++m_batch;
  m_files.clear();
  m_state = QStringLiteral("error");
  // Server texts are not for users: the catalogue's, or the message without its web address.
  m_error = helpers::toFriendlyErrorMessage(e, i18n::t(QStringLiteral("error.upload_failed")));
  m_progress = 0;
  emit changed();
  emit batchFinished(false);
}

void AttachmentSender::cancel() {
  if (!uploading())
    return;
  // Must come before the operation is cancelled: an error callback set off by that is then stale
  // and does not turn the cancel into an upload error.
  ++m_batch;
  if (m_op)
    m_op->cancel();
  m_waitingTxn.clear();
  m_files.clear();
  m_state = QStringLiteral("idle");
  m_progress = 0;
  emit changed();
  emit batchFinished(false);
}

} // namespace hv::media
