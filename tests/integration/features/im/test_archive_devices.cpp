// Two devices of one user against the local homeserver, each with the messenger's own state:
// a pin made on one device orders the other's list within a sync, archiving moves the room to
// the archive on both and mutes it on the server, the room menu's mute and leave reach the
// server, and changes made on both devices before either heard of the other both survive.
#include "messenger_device.h"
#include "features/im/messenger_state.h"
#include "features/im/room_actions.h"
#include "support/model_rows.h"

#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
struct Device : MessengerDevice {
  archive::ArchiveStore *archive() { return state->archive(); }
  im::RoomActions *actions() { return state->roomActions(); }
};

bool hasRoomRule(const matrix::Client &c, const QString &roomId) {
  return !im::roomPushRule(c.accountData(QStringLiteral("m.push_rules")), roomId).isEmpty();
}
} // namespace

class ArchiveDevicesTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  TestUser me, bob;
  QString r1, r2, r3, r4;
  Device a, b;

  Device open(const QString &name) { return openDevice<Device>(hs, me, name); }
  static bool wait(const std::function<bool()> &f) { return waitSynced(f); }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("arch"));
    bob = hs.registerUser(QStringLiteral("archbob"));
    const QStringList rooms = groupsWithAMessage(hs, bob, me, {"Arch room 1", "Arch room 2", "Arch room 3", "Arch room 4"},
                                                 QStringLiteral("hello"));
    r1 = rooms[0], r2 = rooms[1], r3 = rooms[2], r4 = rooms[3];
    a = open(QStringLiteral("archive-device-a"));
    b = open(QStringLiteral("archive-device-b"));
    QVERIFY(a.state && b.state);
    QVERIFY(wait([&] { return a.archive()->isLoaded() && b.archive()->isLoaded(); }));
    QVERIFY(wait([&] { return a.state->rooms()->groupRooms()->count() == 4 && b.state->rooms()->groupRooms()->count() == 4; }));
  }
  void cleanupTestCase() {
    a.close();
    b.close();
  }

  void pinMadeHereOrdersTheOtherDevice() {
    // r1 has the oldest message; pinned, it leads both lists.
    a.actions()->togglePin(r1);
    QCOMPARE(test::rowMap(a.state->rooms()->groupRooms(), 0).value("roomId").toString(), r1);
    QVERIFY(wait([&] { return b.archive()->isPinned(r1); }));
    QCOMPARE(test::rowMap(b.state->rooms()->groupRooms(), 0).value("roomId").toString(), r1);
    QVERIFY(test::rowMap(b.state->rooms()->groupRooms(), 0).value("isPinned").toBool());
    QVERIFY(b.actions()->isPinned(r1));
  }

  void archiveMovesTheRoomOnBothAndMutesIt() {
    QVERIFY(!hasRoomRule(*b.client, r2));
    QSignalSpy done(b.actions(), &im::RoomActions::actionFinished);
    b.actions()->toggleArchive(r2);
    QVERIFY(b.state->rooms()->archivedRooms()->containsRoom(r2));
    QVERIFY(!b.state->rooms()->groupRooms()->containsRoom(r2));
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().at(0).toString(), QStringLiteral("archive"));
    QVERIFY(done.first().at(2).toBool());
    QVERIFY(wait([&] { return a.state->rooms()->archivedRooms()->containsRoom(r2); }));
    QVERIFY(!a.state->rooms()->groupRooms()->containsRoom(r2));
    QCOMPARE(a.state->rooms()->archivedCount(), 1);
    // The mute rule is the server's: both devices see it in their push rules.
    QVERIFY(wait([&] { return a.actions()->isMuted(r2) && b.actions()->isMuted(r2); }));
    // Unarchiving leaves it muted.
    a.actions()->toggleArchive(r2);
    QVERIFY(wait([&] { return b.state->rooms()->groupRooms()->containsRoom(r2); }));
    QVERIFY(b.actions()->isMuted(r2));
    QVERIFY(!b.archive()->isPinned(r2));
  }

  void muteTogglesTheRoomRule() {
    // r2 is muted from the archive step: the menu's Unmute deletes the rule, Mute adds it.
    QSignalSpy done(a.actions(), &im::RoomActions::actionFinished);
    a.actions()->toggleMute(r2);
    QVERIFY(done.wait(20000));
    QVERIFY(wait([&] { return !hasRoomRule(*a.client, r2); }));
    QVERIFY(wait([&] {
      const auto *m = a.state->rooms()->groupRooms();
      return !test::rowMap(m, m->indexOfRoom(r2)).value("isMuted").toBool();
    }));
    a.actions()->toggleMute(r2);
    QVERIFY(wait([&] { return a.actions()->isMuted(r2); }));
    const QJsonObject rule = im::roomPushRule(a.client->accountData("m.push_rules"), r2);
    QCOMPARE(rule.value("actions").toArray(), QJsonArray{"dont_notify"});
    QVERIFY(wait([&] {
      const auto *m = a.state->rooms()->groupRooms();
      return test::rowMap(m, m->indexOfRoom(r2)).value("isMuted").toBool();
    }));
  }

  void changesFromBothDevicesAtOnceBothSurvive() {
    // Neither device has heard of the other's change when it writes: A pins r3, B archives r4
    // and pins r3's neighbour r2.
    a.archive()->pinRoom(r3);
    b.archive()->archiveRoom(r4);
    b.archive()->pinRoom(r2);
    a.archive()->sync()->forceSave();
    b.archive()->sync()->forceSave();
    auto settled = [&](Device &d) {
      return d.archive()->isPinned(r3) && d.archive()->isPinned(r2) && d.archive()->isArchived(r4) &&
             d.archive()->isPinned(r1);
    };
    QVERIFY(wait([&] { return settled(a) && settled(b); }));
    // And the server comes to hold the same: a device settles as soon as it merged the other's
    // lists, and its own write of the merge may still be on the way.
    archive::ArchiveLists l;
    QVERIFY(wait([&] {
      const auto server = await([&](auto done) { a.client->getAccountData("halvion.chats.archive", done); });
      if (!server.ok())
        return false;
      l = archive::parseArchiveData(server.value());
      return l.pinnedRoomIds.contains(r3) && l.pinnedRoomIds.contains(r2) && l.pinnedRoomIds.contains(r1);
    }));
    QCOMPARE(l.archivedRoomIds, QStringList{r4});
    // The lists follow: r4 in the archive on both devices, pins first in pin order.
    QVERIFY(wait([&] { return a.state->rooms()->archivedRooms()->containsRoom(r4) && b.state->rooms()->archivedRooms()->containsRoom(r4); }));
  }

  void leaveLeavesTheRoom() {
    QSignalSpy done(b.actions(), &im::RoomActions::actionFinished);
    b.actions()->leave(r4);
    QVERIFY(done.wait(20000));
    QVERIFY(done.first().at(2).toBool());
    QVERIFY(wait([&] { return a.client->room(r4) && a.client->room(r4)->membership() == QLatin1String("leave"); }));
    QVERIFY(wait([&] { return !a.state->rooms()->archivedRooms()->containsRoom(r4); }));
    // The archive document still names it (nothing of it is dropped), the list just skips it.
    QVERIFY(a.archive()->isArchived(r4));
  }
};

QTEST_GUILESS_MAIN(ArchiveDevicesTest)
#include "test_archive_devices.moc"
