// Call set-up and running cost of the media side: two webrtcbin peers in one process on
// loopback, test sources, signalling handed across directly (no homeserver: this measures the
// media engine, not the server's latency). Prints, per run, the time from the answer being
// applied on the caller to the first decoded picture on each side, then the process's CPU use
// while a 640×480 video call runs for a few seconds.
//   bench_call_setup [RUNS] [SECONDS]   (default 5 runs, 5 s of running call)
#include "features/calls/webrtc_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace hv::calls;

namespace {

double processCpuSeconds() {
  QFile f(QStringLiteral("/proc/self/stat"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray line = f.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return 0;
  return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Pair {
  std::unique_ptr<WebRtcPeer> caller = std::make_unique<WebRtcPeer>(CallMediaSource::TestPattern, RelayServers{});
  std::unique_ptr<WebRtcPeer> callee = std::make_unique<WebRtcPeer>(CallMediaSource::TestPattern, RelayServers{});
  QString answer;
  bool remoteSet = false;
};

// Answer applied → first decoded picture on the caller and on the callee, in ms (-1: none).
std::pair<qint64, qint64> oneSetup(Pair &p, QElapsedTimer &clock) {
  QObject::connect(p.caller.get(), &WebRtcPeer::offerCreated, p.callee.get(), [&p](const QString &sdp) {
    p.callee->setRemoteDescription(QStringLiteral("offer"), sdp);
    p.callee->createAnswer();
  });
  QObject::connect(p.callee.get(), &WebRtcPeer::answerCreated, p.caller.get(), [&p](const QString &sdp) { p.answer = sdp; });
  QObject::connect(p.caller.get(), &WebRtcPeer::localCandidatesGathered, p.callee.get(),
                   [&p](const QList<IceCandidate> &c) { p.callee->addRemoteCandidates(c); });
  // The callee's candidates wait until the caller has the answer, as the signalling orders them.
  auto pending = std::make_shared<QList<IceCandidate>>();
  QObject::connect(p.callee.get(), &WebRtcPeer::localCandidatesGathered, p.caller.get(), [&p, pending](const QList<IceCandidate> &c) {
    if (p.remoteSet)
      p.caller->addRemoteCandidates(c);
    else
      *pending << c;
  });
  if (!p.caller->open(true) || !p.callee->open(true)) {
    std::fprintf(stderr, "media did not open: %s%s\n", qPrintable(p.caller->error()), qPrintable(p.callee->error()));
    return {-1, -1};
  }
  p.caller->createOffer();
  if (!spinUntil([&] { return !p.answer.isEmpty(); }, 20000))
    return {-1, -1};
  clock.restart();
  p.caller->setRemoteDescription(QStringLiteral("answer"), p.answer);
  p.remoteSet = true;
  p.caller->addRemoteCandidates(*pending);
  qint64 callerFirst = -1, calleeFirst = -1;
  spinUntil([&] {
    if (callerFirst < 0 && p.caller->decodedVideoFrames() > 0)
      callerFirst = clock.elapsed();
    if (calleeFirst < 0 && p.callee->decodedVideoFrames() > 0)
      calleeFirst = clock.elapsed();
    return callerFirst >= 0 && calleeFirst >= 0;
  }, 20000);
  return {callerFirst, calleeFirst};
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  QList<qint64> callerTimes, calleeTimes;
  QElapsedTimer clock;
  for (int i = 0; i < runs; ++i) {
    Pair p;
    const auto [caller, callee] = oneSetup(p, clock);
    std::printf("run %d: answer -> first picture: caller %lld ms, callee %lld ms\n", i + 1, (long long)caller,
                (long long)callee);
    if (caller < 0 || callee < 0)
      return 1;
    callerTimes << caller;
    calleeTimes << callee;
    if (i + 1 == runs) {
      // The running call's cost: both ends of a 640×480 15 fps VP8 + Opus call in this process.
      const double cpu0 = processCpuSeconds();
      QElapsedTimer wall;
      wall.start();
      const int frames0 = p.caller->decodedVideoFrames();
      spinUntil([&] { return wall.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
      const double cpu = processCpuSeconds() - cpu0;
      std::printf("running call: %.1f %% of one core for both ends (%.1f CPU s in %.1f s), %d pictures decoded by the caller\n",
                  100.0 * cpu / (wall.elapsed() / 1000.0), cpu, wall.elapsed() / 1000.0,
                  p.caller->decodedVideoFrames() - frames0);
    }
  }
  std::sort(callerTimes.begin(), callerTimes.end());
  std::sort(calleeTimes.begin(), calleeTimes.end());
  std::printf("median answer -> first picture: caller %lld ms, callee %lld ms\n", (long long)callerTimes.at(runs / 2),
              (long long)calleeTimes.at(runs / 2));
  return 0;
}
