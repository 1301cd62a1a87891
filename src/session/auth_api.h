// Sign-in against a Matrix homeserver before any session exists: login flows, password and
// token login (always asking for a refresh token), well-known discovery for typed Matrix IDs,
// the e-mail password reset, and persisting a successful login.
#pragma once

#include "core/client_config.h"
#include "core/result.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::auth {

// Codes of a failed login, carried as Error::code.
namespace LoginError {
inline constexpr const char *ServerNotAllowed = "ServerNotAllowed";
inline constexpr const char *InvalidServer = "InvalidServer";
inline constexpr const char *Forbidden = "Forbidden";
inline constexpr const char *UserDeactivated = "UserDeactivated";
inline constexpr const char *InvalidRequest = "InvalidRequest";
inline constexpr const char *RateLimited = "RateLimited";
inline constexpr const char *RefreshUnavailable = "RefreshUnavailable";
inline constexpr const char *Unknown = "Unknown";
} // namespace LoginError

namespace GetBaseUrlError {
inline constexpr const char *NotAllow = "NotAllow";
inline constexpr const char *NotFound = "NotFound";
} // namespace GetBaseUrlError

struct ParsedLoginFlows {
  std::optional<QJsonObject> password;
  std::optional<QJsonObject> token;
  std::optional<QJsonObject> sso;
};
ParsedLoginFlows parseLoginFlows(const QJsonObject &loginFlows);

struct LoginResponse {
  QString accessToken;
  QString deviceId;
  QString userId;
  std::optional<QString> refreshToken;
  std::optional<qint64> expiresInMs;
};

struct CustomLoginResponse {
  QString baseUrl;
  LoginResponse response;
};

using BaseUrlResolver = std::function<void(QObject *context, std::function<void(Result<QString>)> done)>;
BaseUrlResolver fixedBaseUrl(const QString &baseUrl);

// A local part, "@", and labels with a top-level part of two or more letters, or [a.b.c.d].
bool isEmailAddress(const QString &text);

// The identifier of a password login for what the person typed (already trimmed), and the
// server of a typed full Matrix ID (empty for the other kinds).
struct ClassifiedIdentifier {
  QJsonObject identifier;
  QString idServer;
};
ClassifiedIdentifier classifyIdentifier(const QString &typed);

// "Halvion Linux Desktop" and the like, from a lower-cased platform string.
QString initialDeviceDisplayNameFor(const QString &platform);
QString getInitialDeviceDisplayName();

// Maps a failed login answer (status 0: no answer) to a LoginError code.
Error mapLoginFailure(int status, const QJsonObject &body);

// Login flows of a base URL; fails with "Missing auth flow!" or "Failed to load auth flow!".
void loadLoginFlows(const QString &baseUrl, QObject *context, std::function<void(Result<QJsonObject>)> done);

void login(const BaseUrlResolver &resolveBaseUrl, const QJsonObject &request, QObject *context,
           std::function<void(Result<CustomLoginResponse>)> done);

enum class AutoDiscoveryAction { PROMPT, IGNORE, FAIL_PROMPT, FAIL_ERROR };
struct AutoDiscoveryError {
  QString host;
  AutoDiscoveryAction action;
};
struct AutoDiscoveryResult {
  // The well-known document with normalised base URLs, or the error.
  std::optional<QJsonObject> info;
  std::optional<AutoDiscoveryError> error;
};
// Interprets the answer of GET host/.well-known/matrix/client (status 0: no answer).
AutoDiscoveryResult interpretWellKnown(const QString &host, int status, const QByteArray &body);
// Server name -> API origin; resolveHomeserverApiBase unless a test serves a local server.
using ApiBaseResolver = std::function<QString(const QString &serverName)>;
void autoDiscovery(const QString &serverName, QObject *context, std::function<void(AutoDiscoveryResult)> done,
                   const ApiBaseResolver &apiBase = {});

BaseUrlResolver factoryGetBaseUrl(const ClientConfig &config, const QString &serverName,
                                  const ApiBaseResolver &apiBase = {});

// Password reset by e-mail.
QString generateClientSecret();
struct ThreepidSession {
  QString sid;
  QString clientSecret;
};
void requestPasswordResetToken(const QString &baseUrl, const QString &email, const QString &clientSecret,
                               int sendAttempt, QObject *context,
                               std::function<void(Result<QString /*sid*/>)> done);
// Success: nothing; HTTP 401: the next UIA challenge (IAuthData); any other failure: the error.
struct ResetOutcome {
  std::optional<QJsonObject> authData;
};
void resetPassword(const QString &baseUrl, const QJsonObject &auth, const QString &newPassword, QObject *context,
                   std::function<void(Result<ResetOutcome>)> done);
QJsonObject emailIdentityAuth(const ThreepidSession &creds, const QString &uiaSession);
QJsonObject emailPasswordAuth(const QString &email, const QString &password, const QString &uiaSession);

// Stores the session, then answers the path to open: the after-login path (which is deleted
// either way) or "/im".
void finalizeLogin(const CustomLoginResponse &login, QObject *context, std::function<void(Result<QString>)> done);

} // namespace hv::auth
