// Error reporting: configuration rules, the two filters, and what actually reaches a listening
// endpoint on this machine (and that nothing does while reporting is off).
#include "core/observability/scrub.h"
#include "core/observability/sentry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace hv::observability;

namespace {

// One complete request as the listener read it, kept raw enough that a test can search all of it
// for leaked text.
struct Received {
  QByteArray requestLine;
  QMap<QByteArray, QByteArray> headers; // lower-case names
  QByteArray body;
};

// A minimal HTTP/1.1 listener: collects each complete request and answers 200.
class Endpoint : public QObject {
  Q_OBJECT

public:
  // Sockets are buffered separately and delete themselves on disconnect. The inner loop takes
  // every waiting connection, since one signal may announce several.
  Endpoint() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = m_server.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  // Port 0 lets the system pick a free one, so parallel runs do not collide; port() is therefore
  // meaningful only after this succeeds.
  bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return m_server.serverPort(); }
  QList<Received> requests;

signals:
  void received();

private:
  // Called for each arriving piece. It returns early until the head and the full body are there,
  // and parses the head again from the buffer on the next call.
  void readFrom(QTcpSocket *s) {
    QByteArray &buf = m_buffers[s];
    buf += s->readAll();
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0)
      return;
    Received r;
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes.
    const QList<QByteArray> lines = buf.left(end).split('\n');
    r.requestLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      // Splitting at the first colon keeps later ones in the value, as in a host with a port.
      // Lines without a name before the colon are skipped.
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without a Content-Length header this is 0, and the request counts as complete right after
    // its head.
    const int length = r.headers.value("content-length").toInt();
    // The 4 is the blank line that ends the head. With `end` at 200 and a body of 50 bytes, 254
    // bytes are needed.
    if (buf.size() < end + 4 + length)
      return;
    r.body = buf.mid(end + 4, length);
    // Removes just this request, because the connection stays open after the answer and may carry
    // another.
    buf.remove(0, end + 4 + length);
    requests.append(r);
    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    emit received();
  }
  QTcpServer m_server;
  QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The user part is the public key and the path is the project, which the envelope test expects
// back as sentry_key and in "/api/42/envelope/". Call it after listen(), or the port is 0.
QString dsnFor(const Endpoint &e) { return QStringLiteral("http://pubkey123@127.0.0.1:%1/42").arg(e.port()); }

} // namespace

// The reporter is global to the process, so each test starts it with its own configuration and
// relies on cleanup to stop it again.
class ErrorReportingTest : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this after each test function and data row. Without it, a reporter left running
  // would make the next initSentry call change nothing.
  void cleanup() { shutdownSentryForTesting(); }

  // Reporting is on when there is a non-blank DSN, a production build, and an environment other
  // than "test" or "development". The effective environment and rate are worked out even when it
  // is off.
  void runtimeConfig_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("production");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("effectiveEnvironment");
    QTest::addColumn<double>("effectiveRate");
    const QString dsn = QStringLiteral("https://k@errors.example.org/7");
    QTest::newRow("all set") << dsn << "staging" << "0.5" << true << true << "staging" << 0.5;
    QTest::newRow("no dsn") << "" << "production" << "0.5" << true << false << "production" << 0.5;
    // Blank values fall back: the environment to "production" and the rate to 0.1.
    QTest::newRow("blank dsn") << "   " << "" << "" << true << false << "production" << 0.1;
    QTest::newRow("development build") << dsn << "production" << "" << false << false << "production" << 0.1;
    QTest::newRow("environment test") << dsn << "test" << "" << true << false << "test" << 0.1;
    // The spaces must be trimmed before the comparison, or this environment would not be
    // recognised as development.
    QTest::newRow("environment development") << dsn << " development " << "" << true << false << "development" << 0.1;
    // A number out of range is clamped to the nearer end, while text that is no number gives the
    // default of 0.1, not 0.
    QTest::newRow("rate 2 clamps to 1") << dsn << "" << "2" << true << true << "production" << 1.0;
    QTest::newRow("negative rate clamps to 0") << dsn << "" << "-0.3" << true << true << "production" << 0.0;
    QTest::newRow("rate not a number") << dsn << "" << "lots" << true << true << "production" << 0.1;
    // NaN needs its own check: it can parse as a number, and a clamp does not catch it because
    // comparisons with it are false.
    QTest::newRow("rate nan") << dsn << "" << "nan" << true << true << "production" << 0.1;
  }
  void runtimeConfig() {
    QFETCH(QString, dsn);
    QFETCH(QString, environment);
    QFETCH(QString, rate);
    QFETCH(bool, production);
    QFETCH(bool, enabled);
    QFETCH(QString, effectiveEnvironment);
    QFETCH(double, effectiveRate);
    // The spaces around the release check that it is trimmed like the other values.
    const SentryRuntimeConfig c = makeRuntimeConfig(dsn, environment, QStringLiteral(" r1 "), rate, production);
    QCOMPARE(c.enabled, enabled);
    QCOMPARE(c.environment, effectiveEnvironment);
    QCOMPARE(c.tracesSampleRate, effectiveRate);
    QCOMPARE(c.release, QStringLiteral("r1"));
  }

  void shippedBuildSendsNothing() {
    // This build has no endpoint configured: reporting must stay off.
    QVERIFY(!buildRuntimeConfig().enabled);
    QVERIFY(!initSentry());
    QVERIFY(!sentryInitialised());
    captureException(QStringLiteral("E"), QStringLiteral("x")); // must be a no-op
  }

  // The last path segment is the project, and what stands before it is kept in front of "/api/":
  // "/sub/dir/9" becomes "/sub/dir/api/9/envelope/".
  void dsnParsing_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("envelopeUrl"); // empty: refused
    QTest::newRow("https") << "https://key@o1.example.org/42" << "https://o1.example.org/api/42/envelope/";
    QTest::newRow("https with port and path") << "https://key@host.example:8443/sub/dir/9"
                                              << "https://host.example:8443/sub/dir/api/9/envelope/";
    // Plain http is accepted for loopback, which the listener in these tests depends on; the next
    // row shows it refused for another host.
    QTest::newRow("http to loopback") << "http://key@127.0.0.1:9000/3" << "http://127.0.0.1:9000/api/3/envelope/";
    QTest::newRow("http elsewhere refused") << "http://key@errors.example.org/3" << "";
    QTest::newRow("no key") << "https://errors.example.org/3" << "";
    QTest::newRow("no project") << "https://key@errors.example.org/" << "";
    QTest::newRow("other scheme") << "ftp://key@errors.example.org/3" << "";
    QTest::newRow("garbage") << "not a dsn" << "";
  }
  void dsnParsing() {
    QFETCH(QString, dsn);
    QFETCH(QString, envelopeUrl);
    const auto parsed = parseDsn(dsn);
    // An empty expected URL stands for refusal, so parsing must give no value at all rather than a
    // partly filled one.
    QCOMPARE(parsed.has_value(), !envelopeUrl.isEmpty());
    if (parsed) {
      QCOMPARE(parsed->envelopeUrl.toString(), envelopeUrl);
      QCOMPARE(parsed->publicKey, QStringLiteral("key"));
    }
  }

  // Console output and input or click events can hold what a person typed or read, so those
  // categories are dropped whole instead of being scrubbed.
  void breadcrumbs_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("kept");
    QTest::newRow("console") << "console" << false;
    QTest::newRow("ui.input") << "ui.input" << false;
    QTest::newRow("ui.click") << "ui.click" << false;
    QTest::newRow("navigation") << "navigation" << true;
    QTest::newRow("http") << "http" << true;
    QTest::newRow("no category") << "" << true;
  }
  void breadcrumbs() {
    QFETCH(QString, category);
    QFETCH(bool, kept);
    // Each row carries the same token and user ID, so a crumb that is kept must also come out
    // scrubbed, in its message and in its nested data.
    const auto out = filterBreadcrumb(
        {{"category", category}, {"message", "Bearer t0k"}, {"data", QVariantMap{{"sender", "@bob:hs"}}}});
    QCOMPARE(out.has_value(), kept);
    if (out) {
      QCOMPARE(out->value("message").toString(), REDACTED);
      QCOMPARE(out->value("data").toMap().value("sender").toString(), hashId("@bob:hs"));
    }
  }

  // The user entry is removed outright, while the other parts are scrubbed down through nested
  // maps.
  void eventFilterRemovesUserAndScrubs() {
    const QVariantMap out = filterEvent({{"user", QVariantMap{{"id", "hm:1"}}},
                                         {"request", QVariantMap{{"headers", QVariantMap{{"Authorization", "Bearer x"}}}}},
                                         {"extra", QVariantMap{{"room_id", "!r:hs"}, {"note", "!r:hs"}}}});
    QVERIFY(!out.contains("user"));
    QCOMPARE(out["request"].toMap()["headers"].toMap()["Authorization"].toString(), REDACTED);
    QCOMPARE(out["extra"].toMap()["room_id"].toString(), hashId("!r:hs"));
    // The key "note" says nothing about its content, so the room ID has to be recognised by its
    // form. It gets the same hash as under room_id, which lets the two still be matched.
    QCOMPARE(out["extra"].toMap()["note"].toString(), hashId("!r:hs"));
  }

  // Follows one exception from capture to the bytes on the wire, with secrets planted in the
  // breadcrumbs, the message, the extra data and the user.
  void envelopeReachesEndpointScrubbed() {
    Endpoint endpoint;
    QVERIFY(endpoint.listen());
    QVERIFY(initSentry(makeRuntimeConfig(dsnFor(endpoint), "staging", "1.2.3", "", true)));
    // Passes if the second call reports failure or the reporter is still running; the empty
    // configuration must not switch off the first one.
    QVERIFY(!initSentry(makeRuntimeConfig("", "", "", "", true)) || sentryInitialised()); // second call changes nothing
    QVERIFY(sentryInitialised());

    setCorrelationUser(QStringLiteral("@alice:hs.example"));
    // Of these three crumbs the first two belong to dropped categories. They are added before the
    // capture because the event carries the crumbs collected so far.
    addBreadcrumb("ui.click", "clicked send on 'my secret words'");
    addBreadcrumb("console", "[Session] something");
    addBreadcrumb("http", "GET", {{"url", "https://hs.example/_matrix/client/v3/sync?access_token=syt_SECRET&since=s1"}});
    // The extra data mixes cases: IDs under a telling and a neutral key, a token with a known
    // form, and a password that can be recognised by its key alone.
    captureException("LoginError", "Bearer syt_SECRET2",
                     {{"room_id", "!room:hs.example"},
                      {"Authorization", "Bearer syt_SECRET3"},
                      {"password", "hunter2"},
                      {"where", "!room:hs.example"}});

    // The endpoint reads in this thread's event loop, which wait() runs, so a spy made after the
    // capture still sees the signal as long as captureException does not run that loop itself.
    QSignalSpy spy(&endpoint, &Endpoint::received);
    QVERIFY(spy.wait(5000));
    QCOMPARE(endpoint.requests.size(), 1);
    const Received &r = endpoint.requests.first();
    QCOMPARE(r.requestLine, QByteArray("POST /api/42/envelope/ HTTP/1.1"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-sentry-envelope"));
    QVERIFY(r.headers.value("x-sentry-auth").contains("sentry_key=pubkey123"));
    QVERIFY(r.headers.value("x-sentry-auth").contains("sentry_version=7"));

    // Nothing secret or identifying anywhere in the request.
    const QByteArray all = r.body + r.headers.values().join('\n');
    // "syt_SECRET" is also the start of the two numbered tokens, so one search covers all three.
    for (const char *secret : {"syt_SECRET", "hunter2", "alice", "@alice", "!room:hs.example", "my secret words", "[Session]"})
      QVERIFY2(!all.contains(secret), secret);

    // An envelope is line based: its header, the item's header, then the event itself, each as
    // JSON on one line.
    const QList<QByteArray> lines = r.body.split('\n');
    QVERIFY(lines.size() >= 3);
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject item = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject event = QJsonDocument::fromJson(lines[2]).object();
    QCOMPARE(item.value("type").toString(), QStringLiteral("event"));
    // The length counts the bytes of the event line without its line break; a receiver uses it to
    // find where the item ends.
    QCOMPARE(item.value("length").toInt(), lines[2].size());
    QCOMPARE(header.value("event_id").toString(), event.value("event_id").toString());
    QCOMPARE(event.value("event_id").toString().size(), 32);
    QCOMPARE(event.value("environment").toString(), QStringLiteral("staging"));
    QCOMPARE(event.value("release").toString(), QStringLiteral("1.2.3"));
    QVERIFY(!event.contains("user"));
    const QJsonObject exception = event["exception"].toObject()["values"].toArray()[0].toObject();
    QCOMPARE(exception.value("type").toString(), QStringLiteral("LoginError"));
    // The whole text was a bearer token, so nothing but the marker is left.
    QCOMPARE(exception.value("value").toString(), REDACTED);
    const QJsonObject extra = event["extra"].toObject();
    QCOMPARE(extra.value("room_id").toString(), hashId("!room:hs.example"));
    // Equal hashes under room_id and "where" show that the replacement depends on the ID, not on
    // the key.
    QCOMPARE(extra.value("where").toString(), hashId("!room:hs.example"));
    QCOMPARE(extra.value("Authorization").toString(), REDACTED);
    QCOMPARE(extra.value("password").toString(), REDACTED);
    const QJsonArray crumbs = event["breadcrumbs"].toArray();
    QCOMPARE(crumbs.size(), 1);
    QCOMPARE(crumbs[0].toObject()["category"].toString(), QStringLiteral("http"));
    // The token's value alone is replaced; the path and the since parameter stay, so the request
    // can still be recognised.
    QCOMPARE(crumbs[0].toObject()["data"].toObject()["url"].toString(),
             QStringLiteral("https://hs.example/_matrix/client/v3/sync?access_token=[REDACTED]&since=s1"));
  }

  // In each row the DSN is valid and the endpoint is listening, so the build flag or the
  // environment must be what keeps reporting off.
  void nothingSentWhileOff_data() {
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("production");
    QTest::newRow("development build") << "production" << false;
    QTest::newRow("environment test") << "test" << true;
    QTest::newRow("environment development") << "development" << true;
  }
  void nothingSentWhileOff() {
    QFETCH(QString, environment);
    QFETCH(bool, production);
    Endpoint endpoint;
    QVERIFY(endpoint.listen());
    QVERIFY(!initSentry(makeRuntimeConfig(dsnFor(endpoint), environment, "", "", production)));
    QVERIFY(!sentryInitialised());
    // These calls must be harmless without a running reporter, because callers do not check first.
    setCorrelationUser(QStringLiteral("@a:b"));
    addBreadcrumb("http", "x");
    captureException("E", "should not leave");
    QSignalSpy spy(&endpoint, &Endpoint::received);
    // Success is the timeout running out, so each row takes about 700 ms. The list is checked as
    // well, since the spy would miss a request that arrived before it was made.
    QVERIFY(!spy.wait(700));
    QVERIFY(endpoint.requests.isEmpty());
  }
};

QTEST_GUILESS_MAIN(ErrorReportingTest)
#include "test_error_reporting.moc"
