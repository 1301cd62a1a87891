// The reference Matrix client library of tests/interop run under Node as a peer that a test
// drives line by line (peer.mjs: one JSON object per line each way; its log goes to a file).
#pragma once

#include "support/homeserver.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace hv::test {

class JsPeer {
public:
  JsPeer() = default;
  ~JsPeer();
  JsPeer(const JsPeer &) = delete;
  JsPeer &operator=(const JsPeer &) = delete;

  // Starts the peer as `user` in `roomId` with `extra` settings added to its environment; its
  // log goes to `logFile`. "" when it started and said it is ready, else why not.
  QString start(const TestHomeserver &hs, const TestUser &user, const QString &roomId, const QString &logFile,
                const QProcessEnvironment &extra = {});
  // The next protocol line; an empty object on time-out (the log's tail is printed then).
  QJsonObject readLine(int timeoutMs = 60000);
  void command(const QJsonObject &cmd);
  // A command and its answer.
  QJsonObject ask(const QJsonObject &cmd, int timeoutMs = 60000);
  // The first line that holds `key` or "error"; lines without it stay for later reads. `between`
  // runs between reads (a sync round of the test's own device while the peer works). An empty
  // object when none came within `rounds` reads of at most 200 ms each.
  QJsonObject awaitKey(const QString &key, const std::function<void()> &between = {}, int rounds = 300);
  QString deviceId() const { return m_deviceId; }
  void quit();

private:
  void printLogTail() const;
  QProcess m_process;
  QByteArray m_buffer;
  QList<QJsonObject> m_kept;
  QString m_logFile;
  QString m_deviceId;
};

} // namespace hv::test
