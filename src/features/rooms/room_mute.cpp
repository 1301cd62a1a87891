/*
 * Finds a room's push rules in the m.push_rules account data, decides whether they silence the
 * room, and changes them through the client. Both forms of isRoomMuted and the unmuting path read
 * rules through ruleOf. Muting is one request, while unmuting can take two deletions in a row, the
 * override rule first and the room rule after it. Which deletions are needed is decided from the
 * local rules before the first request goes out.
 */
#include "features/rooms/room_mute.h"

#include "matrix/client.h"

#include <QJsonArray>
#include <QPointer>
#include <memory>

namespace hv::rooms {

namespace {

QJsonObject ruleOf(const QJsonObject &pushRules, const char *kind, const QString &roomId) {
  // Missing or mistyped fields read as empty values, so an absent rule ends in the empty object
  // that callers take as "no such rule".
  const QJsonArray rules = pushRules.value(QLatin1String("global")).toObject().value(QLatin1String(kind)).toArray();
  for (const QJsonValue &v : rules) {
    const QJsonObject r = v.toObject();
    if (r.value(QLatin1String("rule_id")).toString() == roomId)
      return r;
  }
  return {};
}

bool roomRuleMutes(const QJsonObject &rule) {
  return rule.value(QLatin1String("actions")).toArray().contains(QStringLiteral("dont_notify"));
}

using Done = std::function<void(Result<QJsonObject>)>;

// Deletes the rule and hands on; a rule already gone (404) counts as deleted.
void deleteRule(matrix::Client &client, const QString &kind, const QString &roomId, Done next) {
  client.deletePushRule(kind, roomId, [next = std::move(next)](Result<QJsonObject> r) {
    // Other errors reach next unchanged, which lets the caller stop its chain.
    if (!r && r.error().httpStatus == 404)
      r = QJsonObject{};
    next(std::move(r));
  });
}

} // namespace

bool isMutingOverrideRule(const QJsonObject &rule) {
  if (rule.isEmpty())
    return false;
  const QJsonArray actions = rule.value(QLatin1String("actions")).toArray();
  // An empty action list is the current form of "dont_notify".
  const bool silent = actions.isEmpty() || actions.first().toString() == QLatin1String("dont_notify");
  const QJsonArray conditions = rule.value(QLatin1String("conditions")).toArray();
  return silent && !conditions.isEmpty() &&
         conditions.first().toObject().value(QLatin1String("kind")).toString() == QLatin1String("event_match");
}

QJsonObject muteRoomRule(const QString &roomId) {
  return QJsonObject{{QStringLiteral("actions"), QJsonArray{QStringLiteral("dont_notify")}},
                     {QStringLiteral("conditions"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("event_match")},
                                             {QStringLiteral("key"), QStringLiteral("room_id")},
                                             {QStringLiteral("pattern"), roomId}}}}};
}

bool isRoomMuted(const QJsonObject &pushRules, const QString &roomId) {
  return roomRuleMutes(ruleOf(pushRules, "room", roomId)) || isMutingOverrideRule(ruleOf(pushRules, "override", roomId));
}

bool isRoomMuted(const matrix::Client &client, const QString &roomId) {
  return isRoomMuted(client.accountData(QStringLiteral("m.push_rules")), roomId);
}

void setRoomMuted(matrix::Client &client, const QString &roomId, bool muted, Done done) {
  if (muted) {
    client.putPushRule(QStringLiteral("room"), roomId, muteRoomRule(roomId), std::move(done));
    return;
  }
  const QJsonObject rules = client.accountData(QStringLiteral("m.push_rules"));
  const bool overrideMute = isMutingOverrideRule(ruleOf(rules, "override", roomId));
  const QJsonObject roomRule = ruleOf(rules, "room", roomId);
  // A room rule that notifies is the user's choice, not a mute: it stays. With no muting rule
  // known here the room rule is removed all the same, in case the local rules lag behind.
  const bool deleteRoomRule = roomRuleMutes(roomRule) || (roomRule.isEmpty() && !overrideMute);
  // The answer may come after the client is gone; the chain then ends with the override deletion's
  // own result.
  QPointer<matrix::Client> c(&client);
  auto afterOverride = [c, roomId, deleteRoomRule, done = std::move(done)](Result<QJsonObject> r) mutable {
    // A failed override deletion leaves the room rule alone, and its error is what done receives.
    if (!r || !deleteRoomRule || !c) {
      done(std::move(r));
      return;
    }
    deleteRule(*c, QStringLiteral("room"), roomId, std::move(done));
  };
  // Without an override mute the second step runs at once. If the room rule is one that notifies,
  // no request is sent at all and done gets an empty success before this function returns.
  if (overrideMute)
    deleteRule(client, QStringLiteral("override"), roomId, std::move(afterOverride));
  else
    afterOverride(QJsonObject{});
}

} // namespace hv::rooms
