// Store work to open a room of 10 000 cached events (derive the feed and fill the model, no row
// content built), the cost of one live event afterwards, and scrolling: each step asks only the
// rows in view for their content, and rows already built are never built again.
// Prints its figures; not a pass/fail test.
#include "features/timeline/room_timeline.h"
#include "matrix/client.h"
#include "support/generated_sync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>

using namespace hv;
using namespace hv::timeline;
using namespace hv::bench;

namespace {


void run(int n) {
  matrix::ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9"); // not started: nothing is sent
  o.userId = QStringLiteral("@me:bench");
  o.deviceId = QStringLiteral("BENCH");
  matrix::Client client(o);
  client.applySyncResponse(bigRoomSync(n));

  QElapsedTimer t;
  t.start();
  const auto windowEvents = feedEventsOf(*client.room(QStringLiteral("!bench:bench")));
  const double copyMs = double(t.nsecsElapsed()) / 1e6;
  t.restart();
  const Feed derived = processTimelineEvents(windowEvents);
  const double deriveMs = double(t.nsecsElapsed()) / 1e6;
  std::printf("events %6d | window copy %6.2f ms | derivation %6.2f ms (%lld rows)\n", n, copyMs, deriveMs,
              (long long)derived.messages.size());

  RoomTimeline feed;
  feed.setClient(&client);
  t.restart();
  feed.setRoomId(QStringLiteral("!bench:bench")); // derive + model fill, synchronous
  const double openMs = double(t.nsecsElapsed()) / 1e6;
  TimelineModel *m = feed.model();
  const int rows = m->rowCount();

  // The view opens at the end: 30 rows in view.
  const int view = 30;
  auto show = [&](int first) {
    for (int r = std::max(0, first); r < std::min(m->rowCount(), first + view); ++r)
      m->data(m->index(r), TimelineModel::ContentRole);
  };
  t.restart();
  show(rows - view);
  const double firstScreenMs = double(t.nsecsElapsed()) / 1e6;
  const quint64 afterOpen = m->buildCount();

  // Scroll up 600 rows in steps of 10, then back down.
  t.restart();
  int steps = 0;
  for (int first = rows - view; first > rows - view - 600; first -= 10, ++steps)
    show(first);
  const double upMs = double(t.nsecsElapsed()) / 1e6;
  const quint64 afterUp = m->buildCount();
  const int top = rows - view - 10 * (steps - 1);
  t.restart();
  for (int first = top; first <= rows - view; first += 10)
    show(first);
  const double downMs = double(t.nsecsElapsed()) / 1e6;
  const quint64 afterDown = m->buildCount();

  // One live event: folded onto the last feed (no full derivation), one new row built when shown.
  QJsonObject live = bigRoomSync(0);
  QJsonObject room{{QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), QJsonArray{timelineEvent(n + 1, QStringLiteral("m.room.message"), QStringLiteral("@anna:bench"),
                                                                                                              {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("live")}})}}}}};
  live.insert(QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), QJsonObject{{QStringLiteral("!bench:bench"), room}}}});
  client.applySyncResponse(live);
  t.restart();
  feed.deriveNow();
  const double liveMs = double(t.nsecsElapsed()) / 1e6;
  if (m->rowCount() != rows + 1)
    std::printf("live event missing: %d rows\n", m->rowCount());
  show(m->rowCount() - view);
  const quint64 afterLive = m->buildCount();

  std::printf("events %6d | rows %6d | open (store work) %7.2f ms | first screen %6.2f ms (%llu rows built)\n", n, rows, openMs,
              firstScreenMs, (unsigned long long)afterOpen);
  std::printf("              scroll up 600 rows: %6.2f ms over %d steps (%.3f ms/step), %llu rows built\n", upMs, steps,
              upMs / steps, (unsigned long long)(afterUp - afterOpen));
  std::printf("              scroll back down:   %6.2f ms, rows rebuilt: %llu\n", downMs, (unsigned long long)(afterDown - afterUp));
  std::printf("              one live event: re-derive %6.2f ms, rows built for it: %llu\n", liveMs, (unsigned long long)(afterLive - afterDown));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Running two sizes a factor of ten apart shows which costs grow with the room and which depend
  // only on the rows in view.
  for (int n : {1000, 10000})
    run(n);
  return 0;
}
