/*
 * Drives a client from the stored session to a usable messenger and condenses the progress into
 * one phase for the views. begin feeds the session to onSession, which points the versions loader
 * at the homeserver and creates the client; the creation callback connects the client's signals
 * and starts sync. From then on sync states, sync errors and versions answers arrive
 * independently, each changing a few members, and phase derives the visible state from those
 * members on demand. The first prepared sync triggers one-time work and ends the splash. Sign-out
 * and cache clearing are handed to the lifecycle functions.
 */
#include "session/client/client_root.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "e2ee/secret_storage.h"
#include "matrix/client.h"
#include "session/client/client_lifecycle.h"

#include <QPointer>

namespace hv::client {
namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("ClientRoot"));
  return l;
}

// A backup version whose signatures or key are not base64 would block setting up a recovery
// key; it is removed once per start, when the first sync is prepared. Then a restore from the
// backup that an earlier run left unfinished is taken up again.
void keyBackupHousekeeping(matrix::Client *c) {
  // The encryption module is looked up as a child object of the client; without one both steps are
  // skipped.
  auto *module = c ? c->findChild<e2ee::EncryptionModule *>() : nullptr;
  if (!module)
    return;
  QPointer<e2ee::EncryptionModule> m(module);
  // The restore is resumed from the purge's callback, so it never runs beside the removal of a
  // corrupt backup. It is resumed whatever the purge reports. The guarded pointer covers the
  // module being destroyed in the meantime.
  e2ee::purgeCorruptKeyBackupIfNeeded(module, [m](bool) {
    if (m)
      e2ee::resumeInterruptedRestore(m, [](std::optional<e2ee::BackupRestoreCounts>) {});
  });
}

// First-"PREPARED" work whose stores come with later features; each fills in its own step.
std::function<void(matrix::Client *)> &directChatMapStarter() {
  // Kept inside a function, so the slot is constructed on first use and can be filled at any point
  // of program start. It must be filled before the first prepared sync: the step is called only
  // then, and an empty slot is skipped.
  static std::function<void(matrix::Client *)> starter;
  return starter;
}
void startDirectChatMap(matrix::Client *c) {
  if (directChatMapStarter())
    directChatMapStarter()(c);
}
std::function<void(matrix::Client *)> &appPlatformStarter() {
  static std::function<void(matrix::Client *)> starter;
  return starter;
}
void startAppPlatform(matrix::Client *c) {
  if (appPlatformStarter())
    appPlatformStarter()(c);
}

} // namespace

void setDirectChatMapStarter(std::function<void(matrix::Client *)> starter) { directChatMapStarter() = std::move(starter); }
void setAppPlatformStarter(std::function<void(matrix::Client *)> starter) { appPlatformStarter() = std::move(starter); }

// Status 0 counts only with the codes for network failure or timeout. For example, 503 is
// unreachable, while 500 is an answer from a server that was reached.
bool isUnreachable(const Error &e) {
  if (e.httpStatus == 0)
    return e.code == QLatin1String("network") || e.code == QLatin1String("timeout");
  return e.httpStatus == 502 || e.httpStatus == 503 || e.httpStatus == 504;
}

// The exclusions come first because most of them carry a positive status that the last line would
// accept. So 403 or 500 is a start failure, 429 and 504 are not, and a failure with status 0
// counts only when its code is invalid_json.
bool isStartFailure(const Error &e) {
  if (isUnreachable(e) || e.httpStatus == 401 || e.httpStatus == 429 || e.code == QLatin1String("M_LIMIT_EXCEEDED") ||
      e.code == QLatin1String("M_UNKNOWN_TOKEN"))
    return false;
  return e.httpStatus > 0 || e.code == QLatin1String("invalid_json");
}

// The limits belong to the later text: 4999 ms still gives the first key, 5000 the second and
// 10000 the third.
QString splashStatusKey(qint64 elapsedMs) {
  if (elapsedMs >= STATUS_THIRD_TEXT_MS)
    return QStringLiteral("common.syncing_your_data");
  if (elapsedMs >= STATUS_SECOND_TEXT_MS)
    return QStringLiteral("common.establishing_encrypted_channels");
  return QStringLiteral("common.starting_secure_session");
}

ClientRoot::ClientRoot(QObject *parent) : QObject(parent) {
  m_elapsed.start();
  m_statusKey = splashStatusKey(0);
  // The texts change at most about a quarter of a second after their limit. The time counts from
  // construction, not from begin.
  m_statusTimer.setInterval(250);
  connect(&m_statusTimer, &QTimer::timeout, this, &ClientRoot::updateStatus);
  m_statusTimer.start();
  connect(&m_versions, &SpecVersionsLoader::changed, this, &ClientRoot::onVersionsChanged);
}

bool ClientRoot::versionsUnreachable() const {
  if (m_versions.status() != QLatin1String("error") || m_versions.ready())
    return false;
  return m_versions.errorCode() == QLatin1String("network") || m_versions.errorCode() == QLatin1String("timeout");
}

void ClientRoot::onVersionsChanged() {
  loadServerConfigsOnce();
  emit changed();
}

// Before a client exists, only the versions request can make this offline.
QString ClientRoot::connectionState() const {
  if (versionsUnreachable())
    return QStringLiteral("offline");
  if (m_client && (m_client->syncState() == matrix::SyncState::Reconnecting || m_client->syncState() == matrix::SyncState::Error))
    return QStringLiteral("offline");
  return QStringLiteral("online");
}

HomeserverProfile ClientRoot::homeserverProfile() const {
  if (m_serverConfigs && m_serverConfigs->profile)
    return *m_serverConfigs->profile;
  return HomeserverProfile{};
}

// Called both when the versions change and when the client has been created; whichever comes last
// gets past the checks. The flag is set before the request goes out, so later versions changes do
// not repeat it.
void ClientRoot::loadServerConfigsOnce() {
  // Needs the running client (capabilities and media configuration go through it) and the
  // versions answer (its unstable features decide mutual rooms).
  if (m_configsRequested || !m_client || !m_versions.ready() || !m_session)
    return;
  m_configsRequested = true;
  QPointer<matrix::Client> c(m_client);
  // Turns a client method into a loader. The client is checked when the loader runs, and a
  // vanished client is answered with an error so that the caller still gets its callback.
  auto viaClient = [c](void (matrix::Client::*get)(matrix::Client::JsonCallback)) -> JsonLoad {
    return [c, get](QObject *, std::function<void(Result<QJsonObject>)> done) {
      if (!c) {
        done(Error::make(QStringLiteral("no client")));
        return;
      }
      (c.data()->*get)([done](Result<QJsonObject> r) { done(std::move(r)); });
    };
  };
  const auto &result = m_versions.result();
  QPointer<ClientRoot> self(this);
  loadServerConfigs(m_session->baseUrl, result ? result->unstableFeatures : std::nullopt,
                    viaClient(&matrix::Client::getCapabilities), viaClient(&matrix::Client::getMediaConfig), this,
                    [self](ServerConfigs configs) {
                      if (!self)
                        return;
                      self->m_serverConfigs = std::move(configs);
                      emit self->serverConfigsChanged();
                    });
}

ClientRoot::~ClientRoot() = default;

void ClientRoot::updateStatus() {
  const QString k = splashStatusKey(m_elapsed.elapsed());
  if (k != m_statusKey) {
    m_statusKey = k;
    emit statusChanged();
  }
  if (k == QLatin1String("common.syncing_your_data"))
    m_statusTimer.stop();
}

// The first match wins, so the order ranks the states: a versions error hides a client error.
// Ready needs both an ended splash and a versions result, or an unreachable server in its place. A
// versions timeout followed by a prepared sync from the cache therefore gives ready.
QString ClientRoot::phase() const {
  if (!m_sessionKnown)
    return QStringLiteral("session");
  // A server that cannot be reached is not a broken one: the messenger starts from its cache.
  if (m_versions.status() == QLatin1String("error") && !m_versions.ready() && !versionsUnreachable())
    return QStringLiteral("versions_error");
  if (!m_initError.isEmpty())
    return QStringLiteral("init_error");
  if (!m_startError.isEmpty())
    return QStringLiteral("start_error");
  if ((!m_versions.ready() && !versionsUnreachable()) || !m_splashEnded)
    return QStringLiteral("splash");
  return QStringLiteral("ready");
}

QString ClientRoot::errorText() const {
  const QString p = phase();
  if (p == QLatin1String("versions_error"))
    return i18n::t(QStringLiteral("error.failed_to_load_reason"), {{QStringLiteral("reason"), m_versions.errorMessage()}});
  if (p == QLatin1String("init_error"))
    return i18n::t(QStringLiteral("error.failed_to_load_reason"), {{QStringLiteral("reason"), m_initError}});
  if (p == QLatin1String("start_error"))
    return i18n::t(QStringLiteral("error.failed_to_start_reason"), {{QStringLiteral("reason"), m_startError}});
  return QString();
}

QString ClientRoot::syncState() const { return m_client ? matrix::syncStateName(m_client->syncState()) : QString(); }

void ClientRoot::begin() {
  if (auto cached = session::getFallbackSession())
    onSession(cached);
  session::loadFallbackSession(this, [this](std::optional<session::Session> s) { onSession(std::move(s)); });
}

void ClientRoot::onSession(std::optional<session::Session> s) {
  if (!s) {
    emit navigateRequested(QStringLiteral("/login"));
    return;
  }
  // begin can deliver a session twice, from the cached copy and from the load; the first one is
  // kept and the client is created once.
  if (m_sessionKnown)
    return;
  m_session = std::move(s);
  m_sessionKnown = true;
  m_versions.setBaseUrl(m_session->baseUrl);
  createClient();
  emit changed();
}

void ClientRoot::createClient() {
  if (m_creating || m_client || !m_session)
    return;
  m_creating = true;
  m_initError.clear();
  QPointer<ClientRoot> self(this);
  initClient(*m_session, this, [self](Result<matrix::Client *> r) {
    if (!self)
      return;
    self->m_creating = false;
    if (!r) {
      self->m_initError = r.error().message;
      logger().error(QStringLiteral("Failed to create the Matrix client: ") + r.error().message);
      emit self->changed();
      return;
    }
    matrix::Client *c = r.value();
    self->m_client = c;
    // The signals are connected before the start, so states reported during it are not missed. The
    // raw pointer is sound because the connection ends with its context object, which is the same
    // object.
    connect(c, &matrix::Client::syncStateChanged, self,
            [s = self.data()](matrix::SyncState st, matrix::SyncState) { s->onSyncState(int(st)); });
    connect(c, &matrix::Client::sessionLoggedOut, self, [s = self.data()](const hv::Error &) { s->onSessionLoggedOut(); });
    connect(c, &matrix::Client::syncError, self, &ClientRoot::onSyncError);
    self->startCreated();
    self->loadServerConfigsOnce();
    emit self->clientReady(c);
    emit self->changed();
  });
}

void ClientRoot::startCreated() {
  if (!m_client || m_client->isRunning())
    return;
  m_startError.clear();
  startClient(m_client);
  // A client whose initial sync is already complete is treated as prepared here, without waiting
  // for a signal. A second report does no harm, as the first-time work and the splash have their
  // own flags.
  if (m_client->isInitialSyncComplete())
    onSyncState(int(matrix::SyncState::Prepared));
}

void ClientRoot::onSyncError(const Error &e) {
  // Before anything could be shown (no cache), a server that answers wrongly ends the start;
  // an unreachable one keeps the splash and the library's retries.
  if (m_splashEnded || !m_client || !isStartFailure(e))
    return;
  logger().error(QStringLiteral("The first sync failed: ") + e.message);
  // Stopping ends the retries behind the error dialog, and startCreated turns away a client that
  // is still running, so a later retry depends on it.
  m_client->stop();
  m_startError = e.message.isEmpty() ? QStringLiteral("HTTP %1").arg(e.httpStatus) : e.message;
  emit changed();
}

void ClientRoot::onSyncState(int state) {
  const auto s = matrix::SyncState(state);
  // The server answers again: what could not be asked while it was unreachable is asked now.
  if (s == matrix::SyncState::Syncing && versionsUnreachable())
    m_versions.retry();
  if (s == matrix::SyncState::Prepared) {
    if (!m_firstPreparedDone) {
      m_firstPreparedDone = true;
      onFirstPrepared();
    }
    endSplash();
  } else if (s == matrix::SyncState::Error && !m_splashEnded) {
    logger().warn(QStringLiteral("Matrix sync entered ERROR state — showing UI anyway"));
    endSplash();
  }
  emit changed();
}

void ClientRoot::onFirstPrepared() {
  matrix::Client *c = m_client;
  keyBackupHousekeeping(c);
  startDirectChatMap(c);
  startAppPlatform(c);
}

void ClientRoot::endSplash() {
  if (m_splashEnded)
    return;
  m_splashEnded = true;
  m_statusTimer.stop();
  emit changed();
}

// The server has already ended the session, so only the local side is cleared.
void ClientRoot::onSessionLoggedOut() {
  logger().warn(QStringLiteral("Server reported SessionLoggedOut -- clearing session and redirecting to login"));
  if (m_client)
    logoutClient(m_client, false);
  else
    clearLoginData();
}

void ClientRoot::retryVersions() { m_versions.retry(); }
void ClientRoot::continueWithoutVersions() { m_versions.ignore(); }

void ClientRoot::retryClient() {
  if (m_client) {
    startCreated();
  } else {
    createClient();
  }
  // Starting or creating clears the old error text without a signal, so the views are told here.
  emit changed();
}

void ClientRoot::logout() {
  if (m_client)
    logoutClient(m_client, true);
  else
    clearLoginData();
}

void ClientRoot::logoutLocal() {
  if (m_client)
    logoutClient(m_client, false);
  else
    clearLoginData();
}

// Does nothing without a client. The qualified name is needed because this method hides the free
// function of the same name.
void ClientRoot::clearCacheAndReload() {
  if (m_client)
    hv::client::clearCacheAndReload(m_client);
}

} // namespace hv::client
