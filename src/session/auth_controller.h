// State of the sign-in screens for the views: server choice, connection probe, login flows,
// the password form with its error line and rate-limit wait, token login, and the clear-data
// link. Views read properties and call the operations; navigation is asked for by signal.
#pragma once

#include "core/client_config.h"
#include "session/auth_api.h"
#include "session/sso_login.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

namespace hv::auth {

// The key of the remembered server choice in the KvStore (clear text: it is no secret).
inline constexpr const char *AUTH_SERVER_KEY = "hv_web_auth_server";
inline constexpr qint64 DEFAULT_RATE_LIMIT_WAIT_MS = 60000;

// Initial selection: the offered server whose canonical name equals the remembered one, else
// the first offered server.
QString initialServerChoice(const QStringList &offered, const std::optional<QString> &remembered);

// The error line of the password form for a login failure code (secondsLeft > 0 while a
// rate-limit wait runs), and for a failed save of the session.
QString loginErrorText(const QString &code, int secondsLeft);
QString tokenLoginErrorText(const QString &code);
QString sessionStorageErrorText();

class AuthController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList servers READ servers NOTIFY serverChanged)
  Q_PROPERTY(QString server READ server NOTIFY serverChanged)
  Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY serverChanged)
  Q_PROPERTY(QString registerUrl READ registerUrl NOTIFY serverChanged)
  // "connecting", "failed" or "ready" (versions probe of the selected server).
  Q_PROPERTY(QString connection READ connection NOTIFY connectionChanged)
  // "idle", "loading", "failed" or "ready".
  Q_PROPERTY(QString flows READ flows NOTIFY connectionChanged)
  Q_PROPERTY(bool passwordFlow READ passwordFlow NOTIFY connectionChanged)
  Q_PROPERTY(bool tokenFlow READ tokenFlow NOTIFY connectionChanged)
  Q_PROPERTY(bool ssoFlow READ ssoFlow NOTIFY connectionChanged)
  // [{id, name}] of the SSO flow; empty when the server names no providers.
  Q_PROPERTY(QVariantList identityProviders READ identityProviderList NOTIFY connectionChanged)
  // Single sign-on in the browser: "idle", "waiting" (for the browser to come back), "failed".
  Q_PROPERTY(QString ssoState READ ssoState NOTIFY ssoChanged)
  Q_PROPERTY(QString ssoError READ ssoError NOTIFY ssoChanged)
  // "idle", "signing_in" or "redirecting".
  Q_PROPERTY(QString submitState READ submitState NOTIFY formChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY formChanged)
  Q_PROPERTY(int rateLimitSeconds READ rateLimitSeconds NOTIFY formChanged)
  // Token login: "idle", "running", "error".
  Q_PROPERTY(QString tokenLogin READ tokenLogin NOTIFY tokenLoginChanged)
  Q_PROPERTY(QString tokenLoginError READ tokenLoginError NOTIFY tokenLoginChanged)
  // Clear-data link: "link", "confirm", "clearing", "cleared".
  Q_PROPERTY(QString clearState READ clearState NOTIFY clearStateChanged)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString hubUrl READ hubUrl CONSTANT)

public:
  explicit AuthController(QObject *parent = nullptr);
  // Tests pass the configuration (the program uses the one published at start-up) and may
  // map server names to local API origins.
  AuthController(const ClientConfig &config, ApiBaseResolver apiBase, QObject *parent = nullptr);

  QStringList servers() const { return m_servers; }
  QString server() const { return m_server; }
  QString baseUrl() const;
  QString registerUrl() const { return baseUrl() + QStringLiteral("/register"); }
  QString connection() const { return m_connection; }
  QString flows() const { return m_flows; }
  bool passwordFlow() const { return m_parsed.password.has_value(); }
  bool tokenFlow() const { return m_parsed.token.has_value(); }
  bool ssoFlow() const { return m_parsed.sso.has_value(); }
  QVariantList identityProviderList() const;
  QString ssoState() const { return m_ssoState; }
  QString ssoError() const { return m_ssoError; }
  // Tests follow the SSO address themselves instead of a browser.
  void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
  QString submitState() const { return m_submitState; }
  QString errorText() const;
  int rateLimitSeconds() const;
  QString tokenLogin() const { return m_tokenLogin; }
  QString tokenLoginError() const { return m_tokenLoginError; }
  QString clearState() const { return m_clearState; }
  QString version() const;
  QString hubUrl() const;

  // Starts the probe of the selected server (views call it once shown).
  Q_INVOKABLE void start();
  Q_INVOKABLE void selectServer(const QString &server);
  Q_INVOKABLE bool canSubmit(const QString &identifier, const QString &password) const;
  Q_INVOKABLE void signIn(const QString &identifier, const QString &password);
  Q_INVOKABLE void startTokenLogin(const QString &loginToken);
  // Opens the server's SSO page (for one identity provider when `idpId` is given) in the
  // browser and waits on a loopback listener for the login token it sends back.
  Q_INVOKABLE void startSso(const QString &idpId = QString());
  Q_INVOKABLE void cancelSso();
  Q_INVOKABLE void dismissTokenLoginError();
  Q_INVOKABLE void askClearData() { setClearState(QStringLiteral("confirm")); }
  Q_INVOKABLE void cancelClearData() { setClearState(QStringLiteral("link")); }
  Q_INVOKABLE void clearData();

signals:
  void serverChanged();
  void connectionChanged();
  void formChanged();
  void tokenLoginChanged();
  void ssoChanged();
  void clearStateChanged();
  // The view replaces the current route with `path`.
  void navigateRequested(const QString &path);
  // Full reload of the sign-in route after clearing data.
  void reloadRequested();

private:
  void probe();
  void finishLogin(Result<CustomLoginResponse> r, bool fromToken);
  void startRateLimit(qint64 waitMs);
  void setClearState(const QString &s);
  void setSsoState(const QString &state, const QString &error = QString());

  ClientConfig m_config;
  ApiBaseResolver m_apiBase;
  QStringList m_servers;
  QString m_server;
  QString m_connection = QStringLiteral("connecting");
  QString m_flows = QStringLiteral("idle");
  ParsedLoginFlows m_parsed;
  QList<IdentityProvider> m_identityProviders;
  QString m_submitState = QStringLiteral("idle");
  QString m_errorCode;
  bool m_sessionSaveFailed = false;
  qint64 m_rateLimitUntil = 0;
  QTimer m_ticker;
  QString m_tokenLogin = QStringLiteral("idle");
  QString m_tokenLoginError;
  QString m_clearState = QStringLiteral("link");
  UrlOpener m_opener = systemUrlOpener();
  SsoLoopbackListener *m_ssoListener = nullptr;
  QString m_ssoState = QStringLiteral("idle");
  QString m_ssoError;
  int m_probeGeneration = 0;
  int m_loginGeneration = 0;
};

// Removes every store, database and secret of the profile that sign-in screens can reach:
// KvStore entries of the program ("hv_web_", "hv_", "mx_", anything with "matrix"), the
// window's session store, secure storage with its key, and the profile's databases.
void clearHalvionData(QObject *context, std::function<void()> done);

} // namespace hv::auth
