/*
 * Runs the Node tools of the app catalogue as child processes and moves a test program onto a
 * virtual X display. Starting the store first signs and publishes the apps into the temporary site
 * folder, then launches the server over that folder and reads its port from its output. The URL is
 * therefore valid only after start() has returned true.
 */
#include "support/dev_appstore.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <unistd.h>
#include <vector>

namespace hvtest {

DevAppStore::DevAppStore() = default;

DevAppStore::~DevAppStore() { stop(); }

QString DevAppStore::toolDir() { return qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/tools/appstore"); }

bool DevAppStore::sign(const QStringList &args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("node"), QStringList{toolDir() + QStringLiteral("/sign.mjs")} + args);
  // A timeout, a crash and a nonzero exit code all count as failure.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning().noquote() << "sign.mjs failed:" << args << p.readAll();
    return false;
  }
  return true;
}

bool DevAppStore::start(const QString &appsDir) {
  stop();
  if (!sign({QStringLiteral("publish"), devKeyFile(), QStringLiteral("halvion-dev-1"), appsDir, siteDir()}))
    return false;
  m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Port 0 lets the system pick a free port, so parallel tests don't collide.
  m_server.start(QStringLiteral("node"), {toolDir() + QStringLiteral("/server.mjs"), siteDir(), QStringLiteral("0")});
  if (!m_server.waitForStarted(30000))
    return false;
  static const QRegularExpression listening(QStringLiteral("listening (\\d+)"));
  QByteArray out;
  // Output can arrive in pieces, so it is collected until the pattern matches.
  while (!listening.match(QString::fromLatin1(out)).hasMatch()) {
    if (!m_server.waitForReadyRead(30000))
      return false;
    out += m_server.readAllStandardOutput();
  }
  m_url = QStringLiteral("http://127.0.0.1:") + listening.match(QString::fromLatin1(out)).captured(1);
  return true;
}

void DevAppStore::stop() {
  if (m_server.state() != QProcess::NotRunning) {
    m_server.terminate();
    // A server that ignores the polite request for ten seconds is killed.
    if (!m_server.waitForFinished(10000))
      m_server.kill();
    m_server.waitForFinished(10000);
  }
}

void runOnVirtualDisplay(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsSet("HV_TEST_ON_XVFB"))
    return;
  // The variable survives execvp, so the restarted program returns above instead of wrapping
  // itself again.
  qputenv("HV_TEST_ON_XVFB", "1");
  std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                              const_cast<char *>("-screen 0 1280x800x24 -nolisten tcp")};
  for (int i = 0; i < argc; ++i)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  // On success this call never returns: main() starts over under xvfb-run.
  execvp("xvfb-run", args.data());
  qFatal("xvfb-run could not start");
}

} // namespace hvtest
