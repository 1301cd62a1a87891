// Folders on two devices of one user against the local homeserver: a folder made on one shows
// on the other within a sync, rooms moved in on either side show on both, a rename on one and
// a room added on the other at the same time both survive, a document another client wrote in
// snake case loads, and a newer version of the document is never overwritten.
#include "messenger_device.h"
#include "features/folders/folder_tree_model.h"
#include "features/im/messenger_state.h"

#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
struct Device : MessengerDevice {
  folders::FoldersStore *folders() { return state->folders(); }
};
QString folderIdNamed(folders::FoldersStore *s, const QString &name) {
  for (const folders::Folder &f : s->folders())
    if (f.name == name)
      return f.id;
  return {};
}
} // namespace

class FolderDevicesTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  TestUser me, bob;
  QString r1, r2, r3;
  Device a, b;
  QString work;

  Device open(const QString &name) { return openDevice<Device>(hs, me, name); }
  static bool wait(const std::function<bool()> &f) { return waitSynced(f); }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("fold"));
    bob = hs.registerUser(QStringLiteral("foldbob"));
    const QStringList rooms = groupsWithAMessage(hs, bob, me, {"Fold room 1", "Fold room 2", "Fold room 3"}, {});
    r1 = rooms[0], r2 = rooms[1], r3 = rooms[2];
    a = open(QStringLiteral("folder-device-a"));
    b = open(QStringLiteral("folder-device-b"));
    QVERIFY(a.state && b.state);
    QVERIFY(wait([&] { return a.folders()->isLoaded() && b.folders()->isLoaded(); }));
    QVERIFY(wait([&] { return a.state->rooms()->groupRooms()->count() == 3 && b.state->rooms()->groupRooms()->count() == 3; }));
  }
  void cleanupTestCase() {
    a.close();
    b.close();
  }

  void folderMadeHereShowsThere() {
    work = a.folders()->createFolder(QStringLiteral("Work"), {}, QStringLiteral("briefcase"), QStringLiteral("#ff9500"));
    QVERIFY(!work.isEmpty());
    a.folders()->addRoomToFolder(work, r1);
    a.folders()->forceSave();
    QVERIFY(wait([&] { return b.folders()->folderHasRoom(work, r1); }));
    const QVariantMap f = b.folders()->getFolderById(work);
    QCOMPARE(f.value("name").toString(), QStringLiteral("Work"));
    QCOMPARE(f.value("icon").toString(), QStringLiteral("briefcase"));
    // The other device's tree lists the room under the expanded folder.
    folders::FolderTreeModel tree;
    tree.setFolders(b.folders());
    tree.setRooms(b.state->rooms());
    tree.setExpanded(work, true);
    QCOMPARE(tree.count(), 2);
    QVERIFY(tree.rows()[0].isFolder);
    QCOMPARE(tree.rows()[1].room.roomId, r1);
  }

  void roomsMovedInOnEitherSide() {
    b.folders()->addRoomToFolder(work, r2);
    b.folders()->forceSaveSoon();
    QVERIFY(wait([&] { return a.folders()->folderHasRoom(work, r2); }));
    QCOMPARE(a.folders()->getRoomsInFolder(work), (QStringList{r1, r2}));
  }

  void renameHereAndRoomThereBothSurvive() {
    a.folders()->updateFolder(work, {{"name", QStringLiteral("Office")}});
    b.folders()->addRoomToFolder(work, r3);
    const QString home = b.folders()->createFolder(QStringLiteral("Home"));
    a.folders()->forceSave();
    b.folders()->forceSave();
    auto settled = [&](Device &d) {
      const QVariantMap f = d.folders()->getFolderById(work);
      return f.value("name").toString() == QLatin1String("Office") && d.folders()->folderHasRoom(work, r3) &&
             d.folders()->getFolderById(home).value("name").toString() == QLatin1String("Home");
    };
    QVERIFY(wait([&] { return settled(a) && settled(b); }));
  }

  void deleteReachesTheOtherDevice() {
    const QString home = folderIdNamed(a.folders(), QStringLiteral("Home"));
    QVERIFY(!home.isEmpty());
    a.folders()->deleteFolder(home);
    a.folders()->forceSave();
    QVERIFY(wait([&] { return folderIdNamed(b.folders(), QStringLiteral("Home")).isEmpty(); }));
    QVERIFY(b.folders()->folderById(work)); // the other folder stays
  }

  void snakeCaseDocumentFromAnotherClient() {
    const QJsonObject doc{{"version", 1},
                          {"updated_at", 5},
                          {"folders", QJsonArray{QJsonObject{{"id", "legacy"}, {"name", "Legacy"}, {"room_ids", QJsonArray{r3}},
                                                             {"parent_id", QJsonValue()}, {"created_at", 1}}}}};
    const auto put = await([&](auto done) { a.client->setAccountData("halvion.local.folders", doc, done); });
    QVERIFY2(put.ok(), why(put).constData());
    QVERIFY(wait([&] { return a.folders()->folderHasRoom("legacy", r3) && b.folders()->folderHasRoom("legacy", r3); }));
    QVERIFY(!a.folders()->folderById(work)); // the whole document replaced what was there
  }

  void newerVersionIsNeverOverwritten() {
    const QJsonObject doc{{"version", 2}, {"folders", QJsonArray{}}, {"layout", "future"}};
    const auto put = await([&](auto done) { a.client->setAccountData("halvion.local.folders", doc, done); });
    QVERIFY2(put.ok(), why(put).constData());
    // Whatever this device has heard meanwhile, its write reads the server's version first.
    b.folders()->createFolder(QStringLiteral("Mine"));
    b.folders()->forceSave();
    QVERIFY(wait([&] { return !b.folders()->isSyncing() && !b.folders()->error().isEmpty(); }));
    QCOMPARE(b.folders()->error(), QStringLiteral("Failed to save folders"));
    const auto server = await([&](auto done) { b.client->getAccountData("halvion.local.folders", done); });
    QVERIFY2(server.ok(), why(server).constData());
    QCOMPARE(server.value().value("layout").toString(), QStringLiteral("future"));
  }
};

QTEST_GUILESS_MAIN(FolderDevicesTest)
#include "test_folder_devices.moc"
