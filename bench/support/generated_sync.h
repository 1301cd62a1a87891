// Generated sync answers for the benchmarks: an initial sync of `rooms` joined rooms of 20
// timeline and 10 state events each, 200 members in every fiftieth room, push rules and an empty
// direct-chat map, all as seen by the user `me`; and one room of many events.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace hv::bench {

// `n` keeps the ids apart when events share a type and key: a topic with n = 6 becomes
// "$s6_m.room.topic". It also sets the time, one millisecond per step, so a caller must not reuse
// a number within one answer.
inline QJsonObject stateEv(const QString &type, const QString &key, const QString &sender, QJsonObject content, int n) {
  return QJsonObject{{"type", type},
                     {"state_key", key},
                     {"sender", sender},
                     {"content", content},
                     {"event_id", QStringLiteral("$s%1_%2").arg(n).arg(type + key)},
                     {"origin_server_ts", 1700000000000.0 + n},
                     {"unsigned", QJsonObject{{"age", 1234}}}};
}

// A join the user sends for itself, hence the same id as key and sender. For "@peer3:bench" the
// colon is at 6, so mid(1, 5) gives the name "peer3". The avatar path takes six characters, so all
// @memberN users share one avatar.
inline QJsonObject member(const QString &user, int n) {
  return stateEv("m.room.member", user, user,
                 QJsonObject{{"membership", "join"}, {"displayname", user.mid(1, user.indexOf(':') - 1)},
                             {"avatar_url", "mxc://bench/" + user.mid(1, 6)}},
                 n);
}

// `i` is the position in the room and picks the sender; `n` counts through the whole answer and
// sets id, time and text. The id takes only eight characters of the room id, so "!room00012:bench"
// and "!room00013:bench" both give "room0001" and `n` alone tells their events apart. Messages
// advance a second per step and state events a millisecond, which puts a room's messages after its
// state.
inline QJsonObject message(const QString &roomId, int i, int n, const QString &me) {
  const QString sender = i % 3 ? QStringLiteral("@peer%1:bench").arg(i % 7) : me;
  return QJsonObject{{"type", "m.room.message"},
                     {"sender", sender},
                     {"event_id", QStringLiteral("$e%1_%2").arg(roomId.mid(1, 8)).arg(n)},
                     {"origin_server_ts", 1700000000000.0 + n * 1000},
                     {"content", QJsonObject{{"msgtype", "m.text"},
                                             {"body", QStringLiteral("Message %1 with a little text to look like chat, "
                                                                     "roughly the length of a line")
                                                          .arg(n)}}},
                     {"unsigned", QJsonObject{{"age", 5000}}}};
}

inline QJsonObject pushRules(const QString &me) {
  auto rule = [](const char *id, QJsonArray conds, QJsonArray actions) {
    return QJsonObject{{"rule_id", id}, {"default", true}, {"enabled", true}, {"conditions", conds}, {"actions", actions}};
  };
  const QJsonArray notify{"notify"};
  const QJsonArray highlight{"notify", QJsonObject{{"set_tweak", "highlight"}}};
  // In the mention rule the key reaches the JSON as m\.mentions: the backslash makes that dot part
  // of the field name, while the other dots step into nested objects.
  return QJsonObject{
      {"global",
       QJsonObject{
           {"override",
            QJsonArray{rule(".m.rule.master", {}, {}),
                       rule(".m.rule.suppress_notices",
                            {QJsonObject{{"kind", "event_match"}, {"key", "content.msgtype"}, {"pattern", "m.notice"}}}, {}),
                       rule(".m.rule.is_user_mention",
                            {QJsonObject{{"kind", "event_property_contains"}, {"key", "content.m\\.mentions.user_ids"}, {"value", me}}},
                            highlight),
                       rule(".m.rule.contains_display_name", {QJsonObject{{"kind", "contains_display_name"}}}, highlight)}},
           {"underride",
            QJsonArray{rule(".m.rule.room_one_to_one",
                            {QJsonObject{{"kind", "room_member_count"}, {"is", "2"}},
                             QJsonObject{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}},
                            notify),
                       rule(".m.rule.message", {QJsonObject{{"kind", "event_match"}, {"key", "type"}, {"pattern", "m.room.message"}}},
                            notify)}}}}};
}

// One counter `n` runs through all rooms, so no two events share an id. With 1000 rooms, room 0
// uses 1 to 210 for state and 211 to 230 for messages, and room 1 goes on at 231.
inline QByteArray generateSync(int rooms, const QString &me) {
  QJsonObject join;
  int n = 0;
  for (int r = 0; r < rooms; ++r) {
    // Room 12 becomes "!room00012:bench". QJsonObject sorts its keys, so the padding keeps rooms
    // in numeric order up to 99999.
    const QString id = QStringLiteral("!room%1:bench").arg(r, 5, 10, QLatin1Char('0'));
    const QString creator = QStringLiteral("@peer%1:bench").arg(r % 7);
    // A braced list is evaluated left to right, so the `++n` of each entry is well ordered and the
    // first room's events get 1 to 8. Plain function arguments would not guarantee that.
    QJsonArray state{
        stateEv("m.room.create", "", creator, QJsonObject{{"room_version", "11"}, {"creator", creator}}, ++n),
        stateEv("m.room.power_levels", "", creator, QJsonObject{{"users", QJsonObject{{creator, 100}}}, {"users_default", 0}}, ++n),
        stateEv("m.room.join_rules", "", creator, QJsonObject{{"join_rule", "invite"}}, ++n),
        stateEv("m.room.history_visibility", "", creator, QJsonObject{{"history_visibility", "shared"}}, ++n),
        stateEv("m.room.guest_access", "", creator, QJsonObject{{"guest_access", "forbidden"}}, ++n),
        stateEv("m.room.topic", "", creator, QJsonObject{{"topic", "A topic for room " + QString::number(r)}}, ++n),
        member(me, ++n),
        member(creator, ++n),
    };
    // Odd rooms get a name, even ones only an avatar. The alias event below has empty content, so
    // a client must title the even rooms from the summary's heroes.
    if (r % 2)
      state.append(stateEv("m.room.name", "", creator, QJsonObject{{"name", "Room " + QString::number(r)}}, ++n));
    else
      state.append(stateEv("m.room.avatar", "", creator, QJsonObject{{"url", "mxc://bench/avatar"}}, ++n));
    state.append(stateEv("m.room.canonical_alias", "", creator, QJsonObject{}, ++n));
    // The step is rooms / 50: 1000 rooms give step 20 and 50 large rooms, 0 to 980. Below 50 rooms
    // the division yields 0; falling back to 1 avoids a modulo by zero and makes every room large.
    if (r % (rooms / 50 > 0 ? rooms / 50 : 1) == 0)
      for (int m = 0; m < 200; ++m)
        state.append(member(QStringLiteral("@member%1:bench").arg(m), ++n));
    QJsonArray timeline;
    for (int i = 0; i < 20; ++i)
      timeline.append(message(id, i, ++n, me));
    join.insert(id, QJsonObject{
                        {"summary", QJsonObject{{"m.heroes", QJsonArray{creator}}, {"m.joined_member_count", 2},
                                                {"m.invited_member_count", 0}}},
                        {"state", QJsonObject{{"events", state}}},
                        {"timeline", QJsonObject{{"events", timeline}, {"limited", true}, {"prev_batch", "p" + QString::number(r)}}},
                        {"ephemeral", QJsonObject{{"events", QJsonArray{}}}},
                        {"account_data", QJsonObject{{"events", QJsonArray{}}}},
                        {"unread_notifications", QJsonObject{{"notification_count", 3}, {"highlight_count", 0}}},
                    });
  }
  const QJsonObject sync{
      {"next_batch", "s_initial"},
      {"account_data",
       QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.push_rules"}, {"content", pushRules(me)}},
                                         QJsonObject{{"type", "m.direct"}, {"content", QJsonObject{}}}}}}},
      {"rooms", QJsonObject{{"join", join}}}};
  return QJsonDocument(sync).toJson(QJsonDocument::Compact);
}

// The id depends on `i` alone, so reactions and edits can name their target by index. Events lie
// 45 seconds apart; the product is taken in 64 bits because an int would overflow from i = 47722
// on.
inline QJsonObject timelineEvent(int i, const QString &type, const QString &sender, const QJsonObject &content) {
  return QJsonObject{{QStringLiteral("event_id"), QStringLiteral("$e%1").arg(i)},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("sender"), sender},
                     {QStringLiteral("origin_server_ts"), double(1700000000000LL + qint64(i) * 45000)},
                     {QStringLiteral("content"), content}};
}

// The answer of one joined room, !bench:bench, whose window holds `n` events: messages (some formatted, some replies),
// reactions and edits among them.
inline QJsonObject bigRoomSync(int n) {
  QJsonArray timeline;
  for (int i = 0; i < n; ++i) {
    const QString sender = i % 3 ? QStringLiteral("@anna:bench") : QStringLiteral("@me:bench");
    // The cases never overlap, so their order does not matter: 50 events hold 5 reactions, 1 edit,
    // 10 formatted and 34 plain messages. The first reaction is i = 7, so its target i - 1 exists,
    // and it is always a plain message because its index ends in 6.
    if (i % 10 == 7) {
      timeline.append(timelineEvent(i, QStringLiteral("m.reaction"), QStringLiteral("@otto:bench"),
                            {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                          {QStringLiteral("event_id"), QStringLiteral("$e%1").arg(i - 1)},
                                                                          {QStringLiteral("key"), QStringLiteral("\U0001F44D")}}}}));
    } else if (i % 50 == 13) {
      // The first edit, i = 13, points to the plain message $e12. `body` is the fallback for
      // clients that do not know edits; others take m.new_content.
      timeline.append(timelineEvent(i, QStringLiteral("m.room.message"), QStringLiteral("@me:bench"),
                            {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("* fixed")},
                             {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("fixed")}}},
                             {QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                                          {QStringLiteral("event_id"), QStringLiteral("$e%1").arg(i - 1)}}}}));
    } else if (i % 5 == 0) {
      // QString::arg replaces every occurrence of the lowest marker, so one call fills both places
      // in the body and all three in the HTML.
      timeline.append(timelineEvent(i, QStringLiteral("m.room.message"), sender,
                            {{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                             {QStringLiteral("body"), QStringLiteral("**Status** %1: see https://example.org/%1").arg(i)},
                             {QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")},
                             {QStringLiteral("formatted_body"), QStringLiteral("<p><b>Status</b> %1: see <a href=\"https://example.org/%1\">the page</a></p>"
                                                                              "<pre><code class=\"language-js\">const x = %1;\n</code></pre>").arg(i)}}));
    } else {
      timeline.append(timelineEvent(i, QStringLiteral("m.room.message"), sender,
                            {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("message number %1 with some words").arg(i)}}));
    }
  }
  // The state is empty, so the senders have no member events to take a profile from.
  const QJsonObject room{{QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), timeline}, {QStringLiteral("limited"), false}}},
                         {QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), QJsonArray{}}}}};
  return QJsonObject{{QStringLiteral("next_batch"), QStringLiteral("s1")},
                     {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), QJsonObject{{QStringLiteral("!bench:bench"), room}}}}}};
}

} // namespace hv::bench
