// State of the messenger's start-up for the views: session, homeserver versions, client
// creation and start, the splash with its timed status texts, the error states with their
// buttons, and the first-"PREPARED" work. Also where a running client's account data is
// dispatched and where a server-side sign-out ends the session locally.
#pragma once

#include "matrix/client.h"

#include "core/server_configs.h"
#include "session/session.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace hv::client {

inline constexpr int STATUS_FADE_IN_DELAY_MS = 50;
inline constexpr int STATUS_SECOND_TEXT_MS = 5000;
inline constexpr int STATUS_THIRD_TEXT_MS = 10000;

// The status line of the start-up splash after `elapsedMs`.
QString splashStatusKey(qint64 elapsedMs);

// No answer at all (offline, refused, timed out) or a gateway that cannot reach the server: the
// client waits for the network instead of reporting a broken server.
bool isUnreachable(const Error &e);
// A failed first sync that is the server's fault (an answer that is not a usable sync, or a
// refusal other than rate limiting or a rejected token): the "Failed to start" dialog.
bool isStartFailure(const Error &e);

// The first-"PREPARED" step that builds the direct-chat map; that map lives in a feature
// library this layer cannot link, so the host installs the step.
void setDirectChatMapStarter(std::function<void(matrix::Client *)> starter);
// Likewise the mini-app platform's start-up (legacy bundle IDs, installed apps, first-party
// seeding, statistics).
void setAppPlatformStarter(std::function<void(matrix::Client *)> starter);

class ClientRoot : public QObject {
  Q_OBJECT
  // "session", "splash", "versions_error", "init_error", "start_error", "ready"
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasClient READ hasClient NOTIFY changed)
  // The running client, null until it was created.
  Q_PROPERTY(hv::matrix::Client *client READ client NOTIFY changed)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
  Q_PROPERTY(QString userId READ userId NOTIFY changed)
  Q_PROPERTY(QString syncState READ syncState NOTIFY changed)
  // "online", or "offline" while the homeserver cannot be reached (the messenger runs from its
  // cache and reconnects by itself).
  Q_PROPERTY(QString connectionState READ connectionState NOTIFY changed)
  // Set once the homeserver's capabilities, media configuration and profile were loaded.
  Q_PROPERTY(bool serverConfigsLoaded READ serverConfigsLoaded NOTIFY serverConfigsChanged)
  Q_PROPERTY(QString homeserverMode READ homeserverMode NOTIFY serverConfigsChanged)

public:
  explicit ClientRoot(QObject *parent = nullptr);
  ~ClientRoot() override;

  QString phase() const;
  QString errorText() const;
  bool hasClient() const { return !m_client.isNull(); }
  QString statusKey() const { return m_statusKey; }
  QString userId() const { return m_session ? m_session->userId : QString(); }
  QString syncState() const;
  QString connectionState() const;
  bool serverConfigsLoaded() const { return m_serverConfigs.has_value(); }
  // The default profile until the load succeeded.
  HomeserverProfile homeserverProfile() const;
  QString homeserverMode() const { return homeserverProfile().mode; }
  matrix::Client *client() const { return m_client; }

  // Loads the session and starts everything; called once the view exists.
  Q_INVOKABLE void begin();
  Q_INVOKABLE void retryVersions();
  Q_INVOKABLE void continueWithoutVersions();
  // "Retry" of the start errors: start again when the client exists, else create it again.
  Q_INVOKABLE void retryClient();
  // "Logout" of the More menu (server logout) and of the version error (local only).
  Q_INVOKABLE void logout();
  Q_INVOKABLE void logoutLocal();
  Q_INVOKABLE void clearCacheAndReload();

signals:
  void changed();
  void statusChanged();
  // The views go there (replacing the entry).
  void navigateRequested(const QString &path);
  void clientReady(hv::matrix::Client *client);
  void serverConfigsChanged();

private:
  void onSession(std::optional<session::Session> s);
  void createClient();
  void startCreated();
  void onSyncState(int state);
  void onFirstPrepared();
  void endSplash();
  void onSessionLoggedOut();
  void updateStatus();
  bool versionsUnreachable() const;
  void onVersionsChanged();
  void loadServerConfigsOnce();
  void onSyncError(const Error &e);

  std::optional<session::Session> m_session;
  bool m_sessionKnown = false;
  SpecVersionsLoader m_versions;
  QPointer<matrix::Client> m_client;
  bool m_creating = false;
  QString m_initError;
  QString m_startError;
  bool m_firstPreparedDone = false;
  bool m_splashEnded = false;
  QElapsedTimer m_elapsed;
  QTimer m_statusTimer;
  QString m_statusKey;
  bool m_configsRequested = false;
  std::optional<ServerConfigs> m_serverConfigs;
};

} // namespace hv::client
