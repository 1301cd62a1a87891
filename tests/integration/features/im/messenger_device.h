// One device of a user for tests with several: its own login, client and sync store, and the
// messenger's state bound to it as the main screen binds it.
#pragma once

#include "../../matrix/matrix_test_util.h"
#include "features/im/messenger_state.h"

#include <memory>

namespace hv::test {

struct MessengerDevice {
  std::unique_ptr<matrix::Client> client;
  std::unique_ptr<im::MessengerState> state;

  // Signs `user` in once more (a new device) and waits until its client syncs.
  static MessengerDevice open(const TestHomeserver &hs, const TestUser &user, const QString &storeName) {
    MessengerDevice d;
    const auto login = libraryLogin(hs, user);
    if (!login.ok())
      return d;
    d.client = makeClient(hs, login.value(), freshStorePath(storeName));
    d.client->start();
    waitForState(*d.client, matrix::SyncState::Syncing);
    d.state = std::make_unique<im::MessengerState>();
    d.state->setClient(d.client.get());
    return d;
  }
  void close() {
    state.reset();
    if (client)
      client->stop();
  }
};

} // namespace hv::test
