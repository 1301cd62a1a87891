// The archive document: operations and their invariants, reading other clients' shapes, the
// late-echo rule, what a write carries, and the merge of two devices' changes.
#include "features/archive/archive_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Needed so that ArchiveLists can be a column type in merge_data() and be fetched in merge(). The
// macro has to stand outside any namespace and before those uses.
Q_DECLARE_METATYPE(hv::archive::ArchiveLists)

using namespace hv;
using namespace hv::archive;

namespace {
// Text that does not parse gives an empty object and no error, so a typo in a literal looks like
// an empty document.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
// All three parameters have the same type, so a swapped pair still compiles. The order is
// archived, pinned, pinned inside the archive.
ArchiveLists lists(QStringList archived, QStringList pinned, QStringList archivedPinned) {
  ArchiveLists l;
  l.archivedRoomIds = archived;
  l.pinnedRoomIds = pinned;
  l.archivedPinnedRoomIds = archivedPinned;
  return l;
}
} // namespace

// Documents enter a store through loadFromAccountData(), whose flag is true for the first load and
// false for later ones from sync. Operations then change the lists, and toAccountData() builds
// what would be written. mergeArchive() is tested apart from the store, on plain lists.
class ArchiveStoreTest : public QObject {
  Q_OBJECT
private slots:
  void operations_data() {
    QTest::addColumn<QStringList>("steps"); // "op:room"
    QTest::addColumn<QStringList>("archived");
    QTest::addColumn<QStringList>("pinned");
    QTest::addColumn<QStringList>("archivedPinned");
    // Pinning !b a second time does not move it: the order stays !b, !a.
    QTest::newRow("pins in pin order") << QStringList{"pin:!b", "pin:!a", "pin:!b"} << QStringList{}
                                       << QStringList{"!b", "!a"} << QStringList{};
    QTest::newRow("archiving a pinned chat unpins it; unarchiving does not pin it again")
        << QStringList{"pin:!a", "archive:!a", "unarchive:!a"} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("an archived chat is never pinned in the main list")
        << QStringList{"archive:!a", "pin:!a"} << QStringList{"!a"} << QStringList{} << QStringList{};
    // The pin on !a comes before it is archived and is dropped, not kept for later. !b is archived
    // first, so its pin holds.
    QTest::newRow("archive pins need an archived chat")
        << QStringList{"pinArchived:!a", "archive:!b", "pinArchived:!b"} << QStringList{"!b"} << QStringList{}
        << QStringList{"!b"};
    QTest::newRow("unarchiving drops the archive pin")
        << QStringList{"archive:!b", "pinArchived:!b", "unarchive:!b"} << QStringList{} << QStringList{}
        << QStringList{};
    // Archiving !c again keeps its first place, so the result is !c, !a.
    QTest::newRow("archive order is the order of archiving")
        << QStringList{"archive:!c", "archive:!a", "archive:!c"} << QStringList{"!c", "!a"} << QStringList{}
        << QStringList{};
  }
  void operations() {
    QFETCH(QStringList, steps);
    ArchiveStore store;
    // Loading an empty document first makes every row start from a loaded store with empty lists.
    store.loadFromAccountData({}, true);
    for (const QString &step : steps) {
      // The first colon splits the step, and the rest is kept whole, so a room ID that itself
      // contains a colon would survive.
      const QString op = step.section(':', 0, 0), room = step.section(':', 1);
      if (op == "pin") store.pinRoom(room);
      else if (op == "archive") store.archiveRoom(room);
      else if (op == "unarchive") store.unarchiveRoom(room);
      else if (op == "pinArchived") store.pinArchivedRoom(room);
    }
    // QTEST compares with the column of the given name in the current row, so these columns need
    // no QFETCH.
    QTEST(store.archivedRoomIds(), "archived");
    QTEST(store.pinnedRoomIds(), "pinned");
    QTEST(store.archivedPinnedRoomIds(), "archivedPinned");
  }

  // Unpinning a room that is not pinned, and pinning inside the archive a room that is not
  // archived, must not emit changed(). A real change emits it exactly once.
  void ignoredOperationsChangeNothing() {
    ArchiveStore store;
    store.loadFromAccountData({}, true);
    QSignalSpy changed(&store, &ArchiveStore::changed);
    store.unpinRoom("!none");
    store.pinArchivedRoom("!none");
    QCOMPARE(changed.count(), 0);
    store.pinRoom("!a");
    QCOMPARE(changed.count(), 1);
    // A write carries the time of the latest change, however late it goes out.
    const double changedAt = store.toAccountData().value("updatedAt").toDouble();
    // The wait lets the clock move on; a time taken when the document is built would then differ
    // from changedAt and fail the comparison.
    QTest::qWait(5);
    QCOMPARE(store.toAccountData().value("updatedAt").toDouble(), changedAt);
  }

  void readsOtherShapes_data() {
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<QStringList>("archived");
    QTest::addColumn<QStringList>("pinned");
    QTest::addColumn<QStringList>("archivedPinned");
    // The short name archived_pinned_ids, without "room", is read as the list of pins inside the
    // archive.
    QTest::newRow("snake case") << QByteArray(R"({"version":1,"archived_room_ids":["!a","!b"],"pinned_room_ids":["!c"],"archived_pinned_ids":["!b"],"updated_at":5})")
                                << QStringList{"!a", "!b"} << QStringList{"!c"} << QStringList{"!b"};
    // The two spellings are not merged: once archivedRoomIds is there, !a under the old name is
    // ignored.
    QTest::newRow("camel case wins") << QByteArray(R"({"version":1,"archivedRoomIds":["!x"],"archived_room_ids":["!a"]})")
                                     << QStringList{"!x"} << QStringList{} << QStringList{};
    // The repeated !a is kept once, and 3 and the empty string are dropped. A string in place of
    // an array reads as an empty list, so !c is not pinned. !z goes because it is not archived.
    QTest::newRow("repeats, non-strings and wrong types")
        << QByteArray(R"({"version":1,"archivedRoomIds":["!a","!a",3,""],"pinnedRoomIds":"!c","archivedPinnedRoomIds":["!a","!z"]})")
        << QStringList{"!a"} << QStringList{} << QStringList{"!a"};
    QTest::newRow("an archived room among the main pins is archived only")
        << QByteArray(R"({"version":1,"archivedRoomIds":["!a"],"pinnedRoomIds":["!a","!b"]})") << QStringList{"!a"}
        << QStringList{"!b"} << QStringList{};
  }
  void readsOtherShapes() {
    QFETCH(QByteArray, doc);
    ArchiveStore store;
    store.loadFromAccountData(QJsonDocument::fromJson(doc).object(), true);
    QVERIFY(store.isLoaded());
    QTEST(store.archivedRoomIds(), "archived");
    QTEST(store.pinnedRoomIds(), "pinned");
    QTEST(store.archivedPinnedRoomIds(), "archivedPinned");
  }

  // A first load with a version other than 1 yields empty lists but still marks the store as
  // loaded. The same document passed with false is then accepted, so the flag alone decides here.
  void firstLoadOfUnknownVersionIsEmpty() {
    ArchiveStore store;
    store.loadFromAccountData(obj(R"({"version":2,"archivedRoomIds":["!a"]})"), true);
    QVERIFY(store.isLoaded());
    QVERIFY(store.archivedRoomIds().isEmpty());
    // Later documents from sync are read as version 1.
    store.loadFromAccountData(obj(R"({"version":2,"archivedRoomIds":["!a"]})"), false);
    QCOMPARE(store.archivedRoomIds(), QStringList{"!a"});
  }

  void lateEchoIsIgnored() {
    ArchiveStore store;
    store.loadFromAccountData({}, true);
    store.pinRoom("!a");
    // Read before the unpin, so that it is the time a write carrying the pin would have had. JSON
    // numbers are doubles, hence the casts.
    const qint64 pinnedAt = qint64(store.toAccountData().value("updatedAt").toDouble());
    // Makes the unpin strictly later than pinnedAt. Within the same millisecond the echo would not
    // be older than the local change, and the rule would go untested.
    QTest::qWait(5);
    store.unpinRoom("!a");
    // The echo of the write that carried the pin must not pin the room again.
    QJsonObject echo = obj(R"({"version":1,"pinnedRoomIds":["!a"]})");
    echo.insert("updatedAt", double(pinnedAt));
    store.loadFromAccountData(echo, false);
    QVERIFY(store.pinnedRoomIds().isEmpty());
  }

  // Keys the store does not know, such as "theme", must survive a write, or one client would erase
  // another's data. The lists it does know are written under the camel case names only.
  void writeKeepsOtherClientsKeys() {
    ArchiveStore store;
    store.loadFromAccountData(obj(R"({"version":1,"archived_room_ids":["!a"],"theme":"x","updated_at":3})"), true);
    store.pinRoom("!p");
    const QJsonObject doc = store.toAccountData();
    QCOMPARE(doc.value("version").toInt(), 1);
    QCOMPARE(doc.value("theme").toString(), QStringLiteral("x"));
    QCOMPARE(doc.value("archivedRoomIds").toArray(), QJsonArray{"!a"});
    QCOMPARE(doc.value("pinnedRoomIds").toArray(), QJsonArray{"!p"});
    QVERIFY(!doc.contains("archived_room_ids")); // the old name is the same list, written once
    QVERIFY(qint64(doc.value("updatedAt").toDouble()) > 3); // the local change's time
  }

  // Each row gives the last common state, this device's lists, the other device's lists and the
  // result. Additions and removals are judged against base: a room missing on one side was removed
  // only if base had it.
  void merge_data() {
    QTest::addColumn<ArchiveLists>("base");
    QTest::addColumn<ArchiveLists>("local");
    QTest::addColumn<ArchiveLists>("remote");
    QTest::addColumn<ArchiveLists>("expected");
    QTest::newRow("both sides keep their changes")
        << lists({}, {"!p"}, {}) << lists({"!x"}, {"!p"}, {}) << lists({}, {"!p", "!q"}, {})
        << lists({"!x"}, {"!p", "!q"}, {});
    // Local dropped !p and remote added !r. !p is still in the remote list, but base had it too,
    // so it counts as removed here, and !q, !r remain.
    QTest::newRow("a removal here and an addition there")
        << lists({}, {"!p", "!q"}, {}) << lists({}, {"!q"}, {}) << lists({}, {"!p", "!q", "!r"}, {})
        << lists({}, {"!q", "!r"}, {});
    // Each side is valid alone, but together !a would be both pinned and archived. The archive
    // wins and the pin goes.
    QTest::newRow("archived there while pinned here: archived, not pinned")
        << lists({}, {}, {}) << lists({}, {"!a"}, {}) << lists({"!a"}, {}, {}) << lists({"!a"}, {}, {});
    // Remote took !a out of the archive, so the local pin inside the archive has no archived chat
    // left to refer to and is dropped with it.
    QTest::newRow("unarchived there drops the pin made here inside the archive")
        << lists({"!a"}, {}, {}) << lists({"!a"}, {}, {"!a"}) << lists({}, {}, {}) << lists({}, {}, {});
  }
  void merge() {
    QFETCH(ArchiveLists, base);
    QFETCH(ArchiveLists, local);
    QFETCH(ArchiveLists, remote);
    QFETCH(ArchiveLists, expected);
    const ArchiveLists got = mergeArchive(base, local, remote);
    // Comparing list by list shows which of the three is wrong when a row fails, and checks the
    // order in each.
    QCOMPARE(got.archivedRoomIds, expected.archivedRoomIds);
    QCOMPARE(got.pinnedRoomIds, expected.pinnedRoomIds);
    QCOMPARE(got.archivedPinnedRoomIds, expected.archivedPinnedRoomIds);
  }
};


QTEST_GUILESS_MAIN(ArchiveStoreTest)
#include "test_archive_store.moc"
