// A signed-in device of a test account whose client syncs against the local homeserver, with
// the encryption module as its hook when asked for.
#pragma once

#include "support/crypto_test_client.h"

#include "matrix_test_util.h"

namespace hv::test {

struct SyncingDevice {
  TestUser user; // with this device's token and ID
  std::unique_ptr<CryptoTestClient> crypto;
  std::unique_ptr<matrix::Client> client;
};

// Signs `account` in as a new device and waits until its client syncs; with the encryption
// module (keeping its store under `cryptoDir`) when that is given, and through `baseUrl` (a
// fault proxy, say) instead of the homeserver itself when that is. Null on failure.
inline std::unique_ptr<SyncingDevice> startSyncingDevice(const TestHomeserver &hs, const TestUser &account,
                                                         const QString &cryptoDir = {}, const QString &baseUrl = {}) {
  auto d = std::make_unique<SyncingDevice>();
  auto login = libraryLogin(hs, account);
  if (!login.ok())
    return nullptr;
  d->user = account;
  d->user.accessToken = login.value().accessToken;
  d->user.deviceId = login.value().deviceId;
  matrix::ClientOptions o;
  o.baseUrl = baseUrl.isEmpty() ? hs.baseUrl() : baseUrl;
  o.userId = login.value().userId;
  o.deviceId = login.value().deviceId;
  o.accessToken = login.value().accessToken;
  o.storePath = freshStorePath(account.localpart + d->user.deviceId);
  if (!cryptoDir.isEmpty()) {
    d->crypto = std::make_unique<CryptoTestClient>(hs, d->user, cryptoDir + QLatin1Char('/') + d->user.deviceId);
    if (!d->crypto->open())
      return nullptr;
    o.encryption = d->crypto->module();
  }
  d->client = std::make_unique<matrix::Client>(o);
  d->client->start();
  if (!waitForState(*d->client, matrix::SyncState::Syncing))
    return nullptr;
  return d;
}

} // namespace hv::test
