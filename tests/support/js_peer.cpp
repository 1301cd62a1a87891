/*
 * Runs a Node script as a child process and exchanges one JSON object per line with it over stdin
 * and stdout. Raw output collects in m_buffer until a newline completes a line. awaitKey parses
 * lines ahead and parks those it was not asked for in m_kept, which readLine empties first. A
 * start has to succeed before commands are sent.
 */
#include "support/js_peer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace hv::test {

JsPeer::~JsPeer() { quit(); }

// What the peer said about itself tells why it did not answer.
void JsPeer::printLogTail() const {
  QFile log(m_logFile);
  if (log.open(QIODevice::ReadOnly))
    qWarning("peer log (tail):\n%s", log.readAll().right(4000).constData());
}

QString JsPeer::start(const TestHomeserver &hs, const TestUser &user, const QString &roomId, const QString &logFile,
                      const QProcessEnvironment &extra) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty())
    return QStringLiteral("node is needed (installed by scripts/setup)");
  const QString interop = qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/tests/interop");
  if (!QFileInfo::exists(interop + QStringLiteral("/node_modules/matrix-js-sdk")))
    return QStringLiteral("run scripts/setup to install the reference client library");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HV_BASE_URL"), hs.baseUrl());
  env.insert(QStringLiteral("HV_USER_ID"), user.userId);
  env.insert(QStringLiteral("HV_ACCESS_TOKEN"), user.accessToken);
  env.insert(QStringLiteral("HV_DEVICE_ID"), user.deviceId);
  env.insert(QStringLiteral("HV_ROOM_ID"), roomId);
  // Inserted last, so a setting in `extra` replaces an inherited or HV_ variable of the same name.
  env.insert(extra);
  m_logFile = logFile;
  // Leftovers of an earlier run would otherwise be taken for the new peer's ready line.
  m_buffer.clear();
  m_kept.clear();
  m_process.setProcessEnvironment(env);
  m_process.setWorkingDirectory(interop);
  // Stdout carries the protocol alone; log text mixed into it would break the line parsing.
  m_process.setProcessChannelMode(QProcess::SeparateChannels);
  m_process.setStandardErrorFile(logFile);
  m_process.start(node, {QStringLiteral("peer.mjs")});
  if (!m_process.waitForStarted(10000))
    return QStringLiteral("the peer did not start");
  const QJsonObject ready = readLine();
  // A time-out gives an empty object, whose JSON text is still not empty, so the caller sees a
  // failure.
  if (!ready.value(QLatin1String("ready")).toBool())
    return QString::fromUtf8(QJsonDocument(ready).toJson());
  m_deviceId = ready.value(QLatin1String("deviceId")).toString();
  return {};
}

QJsonObject JsPeer::readLine(int timeoutMs) {
  // Kept lines are older than anything in m_buffer, so taking them first preserves the order of
  // arrival.
  if (!m_kept.isEmpty())
    return m_kept.takeFirst();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    const int nl = m_buffer.indexOf('\n');
    if (nl >= 0) {
      const QByteArray line = m_buffer.left(nl);
      m_buffer.remove(0, nl + 1);
      return QJsonDocument::fromJson(line).object();
    }
    // Checked after the buffer, so complete lines received before the peer exited are still
    // delivered.
    if (m_process.state() == QProcess::NotRunning)
      break;
    m_process.waitForReadyRead(100);
    m_buffer += m_process.readAllStandardOutput();
  }
  printLogTail();
  return {};
}

void JsPeer::command(const QJsonObject &cmd) {
  // Compact form matters: indented JSON would spread one command over several lines.
  m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
  m_process.waitForBytesWritten(5000);
}

QJsonObject JsPeer::ask(const QJsonObject &cmd, int timeoutMs) {
  command(cmd);
  return readLine(timeoutMs);
}

QJsonObject JsPeer::awaitKey(const QString &key, const std::function<void()> &between, int rounds) {
  const auto holds = [&](const QJsonObject &o) { return o.contains(key) || o.contains(QLatin1String("error")); };
  for (int i = 0; i < rounds; ++i) {
    for (qsizetype k = 0; k < m_kept.size(); ++k)
      if (holds(m_kept[k]))
        return m_kept.takeAt(k);
    m_process.waitForReadyRead(200);
    m_buffer += m_process.readAllStandardOutput();
    // Only complete lines are parsed: from {"a":1}, a newline and {"b" the newline is at 7, 8
    // bytes go, and {"b" waits for its rest.
    for (int nl = m_buffer.indexOf('\n'); nl >= 0; nl = m_buffer.indexOf('\n')) {
      m_kept.append(QJsonDocument::fromJson(m_buffer.left(nl)).object());
      m_buffer.remove(0, nl + 1);
    }
    // Lines kept from an exited peer are still examined at the top of the next round.
    if (m_process.state() == QProcess::NotRunning && m_kept.isEmpty())
      break;
    if (between)
      between();
  }
  printLogTail();
  return {};
}

void JsPeer::quit() {
  if (m_process.state() == QProcess::NotRunning)
    return;
  command({{QStringLiteral("quit"), true}});
  // Killed only after 10 s without a voluntary exit.
  if (!m_process.waitForFinished(10000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

} // namespace hv::test
