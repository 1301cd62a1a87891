// HomeserverProfile rules, the capability endpoint's answers (through a tiny loopback stub,
// since the real homeserver only ever answers 404 there), and the versions parser.
#include "core/http_client.h"
#include "core/server_configs.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace hv;

namespace {
// A literal that does not parse yields an empty object rather than an error, so a typo in a row's
// JSON shows up as a payload with no keys.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Answers every request with one fixed status and body, and remembers the last request head.
class StubServer : public QTcpServer {
public:
  // Status and body are read when a request head is complete, so a test may set them after
  // construction but must do so before the client sends.
  int status = 200;
  QByteArray body;
  // Bytes are appended for the whole life of the stub. The startsWith check in capabilityAnswers
  // relies on each row having its own stub.
  QByteArray lastRequest;
  StubServer() {
    // Port 0 lets the system pick a free port, which url() reads back. Listening starts in the
    // constructor, so url() is usable as soon as the object exists.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this]() {
      // One newConnection signal may stand for several waiting sockets, so the loop drains the
      // queue until it gets null.
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s]() {
          lastRequest += s->readAll();
          // TCP may deliver the head in pieces. Until the blank line that ends it has arrived, the
          // handler returns and waits for the next readyRead.
          if (!lastRequest.contains("\r\n\r\n"))
            return;
          // Content-Length is computed from the body, so the client can tell a whole answer from a
          // cut one. For the body "oops" it is 4.
          s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                   "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
          // Closing this way still sends the bytes waiting in the socket, so the answer just
          // written is not cut off.
          s->disconnectFromHost();
        });
        // The socket would otherwise live as long as the server that owns it. Deletion is deferred
        // because it is requested from the socket's own signal.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};
} // namespace

class ServerConfigsTest : public QObject {
  Q_OBJECT
private slots:
  void profile_data() {
    QTest::addColumn<QString>("payload"); // "<none>" for no payload
    QTest::addColumn<QString>("unstable"); // JSON object of unstable_features, "" for none
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("flags"); // archive folders apps webapps mutual, as 0/1
    QTest::addColumn<bool>("voip");
    QTest::addColumn<QString>("providerMode");

    QTest::newRow("no payload (404)") << "<none>" << "" << "generic_matrix" << "00000" << false << "generic";
    // With no payload at all, the last flag can come only from the advertised unstable feature,
    // and the mode stays generic.
    QTest::newRow("no payload, mutual advertised") << "<none>" << R"({"uk.half-shot.msc2666":true})"
                                                   << "generic_matrix" << "00001" << false << "generic";
    // Archive and voip are both enabled in this payload, yet both are expected off: a payload that
    // does not qualify as native contributes nothing.
    QTest::newRow("version 1 without namespace is generic")
        << R"({"version":1,"features":{"archive":{"enabled":true}},"voip":{"enabled":true}})" << ""
        << "generic_matrix" << "00000" << false << "generic";
    // Version 2 is enough for native mode without a namespace. The next row shows the other way
    // in, the namespace with version 1.
    QTest::newRow("version 2, empty features: native, all off")
        << R"({"version":2,"features":{}})" << "" << "hv_core_native" << "00000" << false << "generic";
    QTest::newRow("namespace halvion, version 1")
        << R"({"version":1,"namespace":"halvion","features":{"folders":{"enabled":true,"mode":"generic"}}})" << ""
        << "hv_core_native" << "01000" << false << "generic";
    QTest::newRow("other namespace, version 1") << R"({"version":1,"namespace":"other","features":{"apps":{"enabled":true}}})"
                                                << "" << "generic_matrix" << "00000" << false << "generic";
    // The string "true" and the number 1 do not count as enabled, so only the first and fourth
    // flags are set, giving 10010.
    QTest::newRow("all features, enabled must be exactly true")
        << R"({"version":2,"features":{"archive":{"enabled":true},"folders":{"enabled":"true"},"apps":{"enabled":1},"webapps":{"enabled":true}}})"
        << "" << "hv_core_native" << "10010" << false << "generic";
    // An explicit false in a native payload overrides the server's own advertisement. The rows on
    // mutual rooms also use three different spellings of the feature key, so each spelling is
    // covered.
    QTest::newRow("mutual disabled by trusted payload")
        << R"({"version":2,"features":{"mutual_rooms":{"enabled":false}}})"
        << R"({"uk.half-shot.msc2666.mutual_rooms":true})" << "hv_core_native" << "00000" << false << "generic";
    QTest::newRow("mutual advertised, payload silent")
        << R"({"version":2,"features":{}})" << R"({"uk.half-shot.msc2666.query_mutual_rooms":true})"
        << "hv_core_native" << "00001" << false << "generic";
    // The advertisement must be present and true; here the key exists with the value false, and
    // the payload's true cannot replace it.
    QTest::newRow("mutual enabled by payload alone is not enough")
        << R"({"version":2,"features":{"mutual_rooms":{"enabled":true}}})" << R"({"uk.half-shot.msc2666":false})"
        << "hv_core_native" << "00000" << false << "generic";
    QTest::newRow("voip block")
        << R"({"namespace":"halvion","version":2,"features":{},"voip":{"enabled":true,"provider_mode":"livekit","product_default":true}})"
        << "" << "hv_core_native" << "00000" << true << "livekit";
  }
  void profile() {
    QFETCH(QString, payload);
    QFETCH(QString, unstable);
    QFETCH(QString, mode);
    QFETCH(QString, flags);
    QFETCH(bool, voip);
    QFETCH(QString, providerMode);
    std::optional<QJsonObject> p;
    // The marker keeps an absent payload apart from an empty one. That matters because absence
    // means generic mode, while a nearly empty version 2 object means native.
    if (payload != "<none>")
      p = obj(payload.toUtf8().constData());
    std::optional<QHash<QString, bool>> features;
    // An empty column leaves the optional unset, which stands for a server that told us nothing
    // about unstable features, rather than passing an empty map.
    if (!unstable.isEmpty()) {
      QHash<QString, bool> h;
      const QJsonObject o = obj(unstable.toUtf8().constData());
      for (auto it = o.begin(); it != o.end(); ++it)
        h.insert(it.key(), it.value().toBool());
      features = h;
    }
    const HomeserverProfile prof = buildHomeserverProfile(p, features);
    QCOMPARE(prof.mode, mode);
    // The digits must keep the order given at the flags column: archive, folders, apps, webapps,
    // mutual. Joining them lets one comparison show all five flags when a row fails.
    const QString got = QStringLiteral("%1%2%3%4%5")
                            .arg(int(prof.supportsNativeArchive))
                            .arg(int(prof.supportsNativeFolders))
                            .arg(int(prof.supportsNativeApps))
                            .arg(int(prof.supportsNativeWebApps))
                            .arg(int(prof.supportsMutualRooms));
    QCOMPARE(got, flags);
    QCOMPARE(prof.turn.available, voip);
    QCOMPARE(prof.turn.providerMode, providerMode);
    // The payload is kept exactly when the profile is native. A payload that was refused must not
    // be reachable through the profile.
    QCOMPARE(prof.nativeCapabilities.has_value(), mode == "hv_core_native");
  }

  // A profile that nobody has filled in must already describe a plain Matrix server, matching what
  // the builder gives for the first row of profile_data.
  void defaultProfile() {
    const HomeserverProfile d;
    QCOMPARE(d.mode, QStringLiteral("generic_matrix"));
    QVERIFY(!d.turn.available && !d.turn.productDefault);
    QCOMPARE(d.turn.providerMode, QStringLiteral("generic"));
  }

  // The endpoint through the shared HTTP client against a stub.
  void capabilityAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome"); // "none", "payload" or the error message
    // The statuses 404, 401 and 403 are ordinary answers meaning the server offers no native
    // capabilities. They are successes with an empty value, unlike 500, which is an error.
    QTest::newRow("404") << 404 << QByteArray(R"({"errcode":"M_UNRECOGNIZED"})") << "none";
    QTest::newRow("401") << 401 << QByteArray("{}") << "none";
    QTest::newRow("403") << 403 << QByteArray("{}") << "none";
    QTest::newRow("500") << 500 << QByteArray("oops")
                         << "Failed to load HV Core native capabilities: HTTP 500";
    QTest::newRow("200 garbage") << 200 << QByteArray("<html>not json")
                                 << "Invalid HV Core native capabilities payload";
    // An array is valid JSON but not an object, so it is refused with the same message as text
    // that does not parse.
    QTest::newRow("200 array") << 200 << QByteArray("[1]") << "Invalid HV Core native capabilities payload";
    QTest::newRow("200 object") << 200 << QByteArray(R"({"version":2,"features":{}})") << "payload";
  }
  void capabilityAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    StubServer stub;
    stub.status = status;
    stub.body = body;
    // The provider lives on the shared client, so it has to be in place before the request is made
    // for the bearer header to appear.
    HttpClient::instance().setAccessTokenProvider([] { return QStringLiteral("tok123"); });
    std::optional<Result<std::optional<QJsonObject>>> got;
    // The base URL ends in a slash on purpose. The request line checked below has a single slash
    // before _matrix, so the join must not double it.
    getHvCoreCapabilities(stub.url() + "/", this, [&](Result<std::optional<QJsonObject>> r) { got = r; });
    // The stub runs on this same thread, so the wait has to keep the event loop turning. A
    // blocking wait would stop the stub from ever answering.
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
    // The space at the end of the expected text pins the end of the path, so an added suffix or
    // query string would fail here.
    QVERIFY(stub.lastRequest.startsWith("GET /_matrix/client/unstable/halvion/capabilities "));
    QVERIFY(stub.lastRequest.contains("Authorization: Bearer tok123"));
    if (outcome == "none") {
      QVERIFY(got->ok());
      // There are two layers: the outer result says whether the question was answered, the inner
      // optional whether the server has capabilities.
      QVERIFY(!got->value().has_value());
    } else if (outcome == "payload") {
      QVERIFY(got->ok());
      QCOMPARE(got->value()->value("version").toInt(), 2);
    } else {
      QVERIFY(!got->ok());
      QCOMPARE(got->error().message, outcome);
    }
    // Cleared because the client outlives this test, and later tests in the same process should
    // not send this token.
    HttpClient::instance().setAccessTokenProvider({});
  }

  void networkFailureIsNone() {
    // Listening briefly and then closing yields a port on which most likely nobody listens, so the
    // connection is refused quickly instead of running into a timeout.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    std::optional<Result<std::optional<QJsonObject>>> got;
    getHvCoreCapabilities(QStringLiteral("http://127.0.0.1:%1").arg(port), this,
                          [&](Result<std::optional<QJsonObject>> r) { got = r; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
    // An unreachable server counts as having no native capabilities, the same outcome as a 404,
    // and not as an error.
    QVERIFY(got->ok() && !got->value().has_value());
  }

  // One callback receives the results of several sources. Here one source fails, one succeeds and
  // the native capabilities come over HTTP, and the failure must not hold back or spoil the
  // others.
  void serverConfigsSettleTogether() {
    StubServer stub;
    stub.body = R"({"namespace":"halvion","version":1,"features":{"archive":{"enabled":true}}})";
    std::optional<ServerConfigs> got;
    // Both fakes call back before they return, while the stub answers later through the event
    // loop. The loader therefore has to cope with immediate and delayed answers in the same run.
    auto failing = [](QObject *, std::function<void(Result<QJsonObject>)> d) { d(Error::make("x")); };
    auto media = [](QObject *, std::function<void(Result<QJsonObject>)> d) {
      d(QJsonObject{{QStringLiteral("m.upload.size"), 1048576}});
    };
    loadServerConfigs(stub.url(), std::nullopt, failing, media, this, [&](ServerConfigs c) { got = c; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
    // The failed source leaves its own field empty; its error does not reach the callback.
    QVERIFY(!got->capabilities.has_value());
    QCOMPARE(got->maxUploadSize(), std::optional<qint64>(1048576));
    QVERIFY(got->nativeCapabilities.has_value());
    // The payload has version 1, so it is the namespace that makes the profile native.
    QCOMPARE(got->profile->mode, QStringLiteral("hv_core_native"));
    QVERIFY(got->profile->supportsNativeArchive);
  }

  void versions_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("versions list") << QByteArray(R"({"versions":["v1.1","v1.11"],"unstable_features":{"a":true,"b":false}})") << true;
    QTest::newRow("versions not a list") << QByteArray(R"({"versions":"v1.1"})") << false;
    QTest::newRow("no versions") << QByteArray(R"({"unstable_features":{}})") << false;
    QTest::newRow("html") << QByteArray("<html></html>") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
  }
  // The expected values are written out in the body because versions_data has a single accepted
  // row. Another accepted row with different content would need columns for them.
  void versions() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    const auto r = parseSpecVersions(body);
    QCOMPARE(r.ok(), ok);
    if (ok) {
      QCOMPARE(r.value().versions, QStringList({"v1.1", "v1.11"}));
      QCOMPARE(r.value().unstableFeatures->value("a"), true);
      QCOMPARE(r.value().unstableFeatures->value("b"), false);
    } else {
      // Every kind of refusal gives the same message, whether the body is not JSON, not an object,
      // or lacks a proper versions list.
      QCOMPARE(r.error().message, QStringLiteral("Homeserver URL does not appear to be a valid Matrix homeserver"));
    }
  }
};

// The guiless main supplies a core application, whose event loop the sockets and timed waits need,
// without requiring a display.
QTEST_GUILESS_MAIN(ServerConfigsTest)
#include "test_server_configs.moc"
