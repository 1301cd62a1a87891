// The real executable started on a signed-in profile whose homeserver accepts connections and
// never answers: what it costs while it merely waits for the network. Prints CPU time per wall
// second of the process (user + system, from /proc/PID/stat) and its resident memory.
//   bench_idle_cpu [SECONDS]   (default 5; measured after 3 s of settling)
// Environment: HALVION_BENCH_APP overrides the executable; with DISPLAY set the app uses it
// (run under xvfb-run, as the end-to-end suite does), otherwise the offscreen platform.
#include "core/profile.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace hv;

namespace {

// utime + stime of a process, in seconds; nothing once it is gone.
std::optional<double> cpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray line = f.readAll();
  // The command name may hold spaces: fields count from after its closing parenthesis.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return std::nullopt;
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

QByteArray statusField(qint64 pid, const QByteArray &name) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  for (const QByteArray &l : f.readAll().split('\n'))
    if (l.startsWith(name + ':'))
      return l.mid(name.size() + 1).trimmed();
  return {};
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir root;
  qputenv("HALVION_DATA_DIR", root.path().toLocal8Bit());
  qputenv("HALVION_NO_KEYRING", "1");
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
  QString exe = qEnvironmentVariable("HALVION_BENCH_APP");
  if (exe.isEmpty())
    exe = QStringLiteral(HV_HALVION_EXE);

  // A homeserver that takes every connection and never says a word.
  QTcpServer silent;
  QList<QTcpSocket *> held;
  if (!silent.listen(QHostAddress::LocalHost, 0)) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    return 1;
  }
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket *s = silent.nextPendingConnection())
      held << s;
  });
  const QString server = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

  const QString profile = QStringLiteral("bench");
  Profile::select(profile);
  {
    QFile config(Profile::path(QStringLiteral("config.json")));
    if (!config.open(QIODevice::WriteOnly))
      return 1;
    config.write(QJsonDocument(QJsonObject{
                                   {"homeserver", QJsonObject{{"options", QJsonArray{server}},
                                                              {"allowed", QJsonArray{server}},
                                                              {"allowCustom", false}}},
                                   {"routing", QJsonObject{{"hash", false}, {"basename", "/"}}}})
                     .toJson());
  }
  std::optional<bool> stored;
  QObject ctx;
  session::setFallbackSession(QStringLiteral("syt_bench_token"), QStringLiteral("BENCHDEV"),
                              QStringLiteral("@bench:127.0.0.1"), server, std::nullopt, &ctx,
                              [&](Result<Unit> r) { stored = r.ok(); });
  while (!stored)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!*stored) {
    std::fprintf(stderr, "could not store the session\n");
    return 1;
  }

  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"),
             env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  env.remove(QStringLiteral("HALVION_DEV_USER"));
  env.remove(QStringLiteral("HALVION_DEV_PASSWORD"));
  proc.setProcessEnvironment(env);
  proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc.setStandardOutputFile(QProcess::nullDevice());
  proc.start(exe, {QStringLiteral("--profile"), profile});
  if (!proc.waitForStarted(10000)) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(exe));
    return 1;
  }
  const qint64 pid = proc.processId();
  spin(3000);
  const auto cpu0 = cpuSeconds(pid);
  QElapsedTimer wall;
  wall.start();
  spin(seconds * 1000);
  const auto cpu1 = cpuSeconds(pid);
  const double wallS = double(wall.nsecsElapsed()) / 1e9;
  const QByteArray rss = statusField(pid, "VmRSS"), hwm = statusField(pid, "VmHWM"),
                   threads = statusField(pid, "Threads");
  if (!cpu0 || !cpu1 || proc.state() != QProcess::Running) {
    std::fprintf(stderr, "the app ended early (exit %d)\n", proc.exitCode());
    return 1;
  }
  std::printf("platform: %s, connections held open by the silent server: %d\n",
              qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), int(held.size()));
  std::printf("waiting for the network: %.1f %% of one core (%.2f CPU-s over %.1f s wall)\n",
              100.0 * (*cpu1 - *cpu0) / wallS, *cpu1 - *cpu0, wallS);
  std::printf("memory: RSS %s, peak %s, threads %s\n", rss.constData(), hwm.constData(), threads.constData());
  proc.terminate();
  if (!proc.waitForFinished(10000)) {
    proc.kill();
    proc.waitForFinished(5000);
  }
  return 0;
}
