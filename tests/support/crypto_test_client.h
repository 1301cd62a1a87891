// A minimal Matrix device for encryption tests: its own profile directory, the encryption
// module, a blocking /sync loop and encrypted sends over raw HTTP. Header-only so that only
// tests that link the encryption module pull it in.
#pragma once

#include "e2ee/encryption_module.h"
#include "matrix/api.h"
#include "support/homeserver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

namespace hv::test {

// Starts as the event came from the server. After a successful decryption, type and body hold the
// clear values, while raw keeps the encrypted original so that decryption can be tried again. The
// encrypted flag stays true even then, so "encrypted and not decrypted" marks an event still
// waiting for its key.
struct ReceivedEvent {
  QString eventId;
  QString sender;
  QString type;
  bool encrypted = false;
  bool decrypted = false;
  QString body;
  QString failureCode;
  QString trust;
  QJsonObject raw;
};

// Runs the event loop until `done` is set or the time runs out.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000) {
  // A nested loop keeps sockets, timers and queued signals running while the test blocks; done()
  // is polled every 5 ms.
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  // A callback that has already run needs no loop at all, so this returns before either timer
  // starts.
  if (done())
    return true;
  tick.start();
  deadline.start(timeoutMs);
  loop.exec();
  // Asking once more decides the result, so a condition that came true just as the deadline fired
  // still counts as success.
  return done();
}

// Logs a user in once more: a second device of the same account.
inline TestUser loginNewDevice(const TestHomeserver &hs, const TestUser &user) {
  // The request names no device_id, which makes the server create a new device. The copy keeps the
  // account's name and password and replaces the token and device; both are empty if the login
  // fails.
  const JsonReply r = requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/login"),
                                  QJsonObject{{"type", "m.login.password"},
                                              {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", user.localpart}}},
                                              {"password", user.password}});
  TestUser out = user;
  out.accessToken = r.body.value(QLatin1String("access_token")).toString();
  out.deviceId = r.body.value(QLatin1String("device_id")).toString();
  return out;
}

// Call open() first: flush(), syncOnce() and sendText() use m_module without checking it. Nothing
// runs in the background on its own account; events arrive when a test calls syncOnce() or
// waitForEvent(), and they are kept per room in m_events.
class CryptoTestClient {
public:
  // `clientLibraryHttp`: requests go through the client library's HTTP layer instead of
  // the shared HTTP client.
  CryptoTestClient(TestHomeserver hs, TestUser user, QString profileDir, bool clientLibraryHttp = false)
      : m_hs(std::move(hs)), m_user(std::move(user)), m_dir(std::move(profileDir)) {
    // The passphrase file is written straight into this directory, so it has to exist before
    // open().
    QDir().mkpath(m_dir);
    if (clientLibraryHttp) {
      m_api = std::make_unique<hv::matrix::MatrixApi>(m_hs.baseUrl());
      m_api->setAccessToken(m_user.accessToken);
    }
  }
  // The module goes before the members do, because its sender may hold a raw pointer to m_api.
  ~CryptoTestClient() { close(); }

  const TestUser &user() const { return m_user; }
  hv::e2ee::EncryptionModule *module() const { return m_module; }
  QString lastError() const { return m_error; }

  // Opens the module over this device's store; the passphrase stands in a file of the test
  // profile here (the application keeps it in secure storage).
  bool open() {
    const QString passFile = QDir(m_dir).filePath(QStringLiteral("passphrase"));
    // A file that can't be opened, as on the first start of a profile, is reported as "no value"
    // and not as an error.
    hv::e2ee::SecureGet get = [passFile](const QString &, QObject *, std::function<void(std::optional<QString>)> done) {
      QFile f(passFile);
      if (f.open(QIODevice::ReadOnly))
        done(QString::fromUtf8(f.readAll()));
      else
        done(std::nullopt);
    };
    hv::e2ee::SecureSet set = [passFile](const QString &, const QString &value, QObject *,
                                         std::function<void(Result<Unit>)> done) {
      QFile f(passFile);
      if (!f.open(QIODevice::WriteOnly))
        return done(Error::make(QStringLiteral("cannot write")));
      f.write(value.toUtf8());
      done(Unit{});
    };
    hv::e2ee::EncryptionModuleConfig config;
    config.userId = m_user.userId;
    config.deviceId = m_user.deviceId;
    config.storeDir = QDir(m_dir).filePath(QStringLiteral("crypto"));
    config.passphrase = hv::e2ee::makeStorePassphraseProvider(get, set);
    // The sender's lambda gets its own copy of the token, so it does not depend on this object's
    // lifetime.
    const QString token = m_user.accessToken;
    config.send = m_api ? hv::e2ee::makeMatrixApiSender(m_api.get())
                        : hv::e2ee::makeHttpClientSender(m_hs.baseUrl(), [token] { return token; });
    bool finished = false;
    hv::e2ee::EncryptionModule::open(config, nullptr, [&](Result<hv::e2ee::EncryptionModule *> r) {
      finished = true;
      if (r.ok())
        m_module = r.value();
      else
        m_error = r.error().code + QStringLiteral(": ") + r.error().message;
    });
    // False covers both a timeout and a reported error, but m_error is filled in only by the
    // error.
    if (!waitFor([&] { return finished; }) || !m_module)
      return false;
    // With the module as context object, the connection ends when close() deletes it. The handler
    // merely notes the room; syncOnce() does the decrypting later, outside the signal.
    QObject::connect(m_module, &hv::e2ee::EncryptionModule::roomKeysReceived, m_module,
                     [this](const QString &roomId, const QString &) { m_roomsWithNewKeys.insert(roomId); });
    return flush();
  }

  // Can be called twice, since deleting a null pointer does nothing. The sync token, the received
  // events and the files on disk stay, so a later open() uses the same store directory and the
  // next sync continues from m_since.
  void close() {
    delete m_module;
    m_module = nullptr;
  }

  bool flush() {
    bool done = false;
    m_module->flushOutgoingRequests([&] { done = true; });
    return waitFor([&] { return done; });
  }

  // One /sync round: crypto changes first, then room events (decrypted), then requests.
  bool syncOnce(int serverTimeoutMs = 0) {
    // Without a since token the server answers with an initial sync, and that is what the first
    // round gets. Keep serverTimeoutMs well under the 30-second transfer timeout of requestJson(),
    // or a quiet long poll is cut off and counts as a failure.
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("timeout"), QString::number(serverTimeoutMs));
    if (!m_since.isEmpty())
      q.addQueryItem(QStringLiteral("since"), m_since);
    const JsonReply r = requestJson("GET", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/sync?") + q.toString(QUrl::FullyEncoded),
                                    {}, m_user.accessToken);
    if (r.status != 200)
      return false;
    const QJsonObject &s = r.body;
    hv::matrix::SyncCryptoChanges changes;
    changes.toDeviceEvents = s.value(QLatin1String("to_device")).toObject().value(QLatin1String("events")).toArray();
    changes.deviceLists = s.value(QLatin1String("device_lists")).toObject();
    changes.oneTimeKeyCounts = s.value(QLatin1String("device_one_time_keys_count")).toObject();
    // A missing key is not the same as an empty list: empty says that no unused fallback key is
    // left, missing says nothing about them. The field is therefore set only when the server sent
    // the key.
    if (s.contains(QLatin1String("device_unused_fallback_key_types")))
      changes.unusedFallbackKeys = s.value(QLatin1String("device_unused_fallback_key_types")).toArray();
    changes.nextBatch = s.value(QLatin1String("next_batch")).toString();
    bool changed = false;
    QJsonArray toDevice;
    // The module takes the to-device events before any room event is looked at, because they can
    // carry the room keys which the timeline of this same sync needs.
    m_module->receiveSyncChanges(changes, [&](QJsonArray events) {
      toDevice = events;
      changed = true;
    });
    if (!waitFor([&] { return changed; }))
      return false;
    // The token moves on only after the module has answered. If it timed out above, the next round
    // asks from the old token again, and the to-device events of this batch are not skipped.
    m_since = changes.nextBatch;
    if (onToDeviceEvents && !toDevice.isEmpty())
      onToDeviceEvents(toDevice);

    const QJsonObject joined = s.value(QLatin1String("rooms")).toObject().value(QLatin1String("join")).toObject();
    // Only joined rooms are read, and of those only the timeline; invites, left rooms and state
    // blocks are ignored.
    for (auto it = joined.begin(); it != joined.end(); ++it) {
      const QJsonArray events =
          it.value().toObject().value(QLatin1String("timeline")).toObject().value(QLatin1String("events")).toArray();
      for (const QJsonValue &v : events) {
        m_events[it.key()].append(receive(it.key(), v.toObject()));
        // Events that came encrypted never reach this callback, even if they were decrypted; tests
        // get those from events(), find() or waitForEvent().
        if (onRoomEvent && !m_events[it.key()].last().encrypted)
          onRoomEvent(it.key(), v.toObject());
      }
    }
    // Room keys that arrived with this sync: try the events that were waiting for them.
    const auto rooms = m_roomsWithNewKeys;
    // The set is copied and cleared before the retries, since decrypting runs the event loop and
    // roomKeysReceived may insert rooms meanwhile. Those stay in the set for the next round.
    m_roomsWithNewKeys.clear();
    for (const QString &room : rooms)
      retryFailed(room);
    // Handling the sync may have queued new requests. A timeout here returns false although the
    // events are already stored.
    return flush();
  }

  // Where the to-device events of a sync go after decryption, and the clear room events.
  std::function<void(const QJsonArray &)> onToDeviceEvents;
  std::function<void(const QString &roomId, const QJsonObject &event)> onRoomEvent;

  QList<ReceivedEvent> events(const QString &roomId) const { return m_events.value(roomId); }

  // Returns a copy of the first entry with this ID, so a later successful retry shows up only in a
  // new call.
  std::optional<ReceivedEvent> find(const QString &roomId, const QString &eventId) const {
    for (const ReceivedEvent &e : m_events.value(roomId))
      if (e.eventId == eventId)
        return e;
    return std::nullopt;
  }

  // Syncs until the event has been seen (decrypted or not); returns what became of it.
  std::optional<ReceivedEvent> waitForEvent(const QString &roomId, const QString &eventId, int rounds = 20) {
    // A clear or decrypted event is returned at once. One that failed to decrypt is held back
    // until i is 3 to give a late room key time to arrive: if the sync of round 0 brings it,
    // rounds 1 and 2 sync again, each sync retrying rooms with new keys, and round 3 returns it
    // either way. A failed sync ends the wait with nullopt.
    for (int i = 0; i < rounds; ++i) {
      auto e = find(roomId, eventId);
      if (e && (e->decrypted || !e->encrypted || i > 2))
        return e;
      if (!syncOnce(500))
        return std::nullopt;
    }
    // The last round ends with a sync, so its events still need to be looked up.
    return find(roomId, eventId);
  }

  // Encrypts for the room's joined members and sends; returns the event ID (empty on failure).
  QString sendText(const QString &roomId, const QString &body) {
    const JsonReply members = requestJson(
        "GET", m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/joined_members").arg(QString::fromLatin1(QUrl::toPercentEncoding(roomId))),
        {}, m_user.accessToken);
    // The "joined" object is keyed by user ID, so its keys are the list of recipients.
    const QStringList users = members.body.value(QLatin1String("joined")).toObject().keys();
    // Empty means that no answer has come yet; an answer that is an error still fills the
    // optional. This is how the check below tells a timeout from a failed encryption.
    std::optional<Result<QJsonObject>> enc;
    m_module->encryptRoomEvent(roomId, QStringLiteral("m.room.message"),
                               QJsonObject{{"msgtype", "m.text"}, {"body", body}}, users,
                               [&](Result<QJsonObject> r) { enc = std::move(r); });
    if (!waitFor([&] { return enc.has_value(); }) || !enc->ok()) {
      m_error = enc ? enc->error().code + QStringLiteral(": ") + enc->error().message : QStringLiteral("timeout");
      return {};
    }
    // The server treats a repeated transaction ID from a device as a resend and creates no second
    // event, so each send draws a random one.
    const QString txn = QString::number(QRandomGenerator::global()->generate64());
    const JsonReply sent = requestJson(
        "PUT",
        m_hs.baseUrl() + QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.encrypted/%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(roomId)), txn),
        enc->value(), m_user.accessToken);
    return sent.body.value(QLatin1String("event_id")).toString();
  }

private:
  ReceivedEvent receive(const QString &roomId, const QJsonObject &ev) {
    ReceivedEvent out;
    out.eventId = ev.value(QLatin1String("event_id")).toString();
    out.sender = ev.value(QLatin1String("sender")).toString();
    out.type = ev.value(QLatin1String("type")).toString();
    out.raw = ev;
    // Clear events are finished here, with encrypted and decrypted both false. The body is empty
    // for types whose content has no "body" string.
    if (out.type != QLatin1String("m.room.encrypted")) {
      out.body = ev.value(QLatin1String("content")).toObject().value(QLatin1String("body")).toString();
      return out;
    }
    out.encrypted = true;
    decryptInto(roomId, out);
    return out;
  }

  // Works from out.raw, which it never changes, so it can run repeatedly on the same entry. On
  // failure type stays m.room.encrypted and body stays empty; on success the earlier failureCode
  // is replaced by the new result's.
  void decryptInto(const QString &roomId, ReceivedEvent &out) {
    std::optional<hv::matrix::DecryptionOutcome> result;
    m_module->decryptRoomEvent(roomId, out.raw, [&](hv::matrix::DecryptionOutcome o) { result = std::move(o); });
    if (!waitFor([&] { return result.has_value(); })) {
      out.failureCode = QStringLiteral("timeout");
      return;
    }
    out.decrypted = result->decrypted;
    out.failureCode = result->failureCode;
    out.trust = result->trust;
    if (out.decrypted) {
      out.type = result->clearEvent.value(QLatin1String("type")).toString();
      out.body = result->clearEvent.value(QLatin1String("content")).toObject().value(QLatin1String("body")).toString();
    }
  }

  void retryFailed(const QString &roomId) {
    // Iterates by reference so that the stored entries are updated in place and keep their
    // position in the room's list. Entries already decrypted are left alone.
    for (ReceivedEvent &e : m_events[roomId])
      if (e.encrypted && !e.decrypted)
        decryptInto(roomId, e);
  }

  TestHomeserver m_hs;
  TestUser m_user;
  QString m_dir;
  QString m_since;
  QString m_error;
  // Opened without a parent, so this class owns it and close() deletes it.
  hv::e2ee::EncryptionModule *m_module = nullptr;
  std::unique_ptr<hv::matrix::MatrixApi> m_api;
  QHash<QString, QList<ReceivedEvent>> m_events;
  QSet<QString> m_roomsWithNewKeys;
};

} // namespace hv::test
