// What leaves the media interceptor: loopback servers record every request's headers.
#include "features/media/media_network.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace hv::media;

namespace {

// One request as the server saw it. An empty authorization means the header was absent or had no
// value, which is how the tests below express "no token sent".
struct Seen {
  QByteArray method;
  QByteArray path;
  QByteArray authorization;
};

// A tiny HTTP/1.0 server. Paths: ".../unauthorized" answers 401 unless the bearer is "T2";
// ".../redirect" sends a 302 to `redirectTo`; anything else 200 "ok".
class RecordingServer : public QObject {
public:
  RecordingServer() {
    // No port is given, so the system picks a free one and two servers can run side by side in a
    // test.
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = server.nextPendingConnection()) {
        auto *buf = new QByteArray;
        connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
          buf->append(s->readAll());
          // A request can arrive in several reads, so parsing waits until the blank line that ends
          // the headers; an incomplete head stays in the buffer for the next readyRead.
          const int end = buf->indexOf("\r\n\r\n");
          if (end < 0)
            return;
          // Splitting at the line feed leaves a carriage return on the lines, which the trimmed()
          // calls below remove. value() yields an empty array for a missing part, so a malformed
          // request line cannot index out of range.
          const QList<QByteArray> lines = buf->left(end).split('\n');
          Seen seen;
          const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
          seen.method = first.value(0);
          seen.path = first.value(1);
          for (const QByteArray &l : lines.mid(1)) {
            // The first colon ends the name, so colons inside a value survive. Lines without a
            // colon or with an empty name are skipped, and header names compare in lower case
            // because HTTP ignores their case.
            const int c = l.indexOf(':');
            if (c > 0 && l.left(c).trimmed().toLower() == "authorization")
              seen.authorization = l.mid(c + 1).trimmed();
          }
          // Recorded before the answer is written, so a test that has seen its reply finish also
          // finds the request in the list.
          requests << seen;
          QByteArray answer;
          // With bearer T1 an "unauthorized" path gets 401; the same path with T2 falls through to
          // the final branch and gets 200 "ok".
          if (seen.path.contains("unauthorized") && seen.authorization != "Bearer T2")
            answer = "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
          else if (seen.path.contains("redirect"))
            answer = "HTTP/1.0 302 Found\r\nLocation: " + redirectTo + "\r\nContent-Length: 0\r\n\r\n";
          else
            answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
          s->write(answer);
          // Pending bytes are still sent before the socket closes. A retry or a redirect therefore
          // shows up as a new connection with its own entry in requests.
          s->disconnectFromHost();
          delete buf;
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  // Servers share the address and differ in port alone, which is enough to make the second one
  // another origin.
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
  QTcpServer server;
  QList<Seen> requests;
  // Must be set before a path with "redirect" is fetched, as it is copied into the Location header
  // when the answer is built.
  QByteArray redirectTo;
};

// Status 0 means that no HTTP response came in, including the case of a timeout in fetch().
struct Fetch {
  int status = 0;
  QByteArray body;
};

// Sends one request and waits for its end. The result is that of the last response: after a
// followed redirect the status is 200, not 302.
Fetch fetch(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &method = "GET",
            const QByteArray &callerAuth = {}) {
  QNetworkRequest req(url);
  if (!callerAuth.isEmpty())
    req.setRawHeader("Authorization", callerAuth);
  // Whatever is not "GET" goes out as a POST with a one-byte body.
  QNetworkReply *reply = method == "GET" ? nam.get(req) : nam.post(req, QByteArray("x"));
  bool done = false;
  QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
  // The wait runs the event loop, which the loopback servers need because they live in this same
  // thread; a plain blocking wait would never get an answer.
  if (!QTest::qWaitFor([&] { return done; }, 10000))
    return {};
  Fetch f{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  reply->deleteLater();
  return f;
}

} // namespace

class TestMediaInterceptor : public QObject {
  Q_OBJECT
private slots:
  void onlyAuthenticatedMediaOfTheHomeserverGetsTheToken_data() {
    // Selects which of two servers is the target; the manager is told about "hs" alone.
    QTest::addColumn<QString>("server"); // "hs" or "other"
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("callerAuth");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray t = "Bearer T1";
    QTest::newRow("download") << "hs" << "/_matrix/client/v1/media/download/s.org/a" << QByteArray("GET") << QByteArray() << t;
    QTest::newRow("thumbnail") << "hs" << "/_matrix/client/v1/media/thumbnail/s.org/a?width=1" << QByteArray("GET") << QByteArray() << t;
    // The token is bound to the authenticated media path, so even the homeserver's older media
    // path goes out bare.
    QTest::newRow("legacy download") << "hs" << "/_matrix/media/v3/download/s.org/a" << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::newRow("other client API") << "hs" << "/_matrix/client/v3/sync" << QByteArray("GET") << QByteArray() << QByteArray();
    // The media path must be matched against the URL's path, not searched for in the whole
    // address.
    QTest::newRow("media path in query") << "hs" << "/x?u=/_matrix/client/v1/media/download/s.org/a" << QByteArray("GET") << QByteArray() << QByteArray();
    // Resolving the two ".." steps drops "download" and "media" and leaves
    // /_matrix/client/v1/v3/sync, which lies outside the media path although the raw text begins
    // with it.
    QTest::newRow("dot segments out of media") << "hs" << "/_matrix/client/v1/media/download/../../v3/sync" << QByteArray("GET") << QByteArray() << QByteArray();
    QTest::newRow("POST to media path") << "hs" << "/_matrix/client/v1/media/download/s.org/a" << QByteArray("POST") << QByteArray() << QByteArray();
    QTest::newRow("same path, other origin") << "other" << "/_matrix/client/v1/media/download/s.org/a" << QByteArray("GET") << QByteArray() << QByteArray();
    // A caller's own Authorization header does not survive either: it is dropped here and
    // overwritten with T1 in the next row.
    QTest::newRow("caller's header on other origin removed") << "other" << "/a" << QByteArray("GET") << QByteArray("Bearer LEAK") << QByteArray();
    QTest::newRow("caller's header replaced on media") << "hs" << "/_matrix/client/v1/media/download/s.org/a" << QByteArray("GET") << QByteArray("Bearer LEAK") << t;
  }
  void onlyAuthenticatedMediaOfTheHomeserverGetsTheToken() {
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, callerAuth);
    QFETCH(QByteArray, expected);
    RecordingServer hs, other;
    MediaNetworkAccessManager nam;
    nam.setHomeserver(QUrl(hs.base()));
    // Answers at once with T1 whichever flag it is given, so the expected header depends on the
    // URL and method alone.
    nam.setTokenReader([](bool, QObject *, std::function<void(QString)> done) { done(QStringLiteral("T1")); });
    RecordingServer &target = server == QLatin1String("hs") ? hs : other;
    const Fetch f = fetch(nam, QUrl(target.base() + path), method, callerAuth);
    QCOMPARE(f.status, 200);
    // Checked before the index below: a failed QCOMPARE returns from the test, so an empty list is
    // never indexed.
    QCOMPARE(target.requests.size(), 1);
    QCOMPARE(target.requests[0].authorization, expected);
  }

  void redirectToAnotherHostLeavesTheTokenBehind() {
    RecordingServer hs, cdn;
    // The target path has no "redirect" in it, so the second server answers 200 instead of
    // redirecting again.
    hs.redirectTo = (cdn.base() + QStringLiteral("/file")).toUtf8();
    MediaNetworkAccessManager nam;
    nam.setHomeserver(QUrl(hs.base()));
    nam.setTokenReader([](bool, QObject *, std::function<void(QString)> done) { done(QStringLiteral("T1")); });
    const Fetch f = fetch(nam, QUrl(hs.base() + "/_matrix/client/v1/media/download/s.org/redirect"));
    QCOMPARE(f.status, 200);
    QCOMPARE(f.body, QByteArray("ok"));
    // The first hop must carry the token; without this check the test would also pass if no token
    // were ever attached.
    QCOMPARE(hs.requests.value(0).authorization, QByteArray("Bearer T1"));
    QCOMPARE(cdn.requests.size(), 1);
    QCOMPARE(cdn.requests[0].authorization, QByteArray());
  }

  void unauthorizedRetriesOnceWithAChangedToken_data() {
    QTest::addColumn<QString>("freshToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    // T1 gets 401, the fresh read gives T2, and the second request gets 200. In the next two rows
    // the fresh read brings nothing new, so the 401 stands after one request.
    QTest::newRow("rotated token") << "T2" << 200 << 2;
    QTest::newRow("same token") << "T1" << 401 << 1;
    QTest::newRow("no token") << "" << 401 << 1;
  }
  void unauthorizedRetriesOnceWithAChangedToken() {
    QFETCH(QString, freshToken);
    QFETCH(int, status);
    QFETCH(int, requests);
    RecordingServer hs;
    MediaNetworkAccessManager nam;
    nam.setHomeserver(QUrl(hs.base()));
    int freshReads = 0;
    // The first read comes with fresh false and yields T1; a read with fresh true follows the 401.
    nam.setTokenReader([&](bool fresh, QObject *, std::function<void(QString)> done) {
      if (fresh)
        ++freshReads;
      done(fresh ? freshToken : QStringLiteral("T1"));
    });
    const Fetch f = fetch(nam, QUrl(hs.base() + "/_matrix/client/v1/media/thumbnail/s.org/unauthorized"));
    QCOMPARE(f.status, status);
    QCOMPARE(hs.requests.size(), requests);
    // Holds in the three rows: a refused token is asked for anew a single time, whether or not a
    // retry follows.
    QCOMPARE(freshReads, 1);
    if (requests == 2)
      QCOMPARE(hs.requests[1].authorization, QByteArray("Bearer T2"));
  }

  void tokenArrivingLateIsWaitedFor() {
    RecordingServer hs;
    MediaNetworkAccessManager nam;
    nam.setHomeserver(QUrl(hs.base()));
    int reads = 0;
    nam.setTokenReader([&](bool, QObject *, std::function<void(QString)> done) {
      ++reads;
      // Reads one to three return an empty token and the fourth returns T1, so the request must be
      // held back through three pauses.
      done(reads < 4 ? QString() : QStringLiteral("T1"));
    });
    QElapsedTimer t;
    t.start();
    const Fetch f = fetch(nam, QUrl(hs.base() + "/_matrix/client/v1/media/thumbnail/s.org/a"));
    QCOMPARE(f.status, 200);
    QCOMPARE(reads, 4);
    // Four reads have three waits between them; the 50 ms of slack allow for timers that fire
    // slightly early.
    QVERIFY(t.elapsed() >= 3 * MEDIA_TOKEN_RETRY_MS - 50);
    QCOMPARE(hs.requests.value(0).authorization, QByteArray("Bearer T1"));
  }

  void noTokenAtAllGoesOutWithout() {
    RecordingServer hs;
    MediaNetworkAccessManager nam;
    nam.setHomeserver(QUrl(hs.base()));
    int reads = 0;
    nam.setTokenReader([&](bool, QObject *, std::function<void(QString)> done) {
      ++reads;
      done(QString());
    });
    const Fetch f = fetch(nam, QUrl(hs.base() + "/_matrix/client/v1/media/download/s.org/a"));
    QCOMPARE(f.status, 200);
    // Once the attempts are used up the request is sent bare rather than failed, and this path
    // gets 200 from the server even so.
    QCOMPARE(reads, MEDIA_TOKEN_ATTEMPTS);
    QCOMPARE(hs.requests.value(0).authorization, QByteArray());
  }
};

QTEST_GUILESS_MAIN(TestMediaInterceptor)
#include "test_media_interceptor.moc"
