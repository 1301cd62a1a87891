// Single sign-on for a desktop program: the server's SSO page opens in the system browser and
// sends the browser back to a loopback address this process listens on for that one login,
// carrying the login token in the query.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace hv::auth {

// Opens an address outside the program. The program uses the system browser; tests pass
// their own and follow the address themselves.
using UrlOpener = std::function<void(const QUrl &)>;
UrlOpener systemUrlOpener();

inline constexpr int SSO_LISTEN_TIMEOUT_MS = 5 * 60 * 1000;

struct IdentityProvider {
  QString id;
  QString name;
};
// The identity providers an "m.login.sso" flow lists (entries without an ID are skipped).
QList<IdentityProvider> identityProviders(const QJsonObject &ssoFlow);

// GET /_matrix/client/v3/login/sso/redirect[/{idpId}]?redirectUrl=...
QUrl ssoRedirectUrl(const QString &baseUrl, const QString &redirectUrl, const QString &idpId = {});

// One-shot listener on 127.0.0.1 at a port the system picks. Only GET /sso/<state> with a
// non-empty loginToken is an answer; the state is 128 random bits, so another local page
// cannot hand the program a token of its choice. It closes after the first valid answer, on
// close() and on the time-out; other requests get 404 and change nothing.
class SsoLoopbackListener : public QObject {
  Q_OBJECT
public:
  explicit SsoLoopbackListener(QObject *parent = nullptr);
  ~SsoLoopbackListener() override;

  bool start(int timeoutMs = SSO_LISTEN_TIMEOUT_MS);
  void close();
  bool isListening() const;
  // http://127.0.0.1:<port>/sso/<state>
  QString redirectUrl() const;

signals:
  void tokenReceived(const QString &loginToken);
  void timedOut();

private:
  void onConnection();
  void handle(QTcpSocket *socket);

  QTcpServer *m_server = nullptr;
  QString m_state;
  QTimer m_timeout;
  bool m_answered = false;
};

} // namespace hv::auth
