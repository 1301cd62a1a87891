// Decrypts 10 000 Megolm events of one session through the whole path the application uses:
// Qt JSON → bridge call on the crypto runtime → answer delivered on this thread. Reports
// events per second one at a time (latency) and with all calls in flight (throughput).
// Compare with the crate's own loop: `cargo run --release --example decrypt_bench` in
// crypto/bridge.
#include "e2ee/encryption_module.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <optional>

using namespace hv;
using namespace hv::e2ee;

namespace {

template <typename Pred> void spin(Pred done) {
  QEventLoop loop;
  while (!done())
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

Result<QJsonValue> callSync(EncryptionModule *m, const QString &method, const QJsonObject &args) {
  std::optional<Result<QJsonValue>> out;
  m->callMachine(method, args, [&](Result<QJsonValue> r) { out = std::move(r); });
  spin([&] { return out.has_value(); });
  return *out;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
  QTemporaryDir dir;
  const QString room = QStringLiteral("!bench:localhost");

  EncryptionModuleConfig config;
  config.userId = QStringLiteral("@bench:localhost");
  config.deviceId = QStringLiteral("BENCH");
  config.storeDir = dir.filePath(QStringLiteral("crypto"));
  config.passphrase = [](QObject *, std::function<void(Result<QString>)> done) { done(generateStorePassphrase()); };
  config.send = [](const CryptoHttpRequest &, QObject *, std::function<void(Result<CryptoHttpAnswer>)> done) {
    done(Error::make(QStringLiteral("offline")));
  };
  EncryptionModule *module = nullptr;
  EncryptionModule::open(config, nullptr, [&](Result<EncryptionModule *> r) {
    if (r.ok())
      module = r.value();
  });
  spin([&] { return module != nullptr; });

  callSync(module, QStringLiteral("machine.shareRoomKey"),
           {{"roomId", room}, {"users", QJsonArray{}}, {"rotationPeriodMsgs", 10000}});
  QList<QJsonObject> events;
  events.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto enc = callSync(module, QStringLiteral("machine.encryptRoomEvent"),
                        {{"roomId", room},
                         {"eventType", "m.room.message"},
                         {"content", QJsonObject{{"msgtype", "m.text"},
                                                 {"body", QStringLiteral("message number %1 with some ordinary length text").arg(i)}}}});
    if (!enc.ok()) {
      std::fprintf(stderr, "encrypt failed: %s\n", qPrintable(enc.error().message));
      return 1;
    }
    events.append(QJsonObject{{"type", "m.room.encrypted"},
                              {"event_id", QStringLiteral("$ev%1").arg(i)},
                              {"sender", "@bench:localhost"},
                              {"origin_server_ts", 1700000000000.0 + i},
                              {"room_id", room},
                              {"content", enc.value().toObject().value("content")}});
  }

  // One at a time: what a timeline that decrypts in order waits for.
  int failures = 0;
  QElapsedTimer t;
  t.start();
  for (const QJsonObject &e : std::as_const(events)) {
    bool done = false;
    module->decryptRoomEvent(room, e, [&](hv::matrix::DecryptionOutcome o) {
      failures += o.decrypted ? 0 : 1;
      done = true;
    });
    spin([&] { return done; });
  }
  const double sequentialSecs = t.nsecsElapsed() / 1e9;

  // All in flight: a backlog decrypted after a key arrives.
  int left = count;
  t.restart();
  for (const QJsonObject &e : std::as_const(events))
    module->decryptRoomEvent(room, e, [&](hv::matrix::DecryptionOutcome o) {
      failures += o.decrypted ? 0 : 1;
      --left;
    });
  spin([&] { return left == 0; });
  const double pipelinedSecs = t.nsecsElapsed() / 1e9;

  std::printf("events: %d (failures: %d)\n", count, failures);
  std::printf("whole path, one at a time: %8.0f events/s (%.1f us/event)\n", count / sequentialSecs,
              sequentialSecs * 1e6 / count);
  std::printf("whole path, all in flight: %8.0f events/s (%.1f us/event)\n", count / pipelinedSecs,
              pipelinedSecs * 1e6 / count);
  delete module;
  return failures == 0 ? 0 : 1;
}
