// Room-list store with 1000 joined rooms (half direct chats): the time to build the lists from
// a loaded client (first screen), the store work of one incoming message (unread put, row
// recompute and re-order) averaged over many events, and one sync answer that touches every
// room with 5 messages: the client's apply with and without the bound lists (the difference is
// the list's work) and the row updates the models sent. Prints the figures.
#include "../../../tests/unit/features/rooms/fixture_client.h"
#include "features/direct/dm_room_map.h"
#include "features/rooms/room_list_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>

namespace {
// One sync answer with `perRoom` new messages in each of `rooms` rooms.
QJsonObject busySync(int rooms, int perRoom, qint64 *ts, int round) {
  QJsonObject join;
  for (int i = 0; i < rooms; ++i) {
    QJsonArray events;
    for (int k = 0; k < perRoom; ++k)
      events.append(hv::test::text(QStringLiteral("@peer%1:hs").arg(i), QStringLiteral("burst %1").arg(k), ++*ts,
                               QStringLiteral("$b%1_%2_%3").arg(round).arg(i).arg(k)));
    join.insert(QStringLiteral("!room%1:hs").arg(i),
                QJsonObject{{"timeline", QJsonObject{{"events", events}, {"prev_batch", QStringLiteral("p%1").arg(round)}}}});
  }
  return QJsonObject{{"next_batch", QStringLiteral("s%1").arg(round + 2)}, {"rooms", QJsonObject{{"join", join}}}};
}
} // namespace

using namespace hv;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rooms = 1000, events = 5000;
  const QString me = QStringLiteral("@me:hs");
  QList<test::FixtureRoom> list;
  QJsonObject mdirect;
  for (int i = 0; i < rooms; ++i) {
    test::FixtureRoom r(QStringLiteral("!room%1:hs").arg(i));
    const QString peer = QStringLiteral("@peer%1:hs").arg(i);
    r.state << test::member(me, QStringLiteral("join"), 1)
            << test::member(peer, QStringLiteral("join"), 2, QJsonObject{{"displayname", QStringLiteral("Peer %1").arg(i)}});
    if (i % 2)
      r.state << test::stateEv(QStringLiteral("m.room.name"), QJsonObject{{"name", QStringLiteral("Group %1").arg(i)}})
              << test::member(QStringLiteral("@third%1:hs").arg(i), QStringLiteral("join"), 3);
    else
      mdirect.insert(peer, QJsonArray{r.id});
    for (int k = 0; k < 20; ++k)
      r.timeline << test::text(peer, QStringLiteral("message %1 in room %2").arg(k).arg(i), 1000 + i * 20 + k);
    r.receipts << test::receipt(me, r.timeline.at(10).value(QLatin1String("event_id")).toString());
    list << r;
  }
  QHash<QString, QJsonObject> ad{{QStringLiteral("m.direct"), mdirect}};
  auto client = test::fixtureClient(QStringLiteral("bench-room-list"), me, ad, list);
  direct::DMRoomMap map(client.get());
  rooms::RoomListStore store;

  QElapsedTimer t;
  t.start();
  store.bind(client.get(), &map);
  const double bindMs = double(t.nsecsElapsed()) / 1e6;
  std::printf("rooms: %d (direct %d, groups %d)\n", rooms, int(store.directRooms()->count()), int(store.groupRooms()->count()));
  std::printf("first screen (bind: classify, unread reset, previews, sort): %.2f ms\n", bindMs);

  // Each event lands in a random-ish room with a newer time stamp, so the room moves to the top.
  qint64 ts = 10'000'000;
  t.restart();
  for (int n = 0; n < events; ++n) {
    const QString roomId = QStringLiteral("!room%1:hs").arg((n * 7919) % rooms);
    matrix::ChangeSet cs;
    cs.touch(roomId).newEvents << test::text(QStringLiteral("@peer:hs"), QStringLiteral("new"), ++ts);
    store.applyChanges(cs);
  }
  const double perEventUs = double(t.nsecsElapsed()) / 1e3 / events;
  std::printf("one incoming event (unread put + row + re-order): %.1f us mean over %d events\n", perEventUs, events);
  t.restart();
  for (int n = 0; n < 20; ++n)
    store.rebuildAll();
  std::printf("full rebuild for comparison: %.2f ms\n", double(t.nsecsElapsed()) / 1e6 / 20);

  // One sync answer touching every room with 5 messages, applied alternately with the lists
  // unbound and bound: the difference of the means is the list's own work.
  const int perRoom = 5, rounds = 3;
  int rowUpdates = 0;
  for (auto *m : {store.directRooms(), store.groupRooms()}) {
    QObject::connect(m, &QAbstractItemModel::dataChanged, [&rowUpdates] { ++rowUpdates; });
    QObject::connect(m, &QAbstractItemModel::rowsMoved, [&rowUpdates] { ++rowUpdates; });
  }
  double bareMs = 0, boundMs = 0;
  for (int round = 0; round < rounds; ++round) {
    store.bind(nullptr, nullptr);
    const QJsonObject a = busySync(rooms, perRoom, &ts, 2 * round);
    t.restart();
    client->applySyncResponse(a);
    bareMs += double(t.nsecsElapsed()) / 1e6 / rounds;
    store.bind(client.get(), &map);
    const QJsonObject b = busySync(rooms, perRoom, &ts, 2 * round + 1);
    rowUpdates = 0;
    t.restart();
    client->applySyncResponse(b);
    boundMs += double(t.nsecsElapsed()) / 1e6 / rounds;
  }
  std::printf("sync of %d rooms x %d events: apply %.2f ms without lists, %.2f ms with lists (means of %d); "
              "list work %.2f ms, %d row updates\n",
              rooms, perRoom, bareMs, boundMs, rounds, boundMs - bareMs, rowUpdates);
  return 0;
}
