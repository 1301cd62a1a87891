// The creation panel's rules without a server: the exact /createRoom bodies of a group and a
// public group, the hint lines, and which typed texts name a user for a direct chat.
#include "core/client_config.h"
#include "features/im/room_creator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace hv;
using namespace hv::im;

// The functions under test take an enum, but the tables hold type names. Running them through
// createRoomTypeFromString covers that mapping too, including the empty string, which becomes a
// group.
class TestRoomCreator : public QObject {
  Q_OBJECT
private slots:
  void bodies_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QByteArray>("expected");
    // QJsonObject keeps its keys sorted, so the compact output is predictable and "initial_state"
    // comes first in a group's body. The expected texts must list their keys in the same order.
    const QByteArray encryption =
        R"("initial_state":[{"content":{"algorithm":"m.megolm.v1.aes-sha2"},"state_key":"","type":"m.room.encryption"}])";
    QTest::newRow("group with topic") << "group" << " Crew " << "  Plans  "
                                      << R"({)" + encryption + R"(,"name":"Crew","preset":"private_chat","topic":"Plans","visibility":"private"})";
    // A blank topic is left out of the body altogether and is not sent as an empty string.
    QTest::newRow("group, blank topic") << "group" << "Crew" << "   "
                                        << R"({)" + encryption + R"(,"name":"Crew","preset":"private_chat","visibility":"private"})";
    QTest::newRow("absent type is a group") << "" << "Crew" << ""
                                            << R"({)" + encryption + R"(,"name":"Crew","preset":"private_chat","visibility":"private"})";
    // A public room has no encryption event in its body. The explicit QByteArray is needed because
    // Qt Test stores a bare string literal as a QString, which wouldn't match the column type.
    QTest::newRow("public") << "public" << "Lounge" << "Open to all"
                            << QByteArray(R"({"name":"Lounge","preset":"public_chat","topic":"Open to all","visibility":"public"})");
    QTest::newRow("public, no topic") << "public" << "Lounge" << ""
                                      << QByteArray(R"({"name":"Lounge","preset":"public_chat","visibility":"public"})");
  }
  void bodies() {
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QByteArray, expected);
    const QJsonObject body = createRoomBody(createRoomTypeFromString(type), name, description);
    QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact), expected);
  }

  void hints_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("ownUserId");
    QTest::addColumn<QString>("expected");
    // The server name is taken from the user's own ID and its labels are capitalised:
    // "chat.example.org" becomes "Chat.Example.Org".
    QTest::newRow("dm") << "dm" << "@me:chat.example.org" << "Enter username for Chat.Example.Org users or full Matrix ID";
    // The row uses the configured constant, so it still holds when a build sets another server
    // name.
    QTest::newRow("dm on the service's server") << "dm" << QStringLiteral("@me:") + HV_CORE_SERVER_NAME
                                                << "Enter username for HV Core users or full Matrix ID";
    QTest::newRow("dm without server") << "dm" << "" << "Enter username or full Matrix ID";
    QTest::newRow("group") << "group" << "@me:s.org" << "Only invited members can join";
    QTest::newRow("public") << "public" << "@me:s.org" << "Anyone can find and join this room";
  }
  void hints() {
    QFETCH(QString, type);
    QFETCH(QString, ownUserId);
    QFETCH(QString, expected);
    QCOMPARE(createRoomHint(createRoomTypeFromString(type), ownUserId), expected);
  }

  void targets_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare name") << "  alice " << "@alice:s.org";
    QTest::newRow("leading at") << "@alice" << "@alice:s.org";
    QTest::newRow("name and server") << "alice:t.org" << "@alice:t.org";
    QTest::newRow("full ID") << "@alice:t.org" << "@alice:t.org";
    QTest::newRow("inner space") << "not a user" << "";
    // A colon announces a server, so an empty one is refused and not filled in with the user's
    // own.
    QTest::newRow("empty server") << "alice:" << "";
    QTest::newRow("blank") << "   " << "";
  }
  void targets() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The second argument supplies the server for names typed without one: "alice" with
    // "@me:s.org" gives "@alice:s.org". A server that was typed takes precedence over it.
    QCOMPARE(directChatTarget(typed, QStringLiteral("@me:s.org")), expected);
  }
};

QTEST_MAIN(TestRoomCreator)
#include "test_room_creator.moc"
