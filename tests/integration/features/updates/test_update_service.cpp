// The update service against a release server on loopback, with releases signed by the tool in
// tools/: nothing is asked of the server before a check; a good signature stages the file; a
// tampered file, a signature of another key, a manifest without this platform and manifests
// of the wrong shape are each refused with their text, and nothing staged before is replaced.
#include "core/i18n.h"
#include "features/updates/minisign.h"
#include "features/updates/update_service.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::updates;

namespace {

// Serves fixed bodies by path; counts the requests.
class ReleaseServer : public QTcpServer {
public:
  // Keyed by the path exactly as it stands in the request line, with its leading slash. Other
  // paths get a 404.
  QHash<QByteArray, QByteArray> files;
  // Grows when a request's head is complete, not when a connection opens.
  int requests = 0;
  ReleaseServer() {
    // Port 0 lets the system choose a free port. url() reads it back, so a manifest that names a
    // download can be made only once the server exists.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this]() {
      // Several connections may be waiting when the signal comes, so the queue is emptied each
      // time.
      while (QTcpSocket *s = nextPendingConnection()) {
        // One buffer per connection, kept alive by the lambda that shares it, because a request
        // may arrive in several pieces.
        auto head = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, s, [this, s, head]() {
          *head += s->readAll();
          if (!head->contains("\r\n\r\n"))
            return;
          ++requests;
          // "GET /releases/latest.json HTTP/1.1" split at the spaces has the path at index 1.
          const QByteArray path = head->split(' ').value(1);
          const bool found = files.contains(path);
          const QByteArray body = files.value(path, "not found");
          s->write("HTTP/1.1 " + QByteArray(found ? "200 OK" : "404 Not Found") +
                   "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
          // Closes after the written bytes have gone out, so the body is not cut short. Each
          // connection serves one request, as the header announces.
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)); }
};

QString tool() { return qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/tools/release_sign.py"); }

// Runs the signing tool and waits for it. A tool that does not start, takes over 60 seconds or
// exits with an error gives false, with its error output in the log. On success its output is
// handed back without surrounding white space, which is how the tests get the public key.
bool runTool(const QStringList &args, QByteArray *out = nullptr) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{tool()} + args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    qWarning() << p.readAllStandardError();
    return false;
  }
  if (out)
    *out = p.readAllStandardOutput().trimmed();
  return true;
}

} // namespace

// The key pairs are made once in initTestCase and shared. Each test has its own server and
// service, but they use one staging directory, so files staged by an earlier test are still there
// for the next.
class UpdateServiceTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  QByteArray publicKey, otherPublicKey;
  // 21 bytes of text and 200,000 of 'x', together 200,021.
  QByteArray release = QByteArray("release bundle bytes ") + QByteArray(200000, 'x');
  const QString target = QStringLiteral("linux-x86_64");

  QString path(const QString &name) const { return dir.filePath(name); }

  // A manifest for `target` naming `url`, signed with `key` over `signedBytes`.
  QByteArray signedManifest(const QString &key, const QByteArray &signedBytes, const QString &url,
                            const QString &version = QStringLiteral("9.0.0")) {
    QFile f(path("payload.bin"));
    f.open(QIODevice::WriteOnly);
    f.write(signedBytes);
    f.close();
    // Removed first, so what is read back below was written by this run of the tool.
    QFile::remove(path("manifest.json"));
    // The empty result of a failed run is no valid manifest, so a test that needs a good release
    // fails on it.
    if (!runTool({"sign", "--secret-key", path(key), "--file", path("payload.bin"), "--url", url, "--target", target,
                  "--version", version, "--manifest", path("manifest.json")}))
      return {};
    QFile m(path("manifest.json"));
    m.open(QIODevice::ReadOnly);
    return m.readAll();
  }

  // The key is a parameter so that a test can leave it empty, as a build without a key would. The
  // current version 0.0.71 is older than the manifests' default 9.0.0.
  UpdateOptions options(const ReleaseServer &server, const QByteArray &key) {
    UpdateOptions o;
    o.endpoint = QUrl(server.url("/releases/latest.json"));
    o.publicKey = key;
    o.target = target;
    o.currentVersion = QStringLiteral("0.0.71");
    o.stagingDirectory = path("staging");
    return o;
  }

  // Runs check, and download when one is offered; returns the final state.
  QString run(UpdateService &service) {
    // The wait ends at the first state that is not "checking", so check() must enter that state
    // before it returns; the same holds for download() and "downloading".
    service.check();
    if (!QTest::qWaitFor([&] { return service.state() != QLatin1String("checking"); }, 20000))
      return QStringLiteral("timeout");
    // "up-to-date" and "error" end the run here, before any download is asked for.
    if (service.state() != QLatin1String("available"))
      return service.state();
    service.download();
    if (!QTest::qWaitFor([&] { return service.state() != QLatin1String("downloading"); }, 20000))
      return QStringLiteral("timeout");
    return service.state();
  }

private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    QVERIFY(runTool({"keygen", "--secret-key", path("release.pem"), "--public-key", path("release.pub")}, &publicKey));
    QCOMPARE(publicKey.size(), 152);
    QVERIFY(runTool({"keygen", "--secret-key", path("other.pem"), "--public-key", path("other.pub")}, &otherPublicKey));
    // The first form implies the second, so what decides is that others have no right to read the
    // secret key.
    QVERIFY(QFileInfo(path("release.pem")).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            !(QFileInfo(path("release.pem")).permissions() & QFileDevice::ReadOther));
  }

  // The key can be given as the text of the .pub file or as the value that keygen prints; both
  // must lead to the same key.
  void keyForms() {
    QFile f(path("release.pub"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto fromText = parseMinisignPublicKey(f.readAll());
    const auto fromSetting = parseMinisignPublicKey(publicKey);
    // Both results are optional, so they are checked before the keys are read from them.
    QVERIFY(fromText && fromSetting);
    QCOMPARE(fromText->key, fromSetting->key);
    QVERIFY(!parseMinisignPublicKey("not a key"));
    QVERIFY(!parseMinisignPublicKey(""));
  }

  void nothingIsAskedBeforeACheck() {
    ReleaseServer server;
    UpdateService service(options(server, publicKey));
    // Runs the event loop for a while, so a request started by the constructor would have reached
    // the server by now.
    QTest::qWait(200);
    QCOMPARE(server.requests, 0);
    QCOMPARE(service.state(), QStringLiteral("idle"));
  }

  void aGoodReleaseIsStaged() {
    ReleaseServer server;
    server.files["/releases/latest.json"] = signedManifest("release.pem", release, server.url("/download/halvion-9.0.0.tar"));
    server.files["/download/halvion-9.0.0.tar"] = release;
    UpdateService service(options(server, publicKey));
    QSignalSpy progress(&service, &UpdateService::progressChanged);
    QCOMPARE(run(service), QStringLiteral("ready"));
    QCOMPARE(service.availableVersion(), QStringLiteral("9.0.0"));
    QVERIFY(progress.count() > 0);
    QCOMPARE(service.received(), qint64(release.size()));
    // The staged path is built from the staging directory, the version and the file name at the
    // end of the download URL.
    QCOMPARE(service.stagedPath(), path("staging/9.0.0/halvion-9.0.0.tar"));
    QFile staged(service.stagedPath());
    QVERIFY(staged.open(QIODevice::ReadOnly));
    QCOMPARE(staged.readAll(), release);
  }

  void upToDate() {
    ReleaseServer server;
    server.files["/releases/latest.json"] =
        signedManifest("release.pem", release, server.url("/download/old.tar"), QStringLiteral("0.0.71"));
    UpdateService service(options(server, publicKey));
    QCOMPARE(run(service), QStringLiteral("up-to-date"));
    // The manifest is the one request. It names the version already running, so its download URL
    // is not fetched.
    QCOMPARE(server.requests, 1);
  }

  // Each row pairs one defect with the text key expected for it. Several defects share
  // updates.bad_manifest, since all of them make the manifest unusable.
  void refusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("textKey");
    QTest::newRow("tampered file") << "tampered" << "updates.mismatch";
    QTest::newRow("another key") << "other-key" << "updates.other_key";
    QTest::newRow("no key in the build") << "no-key" << "updates.no_key";
    QTest::newRow("missing target") << "no-target" << "updates.no_target";
    QTest::newRow("not JSON") << "not-json" << "updates.bad_manifest";
    QTest::newRow("platforms not an object") << "platforms-array" << "updates.bad_manifest";
    QTest::newRow("no signature") << "no-signature" << "updates.bad_manifest";
    QTest::newRow("download over plain HTTP elsewhere") << "plain-http" << "updates.bad_manifest";
    QTest::newRow("signature text broken") << "broken-signature" << "updates.bad_signature";
  }
  // Starts from a correctly signed release and spoils one thing, so the refusal can be traced to
  // that defect.
  void refusals() {
    QFETCH(QString, kind);
    QFETCH(QString, textKey);
    ReleaseServer server;
    const QString url = server.url("/download/halvion-9.0.0.tar");
    // The service is given the release key in either case, so a manifest signed with other.pem is
    // well formed but comes from the wrong key.
    QByteArray manifest = signedManifest(kind == "other-key" ? "other.pem" : "release.pem", release, url);
    QJsonObject m = QJsonDocument::fromJson(manifest).object();
    // These objects are copies. A change to entry reaches the manifest only through the insert
    // calls further down.
    QJsonObject platforms = m.value("platforms").toObject();
    QJsonObject entry = platforms.value(target).toObject();
    QByteArray served = release;
    QByteArray key = publicKey;
    // Byte 100 lies among the 'x' bytes, so the file keeps its length and only the content no
    // longer fits the signature.
    if (kind == "tampered")
      served[100] = 'y';
    else if (kind == "no-key")
      key.clear();
    else if (kind == "no-target")
      platforms = QJsonObject{{"darwin-aarch64", entry}};
    else if (kind == "platforms-array")
      m.insert("platforms", QJsonArray{entry});
    else if (kind == "no-signature")
      entry.remove("signature");
    else if (kind == "plain-http")
      entry.insert("url", "http://releases.example.org/halvion.tar");
    else if (kind == "broken-signature")
      entry.insert("signature", QString::fromLatin1(QByteArray("untrusted comment: x\nnot base64\n").toBase64()));
    // An array put in for "platforms" must not be overwritten, and putting the target back would
    // undo the missing-target case.
    if (kind != "platforms-array") {
      if (kind != "no-target")
        platforms.insert(target, entry);
      m.insert("platforms", platforms);
    }
    manifest = kind == "not-json" ? QByteArray("<html>release notes</html>") : QJsonDocument(m).toJson();
    server.files["/releases/latest.json"] = manifest;
    server.files["/download/halvion-9.0.0.tar"] = served;

    // A release staged before stays as it was.
    const QString earlier = path("staging/9.0.0/halvion-9.0.0.tar");
    // The same path that version 9.0.0 would be staged at, so an unverified download written there
    // would show up as changed content.
    QDir().mkpath(QFileInfo(earlier).absolutePath());
    QFile e(earlier);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.write("the earlier verified release");
    e.close();

    UpdateService service(options(server, key));
    QCOMPARE(run(service), QStringLiteral("error"));
    // The target is passed for each kind, though it matters just for a text that has a place for
    // it.
    QCOMPARE(service.errorText(), i18n::t(textKey, {{QStringLiteral("target"), target}}));
    // Guards against a key without wording, where both sides above could be equal and still tell
    // the user nothing.
    QVERIFY(!service.errorText().isEmpty() && service.errorText() != textKey);
    QVERIFY(service.stagedPath().isEmpty());
    QVERIFY(e.open(QIODevice::ReadOnly));
    QCOMPARE(e.readAll(), QByteArray("the earlier verified release"));
    // Still one file in the directory: a refused download leaves no partial file beside the
    // earlier release.
    QCOMPARE(QDir(QFileInfo(earlier).absolutePath()).entryList(QDir::Files).size(), 1);
  }

  // Versions are compared part by part as numbers: 0.1 beats 0.0.99 because 1 > 0 in the second
  // part, and 0.0.7 is older than 0.0.71 because 7 < 71. Equal versions are not newer, and the two
  // sides may differ in their number of parts.
  void versionOrder() {
    QVERIFY(isNewerVersion("0.0.72", "0.0.71"));
    QVERIFY(isNewerVersion("0.1", "0.0.99"));
    QVERIFY(!isNewerVersion("0.0.71", "0.0.71"));
    QVERIFY(!isNewerVersion("0.0.7", "0.0.71"));
    QVERIFY(isNewerVersion("1.0.0.1", "1.0"));
  }
};

// No window is needed; the application object is there for the event loop that the sockets and the
// waits rely on.
QTEST_GUILESS_MAIN(UpdateServiceTest)
#include "test_update_service.moc"
