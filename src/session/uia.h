// In-app user-interactive authentication: when the homeserver answers a sensitive request
// with 401 and a challenge (flows, completed stages, params, session), the person completes
// the password or single-sign-on stage inside the program and the request runs again with
// the auth dictionary.
#pragma once

#include "core/result.h"
#include "session/sso_login.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace hv::uia {

inline constexpr const char *STAGE_PASSWORD = "m.login.password";
inline constexpr const char *STAGE_SSO = "m.login.sso";
QStringList SUPPORTED_IN_APP_UIA_STAGES();

// Functions over a challenge (IAuthData).
QList<QStringList> getSupportedUIAFlows(const QJsonObject &authData, const QStringList &supportedStages);
QStringList getUIACompleted(const QJsonObject &authData);
QJsonObject getUIAParams(const QJsonObject &authData);
QString getUIASession(const QJsonObject &authData);
QString getUIAErrorCode(const QJsonObject &authData);
QString getUIAError(const QJsonObject &authData);

// The stage of `flow` to complete next (none when every stage is completed).
struct AuthStageData {
  QString type;
  QJsonObject info;
  QString session;
  QString errorCode;
  QString error;
};
std::optional<AuthStageData> nextStage(const QJsonObject &authData, const QStringList &flow);

// Auth dictionaries of the two stages.
QJsonObject passwordStageAuth(const QString &userId, const QString &password, const QString &session);
QJsonObject ssoStageAuth(const QString &session);
// The server's single-sign-on fallback page for a UIA session.
QUrl ssoFallbackUrl(const QString &baseUrl, const QString &session);
// The error line of a stage: none for "M_UNAUTHORIZED" (it comes with the first challenge),
// "Invalid Password!" for a wrong password, else "errcode: error".
QString stageErrorText(const AuthStageData &stage);

// One run of the protected request with an auth dictionary ({} the first time).
struct UIAResponse {
  int status = 0;
  QJsonObject body;
};
using UIARequest = std::function<void(const QJsonObject &auth, std::function<void(Result<UIAResponse>)> done)>;

// What one attempt of the action ended in: another challenge, or finished (resolve or
// reject was called).
struct UIAStep {
  std::optional<QJsonObject> authData;
  bool resolved = false;
};

struct UIAAction {
  QJsonObject authData;
  std::function<void(const QJsonObject &auth, std::function<void(UIAStep)> step)> callback;
  std::function<void()> cancelCallback;
};

// Another 401 with a challenge -> the next challenge; any other failure -> reject(error);
// success -> resolve(body). Cancel -> reject without reason (nullopt).
UIAAction makeUIAAction(const QJsonObject &authData, UIARequest perform,
                        std::function<void(const QJsonObject &result)> resolve,
                        std::function<void(std::optional<Error> reason)> reject);

// A request with a bearer token whose 401 challenge is handed back as UIAResponse (status
// 401); other non-2xx answers become errors carrying errcode and status.
UIARequest authenticatedJsonRequest(const QString &baseUrl, const QString &accessToken, const QByteArray &method,
                                    const QString &path, const QJsonObject &body, QObject *context);

// Runs `perform` without auth; on a challenge calls `challenged` with the action, on success
// `resolve`, on any other failure `reject`.
void runWithUIA(UIARequest perform, std::function<void(UIAAction)> challenged,
                std::function<void(const QJsonObject &result)> resolve,
                std::function<void(std::optional<Error> reason)> reject);

// The state an ActionUIA view shows for one action: the chosen flow (first one made only of
// supported stages), its current stage, the error line, and the operations of both stages.
class ActionUIAState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool supported READ supported NOTIFY changed)
  // "m.login.password", "m.login.sso" or "" (nothing left to show).
  Q_PROPERTY(QString stageType READ stageType NOTIFY changed)
  Q_PROPERTY(int current READ current NOTIFY changed)
  Q_PROPERTY(int total READ total NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // SSO stage: the fallback page was opened, so the button continues instead.
  Q_PROPERTY(bool ssoOpened READ ssoOpened NOTIFY changed)
  // "running", "resolved" or "rejected".
  Q_PROPERTY(QString outcome READ outcome NOTIFY changed)

public:
  ActionUIAState(UIAAction action, QString userId, QString baseUrl, QObject *parent = nullptr);
  void setUrlOpener(auth::UrlOpener opener) { m_opener = std::move(opener); }

  bool supported() const { return !m_flow.isEmpty(); }
  QString stageType() const { return m_stage ? m_stage->type : QString(); }
  int current() const;
  int total() const { return int(m_flow.size()); }
  QString errorText() const { return m_stage ? stageErrorText(*m_stage) : QString(); }
  bool busy() const { return m_busy; }
  bool ssoOpened() const { return m_ssoOpened; }
  QString outcome() const { return m_outcome; }
  QJsonObject authData() const { return m_authData; }

  Q_INVOKABLE void submitPassword(const QString &password);
  Q_INVOKABLE void openSso();
  Q_INVOKABLE void continueSso();
  Q_INVOKABLE void cancel();

signals:
  void changed();
  void finished();

private:
  void setChallenge(const QJsonObject &authData);
  void send(const QJsonObject &auth);

  UIAAction m_action;
  QString m_userId;
  QString m_baseUrl;
  auth::UrlOpener m_opener = auth::systemUrlOpener();
  QJsonObject m_authData;
  QStringList m_flow;
  std::optional<AuthStageData> m_stage;
  bool m_busy = false;
  bool m_ssoOpened = false;
  QString m_outcome = QStringLiteral("running");
};

} // namespace hv::uia
