// The folders document: creation limits with their messages, deleting a subtree, rooms in
// several folders, reading other clients' shapes and bad input (repeats, circles of parents,
// unknown keys, thousands of folders), what a write carries, and the merge of two devices.
#include "features/folders/folders_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>


Q_DECLARE_METATYPE(QList<hv::folders::Folder>)

using namespace hv;
using namespace hv::folders;

namespace {
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }
Folder folder(const QString &id, const QString &name, QStringList rooms = {}, const QString &parent = {}) {
  Folder f;
  f.id = id;
  f.name = name;
  f.roomIds = rooms;
  f.parentId = parent;
  return f;
}
QStringList ids(const QList<Folder> &list) {
  QStringList out;
  for (const Folder &f : list)
    out << f.id;
  return out;
}
const Folder *byId(const QList<Folder> &list, const QString &id) {
  for (const Folder &f : list)
    if (f.id == id)
      return &f;
  return nullptr;
}
} // namespace

class FoldersStoreTest : public QObject {
  Q_OBJECT
private slots:
  void eleventhRootFolderIsRefused() {
    FoldersStore store;
    store.loadFromAccountData({}, true);
    for (int i = 0; i < MAX_ROOT_FOLDERS; ++i)
      QVERIFY(!store.createFolder(QStringLiteral("F%1").arg(i)).isEmpty());
    QCOMPARE(store.rootCount(), 10);
    QCOMPARE(store.createFolder("one more"), QString());
    QCOMPARE(store.error(), QStringLiteral("Maximum number of folders (10) reached"));
    QCOMPARE(store.folders().size(), 10);
  }

  void subfolderOfASubfolderIsRefused() {
    FoldersStore store;
    store.loadFromAccountData({}, true);
    const QString root = store.createFolder("  Work  ", {}, "briefcase", "#ff9500");
    QCOMPARE(store.getFolderById(root).value("name").toString(), QStringLiteral("Work"));
    const QString sub = store.createFolder("Team", root);
    QVERIFY(!sub.isEmpty());
    QCOMPARE(store.getFolderDepth(sub), 2);
    QCOMPARE(store.getFolderPath(sub), (QStringList{root, sub}));
    QCOMPARE(store.createFolder("Deeper", sub), QString());
    QCOMPARE(store.error(), QStringLiteral("Maximum folder depth (3) reached"));
    // Siblings are ordered by creation.
    const QString second = store.createFolder("Other", root);
    QCOMPARE(store.getFolderById(second).value("order").toInt(), 1);
    QVERIFY(QRegularExpression("^folder_\\d+_[0-9a-z]{1,7}$").match(sub).hasMatch());
  }

  void deletingARootRemovesItsSubfoldersOnly() {
    FoldersStore store;
    store.loadFromAccountData({}, true);
    const QString a = store.createFolder("A"), b = store.createFolder("B");
    const QString a1 = store.createFolder("A1", a);
    store.addRoomToFolder(a1, "!r");
    store.addRoomToFolder(b, "!r");
    store.addRoomToFolder(b, "!r"); // no repeat
    QCOMPARE(store.getFoldersForRoom("!r"), (QStringList{b, a1})); // in document order
    store.deleteFolder(a);
    QCOMPARE(ids(store.folders()), QStringList{b});
    QCOMPARE(store.getRoomsInFolder(b), QStringList{"!r"});
    store.removeRoomFromFolder(b, "!r");
    QVERIFY(store.getRoomsInFolder(b).isEmpty());
  }

  void clearingTheIconRemovesTheKey() {
    FoldersStore store;
    store.loadFromAccountData({}, true);
    const QString id = store.createFolder("Music", {}, "music", "#af52de");
    store.updateFolder(id, {{"icon", QString()}, {"name", "  Tunes "}});
    const QJsonObject f = store.toAccountData().value("folders").toArray().first().toObject();
    QVERIFY(!f.contains("icon"));
    QCOMPARE(f.value("name").toString(), QStringLiteral("Tunes"));
    QCOMPARE(f.value("color").toString(), QStringLiteral("#af52de"));
    QVERIFY(f.value("parentId").isNull());
  }

  void snakeCaseAndBadInput() {
    FoldersStore store;
    store.loadFromAccountData(obj(R"({"version":1,"updated_at":7,"theme":"keep","folders":[
        {"id":"a","name":"A","room_ids":["!1","!1","!2"],"created_at":3,"extra":{"x":1}},
        {"id":"b","name":"B","parent_id":"a","order":2},
        {"id":"a","name":"repeat"},
        {"name":"no id"},
        {"id":"c","name":"C","parentId":"d"},{"id":"d","name":"D","parentId":"c"},
        {"id":"e","name":"E","parentId":"gone"}]})"), true);
    QCOMPARE(ids(store.folders()), (QStringList{"a", "b", "c", "d", "e"}));
    QCOMPARE(store.getRoomsInFolder("a"), (QStringList{"!1", "!2"}));
    QCOMPARE(store.getFolderPath("b"), (QStringList{"a", "b"}));
    // A circle of parents and a missing parent: still reachable, as roots.
    QStringList roots;
    for (const QVariant &v : store.getChildFolders(QString()))
      roots << v.toMap().value("id").toString();
    QCOMPARE(roots, (QStringList{"a", "c", "d", "e"}));
    QVERIFY(store.getFolderDepth("c") >= 1);
    // Another client's keys survive the next write, the old key names do not repeat.
    store.addRoomToFolder("b", "!3");
    const QJsonObject doc = store.toAccountData();
    QCOMPARE(doc.value("theme").toString(), QStringLiteral("keep"));
    const QJsonObject a = doc.value("folders").toArray().first().toObject();
    QCOMPARE(a.value("extra").toObject().value("x").toInt(), 1);
    QVERIFY(!a.contains("room_ids"));
    QCOMPARE(a.value("roomIds").toArray(), (QJsonArray{"!1", "!2"}));
    QCOMPARE(qint64(a.value("createdAt").toDouble()), qint64(3));
    QCOMPARE(doc.value("folders").toArray().size(), 5);
  }

  void unknownVersionAtStartLoadsEmpty() {
    FoldersStore store;
    store.loadFromAccountData(obj(R"({"version":2,"folders":[{"id":"a","name":"A"}]})"), true);
    QVERIFY(store.isLoaded());
    QVERIFY(store.folders().isEmpty());
  }

  void lateEchoIsIgnored() {
    FoldersStore store;
    store.loadFromAccountData({}, true);
    const QString id = store.createFolder("A");
    QJsonObject echo = store.toAccountData();
    QTest::qWait(5);
    store.deleteFolder(id);
    store.loadFromAccountData(echo, false);
    QVERIFY(store.folders().isEmpty());
  }

  void thousandsOfFolders() {
    QJsonArray list;
    for (int i = 0; i < 5000; ++i)
      list << QJsonObject{{"id", QStringLiteral("f%1").arg(i)},
                          {"name", QStringLiteral("Folder %1").arg(i)},
                          {"parentId", i % 2 ? QJsonValue(QStringLiteral("f%1").arg(i - 1)) : QJsonValue()},
                          {"roomIds", QJsonArray{"!r"}}};
    FoldersStore store;
    store.loadFromAccountData(QJsonObject{{"version", 1}, {"folders", list}}, true);
    QCOMPARE(store.rootCount(), 2500);
    QCOMPARE(store.getChildFolders("f10").size(), 1);
    QCOMPARE(store.getFoldersForRoom("!r").size(), 5000);
    QCOMPARE(store.createFolder("refused"), QString()); // already far above the limit
    store.addRoomToFolder("f4999", "!s");
    QCOMPARE(store.toAccountData().value("folders").toArray().size(), 5000);
  }

  void merge_data() {
    QTest::addColumn<QList<Folder>>("base");
    QTest::addColumn<QList<Folder>>("local");
    QTest::addColumn<QList<Folder>>("remote");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::addColumn<QString>("checkId");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QStringList>("expectedRooms");
    const Folder a = folder("a", "A", {"!1"});
    QTest::newRow("created here, created there") << QList<Folder>{a} << QList<Folder>{a, folder("l", "L")}
                                                 << QList<Folder>{a, folder("r", "R")} << QStringList{"a", "r", "l"}
                                                 << "a" << "A" << QStringList{"!1"};
    QTest::newRow("renamed here, room added there")
        << QList<Folder>{a} << QList<Folder>{folder("a", "Renamed", {"!1"})} << QList<Folder>{folder("a", "A", {"!1", "!2"})}
        << QStringList{"a"} << "a" << "Renamed" << QStringList{"!1", "!2"};
    QTest::newRow("room removed here, other room added there")
        << QList<Folder>{a} << QList<Folder>{folder("a", "A", {})} << QList<Folder>{folder("a", "A", {"!1", "!3"})}
        << QStringList{"a"} << "a" << "A" << QStringList{"!3"};
    QTest::newRow("renamed there, untouched here")
        << QList<Folder>{a} << QList<Folder>{a} << QList<Folder>{folder("a", "Theirs", {"!1"})} << QStringList{"a"}
        << "a" << "Theirs" << QStringList{"!1"};
    QTest::newRow("deleted here") << QList<Folder>{a} << QList<Folder>{} << QList<Folder>{folder("a", "A", {"!1", "!2"})}
                                  << QStringList{} << "" << "" << QStringList{};
    QTest::newRow("deleted there") << QList<Folder>{a} << QList<Folder>{folder("a", "Renamed", {"!1"})}
                                   << QList<Folder>{} << QStringList{} << "" << "" << QStringList{};
  }
  void merge() {
    QFETCH(QList<Folder>, base);
    QFETCH(QList<Folder>, local);
    QFETCH(QList<Folder>, remote);
    QFETCH(QString, checkId);
    const QList<Folder> got = mergeFolders(base, local, remote);
    QTEST(ids(got), "expectedIds");
    if (checkId.isEmpty())
      return;
    const Folder *f = byId(got, checkId);
    QVERIFY(f);
    QTEST(f->name, "expectedName");
    QTEST(f->roomIds, "expectedRooms");
  }
};


QTEST_GUILESS_MAIN(FoldersStoreTest)
#include "test_folders_store.moc"
