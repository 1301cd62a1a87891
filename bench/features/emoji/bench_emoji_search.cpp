// The emoji board's costs: loading the bundled catalogue (time and memory), opening a board
// (building its groups and search texts), and filtering the full catalogue as a two-letter
// query is typed: the work per keystroke, every slice of the search included.
// Prints its figures; not a pass/fail test.
#include "features/emoji/emoji_board.h"
#include "features/emoji/emoji_catalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace hv::emoji;

namespace {
// Resident memory of the process in KiB.
long residentKiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts.at(1).toLong() * 4 : -1;
}

// Runs one query to its end; the time counts only the search's own work (the 1 ms pauses
// between slices are not work).
double searchMs(EmojiBoardModel &board, const QString &query, int *shown) {
  QElapsedTimer t;
  t.start();
  board.setQuery(query);
  board.flushQuery();
  double work = double(t.nsecsElapsed()) / 1e6;
  while (board.searchRunning()) {
    QElapsedTimer s;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    s.start();
    QCoreApplication::processEvents();
    work += double(s.nsecsElapsed()) / 1e6;
  }
  *shown = int(board.groupItems(0).size());
  return work;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const long before = residentKiB();
  QElapsedTimer t;
  t.start();
  const EmojiCatalogue &catalogue = EmojiCatalogue::bundled();
  const double loadMs = double(t.nsecsElapsed()) / 1e6;
  const long after = residentKiB();
  std::printf("catalogue: %lld emoji, load %.2f ms, resident +%ld KiB\n", (long long)catalogue.emoji().size(), loadMs,
              after - before);

  t.restart();
  EmojiBoardModel board;
  const double openMs = double(t.nsecsElapsed()) / 1e6;
  std::printf("open board: %.2f ms (%d search candidates), resident +%ld KiB\n", openMs, board.candidateCount(),
              residentKiB() - after);

  const QStringList queries{QStringLiteral("s"), QStringLiteral("sm"), QStringLiteral("h"), QStringLiteral("he"),
                            QStringLiteral("f"), QStringLiteral("fl"), QStringLiteral("c"), QStringLiteral("ca")};
  constexpr int ROUNDS = 20;
  QList<double> times;
  double worst = 0;
  for (int r = 0; r < ROUNDS; ++r)
    for (const QString &q : queries) {
      int shown = 0;
      const double ms = searchMs(board, q, &shown);
      times << ms;
      worst = std::max(worst, ms);
      if (r == 0)
        std::printf("  query \"%s\": %.2f ms, %d shown\n", qPrintable(q), ms, shown);
      board.setQuery(QString());
    }
  std::sort(times.begin(), times.end());
  std::printf("per keystroke (%lld runs): median %.2f ms, p95 %.2f ms, worst %.2f ms (target < 8 ms)\n",
              (long long)times.size(), times.at(times.size() / 2), times.at(times.size() * 95 / 100), worst);
  return 0;
}
