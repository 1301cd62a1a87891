/*
 * Drives a local Synapse through its HTTP interface, with each call blocking until its answer is
 * in. A TestHomeserver is little more than a directory: the start script is run as a separate
 * process, and the address and server name are read from info.json there. Nearly all requests go
 * through requestJson(), and failures show up as empty strings or a zero status instead of
 * exceptions. A user has to be registered first, because the room and media calls need its access
 * token.
 */
#include "support/homeserver.h"

#include "core/http_client.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <atomic>

namespace hv::test {

JsonReply requestJson(const QByteArray &method, const QString &url, const QJsonObject &body, const QString &token) {
  // Created on first use and shared by later calls; it is never deleted, so it is not torn down
  // during static destruction after the application object is gone.
  static QNetworkAccessManager *nam = new QNetworkAccessManager();
  QNetworkRequest req{QUrl(url)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  req.setTransferTimeout(30000);
  if (!token.isEmpty())
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  // A GET is sent without a payload, whatever body the caller passed.
  const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  // Registrations carry passwords: like the program's own such requests, they leave no copy
  // behind (the sign-in memory test looks for one).
  QNetworkReply *reply = body.contains(QLatin1String("password")) ? sendSecretRequest(req, method, payload)
                                                                  : nam->sendCustomRequest(req, method, payload);
  // The nested loop also delivers other events of this thread, so slots and timers of the test can
  // run before this function returns.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  JsonReply out;
  // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0. A
  // reply that is not a JSON object likewise gives an empty body.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  return out;
}

TestHomeserver::TestHomeserver(QString dir) : m_dir(std::move(dir)) {
  // If the file is missing or unreadable the address stays empty, and isValid() reports false.
  QFile f(m_dir + QStringLiteral("/info.json"));
  if (f.open(QIODevice::ReadOnly)) {
    const QJsonObject info = QJsonDocument::fromJson(f.readAll()).object();
    m_baseUrl = info.value(QLatin1String("baseUrl")).toString();
    m_serverName = info.value(QLatin1String("serverName")).toString();
  }
}

TestHomeserver TestHomeserver::fromEnvironment() { return TestHomeserver(qEnvironmentVariable("HALVION_TEST_HS_DIR")); }

// Waits up to two minutes for the script to finish, then reads the info.json in dir. The script's
// exit code is not looked at, so callers check isValid() to learn whether there is a server.
TestHomeserver TestHomeserver::startPrivate(const QString &dir, const QStringList &extraArgs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(qEnvironmentVariable("HALVION_HOMESERVER_SCRIPT"),
          QStringList{QStringLiteral("start"), QStringLiteral("--fresh"), QStringLiteral("--dir"), dir} + extraArgs);
  p.waitForFinished(120000);
  return TestHomeserver(dir);
}

void TestHomeserver::stop() const {
  QProcess::execute(qEnvironmentVariable("HALVION_HOMESERVER_SCRIPT"),
                    {QStringLiteral("stop"), QStringLiteral("--dir"), m_dir});
}

// The result tells success by its userId. An unreadable secret gives an entirely empty user; three
// refused attempts give one that has a localpart and password but no userId.
TestUser TestHomeserver::registerUser(const QString &prefix, bool admin) const {
  static std::atomic<int> counter{0};
  QFile secretFile(m_dir + QStringLiteral("/shared_secret"));
  if (!secretFile.open(QIODevice::ReadOnly))
    return {};
  // A newline at the end of the file is not part of the secret and would change the MAC.
  const QByteArray secret = secretFile.readAll().trimmed();
  const QString url = m_baseUrl + QStringLiteral("/_synapse/admin/v1/register");
  TestUser u;
  // Each attempt takes a new name, password and nonce, so a name clash is not repeated. For prefix
  // "Alice", time 1712345678901, counter 0 and process 4242, the remainder is 45678901 and the
  // localpart becomes "alice45678901x0p4242".
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Test processes run side by side and start within the same millisecond: the process ID
    // keeps their names apart (two tests once both registered the same "alice").
    u.localpart = QStringLiteral("%1%2x%3p%4")
                      .arg(prefix.toLower())
                      .arg(QDateTime::currentMSecsSinceEpoch() % 100000000)
                      .arg(counter.fetch_add(1))
                      .arg(QCoreApplication::applicationPid());
    u.password = QStringLiteral("pw-") + QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString nonce = requestJson("GET", url).body.value(QLatin1String("nonce")).toString();
    // Synapse computes the same HMAC-SHA1 over nonce, name, password and role, separated by NUL
    // bytes, and refuses the request if they differ. Order and separators are therefore fixed, and
    // the role word has to agree with the "admin" field sent below.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1, secret);
    mac.addData(nonce.toUtf8() + '\0' + u.localpart.toUtf8() + '\0' + u.password.toUtf8() + '\0' +
                (admin ? QByteArrayLiteral("admin") : QByteArrayLiteral("notadmin")));
    const JsonReply r = requestJson("POST", url,
                                    QJsonObject{{QStringLiteral("nonce"), nonce},
                                                {QStringLiteral("username"), u.localpart},
                                                {QStringLiteral("password"), u.password},
                                                {QStringLiteral("admin"), admin},
                                                {QStringLiteral("mac"), QString::fromLatin1(mac.result().toHex())}});
    u.userId = r.body.value(QLatin1String("user_id")).toString();
    u.accessToken = r.body.value(QLatin1String("access_token")).toString();
    u.deviceId = r.body.value(QLatin1String("device_id")).toString();
    if (!u.userId.isEmpty())
      return u;
    qWarning("registering %s failed: HTTP %d %s", qPrintable(u.localpart), r.status,
             qPrintable(r.body.value(QLatin1String("error")).toString()));
  }
  return u;
}

// Returns the new room's ID, or an empty string if the server refused.
QString TestHomeserver::createRoom(const TestUser &creator, const QJsonObject &body) const {
  return requestJson("POST", m_baseUrl + QStringLiteral("/_matrix/client/v3/createRoom"), body, creator.accessToken)
      .body.value(QLatin1String("room_id"))
      .toString();
}

// Room IDs contain characters such as "!" and ":", so they are percent-encoded before they go into
// the path. The answer is dropped; a refused join goes unreported here.
void TestHomeserver::join(const TestUser &user, const QString &roomId) const {
  requestJson("POST", m_baseUrl + QStringLiteral("/_matrix/client/v3/join/") + QString::fromUtf8(QUrl::toPercentEncoding(roomId)),
              {}, user.accessToken);
}

QString TestHomeserver::sendText(const TestUser &user, const QString &roomId, const QString &body) const {
  return sendMessage(user, roomId, QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}

QString TestHomeserver::sendMessage(const TestUser &user, const QString &roomId, const QJsonObject &content) const {
  return sendEvent(user, roomId, QStringLiteral("m.room.message"), content);
}

QString TestHomeserver::sendEvent(const TestUser &user, const QString &roomId, const QString &type,
                                  const QJsonObject &content) const {
  // Time and counter together make the transaction ID differ between calls. With a repeated ID the
  // server would take the request for a resend and return the earlier event's ID instead of adding
  // an event.
  static std::atomic<int> txn{0};
  const QString url = m_baseUrl + QStringLiteral("/_matrix/client/v3/rooms/") +
                      QString::fromUtf8(QUrl::toPercentEncoding(roomId)) + QStringLiteral("/send/") + type +
                      QStringLiteral("/t") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                      QString::number(txn.fetch_add(1));
  return requestJson("PUT", url, content, user.accessToken).body.value(QLatin1String("event_id")).toString();
}

// Doesn't use requestJson(), because the request body is the raw bytes under the caller's content
// type and not JSON. The wait works the same way, with the same 30-second transfer timeout.
QString TestHomeserver::upload(const TestUser &user, const QByteArray &bytes, const QString &contentType,
                              const QString &name) const {
  QNetworkAccessManager nam;
  QNetworkRequest req{QUrl(m_baseUrl + QStringLiteral("/_matrix/media/v3/upload?filename=") +
                           QString::fromUtf8(QUrl::toPercentEncoding(name)))};
  req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  req.setRawHeader("Authorization", "Bearer " + user.accessToken.toUtf8());
  req.setTransferTimeout(30000);
  QNetworkReply *reply = nam.post(req, bytes);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QString uri = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("content_uri")).toString();
  reply->deleteLater();
  return uri;
}

} // namespace hv::test
