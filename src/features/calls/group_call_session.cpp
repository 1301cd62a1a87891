/*
 * Tracks who is in one group call and turns each change into a list of JSON actions for the caller
 * to carry out in order. A session comes from create or fromState; member events then fill a
 * roster keyed by user and device, whether or not this device has entered. Entering, leaving and
 * polling walk that roster to decide which legs to place or hang up. m_entered gates the legs and
 * the own membership, while m_ended is final: once set, the roster and membership no longer
 * change. Nothing here runs by itself, so expiry and refresh depend on regular poll calls, with
 * times on the same millisecond clock as expires_ts.
 */
#include "features/calls/group_call_session.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

// Action kinds and their fields:
//   publish_call_state   content           send as the call's call-state event
//   publish_member_state entry (or null)   send the own member-state event with it (null: left)
//   place_child_call     user_id, device_id, session_id
//   hangup_child_call    user_id, device_id
//   participants_changed participants      the remote roster after the change
//   join_denied          limit, current    the call is full; nothing was published
//   ended                                  the call is over; release everything

namespace hv::calls {
namespace {

// Checked in create alone; fromState takes whatever type and intent the room state holds, so a
// call of an unknown kind can still be followed.
bool knownType(const QString &t) { return t == QLatin1String("m.voice") || t == QLatin1String("m.video"); }
bool knownIntent(const QString &i) {
  return i == QLatin1String("m.ring") || i == QLatin1String("m.prompt") || i == QLatin1String("m.room");
}

// The text in what goes in front of the error, so callers pass a prefix ending in ": ". Valid JSON
// that is not an object, such as an array, fails as well.
Result<QJsonObject> parseObject(const QByteArray &text, const char *what) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
  if (err.error != QJsonParseError::NoError)
    return Error::make(QString::fromLatin1(what) + err.errorString());
  if (!doc.isObject())
    return Error::make(QString::fromLatin1(what) + QStringLiteral("not an object"));
  return doc.object();
}

QJsonObject kind(const char *k) { return QJsonObject{{QStringLiteral("kind"), QLatin1String(k)}}; }

} // namespace

// With own "@a:x" and remote "@b:x" this is true here and false on the other side, so one leg
// results. For the same user the device decides: "A" calls "AB". Both sides must compare the same
// bytes, since a different ordering on one of them could give two legs or none. An identical pair
// yields false.
bool placesLegTo(const QString &ownUser, const QString &ownDevice, const QString &remoteUser,
                 const QString &remoteDevice) {
  // QByteArray orders bytewise with a prefix before its extensions.
  const QByteArray ou = ownUser.toUtf8(), ru = remoteUser.toUtf8();
  if (ru != ou)
    return ru > ou;
  return remoteDevice.toUtf8() > ownDevice.toUtf8();
}

// Both names are checked before anything is built, so a failure queues nothing. As the result is
// the session and not an action list, the first publish waits in m_pending until drainPending is
// called. Creating does not join: enter is a separate step.
Result<GroupCallSession> GroupCallSession::create(CallIdentity id, const QString &callType, const QString &intent,
                                                  std::optional<int> participantLimit) {
  if (!knownType(callType))
    return Error::make(QStringLiteral("unknown group call type: ") + callType);
  if (!knownIntent(intent))
    return Error::make(QStringLiteral("unknown group call intent: ") + intent);
  GroupCallSession s;
  s.m_id = std::move(id);
  s.m_callType = callType;
  s.m_intent = intent;
  // Read from s.m_id because id has already been moved from.
  s.m_organizer = s.m_id.userId;
  s.m_limit = participantLimit;
  s.m_content = QJsonObject{{QStringLiteral("m.intent"), intent},
                            {QStringLiteral("m.type"), callType},
                            {QStringLiteral("io.element.ptt"), false}};
  QJsonObject publish = kind("publish_call_state");
  publish.insert(QStringLiteral("content"), s.m_content);
  s.m_pending.append(s.envelope(publish));
  return s;
}

// Queues no action, even for a call that has already ended; the caller learns that from ended().
// The roster starts empty and is filled by onMemberState. A missing type or intent becomes an
// empty string.
Result<GroupCallSession> GroupCallSession::fromState(CallIdentity id, const QByteArray &content,
                                                     std::optional<QString> organizerUserId,
                                                     std::optional<int> participantLimit) {
  auto parsed = parseObject(content, "invalid call state content: ");
  if (!parsed)
    return parsed.error();
  GroupCallSession s;
  s.m_id = std::move(id);
  s.m_content = parsed.value();
  s.m_callType = s.m_content.value(QStringLiteral("m.type")).toString();
  s.m_intent = s.m_content.value(QStringLiteral("m.intent")).toString();
  s.m_organizer = std::move(organizerUserId);
  s.m_limit = participantLimit;
  // The presence of the key decides, whatever its value, and onCallState applies the same test.
  s.m_ended = s.m_content.contains(QStringLiteral("m.terminated"));
  return s;
}

QJsonObject GroupCallSession::envelope(QJsonObject action) const {
  return QJsonObject{{QStringLiteral("room_id"), m_id.roomId},
                     {QStringLiteral("group_call_id"), m_id.groupCallId},
                     {QStringLiteral("action"), action}};
}

// The expiry is absolute: at nowMs 1,000,000 it is 4,600,000. It is written as a JSON number
// because onMemberState skips devices whose expires_ts is not one. The session ID stays the same
// on each refresh, so receivers running this code see a refresh and not a rejoin.
QJsonObject GroupCallSession::ownEntry(qint64 nowMs) const {
  const QJsonObject device{{QStringLiteral("device_id"), m_id.deviceId},
                           {QStringLiteral("session_id"), m_id.sessionId},
                           {QStringLiteral("expires_ts"), double(nowMs + MEMBERSHIP_LIFETIME_MS)},
                           {QStringLiteral("feeds"),
                            QJsonArray{QJsonObject{{QStringLiteral("purpose"), QStringLiteral("m.usermedia")}}}}};
  return QJsonObject{{QStringLiteral("m.call_id"), m_id.groupCallId},
                     {QStringLiteral("m.devices"), QJsonArray{device}}};
}

// Starts from the last content read, so unknown keys survive, then puts the session's own type and
// intent over it.
QJsonObject GroupCallSession::callStateContent(bool terminated) const {
  QJsonObject c = m_content;
  c.insert(QStringLiteral("m.intent"), m_intent);
  c.insert(QStringLiteral("m.type"), m_callType);
  // Ending the call writes push-to-talk off whatever was read.
  c.insert(QStringLiteral("io.element.ptt"), false);
  if (terminated)
    c.insert(QStringLiteral("m.terminated"), QStringLiteral("call_ended"));
  return c;
}

// Counts people, not devices: (@b, D1), (@b, D2) and (@c, D1) give 2. The own user is never in the
// roster, so callers add one for it.
int GroupCallSession::distinctRemoteUsers() const {
  QSet<QString> users;
  for (const auto &[key, device] : m_roster)
    users.insert(key.first);
  return int(users.size());
}

QJsonArray GroupCallSession::participants() const {
  QJsonArray out;
  for (const auto &[key, device] : m_roster)
    out.append(QJsonObject{{QStringLiteral("user_id"), key.first},
                           {QStringLiteral("device_id"), key.second},
                           {QStringLiteral("session_id"), device.sessionId}});
  return out;
}

QJsonObject GroupCallSession::hangupAction(const DeviceKey &key) const {
  QJsonObject a = kind("hangup_child_call");
  a.insert(QStringLiteral("user_id"), key.first);
  a.insert(QStringLiteral("device_id"), key.second);
  return envelope(a);
}

QJsonObject GroupCallSession::placeAction(const DeviceKey &key, const Device &device) const {
  QJsonObject a = kind("place_child_call");
  a.insert(QStringLiteral("user_id"), key.first);
  a.insert(QStringLiteral("device_id"), key.second);
  a.insert(QStringLiteral("session_id"), device.sessionId);
  return envelope(a);
}

QJsonObject GroupCallSession::participantsChanged() const {
  QJsonObject a = kind("participants_changed");
  a.insert(QStringLiteral("participants"), participants());
  return envelope(a);
}

// The exchange leaves an empty array behind, so each queued action is handed out once.
QJsonArray GroupCallSession::drainPending() { return std::exchange(m_pending, QJsonArray{}); }

// Does nothing when already entered or ended, so a repeated call cannot publish or place legs
// twice. A denied join changes no state, and a later call checks the limit afresh.
QJsonArray GroupCallSession::enter(qint64 nowMs) {
  QJsonArray out;
  if (m_entered || m_ended)
    return out;
  if (m_limit) {
    const int n = distinctRemoteUsers();
    // The 1 is the own user. With a limit of 3, two remote users let this device in (2 + 1 = 3),
    // while three deny it with current 3.
    if (n + 1 > *m_limit) {
      QJsonObject denied = kind("join_denied");
      denied.insert(QStringLiteral("limit"), *m_limit);
      denied.insert(QStringLiteral("current"), n);
      out.append(envelope(denied));
      return out;
    }
  }
  m_entered = true;
  // Starts the interval after which poll renews the membership.
  m_lastPublishMs = nowMs;
  QJsonObject publish = kind("publish_member_state");
  publish.insert(QStringLiteral("entry"), ownEntry(nowMs));
  out.append(envelope(publish));
  for (const auto &[key, device] : m_roster) {
    if (!placesLegTo(m_id.userId, m_id.deviceId, key.first, key.second))
      continue;
    out.append(placeAction(key, device));
  }
  out.append(participantsChanged());
  return out;
}

// Shared by leave, terminate and a remote end; without a prior enter it adds nothing. The roster
// itself is kept. Each device in it gets a hangup, whichever side placed the leg.
void GroupCallSession::leaveInto(QJsonArray &out, bool reportRoster) {
  if (!m_entered)
    return;
  m_entered = false;
  QJsonObject publish = kind("publish_member_state");
  publish.insert(QStringLiteral("entry"), QJsonValue::Null);
  out.append(envelope(publish));
  for (const auto &[key, device] : m_roster) {
    out.append(hangupAction(key));
  }
  if (reportRoster)
    out.append(participantsChanged());
}

// The call goes on: m_ended stays false, so member events and poll keep the roster current.
QJsonArray GroupCallSession::leave() {
  QJsonArray out;
  if (!m_ended)
    leaveInto(out, true);
  return out;
}

// Content that does not parse is an error even after the end, and it leaves the session as it was.
Result<QJsonArray> GroupCallSession::onCallState(const QByteArray &content) {
  auto parsed = parseObject(content, "invalid call state content: ");
  if (!parsed)
    return parsed.error();
  QJsonArray out;
  if (m_ended)
    return out;
  // Members written by other clients are kept, so a later write-back does not drop them.
  m_content = parsed.value();
  if (!m_content.contains(QStringLiteral("m.terminated")))
    return out;
  // leaveInto looks at m_entered alone, so setting this first does not hold back the retraction.
  m_ended = true;
  // Ended by another: the own membership is retracted, the roster is not reported.
  leaveInto(out, false);
  out.append(envelope(kind("ended")));
  return out;
}

// The content is the sender's full list of devices: one it no longer names is gone, and an empty
// or absent m.calls removes them all. Events of the own user are dropped before parsing, so this
// user's other devices never get a leg.
Result<QJsonArray> GroupCallSession::onMemberState(const QString &sender, const QByteArray &content, qint64 nowMs) {
  QJsonArray out;
  if (m_ended || sender == m_id.userId)
    return out;
  auto parsed = parseObject(content, "invalid member state content: ");
  if (!parsed)
    return parsed.error();

  // The sender's live devices in this call, from every entry naming it.
  std::map<QString, Device> live;
  // Values of the wrong JSON type turn into empty arrays or objects here, so a malformed entry is
  // passed over without failing the event.
  for (const QJsonValue &call : parsed.value().value(QStringLiteral("m.calls")).toArray()) {
    const QJsonObject entry = call.toObject();
    if (entry.value(QStringLiteral("m.call_id")).toString() != m_id.groupCallId)
      continue;
    for (const QJsonValue &d : entry.value(QStringLiteral("m.devices")).toArray()) {
      const QJsonObject dev = d.toObject();
      const QString deviceId = dev.value(QStringLiteral("device_id")).toString();
      const QJsonValue expires = dev.value(QStringLiteral("expires_ts"));
      if (deviceId.isEmpty() || !expires.isDouble())
        continue;
      const qint64 expiresTs = qint64(expires.toDouble());
      // A device expiring exactly at nowMs counts as gone, the same boundary as in poll.
      if (expiresTs <= nowMs)
        continue;
      // When a device is listed more than once, the last live listing wins.
      live[deviceId] = Device{dev.value(QStringLiteral("session_id")).toString(), expiresTs};
    }
  }

  // A device that rejoined with a new session is a new participant: its old leg is dead.
  QList<DeviceKey> gone;
  QList<std::pair<DeviceKey, Device>> appeared;
  bool rosterChanged = false;
  // The map orders by user first, so the sender's devices lie side by side, and the empty device
  // ID sorts before all of them. The loop header has no increment because erase already returns
  // the next element.
  for (auto it = m_roster.lower_bound({sender, QString()}); it != m_roster.end() && it->first.first == sender;) {
    const auto found = live.find(it->first.second);
    // On a session change the device stays in live and is added again below. D1 going from s1 to
    // s2 thus lands in both gone and appeared.
    if (found == live.end() || found->second.sessionId != it->second.sessionId) {
      gone.append(it->first);
      rosterChanged = true;
      it = m_roster.erase(it);
    } else {
      it->second.expiresTs = found->second.expiresTs; // a refresh is not a roster change
      // What remains in live after the loop is exactly the set of new devices.
      live.erase(found);
      ++it;
    }
  }
  for (const auto &[deviceId, device] : live) {
    const DeviceKey key{sender, deviceId};
    m_roster[key] = device;
    appeared.append({key, device});
    rosterChanged = true;
  }

  // Hangups come before placements because a rejoined device has both, and hangup_child_call names
  // no session: in the other order it could hit the new leg.
  if (m_entered) {
    for (const DeviceKey &key : gone) {
      out.append(hangupAction(key));
    }
    for (const auto &[key, device] : appeared) {
      if (!placesLegTo(m_id.userId, m_id.deviceId, key.first, key.second))
        continue;
      out.append(placeAction(key, device));
    }
  }
  // Reported even when not entered, so the call's participants can be shown before joining.
  if (rosterChanged) {
    out.append(participantsChanged());
  }
  return out;
}

// Covers devices that vanish without sending a new member event; their entries simply run out.
QJsonArray GroupCallSession::poll(qint64 nowMs) {
  QJsonArray out;
  if (m_ended)
    return out;
  bool removed = false;
  for (auto it = m_roster.begin(); it != m_roster.end();) {
    if (it->second.expiresTs > nowMs) {
      ++it;
      continue;
    }
    if (m_entered) {
      out.append(hangupAction(it->first));
    }
    it = m_roster.erase(it);
    removed = true;
  }
  if (removed) {
    out.append(participantsChanged());
  }
  // A membership published at 0 is renewed from 2,700,000 on and expires at 3,600,000, which
  // leaves 900,000 ms for a late poll. The next interval counts from the actual publish time.
  if (m_entered && nowMs >= m_lastPublishMs + MEMBERSHIP_REFRESH_MS) {
    m_lastPublishMs = nowMs;
    QJsonObject publish = kind("publish_member_state");
    publish.insert(QStringLiteral("entry"), ownEntry(nowMs));
    out.append(envelope(publish));
  }
  return out;
}

// Works without having entered; then just the call state and the end go out. The ended action
// comes last because the caller releases everything on it, and the actions before it still have to
// be carried out.
QJsonArray GroupCallSession::terminate() {
  QJsonArray out;
  if (m_ended)
    return out;
  leaveInto(out, true);
  m_ended = true;
  QJsonObject publish = kind("publish_call_state");
  publish.insert(QStringLiteral("content"), callStateContent(true));
  out.append(envelope(publish));
  out.append(envelope(kind("ended")));
  return out;
}

// Unset optionals appear as null, so the set of keys is the same for each session.
QJsonObject GroupCallSession::snapshot() const {
  return QJsonObject{
      {QStringLiteral("room_id"), m_id.roomId},
      {QStringLiteral("group_call_id"), m_id.groupCallId},
      {QStringLiteral("call_type"), m_callType},
      {QStringLiteral("intent"), m_intent},
      {QStringLiteral("entered"), m_entered},
      {QStringLiteral("ended"), m_ended},
      {QStringLiteral("organizer_user_id"), m_organizer ? QJsonValue(*m_organizer) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("participant_user_count"), distinctRemoteUsers() + (m_entered ? 1 : 0)},
      {QStringLiteral("participant_limit"), m_limit ? QJsonValue(*m_limit) : QJsonValue(QJsonValue::Null)},
  };
}

} // namespace hv::calls
