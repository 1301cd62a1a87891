/*
 * Signs a user in to a Matrix homeserver and runs the e-mail password reset, as free functions
 * that build JSON requests and turn the answers into Result values. A sign-in starts with a
 * BaseUrlResolver: factoryGetBaseUrl checks the allowed servers, reads the well-known document and
 * probes the server, while fixedBaseUrl answers a known URL. login takes the resolver, posts the
 * request and hands a CustomLoginResponse to its callback, which finalizeLogin then stores as the
 * session. The reset first gets a sid from requestPasswordResetToken, then calls resetPassword
 * with an auth object built from it. Network results arrive through callbacks tied to a context
 * object, and the parsing and mapping helpers keep no state.
 */
#include "session/auth_api.h"

#include "core/http_client.h"
#include "core/routes.h"
#include "core/server_configs.h"
#include "matrix/ids.h"
#include "session/item_cipher.h"
#include "session/session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace hv::auth {
namespace {

// Strips every trailing slash, so a base ending in two slashes still joins to a path with exactly
// one.
QString trimSlashes(QString s) {
  while (s.endsWith(QLatin1Char('/')))
    s.chop(1);
  return s;
}

// Invalid JSON, an array and an empty body all become an empty object, so callers can look up keys
// without a parse check and get default values.
QJsonObject parseObject(const QByteArray &body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  return doc.isObject() ? doc.object() : QJsonObject();
}

HttpRequestOptions jsonPost(const QJsonObject &body) {
  HttpRequestOptions o;
  o.method = "POST";
  o.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  // The callbacks look at the status themselves, because error answers carry an errcode or, on a
  // 401 of the password reset, the next challenge.
  o.acceptAnyStatus = true;
  return o;
}

// A body with a password (or a login token) in it.
HttpRequestOptions secretJsonPost(const QJsonObject &body) {
  HttpRequestOptions o = jsonPost(body);
  o.secretBody = true;
  return o;
}

HttpRequestOptions anyStatusGet() {
  HttpRequestOptions o;
  o.acceptAnyStatus = true;
  return o;
}

QUrl apiUrl(const QString &baseUrl, const char *path) { return QUrl(trimSlashes(baseUrl) + QLatin1String(path)); }

// The fallback text is used only when "error" is missing or not a string. A missing errcode gives
// an empty code, and the HTTP status is kept in either case.
Error matrixError(int status, const QJsonObject &body, const QString &fallback) {
  Error e = Error::make(body.value(QStringLiteral("error")).toString(fallback),
                        body.value(QStringLiteral("errcode")).toString(), status);
  return e;
}

} // namespace

// The first flow of each kind wins and later ones are ignored. SSO and CAS share one slot, so with
// CAS listed before SSO the CAS flow is kept. Unknown types are skipped, and a missing "flows"
// array leaves all three unset.
ParsedLoginFlows parseLoginFlows(const QJsonObject &loginFlows) {
  ParsedLoginFlows out;
  for (const QJsonValue &v : loginFlows.value(QStringLiteral("flows")).toArray()) {
    const QJsonObject flow = v.toObject();
    const QString type = flow.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("m.login.password") && !out.password)
      out.password = flow;
    else if (type == QLatin1String("m.login.token") && !out.token)
      out.token = flow;
    else if ((type == QLatin1String("m.login.sso") || type == QLatin1String("m.login.cas")) && !out.sso)
      out.sso = flow;
  }
  return out;
}

// The answer is queued instead of given inside the call, so callers see the same asynchronous
// order as with a resolver that uses the network. If the context is destroyed before the event
// runs, Qt drops it and `done` is not called.
BaseUrlResolver fixedBaseUrl(const QString &baseUrl) {
  return [baseUrl](QObject *context, std::function<void(Result<QString>)> done) {
    QMetaObject::invokeMethod(context, [done, baseUrl] { done(baseUrl); }, Qt::QueuedConnection);
  };
}

bool isEmailAddress(const QString &text) {
  // The pattern is anchored at both ends and compiled once. The local part takes dots only between
  // non-empty pieces, and a domain needs at least one dot, so "a@b" is refused. In the bracketed
  // form each number is limited to 0-255: 255 matches the first alternative, while 256 fits none
  // of them.
  static const QRegularExpression re(QStringLiteral(
      "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
      "(?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}"
      "|\\[(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\])$"));
  return re.match(text).hasMatch();
}

// The order decides the kind: a full Matrix ID is tried first, then an e-mail address, and
// whatever is left is sent as a plain user name for the server to judge.
ClassifiedIdentifier classifyIdentifier(const QString &typed) {
  ClassifiedIdentifier c;
  if (const auto id = matrix::ids::parseUserId(typed)) {
    // Only the local part goes into the request. The server part is returned separately, so the
    // caller can pick the homeserver from it.
    c.identifier = {{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), id->localpart}};
    c.idServer = id->server;
  } else if (isEmailAddress(typed)) {
    c.identifier = {{QStringLiteral("type"), QStringLiteral("m.id.thirdparty")},
                    {QStringLiteral("medium"), QStringLiteral("email")},
                    {QStringLiteral("address"), typed}};
  } else {
    c.identifier = {{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), typed}};
  }
  return c;
}

// Matching is by substring on the lower-cased text, and the first hit wins. An empty or unknown
// platform gets the name without a system in it.
QString initialDeviceDisplayNameFor(const QString &platform) {
  const QString p = platform.toLower();
  if (p.contains(QLatin1String("linux")))
    return QStringLiteral("Halvion Linux Desktop");
  if (p.contains(QLatin1String("win")))
    return QStringLiteral("Halvion Windows Desktop");
  if (p.contains(QLatin1String("mac")))
    return QStringLiteral("Halvion macOS Desktop");
  return QStringLiteral("Halvion Desktop");
}

// The platform is fixed at compile time; a system outside these three passes an empty string and
// so gets the generic name.
QString getInitialDeviceDisplayName() {
#if defined(Q_OS_MACOS)
  return initialDeviceDisplayNameFor(QStringLiteral("macos"));
#elif defined(Q_OS_WIN)
  return initialDeviceDisplayNameFor(QStringLiteral("windows"));
#elif defined(Q_OS_LINUX)
  return initialDeviceDisplayNameFor(QStringLiteral("linux"));
#else
  return initialDeviceDisplayNameFor(QString());
#endif
}

// The checks run from first to last and their order matters: a 400 is InvalidRequest and a 429 is
// RateLimited whatever errcode the body has. The server's own text is kept as the message, and is
// empty when there is none.
Error mapLoginFailure(int status, const QJsonObject &body) {
  const QString errcode = body.value(QStringLiteral("errcode")).toString();
  const QString text = body.value(QStringLiteral("error")).toString();
  auto make = [&](const char *code) {
    Error e = Error::make(text, QString::fromLatin1(code), status);
    return e;
  };
  if (status == 400)
    return make(LoginError::InvalidRequest);
  if (status == 429) {
    Error e = make(LoginError::RateLimited);
    const QJsonValue retry = body.value(QStringLiteral("retry_after_ms"));
    // The wait is taken over only from a finite, non-negative JSON number: 1500 sets 1500 ms,
    // while "1500" as a string or -1 leaves the field as it was. The finite check comes before the
    // cast, since converting an out-of-range double to an integer is undefined.
    if (retry.isDouble() && std::isfinite(retry.toDouble()) && retry.toDouble() >= 0)
      e.retryAfterMs = static_cast<qint64>(retry.toDouble());
    return e;
  }
  // This must stay ahead of the 403 check, or a deactivated account reported with 403 would show
  // up as plain Forbidden.
  if (errcode == QLatin1String("M_USER_DEACTIVATED"))
    return make(LoginError::UserDeactivated);
  if (status == 403)
    return make(LoginError::Forbidden);
  return make(LoginError::Unknown);
}

void loadLoginFlows(const QString &baseUrl, QObject *context, std::function<void(Result<QJsonObject>)> done) {
  HttpClient::instance().request(
      apiUrl(baseUrl, "/_matrix/client/v3/login"), anyStatusGet(), context, [done](Result<HttpResponse> r) {
        if (!r) {
          done(r.error());
          return;
        }
        const QJsonObject body = parseObject(r.value().body);
        // An errcode counts as a failure even with status 200. As this test comes before the empty
        // check, an unreadable 500 body gives "Failed to load auth flow!" and an unreadable 200
        // body gives "Missing auth flow!".
        if (body.contains(QStringLiteral("errcode")) || r.value().status != 200) {
          done(Error::make(QStringLiteral("Failed to load auth flow!"), body.value(QStringLiteral("errcode")).toString(),
                           r.value().status));
          return;
        }
        if (body.isEmpty()) {
          done(Error::make(QStringLiteral("Missing auth flow!")));
          return;
        }
        done(body);
      });
}

void login(const BaseUrlResolver &resolveBaseUrl, const QJsonObject &request, QObject *context,
           std::function<void(Result<CustomLoginResponse>)> done) {
  // The resolver may answer long after this call, so the context is held weakly. If it is gone by
  // then, no login request is sent and `done` is not called.
  QPointer<QObject> ctx(context);
  resolveBaseUrl(context, [ctx, request, done](Result<QString> base) {
    if (!ctx)
      return;
    if (!base) {
      // The resolver's two outcomes stay distinct for the user: a server refused by the
      // configuration becomes ServerNotAllowed, and any other resolver error becomes
      // InvalidServer.
      const bool notAllowed = base.error().code == QLatin1String(GetBaseUrlError::NotAllow);
      done(Error::make(base.error().message,
                       QString::fromLatin1(notAllowed ? LoginError::ServerNotAllowed : LoginError::InvalidServer)));
      return;
    }
    const QString baseUrl = base.value();
    // The request is copied because the captured one is const here. The insert below also
    // overrides a refresh_token value the caller may have set.
    QJsonObject body = request;
    // Access tokens of the service live an hour; without a refresh token the session would end
    // hard at the first expiry.
    body.insert(QStringLiteral("refresh_token"), true);
    HttpClient::instance().request(
        apiUrl(baseUrl, "/_matrix/client/v3/login"), secretJsonPost(body), ctx, [baseUrl, done](Result<HttpResponse> r) {
          if (!r) {
            done(Error::make(r.error().message, QString::fromLatin1(LoginError::Unknown)));
            return;
          }
          const QJsonObject answer = parseObject(r.value().body);
          if (r.value().status < 200 || r.value().status > 299) {
            done(mapLoginFailure(r.value().status, answer));
            return;
          }
          LoginResponse resp;
          resp.accessToken = answer.value(QStringLiteral("access_token")).toString();
          resp.deviceId = answer.value(QStringLiteral("device_id")).toString();
          resp.userId = answer.value(QStringLiteral("user_id")).toString();
          if (answer.value(QStringLiteral("refresh_token")).isString())
            resp.refreshToken = answer.value(QStringLiteral("refresh_token")).toString();
          if (answer.value(QStringLiteral("expires_in_ms")).isDouble())
            resp.expiresInMs = static_cast<qint64>(answer.value(QStringLiteral("expires_in_ms")).toDouble());
          // A success status alone is not enough: without a token, device ID or user ID no session
          // can be stored, so the answer is turned into an error.
          if (resp.accessToken.isEmpty() || resp.deviceId.isEmpty() || resp.userId.isEmpty()) {
            done(Error::make(QStringLiteral("Incomplete login answer"), QString::fromLatin1(LoginError::Unknown),
                             r.value().status));
            return;
          }
          // This tests whether the expiry is present, not its value, so an expiry of 0 also
          // requires a refresh token. An answer without an expiry is accepted without one.
          if (resp.expiresInMs && !resp.refreshToken) {
            done(Error::make(QStringLiteral("Expiring session without refresh token"),
                             QString::fromLatin1(LoginError::RefreshUnavailable), r.value().status));
            return;
          }
          done(CustomLoginResponse{baseUrl, resp});
        });
  });
}

AutoDiscoveryResult interpretWellKnown(const QString &host, int status, const QByteArray &body) {
  AutoDiscoveryResult r;
  // No answer and 404 both mean that nothing is published, so the host itself is taken as the
  // homeserver. Whether it really is one is left to the version probe in factoryGetBaseUrl.
  if (status == 0 || status == 404) {
    r.info = QJsonObject{{QStringLiteral("m.homeserver"), QJsonObject{{QStringLiteral("base_url"), host}}}};
    return r;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonValue baseUrl = doc.object().value(QStringLiteral("m.homeserver")).toObject().value(QStringLiteral("base_url"));
  // Reading base_url before this check is harmless, since Qt returns empty objects and undefined
  // values for missing parts. Any other status, a body that is not an object or a base_url that is
  // not a string ends in FAIL_PROMPT.
  if (status != 200 || !doc.isObject() || !baseUrl.isString()) {
    r.error = AutoDiscoveryError{host, AutoDiscoveryAction::FAIL_PROMPT};
    return r;
  }
  const QString hs = baseUrl.toString();
  // A base_url that is present but does not start with a lower-case http or https scheme gets the
  // harder FAIL_ERROR.
  if (!hs.startsWith(QLatin1String("http://")) && !hs.startsWith(QLatin1String("https://"))) {
    r.error = AutoDiscoveryError{host, AutoDiscoveryAction::FAIL_ERROR};
    return r;
  }
  // Qt hands out nested JSON objects as copies, so each changed one has to be inserted back into
  // its parent. Other keys of the document pass through unchanged.
  QJsonObject info = doc.object();
  QJsonObject homeserver = info.value(QStringLiteral("m.homeserver")).toObject();
  homeserver.insert(QStringLiteral("base_url"), trimSlashes(hs));
  info.insert(QStringLiteral("m.homeserver"), homeserver);
  if (info.value(QStringLiteral("m.identity_server")).isObject()) {
    QJsonObject is = info.value(QStringLiteral("m.identity_server")).toObject();
    if (is.value(QStringLiteral("base_url")).isString()) {
      is.insert(QStringLiteral("base_url"), trimSlashes(is.value(QStringLiteral("base_url")).toString()));
      info.insert(QStringLiteral("m.identity_server"), is);
    }
  }
  r.info = info;
  return r;
}

void autoDiscovery(const QString &serverName, QObject *context, std::function<void(AutoDiscoveryResult)> done,
                   const ApiBaseResolver &apiBase) {
  const QString host = trimSlashes(apiBase ? apiBase(serverName) : resolveHomeserverApiBase(serverName));
  HttpClient::instance().request(QUrl(host + QStringLiteral("/.well-known/matrix/client")), anyStatusGet(), context,
                                 [host, done](Result<HttpResponse> r) {
                                   // A transport error is passed on as status 0, which
                                   // interpretWellKnown treats like a 404.
                                   if (!r)
                                     done(interpretWellKnown(host, 0, {}));
                                   else
                                     done(interpretWellKnown(host, r.value().status, r.value().body));
                                 });
}

// The configuration, server name and API resolver are captured by value, so the returned resolver
// can be kept and called after the arguments are gone.
BaseUrlResolver factoryGetBaseUrl(const ClientConfig &config, const QString &serverName,
                                  const ApiBaseResolver &apiBase) {
  return [config, serverName, apiBase](QObject *context, std::function<void(Result<QString>)> done) {
    // The same text serves as message and code; login compares the code to tell NotAllow from the
    // rest.
    auto fail = [done](const char *code) {
      done(Error::make(QString::fromLatin1(code), QString::fromLatin1(code)));
    };
    if (!clientAllowedServer(config, serverName)) {
      // Answer later, like every other path, but without any request.
      QMetaObject::invokeMethod(context, [fail] { fail(GetBaseUrlError::NotAllow); }, Qt::QueuedConnection);
      return;
    }
    QPointer<QObject> ctx(context);
    autoDiscovery(
        serverName, context,
        [ctx, done, fail](AutoDiscoveryResult discovered) {
          const QString baseUrl = discovered.info ? discovered.info->value(QStringLiteral("m.homeserver"))
                                                        .toObject()
                                                        .value(QStringLiteral("base_url"))
                                                        .toString()
                                                  : QString();
          // Every discovery error ends up here with an empty URL and is reported as NotFound,
          // whatever its action was. A destroyed context gets the same answer, which login's own
          // guard then discards.
          if (baseUrl.isEmpty() || !ctx) {
            fail(GetBaseUrlError::NotFound);
            return;
          }
          // The discovered URL is answered only once the server has returned its spec versions, so
          // a well-known entry that points to a dead host is caught before a password is sent
          // there.
          specVersions(baseUrl, ctx, [baseUrl, done, fail](Result<SpecVersions> v) {
            if (!v)
              fail(GetBaseUrlError::NotFound);
            else
              done(baseUrl);
          });
        },
        apiBase);
  };
}

QString generateClientSecret() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString out;
  // Rejection sampling keeps every character equally likely (62 does not divide 256).
  while (out.size() < 32) {
    const QByteArray bytes = secure::randomBytes(64);
    for (char c : bytes) {
      const auto v = static_cast<unsigned char>(c);
      // 248 is 4 x 62, so the values 0-247 cover each character exactly four times: 62 maps to "A"
      // and 247 to "9". Taking 248-255 as well would favour the first eight letters. The size test
      // stops at 32 within a batch, and the outer loop draws again if too many bytes were
      // rejected.
      if (v < 248 && out.size() < 32)
        out.append(QLatin1Char(alphabet[v % 62]));
    }
  }
  return out;
}

void requestPasswordResetToken(const QString &baseUrl, const QString &email, const QString &clientSecret,
                               int sendAttempt, QObject *context, std::function<void(Result<QString>)> done) {
  // By the Matrix specification a server sends another mail only for a higher send_attempt with
  // the same secret and address, so a resend has to raise the number.
  const QJsonObject body{{QStringLiteral("email"), email},
                         {QStringLiteral("client_secret"), clientSecret},
                         {QStringLiteral("send_attempt"), sendAttempt}};
  HttpClient::instance().request(apiUrl(baseUrl, "/_matrix/client/v3/account/password/email/requestToken"),
                                 jsonPost(body), context, [done](Result<HttpResponse> r) {
                                   if (!r) {
                                     done(r.error());
                                     return;
                                   }
                                   const QJsonObject answer = parseObject(r.value().body);
                                   const QString sid = answer.value(QStringLiteral("sid")).toString();
                                   // A 200 without a sid is a failure too, since the later reset
                                   // step cannot name its validation session without one.
                                   if (r.value().status != 200 || sid.isEmpty()) {
                                     done(matrixError(r.value().status, answer, QString()));
                                     return;
                                   }
                                   done(sid);
                                 });
}

void resetPassword(const QString &baseUrl, const QJsonObject &auth, const QString &newPassword, QObject *context,
                   std::function<void(Result<ResetOutcome>)> done) {
  const QJsonObject body{{QStringLiteral("auth"), auth},
                         {QStringLiteral("new_password"), newPassword},
                         {QStringLiteral("logout_devices"), false}};
  HttpClient::instance().request(apiUrl(baseUrl, "/_matrix/client/v3/account/password"), secretJsonPost(body), context,
                                 [done](Result<HttpResponse> r) {
                                   if (!r) {
                                     done(r.error());
                                     return;
                                   }
                                   const QJsonObject answer = parseObject(r.value().body);
                                   if (r.value().status == 200) {
                                     // A 401 is a step of the exchange and not an error: its body
                                     // comes back as authData, and its session value goes into the
                                     // next auth object. Empty authData means the password was
                                     // changed.
                                     done(ResetOutcome{});
                                   } else if (r.value().status == 401) {
                                     done(ResetOutcome{answer});
                                   } else {
                                     done(matrixError(r.value().status, answer, QString()));
                                   }
                                 });
}

// The credentials are sent under both spellings of the key, so a server that reads either one
// finds them. An empty session is left out, which suits a first attempt made before any challenge
// was received.
QJsonObject emailIdentityAuth(const ThreepidSession &creds, const QString &uiaSession) {
  const QJsonObject c{{QStringLiteral("sid"), creds.sid}, {QStringLiteral("client_secret"), creds.clientSecret}};
  QJsonObject auth{{QStringLiteral("type"), QStringLiteral("m.login.email.identity")},
                   {QStringLiteral("threepid_creds"), c},
                   {QStringLiteral("threepidCreds"), c}};
  if (!uiaSession.isEmpty())
    auth.insert(QStringLiteral("session"), uiaSession);
  return auth;
}

// The identifier has the same shape as the one classifyIdentifier builds for an e-mail address.
QJsonObject emailPasswordAuth(const QString &email, const QString &password, const QString &uiaSession) {
  QJsonObject auth{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                   {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.thirdparty")},
                                                              {QStringLiteral("medium"), QStringLiteral("email")},
                                                              {QStringLiteral("address"), email}}},
                   {QStringLiteral("password"), password}};
  if (!uiaSession.isEmpty())
    auth.insert(QStringLiteral("session"), uiaSession);
  return auth;
}

// The session is saved first. If that fails, the error is returned before the redirect path is
// touched, so a later attempt can still use it.
void finalizeLogin(const CustomLoginResponse &login, QObject *context, std::function<void(Result<QString>)> done) {
  const LoginResponse &r = login.response;
  session::setFallbackSession(r.accessToken, r.deviceId, r.userId, login.baseUrl, r.refreshToken, context,
                              [done](Result<Unit> saved) {
                                if (!saved) {
                                  done(saved.error());
                                  return;
                                }
                                // The path must be read before it is deleted. Deleting it makes it
                                // good for one login, so the next one falls back to IM_PATH unless
                                // a new path is set.
                                const std::optional<QString> redirect = getAfterLoginRedirectPath();
                                deleteAfterLoginRedirectPath();
                                done(redirect.value_or(QString::fromLatin1(IM_PATH)));
                              });
}

} // namespace hv::auth
