/*
 * Wraps the C interface of the encryption bridge: arguments go out as compact JSON, and answers
 * come back as text that parseAnswer turns into a Result. call() does this in one blocking step.
 * callAsync() hands the bridge a heap-allocated AsyncContext, and onAsyncAnswer posts the parsed
 * answer to the thread of the context object.
 */
#include "e2ee/crypto_bridge.h"

#include "halvion_crypto_bridge.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>

namespace hv::e2ee {
namespace {

// The text belongs to the bridge's allocator, so it is copied first and then given back through
// the bridge's own free function.
QByteArray takeString(char *s) {
  QByteArray out(s);
  hv_bridge_free_string(s);
  return out;
}

struct AsyncContext {
  QPointer<QObject> target;
  std::function<void(Result<QJsonValue>)> done;
};

extern "C" void onAsyncAnswer(void *raw, char *answer) {
  auto *ctx = static_cast<AsyncContext *>(raw);
  QByteArray text = takeString(answer);
  QObject *target = ctx->target.data();
  if (!target) {
    delete ctx;
    return;
  }
  // Queued, so `done` runs from the target's event loop and not inside the bridge's callback. The
  // target can go away while the call waits, hence the second check.
  QMetaObject::invokeMethod(
      target,
      [ctx, text = std::move(text)]() {
        if (ctx->target)
          ctx->done(CryptoBridge::parseAnswer(text));
        delete ctx;
      },
      Qt::QueuedConnection);
}

} // namespace

CryptoBridge::CryptoBridge() : m_bridge(hv_bridge_new()) {}

CryptoBridge::~CryptoBridge() {
  if (m_bridge)
    hv_bridge_free(m_bridge);
}

QJsonObject CryptoBridge::version() { return QJsonDocument::fromJson(takeString(hv_bridge_version())).object(); }

// The presence of "ok" decides, so {"ok": null} is a success with a null value. Text that is not a
// JSON object ends as "internal".
Result<QJsonValue> CryptoBridge::parseAnswer(const QByteArray &answer) {
  const QJsonObject obj = QJsonDocument::fromJson(answer).object();
  if (obj.contains(QLatin1String("ok")))
    return obj.value(QLatin1String("ok"));
  const QJsonObject err = obj.value(QLatin1String("error")).toObject();
  if (err.isEmpty())
    return Error::make(QStringLiteral("malformed answer from the crypto bridge"), QStringLiteral("internal"));
  return Error::make(err.value(QLatin1String("message")).toString(), err.value(QLatin1String("code")).toString());
}

Result<QJsonValue> CryptoBridge::call(const QString &method, const QJsonObject &args) const {
  if (!m_bridge)
    return Error::make(QStringLiteral("crypto bridge not available"), QStringLiteral("unavailable"));
  const QByteArray m = method.toUtf8();
  const QByteArray a = QJsonDocument(args).toJson(QJsonDocument::Compact);
  return parseAnswer(takeString(hv_bridge_call(m_bridge, m.constData(), a.constData())));
}

void CryptoBridge::callAsync(const QString &method, const QJsonObject &args, QObject *context,
                             std::function<void(Result<QJsonValue>)> done) const {
  // Without a bridge `done` runs before callAsync returns.
  if (!m_bridge) {
    done(Error::make(QStringLiteral("crypto bridge not available"), QStringLiteral("unavailable")));
    return;
  }
  auto *ctx = new AsyncContext{QPointer<QObject>(context), std::move(done)};
  const QByteArray m = method.toUtf8();
  const QByteArray a = QJsonDocument(args).toJson(QJsonDocument::Compact);
  hv_bridge_call_async(m_bridge, m.constData(), a.constData(), &onAsyncAnswer, ctx);
}

} // namespace hv::e2ee
