// A client whose rooms come from a sync cache written here: the library's own loading path,
// without a server (the client is never started).
#pragma once

#include "matrix/client.h"
#include "matrix/sync_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

namespace hv::test {

// Turns rooms described as JSON into a loaded client. The event builders fill the state, timeline
// and receipts of a room description; fixtureClient writes those, with the account data, to a new
// SQLite file in one transaction and then has a client load the same file. Everything must be in
// the description before that call, since later changes to it do not reach the client.
struct FixtureRoom {
  explicit FixtureRoom(QString roomId, QString own = QStringLiteral("join"))
      : id(std::move(roomId)), membership(std::move(own)) {}
  QString id;
  QString membership = QStringLiteral("join");
  QList<QJsonObject> state;
  QList<QJsonObject> timeline;
  QJsonObject info;             // e.g. {"unread": {"notification_count": 2, "highlight_count": 1}}
  QList<QJsonObject> receipts;  // {type, user, event_id, ts}
};

inline QJsonObject ev(const QString &type, const QString &sender, qint64 ts, const QJsonObject &content,
                      const QString &id = {}, const std::optional<QString> &stateKey = std::nullopt) {
  // The counter is shared by the whole test program, so a generated ID such as "$e7" depends on
  // earlier calls. Pass an ID whenever a receipt, relation or assertion has to name the event.
  static int n = 0;
  QJsonObject e{{QStringLiteral("type"), type},
                {QStringLiteral("sender"), sender},
                {QStringLiteral("origin_server_ts"), double(ts)},
                {QStringLiteral("content"), content},
                {QStringLiteral("event_id"), id.isEmpty() ? QStringLiteral("$e%1").arg(++n) : id}};
  // An empty string still writes a state_key; only an absent optional leaves it out. This is how
  // stateEv makes state events with an empty key.
  if (stateKey)
    e.insert(QStringLiteral("state_key"), *stateKey);
  return e;
}
inline QJsonObject member(const QString &userId, const QString &membership, qint64 ts = 1, QJsonObject extra = {},
                          const QString &sender = {}) {
  // The state key is the user whose membership changes. The sender differs only when given, as for
  // an invite: member(ME, "invite", 2, {}, BOB) is Bob inviting ME.
  extra.insert(QStringLiteral("membership"), membership);
  return ev(QStringLiteral("m.room.member"), sender.isEmpty() ? userId : sender, ts, extra, {}, userId);
}
inline QJsonObject text(const QString &sender, const QString &body, qint64 ts, const QString &id = {}) {
  return ev(QStringLiteral("m.room.message"), sender, ts,
            QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}}, id);
}
inline QJsonObject stateEv(const QString &type, const QJsonObject &content, const QString &sender = QStringLiteral("@x:hs")) {
  return ev(type, sender, 1, content, {}, QString());
}

inline std::unique_ptr<matrix::Client> fixtureClient(const QString &name, const QString &ownUserId,
                                                     const QHash<QString, QJsonObject> &accountData,
                                                     const QList<FixtureRoom> &rooms) {
  const QString dir = qEnvironmentVariable("HALVION_DATA_DIR", QDir::tempPath()) + QStringLiteral("/fixture-stores");
  QDir().mkpath(dir);
  // The same name means the same file, which is deleted below, so two clients alive together need
  // different names.
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".sqlite");
  // The empty suffix removes the database itself, the others its write-ahead log and shared
  // memory, so nothing from an earlier run is mixed in.
  for (const char *s : {"", "-wal", "-shm"})
    QFile::remove(path + QLatin1String(s));
  {
    // The inner block ends the store's life before the client is pointed at the same path.
    matrix::SyncStore store;
    if (!store.open(path) || store.claim(ownUserId, QStringLiteral("FIXTURE")) == matrix::SyncStore::Claim::Refused)
      return nullptr;
    store.begin();
    store.setNextBatch(QStringLiteral("s1"));
    for (auto it = accountData.begin(); it != accountData.end(); ++it)
      store.putAccountData(it.key(), it.value());
    for (const FixtureRoom &r : rooms) {
      store.putRoom(r.id, r.membership, r.info);
      for (const QJsonObject &s : r.state)
        store.putState(r.id, s);
      for (const QJsonObject &e : r.timeline)
        store.appendTimelineEvent(r.id, e, QStringLiteral("t0"));
      for (const QJsonObject &rc : r.receipts)
        store.putReceipt(r.id, rc.value(QLatin1String("type")).toString(), rc.value(QLatin1String("user")).toString(),
                         rc.value(QLatin1String("event_id")).toString(), 1, QString());
    }
    store.commit();
  }
  matrix::ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9");
  o.userId = ownUserId;
  o.deviceId = QStringLiteral("FIXTURE");
  o.accessToken = QStringLiteral("unused");
  o.storePath = path;
  // The user and device match the claim made above. Callers get null if the store could not be
  // prepared, so check before dereferencing.
  auto c = std::make_unique<matrix::Client>(o);
  c->loadFromStore();
  return c;
}

inline QJsonObject receipt(const QString &user, const QString &eventId, const QString &type = QStringLiteral("m.read")) {
  return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("user"), user}, {QStringLiteral("event_id"), eventId}};
}

} // namespace hv::test
