/*
 * Runs a protected request and, when the answer is a 401 with flows, repeats it with an auth
 * dictionary until it succeeds, fails or is cancelled. runWithUIA makes the first attempt without
 * auth and wraps a challenge in a UIAAction, whose callback repeats the same request.
 * ActionUIAState drives that action: it fixes one flow, derives the current stage from the latest
 * challenge, and feeds each answer back through setChallenge. The session string ties the attempts
 * together, so it is read afresh from every challenge.
 */
#include "session/uia.h"

#include "core/http_client.h"
#include "core/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace hv::uia {

QStringList SUPPORTED_IN_APP_UIA_STAGES() {
  return {QString::fromLatin1(STAGE_PASSWORD), QString::fromLatin1(STAGE_SSO)};
}

// Keeps a flow only if every one of its stages is supported, in the server's order. With password
// and SSO supported, the flows [password] and [m.login.sso, m.login.terms] give just [password].
// Missing or mistyped JSON reads as an empty array and yields no flows.
QList<QStringList> getSupportedUIAFlows(const QJsonObject &authData, const QStringList &supportedStages) {
  QList<QStringList> out;
  for (const QJsonValue &f : authData.value(QStringLiteral("flows")).toArray()) {
    QStringList stages;
    bool ok = true;
    for (const QJsonValue &s : f.toObject().value(QStringLiteral("stages")).toArray()) {
      if (!s.isString() || !supportedStages.contains(s.toString())) {
        ok = false;
        break;
      }
      stages << s.toString();
    }
    // A flow without stages cannot be shown either.
    if (ok && !stages.isEmpty())
      out << stages;
  }
  return out;
}

QStringList getUIACompleted(const QJsonObject &authData) {
  QStringList out;
  for (const QJsonValue &v : authData.value(QStringLiteral("completed")).toArray())
    if (v.isString())
      out << v.toString();
  return out;
}

QJsonObject getUIAParams(const QJsonObject &authData) { return authData.value(QStringLiteral("params")).toObject(); }

QString getUIASession(const QJsonObject &authData) { return authData.value(QStringLiteral("session")).toString(); }

QString getUIAErrorCode(const QJsonObject &authData) { return authData.value(QStringLiteral("errcode")).toString(); }

QString getUIAError(const QJsonObject &authData) { return authData.value(QStringLiteral("error")).toString(); }

// Walks the flow in its own order, whatever the order of the completed list: flow [sso, password]
// with sso completed gives password. Params are looked up by stage name, and a stage without any
// gets an empty object. The error fields belong to the whole challenge, so they describe the last
// attempt.
std::optional<AuthStageData> nextStage(const QJsonObject &authData, const QStringList &flow) {
  const QStringList completed = getUIACompleted(authData);
  for (const QString &stage : flow) {
    if (completed.contains(stage))
      continue;
    return AuthStageData{stage, getUIAParams(authData).value(stage).toObject(), getUIASession(authData),
                         getUIAErrorCode(authData), getUIAError(authData)};
  }
  return std::nullopt;
}

QJsonObject passwordStageAuth(const QString &userId, const QString &password, const QString &session) {
  QJsonObject auth{{QStringLiteral("type"), QString::fromLatin1(STAGE_PASSWORD)},
                   {QStringLiteral("identifier"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), userId}}},
                   {QStringLiteral("password"), password}};
  // An empty session means the challenge carried none, so the key is left out rather than sent as
  // an empty string.
  if (!session.isEmpty())
    auth.insert(QStringLiteral("session"), session);
  return auth;
}

// Carries no stage type or credential: the person proves their identity on the fallback page, and
// the server finds that result by the session.
QJsonObject ssoStageAuth(const QString &session) { return QJsonObject{{QStringLiteral("session"), session}}; }

QUrl ssoFallbackUrl(const QString &baseUrl, const QString &session) {
  QString base = baseUrl;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  QUrl url(base + QStringLiteral("/_matrix/client/v3/auth/m.login.sso/fallback/web"));
  // The session is encoded by hand so that a character such as '&' or '+' stays part of its value;
  // '&' becomes %26 instead of starting a new parameter.
  url.setQuery(QStringLiteral("session=") + QString::fromLatin1(QUrl::toPercentEncoding(session)), QUrl::StrictMode);
  return url;
}

QString stageErrorText(const AuthStageData &stage) {
  if (stage.errorCode.isEmpty() || stage.errorCode == QLatin1String("M_UNAUTHORIZED"))
    return {};
  if (stage.type == QLatin1String(STAGE_PASSWORD) && stage.errorCode == QLatin1String("M_FORBIDDEN"))
    return i18n::t(QStringLiteral("auth.invalid_password"));
  return stage.errorCode + QStringLiteral(": ") + stage.error;
}

namespace {
// The flows array is required as well as the status: a 401 without it, such as one for a rejected
// access token, offers no stage to complete and counts as a plain failure.
bool isChallenge(const UIAResponse &r) { return r.status == 401 && r.body.value(QStringLiteral("flows")).isArray(); }
} // namespace

UIAAction makeUIAAction(const QJsonObject &authData, UIARequest perform,
                        std::function<void(const QJsonObject &result)> resolve,
                        std::function<void(std::optional<Error> reason)> reject) {
  UIAAction a;
  a.authData = authData;
  // The request and both handlers are captured by value, so the callback can run once per stage. A
  // new challenge calls neither handler. On the other paths resolve or reject runs before step, so
  // the requester has its result before the view hears that the action ended.
  a.callback = [perform, resolve, reject](const QJsonObject &auth, std::function<void(UIAStep)> step) {
    perform(auth, [resolve, reject, step](Result<UIAResponse> r) {
      if (!r) {
        reject(r.error());
        step(UIAStep{});
        return;
      }
      if (isChallenge(r.value())) {
        step(UIAStep{r.value().body});
        return;
      }
      if (r.value().status < 200 || r.value().status > 299) {
        const QJsonObject &b = r.value().body;
        reject(Error::make(b.value(QStringLiteral("error")).toString(), b.value(QStringLiteral("errcode")).toString(),
                           r.value().status));
        step(UIAStep{});
        return;
      }
      resolve(r.value().body);
      step(UIAStep{std::nullopt, true});
    });
  };
  a.cancelCallback = [reject] { reject(std::nullopt); };
  return a;
}

UIARequest authenticatedJsonRequest(const QString &baseUrl, const QString &accessToken, const QByteArray &method,
                                    const QString &path, const QJsonObject &body, QObject *context) {
  // Trailing slashes are cut because the path is expected to bring its own leading slash.
  QString base = baseUrl;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  const QUrl url(base + path);
  QPointer<QObject> ctx(context);
  return [url, accessToken, method, body, ctx](const QJsonObject &auth, std::function<void(Result<UIAResponse>)> done) {
    if (!ctx)
      return;
    // Each run starts from a copy of the original body, so the auth of an earlier stage never
    // leaks into the next attempt.
    QJsonObject payload = body;
    if (!auth.isEmpty())
      payload.insert(QStringLiteral("auth"), auth);
    HttpRequestOptions o;
    o.method = method;
    o.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    o.acceptAnyStatus = true;
    // The token goes only into the header of this request; it is never logged.
    o.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8()});
    HttpClient::instance().request(url, o, ctx, [done](Result<HttpResponse> r) {
      if (!r) {
        done(r.error());
        return;
      }
      // A body that is not a JSON object parses to an empty one; the status alone then decides the
      // outcome, and an error made from it has empty texts.
      done(UIAResponse{r.value().status, QJsonDocument::fromJson(r.value().body).object()});
    });
  };
}

void runWithUIA(UIARequest perform, std::function<void(UIAAction)> challenged,
                std::function<void(const QJsonObject &result)> resolve,
                std::function<void(std::optional<Error> reason)> reject) {
  // The empty object makes authenticatedJsonRequest leave out "auth", which is how the server is
  // brought to state its flows.
  perform(QJsonObject(), [perform, challenged, resolve, reject](Result<UIAResponse> r) {
    if (r && isChallenge(r.value())) {
      challenged(makeUIAAction(r.value().body, perform, resolve, reject));
      return;
    }
    if (!r) {
      reject(r.error());
    } else if (r.value().status < 200 || r.value().status > 299) {
      const QJsonObject &b = r.value().body;
      reject(Error::make(b.value(QStringLiteral("error")).toString(), b.value(QStringLiteral("errcode")).toString(),
                         r.value().status));
    } else {
      resolve(r.value().body);
    }
  });
}

ActionUIAState::ActionUIAState(UIAAction action, QString userId, QString baseUrl, QObject *parent)
    : QObject(parent), m_action(std::move(action)), m_userId(std::move(userId)), m_baseUrl(std::move(baseUrl)) {
  // The flow is chosen once and kept for all later challenges, so the step count does not jump
  // between flows. With no supported flow it stays empty, supported() is false and there is no
  // stage.
  const QList<QStringList> flows = getSupportedUIAFlows(m_action.authData, SUPPORTED_IN_APP_UIA_STAGES());
  if (!flows.isEmpty())
    m_flow = flows.first();
  setChallenge(m_action.authData);
}

// One-based number of the step being shown: with two stages and one completed it is 2. Once all
// are completed it is one more than total().
int ActionUIAState::current() const {
  int done = 0;
  const QStringList completed = getUIACompleted(m_authData);
  for (const QString &s : m_flow)
    if (completed.contains(s))
      ++done;
  return done + 1;
}

void ActionUIAState::setChallenge(const QJsonObject &authData) {
  const QString previousType = stageType();
  m_authData = authData;
  m_stage = m_flow.isEmpty() ? std::nullopt : nextStage(authData, m_flow);
  // A repeated challenge for the same stage keeps the flag, so a person who continued too early
  // can continue again without reopening the page.
  if (stageType() != previousType)
    m_ssoOpened = false;
  emit changed();
}

// One attempt at a time, and none after the outcome is settled. The answer may come after this
// object is gone or cancelled, hence the guarded pointer and the second outcome check.
void ActionUIAState::send(const QJsonObject &auth) {
  if (m_busy || m_outcome != QLatin1String("running"))
    return;
  m_busy = true;
  emit changed();
  QPointer<ActionUIAState> self(this);
  m_action.callback(auth, [self](UIAStep step) {
    if (!self || self->m_outcome != QLatin1String("running"))
      return;
    self->m_busy = false;
    // Another challenge leaves the outcome at "running", so the view moves to the next stage or
    // shows the error of the same one.
    if (step.authData) {
      self->setChallenge(*step.authData);
      return;
    }
    self->m_outcome = step.resolved ? QStringLiteral("resolved") : QStringLiteral("rejected");
    emit self->changed();
    emit self->finished();
  });
}

void ActionUIAState::submitPassword(const QString &password) {
  if (stageType() != QLatin1String(STAGE_PASSWORD) || password.isEmpty())
    return;
  send(passwordStageAuth(m_userId, password, m_stage->session));
}

void ActionUIAState::openSso() {
  if (stageType() != QLatin1String(STAGE_SSO) || m_stage->session.isEmpty())
    return;
  // Opening the page sends no request; continueSso repeats the protected request once the person
  // is back.
  m_opener(ssoFallbackUrl(m_baseUrl, m_stage->session));
  m_ssoOpened = true;
  emit changed();
}

void ActionUIAState::continueSso() {
  if (stageType() != QLatin1String(STAGE_SSO) || m_stage->session.isEmpty())
    return;
  send(ssoStageAuth(m_stage->session));
}

void ActionUIAState::cancel() {
  if (m_outcome != QLatin1String("running"))
    return;
  // Set before the callback runs, so that a cancel() made from inside it returns at once and a
  // late answer is ignored.
  m_outcome = QStringLiteral("rejected");
  if (m_action.cancelCallback)
    m_action.cancelCallback();
  emit changed();
  emit finished();
}

} // namespace hv::uia
