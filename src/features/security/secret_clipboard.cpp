/*
 * Puts a secret on the clipboard and starts a one-shot timer that empties it if its text still has
 * the same SHA-256 digest.
 */
#include "features/security/secret_clipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QTimer>

namespace hv::security {

void copySecretToClipboard(const QString &secret, int clearAfterMs) {
  QClipboard *cb = QGuiApplication::clipboard();
  if (!cb || secret.isEmpty())
    return;
  cb->setText(secret);
  const QByteArray digest = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
  // With qApp as context, the callback does not run once the application object is gone.
  QTimer::singleShot(clearAfterMs, qApp, [digest] {
    QClipboard *board = QGuiApplication::clipboard();
    if (board && QCryptographicHash::hash(board->text().toUtf8(), QCryptographicHash::Sha256) == digest)
      board->clear();
  });
}

} // namespace hv::security
