// Turning the stored Session into a running Matrix client, and the only ways to end or reset
// a session: server logout, local clearing of login data, clearing of the sync cache.
#pragma once

#include "core/result.h"
#include "session/session.h"

#include <QObject>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace hv::matrix {
class Client;
}

namespace hv::client {

inline constexpr const char *SYNC_STORE_NAME = "web-sync-store";
inline constexpr const char *LEGACY_CRYPTO_STORE_NAME = "crypto-store";

// Quietens the client library's expected error lines (missing room keys before recovery and
// the like) to warnings, and sets its level (error in production, warn in development).
void installMatrixLogFilter();
// The filter alone: the level a line of the library is written at.
int filteredLogLevel(int level, const QString &line);

// Where full-page loads go ("/login" after sign-out, "" for a reload). The host installs it.
void setPageLoader(std::function<void(const QString &path)> loader);

// Creates the client with the program's stores and options, brings up encryption and installs
// the corrections. Not yet syncing. The client is owned by `parent`.
void initClient(const session::Session &session, QObject *parent, std::function<void(Result<matrix::Client *>)> done);
// Starts sync and publishes presence ("offline" when sharePresence is off).
void startClient(matrix::Client *client);

// Full sign-out; concurrent calls share one run. `done` runs after the page load was asked for.
void logoutClient(matrix::Client *client, bool serverLogout = true, std::function<void()> done = {});
bool logoutInFlight();
// Local-only sign-out when there is no client.
void clearLoginData(std::function<void()> done = {});
// Stops the client, deletes the sync cache only and reloads; the session stays.
void clearCacheAndReload(matrix::Client *client);
// Deletes every database file of the profile (the key-value store is emptied instead).
void clearClientDatabases();

// Makes sure relay credentials of the connected homeserver are loaded (calls); kept until
// their time-to-live ends. Relay addresses are never built into the program.
struct TurnServers {
  QStringList uris;
  QString username;
  QString password;
  qint64 expiresAtMs = 0;
};
void ensureHomeserverTurnServers(matrix::Client *client, std::function<void()> done = {});
TurnServers homeserverTurnServers();

// Redaction targets known to this profile ("halvion.redactedEventIds", newest 500).
inline constexpr int MAX_TOMBSTONES = 500;
bool isEventTombstoned(const QString &eventId);
void addTombstone(const QString &eventId);
void forgetTombstone(const QString &eventId);
void loadTombstones();
// Redacts through the client, remembering the target first (homeservers that strip the
// target from the redaction would otherwise bring the event back); forgotten again when the
// redaction fails.
void redactEvent(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &reason,
                 std::function<void(Result<QJsonObject>)> done);

} // namespace hv::client
