// Options of a client whose server is never reached (port 9 of the loopback), for tests that
// apply answers and read the store without a homeserver.
#pragma once

#include "matrix/client.h"

namespace hv::test {

inline matrix::ClientOptions offlineClient(const QString &storePath = {}) {
  matrix::ClientOptions o;
  o.baseUrl = QStringLiteral("http://127.0.0.1:9");
  o.userId = QStringLiteral("@me:hs");
  o.deviceId = QStringLiteral("DEV");
  o.storePath = storePath;
  return o;
}

} // namespace hv::test
