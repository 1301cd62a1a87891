/*
 * Runs the sign-in work behind the views: it probes the chosen homeserver for its versions and
 * then for its login flows, and signs in with a password, a token, or a browser page that hands a
 * token back to a loopback listener. Password and token logins meet in finishLogin, which records
 * a failure or saves the session and asks for navigation. Network answers arrive later, so probes
 * and logins each carry a generation number, and an answer whose number is no longer current is
 * dropped. A separate path wipes the profile's stored data and then asks for a reload.
 */
#include "session/auth_controller.h"

#include "core/i18n.h"
#include "core/kv_store.h"
#include "core/logger.h"
#include "core/profile.h"
#include "core/server_configs.h"
#include "session/secure_storage.h"
#include "session/session.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <cmath>

namespace hv::auth {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Auth"));
  return l;
}

// Falls back to a default-constructed configuration when none can be had, so the constructor has a
// value to work with in either case.
ClientConfig configInUse() {
  Result<ClientConfig> c = useClientConfig();
  return c ? c.value() : ClientConfig{};
}

} // namespace

// Compares canonical names but returns the entry as it is spelled in the list, because
// selectServer later looks servers up in that same list.
QString initialServerChoice(const QStringList &offered, const std::optional<QString> &remembered) {
  if (remembered) {
    for (const QString &s : offered) {
      if (canonicalHomeserverName(s) == *remembered)
        return s;
    }
  }
  // value(0) gives an empty string for an empty list, where at(0) would be out of range.
  return offered.value(0);
}

QString loginErrorText(const QString &code, int secondsLeft) {
  using namespace hv::i18n;
  if (code == QLatin1String(LoginError::ServerNotAllowed))
    return t(QStringLiteral("auth.error_server_not_allowed"));
  if (code == QLatin1String(LoginError::InvalidServer))
    return t(QStringLiteral("auth.error_invalid_server"));
  if (code == QLatin1String(LoginError::Forbidden))
    return t(QStringLiteral("auth.error_invalid_credentials"));
  if (code == QLatin1String(LoginError::UserDeactivated))
    return t(QStringLiteral("auth.error_account_deactivated"));
  if (code == QLatin1String(LoginError::InvalidRequest))
    return t(QStringLiteral("auth.error_invalid_request"));
  // The text with a countdown is used only while seconds remain; at 0 the line falls back to the
  // wording without a number.
  if (code == QLatin1String(LoginError::RateLimited))
    return secondsLeft > 0 ? t(QStringLiteral("auth.error_rate_limited_retry"), {{QStringLiteral("seconds"), secondsLeft}})
                           : t(QStringLiteral("auth.error_rate_limited"));
  if (code == QLatin1String(LoginError::RefreshUnavailable))
    return t(QStringLiteral("auth.error_refresh_unavailable"));
  // Also catches codes that have no branch above, so an unknown failure still gets a text.
  return t(QStringLiteral("auth.error_login_failed"));
}

// Kept apart from loginErrorText because the same code needs other words here: Forbidden concerns
// the token, not typed credentials. The rate-limit text has no seconds, since finishLogin starts
// the countdown for password logins only.
QString tokenLoginErrorText(const QString &code) {
  using namespace hv::i18n;
  if (code == QLatin1String(LoginError::Forbidden))
    return t(QStringLiteral("auth.token_invalid"));
  if (code == QLatin1String(LoginError::UserDeactivated))
    return t(QStringLiteral("auth.error_account_deactivated"));
  if (code == QLatin1String(LoginError::InvalidRequest))
    return t(QStringLiteral("auth.token_invalid_request"));
  if (code == QLatin1String(LoginError::RateLimited))
    return t(QStringLiteral("auth.token_rate_limited"));
  if (code == QLatin1String(LoginError::RefreshUnavailable))
    return t(QStringLiteral("auth.error_refresh_unavailable"));
  return t(QStringLiteral("auth.token_unknown_error"));
}

QString sessionStorageErrorText() { return hv::i18n::t(QStringLiteral("auth.error_session_storage")); }

// The empty resolver makes baseUrl() use resolveHomeserverApiBase.
AuthController::AuthController(QObject *parent) : AuthController(configInUse(), {}, parent) {}

AuthController::AuthController(const ClientConfig &config, ApiBaseResolver apiBase, QObject *parent)
    : QObject(parent), m_config(config), m_apiBase(std::move(apiBase)) {
  // The list must be filled before the next line picks the initial server from it.
  m_servers = clientSignInServers(m_config);
  m_server = initialServerChoice(m_servers, KvStore::instance().getItem(QString::fromLatin1(AUTH_SERVER_KEY)));
  m_ticker.setInterval(1000);
  // Each tick makes the views read the remaining seconds again. The signal is also sent on the
  // tick that stops the timer, otherwise the views would keep showing the last second and a
  // blocked form.
  connect(&m_ticker, &QTimer::timeout, this, [this] {
    if (rateLimitSeconds() <= 0)
      m_ticker.stop();
    emit formChanged();
  });
}

QString AuthController::baseUrl() const {
  const QString base = m_apiBase ? m_apiBase(m_server) : resolveHomeserverApiBase(m_server);
  QString s = base;
  // Callers append paths that begin with a slash, as registerUrl does, so all trailing slashes go:
  // a base ending in "//" loses both.
  while (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  return s;
}

QString AuthController::version() const { return APP_CONFIG.version; }
QString AuthController::hubUrl() const { return URLS_CONFIG().HUB_URL; }

// A failed save wins over a login code. The text is worked out on each read, so a running
// rate-limit wait shows its current seconds.
QString AuthController::errorText() const {
  if (m_sessionSaveFailed)
    return sessionStorageErrorText();
  if (m_errorCode.isEmpty())
    return {};
  return loginErrorText(m_errorCode, m_errorCode == QLatin1String(LoginError::RateLimited) ? rateLimitSeconds() : 0);
}

int AuthController::rateLimitSeconds() const {
  const qint64 left = m_rateLimitUntil - QDateTime::currentMSecsSinceEpoch();
  // Rounds up, so 0 appears only once the wait is really over: 1 ms left gives 1, 1000 ms gives 1
  // and 1001 ms gives 2. Rounding down would let signIn through up to a second early.
  return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

void AuthController::start() { probe(); }

// Ignores names that were not offered and the server already selected, so neither causes a write
// or a new probe. The canonical name is stored because initialServerChoice compares against that
// form.
void AuthController::selectServer(const QString &server) {
  if (!m_servers.contains(server) || server == m_server)
    return;
  m_server = server;
  // A failed write only means the choice lasts for this window.
  KvStore::instance().setItem(QString::fromLatin1(AUTH_SERVER_KEY), canonicalHomeserverName(server));
  emit serverChanged();
  probe();
}

void AuthController::probe() {
  // A token from a browser page still open would be sent to the base URL of the newly selected
  // server, so the wait for it ends here.
  cancelSso();
  // Raising the number makes answers still under way for an earlier probe stale; without it a slow
  // answer from the previous server could overwrite the new state.
  const int generation = ++m_probeGeneration;
  m_connection = QStringLiteral("connecting");
  m_flows = QStringLiteral("idle");
  m_parsed = {};
  m_identityProviders.clear();
  emit connectionChanged();
  const QString base = baseUrl();
  QPointer<AuthController> self(this);
  specVersions(base, this, [self, generation, base](Result<SpecVersions> v) {
    // The pointer is tested first: it is null once the controller is destroyed, and the generation
    // may be read only while it lives.
    if (!self || generation != self->m_probeGeneration)
      return;
    // On failure the flows stay "idle", because they are requested only after the versions answer
    // has succeeded.
    if (!v) {
      self->m_connection = QStringLiteral("failed");
      emit self->connectionChanged();
      return;
    }
    self->m_connection = QStringLiteral("ready");
    self->m_flows = QStringLiteral("loading");
    emit self->connectionChanged();
    loadLoginFlows(base, self, [self, generation](Result<QJsonObject> flows) {
      if (!self || generation != self->m_probeGeneration)
        return;
      if (!flows) {
        self->m_flows = QStringLiteral("failed");
      } else {
        self->m_flows = QStringLiteral("ready");
        self->m_parsed = parseLoginFlows(flows.value());
        // A server may list "m.login.cas" before "m.login.sso"; only the latter names providers.
        self->m_identityProviders.clear();
        for (const QJsonValue &f : flows.value().value(QStringLiteral("flows")).toArray()) {
          if (f.toObject().value(QStringLiteral("type")).toString() == QLatin1String("m.login.sso")) {
            self->m_identityProviders = identityProviders(f.toObject());
            break;
          }
        }
      }
      emit self->connectionChanged();
    });
  });
}

// Tests the same conditions as signIn, which checks them again itself because a view may call it
// without asking here. The identifier is trimmed but the password is not, as spaces can be part of
// it.
bool AuthController::canSubmit(const QString &identifier, const QString &password) const {
  return !identifier.trimmed().isEmpty() && !password.isEmpty() && rateLimitSeconds() == 0 &&
         m_submitState == QLatin1String("idle");
}

void AuthController::signIn(const QString &identifier, const QString &password) {
  if (rateLimitSeconds() > 0 || m_submitState != QLatin1String("idle"))
    return;
  const QString typed = identifier.trimmed();
  if (typed.isEmpty() || password.isEmpty())
    return;
  const ClassifiedIdentifier c = classifyIdentifier(typed);
  // An identifier that names its own server is resolved through that server; otherwise the login
  // goes to the selected one.
  const BaseUrlResolver resolver =
      c.idServer.isEmpty() ? fixedBaseUrl(baseUrl()) : factoryGetBaseUrl(m_config, c.idServer, m_apiBase);
  const QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                         {QStringLiteral("identifier"), c.identifier},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("initial_device_display_name"), getInitialDeviceDisplayName()}};
  // Set before the request leaves, so a second call returns at the check above while this one is
  // under way.
  m_submitState = QStringLiteral("signing_in");
  emit formChanged();
  // The counter is shared with startTokenLogin, so a later login of either kind makes this answer
  // stale.
  const int generation = ++m_loginGeneration;
  QPointer<AuthController> self(this);
  login(resolver, body, this, [self, generation](Result<CustomLoginResponse> r) {
    if (self && generation == self->m_loginGeneration)
      self->finishLogin(std::move(r), false);
  });
}

// Tracks its progress in m_tokenLogin rather than m_submitState and clears the previous error
// before the views are told. The token goes to the selected server; an empty one is ignored.
void AuthController::startTokenLogin(const QString &loginToken) {
  if (loginToken.isEmpty())
    return;
  m_tokenLogin = QStringLiteral("running");
  m_tokenLoginError.clear();
  emit tokenLoginChanged();
  const QJsonObject body{{QStringLiteral("type"), QStringLiteral("m.login.token")},
                         {QStringLiteral("token"), loginToken},
                         {QStringLiteral("initial_device_display_name"), getInitialDeviceDisplayName()}};
  const int generation = ++m_loginGeneration;
  QPointer<AuthController> self(this);
  login(fixedBaseUrl(baseUrl()), body, this, [self, generation](Result<CustomLoginResponse> r) {
    if (self && generation == self->m_loginGeneration)
      self->finishLogin(std::move(r), true);
  });
}

QVariantList AuthController::identityProviderList() const {
  QVariantList out;
  for (const IdentityProvider &idp : m_identityProviders)
    out.append(QVariantMap{{QStringLiteral("id"), idp.id}, {QStringLiteral("name"), idp.name}});
  return out;
}

// Unchanged values send no signal, which lets cancelSso call this every time. The error defaults
// to empty, so a change of state without a text also removes the old one.
void AuthController::setSsoState(const QString &state, const QString &error) {
  if (m_ssoState == state && m_ssoError == error)
    return;
  m_ssoState = state;
  m_ssoError = error;
  emit ssoChanged();
}

// Refuses to start when the server offers no SSO flow or while a token login runs. The listener
// has to be started before the browser is sent off, because its redirect address is part of the
// page's address.
void AuthController::startSso(const QString &idpId) {
  if (!m_parsed.sso || m_tokenLogin == QLatin1String("running"))
    return;
  cancelSso();
  // A fresh listener (and state) per attempt: an address handed out earlier is dead.
  m_ssoListener = new SsoLoopbackListener(this);
  if (!m_ssoListener->start()) {
    m_ssoListener->deleteLater();
    m_ssoListener = nullptr;
    setSsoState(QStringLiteral("failed"), i18n::t(QStringLiteral("auth.sso_listen_failed")));
    return;
  }
  SsoLoopbackListener *listener = m_ssoListener;
  connect(listener, &SsoLoopbackListener::tokenReceived, this, [this, listener](const QString &token) {
    // An event from a listener that has since been replaced or cancelled no longer matches the
    // member and is ignored.
    if (listener != m_ssoListener)
      return;
    m_ssoListener = nullptr;
    listener->close();
    // This runs inside a signal sent by the listener, so it must not be deleted on the spot;
    // deleteLater waits until control is back in the event loop.
    listener->deleteLater();
    setSsoState(QStringLiteral("idle"));
    startTokenLogin(token);
  });
  connect(listener, &SsoLoopbackListener::timedOut, this, [this, listener] {
    if (listener != m_ssoListener)
      return;
    m_ssoListener = nullptr;
    listener->deleteLater();
    setSsoState(QStringLiteral("failed"), i18n::t(QStringLiteral("auth.sso_timed_out")));
  });
  // Set before the opener is called: an opener that brings the token back at once would otherwise
  // have its newer state overwritten with "waiting".
  setSsoState(QStringLiteral("waiting"));
  m_opener(ssoRedirectUrl(baseUrl(), listener->redirectUrl(), idpId));
}

// May be called with no listener running; it then only returns a "failed" state to "idle" and
// clears its error.
void AuthController::cancelSso() {
  if (m_ssoListener) {
    m_ssoListener->close();
    m_ssoListener->deleteLater();
    m_ssoListener = nullptr;
  }
  setSsoState(QStringLiteral("idle"));
}

void AuthController::dismissTokenLoginError() {
  // Only an error can be dismissed, so a running token login keeps its state.
  if (m_tokenLogin != QLatin1String("error"))
    return;
  m_tokenLogin = QStringLiteral("idle");
  m_tokenLoginError.clear();
  emit tokenLoginChanged();
}

// Takes the result of either login kind; fromToken decides which group of state fields and which
// signal report a failure. A successful login is not finished until the session has been saved.
void AuthController::finishLogin(Result<CustomLoginResponse> r, bool fromToken) {
  if (!r) {
    const Error &e = r.error();
    if (fromToken) {
      m_tokenLogin = QStringLiteral("error");
      m_tokenLoginError = tokenLoginErrorText(e.code);
      emit tokenLoginChanged();
      return;
    }
    m_submitState = QStringLiteral("idle");
    m_sessionSaveFailed = false;
    m_errorCode = e.code;
    // The wait is set before formChanged goes out, so the views read the remaining seconds in the
    // same update. A server that names no wait gets the default of 60000 ms.
    if (e.code == QLatin1String(LoginError::RateLimited))
      startRateLimit(e.retryAfterMs.value_or(DEFAULT_RATE_LIMIT_WAIT_MS));
    emit formChanged();
    return;
  }
  QPointer<AuthController> self(this);
  // Saving ends later too. For a password login m_submitState is still "signing_in" meanwhile,
  // which keeps signIn closed.
  finalizeLogin(r.value(), this, [self, fromToken](Result<QString> path) {
    if (!self)
      return;
    if (!path) {
      // Never log the cause in detail: it may carry the item being written.
      logger().error(QStringLiteral("Could not save the session"));
      if (fromToken) {
        self->m_tokenLogin = QStringLiteral("error");
        self->m_tokenLoginError = sessionStorageErrorText();
        emit self->tokenLoginChanged();
      } else {
        self->m_submitState = QStringLiteral("idle");
        self->m_sessionSaveFailed = true;
        self->m_errorCode.clear();
        emit self->formChanged();
      }
      return;
    }
    // Used after both kinds of login. As the state is not "idle", canSubmit and signIn keep
    // refusing while the view moves on.
    self->m_submitState = QStringLiteral("redirecting");
    self->m_errorCode.clear();
    self->m_sessionSaveFailed = false;
    emit self->formChanged();
    emit self->navigateRequested(path.value());
  });
}

void AuthController::startRateLimit(qint64 waitMs) {
  // A negative wait counts as 0. With 2500 ms the form shows 3, then about 2 and 1 on the next
  // ticks, and the tick that finds 0 stops the timer.
  m_rateLimitUntil = QDateTime::currentMSecsSinceEpoch() + std::max<qint64>(0, waitMs);
  m_ticker.start();
}

void AuthController::setClearState(const QString &s) {
  if (m_clearState == s)
    return;
  m_clearState = s;
  emit clearStateChanged();
}

void AuthController::clearData() {
  setClearState(QStringLiteral("clearing"));
  QPointer<AuthController> self(this);
  clearHalvionData(this, [self] {
    if (!self)
      return;
    self->setClearState(QStringLiteral("cleared"));
    // The "cleared" state stands for 800 ms before the reload is requested; if the controller goes
    // away in between, nothing is sent.
    QTimer::singleShot(800, self, [self] {
      if (self)
        emit self->reloadRequested();
    });
  });
}

void clearHalvionData(QObject *context, std::function<void()> done) {
  KvStore &kv = KvStore::instance();
  for (const QString &key : kv.keys()) {
    // This test has to come first, because these keys also begin with "hv_web_" and would be
    // removed by the next one.
    if (key.startsWith(QLatin1String("hv_web_secure:")))
      continue; // secure storage clears its own items below
    // The remembered server choice falls under "hv_web_" as well, so the next controller starts
    // with the first offered server.
    if (key.startsWith(QLatin1String("hv_web_")) || key.startsWith(QLatin1String("hv_")) ||
        key.startsWith(QLatin1String("mx_")) || key.contains(QLatin1String("matrix")))
      kv.removeItem(key);
  }
  SessionStore::instance().clear();
  session::resetSessionCache();
  QPointer<QObject> ctx(context);
  secure::SecureStorage::instance().clearSecureStorage(context, [ctx, done] {
    // Every other database and store of the profile: sync and crypto stores, media cache. The
    // key-value store itself stays (its program entries are gone), and so does the
    // configuration file, which is not user data.
    QDir dir(Profile::directory());
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      const QString name = fi.fileName();
      // The prefix test also keeps SQLite's side files, such as "kv.sqlite-wal", which belong to
      // the open database.
      if (name.startsWith(QLatin1String("kv.sqlite")) || name == QLatin1String("config.json") ||
          name.endsWith(QLatin1String(".lock")))
        continue;
      // A link to a directory is removed as a link; descending into it would delete files outside
      // the profile.
      if (fi.isDir() && !fi.isSymLink())
        QDir(fi.absoluteFilePath()).removeRecursively();
      else
        QFile::remove(fi.absoluteFilePath());
    }
    // The files are removed even if the context has gone by now; only the callback depends on it.
    if (ctx)
      done();
  });
}

} // namespace hv::auth
