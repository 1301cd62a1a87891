/*
 * Sends the lines of both loggers through emitLine to the installed sink, or to stderr without
 * one. The plain logger is switched off at compile time by HV_PRODUCTION; the levelled one
 * compares each line with g_level at run time, and setLevel does not affect the plain one. One
 * mutex guards the sink, so lines from several threads do not mix.
 */
#include "core/logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace hv::log {
namespace {

std::mutex g_sinkMutex;
Sink g_sink;

#ifdef HV_PRODUCTION
constexpr bool kProduction = true;
#else
constexpr bool kProduction = false;
#endif

std::atomic<int> g_level{static_cast<int>(kProduction ? Level::Warn : Level::Debug)};

const char *levelName(Level level) {
  switch (level) {
  case Level::Debug: return "debug";
  case Level::Info: return "info";
  case Level::Warn: return "warn";
  case Level::Error: return "error";
  case Level::None: break;
  }
  return "";
}

} // namespace

void setSink(Sink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void resetSink() { setSink({}); }

void emitLine(Level level, const QString &line) {
  // Held while the sink runs, so a sink must not log or replace itself: the mutex is not
  // recursive.
  std::lock_guard lock(g_sinkMutex);
  if (g_sink) {
    g_sink(level, line);
    return;
  }
  const QByteArray text = line.toUtf8();
  std::fprintf(stderr, "%s %s\n", levelName(level), text.constData());
}

bool plainLoggerEnabled() { return !kProduction; }

void PlainLogger::write(Level level, const QString &msg) const {
  if (kProduction)
    return;
  emitLine(level, m_prefix + QLatin1Char(' ') + msg);
}

PlainLogger createLogger(const QString &ns) { return PlainLogger(ns); }

namespace levelled {

void setLevel(Level level) { g_level.store(static_cast<int>(level)); }
Level getLevel() { return static_cast<Level>(g_level.load()); }

static void writeAt(Level level, const QString &line) {
  // None has the highest number and would pass every threshold, so it is refused as the level of a
  // line. As the threshold, its 4 silences even Error, which is 3.
  if (level == Level::None || static_cast<int>(level) < g_level.load())
    return;
  emitLine(level, line);
}

void Logger::write(Level level, const QString &msg) const { writeAt(level, m_prefix + QLatin1Char(' ') + msg); }

Logger createLogger(const QString &ns) { return Logger(ns); }
void debug(const QString &msg) { writeAt(Level::Debug, msg); }
void info(const QString &msg) { writeAt(Level::Info, msg); }
void warn(const QString &msg) { writeAt(Level::Warn, msg); }
void error(const QString &msg) { writeAt(Level::Error, msg); }

} // namespace levelled
} // namespace hv::log
