// The homeserver calls of `Client` that change nothing in the room model: login and token
// refresh, profile, presence, account data, rooms and membership, server queries. Each answers
// its callback with the server's JSON or the error.
#include "matrix/client.h"

#include <QDateTime>
#include <QPointer>

namespace hv::matrix {
namespace {

// Turns each call into an HTTP method, a path, a query and a JSON body, and hands it to
// `MatrixApi`. Login and token refresh take the `MatrixApi` as a parameter, go out unauthenticated
// and check the answer for the tokens they need. Nearly all other calls go through `simple`, which
// sends on the client's own `m_api` and passes the raw answer to the callback. IDs placed in a
// path go through `MatrixApi::encode` first. `forgetRoom` and `checkTurnServers` also update local
// state, and only after the server has agreed.
const QString C = QStringLiteral("/_matrix/client/v3");

// User ID and access token are required; the other fields are optional. A missing `well_known`
// yields empty objects down the chain and so an empty base URL, and without a numeric
// `expires_in_ms` the field keeps its default.
Result<LoginResult> parseLogin(const QJsonObject &o) {
  LoginResult r;
  r.userId = o.value(QLatin1String("user_id")).toString();
  r.deviceId = o.value(QLatin1String("device_id")).toString();
  r.accessToken = o.value(QLatin1String("access_token")).toString();
  r.refreshToken = o.value(QLatin1String("refresh_token")).toString();
  if (o.value(QLatin1String("expires_in_ms")).isDouble())
    r.expiresInMs = static_cast<qint64>(o.value(QLatin1String("expires_in_ms")).toDouble());
  r.homeserverBaseUrl = o.value(QLatin1String("well_known"))
                            .toObject()
                            .value(QLatin1String("m.homeserver"))
                            .toObject()
                            .value(QLatin1String("base_url"))
                            .toString();
  if (r.userId.isEmpty() || r.accessToken.isEmpty())
    return Error::make(QStringLiteral("Login answer without user ID or access token"), QStringLiteral("invalid_login"));
  return r;
}

} // namespace

// ---- login and refresh ------------------------------------------------------------------

void Client::login(MatrixApi *api, const QJsonObject &body, std::function<void(Result<LoginResult>)> done) {
  ApiRequest req;
  req.method = "POST";
  req.path = C + QStringLiteral("/login");
  req.body = body;
  // There is no access token yet; this request is what obtains one.
  req.authenticated = false;
  // `done` gets an error in two cases: the request failed, or it succeeded but `parseLogin` found
  // the answer incomplete.
  api->request(std::move(req), [done = std::move(done)](Result<QJsonObject> r) {
    if (!r)
      done(r.error());
    else
      done(parseLogin(r.value()));
  });
}

void Client::loginWithPassword(MatrixApi *api, const QString &user, const QString &password,
                               const QString &deviceDisplayName, std::function<void(Result<LoginResult>)> done) {
  // `refresh_token: true` tells the server that this client can refresh, so it may issue a token
  // that expires together with one for `refreshAccessToken`.
  QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                   {QStringLiteral("identifier"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user}}},
                   {QStringLiteral("password"), password},
                   {QStringLiteral("refresh_token"), true}};
  if (!deviceDisplayName.isEmpty())
    body.insert(QStringLiteral("initial_device_display_name"), deviceDisplayName);
  login(api, body, std::move(done));
}

void Client::refreshAccessToken(MatrixApi *api, const QString &refreshToken,
                                std::function<void(Result<RefreshedTokens>)> done) {
  ApiRequest req;
  req.method = "POST";
  req.path = C + QStringLiteral("/refresh");
  // Another path for the same call, for servers that do not offer it under v3.
  req.fallbackPaths = {QStringLiteral("/_matrix/client/v1/refresh")};
  req.body = QJsonObject{{QStringLiteral("refresh_token"), refreshToken}};
  req.authenticated = false;
  api->request(std::move(req), [refreshToken, done = std::move(done)](Result<QJsonObject> r) {
    if (!r) {
      done(r.error());
      return;
    }
    RefreshedTokens t;
    t.accessToken = r.value().value(QLatin1String("access_token")).toString();
    t.refreshToken = r.value().value(QLatin1String("refresh_token")).toString();
    if (t.refreshToken.isEmpty())
      t.refreshToken = refreshToken; // not rotated
    const QJsonValue exp = r.value().value(QLatin1String("expires_in_ms"));
    // The server sends a lifetime, but the result holds a point in time: 300000 received now
    // becomes the current time plus five minutes. `parseLogin`, in contrast, keeps the plain
    // lifetime. Without a number here `expiresAtMs` stays at its default.
    if (exp.isDouble())
      t.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + static_cast<qint64>(exp.toDouble());
    // An answer that arrived without an error is still a failure if it brings no access token, so
    // callers never get an empty one as success.
    if (t.accessToken.isEmpty()) {
      done(Error::make(QStringLiteral("Refresh answer without access token"), QStringLiteral("invalid_refresh")));
      return;
    }
    done(t);
  });
}

void Client::redactEvent(const QString &roomId, const QString &eventId, const QString &reason, JsonCallback done) {
  QJsonObject body;
  if (!reason.isEmpty())
    body.insert(QStringLiteral("reason"), reason);
  // The three-value `arg` fills all placeholders in one pass. Chained calls would take the `%3A`
  // of an encoded colon in the room ID for the placeholder `%3` and damage the path. The new
  // transaction ID makes each call a separate request to the server.
  simple("PUT",
         C + QStringLiteral("/rooms/%1/redact/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId), MatrixApi::encode(newTxnId())),
         body, std::move(done));
}

void Client::setReadMarkers(const QString &roomId, const QString &fullyRead, const QString &read, bool privateRead,
                            JsonCallback done) {
  // An empty event ID leaves its marker out of the body, so one marker can be moved without naming
  // the other. `privateRead` selects the receipt type that is not shown to other users.
  QJsonObject body;
  if (!fullyRead.isEmpty())
    body.insert(QStringLiteral("m.fully_read"), fullyRead);
  if (!read.isEmpty())
    body.insert(privateRead ? QStringLiteral("m.read.private") : QStringLiteral("m.read"), read);
  simple("POST", C + QStringLiteral("/rooms/%1/read_markers").arg(MatrixApi::encode(roomId)), body, std::move(done));
}

void Client::sendTyping(const QString &roomId, bool typing, int timeoutMs, JsonCallback done) {
  // The timeout says how long the typing notice lasts, so it has no meaning when typing stops.
  QJsonObject body{{QStringLiteral("typing"), typing}};
  if (typing)
    body.insert(QStringLiteral("timeout"), timeoutMs);
  simple("PUT",
         C + QStringLiteral("/rooms/%1/typing/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(m_options.userId)),
         body, std::move(done));
}

void Client::setAccountData(const QString &type, const QJsonObject &content, JsonCallback done) {
  simple("PUT",
         C + QStringLiteral("/user/%1/account_data/%2").arg(MatrixApi::encode(m_options.userId), MatrixApi::encode(type)),
         content, std::move(done));
}

void Client::getAccountData(const QString &type, JsonCallback done) {
  // `std::nullopt` means no body at all, unlike the empty `QJsonObject()` that calls such as
  // `leaveRoom` pass to send `{}`.
  simple("GET",
         C + QStringLiteral("/user/%1/account_data/%2").arg(MatrixApi::encode(m_options.userId), MatrixApi::encode(type)),
         std::nullopt, std::move(done));
}

void Client::setRoomAccountData(const QString &roomId, const QString &type, const QJsonObject &content,
                                JsonCallback done) {
  simple("PUT",
         C + QStringLiteral("/user/%1/rooms/%2/account_data/%3")
                 .arg(MatrixApi::encode(m_options.userId), MatrixApi::encode(roomId), MatrixApi::encode(type)),
         content, std::move(done));
}

// ---- the rest of the homeserver API -----------------------------------------------------

void Client::simple(const QByteArray &method, const QString &path, std::optional<QJsonObject> body, JsonCallback done,
                    QUrlQuery query, QStringList fallbacks) {
  // The common way out for calls on the signed-in account. `authenticated` is left at its default
  // here, so a call that must go without a token, like `getVersions`, has to build its own
  // request. `fallbacks` lists other paths for the same call.
  ApiRequest req;
  req.method = method;
  req.path = path;
  req.body = std::move(body);
  req.query = std::move(query);
  req.fallbackPaths = std::move(fallbacks);
  // Callers may pass an empty callback when they do not care about the answer; the do-nothing
  // lambda keeps an empty `std::function` from reaching `MatrixApi`, where calling it would throw.
  m_api->request(std::move(req), done ? std::move(done) : [](Result<QJsonObject>) {});
}

void Client::setPresence(const QString &presence, const QString &statusMsg, JsonCallback done) {
  QJsonObject body{{QStringLiteral("presence"), presence}};
  if (!statusMsg.isEmpty())
    body.insert(QStringLiteral("status_msg"), statusMsg);
  simple("PUT", C + QStringLiteral("/presence/%1/status").arg(MatrixApi::encode(m_options.userId)), body,
         std::move(done));
}
void Client::getPresence(const QString &userId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/presence/%1/status").arg(MatrixApi::encode(userId)), std::nullopt, std::move(done));
}
void Client::getProfile(const QString &userId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/profile/%1").arg(MatrixApi::encode(userId)), std::nullopt, std::move(done));
}
void Client::setDisplayName(const QString &name, JsonCallback done) {
  simple("PUT", C + QStringLiteral("/profile/%1/displayname").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject{{QStringLiteral("displayname"), name}}, std::move(done));
}
void Client::setAvatarUrl(const QString &mxc, JsonCallback done) {
  // Only the `mxc` address is stored in the profile; the image itself must have been uploaded
  // before.
  simple("PUT", C + QStringLiteral("/profile/%1/avatar_url").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject{{QStringLiteral("avatar_url"), mxc}}, std::move(done));
}

void Client::createRoom(const QJsonObject &body, JsonCallback done) {
  simple("POST", C + QStringLiteral("/createRoom"), body, std::move(done));
}
void Client::joinRoom(const QString &roomIdOrAlias, const QStringList &viaServers, JsonCallback done) {
  // The key is repeated once per server, so two servers give `via=a&via=b`. They are servers to
  // join through when the homeserver is not yet in the room.
  QUrlQuery q;
  for (const QString &s : viaServers)
    q.addQueryItem(QStringLiteral("via"), s);
  // Encoding matters most for an alias: it starts with `#`, which unencoded would begin the URL's
  // fragment and cut off the path.
  simple("POST", C + QStringLiteral("/join/%1").arg(MatrixApi::encode(roomIdOrAlias)), QJsonObject(), std::move(done), q);
}
void Client::leaveRoom(const QString &roomId, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/leave").arg(MatrixApi::encode(roomId)), QJsonObject(), std::move(done));
}
void Client::forgetRoom(const QString &roomId, JsonCallback done) {
  QPointer<Client> self(this);
  simple("POST", C + QStringLiteral("/rooms/%1/forget").arg(MatrixApi::encode(roomId)), QJsonObject(),
         [self, roomId, done = std::move(done)](Result<QJsonObject> r) {
           // The local copy goes only after the server has confirmed, so a failed request leaves
           // the room in memory and in the store. The callback runs in either case, even if the
           // client has been destroyed meanwhile, because it needs nothing from `self`.
           if (self && r) {
             self->m_rooms.erase(roomId);
             if (self->m_store.isOpen())
               self->m_store.deleteRoom(roomId);
           }
           if (done)
             done(std::move(r));
         });
}
namespace {
// Shared body of the membership calls. An empty reason is left out rather than sent as an empty
// string; `unban` always takes that way.
QJsonObject memberBody(const QString &userId, const QString &reason) {
  QJsonObject b{{QStringLiteral("user_id"), userId}};
  if (!reason.isEmpty())
    b.insert(QStringLiteral("reason"), reason);
  return b;
}
} // namespace
void Client::invite(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/invite").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::kick(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/kick").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::ban(const QString &roomId, const QString &userId, const QString &reason, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/ban").arg(MatrixApi::encode(roomId)), memberBody(userId, reason),
         std::move(done));
}
void Client::unban(const QString &roomId, const QString &userId, JsonCallback done) {
  simple("POST", C + QStringLiteral("/rooms/%1/unban").arg(MatrixApi::encode(roomId)), memberBody(userId, {}),
         std::move(done));
}
void Client::sendStateEvent(const QString &roomId, const QString &type, const QString &stateKey,
                            const QJsonObject &content, JsonCallback done) {
  // The state key is part of the address: type and key together name one piece of room state, and
  // sending again with the same pair replaces its current value.
  simple("PUT",
         C + QStringLiteral("/rooms/%1/state/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(stateKey)),
         content, std::move(done));
}
void Client::getStateEvent(const QString &roomId, const QString &type, const QString &stateKey, JsonCallback done) {
  simple("GET",
         C + QStringLiteral("/rooms/%1/state/%2/%3")
                 .arg(MatrixApi::encode(roomId), MatrixApi::encode(type), MatrixApi::encode(stateKey)),
         std::nullopt, std::move(done));
}

void Client::getCapabilities(JsonCallback done) {
  simple("GET", C + QStringLiteral("/capabilities"), std::nullopt, std::move(done));
}
void Client::getMediaConfig(JsonCallback done) {
  // Authenticated media first; older servers only have the media API's own path.
  simple("GET", QStringLiteral("/_matrix/client/v1/media/config"), std::nullopt, std::move(done), {},
         {QStringLiteral("/_matrix/media/v3/config")});
}
void Client::getVersions(JsonCallback done) {
  // Built by hand instead of through `simple`, which has no parameter to switch authentication
  // off.
  ApiRequest req;
  req.path = QStringLiteral("/_matrix/client/versions");
  req.authenticated = false;
  m_api->request(std::move(req), std::move(done));
}
void Client::publicRooms(const QJsonObject &filterBody, const QString &server, JsonCallback done) {
  // Without a server name the homeserver lists its own directory; with one it asks that server.
  QUrlQuery q;
  if (!server.isEmpty())
    q.addQueryItem(QStringLiteral("server"), server);
  simple("POST", C + QStringLiteral("/publicRooms"), filterBody, std::move(done), q);
}
void Client::getTurnServers(JsonCallback done) {
  simple("GET", C + QStringLiteral("/voip/turnServer"), std::nullopt, std::move(done));
}

// True only with at least one URI and an expiry still ahead; at the exact expiry time the answer
// is already false. Nothing is fetched here, so `checkTurnServers` must have succeeded before.
bool Client::hasValidTurnServers() const {
  return !m_turnServers.value(QLatin1String("uris")).toArray().isEmpty() &&
         m_turnExpiresAtMs > QDateTime::currentMSecsSinceEpoch();
}

void Client::checkTurnServers(std::function<void(Result<Unit>)> done) {
  QPointer<Client> self(this);
  getTurnServers([self, done = std::move(done)](Result<QJsonObject> r) {
    if (!self)
      return;
    // On failure the earlier servers and their expiry stay as they are, so credentials that have
    // not run out remain usable while `done` receives the error.
    if (r) {
      self->m_turnServers = r.value();
      // `ttl` is in seconds and the expiry in milliseconds: 86400 becomes 86400000, one day from
      // now. A missing `ttl` counts as 0, so the servers are stored but `hasValidTurnServers`
      // treats them as expired.
      const qint64 ttlMs = static_cast<qint64>(r.value().value(QLatin1String("ttl")).toDouble(0) * 1000);
      self->m_turnExpiresAtMs = QDateTime::currentMSecsSinceEpoch() + ttlMs;
    }
    if (done)
      done(r ? Result<Unit>(Unit{}) : Result<Unit>(r.error()));
  });
}
void Client::requestOpenIdToken(JsonCallback done) {
  simple("POST", C + QStringLiteral("/user/%1/openid/request_token").arg(MatrixApi::encode(m_options.userId)),
         QJsonObject(), std::move(done));
}
void Client::getPushRules(JsonCallback done) {
  // The trailing slash belongs to the endpoint and asks for the complete rule set.
  simple("GET", C + QStringLiteral("/pushrules/"), std::nullopt, std::move(done));
}
void Client::putPushRule(const QString &kind, const QString &ruleId, const QJsonObject &rule, JsonCallback done) {
  simple("PUT", C + QStringLiteral("/pushrules/global/%1/%2").arg(MatrixApi::encode(kind), MatrixApi::encode(ruleId)), rule,
         std::move(done));
}
void Client::deletePushRule(const QString &kind, const QString &ruleId, JsonCallback done) {
  simple("DELETE", C + QStringLiteral("/pushrules/global/%1/%2").arg(MatrixApi::encode(kind), MatrixApi::encode(ruleId)),
         std::nullopt, std::move(done));
}
void Client::getRelations(const QString &roomId, const QString &eventId, const QString &relType,
                          const QString &eventType, const QString &from, int limit, JsonCallback done) {
  QString path = QStringLiteral("/_matrix/client/v1/rooms/%1/relations/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId));
  // The filters are positions in the path, `/relations/<event>/<relType>/<eventType>`, so an event
  // type can only follow a relation type. `m.annotation` with `m.reaction` adds both segments; an
  // event type given alone is ignored.
  if (!relType.isEmpty()) {
    path += QLatin1Char('/') + MatrixApi::encode(relType);
    if (!eventType.isEmpty())
      path += QLatin1Char('/') + MatrixApi::encode(eventType);
  }
  QUrlQuery q;
  // `QUrlQuery` leaves a `+` as it is, and many servers read that as a space. Encoding the token
  // first turns `a+b` into `a%2Bb`, so it comes back exactly as the server issued it.
  if (!from.isEmpty())
    q.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(from)));
  // Zero or a negative limit leaves the parameter out and the page size to the server.
  if (limit > 0)
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  simple("GET", path, std::nullopt, std::move(done), q);
}
void Client::getThreads(const QString &roomId, const QString &include, const QString &from, int limit,
                        JsonCallback done) {
  QUrlQuery q;
  if (!include.isEmpty())
    q.addQueryItem(QStringLiteral("include"), include);
  if (!from.isEmpty())
    q.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(from)));
  if (limit > 0)
    q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  simple("GET", QStringLiteral("/_matrix/client/v1/rooms/%1/threads").arg(MatrixApi::encode(roomId)), std::nullopt,
         std::move(done), q);
}
void Client::getEventContext(const QString &roomId, const QString &eventId, int limit, JsonCallback done) {
  QUrlQuery q;
  // Sent whatever its value, unlike in `getRelations` and `getThreads`, where 0 stands for the
  // server's default.
  q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  simple("GET", C + QStringLiteral("/rooms/%1/context/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId)),
         std::nullopt, std::move(done), q);
}
void Client::getEvent(const QString &roomId, const QString &eventId, JsonCallback done) {
  simple("GET", C + QStringLiteral("/rooms/%1/event/%2").arg(MatrixApi::encode(roomId), MatrixApi::encode(eventId)),
         std::nullopt, std::move(done));
}
void Client::getMessages(const QString &roomId, const QString &from, const QString &dir, int limit, JsonCallback done) {
  // `dir` is `b` for older events and `f` for newer ones. `from` is a paging token from an earlier
  // answer; when empty it is left out and the server chooses the starting end.
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("dir"), dir);
  q.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  if (!from.isEmpty())
    q.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(from)));
  simple("GET", C + QStringLiteral("/rooms/%1/messages").arg(MatrixApi::encode(roomId)), std::nullopt, std::move(done), q);
}
void Client::timestampToEvent(const QString &roomId, qint64 ts, const QString &dir, JsonCallback done) {
  // `ts` is in milliseconds since the epoch, and `dir` tells whether to look for the closest event
  // before or after it. The fallback is the path servers used before the call became stable.
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("ts"), QString::number(ts));
  q.addQueryItem(QStringLiteral("dir"), dir);
  simple("GET", QStringLiteral("/_matrix/client/v1/rooms/%1/timestamp_to_event").arg(MatrixApi::encode(roomId)),
         std::nullopt, std::move(done), q,
         {QStringLiteral("/_matrix/client/unstable/org.matrix.msc3030/rooms/%1/timestamp_to_event")
              .arg(MatrixApi::encode(roomId))});
}
void Client::sendToDevice(const QString &eventType, const QJsonObject &messages, JsonCallback done) {
  // `messages` maps user IDs to device IDs to contents, so one request can carry a different
  // content for each device. Each call takes a new transaction ID, which lets the server tell
  // separate sends apart.
  simple("PUT", C + QStringLiteral("/sendToDevice/%1/%2").arg(MatrixApi::encode(eventType), MatrixApi::encode(newTxnId())),
         QJsonObject{{QStringLiteral("messages"), messages}}, std::move(done));
}
// Ends the session on the server only; rooms in memory and the store are not touched here.
void Client::logout(JsonCallback done) {
  simple("POST", C + QStringLiteral("/logout"), QJsonObject(), std::move(done));
}

} // namespace hv::matrix
