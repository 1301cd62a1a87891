// A client library instance signed in as a registered test user, started and through its
// initial sync (in memory: no store).
#pragma once

#include "matrix/client.h"
#include "support/homeserver.h"

#include <QtTest>
#include <memory>

namespace hv::test {

// The started client, or null when its initial sync did not complete within 30 s.
inline std::unique_ptr<matrix::Client> syncedClient(const TestHomeserver &hs, const TestUser &user) {
  matrix::ClientOptions o;
  o.baseUrl = hs.baseUrl();
  o.userId = user.userId;
  o.deviceId = user.deviceId;
  o.accessToken = user.accessToken;
  auto client = std::make_unique<matrix::Client>(o);
  client->start();
  if (!QTest::qWaitFor([&] { return client->isInitialSyncComplete(); }, 30000))
    return nullptr;
  return client;
}

} // namespace hv::test
