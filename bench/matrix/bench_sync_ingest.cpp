// Sync ingest figures: a generated initial sync of 1000 rooms (20 timeline and 10 state events
// each, 200 members in 50 of them) is parsed, applied to the room model and persisted; then a
// fresh process starts from that cached profile; then single-event syncs measure the
// incremental store cost. Each phase runs in its own process so peak memory is its own.
// The ingest runs twice, each in its own process: as the sync loop does it (simdjson, the store
// given the server's bytes of each event) and the way it was done before (Qt's parser, every
// event serialised again for the store), so both compare with the bare parse of one run.
//   bench_sync_ingest [--rooms N]      runs everything and prints the figures
//   bench_sync_ingest --generate FILE [--rooms N], then --ingest FILE STORE: one phase alone
#include "matrix/client.h"
#include "matrix/sync_parse.h"
#include "support/generated_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#include <simdjson.h>

using namespace hv::matrix;
using namespace hv::bench;

namespace {

// The account's own user. It is also the sender of every third generated message, so the rooms mix
// own and foreign events.
const QString ME = QStringLiteral("@me:bench");

// ru_maxrss is the high-water mark of the whole process life and never falls when memory is freed.
// Linux reports it in kilobytes, which the callers divide by 1024 for megabytes.
long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Both child phases build their client here, so they agree on user, device and store, and the
// second can open what the first saved.
ClientOptions options(const QString &store) {
  ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9");
  o.userId = ME;
  o.deviceId = QStringLiteral("BENCH");
  o.accessToken = QStringLiteral("unused");
  o.storePath = store;
  return o;
}

// Figures that leave memory behind, so they run after the ingest's peak was read.
void measureParts(const QByteArray &bytes, bool viaQJson, const char *tag) {
  if (!viaQJson) {
    QElapsedTimer t;
    t.start();
    const QJsonObject parsed = QJsonDocument::fromJson(bytes).object();
    std::printf("qjson_parse_ms %.1f\n", t.nsecsElapsed() / 1e6);
    simdjson::dom::parser dom;
    simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    t.restart();
    simdjson::dom::element doc;
    const auto err = dom.parse(padded).get(doc);
    std::printf("simdjson_parse_ms %.1f%s\n", t.nsecsElapsed() / 1e6, err ? " (error)" : "");
    t.restart();
    const hv::matrix::ParsedSync answer = parseSyncAnswer(bytes);
    std::printf("parse_sync_answer_ms %.1f\n", t.nsecsElapsed() / 1e6);
  }
  {
    // The model alone (no store), to tell the store's share from the model's.
    QElapsedTimer t;
    t.start();
    Client m(options(QString()));
    if (viaQJson)
      m.applySyncResponse(QJsonDocument::fromJson(bytes).object());
    else
      m.applySyncAnswer(parseSyncAnswer(bytes), {});
    std::printf("%singest_model_only_ms %.1f\n", tag, t.nsecsElapsed() / 1e6);
  }
}

// `viaQJson`: the answer read by Qt's JSON parser and applied from the object alone, as the
// client did before it parsed with simdjson (the figure to compare with).
int runIngest(const QString &file, const QString &store, int rooms, bool viaQJson) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return 2;
  const QByteArray bytes = f.readAll();
  const char *tag = viaQJson ? "qjson_" : "";
  QElapsedTimer t;
  t.start();
  Client c(options(store));
  c.loadFromStore();
  // The whole step of the sync loop on one thread: parse (a worker's part in the program), then
  // apply, store and publish (the interface thread's part).
  qint64 applied = 0;
  if (viaQJson) {
    const QJsonObject response = QJsonDocument::fromJson(bytes).object();
    QElapsedTimer a;
    a.start();
    c.applySyncResponse(response);
    applied = a.nsecsElapsed();
  } else {
    const hv::matrix::ParsedSync answer = parseSyncAnswer(bytes);
    QElapsedTimer a;
    a.start();
    c.applySyncAnswer(answer, {});
    applied = a.nsecsElapsed();
  }
  std::printf("%singest_ms %.1f\n", tag, t.nsecsElapsed() / 1e6);
  std::printf("%singest_apply_ms %.1f (interface thread)\n", tag, applied / 1e6);
  std::printf("%singest_peak_rss_mb %.1f\n", tag, peakRssKb() / 1024.0);
  if (viaQJson) {
    measureParts(bytes, viaQJson, tag);
    return c.rooms().size() == qsizetype(rooms) ? 0 : 3;
  }
  std::printf("ingest_rooms %d\n", int(c.rooms().size()));

  // Incremental: one new event in a random room per sync response, read as the sync loop reads it
  // (on its worker, so outside the timer) and applied as the interface thread applies it.
  const int rounds = 1000;
  qint64 total = 0;
  for (int i = 0; i < rounds; ++i) {
    const int r = int(QRandomGenerator::global()->bounded(rooms));
    const QString id = QStringLiteral("!room%1:bench").arg(r, 5, 10, QLatin1Char('0'));
    const QJsonObject one{
        {"next_batch", "s_" + QString::number(i)},
        {"rooms", QJsonObject{{"join", QJsonObject{{id, QJsonObject{{"timeline", QJsonObject{{"events", QJsonArray{message(id, 1, 900000 + i, ME)}},
                                                                                          {"prev_batch", "q" + QString::number(i)}}},
                                                                      {"unread_notifications", QJsonObject{{"notification_count", 4}}}}}}}}}};
    const ParsedSync parsed = parseSyncAnswer(QJsonDocument(one).toJson(QJsonDocument::Compact));
    QElapsedTimer e;
    e.start();
    c.applySyncAnswer(parsed, {});
    total += e.nsecsElapsed();
  }
  std::printf("per_event_us %.1f\n", total / 1e3 / rounds);
  measureParts(bytes, viaQJson, tag);
  return c.rooms().size() == qsizetype(rooms) ? 0 : 3;
}

// Never applies a sync, so every room must come from the store that the ingest phase filled.
int runCached(const QString &store, int rooms) {
  Client c(options(store));
  c.loadFromStore();
  // The count is tested first, so the lookup runs only when all rooms were loaded. Room 1 exists
  // from two rooms up and, being odd, has a name event.
  const bool ready = c.rooms().size() == qsizetype(rooms) && !c.room(QStringLiteral("!room00001:bench"))->displayName().isEmpty();
  std::printf("cached_peak_rss_mb %.1f\n", peakRssKb() / 1024.0);
  return ready ? 0 : 3;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  int rooms = 1000;
  if (const int i = int(args.indexOf(QStringLiteral("--rooms"))); i > 0 && i + 1 < args.size())
    rooms = args.at(i + 1).toInt();
  if (args.value(1) == QLatin1String("--ingest"))
    return runIngest(args.value(2), args.value(3), rooms, false);
  if (args.value(1) == QLatin1String("--ingest-qjson"))
    return runIngest(args.value(2), args.value(3), rooms, true);
  if (args.value(1) == QLatin1String("--cached"))
    return runCached(args.value(2), rooms);
  if (args.value(1) == QLatin1String("--generate")) {
    // The answer alone, for a profiler run of --ingest.
    QFile f(args.value(2));
    return f.open(QIODevice::WriteOnly) && f.write(generateSync(rooms, ME)) > 0 ? 0 : 2;
  }

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("sync.json"));
  const QString store = dir.filePath(QStringLiteral("sync.sqlite"));
  {
    const QByteArray bytes = generateSync(rooms, ME);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
      return 2;
    f.write(bytes);
    std::printf("sync_bytes_mb %.1f\n", bytes.size() / 1048576.0);
  }
  std::fflush(stdout);
  auto run = [&](const QStringList &a) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    p.start(app.applicationFilePath(), a + QStringList{QStringLiteral("--rooms"), QString::number(rooms)});
    p.waitForFinished(600000);
    const double ms = t.nsecsElapsed() / 1e6;
    return std::make_pair(p.exitCode(), ms);
  };
  const auto before = run({QStringLiteral("--ingest-qjson"), file, dir.filePath(QStringLiteral("qjson.sqlite"))});
  const auto ingest = run({QStringLiteral("--ingest"), file, store});
  const auto cached = run({QStringLiteral("--cached"), store});
  std::printf("cached_start_ms %.1f (process start to ready room model)\n", cached.second);
  return before.first || ingest.first || cached.first;
}
