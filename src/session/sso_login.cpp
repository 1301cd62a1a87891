/*
 * Supports browser sign-on: it lists the providers a server offers, builds the redirect address,
 * and catches the browser's return on a local one-shot HTTP listener. start() opens the port and
 * draws a random path component, redirectUrl() combines the two, and handle() accepts a request
 * that matches that path and carries a login token. The listener then ends with either
 * tokenReceived or timedOut.
 */
#include "session/sso_login.h"

#include "core/i18n.h"
#include "session/item_cipher.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace hv::auth {
namespace {

constexpr qsizetype MAX_REQUEST_HEAD = 16 * 1024;
// Limits how long a connected client can hold a socket without completing its request.
constexpr int SOCKET_TIMEOUT_MS = 10000;

QByteArray htmlEscape(const QString &s) { return s.toHtmlEscaped().toUtf8(); }

// The body is already UTF-8 bytes, so size() gives the byte count that Content-Length needs.
// disconnectFromHost() waits for the written data to go out before closing.
void answer(QTcpSocket *socket, const char *status, const QByteArray &html) {
  socket->write(QByteArray("HTTP/1.1 ") + status +
                "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(html.size()) + "\r\n\r\n" + html);
  socket->disconnectFromHost();
}

QByteArray page(const QString &title, const QString &text) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
         "</title></head><body style=\"font-family:sans-serif;margin:3em;text-align:center\"><h1>" +
         htmlEscape(title) + "</h1><p>" + htmlEscape(text) + "</p></body></html>";
}

} // namespace

UrlOpener systemUrlOpener() {
  return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QList<IdentityProvider> identityProviders(const QJsonObject &ssoFlow) {
  QList<IdentityProvider> out;
  for (const QJsonValue &v : ssoFlow.value(QStringLiteral("identity_providers")).toArray()) {
    const QJsonObject idp = v.toObject();
    const QString id = idp.value(QStringLiteral("id")).toString();
    // An entry without an id cannot be addressed in the redirect path and is skipped; one without
    // a name shows its id. Entries that are not objects convert to an empty object and are skipped
    // too.
    if (id.isEmpty())
      continue;
    out.append({id, idp.value(QStringLiteral("name")).toString(id)});
  }
  return out;
}

QUrl ssoRedirectUrl(const QString &baseUrl, const QString &redirectUrl, const QString &idpId) {
  QString base = baseUrl;
  // The path below begins with a slash, so a base ending in one or more would otherwise produce a
  // double slash.
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  QString path = QStringLiteral("/_matrix/client/v3/login/sso/redirect");
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
  if (!idpId.isEmpty())
    path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(idpId));
  QUrl url(base + path);
  // The inner address is encoded first so that its own "&" or "#" cannot end the parameter.
  // StrictMode takes the text as already encoded.
  url.setQuery(QStringLiteral("redirectUrl=") + QString::fromLatin1(QUrl::toPercentEncoding(redirectUrl)),
               QUrl::StrictMode);
  return url;
}

SsoLoopbackListener::SsoLoopbackListener(QObject *parent) : QObject(parent) {
  m_timeout.setSingleShot(true);
  connect(&m_timeout, &QTimer::timeout, this, [this] {
    // Closed before the signal, so a slot sees isListening() as false and may call start() again.
    close();
    emit timedOut();
  });
}

SsoLoopbackListener::~SsoLoopbackListener() { close(); }

bool SsoLoopbackListener::start(int timeoutMs) {
  // A restart drops the old port and timer, and the new random state makes earlier redirect
  // addresses useless.
  close();
  m_answered = false;
  m_state = QString::fromLatin1(secure::randomBytes(16).toHex());
  m_server = new QTcpServer(this);
  // Loopback only: nothing outside this machine can reach the listener.
  if (!m_server->listen(QHostAddress::LocalHost, 0)) {
    delete m_server;
    m_server = nullptr;
    return false;
  }
  connect(m_server, &QTcpServer::newConnection, this, &SsoLoopbackListener::onConnection);
  m_timeout.start(timeoutMs);
  return true;
}

void SsoLoopbackListener::close() {
  m_timeout.stop();
  if (m_server) {
    m_server->close();
    // Deferred because close() can be reached from a slot running on the server's own signal.
    m_server->deleteLater();
    m_server = nullptr;
  }
}

// Both tests are needed: after a token is accepted the server object still exists but no longer
// listens.
bool SsoLoopbackListener::isListening() const { return m_server && m_server->isListening(); }

QString SsoLoopbackListener::redirectUrl() const {
  if (!m_server)
    return {};
  return QStringLiteral("http://127.0.0.1:%1/sso/%2").arg(m_server->serverPort()).arg(m_state);
}

void SsoLoopbackListener::onConnection() {
  if (!m_server)
    return;
  // One signal may stand for several waiting connections, so the queue is drained.
  while (QTcpSocket *socket = m_server->nextPendingConnection()) {
    // The answer must still reach the browser when the listener goes away right after it.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // With the socket as context, the timer is cancelled when the socket is deleted earlier.
    QTimer::singleShot(SOCKET_TIMEOUT_MS, socket, [socket] { socket->abort(); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
  }
}

void SsoLoopbackListener::handle(QTcpSocket *socket) {
  // peek() leaves the bytes in place, so a head arriving in pieces is seen from its start each
  // time. The extra byte tells a full buffer from an oversized one: 16384 bytes without a blank
  // line keep waiting, 16385 are refused.
  const QByteArray head = socket->peek(MAX_REQUEST_HEAD + 1);
  if (!head.contains("\r\n\r\n")) {
    if (head.size() > MAX_REQUEST_HEAD)
      answer(socket, "431 Request Header Fields Too Large", QByteArray());
    return;
  }
  socket->readAll();
  // One request per connection: data that follows must not reach handle() again.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  const QString notFound = hv::i18n::t(QStringLiteral("auth.sso_browser_not_found"));
  // A request line such as "GET /path HTTP/1.1" splits into three parts. m_answered also turns
  // away connections accepted before the listening socket was closed.
  if (requestLine.size() != 3 || requestLine.at(0) != "GET" || m_answered) {
    answer(socket, "404 Not Found", page(notFound, QString()));
    return;
  }
  const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine.at(1)));
  const QString token =
      QUrlQuery(target).queryItemValue(QStringLiteral("loginToken"), QUrl::FullyDecoded);
  // A mismatch leaves m_answered false, so a stray browser request does not use up the sign-in.
  if (!target.isValid() || target.path() != QStringLiteral("/sso/") + m_state || token.isEmpty()) {
    answer(socket, "404 Not Found", page(notFound, QString()));
    return;
  }
  m_answered = true;
  answer(socket, "200 OK",
         page(hv::i18n::t(QStringLiteral("auth.sso_browser_done_title")),
              hv::i18n::t(QStringLiteral("auth.sso_browser_done"))));
  // Closing the listening socket refuses every later connection; this one still finishes.
  m_timeout.stop();
  if (m_server)
    m_server->close();
  // Emitted last, after the state is settled; no member is used afterwards, whatever the slot does
  // with the listener.
  emit tokenReceived(token);
}

} // namespace hv::auth
