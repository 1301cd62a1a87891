// C++ side of the encryption bridge: method calls with JSON arguments, answered either
// blocking (from a worker thread) or asynchronously on the caller's thread.
#pragma once

#include "core/result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <functional>

struct HvBridge;

namespace hv::e2ee {

class CryptoBridge {
public:
  CryptoBridge();
  ~CryptoBridge();
  CryptoBridge(const CryptoBridge &) = delete;
  CryptoBridge &operator=(const CryptoBridge &) = delete;

  // {"version": "...", "crypto": "..."} of the linked bridge.
  static QJsonObject version();

  bool isValid() const { return m_bridge != nullptr; }

  // Blocks until the bridge answers; the error carries the bridge's code ("mismatched_account").
  Result<QJsonValue> call(const QString &method, const QJsonObject &args = {}) const;

  // Runs on the bridge's runtime; `done` is called on `context`'s thread, and not at all
  // when `context` is gone by then.
  void callAsync(const QString &method, const QJsonObject &args, QObject *context,
                 std::function<void(Result<QJsonValue>)> done) const;

  // Parses one answer text of the bridge.
  static Result<QJsonValue> parseAnswer(const QByteArray &answer);

private:
  HvBridge *m_bridge;
};

} // namespace hv::e2ee
