// An HTTP proxy on loopback between a client and the real local homeserver that injects
// faults into chosen requests: a given status and body, a dropped connection, or an answer
// that never comes. Everything else is forwarded unchanged, one request per connection.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace hv::test {

struct ProxyFault {
  enum class Kind { Status, Drop, Stall };
  Kind kind = Kind::Status;
  int status = 503;
  QByteArray body;
  // Extra header lines ("Retry-After: 1").
  QList<QByteArray> headers;

  static ProxyFault answer(int status, QByteArray body = {}, QList<QByteArray> headers = {}) {
    return {Kind::Status, status, std::move(body), std::move(headers)};
  }
  static ProxyFault drop() { return {Kind::Drop, 0, {}, {}}; }
  static ProxyFault stall() { return {Kind::Stall, 0, {}, {}}; }
};

class FaultProxy : public QObject {
public:
  explicit FaultProxy(const QString &upstreamBaseUrl, QObject *parent = nullptr);

  bool isListening() const { return m_server.isListening(); }
  QString baseUrl() const;
  // The next `times` requests whose path contains `pathPart` get `fault` (times < 0: all).
  void inject(const QString &pathPart, ProxyFault fault, int times);
  void clear() { m_rules.clear(); }
  // Requests seen whose path contains `pathPart`, faulted or forwarded.
  int seen(const QString &pathPart) const;

private:
  struct Rule {
    QString pathPart;
    ProxyFault fault;
    int remaining;
  };
  void onConnection();

  QTcpServer m_server;
  QUrl m_upstream;
  QList<Rule> m_rules;
  QStringList m_paths;
};

} // namespace hv::test
