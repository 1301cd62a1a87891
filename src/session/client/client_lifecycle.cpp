#include "session/client/client_lifecycle.h"

#include "core/kv_store.h"
#include "core/logger.h"
#include "core/observability/sentry.h"
#include "core/profile.h"
#include "core/settings.h"
#include "e2ee/encryption_module.h"
#include "e2ee/verification.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "session/client/client_corrections.h"
#include "session/client/homeserver_fetch.h"
#include "session/client/hv_names.h"
#include "session/client/token_refresh.h"
#include "session/item_cipher.h"
#include "session/secure_storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace hv::client {
namespace {

const log::PlainLogger &sessionLog() {
  static const auto l = log::createLogger(QStringLiteral("Session"));
  return l;
}

// Verification between devices: the module's room messages go through the client's send
// path (encrypted in encrypted rooms), and verification events of a sync reach the service,
// to-device ones after decryption and room ones once clear (each event once).
void wireVerification(matrix::Client *client, e2ee::EncryptionModule *module) {
  QPointer<matrix::Client> guard(client);
  module->setRoomMessageSender([guard](const QString &roomId, const QString &type, const QJsonObject &content,
                                       std::function<void(Result<QString>)> done) {
    if (!guard)
      return done(Error::make(QStringLiteral("the client has closed"), QStringLiteral("cancelled")));
    guard->sendEvent(roomId, type, content, [done](const matrix::SendOutcome &o) {
      if (o.ok)
        done(o.eventId);
      else
        done(Error::make(o.error, QStringLiteral("send_failed")));
    });
  });
  e2ee::VerificationService *service = e2ee::VerificationService::of(module);
  auto seen = std::make_shared<QSet<QString>>();
  QObject::connect(client, &matrix::Client::changesApplied, service, [guard, service, seen](const matrix::ChangeSet &cs) {
    if (!guard)
      return;
    if (!cs.toDevice.isEmpty())
      service->receiveToDeviceEvents(cs.toDevice);
    auto feed = [&](const QString &roomId, const QJsonObject &event) {
      if (e2ee::verificationEventInfo(event, true).flowId.isEmpty())
        return;
      const QString id = matrix::eventId(event);
      if (id.isEmpty() || seen->contains(id))
        return;
      seen->insert(id);
      service->receiveRoomEvent(roomId, event);
    };
    for (const matrix::RoomChanges &rc : cs.rooms()) {
      for (const QJsonObject &e : rc.newEvents)
        feed(rc.roomId, e);
      if (rc.changedEvents.isEmpty())
        continue;
      const matrix::Room *room = guard->room(rc.roomId);
      for (const QString &id : rc.changedEvents)
        if (const matrix::TimelineItem *item = room ? room->findEvent(id) : nullptr)
          feed(rc.roomId, item->event);
    }
  });
}

std::function<void(const QString &)> &pageLoader() {
  static std::function<void(const QString &)> loader;
  return loader;
}

void loadPage(const QString &path) {
  if (pageLoader())
    pageLoader()(path);
}

// The one logout of this process; later triggers join it.
struct LogoutFlight {
  bool running = false;
  std::vector<std::function<void()>> waiters;
};
LogoutFlight &logoutFlight() {
  static LogoutFlight f;
  return f;
}

struct TombstoneSet {
  QStringList order; // oldest first
  QSet<QString> ids;
  bool loaded = false;
};
TombstoneSet &tombstones() {
  static TombstoneSet t;
  return t;
}

// Expected conditions the interface handles; the library reports them as errors.
const QStringList &quietenedErrors() {
  static const QStringList texts{
      QStringLiteral("Adding default global override push rule"),
      QStringLiteral("Adding default global underride push rule"),
      QStringLiteral("Failed to decrypt a room event: Can't find the room key to decrypt the event"),
      QStringLiteral("Error decrypting event"),
      QStringLiteral("EventTimelineSet:canContain event encountered which cannot be added to any timeline"),
      QStringLiteral("EventTimelineSet.addEventToTimeline: Ignoring event"),
      QStringLiteral("Failed to decode a public key from Base64"),
      QStringLiteral("Error calling user-identity-updated callback"),
  };
  return texts;
}

// Step 5 of initClient: the end-to-end encryption module over the profile's crypto store.
// The client library takes its hook at construction, so the module opens first; its requests
// go through the client's HTTP layer (rate-limit gate, token refresh) once the client exists.
// A store of another account is discarded and rebuilt once inside `open`.
void startEncryption(const session::Session &s, std::shared_ptr<QPointer<matrix::MatrixApi>> api,
                     std::function<void(Result<e2ee::EncryptionModule *>)> done) {
  e2ee::EncryptionModuleConfig config;
  config.userId = s.userId;
  config.deviceId = s.deviceId;
  config.storeDir = Profile::path(QString::fromLatin1(LEGACY_CRYPTO_STORE_NAME));
  // The store passphrase never leaves secure storage and memory.
  config.passphrase = e2ee::makeStorePassphraseProvider(
      [](const QString &name, QObject *ctx, std::function<void(std::optional<QString>)> d) {
        secure::getSecureItem(name, ctx, std::move(d));
      },
      [](const QString &name, const QString &value, QObject *ctx, std::function<void(Result<Unit>)> d) {
        secure::setSecureItem(name, value, ctx, std::move(d));
      });
  config.send = [api](const e2ee::CryptoHttpRequest &request, QObject *ctx,
                      std::function<void(Result<e2ee::CryptoHttpAnswer>)> d) {
    if (!*api) {
      d(Error::make(QStringLiteral("the client has closed"), QStringLiteral("cancelled")));
      return;
    }
    e2ee::makeMatrixApiSender(api->data())(request, ctx, std::move(d));
  };
  // A store that the kept passphrase cannot open (secure storage was emptied or its key lost
  // while the store stayed) would fail every start: discard it and build it once more, as for
  // a store of another account. Keys only in it come back from the key backup.
  e2ee::EncryptionModule::open(config, nullptr, [config, done](Result<e2ee::EncryptionModule *> r) {
    if (r || !r.error().message.contains(QLatin1String("store cipher"))) {
      done(std::move(r));
      return;
    }
    sessionLog().warn(QStringLiteral("The crypto store cannot be opened with the kept passphrase; creating it again"));
    QDir(config.storeDir).removeRecursively();
    e2ee::EncryptionModule::open(config, nullptr, done);
  });
}

// The error reporter's correlation user (hashed by the reporter); cleared on every sign-out.
void setReporterUser(const QString &userId) {
  observability::setCorrelationUser(userId.isEmpty() ? std::nullopt : std::optional<QString>(userId));
}

void finishLogout() {
  auto waiters = std::move(logoutFlight().waiters);
  logoutFlight().waiters.clear();
  logoutFlight().running = false;
  loadPage(QStringLiteral("/login"));
  for (auto &w : waiters)
    if (w)
      w();
}

// Steps 4 to 8 of a sign-out: secure storage, databases, reporter, stores, page load.
void clearLocalData(std::function<void()> then) {
  session::resetSessionCache();
  auto *ctx = new QObject();
  secure::clearSecureStorage(ctx, [ctx, then] {
    ctx->deleteLater();
    clearClientDatabases();
    setReporterUser(QString());
    KvStore::instance().clear();
    SessionStore::instance().clear();
    tombstones() = TombstoneSet{};
    session::resetSessionCache();
    then();
  });
}

TurnServers &turnCache() {
  static TurnServers t;
  return t;
}

} // namespace

int filteredLogLevel(int level, const QString &line) {
  if (level == int(log::Level::Error))
    for (const QString &t : quietenedErrors())
      if (line.contains(t))
        return int(log::Level::Warn);
  return level;
}

void installMatrixLogFilter() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
#ifdef HV_PRODUCTION
  log::levelled::setLevel(log::Level::Error);
#else
  log::levelled::setLevel(log::Level::Warn);
#endif
  log::setSink([](log::Level level, const QString &line) {
    const int l = filteredLogLevel(int(level), line);
    if (l < int(log::levelled::getLevel()) && l != int(level))
      return; // downgraded below the threshold
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  });
}

void setPageLoader(std::function<void(const QString &)> loader) { pageLoader() = std::move(loader); }

void initClient(const session::Session &s, QObject *parent, std::function<void(Result<matrix::Client *>)> done) {
  installMatrixLogFilter();
  loadTombstones();
  auto api = std::make_shared<QPointer<matrix::MatrixApi>>();
  QPointer<QObject> owner(parent);
  startEncryption(s, api, [owner, hadOwner = parent != nullptr, api, s, done](Result<e2ee::EncryptionModule *> r) {
    if (!r) {
      done(r.error());
      return;
    }
    e2ee::EncryptionModule *module = r.value();
    if (hadOwner && !owner) { // the view that asked has closed
      delete module;
      return;
    }
    // The profile's storage key seals messages queued in encrypted rooms, so they survive a
    // crash without their clear text on disk. It is in memory already: the session was read
    // with it.
    secure::SecureStorage::instance().key().obtain(module, [owner, hadOwner, api, s, done, module](Result<QByteArray> key) {
      if (hadOwner && !owner) {
        delete module;
        return;
      }
      matrix::ClientOptions o;
      if (key) {
        const QByteArray k = key.value();
        o.sealQueued = [k](const QString &plain) -> std::optional<QString> {
          Result<QString> sealed = secure::sealItem(k, plain);
          return sealed ? std::optional<QString>(sealed.value()) : std::nullopt;
        };
        o.openQueued = [k](const QString &stored) { return secure::openItem(k, stored).value; };
      }
      o.baseUrl = s.baseUrl;
      o.userId = s.userId;
      o.deviceId = s.deviceId;
      o.accessToken = s.accessToken;
      o.refreshToken = s.refreshToken.value_or(QString());
      o.storePath = Profile::path(QStringLiteral("%1.sqlite").arg(QLatin1String(SYNC_STORE_NAME)));
      // The library retries failed decryptions itself when the module reports room keys (it
      // installs the hook's callback); views follow EncryptionModule::roomKeysReceived.
      o.encryption = module;
      auto *client = new matrix::Client(o, owner.data());
      module->setParent(client); // destroyed after the client is done with its hook
      wireVerification(client, module);
      *api = client->api();
      auto *fetch = createHomeserverFetch(s.baseUrl, client);
      client->api()->setRequestGate(fetch);
      if (s.refreshToken && !s.refreshToken->isEmpty())
        client->api()->setTokenRefreshFunction(createTokenRefreshFunction(s.baseUrl, client));
      // A refresh elsewhere in the library is persisted by the refresh function itself.
      client->loadFromStore();
      installCorrections(client);
      setReporterUser(s.userId);
      done(client);
    });
  });
}

void startClient(matrix::Client *client) {
  if (!client)
    return;
  const QString presence =
      SettingsStore::instance().settings().sharePresence ? QStringLiteral("online") : QStringLiteral("offline");
  client->setSyncPresence(presence);
  client->start();
  // Presence is a hint: a failure is ignored.
  client->setPresence(presence, QString(), [](Result<QJsonObject>) {});
}

bool logoutInFlight() { return logoutFlight().running; }

void logoutClient(matrix::Client *client, bool serverLogout, std::function<void()> done) {
  LogoutFlight &f = logoutFlight();
  f.waiters.push_back(std::move(done));
  if (f.running)
    return;
  f.running = true;
  QPointer<matrix::Client> c(client);
  auto afterServer = [c]() {
    if (c)
      c->clearCache();
    clearLocalData(finishLogout);
  };
  if (c)
    c->stop();
  if (c && serverLogout) {
    // Local teardown is mandatory even when the server refuses an expired token.
    c->logout([afterServer](Result<QJsonObject>) { afterServer(); });
  } else {
    QTimer::singleShot(0, afterServer);
  }
}

void clearLoginData(std::function<void()> done) { logoutClient(nullptr, false, std::move(done)); }

void clearCacheAndReload(matrix::Client *client) {
  if (client)
    client->clearCache();
  loadPage(QString());
}

void clearClientDatabases() {
  const QDir dir(Profile::directory());
  const QString kvName = QStringLiteral("kv.sqlite");
  for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString n = fi.fileName();
    if (n.startsWith(kvName))
      continue; // open by every store of this process; emptied instead
    const bool database = n.contains(QLatin1String(".sqlite")) || n.endsWith(QLatin1String(".db")) ||
                          n.startsWith(QLatin1String(LEGACY_CRYPTO_STORE_NAME)) ||
                          n.startsWith(QLatin1String(names::TOKEN_REFRESH_LOCK));
    if (!database)
      continue;
    const bool ok = fi.isDir() ? QDir(fi.absoluteFilePath()).removeRecursively() : QFile::remove(fi.absoluteFilePath());
    if (!ok)
      sessionLog().warn(QStringLiteral("Database deletion blocked until page unload: ") + n);
  }
}

TurnServers homeserverTurnServers() { return turnCache(); }

void ensureHomeserverTurnServers(matrix::Client *client, std::function<void()> done) {
  const TurnServers &cached = turnCache();
  if (!client || (!cached.uris.isEmpty() && cached.expiresAtMs > QDateTime::currentMSecsSinceEpoch())) {
    if (done)
      done();
    return;
  }
  client->getTurnServers([done](Result<QJsonObject> r) {
    if (r) { // failures are ignored: calls then go without a relay
      TurnServers t;
      for (const QJsonValue &v : r.value().value(QLatin1String("uris")).toArray())
        t.uris << v.toString();
      t.username = r.value().value(QLatin1String("username")).toString();
      t.password = r.value().value(QLatin1String("password")).toString();
      t.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + qint64(r.value().value(QLatin1String("ttl")).toDouble()) * 1000;
      turnCache() = t;
    }
    if (done)
      done();
  });
}

void loadTombstones() {
  TombstoneSet &t = tombstones();
  if (t.loaded)
    return;
  t.loaded = true;
  const auto raw = KvStore::instance().getItem(QString::fromLatin1(names::REDACTED_EVENT_IDS));
  if (!raw)
    return;
  for (const QJsonValue &v : QJsonDocument::fromJson(raw->toUtf8()).array()) // unreadable: empty
    if (v.isString() && !t.ids.contains(v.toString())) {
      t.ids.insert(v.toString());
      t.order << v.toString();
    }
  while (t.order.size() > MAX_TOMBSTONES)
    t.ids.remove(t.order.takeFirst());
}

bool isEventTombstoned(const QString &eventId) {
  loadTombstones();
  return tombstones().ids.contains(eventId);
}

void addTombstone(const QString &eventId) {
  loadTombstones();
  TombstoneSet &t = tombstones();
  if (eventId.isEmpty() || t.ids.contains(eventId))
    return;
  t.ids.insert(eventId);
  t.order << eventId;
  while (t.order.size() > MAX_TOMBSTONES)
    t.ids.remove(t.order.takeFirst());
  KvStore::instance().setItem(QString::fromLatin1(names::REDACTED_EVENT_IDS),
                              QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(t.order)).toJson(QJsonDocument::Compact)));
}

void forgetTombstone(const QString &eventId) {
  loadTombstones();
  TombstoneSet &t = tombstones();
  if (!t.ids.remove(eventId))
    return;
  t.order.removeAll(eventId);
  KvStore::instance().setItem(QString::fromLatin1(names::REDACTED_EVENT_IDS),
                              QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(t.order)).toJson(QJsonDocument::Compact)));
}

void redactEvent(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &reason,
                 std::function<void(Result<QJsonObject>)> done) {
  // Remembered before the request; a refused redaction is forgotten again, so a message that
  // was not deleted does not stay hidden.
  const bool remember = matrix::ids::isEventId(eventId) && !isEventTombstoned(eventId);
  if (remember)
    addTombstone(eventId);
  client->redactEvent(roomId, eventId, reason, [eventId, remember, done = std::move(done)](Result<QJsonObject> r) {
    if (!r.ok() && remember)
      forgetTombstone(eventId);
    if (done)
      done(std::move(r));
  });
}

} // namespace hv::client
