/*
 * Supplies the crypto store's passphrase on a get-or-create basis over two injected storage
 * callbacks. The provider asks storage first and draws a new value when nothing usable comes back.
 * That value reaches the caller after the write has succeeded.
 */
#include "e2ee/store_passphrase.h"

#include <QByteArray>
#include <QPointer>
#include <QRandomGenerator>

namespace hv::e2ee {

QString generateStorePassphrase() {
  // The buffer is filled as whole quint32 words, so the byte count must stay a multiple of 4; 32
  // bytes make 8 words.
  QByteArray bytes(CRYPTO_STORE_PASSPHRASE_BYTES, Qt::Uninitialized);
  // QRandomGenerator::system() draws from the operating system's CSPRNG.
  QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                       reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
  return QString::fromLatin1(bytes.toBase64());
}

PassphraseProvider makeStorePassphraseProvider(SecureGet get, SecureSet set) {
  return [get = std::move(get), set = std::move(set)](QObject *context, std::function<void(Result<QString>)> done) {
    const QString name = QString::fromLatin1(CRYPTO_STORE_PASSPHRASE_ITEM);
    get(name, context, [name, set, context, done](std::optional<QString> stored) {
      // An empty stored string counts as absent and is replaced.
      if (stored && !stored->isEmpty()) {
        done(*stored);
        return;
      }
      const QString fresh = generateStorePassphrase();
      set(name, fresh, context, [fresh, done](Result<Unit> r) {
        if (!r.ok()) {
          done(Error::make(QStringLiteral("could not keep the crypto store passphrase: ") + r.error().message,
                           QStringLiteral("passphrase_unavailable")));
          return;
        }
        done(fresh);
      });
    });
  };
}

} // namespace hv::e2ee
