// Single sign-on pieces for tests: a tiny CAS server on loopback that approves one fixed user
// without asking, a Synapse configuration that uses it, and a "browser" that follows an
// address through its redirects the way a person's browser would.
#pragma once

#include "support/homeserver.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace hv::test {

class CasServer : public QTcpServer {
public:
  // `user` is the CAS user name every login is approved as.
  explicit CasServer(QString user);
  QString serverUrl() const; // http://127.0.0.1:<port>/cas
  int validations = 0;

private:
  QString m_user;
};

// Writes the extra configuration (CAS on `cas`, redirects to loopback clients allowed without
// a confirmation page) into `dir` and starts a private Synapse there.
TestHomeserver startSsoHomeserver(const QString &dir, const CasServer &cas);

struct BrowserPage {
  int status = 0;        // 0: no HTTP answer (e.g. connection refused)
  QUrl finalUrl;
  QByteArray body;
};
BrowserPage browse(const QUrl &url);

} // namespace hv::test
