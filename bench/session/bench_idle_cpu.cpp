// The real executable started on a signed-in profile whose homeserver accepts connections and
// never answers: what it costs while it merely waits for the network. Prints CPU time per wall
// second of the process (user + system, from /proc/PID/stat) and its resident memory.
//   bench_idle_cpu [SECONDS] [--rooms N]   (default 5; measured after 3 s of settling)
// With --rooms the profile holds the cached sync of N generated rooms (support/generated_sync.h),
// so the app makes a cached start: the memory figures are those after a cached start.
// With --scroll the cache also holds a room of 10 000 events, opened at start, and after the
// idle figures the bench scrolls back through it by 200 wheel steps (needs DISPLAY and xdotool:
// run it under xvfb-run), printing the CPU seconds this took and the longest frame the scene
// graph reported.
// Environment: HALVION_BENCH_APP overrides the executable; with DISPLAY set the app uses it
// (run under xvfb-run, as the end-to-end suite does), otherwise the offscreen platform.
#include "core/kv_store.h"
#include "core/profile.h"
#include "features/navigation/navigation_store.h"
#include "matrix/client.h"
#include "matrix/sync_parse.h"
#include "session/client/client_lifecycle.h"
#include "session/session.h"
#include "support/generated_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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

constexpr int SCROLL_EVENTS = 10000;
constexpr int SCROLL_STEPS = 200;

// The sync cache the app's client opens for this session, filled with `rooms` generated rooms
// and, for `bigRoom`, the room of SCROLL_EVENTS events (one sync chunk, so the cache keeps it).
bool writeCachedSync(const QString &server, const QString &userId, const QString &deviceId, int rooms, bool bigRoom) {
  matrix::ClientOptions o;
  o.baseUrl = server;
  o.userId = userId;
  o.deviceId = deviceId;
  o.storePath = Profile::path(QStringLiteral("%1.sqlite").arg(QLatin1String(client::SYNC_STORE_NAME)));
  matrix::Client c(o);
  c.loadFromStore();
  if (rooms > 0 && !c.applySyncAnswer(matrix::parseSyncAnswer(bench::generateSync(rooms, userId)), {}))
    return false;
  if (bigRoom && !c.applySyncAnswer(matrix::parseSyncAnswer(QJsonDocument(bench::bigRoomSync(SCROLL_EVENTS))
                                                                 .toJson(QJsonDocument::Compact)),
                                    {}))
    return false;
  return c.rooms().size() == qsizetype(rooms + (bigRoom ? 1 : 0));
}

// The big room is the one the messenger shows when it starts.
void selectBigRoom() {
  const QJsonObject state{{"activeSection", "groups"}, {"selectedRoomId", "!bench:bench"}, {"currentFolderId", QJsonValue()}};
  KvStore::instance().setItem(QString::fromLatin1(nav::NavigationStore::STORAGE_KEY),
                              QString::fromUtf8(QJsonDocument(QJsonObject{{"state", state}, {"version", 0}})
                                                    .toJson(QJsonDocument::Compact)));
}

QString run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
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
  const QStringList args = app.arguments();
  const int seconds = args.size() > 1 && !args.at(1).startsWith(QLatin1String("--")) ? args.at(1).toInt() : 5;
  int rooms = 0;
  if (const int i = int(args.indexOf(QStringLiteral("--rooms"))); i > 0 && i + 1 < args.size())
    rooms = args.at(i + 1).toInt();
  const bool scroll = args.contains(QStringLiteral("--scroll"));
  if (scroll && qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "--scroll needs a display (xvfb-run) and xdotool\n");
    return 1;
  }
  QString exe = qEnvironmentVariable("HALVION_BENCH_APP");
  if (exe.isEmpty())
    exe = QStringLiteral(HV_HALVION_EXE);

  // A homeserver that takes every connection and never says a word; for a cached start it names
  // its versions (without them the messenger stays behind the splash), and nothing else.
  QTcpServer silent;
  QList<QTcpSocket *> held;
  if (!silent.listen(QHostAddress::LocalHost, 0)) {
    std::fprintf(stderr, "cannot listen on loopback\n");
    return 1;
  }
  const bool cached = rooms > 0 || scroll;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket *s = silent.nextPendingConnection()) {
      held << s;
      if (!cached)
        continue;
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        const QByteArray request = s->peek(s->bytesAvailable());
        if (!request.contains("\r\n\r\n"))
          return;
        s->readAll();
        if (!request.startsWith("GET /_matrix/client/versions"))
          return; // held: this request never gets an answer
        const QByteArray body = R"({"versions":["v1.11"]})";
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
      });
    }
  });
  const QString server = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

  const QString profile = QStringLiteral("bench");
  const QString userId = QStringLiteral("@bench:127.0.0.1"), deviceId = QStringLiteral("BENCHDEV");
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
  session::setFallbackSession(QStringLiteral("syt_bench_token"), deviceId, userId, server, std::nullopt, &ctx,
                              [&](Result<Unit> r) { stored = r.ok(); });
  while (!stored)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!*stored) {
    std::fprintf(stderr, "could not store the session\n");
    return 1;
  }

  if ((rooms > 0 || scroll) && !writeCachedSync(server, userId, deviceId, rooms, scroll)) {
    std::fprintf(stderr, "could not write the cached sync\n");
    return 1;
  }
  if (scroll)
    selectBigRoom();

  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"),
             env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  env.remove(QStringLiteral("HALVION_DEV_USER"));
  env.remove(QStringLiteral("HALVION_DEV_PASSWORD"));
  // The scene graph's frame timings come on the app's error output.
  if (scroll)
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
  proc.setProcessEnvironment(env);
  proc.setProcessChannelMode(scroll ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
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
  std::printf("platform: %s, connections held open by the silent server: %d, cached rooms: %d\n",
              qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))), int(held.size()), rooms);
  std::printf("waiting for the network: %.1f %% of one core (%.2f CPU-s over %.1f s wall)\n",
              100.0 * (*cpu1 - *cpu0) / wallS, *cpu1 - *cpu0, wallS);
  std::printf("memory: RSS %s, peak %s, threads %s\n", rss.constData(), hwm.constData(), threads.constData());
  if (scroll) {
    const QString window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--pid"), QString::number(pid)})
                               .split(QLatin1Char('\n'))
                               .value(0);
    if (window.isEmpty()) {
      std::fprintf(stderr, "no window of the app\n");
      return 1;
    }
    // Over the timeline (the main column of the 1280 px wide window), then wheel steps back.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("900"),
                                   QStringLiteral("400")});
    spin(500);
    proc.readAllStandardError();
    const auto before = cpuSeconds(pid);
    QElapsedTimer took;
    took.start();
    QProcess wheel;
    wheel.start(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(SCROLL_STEPS),
                                            QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("4")});
    while (wheel.state() != QProcess::NotRunning)
      spin(100);
    spin(2000); // what the last steps started
    const auto after = cpuSeconds(pid);
    const double scrollWallS = double(took.nsecsElapsed()) / 1e9;
    int frames = 0, longest = 0;
    static const QRegularExpression frameTime(QStringLiteral("frame rendered in (\\d+)ms"));
    static const QRegularExpression polishTime(QStringLiteral("Frame prepared, polish=(\\d+) ms"));
    // Per frame, the interface thread's polish (layout) and the render thread's sync, render and
    // swap are reported apart; the longest of each is what a frame can take.
    int longestPolish = 0;
    for (const QString &line : QString::fromUtf8(proc.readAllStandardError()).split(QLatin1Char('\n'))) {
      if (const QRegularExpressionMatch m = frameTime.match(line); m.hasMatch()) {
        ++frames;
        longest = std::max(longest, m.captured(1).toInt());
      } else if (const QRegularExpressionMatch p = polishTime.match(line); p.hasMatch()) {
        longestPolish = std::max(longestPolish, p.captured(1).toInt());
      }
    }
    if (!before || !after) {
      std::fprintf(stderr, "the app ended while scrolling (exit %d)\n", proc.exitCode());
      return 1;
    }
    std::printf("scrolling back %d steps through %d events: %.2f CPU-s over %.1f s wall, %d frames, longest render %d ms,"
                " longest polish %d ms\n",
                SCROLL_STEPS, SCROLL_EVENTS, *after - *before, scrollWallS, frames, longest, longestPolish);
  }
  proc.terminate();
  if (!proc.waitForFinished(10000)) {
    proc.kill();
    proc.waitForFinished(5000);
  }
  return 0;
}
