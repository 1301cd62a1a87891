/*
 * Runs one device's Matrix end-to-end encryption by passing JSON method calls to a crypto machine
 * behind CryptoBridge and carrying the machine's HTTP requests to the homeserver. open() prepares
 * the store, opens the machine and hands the bridge to a new module; after that, calls go through
 * callMachine, which adds the machine's handle. Requests the machine produces travel through
 * sendAndMark, which sends them with the configured sender and reports the server's answer back to
 * the machine. Three flows keep their own running flag and waiting list, so that calls arriving
 * meanwhile join or queue: outgoing rounds, key backup and event encryption. Encrypting an event
 * depends on the first of these, because it flushes outgoing requests before it looks for missing
 * sessions.
 */
#include "e2ee/encryption_module.h"

#include "core/http_client.h"
#include "core/logger.h"
#include "core/private_files.h"
#include "matrix/api.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

namespace hv::e2ee {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("E2EE"));
  return l;
}

// Upper bound on the rounds of one flush. A backup run allows four times as many batches, 16 * 4 =
// 64.
constexpr int MAX_OUTGOING_ROUNDS = 16;

// The result is used as a folder: openMachine creates it as a directory, puts the database inside
// it and passes it to the bridge as `storePath`.
QString storeFile(const QString &dir) { return QDir(dir).filePath(QStringLiteral("crypto")); }

// Deletes the crypto databases of one device (the database and its journal files).
bool deleteCryptoStore(const QString &dir) {
  // Removes the whole store directory, not just the `crypto` folder in it, so nothing that must
  // outlive a reset can be kept there. A directory that does not exist counts as deleted.
  QDir d(dir);
  if (!d.exists())
    return true;
  return d.removeRecursively();
}

// Used for the first attempt and for the one after a reset. It therefore makes the folders and the
// database file each time, since deleteCryptoStore has removed them in between.
void openMachine(const EncryptionModuleConfig &config, CryptoBridge *bridge, const QString &passphrase,
                 QObject *context, std::function<void(Result<QJsonValue>)> done) {
  // The crypto crate would create its folder and database with the process's default mode, so
  // both are made here first, the user's alone from the start; SQLite gives its journal files
  // the database's mode. The database's name is the one of the crate version the bridge pins.
  files::makePrivateDirectory(config.storeDir);
  files::makePrivateDirectory(storeFile(config.storeDir));
  files::preparePrivateDatabase(QDir(storeFile(config.storeDir)).filePath(QStringLiteral("matrix-sdk-crypto.sqlite3")));
  const QJsonObject args{{QStringLiteral("userId"), config.userId},
                         {QStringLiteral("deviceId"), config.deviceId},
                         {QStringLiteral("storePath"), storeFile(config.storeDir)},
                         {QStringLiteral("passphrase"), passphrase}};
  bridge->callAsync(QStringLiteral("machine.open"), args, context, std::move(done));
}

} // namespace

// Builds a sender on the shared HttpClient. `accessToken` is a function called for each request,
// so a token that changes during the session is picked up without building the sender again.
CryptoRequestSender makeHttpClientSender(const QString &baseUrl, std::function<QString()> accessToken) {
  return [baseUrl, accessToken](const CryptoHttpRequest &request, QObject *context,
                                std::function<void(Result<CryptoHttpAnswer>)> done) {
    HttpRequestOptions opts;
    opts.method = request.method;
    opts.body = request.body;
    // A refusal by the server has to arrive as an answer with its status, not as a transport
    // error: sendAndMark and sendRoomMessage judge the status themselves, and the backup acts on
    // 403 and 404.
    opts.acceptAnyStatus = true;
    opts.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + accessToken().toUtf8()});
    opts.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    // The path arrives escaped from the bridge; keep it exactly as it is.
    const QUrl url(baseUrl + request.path, QUrl::StrictMode);
    HttpClient::instance().request(url, opts, context, [done](Result<HttpResponse> r) {
      if (!r.ok()) {
        done(r.error());
        return;
      }
      done(CryptoHttpAnswer{r.value().status, r.value().body});
    });
  };
}

// Builds a sender on an existing MatrixApi, which it watches but does not own. Once that object is
// destroyed, further requests fail at once with "cancelled", and `done` then runs before the
// sender returns.
CryptoRequestSender makeMatrixApiSender(hv::matrix::MatrixApi *api) {
  QPointer<hv::matrix::MatrixApi> guard(api);
  return [guard](const CryptoHttpRequest &request, QObject *context,
                 std::function<void(Result<CryptoHttpAnswer>)> done) {
    if (!guard) {
      done(Error::make(QStringLiteral("the client has closed"), QStringLiteral("cancelled")));
      return;
    }
    hv::matrix::ApiRequest req;
    req.method = request.method;
    // ApiRequest takes path and query apart, so the bridge's path is cut at the first question
    // mark: "/a/b?x=1" gives path "/a/b" and query "x=1". Without a question mark the query stays
    // empty.
    const qsizetype q = request.path.indexOf(QLatin1Char('?'));
    req.path = q < 0 ? request.path : request.path.left(q);
    if (q >= 0)
      req.query = QUrlQuery(request.path.mid(q + 1));
    req.rawBody = request.body;
    req.contentType = QByteArrayLiteral("application/json");
    QPointer<QObject> ctx(context);
    // A QPointer made from null looks the same as one whose object has died. This flag tells them
    // apart: a caller that gave no context still gets its answer, while one whose context is gone
    // does not.
    const bool hadContext = context != nullptr;
    guard->requestRaw(std::move(req), [ctx, hadContext, done](Result<hv::matrix::ApiResponse> r) {
      if (hadContext && !ctx)
        return;
      if (!r.ok()) {
        done(r.error());
        return;
      }
      done(CryptoHttpAnswer{r.value().status, r.value().body});
    });
  };
}

// Asynchronous factory: passphrase, then machine, then module. The module becomes a child of
// `parent`; with a null parent, whoever receives the pointer in `done` has to own it. Argument and
// bridge start-up errors are reported before open() returns.
void EncryptionModule::open(EncryptionModuleConfig config, QObject *parent,
                            std::function<void(Result<EncryptionModule *>)> done) {
  if (!config.passphrase || !config.send) {
    done(Error::make(QStringLiteral("encryption module needs a passphrase provider and a sender"),
                     QStringLiteral("invalid_arguments")));
    return;
  }
  // The opener lives until the machine is open; it owns the bridge until the module takes it.
  auto guard = std::make_shared<QObject>();
  // std::function needs copyable captures and a unique_ptr is not copyable, so the bridge sits in
  // a shared holder that all the callbacks can copy. On failure the bridge goes away with the last
  // of them.
  auto bridge = std::make_shared<std::unique_ptr<CryptoBridge>>(std::make_unique<CryptoBridge>());
  if (!(*bridge)->isValid()) {
    done(Error::make(QStringLiteral("the crypto bridge could not start"), QStringLiteral("unavailable")));
    return;
  }
  QPointer<QObject> parentGuard(parent);
  // `guard` is both the context and a capture of the callback. The capture keeps it alive, which
  // matters because callAsync drops its answer when the context has gone.
  config.passphrase(guard.get(), [guard, bridge, config, parent, parentGuard, done](Result<QString> pass) {
    if (!pass.ok()) {
      done(pass.error());
      return;
    }
    const QString passphrase = pass.value();
    // Common end of both attempts, run once per open(). `wasReset` tells whether the old store was
    // thrown away, and ends up in m_storeWasReset.
    auto finish = [guard, bridge, config, parent, parentGuard, done](Result<QJsonValue> r, bool wasReset) {
      if (!r.ok()) {
        done(r.error());
        return;
      }
      // A null parent is allowed and means no owner. Only a parent that was given and has since
      // been destroyed cancels the opening; `parent` would then be a dangling pointer and must not
      // reach the constructor below.
      if (parent && !parentGuard) {
        done(Error::make(QStringLiteral("owner closed before the machine opened"), QStringLiteral("cancelled")));
        return;
      }
      // A store made before its files were created private may still have open modes.
      files::restrictTree(config.storeDir);
      const QJsonObject o = r.value().toObject();
      // Empties the shared holder: from here the module owns the bridge and the machine handle,
      // and its destructor closes the machine.
      auto *m = new EncryptionModule(config, std::move(*bridge), o.value(QLatin1String("machine")).toInteger(), parent);
      m->m_identityKeys = o.value(QLatin1String("identityKeys")).toObject();
      m->m_storeWasReset = wasReset;
      done(m);
    };
    openMachine(config, bridge->get(), passphrase, guard.get(),
                [guard, bridge, config, passphrase, finish](Result<QJsonValue> r) {
                  // Only a store of another account may be deleted. Any other error, such as one
                  // from reading the store, goes to the caller and leaves the files alone, because
                  // deleting them loses the device's keys.
                  if (r.ok() || r.error().code != QLatin1String("mismatched_account")) {
                    finish(std::move(r), false);
                    return;
                  }
                  // The store belongs to another user or device: start over, once.
                  logger().warn(QStringLiteral("Stored crypto account does not match the session; "
                                               "deleting the crypto store and creating it again"));
                  if (!deleteCryptoStore(config.storeDir)) {
                    finish(Error::make(QStringLiteral("could not delete the mismatched crypto store"),
                                       QStringLiteral("store_error")),
                           false);
                    return;
                  }
                  // The second answer goes straight to finish, so a second mismatch is reported as
                  // an error and does not cause another deletion.
                  openMachine(config, bridge->get(), passphrase, guard.get(),
                              [finish](Result<QJsonValue> again) { finish(std::move(again), true); });
                });
  });
}

EncryptionModule::EncryptionModule(EncryptionModuleConfig config, std::unique_ptr<CryptoBridge> bridge,
                                   qint64 machine, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_bridge(std::move(bridge)), m_machine(machine) {}

EncryptionModule::~EncryptionModule() {
  // The blocking call is made here because members are destroyed after the destructor's body: the
  // machine is closed while its bridge still exists.
  if (m_bridge)
    m_bridge->call(QStringLiteral("machine.close"), {{QStringLiteral("machine"), m_machine}});
}

// Common way to the machine. With `this` as context, answers that come after the module is
// destroyed are dropped, so callbacks passed here may use a plain `this`. It also means that
// `done` may never run.
void EncryptionModule::callMachine(const QString &method, QJsonObject args,
                                   std::function<void(Result<QJsonValue>)> done) {
  args.insert(QStringLiteral("machine"), m_machine);
  m_bridge->callAsync(method, args, this, std::move(done));
}

// ---- requests ----

void EncryptionModule::sendHttp(const CryptoHttpRequest &request,
                                std::function<void(Result<CryptoHttpAnswer>)> done) {
  // The sender is supplied from outside and may ignore the context it is given, so the module
  // checks for itself that it still exists before it passes the answer on.
  QPointer<EncryptionModule> self(this);
  m_config.send(request, this, [self, done](Result<CryptoHttpAnswer> r) {
    if (self)
      done(std::move(r));
  });
}

void EncryptionModule::sendSerialised(const QJsonObject &request, std::function<void(Result<Unit>)> done) {
  sendAndMark(request, std::move(done));
}

// Sends an event to a room and answers with its event ID. An installed m_roomSender replaces the
// HTTP request below altogether.
void EncryptionModule::sendRoomMessage(const QString &roomId, const QString &eventType, const QJsonObject &content,
                                       std::function<void(Result<QString>)> done) {
  if (m_roomSender) {
    m_roomSender(roomId, eventType, content, std::move(done));
    return;
  }
  CryptoHttpRequest http;
  http.method = QByteArrayLiteral("PUT");
  // The three values must go into one arg() call. An escaped room ID contains sequences such as
  // "%3A" (for ":"), and a later chained arg() would take the "%3" in it for its own place marker.
  // The last path part is a transaction ID, new on each call, so calling again sends a second
  // message and does not repeat the first.
  http.path = QStringLiteral("/_matrix/client/v3/rooms/%1/send/%2/%3")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(roomId)),
                       QString::fromLatin1(QUrl::toPercentEncoding(eventType)),
                       QString::fromLatin1(QUrl::toPercentEncoding(QUuid::createUuid().toString(QUuid::WithoutBraces))));
  http.body = QJsonDocument(content).toJson(QJsonDocument::Compact);
  sendHttp(http, [done](Result<CryptoHttpAnswer> r) {
    if (!r.ok())
      return done(r.error());
    if (r.value().status != 200)
      return done(Error::make(QStringLiteral("the room message was refused"), QStringLiteral("http"), r.value().status));
    // A body that is not JSON, or has no `event_id`, gives an empty string here and so becomes
    // "bad_response"; success is reported only with an ID in hand.
    const QString id = QJsonDocument::fromJson(r.value().body).object().value(QLatin1String("event_id")).toString();
    if (id.isEmpty())
      return done(Error::make(QStringLiteral("no event ID in the answer"), QStringLiteral("bad_response")));
    done(id);
  });
}

// Uploads pending room keys batch by batch. `done` carries no result: it means the run has ended,
// also when it ended on an error. A call during a run does not start a second one, but asks for
// one more pass, because keys added since may have missed the current one.
void EncryptionModule::uploadRoomKeyBackup(std::function<void()> done) {
  m_backupWaiters.push_back(std::move(done));
  if (m_backupRunning) {
    m_backupAgain = true;
    return;
  }
  m_backupRunning = true;
  m_backupAgain = false;
  backupBatch(MAX_OUTGOING_ROUNDS * 4);
}

void EncryptionModule::backupBatch(int left) {
  // One batch per call; a batch that fails stays pending and is tried with the next round.
  callMachine(QStringLiteral("backup.outgoing"), {}, [this, left](Result<QJsonValue> r) {
    // Three ends of a run: the call failed, the answer is not an object and so holds no batch, or
    // the allowance is used up. Starting at 64, batches go out for left = 64 down to 1; the call
    // with left = 0 still asks but sends nothing.
    if (!r.ok() || !r.value().isObject() || left <= 0) {
      finishBackupRound();
      return;
    }
    sendAndMark(r.value().toObject(), [this, left](Result<Unit> sent) {
      if (!sent.ok()) {
        // 404: the version was deleted; 403: another version replaced it. Keys uploaded there
        // would be lost (or refused forever): stop until a backup this device holds the key
        // of is enabled again, which uploads everything not yet backed up.
        const int status = sent.error().httpStatus;
        if (status == 404 || status == 403) {
          logger().warn(QStringLiteral("The server no longer keeps this backup version; backing up stops"));
          // The run ends whatever the answer to the disabling is, so the waiters are released in
          // either case.
          callMachine(QStringLiteral("backup.disable"), {}, [this](Result<QJsonValue>) { finishBackupRound(); });
          return;
        }
        finishBackupRound();
        return;
      }
      // The next batch is asked for only after the previous one was sent and marked, since the
      // machine would otherwise still count it as pending.
      backupBatch(left - 1);
    });
  });
}

void EncryptionModule::finishBackupRound() {
  // A pass requested meanwhile starts with a full allowance, and the waiters stay in the list
  // until it ends. The flag is cleared first so that requests during the new pass are noticed.
  if (m_backupAgain) {
    m_backupAgain = false;
    backupBatch(MAX_OUTGOING_ROUNDS * 4);
    return;
  }
  // The flag is reset and the list taken out before any waiter runs. A waiter may call
  // uploadRoomKeyBackup again; that starts a new run and does not alter the list being walked
  // here.
  m_backupRunning = false;
  auto waiters = std::move(m_backupWaiters);
  m_backupWaiters.clear();
  for (auto &w : waiters)
    w();
}

// Sends one request of the machine and then tells the machine the answer. `id` and `type` must
// come back unchanged, as they name the request being answered. `done` succeeds only after the
// machine has accepted the answer; if sending fails, markAsSent is not called.
void EncryptionModule::sendAndMark(const QJsonObject &request, std::function<void(Result<Unit>)> done) {
  const QString id = request.value(QLatin1String("id")).toString();
  const QString type = request.value(QLatin1String("type")).toString();
  QPointer<EncryptionModule> self(this);
  if (type == QLatin1String("roomMessage") && m_roomSender) {
    m_roomSender(request.value(QLatin1String("roomId")).toString(), request.value(QLatin1String("eventType")).toString(),
                 request.value(QLatin1String("content")).toObject(), [self, id, type, done](Result<QString> sent) {
                   if (!self)
                     return;
                   if (!sent.ok()) {
                     logger().warn(QStringLiteral("Room message of the crypto module not sent: %1").arg(sent.error().code));
                     done(sent.error());
                     return;
                   }
                   // The room sender yields just an event ID, so the answer the homeserver would
                   // have given is rebuilt: status 200 and a body with `event_id`.
                   self->markAsSent(id, type, 200, QJsonObject{{QStringLiteral("event_id"), sent.value()}}, done);
                 });
    return;
  }
  CryptoHttpRequest http;
  http.method = request.value(QLatin1String("method")).toString().toLatin1();
  http.path = request.value(QLatin1String("path")).toString();
  // A request without a body, or with one that is not an object, is sent as "{}".
  http.body = QJsonDocument(request.value(QLatin1String("body")).toObject()).toJson(QJsonDocument::Compact);
  m_config.send(http, this, [self, id, type, done](Result<CryptoHttpAnswer> answer) {
    if (!self)
      return;
    if (!answer.ok()) {
      logger().warn(QStringLiteral("Crypto request %1 failed: %2").arg(type, answer.error().message));
      done(answer.error());
      return;
    }
    const CryptoHttpAnswer &a = answer.value();
    // Any 2xx counts as success. Other statuses travel in the error's httpStatus, which
    // backupBatch reads to recognise a deleted or replaced backup version.
    if (a.status < 200 || a.status > 299) {
      logger().warn(QStringLiteral("Crypto request %1 answered HTTP %2").arg(type).arg(a.status));
      done(Error::make(QStringLiteral("crypto request %1 answered HTTP %2").arg(type).arg(a.status),
                       QStringLiteral("http"), a.status));
      return;
    }
    self->markAsSent(id, type, a.status, QJsonDocument::fromJson(a.body).object(), done);
  });
}

// Last step of each request sent by sendAndMark. The machine may refuse an answer the server gave
// with 2xx, and the request then counts as failed for the caller too.
void EncryptionModule::markAsSent(const QString &id, const QString &type, int status, const QJsonObject &body,
                                  std::function<void(Result<Unit>)> done) {
  callMachine(QStringLiteral("machine.markRequestAsSent"),
              {{QStringLiteral("id"), id},
               {QStringLiteral("type"), type},
               {QStringLiteral("status"), status},
               {QStringLiteral("body"), body}},
              [done, type](Result<QJsonValue> r) {
                if (!r.ok()) {
                  logger().warn(QStringLiteral("Answer to %1 not accepted: %2").arg(type, r.error().code));
                  done(r.error());
                  return;
                }
                done(Unit{});
              });
}

// Starts all requests without waiting in between and answers once, after the last has settled. One
// failure does not stop the others; only the first error is reported.
void EncryptionModule::sendAll(const QJsonArray &requests, std::function<void(Result<Unit>)> done) {
  // Without this, an empty list would never answer, because the countdown below runs only in the
  // callbacks of requests.
  if (requests.isEmpty()) {
    done(Unit{});
    return;
  }
  struct State {
    int left;
    std::optional<Error> firstError;
    std::function<void(Result<Unit>)> done;
  };
  // The count is complete before the first request goes out, so a sender that answers immediately
  // cannot end the group early. With three requests of which the second fails, `left` goes 3, 2,
  // 1, 0 and `done` gets that error after the third.
  auto state = std::make_shared<State>(State{static_cast<int>(requests.size()), std::nullopt, std::move(done)});
  for (const QJsonValue &r : requests) {
    sendAndMark(r.toObject(), [state](Result<Unit> res) {
      if (!res.ok() && !state->firstError)
        state->firstError = res.error();
      if (--state->left == 0) {
        if (state->firstError)
          state->done(*state->firstError);
        else
          state->done(Unit{});
      }
    });
  }
}

// For callers that need no notice of the end; it joins a running flush like any other call.
void EncryptionModule::processOutgoingRequests() {
  flushOutgoingRequests([] {});
}

// Sends what the machine has queued, round after round, until nothing new turns up. `done` says
// that the rounds are over, not that each request succeeded.
void EncryptionModule::flushOutgoingRequests(std::function<void()> done) {
  m_outgoingWaiters.push_back(std::move(done));
  if (m_outgoingRunning) {
    // A round is under way; the waiter needs one that starts after now.
    m_outgoingAgain = true;
    return;
  }
  // Reset only when a new series starts. Callers that join a running series share its limit.
  m_outgoingRounds = 0;
  runOutgoingRound();
}

void EncryptionModule::runOutgoingRound() {
  m_outgoingRunning = true;
  // The first round is number 1 and another may follow while the number is below 16, so round 15
  // can start round 16, which is the last.
  ++m_outgoingRounds;
  m_outgoingAgain = false;
  callMachine(QStringLiteral("machine.outgoingRequests"), {}, [this](Result<QJsonValue> r) {
    // A failed call is treated like an empty list: sendAll answers at once and the round ends
    // normally, so the waiters are not left hanging.
    const QJsonArray list = r.ok() ? r.value().toArray() : QJsonArray{};
    const bool any = !list.isEmpty();
    sendAll(list, [this, any](Result<Unit> sent) {
      // Answers can queue follow-ups (an upload after a key query, for example); a failure
      // leaves its request queued for the next round instead of retrying in a tight loop.
      // The bound keeps a request the machine hands out again and again from looping.
      if (((any && sent.ok()) || m_outgoingAgain) && m_outgoingRounds < MAX_OUTGOING_ROUNDS) {
        runOutgoingRound();
        return;
      }
      // As with the backup, flag and list are settled before the waiters run, because a waiter may
      // flush again. The encryption steps go on from such a waiter.
      m_outgoingRunning = false;
      auto waiters = std::move(m_outgoingWaiters);
      m_outgoingWaiters.clear();
      for (auto &w : waiters)
        w();
      // Room keys that arrived or were created meanwhile go to the backup.
      uploadRoomKeyBackup([] {});
    });
  });
}

// ---- sync ----

void EncryptionModule::receiveSyncChanges(const hv::matrix::SyncCryptoChanges &changes,
                                          std::function<void(QJsonArray)> done) {
  // Feeds the encryption part of one sync into the machine. Afterwards the order is fixed: `done`
  // gets the to-device events, then room keys are announced, then the first-sync refresh starts,
  // then syncChangesProcessed is emitted.
  QJsonObject args{{QStringLiteral("toDeviceEvents"), changes.toDeviceEvents},
                   {QStringLiteral("deviceLists"), changes.deviceLists},
                   {QStringLiteral("oneTimeKeyCounts"), changes.oneTimeKeyCounts}};
  // Left out when the sync did not contain it, because an absent list and an empty one are
  // different statements.
  if (changes.unusedFallbackKeys)
    args.insert(QStringLiteral("unusedFallbackKeys"), *changes.unusedFallbackKeys);
  if (!changes.nextBatch.isEmpty())
    args.insert(QStringLiteral("nextBatch"), changes.nextBatch);
  callMachine(QStringLiteral("machine.receiveSyncChanges"), args, [this, done](Result<QJsonValue> r) {
    if (!r.ok()) {
      logger().warn(QStringLiteral("Sync changes not processed: %1").arg(r.error().code));
      // The caller still gets an answer, an empty list, so its sync can go on. The signals are not
      // emitted and m_firstSyncSeen stays as it was, leaving the refresh to the next sync that
      // succeeds.
      done({});
      return;
    }
    const QJsonObject o = r.value().toObject();
    QJsonArray events;
    for (const QJsonValue &e : o.value(QLatin1String("toDeviceEvents")).toArray())
      events.append(e.toObject().value(QLatin1String("event")));
    // Handed over before the room keys are announced, so the client library has the events when
    // listeners start to react to new keys.
    done(events);
    for (const QJsonValue &k : o.value(QLatin1String("roomKeys")).toArray()) {
      const QString roomId = k.toObject().value(QLatin1String("roomId")).toString();
      const QString sessionId = k.toObject().value(QLatin1String("sessionId")).toString();
      // The hook's callback is the client library's; the signal is for everyone else.
      if (onRoomKeysReceived)
        onRoomKeysReceived(roomId, sessionId);
      emit roomKeysReceived(roomId, sessionId);
    }
    // Device-list changes that happened while this machine was not syncing (before a first
    // sync, or while the program was closed) are not reported: fetch every tracked user's
    // devices once per start.
    if (!m_firstSyncSeen) {
      m_firstSyncSeen = true;
      afterInitialSync();
    }
    emit syncChangesProcessed();
  });
}

// Only tells the machine whose devices to follow. The key queries this may queue go out with the
// next flush.
void EncryptionModule::updateTrackedUsers(const QStringList &userIds) {
  callMachine(QStringLiteral("machine.updateTrackedUsers"), {{QStringLiteral("users"), QJsonArray::fromStringList(userIds)}},
              [](Result<QJsonValue> r) {
                if (!r.ok())
                  logger().warn(QStringLiteral("Tracked users not updated: %1").arg(r.error().code));
              });
}

// Marking the users makes the machine queue key queries for them; the flush that follows is what
// actually sends these. If the marking fails, no flush is started here.
void EncryptionModule::afterInitialSync() {
  callMachine(QStringLiteral("machine.markAllTrackedUsersAsDirty"), {}, [this](Result<QJsonValue> r) {
    if (!r.ok()) {
      logger().warn(QStringLiteral("Tracked users not refreshed: %1").arg(r.error().code));
      return;
    }
    processOutgoingRequests();
  });
}

// ---- rooms ----

void EncryptionModule::decryptRoomEvent(const QString &roomId, const QJsonObject &event,
                                        std::function<void(hv::matrix::DecryptionOutcome)> done) {
  callMachine(QStringLiteral("machine.decryptRoomEvent"),
              {{QStringLiteral("roomId"), roomId}, {QStringLiteral("event"), event}},
              [done](Result<QJsonValue> r) {
                // The outcome reports failure in two ways. If the call itself fails, there is the
                // bridge's code with a fixed text and no session ID. If the machine answers but
                // could not decrypt, the session ID is kept next to the machine's own reason.
                hv::matrix::DecryptionOutcome out;
                if (!r.ok()) {
                  out.failureCode = r.error().code;
                  out.failureReason = QStringLiteral("The message could not be decrypted");
                  done(out);
                  return;
                }
                const QJsonObject o = r.value().toObject();
                out.sessionId = o.value(QLatin1String("sessionId")).toString();
                if (o.value(QLatin1String("decrypted")).toBool()) {
                  out.decrypted = true;
                  out.clearEvent = o.value(QLatin1String("event")).toObject();
                  out.trust = o.value(QLatin1String("trust")).toString();
                } else {
                  const QJsonObject reason = o.value(QLatin1String("reason")).toObject();
                  out.failureCode = reason.value(QLatin1String("code")).toString();
                  out.failureReason = reason.value(QLatin1String("text")).toString();
                }
                done(out);
              });
}

// Replaces the room's earlier settings. Events already queued keep the copy they took when
// encryptRoomEvent was called.
void EncryptionModule::setRoomSettings(const QString &roomId, const RoomEncryptionSettings &settings) {
  m_roomSettings.insert(roomId, settings);
}

// Starts the oldest waiting job if none is running. There is one queue for all rooms, so events
// are encrypted one at a time in the order of the calls.
void EncryptionModule::runNextSend() {
  if (m_sendRunning || m_sendQueue.empty())
    return;
  // Set before the job runs, since a job can finish, and call back, before it returns.
  m_sendRunning = true;
  auto job = std::move(m_sendQueue.front());
  m_sendQueue.pop_front();
  QPointer<EncryptionModule> self(this);
  // Each job must call this exactly once, on success and on failure. If it is left out,
  // m_sendRunning stays set and no later event is sent.
  job([self] {
    if (!self)
      return;
    self->m_sendRunning = false;
    self->runNextSend();
  });
}

// Queues one event for encryption and answers with the encrypted content; sending that is up to
// the caller. Any failing step ends the job with its error, so clear text is not returned as a
// substitute.
void EncryptionModule::encryptRoomEvent(const QString &roomId, const QString &eventType, const QJsonObject &content,
                                        const QStringList &memberUserIds,
                                        std::function<void(Result<QJsonObject>)> done) {
  const RoomEncryptionSettings settings = m_roomSettings.value(roomId);
  if (settings.algorithm != QLatin1String("m.megolm.v1.aes-sha2")) {
    // Never send with a scheme this device does not implement, nor in clear text.
    done(Error::make(QStringLiteral("The room's encryption algorithm is not supported"),
                     QStringLiteral("unsupported_algorithm")));
    return;
  }
  m_sendQueue.push_back([this, roomId, eventType, content, memberUserIds, settings,
                         done](std::function<void()> next) {
    // Shared exit for failed steps: report first, then free the queue, so that this event's result
    // arrives before the next job begins.
    auto fail = [done, next](const Error &e) {
      done(e);
      next();
    };
    const QJsonArray users = QJsonArray::fromStringList(memberUserIds);
    // 1. Know every member's devices.
    callMachine(QStringLiteral("machine.updateTrackedUsers"), {{QStringLiteral("users"), users}},
                [=, this](Result<QJsonValue> tracked) {
      if (!tracked.ok())
        return fail(tracked.error());
      // Tracking new users only queues their key queries. These have to be answered before the
      // next step, or the machine would look for missing sessions without knowing the new devices.
      flushOutgoingRequests([=, this] {
        // 2. Olm sessions with devices we have none with yet.
        callMachine(QStringLiteral("machine.getMissingSessions"), {{QStringLiteral("users"), users}},
                    [=, this](Result<QJsonValue> claim) {
          if (!claim.ok())
            return fail(claim.error());
          // When no session is missing, the answer is not an object and the list stays empty,
          // which sendAll reports as success at once.
          QJsonArray claimList;
          if (claim.value().isObject())
            claimList.append(claim.value());
          sendAll(claimList, [=, this](Result<Unit> claimed) {
            if (!claimed.ok())
              return fail(claimed.error());
            // 3. The room key to every device that lacks it.
            QJsonObject share{{QStringLiteral("roomId"), roomId},
                              {QStringLiteral("users"), users},
                              {QStringLiteral("historyVisibility"), settings.historyVisibility},
                              {QStringLiteral("onlyVerifiedDevices"), settings.onlyVerifiedDevices}};
            // Zero or less means that the room sets no limit. The field is then omitted, as is the
            // message limit below, and not sent as a period of 0.
            if (settings.rotationPeriodMs > 0)
              share.insert(QStringLiteral("rotationPeriodMs"), settings.rotationPeriodMs);
            if (settings.rotationPeriodMsgs > 0)
              share.insert(QStringLiteral("rotationPeriodMsgs"), settings.rotationPeriodMsgs);
            callMachine(QStringLiteral("machine.shareRoomKey"), share, [=, this](Result<QJsonValue> shared) {
              if (!shared.ok())
                return fail(shared.error());
              // Encryption waits until the server has accepted all the key messages. If one is
              // refused, the event is not encrypted, since some devices would receive it without
              // its key.
              sendAll(shared.value().toArray(), [=, this](Result<Unit> delivered) {
                if (!delivered.ok())
                  return fail(delivered.error());
                // 4. Encrypt with the now shared key.
                callMachine(QStringLiteral("machine.encryptRoomEvent"),
                            {{QStringLiteral("roomId"), roomId},
                             {QStringLiteral("eventType"), eventType},
                             {QStringLiteral("content"), content}},
                            [=](Result<QJsonValue> enc) {
                              if (!enc.ok())
                                return fail(enc.error());
                              done(enc.value().toObject().value(QLatin1String("content")).toObject());
                              next();
                            });
              });
            });
          });
        });
      });
    });
  });
  // Starts the job right away when the queue is idle; otherwise the running job's callback gets to
  // it.
  runNextSend();
}

// ---- trust ----

void EncryptionModule::userDevices(const QString &userId, std::function<void(Result<QJsonArray>)> done) {
  // Answers with the devices as an array; an answer of another type turns into an empty array, not
  // an error.
  callMachine(QStringLiteral("machine.userDevices"), {{QStringLiteral("userId"), userId}},
              [done](Result<QJsonValue> r) {
                if (!r.ok())
                  return done(r.error());
                done(r.value().toArray());
              });
}

// Unlike userDevices, this passes the machine's value on unconverted, as does userIdentity, so the
// caller has to check its type before reading it.
void EncryptionModule::device(const QString &userId, const QString &deviceId,
                              std::function<void(Result<QJsonValue>)> done) {
  callMachine(QStringLiteral("machine.device"),
              {{QStringLiteral("userId"), userId}, {QStringLiteral("deviceId"), deviceId}}, std::move(done));
}

void EncryptionModule::userIdentity(const QString &userId, std::function<void(Result<QJsonValue>)> done) {
  callMachine(QStringLiteral("machine.userIdentity"), {{QStringLiteral("userId"), userId}}, std::move(done));
}

} // namespace hv::e2ee
