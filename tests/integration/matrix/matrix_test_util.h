// Shared pieces of the client library's integration tests: sign in through the library's own
// login call and run a client against the local homeserver.
#pragma once

#include "matrix/client.h"
#include "support/homeserver.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace hv::test {

// Failure text of a result, for QVERIFY2 (which evaluates its message even on success).
template <typename T> QByteArray why(const Result<T> &r) {
  return r.ok() ? QByteArray() : (r.error().code + QStringLiteral(": ") + r.error().message).toUtf8();
}

inline QString freshStorePath(const QString &name) {
  const QString dir = qEnvironmentVariable("HALVION_DATA_DIR", QDir::tempPath()) + QStringLiteral("/matrix-stores");
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".sqlite");
  for (const char *suffix : {"", "-wal", "-shm"})
    QFile::remove(path + QLatin1String(suffix));
  return path;
}

// Signs `user` in with the library and returns the login result (waits up to 20 s).
inline Result<matrix::LoginResult> libraryLogin(const TestHomeserver &hs, const TestUser &user) {
  matrix::MatrixApi api(hs.baseUrl());
  std::optional<Result<matrix::LoginResult>> out;
  matrix::Client::loginWithPassword(&api, user.localpart, user.password, QStringLiteral("test device"),
                                    [&](Result<matrix::LoginResult> r) { out = r; });
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
    return Error::make(QStringLiteral("login timed out"));
  return *out;
}

inline std::unique_ptr<matrix::Client> makeClient(const TestHomeserver &hs, const matrix::LoginResult &login,
                                                  const QString &storePath) {
  matrix::ClientOptions o;
  o.baseUrl = hs.baseUrl();
  o.userId = login.userId;
  o.deviceId = login.deviceId;
  o.accessToken = login.accessToken;
  o.refreshToken = login.refreshToken;
  o.storePath = storePath;
  return std::make_unique<matrix::Client>(o);
}

// Runs one JSON call of the client and waits for its answer.
template <typename F> Result<QJsonObject> await(F &&call, int timeoutMs = 20000) {
  std::optional<Result<QJsonObject>> out;
  call([&](Result<QJsonObject> r) { out = std::move(r); });
  if (!QTest::qWaitFor([&] { return out.has_value(); }, timeoutMs))
    return Error::make(QStringLiteral("timed out"));
  return *out;
}

inline bool waitForState(matrix::Client &c, matrix::SyncState s, int timeoutMs = 30000) {
  return QTest::qWaitFor([&] { return c.syncState() == s; }, timeoutMs);
}

inline QStringList bodies(const matrix::Room &r) {
  QStringList out;
  for (const auto &item : r.timeline())
    if (item.event.value(QLatin1String("type")).toString() == QLatin1String("m.room.message"))
      out << item.event.value(QLatin1String("content")).toObject().value(QLatin1String("body")).toString();
  return out;
}

} // namespace hv::test
