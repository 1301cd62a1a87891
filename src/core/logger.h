// Console loggers: the plain logger (silent in production builds) and the levelled logger.
// Every line carries the "[Namespace]" prefix of the component that wrote it.
#pragma once

#include <QString>
#include <functional>

namespace hv::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3, None = 4 };

// Where finished lines go; stderr by default. Tests install a sink to read what was logged.
using Sink = std::function<void(Level, const QString &line)>;
void setSink(Sink sink);
void resetSink();
// Writes one finished line to the sink (both loggers end here).
void emitLine(Level level, const QString &line);

// Plain logger: every call prints in development builds and does nothing in production.
class PlainLogger {
public:
  explicit PlainLogger(QString ns) : m_prefix(QLatin1Char('[') + ns + QLatin1Char(']')) {}
  void debug(const QString &msg) const { write(Level::Debug, msg); }
  void info(const QString &msg) const { write(Level::Info, msg); }
  void warn(const QString &msg) const { write(Level::Warn, msg); }
  void error(const QString &msg) const { write(Level::Error, msg); }
  void group(const QString &label) const { write(Level::Info, QStringLiteral("▸ ") + label); }
  const QString &prefix() const { return m_prefix; }

private:
  void write(Level level, const QString &msg) const;
  QString m_prefix;
};

PlainLogger createLogger(const QString &ns);
bool plainLoggerEnabled();

// Levelled logger: a call prints when its level is at or above the current level. The initial
// level is Debug in development builds and Warn in production builds.
namespace levelled {
void setLevel(Level level);
Level getLevel();

class Logger {
public:
  explicit Logger(QString ns) : m_prefix(QLatin1Char('[') + ns + QLatin1Char(']')) {}
  void debug(const QString &msg) const { write(Level::Debug, msg); }
  void info(const QString &msg) const { write(Level::Info, msg); }
  void warn(const QString &msg) const { write(Level::Warn, msg); }
  void error(const QString &msg) const { write(Level::Error, msg); }

private:
  void write(Level level, const QString &msg) const;
  QString m_prefix;
};

Logger createLogger(const QString &ns);
// Un-namespaced calls of the levelled logger.
void debug(const QString &msg);
void info(const QString &msg);
void warn(const QString &msg);
void error(const QString &msg);
} // namespace levelled

} // namespace hv::log
