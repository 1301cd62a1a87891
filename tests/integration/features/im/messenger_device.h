// One device of a user for tests with several: its own login, client and sync store, and the
// messenger's state bound to it as the main screen binds it.
#pragma once

#include "../../matrix/matrix_test_util.h"
#include "features/im/messenger_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QtTest>

#include <functional>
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

// `open` for a test's own device type (a MessengerDevice with accessors of its own).
template <typename D>
D openDevice(const TestHomeserver &hs, const TestUser &user, const QString &storeName) {
  D d;
  static_cast<MessengerDevice &>(d) = MessengerDevice::open(hs, user, storeName);
  return d;
}

// Syncs of two devices within a busy suite: generous, and the test fails if it runs out.
inline bool waitSynced(const std::function<bool()> &f) { return QTest::qWaitFor(f, 30000); }

// Groups `owner` made and `user` joined, each with one message from `owner`, named `names`.
// The invitation of a user who never comes keeps them group chats (not direct) on every device.
inline QStringList groupsWithAMessage(const TestHomeserver &hs, const TestUser &owner, const TestUser &user,
                                      const QStringList &names, const QString &message) {
  QStringList ids;
  for (const QString &name : names) {
    const QString id = hs.createRoom(owner, QJsonObject{{"name", name},
                                                        {"invite", QJsonArray{user.userId, QStringLiteral("@nobody:localhost")}}});
    hs.join(user, id);
    hs.sendText(owner, id, message.isEmpty() ? name : message);
    ids << id;
  }
  return ids;
}

} // namespace hv::test
