/*
 * Runs a whole CAS sign-in on loopback: startSsoHomeserver points a private homeserver at a
 * CasServer, and browse follows the redirects between them to a final page. The login path
 * redirects back with a fixed ticket; the two validation paths answer with the user name and count
 * the request in validations. CasServer answers from socket signals, so its thread needs a running
 * event loop, which browse supplies while it waits if both share a thread. Create the CasServer
 * first and keep it alive, because its port is written into the homeserver's configuration.
 */
#include "support/sso_support.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

namespace hv::test {
namespace {

// A non-empty `headers` must end in CRLF, since Content-Length is appended straight after it.
// disconnectFromHost lets the queued bytes go out before the socket closes.
void reply(QTcpSocket *s, const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body) {
  s->write("HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
  s->disconnectFromHost();
}

} // namespace

CasServer::CasServer(QString user) : m_user(std::move(user)) {
  listen(QHostAddress::LocalHost);
  connect(this, &QTcpServer::newConnection, this, [this] {
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket *s = nextPendingConnection()) {
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        // Peeking leaves a partial request head in the socket, so the next readyRead sees it from
        // the start. Once the head is complete, readAll empties the socket and the same request is
        // not answered twice.
        const QByteArray head = s->peek(s->bytesAvailable());
        if (!head.contains("\r\n\r\n"))
          return;
        s->readAll();
        // "GET /cas/login?service=x HTTP/1.1" yields the path and query at index 1; value(1) is
        // empty for a malformed line, which ends in the 404 branch.
        const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
        const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(line.value(1)));
        const QUrlQuery q(url);
        if (url.path() == QLatin1String("/cas/login")) {
          // Approves at once: back to the service with a ticket.
          QString service = q.queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded);
          // A service that already has a query, such as "/cb?a=1", becomes "/cb?a=1&ticket=...";
          // without one the ticket starts the query.
          service += (service.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                     QStringLiteral("ticket=ST-halvion-test");
          reply(s, "302 Found", "Location: " + QUrl(service).toEncoded() + "\r\n", QByteArray());
        } else if (url.path() == QLatin1String("/cas/proxyValidate") ||
                   url.path() == QLatin1String("/cas/serviceValidate")) {
          ++validations;
          const QByteArray xml =
              "<cas:serviceResponse xmlns:cas=\"http://www.yale.edu/tp/cas\"><cas:authenticationSuccess>"
              "<cas:user>" + m_user.toUtf8() + "</cas:user></cas:authenticationSuccess></cas:serviceResponse>";
          reply(s, "200 OK", "Content-Type: text/xml\r\n", xml);
        } else {
          reply(s, "404 Not Found", QByteArray(), QByteArray());
        }
      });
    }
  });
}

QString CasServer::serverUrl() const { return QStringLiteral("http://127.0.0.1:%1/cas").arg(serverPort()); }

TestHomeserver startSsoHomeserver(const QString &dir, const CasServer &cas) {
  const QString extra = dir + QStringLiteral("/sso.json");
  QFile f(extra);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(QJsonDocument(QJsonObject{
                {QStringLiteral("cas_config"),
                 QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("server_url"), cas.serverUrl()}}},
                {QStringLiteral("sso"),
                 QJsonObject{{QStringLiteral("client_whitelist"), QJsonArray{QStringLiteral("http://127.0.0.1")}}}}})
                .toJson());
    f.close();
  }
  return TestHomeserver::startPrivate(dir + QStringLiteral("/hs"), {QStringLiteral("--extra-config"), extra});
}

BrowserPage browse(const QUrl &url) {
  // Shared by all calls, so cookies set during one call are still sent in later ones.
  static QNetworkAccessManager *nam = new QNetworkAccessManager();
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setMaximumRedirectsAllowed(20);
  req.setTransferTimeout(30000);
  QNetworkReply *r = nam->get(req);
  QEventLoop loop;
  // finished is also emitted on errors and on the transfer timeout, so the loop ends without an
  // answer too; the status attribute is then unset and toInt gives 0.
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  BrowserPage page;
  page.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  page.finalUrl = r->url();
  page.body = r->readAll();
  r->deleteLater();
  return page;
}

} // namespace hv::test
