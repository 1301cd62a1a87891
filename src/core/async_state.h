// The state of one asynchronous operation, and a runner that keeps only the newest request:
// an older request that finishes after a newer one started is failed with
// "AsyncCallbackHook: Request replaced!", and results after the owner is gone are dropped.
#pragma once

#include "core/result.h"

#include <functional>
#include <memory>
#include <optional>

namespace hv {

enum class AsyncStatus { Idle, Loading, Success, Error };

inline QString asyncStatusName(AsyncStatus s) {
  switch (s) {
  case AsyncStatus::Idle: return QStringLiteral("idle");
  case AsyncStatus::Loading: return QStringLiteral("loading");
  case AsyncStatus::Success: return QStringLiteral("success");
  case AsyncStatus::Error: return QStringLiteral("error");
  }
  return {};
}

inline constexpr const char *REQUEST_REPLACED_MESSAGE = "AsyncCallbackHook: Request replaced!";

template <typename T> struct AsyncState {
  AsyncStatus status = AsyncStatus::Idle;
  std::optional<T> data;     // with Success
  std::optional<Error> error; // with Error
};

template <typename T> class AsyncRunner {
public:
  using Done = std::function<void(Result<T>)>;
  // The operation calls its argument once with the result.
  using Operation = std::function<void(Done)>;
  using StateListener = std::function<void(const AsyncState<T> &)>;

  explicit AsyncRunner(StateListener onState = {}) : m_shared(std::make_shared<Shared>()) {
    m_shared->onState = std::move(onState);
  }
  ~AsyncRunner() { m_shared->alive = false; }
  AsyncRunner(const AsyncRunner &) = delete;
  AsyncRunner &operator=(const AsyncRunner &) = delete;

  const AsyncState<T> &state() const { return m_shared->state; }

  // Starts `op`. `callerDone` (optional) receives the result, or the replaced error when a newer
  // run started before this one finished.
  void run(Operation op, Done callerDone = {}) {
    const int id = ++m_shared->counter;
    m_shared->setState({AsyncStatus::Loading, std::nullopt, std::nullopt});
    std::weak_ptr<Shared> weak = m_shared;
    op([weak, id, callerDone = std::move(callerDone)](Result<T> result) {
      auto shared = weak.lock();
      if (!shared || !shared->alive)
        return;
      if (id != shared->counter) {
        if (callerDone)
          callerDone(Error::make(QString::fromLatin1(REQUEST_REPLACED_MESSAGE), QStringLiteral("replaced")));
        return;
      }
      if (result.ok())
        shared->setState({AsyncStatus::Success, result.value(), std::nullopt});
      else
        shared->setState({AsyncStatus::Error, std::nullopt, result.error()});
      if (callerDone)
        callerDone(std::move(result));
    });
  }

  // Back to idle; a request still running is treated as replaced.
  void reset() {
    ++m_shared->counter;
    m_shared->setState({});
  }

private:
  struct Shared {
    int counter = 0;
    bool alive = true;
    AsyncState<T> state;
    StateListener onState;
    void setState(AsyncState<T> s) {
      state = std::move(s);
      if (onState)
        onState(state);
    }
  };
  std::shared_ptr<Shared> m_shared;
};

} // namespace hv
