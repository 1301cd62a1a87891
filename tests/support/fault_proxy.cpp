/*
 * Reads a request's head, notes its path and tries the fault rules in the order they were added;
 * the first live match decides. Without a match, the request goes upstream over a new socket and
 * bytes are passed both ways until the upstream closes. Everything runs on signals, so the owning
 * thread needs a running event loop.
 */
#include "support/fault_proxy.h"

#include <QTcpSocket>
#include <memory>

namespace hv::test {

FaultProxy::FaultProxy(const QString &upstreamBaseUrl, QObject *parent)
    : QObject(parent), m_upstream(upstreamBaseUrl) {
  // Port 0 lets the system pick a free port, so proxies in parallel tests do not collide;
  // baseUrl() reports the one chosen.
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::onConnection);
}

QString FaultProxy::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

void FaultProxy::inject(const QString &pathPart, ProxyFault fault, int times) {
  m_rules.append({pathPart, std::move(fault), times});
}

// Counts from the recorded paths, which clear() leaves alone: it drops only the rules.
int FaultProxy::seen(const QString &pathPart) const {
  int n = 0;
  for (const QString &p : m_paths)
    n += p.contains(pathPart) ? 1 : 0;
  return n;
}

void FaultProxy::onConnection() {
  while (QTcpSocket *client = m_server.nextPendingConnection()) {
    // The head may arrive in several pieces, so the buffer and the decision are shared by
    // successive runs of the handler.
    auto buffer = std::make_shared<QByteArray>();
    auto decided = std::make_shared<bool>(false);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, decided] {
      if (*decided) {
        client->readAll(); // only reached while stalling or after forwarding began elsewhere
        return;
      }
      *buffer += client->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0)
        return;
      *decided = true;
      // "GET /a?b=1 HTTP/1.1" gives "/a?b=1": the query is part of what rules match.
      const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
      const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
      m_paths.append(path);
      for (Rule &rule : m_rules) {
        // With times = 2 a rule goes 2, 1, 0 and is then skipped; a negative count is never
        // lowered and so never runs out.
        if (rule.remaining == 0 || !path.contains(rule.pathPart))
          continue;
        if (rule.remaining > 0)
          --rule.remaining;
        switch (rule.fault.kind) {
        case ProxyFault::Kind::Drop:
          client->abort();
          return;
        case ProxyFault::Kind::Stall:
          return; // read and ignore, never answer
        case ProxyFault::Kind::Status: {
          QByteArray out = "HTTP/1.1 " + QByteArray::number(rule.fault.status) + " Fault\r\n";
          out += "Content-Type: application/json\r\nConnection: close\r\n";
          for (const QByteArray &h : rule.fault.headers)
            out += h + "\r\n";
          out += "Content-Length: " + QByteArray::number(rule.fault.body.size()) + "\r\n\r\n" + rule.fault.body;
          client->write(out);
          client->disconnectFromHost();
          return;
        }
        }
      }
      // Forward this one request; asking the upstream to close keeps one request per connection.
      QByteArray head = buffer->left(end);
      // Skips the four bytes of the blank line; what follows is the part of the body that came
      // with the head.
      const QByteArray rest = buffer->mid(end + 4);
      QByteArray rewritten;
      for (const QByteArray &line : head.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("connection:"))
          continue;
        rewritten += l + "\r\n";
      }
      rewritten += "Connection: close\r\n\r\n";
      auto *up = new QTcpSocket(client);
      // From here on the body goes straight upstream; the old handler would read it and throw it
      // away.
      disconnect(client, &QTcpSocket::readyRead, this, nullptr);
      connect(up, &QTcpSocket::connected, up, [up, rewritten, rest] { up->write(rewritten + rest); });
      connect(client, &QTcpSocket::readyRead, up, [client, up] { up->write(client->readAll()); });
      connect(up, &QTcpSocket::readyRead, client, [client, up] { client->write(up->readAll()); });
      connect(up, &QTcpSocket::disconnected, client, [client, up] {
        client->write(up->readAll());
        client->disconnectFromHost();
      });
      connect(up, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError e) {
        // The upstream closing is the normal end of an answer, handled above; other errors, such
        // as a refused connection, cut the client off.
        if (e != QAbstractSocket::RemoteHostClosedError)
          client->abort();
      });
      up->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
    });
  }
}

} // namespace hv::test
