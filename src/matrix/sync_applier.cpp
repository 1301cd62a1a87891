/*
 * Brings one sync answer into the client's model and the open store, and notes in a ChangeSet what
 * changed. `apply` handles account data and presence first, then passes each room to applyRoom,
 * which works through state, timeline, ephemeral events and counts in that order. Timeline events
 * go one by one through addLiveEvent, and redactions from there to applyRedaction. finishRoom
 * comes last because the name, the unread count and the stored room row depend on all of the
 * former steps. Store writes are skipped while the store is closed; the model is updated all the
 * same.
 */
#include "matrix/sync_applier.h"

#include "core/logger.h"
#include "matrix/events.h"
#include "matrix/ids.h"

#include <QJsonArray>
#include <utility>

namespace hv::matrix {
namespace {

const log::levelled::Logger &logger() {
  static const auto l = log::levelled::createLogger(QStringLiteral("SyncApplier"));
  return l;
}

UnreadCounts countsFrom(const QJsonObject &o) {
  return UnreadCounts{o.value(QLatin1String("notification_count")).toInt(),
                      o.value(QLatin1String("highlight_count")).toInt()};
}

// `s` as a JSON string: quote and backslash escaped, control characters as \u00XX, the rest as
// UTF-8.
void appendJsonString(QByteArray &out, const QString &s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s.toUtf8()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A missing key at either level gives an empty array, so callers can loop without checking.
QJsonArray eventsOf(const QJsonObject &parent, QLatin1String key) {
  return parent.value(key).toObject().value(QLatin1String("events")).toArray();
}

} // namespace

// The index holds positions rather than pointers, so it stays right when the list grows. Repeated
// calls for a room collect into the same entry.
RoomChanges &ChangeSet::touch(const QString &roomId) {
  const auto it = m_index.constFind(roomId);
  if (it != m_index.constEnd())
    return m_rooms[*it];
  m_index.insert(roomId, m_rooms.size());
  m_rooms.emplace_back();
  m_rooms.back().roomId = roomId;
  return m_rooms.back();
}

const RoomChanges *ChangeSet::room(const QString &roomId) const {
  const auto it = m_index.constFind(roomId);
  return it == m_index.constEnd() ? nullptr : &m_rooms[*it];
}

// A new nextBatch alone does not count as content: an answer that only moves the sync position is
// still empty.
bool ChangeSet::isEmpty() const { return m_rooms.empty() && accountData.isEmpty() && presence.isEmpty(); }

// Own events, redacted events and an empty rule set give no actions. The context reads the room as
// it is now, so a state event must be applied before it is evaluated. The lambdas hold the room by
// reference and are meant for this one evaluation.
PushActions evaluatePushFor(const PushRuleSet &rules, const QString &ownUserId, const Room &room,
                            const QJsonObject &event) {
  if (rules.isEmpty() || eventSender(event) == ownUserId || isRedacted(event))
    return {};
  PushContext ctx;
  ctx.ownUserId = ownUserId;
  ctx.ownDisplayName = room.memberDisplayName(ownUserId);
  ctx.memberCount = room.joinedMemberCount();
  ctx.powerLevelOf = [&room](const QString &u) { return room.powerLevelOf(u); };
  ctx.notificationLevelFor = [&room](const QString &k) { return room.notificationPowerLevel(k); };
  return rules.evaluate(event, room.id(), ctx);
}

ChangeSet SyncApplier::apply(const QJsonObject &response, const ParsedSync *bytes) {
  ChangeSet cs;
  cs.fromSync = true;
  SyncStore &store = m_m.store;
  const bool tx = store.isOpen();
  for (const QJsonValue &v : eventsOf(response, QLatin1String("account_data"))) {
    const QJsonObject e = v.toObject();
    const QString type = eventType(e);
    const QJsonObject content = eventContent(e);
    m_m.accountData.insert(type, content);
    if (tx)
      store.putAccountData(type, content);
    // Replaced before the rooms are handled, so that events in the same answer are judged by the
    // new rules.
    if (type == QLatin1String("m.push_rules"))
      m_m.pushRules = PushRuleSet::fromAccountData(content);
    cs.accountData.append({type, content});
  }
  for (const QJsonValue &v : eventsOf(response, QLatin1String("presence"))) {
    const QJsonObject e = v.toObject();
    const QString sender = eventSender(e);
    if (sender.isEmpty())
      continue;
    // Presence is kept in memory only; unlike account data it is not written to the store.
    m_m.presence.insert(sender, eventContent(e));
    cs.presence.append({sender, eventContent(e)});
  }
  const QJsonObject rooms = response.value(QLatin1String("rooms")).toObject();
  // The order matters for a room named in more than one section: the last one applied sets its
  // membership.
  for (const char *section : {"join", "invite", "knock", "leave"}) {
    const QJsonObject sec = rooms.value(QLatin1String(section)).toObject();
    for (auto it = sec.begin(); it != sec.end(); ++it) {
      // A server may name anything; only a room ID becomes a room (it meets paths and the store).
      if (!ids::isRoomId(it.key())) {
        logger().warn(QStringLiteral("ignoring a room whose ID is not a room ID"));
        continue;
      }
      const QString name = QLatin1String(section);
      applyRoom(it.key(), it.value().toObject(), name, bytes ? bytes->bytesOf(name, it.key()) : nullptr, cs);
    }
  }
  // Only handed on in the change set; this method does not store the position itself.
  cs.nextBatch = response.value(QLatin1String("next_batch")).toString();
  return cs;
}

void SyncApplier::applyRoom(const QString &roomId, const QJsonObject &json, const QString &section,
                            const RoomEventBytes *bytes, ChangeSet &cs) {
  bool created = false;
  auto found = m_m.rooms.find(roomId);
  if (found == m_m.rooms.end()) {
    created = true;
    found = m_m.rooms.emplace(roomId, std::make_unique<Room>(roomId)).first;
  }
  Room &r = *found->second;
  RoomChanges &out = cs.touch(roomId);
  // The change set may already hold this room from an earlier step, and its mark as new must not
  // be lost.
  out.created = out.created || created;
  SyncStore &store = m_m.store;
  const bool tx = store.isOpen();
  // The server's bytes of the i-th event of an array, when the parser kept them for all of it.
  auto bytesAt = [](const QList<QByteArray> *list, qsizetype size, qsizetype i) {
    // Bytes are matched to events by index alone. If the lengths differ, none of them are used and
    // the parsed object has to do.
    return list && list->size() == size ? list->at(i) : QByteArray();
  };
  auto applyStateEvent = [&](const QJsonObject &e, const QByteArray &raw) {
    r.applyState(e);
    if (tx)
      store.putState(roomId, e, raw);
    if (eventType(e) == QLatin1String("m.room.member"))
      out.trackedUsers.insert(stateKey(e));
    // For a new room `created` already tells listeners to read everything, so its single state
    // events are not listed.
    if (!created)
      out.state.append({eventType(e), stateKey(e)});
  };

  // Invites and knocks bring only a few state events and no timeline, summary or counts, so the
  // rest of the room is left as it was.
  if (section == QLatin1String("invite") || section == QLatin1String("knock")) {
    const QLatin1String key = section == QLatin1String("invite") ? QLatin1String("invite_state") : QLatin1String("knock_state");
    const QJsonArray events = eventsOf(json, key);
    for (qsizetype i = 0; i < events.size(); ++i)
      applyStateEvent(events.at(i).toObject(), bytesAt(bytes ? &bytes->state : nullptr, events.size(), i));
  } else {
    const QJsonObject summary = json.value(QLatin1String("summary")).toObject();
    // The server may leave out summary fields that did not change. A missing key therefore keeps
    // the old value, while an empty hero list that is present clears it.
    if (summary.contains(QLatin1String("m.heroes"))) {
      r.m_heroes.clear();
      for (const QJsonValue &h : summary.value(QLatin1String("m.heroes")).toArray())
        r.m_heroes << h.toString();
    }
    if (summary.contains(QLatin1String("m.joined_member_count")))
      r.m_summaryJoined = summary.value(QLatin1String("m.joined_member_count")).toInt();
    if (summary.contains(QLatin1String("m.invited_member_count")))
      r.m_summaryInvited = summary.value(QLatin1String("m.invited_member_count")).toInt();
    // Applied before the timeline, because it describes the room at the start of that timeline;
    // state events further down must be able to override it.
    const QJsonArray state = eventsOf(json, QLatin1String("state"));
    for (qsizetype i = 0; i < state.size(); ++i)
      applyStateEvent(state.at(i).toObject(), bytesAt(bytes ? &bytes->state : nullptr, state.size(), i));

    const QJsonObject timeline = json.value(QLatin1String("timeline")).toObject();
    const QString prevBatch = timeline.value(QLatin1String("prev_batch")).toString();
    const bool limited = timeline.value(QLatin1String("limited")).toBool();
    // A limited timeline breaks the window only if there was one. The window has to be free of
    // holes, so the old events, their index and their relations go together before the new ones
    // are added.
    const bool gap = limited && !r.m_timeline.empty();
    if (gap) {
      r.m_timeline.clear();
      r.m_eventIndex.clear();
      r.m_frontNumber = 0;
      r.m_relations.clear();
      r.m_reachedCreation = false;
      if (tx)
        store.resetTimeline(roomId);
      // Events of an earlier answer in this change set left the window with the rest.
      out.newEvents.clear();
      out.timelineReset = true;
    }
    // Taken only for an empty window, whose start it describes. Otherwise the window begins
    // further back, and loading older events must go on from the token it has.
    if (r.m_timeline.empty() && !prevBatch.isEmpty())
      r.m_prevBatch = prevBatch;
    const QJsonArray events = timeline.value(QLatin1String("events")).toArray();
    for (qsizetype i = 0; i < events.size(); ++i) {
      const QJsonObject e = events.at(i).toObject();
      // Noted here rather than in addLiveEvent, which returns early for an event that is already
      // in the window.
      if (isStateEvent(e) && eventType(e) == QLatin1String("m.room.member"))
        out.trackedUsers.insert(stateKey(e));
      addLiveEvent(r, e, prevBatch, bytesAt(bytes ? &bytes->timeline : nullptr, events.size(), i), out);
    }
    // Once after the whole batch, not per event.
    if (tx && !events.isEmpty())
      store.trimTimeline(roomId);

    applyEphemeral(r, eventsOf(json, QLatin1String("ephemeral")), out);
    for (const QJsonValue &v : eventsOf(json, QLatin1String("account_data"))) {
      const QJsonObject e = v.toObject();
      r.m_accountData.insert(eventType(e), eventContent(e));
      if (tx)
        store.putRoomAccountData(roomId, eventType(e), eventContent(e));
      out.accountData.append({eventType(e), eventContent(e)});
    }
    if (json.contains(QLatin1String("unread_notifications")))
      r.m_serverUnread = countsFrom(json.value(QLatin1String("unread_notifications")).toObject());
    if (json.contains(QLatin1String("unread_thread_notifications"))) {
      // The answer carries the full set of threads with counts, so threads it no longer names must
      // disappear.
      r.m_threadUnread.clear();
      const QJsonObject th = json.value(QLatin1String("unread_thread_notifications")).toObject();
      for (auto it = th.begin(); it != th.end(); ++it)
        r.m_threadUnread.insert(it.key(), countsFrom(it.value().toObject()));
    }
  }

  QString membership = section;
  if (section == QLatin1String("leave")) {
    // Bans arrive in the "leave" section too. Only the own member event tells them apart, so this
    // has to follow the state and timeline steps.
    const QString own = r.memberMembership(m_m.ownUserId);
    membership = own == QLatin1String("ban") ? own : QStringLiteral("leave");
  }
  if (created || r.m_membership != membership) {
    // Set only at the first change within a change set, so it keeps the membership from before all
    // of them.
    if (!out.membership)
      out.previousMembership = created ? QString() : r.m_membership;
    out.membership = membership;
    r.m_membership = membership;
  }
  finishRoom(r, true, out);
  // Cleared at the end, not skipped at the start: the event that turns on encryption may come in
  // this same answer, after member events.
  if (!r.isEncrypted())
    out.trackedUsers.clear();
}

// Adds one event at the end of the window, unless it has no ID or is already there. Matching it
// with a local echo comes before that check, so a known event can still confirm its send.
void SyncApplier::addLiveEvent(Room &r, const QJsonObject &e, const QString &chunkToken, const QByteArray &bytes,
                               RoomChanges &out) {
  const QString id = eventId(e);
  const QString roomId = r.id();
  const QString txn = transactionId(e);
  for (const LocalEcho &echo : r.m_echoes) {
    if ((!txn.isEmpty() && echo.txnId == txn) || (!echo.eventId.isEmpty() && echo.eventId == id)) {
      // The echo itself stays listed here, so a repeated event would match it again; the send must
      // be reported only once.
      const bool already = std::any_of(out.confirmedSends.cbegin(), out.confirmedSends.cend(),
                                       [&](const ConfirmedSend &c) { return c.txnId == echo.txnId; });
      if (!already)
        out.confirmedSends.append({echo.txnId, id});
      break;
    }
  }
  if (id.isEmpty() || r.indexOf(id) >= 0)
    return; // already known (re-sent after a reconnect)
  SyncStore &store = m_m.store;
  // Applied before the push rules run, which look at member count, display name and power levels.
  if (isStateEvent(e)) {
    r.applyState(e);
    if (store.isOpen())
      store.putState(roomId, e, bytes);
    out.state.append({eventType(e), stateKey(e)});
  }
  TimelineItem item;
  // The model keeps the server's bytes (when the parser kept them) rather than the answer's object.
  item.event = CompactEvent::fromBytes(bytes, e);
  item.push = evaluatePushFor(m_m.pushRules, m_m.ownUserId, r, e);
  // The index shares the item's copy of the ID.
  r.m_eventIndex.insert(item.event.id(), r.m_frontNumber + qint64(r.m_timeline.size()));
  // The index entry above was made from the size before this push. With m_frontNumber 100 and 50
  // items the event gets number 150, and 150 - 100 gives its position, 50. Swapping the two steps
  // would shift it by one.
  r.m_timeline.push_back(std::move(item));
  r.m_relations.add(e);
  if (store.isOpen())
    store.appendTimelineEvent(roomId, e, chunkToken, bytes);
  out.newEvents.append(e);
  // Runs after the redaction itself has joined the timeline, so both it and its target can be
  // found there.
  if (eventType(e) == QLatin1String("m.room.redaction"))
    applyRedaction(r, e, out);
  if (eventType(e) == QLatin1String("m.room.encrypted"))
    out.toDecrypt.append(e);
}

// Takes the content out of the target wherever the room holds it: relations, timeline and current
// state. The target may lie outside the window; relations and state are still handled then.
void SyncApplier::applyRedaction(Room &r, const QJsonObject &redaction, RoomChanges &out) {
  const QString target = redactsOf(redaction);
  if (target.isEmpty())
    return;
  SyncStore &store = m_m.store;
  r.m_relations.remove(target);
  const int i = r.indexOf(target);
  if (i >= 0) {
    TimelineItem &item = r.m_timeline[size_t(i)];
    // A second redaction of the same event leaves the first result in place.
    if (!isRedacted(item.event)) {
      // For a decrypted event the encrypted original is redacted and put in its place, so the
      // clear text goes as well.
      item.event = matrix::redactEvent(item.encrypted.isEmpty() ? item.event : item.encrypted, redaction);
      item.encrypted = QJsonObject();
      // An empty set of actions, not an unset value: the event counts as evaluated and notifies
      // nobody.
      item.push = PushActions();
      if (store.isOpen())
        store.replaceTimelineEvent(r.id(), target, item.event);
    }
  }
  // A redacted state event loses its content in the current state too (through applyState, which
  // keeps the member indexes).
  QList<QJsonObject> redactedState;
  // Collected first and applied afterwards, since applyState changes the map this loop walks. An
  // event is found by its ID, so the whole state has to be searched.
  for (auto t = r.m_state.cbegin(); t != r.m_state.cend(); ++t)
    for (auto s = t->cbegin(); s != t->cend(); ++s)
      if (eventId(s.value()) == target)
        redactedState.append(matrix::redactEvent(s.value(), redaction));
  for (const QJsonObject &e : redactedState) {
    r.applyState(e);
    if (store.isOpen())
      store.putState(r.id(), e);
  }
  // Reported even when the target is not in the window; changedEvents names only events that the
  // timeline shows.
  out.redacted.append(target);
  if (i >= 0)
    out.changedEvents.append(target);
}

void SyncApplier::applyEphemeral(Room &r, const QJsonArray &events, RoomChanges &out) {
  for (const QJsonValue &v : events) {
    const QJsonObject e = v.toObject();
    const QString type = eventType(e);
    const QJsonObject content = eventContent(e);
    if (type == QLatin1String("m.typing")) {
      QStringList users;
      for (const QJsonValue &u : content.value(QLatin1String("user_ids")).toArray())
        users << u.toString();
      // Typing lists are often repeated, so only a different one is passed on. An empty list that
      // replaces a filled one counts as different.
      if (users != r.m_typing) {
        r.m_typing = users;
        out.typing = users;
      }
    } else if (type == QLatin1String("m.receipt")) {
      // Receipts are nested by event ID, then receipt type, then user; the innermost object holds
      // the time and the thread.
      for (auto ev = content.begin(); ev != content.end(); ++ev) {
        const QJsonObject byType = ev.value().toObject();
        for (auto rt = byType.begin(); rt != byType.end(); ++rt) {
          const QJsonObject byUser = rt.value().toObject();
          for (auto u = byUser.begin(); u != byUser.end(); ++u) {
            const QJsonObject d = u.value().toObject();
            // JSON numbers are doubles, and a time in milliseconds is too large for toInt, which
            // would return 0.
            const Receipt rc{ev.key(), static_cast<qint64>(d.value(QLatin1String("ts")).toDouble()),
                             d.value(QLatin1String("thread_id")).toString()};
            // Threaded receipts do not move the room's main read position.
            if (!rc.threadId.isEmpty() && rc.threadId != QLatin1String("main")) {
              // Of the threaded receipts only the user's own are kept, in memory; those of others
              // are dropped.
              if (u.key() == m_m.ownUserId)
                r.m_ownThreadRead.insert(rc.threadId, rc.eventId);
              continue;
            }
            // Replaces the user's former receipt of this type without comparing times: the last
            // one delivered wins.
            r.m_receipts[rt.key()].insert(u.key(), rc);
            if (m_m.store.isOpen())
              m_m.store.putReceipt(r.id(), rt.key(), u.key(), rc.eventId, rc.ts, rc.threadId);
            out.receipts.append({rc.eventId, u.key(), rt.key()});
          }
        }
      }
    }
  }
}

// Must run after the room's other changes. The old counts are copied first, so that unreadChanged
// is set only if the recount gave a different result.
void SyncApplier::finishRoom(Room &r, bool unreadMayChange, RoomChanges &out) {
  r.recomputeName(m_m.ownUserId);
  const UnreadCounts before = r.m_unread;
  if (unreadMayChange)
    r.recountUnread(m_m.ownUserId, m_m.pushRules);
  if (m_m.store.isOpen())
    m_m.store.putRoomJson(r.id(), r.m_membership, roomInfo(r));
  out.roomChanged = true;
  if (!(before == r.m_unread))
    out.unreadChanged = true;
}

// Holds the server's unread counts, not the locally evaluated ones. Member counts the server has
// not sent are written as -1, the value they start with.
QByteArray SyncApplier::roomInfo(const Room &r) {
  // Written straight as text: it is stored on every sync of the room, and building a JSON object
  // to serialise it cost more than the rest of a one-event sync's store work.
  QByteArray out;
  // Only a first guess to avoid regrowing: five heroes reserve 192 + 24 * 5 = 312 bytes, and
  // longer text still fits.
  out.reserve(192 + 24 * r.m_heroes.size());
  auto counts = [&out](const UnreadCounts &c) {
    out += "{\"notification_count\":" + QByteArray::number(c.notifications) +
           ",\"highlight_count\":" + QByteArray::number(c.highlights) + '}';
  };
  out += "{\"heroes\":[";
  for (qsizetype i = 0; i < r.m_heroes.size(); ++i) {
    if (i)
      out += ',';
    appendJsonString(out, r.m_heroes.at(i));
  }
  out += "],\"joined\":" + QByteArray::number(r.m_summaryJoined);
  out += ",\"invited\":" + QByteArray::number(r.m_summaryInvited);
  out += ",\"unread\":";
  counts(r.m_serverUnread);
  out += ",\"threads\":{";
  bool first = true;
  for (auto it = r.m_threadUnread.cbegin(); it != r.m_threadUnread.cend(); ++it) {
    // `exchange` returns the old value, so the first entry gets no comma and each later one does.
    if (!std::exchange(first, false))
      out += ',';
    appendJsonString(out, it.key());
    out += ':';
    counts(*it);
  }
  out += "},\"members_loaded\":";
  out += r.m_membersLoaded ? "true" : "false";
  out += ",\"reached_creation\":";
  out += r.m_reachedCreation ? "true" : "false";
  out += ",\"prev_batch\":";
  // The token is the server's text, like hero and thread IDs, so it needs the same escaping to
  // keep the JSON valid.
  appendJsonString(out, r.m_prevBatch);
  out += '}';
  return out;
}

} // namespace hv::matrix
