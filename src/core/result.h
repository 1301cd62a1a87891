// Error value and Result<T> used by every asynchronous operation of the program.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace hv {

struct Error {
  QString message;
  // Matrix errcode ("M_FORBIDDEN") or a program code; empty when there is none.
  QString code;
  // HTTP status of the answer that failed; 0 for a network failure or a local error.
  int httpStatus = 0;
  // Matrix retry_after_ms when the server gave one.
  std::optional<qint64> retryAfterMs;

  static Error make(QString message, QString code = {}, int status = 0) {
    Error e;
    e.message = std::move(message);
    e.code = std::move(code);
    e.httpStatus = status;
    return e;
  }
};

template <typename T> class Result {
public:
  Result(T value) : m_v(std::move(value)) {}
  Result(Error error) : m_v(std::move(error)) {}
  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T &value() const & { return std::get<0>(m_v); }
  T &value() & { return std::get<0>(m_v); }
  T &&value() && { return std::get<0>(std::move(m_v)); }
  const Error &error() const { return std::get<1>(m_v); }

private:
  std::variant<T, Error> m_v;
};

struct Unit {};

} // namespace hv
