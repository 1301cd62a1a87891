// Room avatar info from a client model filled by a sync answer (no server).
#include "features/media/media_url.h"
#include "matrix/client.h"

#include <QJsonArray>
#include <QtTest>

using namespace hv;

namespace {
// Builds a membership event in which the user is both sender and state key. The avatar key is
// absent, not empty, when no avatar is passed.
QJsonObject member(const QString &user, const QString &membership, const QString &name, const QString &avatar = {}) {
  QJsonObject c{{"membership", membership}, {"displayname", name}};
  if (!avatar.isEmpty())
    c.insert("avatar_url", avatar);
  static int n = 0;
  return {{"type", "m.room.member"}, {"state_key", user}, {"sender", user}, {"event_id", QStringLiteral("$m%1").arg(++n)},
          {"origin_server_ts", 1000}, {"content", c}};
}
// Builds a room-wide state event, hence the empty state key. Its counter is separate from the one
// in `member`, and the `$s` and `$m` prefixes keep the two series of event IDs from colliding.
QJsonObject state(const QString &type, const QJsonObject &content) {
  static int n = 0;
  return {{"type", type}, {"state_key", ""}, {"sender", "@me:s.org"}, {"event_id", QStringLiteral("$s%1").arg(++n)},
          {"origin_server_ts", 1000}, {"content", content}};
}
QJsonObject room(const QJsonArray &events) {
  return {{"state", QJsonObject{{"events", events}}}, {"timeline", QJsonObject{{"events", QJsonArray{}}}}};
}
} // namespace

// One client is filled before the tests run and the slots then just read from it, so they can run
// in any order. A change to the shared rooms can affect several rows.
class TestAvatarInfo : public QObject {
  Q_OBJECT
  std::unique_ptr<matrix::Client> m_client;

private slots:
  void initTestCase() {
    matrix::ClientOptions o;
    o.baseUrl = "https://hs.example";
    o.userId = "@me:s.org";
    o.deviceId = "D";
    m_client = std::make_unique<matrix::Client>(o);
    // Built once and placed in four rooms, so they share the event ID "$m1".
    const QJsonObject me = member("@me:s.org", "join", "Me");
    // The answer is applied directly, without a request. The m.direct entry marks two rooms as
    // direct chats; in "!left:s.org" the partner's membership is "leave", which sets up the
    // fallback case.
    m_client->applySyncResponse(QJsonObject{
        {"next_batch", "s1"},
        {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{
                                                   {"type", "m.direct"},
                                                   {"content", QJsonObject{{"@ann:s.org", QJsonArray{"!dm:s.org"}},
                                                                           {"@gone:s.org", QJsonArray{"!left:s.org"}}}}}}}}},
        {"rooms", QJsonObject{{"join", QJsonObject{
                      {"!group:s.org", room({me, state("m.room.name", {{"name", "Team"}}), state("m.room.avatar", {{"url", "mxc://s.org/team"}})})},
                      {"!bare:s.org", room({me, state("m.room.name", {{"name", "Bare"}})})},
                      {"!dm:s.org", room({me, member("@ann:s.org", "join", "Ann", "mxc://s.org/ann")})},
                      {"!left:s.org", room({me, member("@gone:s.org", "leave", "Gone", "mxc://s.org/gone"), state("m.room.name", {{"name", "Old chat"}})})},
                  }}}}});
  }

  void info_data() {
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    const QString thumb = "https://hs.example/_matrix/client/v1/media/thumbnail/s.org/%1?width=80&height=80&method=crop&allow_redirect=true";
    QTest::newRow("group with picture") << "!group:s.org" << thumb.arg("team") << "!group:s.org" << "Team";
    QTest::newRow("group without picture") << "!bare:s.org" << "" << "!bare:s.org" << "Bare";
    QTest::newRow("direct chat shows the partner") << "!dm:s.org" << thumb.arg("ann") << "@ann:s.org" << "Ann";
    // The room is still listed in m.direct, but the partner has left, so their picture and name
    // are not used. The room has no avatar of its own, hence the empty URL beside its name "Old
    // chat".
    QTest::newRow("partner left: the room's own") << "!left:s.org" << "" << "!left:s.org" << "Old chat";
    QTest::newRow("no room") << "" << "" << "unknown" << "?";
  }
  void info() {
    QFETCH(QString, roomId);
    QFETCH(QString, url);
    QFETCH(QString, id);
    QFETCH(QString, name);
    const media::AvatarInfo info = media::getAvatarInfoForRoom(m_client.get(), m_client->room(roomId), 40, 2.0);
    // A missing URL is turned into an empty string so that it can be compared with the table's ""
    // entries.
    QCOMPARE(info.url.value_or(QString()), url);
    QCOMPARE(info.id, id);
    QCOMPARE(info.name, name);
  }

  void userAvatarFromSharedRooms() {
    // No pixel ratio is given here, so 32 goes into the URL unchanged. Ann's picture comes from
    // her membership event in "!dm:s.org".
    QCOMPARE(media::avatarUrlForUser(m_client.get(), "@ann:s.org", 32).value_or(QString()),
             QStringLiteral("https://hs.example/_matrix/client/v1/media/thumbnail/s.org/ann?width=32&height=32&method=crop&allow_redirect=true"));
    // A user found in none of the rooms gives an empty optional, not an empty string.
    QVERIFY(!media::avatarUrlForUser(m_client.get(), "@nobody:s.org", 32));
  }
};

QTEST_GUILESS_MAIN(TestAvatarInfo)
#include "test_avatar_info.moc"
