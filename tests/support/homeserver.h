// Test access to the local Synapse that the homeserver fixture starts: register users by
// shared secret, create rooms, send messages, all synchronously (tests wait anyway).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace hv::test {

struct TestUser {
  QString localpart;
  QString userId;
  QString password;
  QString accessToken;
  QString deviceId;
};

struct JsonReply {
  int status = 0;
  QJsonObject body;
};

// One blocking JSON request; status 0 means no HTTP answer.
JsonReply requestJson(const QByteArray &method, const QString &url, const QJsonObject &body = {},
                      const QString &token = {});

class TestHomeserver {
public:
  // The fixture's server (HALVION_TEST_HS_DIR), or a server in `dir`.
  static TestHomeserver fromEnvironment();
  explicit TestHomeserver(QString dir);

  // Starts a private server for one test (own config, e.g. strict rate limits); stop() ends it.
  static TestHomeserver startPrivate(const QString &dir, const QStringList &extraArgs);
  void stop() const;

  bool isValid() const { return !m_baseUrl.isEmpty(); }
  QString baseUrl() const { return m_baseUrl; }
  QString serverName() const { return m_serverName; }
  QString dir() const { return m_dir; }
  // The same server reached at another address (a fault proxy in front of it).
  TestHomeserver through(const QString &baseUrl) const {
    TestHomeserver copy = *this;
    copy.m_baseUrl = baseUrl;
    return copy;
  }

  // Registers a fresh user whose localpart starts with `prefix` (unique per call).
  TestUser registerUser(const QString &prefix, bool admin = false) const;
  QString createRoom(const TestUser &creator, const QJsonObject &body) const;
  void join(const TestUser &user, const QString &roomId) const;
  QString sendText(const TestUser &user, const QString &roomId, const QString &body) const;
  // An m.room.message of any content (a thread reply, say); its event ID, "" on failure.
  QString sendMessage(const TestUser &user, const QString &roomId, const QJsonObject &content) const;
  // Uploads `bytes` to the media store as `user`; the content URI, "" on failure.
  QString upload(const TestUser &user, const QByteArray &bytes, const QString &contentType, const QString &name) const;
  // Any room event of `type` as `user`; the new event's ID ("" on failure).
  QString sendEvent(const TestUser &user, const QString &roomId, const QString &type, const QJsonObject &content) const;

private:
  QString m_dir;
  QString m_baseUrl;
  QString m_serverName;
};

} // namespace hv::test
