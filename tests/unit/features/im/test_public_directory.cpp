// The public directory's rules: which answer rows are shown and how, which server names are
// accepted from the user, the server list order, and the stored list read back defensively.
#include "core/kv_store.h"
#include "features/im/public_room_directory.h"

#include <QJsonDocument>
#include <QtTest>

using namespace hv;
using namespace hv::im;

namespace {
// Builds one directory row with three members by default. `extra` is applied last, so a test can
// replace a default as well as add fields, as rowFields does with its member count.
QJsonObject room(const QString &id, const QString &name, const QJsonObject &extra = {}) {
  QJsonObject o{{"room_id", id}, {"num_joined_members", 3}};
  // A null QString leaves the key out, while an empty but non-null one would be stored as an empty
  // name. The fallback rows rely on this by passing QString().
  if (!name.isNull())
    o.insert("name", name);
  for (auto it = extra.begin(); it != extra.end(); ++it)
    o.insert(it.key(), it.value());
  return o;
}
} // namespace

// Most slots check plain functions against tables. The two stored-list slots share the
// process-wide KvStore, so each writes its own value before reading and doesn't depend on what ran
// earlier.
class PublicDirectoryTest : public QObject {
  Q_OBJECT
private slots:
  void filtersRows_data() {
    QTest::addColumn<QJsonArray>("chunk");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("plain rooms kept in order")
        << QJsonArray{room("!a:x", "Alpha"), room("!b:x", "Beta")} << QStringList{"!a:x", "!b:x"}
        << QStringList{"Alpha", "Beta"};
    QTest::newRow("space dropped") << QJsonArray{room("!s:x", "Space", {{"room_type", "m.space"}}), room("!a:x", "A")}
                                   << QStringList{"!a:x"} << QStringList{"A"};
    // A type other than m.space also hides the row: the presence of a room type decides, not its
    // value.
    QTest::newRow("any room_type dropped") << QJsonArray{room("!s:x", "Odd", {{"room_type", "org.example.board"}})}
                                           << QStringList{} << QStringList{};
    QTest::newRow("nsfw in name, upper case") << QJsonArray{room("!n:x", "Late NSFW talk"), room("!a:x", "A")}
                                              << QStringList{"!a:x"} << QStringList{"A"};
    // The topic is searched as well as the name, again without regard to case; a match drops the
    // row even though its name is harmless.
    QTest::newRow("nsfw in topic") << QJsonArray{room("!n:x", "Calm", {{"topic", "nSfW inside"}})} << QStringList{}
                                   << QStringList{};
    QTest::newRow("no name: alias") << QJsonArray{room("!a:x", QString(), {{"canonical_alias", "#lobby:x"}})}
                                    << QStringList{"!a:x"} << QStringList{"#lobby:x"};
    // A row with neither name nor alias is kept with an empty name. Only a missing room ID or a
    // non-object entry costs a row its place for lack of data.
    QTest::newRow("no name, no alias: empty") << QJsonArray{room("!a:x", QString())} << QStringList{"!a:x"}
                                              << QStringList{""};
    // Seventy characters become the first 60 plus three dots, 63 in total. The next row fixes the
    // boundary: exactly 60 stays as it is, without dots.
    QTest::newRow("long name cut to 60")
        << QJsonArray{room("!a:x", QString(70, QChar('n')))} << QStringList{"!a:x"}
        << QStringList{QString(60, QChar('n')) + "..."};
    QTest::newRow("exactly 60 kept") << QJsonArray{room("!a:x", QString(60, QChar('m')))} << QStringList{"!a:x"}
                                     << QStringList{QString(60, QChar('m'))};
    QTest::newRow("rows without an ID or not objects dropped")
        << QJsonArray{QJsonObject{{"name", "x"}}, 5, "text"} << QStringList{} << QStringList{};
    QTest::newRow("missing chunk") << QJsonArray{} << QStringList{} << QStringList{};
  }
  void filtersRows() {
    QFETCH(QJsonArray, chunk);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);
    const auto rows = filterPublicRooms(chunk);
    QStringList gotIds, gotNames;
    for (const auto &r : rows) {
      gotIds << r.roomId;
      gotNames << r.name;
    }
    QCOMPARE(gotIds, ids);
    QCOMPARE(gotNames, names);
  }

  void rowFields() {
    // The member count of 42 replaces the helper's default of 3, so the check below can't pass on
    // the default.
    const auto rows = filterPublicRooms(QJsonArray{room(
        "!a:x", "A", {{"world_readable", true}, {"avatar_url", "mxc://x/y"}, {"num_joined_members", 42}, {"topic", "t"}})});
    // A failed QCOMPARE returns from the slot, so `rows[0]` is not touched when the list is empty.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].memberCount, 42);
    QVERIFY(rows[0].worldReadable);
    QCOMPARE(rows[0].avatarUrl, QStringLiteral("mxc://x/y"));
    QCOMPARE(rows[0].topic, QStringLiteral("t"));
  }

  // An empty result means refusal, and blank input gives the same result, so a caller can't tell
  // the two apart from the return value.
  void serverNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("trimmed, lower-cased") << "  Matrix.ORG " << "matrix.org";
    QTest::newRow("port") << "example.com:8448" << "example.com:8448";
    QTest::newRow("ipv4") << "127.0.0.1:8008" << "127.0.0.1:8008";
    // Brackets separate the colons of an IPv6 address from the one before the port, so the name
    // can't simply be split at its first colon.
    QTest::newRow("ipv6") << "[::1]:8448" << "[::1]:8448";
    QTest::newRow("single label") << "localhost" << "localhost";
    QTest::newRow("empty") << "   " << "";
    // Characters such as `&`, `=` and `/` would change the structure of a URL if the name were put
    // into one as it stands. The whole input is refused; the part before the character is not
    // salvaged.
    QTest::newRow("query injection") << "x.org&limit=1000" << "";
    QTest::newRow("path") << "x.org/../admin" << "";
    QTest::newRow("scheme") << "https://x.org" << "";
    QTest::newRow("space inside") << "x .org" << "";
    QTest::newRow("plus") << "a+b.org" << "";
    QTest::newRow("label starting with a dash") << "-x.org" << "";
    // Three hundred letters without a dot exceed both the 63-character label limit and the
    // 253-character name limit of DNS, so the row doesn't show which limit applies.
    QTest::newRow("too long") << QString(300, QChar('a')) << "";
  }
  void serverNames() {
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QCOMPARE(normaliseServerName(typed), name);
  }

  void serverOrder_data() {
    QTest::addColumn<QString>("own");
    QTest::addColumn<QStringList>("builtIn");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("own first") << "me.org" << QStringList{"a.org", "b.org"} << QStringList{"c.org"}
                               << QStringList{"me.org", "a.org", "b.org", "c.org"};
    QTest::newRow("own is a built-in: once") << "a.org" << QStringList{"a.org", "b.org"} << QStringList{}
                                             << QStringList{"a.org", "b.org"};
    // The first occurrence wins: "me.org" and "a.org" are already listed when the added servers
    // are reached, so "d.org" is the one entry appended.
    QTest::newRow("added duplicates once") << "me.org" << QStringList{"a.org"} << QStringList{"a.org", "me.org", "d.org"}
                                           << QStringList{"me.org", "a.org", "d.org"};
    // An empty own server must not leave an empty entry at the head of the list.
    QTest::newRow("no own server yet") << "" << QStringList{"a.org"} << QStringList{} << QStringList{"a.org"};
  }
  void serverOrder() {
    QFETCH(QString, own);
    QFETCH(QStringList, builtIn);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    QCOMPARE(directoryServers(own, builtIn, added), expected);
  }

  void storedServers_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("list") << R"(["a.org","B.org"])" << QStringList{"a.org", "b.org"};
    QTest::newRow("not JSON") << "{oops" << QStringList{};
    QTest::newRow("object") << R"({"a":"b"})" << QStringList{};
    // Loading filters entry by entry: 5 is not a string, "x/y" is not a server name and the second
    // "a.org" is a duplicate. One bad entry doesn't discard the rest, unlike text that isn't a
    // JSON array.
    QTest::newRow("bad entries dropped") << R"(["a.org", 5, "x/y", "a.org"])" << QStringList{"a.org"};
  }
  void storedServers() {
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    // Writes the raw text directly under the key, since saveAddedServers takes a list and couldn't
    // produce the malformed cases.
    KvStore::instance().setItem(QString::fromLatin1(PUBLIC_ROOM_SERVERS_KEY), stored);
    QCOMPARE(loadAddedServers(), expected);
  }

  void storedServersRoundTrip() {
    saveAddedServers({"a.org", "c.org"});
    // The parentheses around the list are needed because the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    QCOMPARE(loadAddedServers(), (QStringList{"a.org", "c.org"}));
    // The built-ins come from the build and never include an empty name.
    QVERIFY(!builtInDirectoryServers().contains(QString()));
    QVERIFY(builtInDirectoryServers().contains(QStringLiteral("matrix.org")));
    // A build without a real service server offers no placeholder chip.
    for (const QString &s : builtInDirectoryServers())
      QVERIFY2(!isPlaceholderServerName(s), qPrintable(s));
  }

  void placeholderServerNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("example domain") << "hv-core.example.org" << true;
    // The port is ignored when the name is judged.
    QTest::newRow("example with port") << "matrix.example.com:8448" << true;
    QTest::newRow("bare example") << "example" << true;
    QTest::newRow("test tld") << "hs.test" << true;
    QTest::newRow("invalid tld") << "x.invalid" << true;
    QTest::newRow("public network") << "matrix.org" << false;
    // "myexample.org" ends with the text "example.org" but is a different domain, so matching has
    // to respect the dots between labels; a plain suffix comparison would wrongly hide it.
    QTest::newRow("look-alike") << "myexample.org" << false;
    QTest::newRow("ip literal") << "[::1]:8008" << false;
    QTest::newRow("ipv4") << "127.0.0.1:8008" << false;
  }
  void placeholderServerNames() {
    QFETCH(QString, name);
    QFETCH(bool, placeholder);
    QCOMPARE(isPlaceholderServerName(name), placeholder);
  }

  // Input that is not a server name is refused without a client or a request.
  void addRefusesBadNames() {
    PublicRoomDirectory d;
    // The result is true for the refused name and for the blank input below alike. The error text
    // is what tells them apart: a bad name is reported, blank input is passed over silently.
    QVERIFY(d.addServer(QStringLiteral("x.org/evil")));
    QVERIFY(d.addError().contains(QStringLiteral("x.org/evil")));
    // Removes the first message, so the final check can't be confused by text left over from the
    // earlier name.
    d.clearAddError();
    QVERIFY(d.addServer(QStringLiteral("   ")));
    QVERIFY(d.addError().isEmpty());
  }
};

QTEST_GUILESS_MAIN(PublicDirectoryTest)
#include "test_public_directory.moc"
