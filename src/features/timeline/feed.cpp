/*
 * Turns a room's events into the feed the timeline shows: rows in timeline order, with edits,
 * reactions, votes, thread replies and call summaries kept beside them under the id they concern.
 * Raw items first become FeedEvents, with failed decryptions rewritten as messages, and
 * FeedBuilder then folds them one by one. A full pass starts with reset; append and replace apply
 * single later changes to the same state and answer false when that cannot be done exactly, so the
 * feed must be reset from all events. The remaining functions work on finished rows: search,
 * decryption errors, row kind, group headers, day dividers and jump dates.
 */
#include "features/timeline/feed.h"

#include "core/i18n.h"
#include "matrix/events.h"

#include <QDateTime>
#include <algorithm>
#include <QJsonArray>
#include <QLocale>

namespace hv::timeline {

using namespace matrix;

namespace {
const QString kMessage = QStringLiteral("m.room.message");
const QString kPollStart = QStringLiteral("org.matrix.msc3381.poll.start");
const QString kPollResponse = QStringLiteral("org.matrix.msc3381.poll.response");
const QString kPollEnd = QStringLiteral("org.matrix.msc3381.poll.end");

QJsonObject relatesTo(const QJsonObject &event) {
  return eventContent(event).value(QLatin1String("m.relates_to")).toObject();
}
} // namespace

// Event types that may become a row of their own. Of the call events only the invite is listed, so
// answers, hangups and rejections reach the screen through the invite's summary. Reactions and
// poll responses are absent for the same reason: they change another row.
const QSet<QString> &timelineEventTypes() {
  static const QSet<QString> types = {
      kMessage,
      QStringLiteral("m.room.encrypted"),
      QStringLiteral("m.room.member"),
      QStringLiteral("m.room.create"),
      QStringLiteral("m.room.encryption"),
      QStringLiteral("m.room.name"),
      QStringLiteral("m.room.topic"),
      QStringLiteral("m.room.avatar"),
      QStringLiteral("m.call.invite"),
      kPollStart,
      QStringLiteral("org.matrix.msc3381.poll.end"),
  };
  return types;
}

// Empty when the event is no thread reply, so the result serves as both test and value.
QString threadRootOf(const QJsonObject &event) {
  const QJsonObject rel = relatesTo(event);
  return rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread")
             ? rel.value(QLatin1String("event_id")).toString()
             : QString();
}

// Combines the server's count with replies known here that it may not include yet. Without a
// summary the known replies are the count. With count 5, a latest event at 1000 and known replies
// at 900, 1100 and 1200, two are later, giving 5 + 2 = 7. The maximum with the known number keeps
// an outdated summary from showing fewer replies than are already loaded.
int threadReplyCount(const QJsonObject &root, const QList<ThreadReplyRef> &known) {
  const QJsonObject summary = root.value(QLatin1String("unsigned")).toObject().value(QLatin1String("m.relations"))
                                  .toObject().value(QLatin1String("m.thread")).toObject();
  if (!summary.contains(QLatin1String("count")))
    return int(known.size());
  const QJsonObject latest = summary.value(QLatin1String("latest_event")).toObject();
  const QString latestId = latest.value(QLatin1String("event_id")).toString();
  const qint64 latestTs = qint64(latest.value(QLatin1String("origin_server_ts")).toDouble());
  int later = 0;
  for (const ThreadReplyRef &r : known)
    if (r.eventId != latestId && r.ts > latestTs)
      ++later;
  return std::max(summary.value(QLatin1String("count")).toInt() + later, int(known.size()));
}

bool isReplacementEvent(const QJsonObject &event) {
  return relatesTo(event).value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace");
}

// Tells whether an event can be a row by itself. Thread replies pass this test, because fold files
// them under their root before it gets to its own copy of these conditions. That copy has to
// change together with this function.
bool isTimelineEvent(const QJsonObject &event) {
  if (isRedacted(event) || isReplacementEvent(event))
    return false;
  const QString type = eventType(event);
  if (!timelineEventTypes().contains(type))
    return false;
  if (type == kMessage) {
    // The server empties redacted messages in history answers without marking them.
    const QJsonObject c = eventContent(event);
    return !c.value(QLatin1String("msgtype")).toString().isEmpty() || !c.value(QLatin1String("body")).toString().isEmpty();
  }
  return true;
}

// Builds the feed's view of one item without changing the item. An event still encrypted with a
// known failure becomes an m.room.message of type m.bad.encrypted, keeping its other top-level
// fields such as id, sender and time. Anything else passes through, at most gaining a thread
// relation from its encrypted form.
FeedEvent feedEventOf(const TimelineItem &item) {
  FeedEvent f;
  f.wasEncrypted = !item.encrypted.isEmpty() || eventType(item.event) == QLatin1String("m.room.encrypted");
  if (!item.decryptionFailure.isEmpty() && eventType(item.event) == QLatin1String("m.room.encrypted")) {
    f.decryptionFailed = true;
    f.failureReason = item.decryptionFailure;
    f.failureCode = item.decryptionFailureCode;
    QJsonObject e = item.event;
    // With the message type the failure is treated as an ordinary row: rowKindOf makes it a
    // bubble, where m.room.encrypted would fall under system rows.
    e.insert(QStringLiteral("type"), kMessage);
    QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.bad.encrypted")},
                        {QStringLiteral("body"), QStringLiteral("** Unable to decrypt: %1 **").arg(item.decryptionFailure)}};
    // The thread relation is readable without the keys: an unreadable thread reply stays in
    // its thread instead of surfacing in the main timeline.
    const QJsonObject rel = relatesTo(item.event);
    if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread"))
      content.insert(QStringLiteral("m.relates_to"), rel);
    e.insert(QStringLiteral("content"), content);
    f.event = e;
  } else {
    f.event = item.event;
    // Senders may leave the relation out of the encrypted payload: the clear one still files a
    // thread reply under its root.
    if (!item.encrypted.isEmpty() && !eventContent(item.event).contains(QLatin1String("m.relates_to"))) {
      const QJsonObject rel = relatesTo(item.encrypted);
      if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread")) {
        QJsonObject content = eventContent(item.event);
        content.insert(QStringLiteral("m.relates_to"), rel);
        f.event.insert(QStringLiteral("content"), content);
      }
    }
  }
  return f;
}

// Local echoes come after the whole timeline, so unsent messages end up as the newest rows. fold
// depends on this order, since later events override earlier ones.
std::vector<FeedEvent> feedEventsOf(const Room &room) {
  std::vector<FeedEvent> out;
  out.reserve(room.timeline().size() + size_t(room.localEchoes().size()));
  for (const TimelineItem &item : room.timeline())
    out.push_back(feedEventOf(item));
  for (const LocalEcho &echo : room.localEchoes()) {
    FeedEvent f;
    f.event = echo.event;
    f.txnId = echo.txnId;
    f.delivery = echo.state;
    out.push_back(f);
  }
  return out;
}

Feed processTimelineEvents(const std::vector<FeedEvent> &events, const TombstoneCheck &isTombstoned) {
  FeedBuilder b;
  b.reset(events, isTombstoned);
  return b.feed();
}

// Starts from empty state, so nothing from an earlier room or pass survives. The order of events
// must be the timeline's: the last edit and each voter's last response win.
void FeedBuilder::reset(const std::vector<FeedEvent> &events, const TombstoneCheck &isTombstoned) {
  *this = FeedBuilder{};
  // Pass 1: a redaction may arrive before its target (back-pagination), so collect them first.
  for (const FeedEvent &f : events)
    if (eventType(f.event) == QLatin1String("m.room.redaction")) {
      const QString target = redactsOf(f.event);
      if (!target.isEmpty())
        m_redacted.insert(target);
    }
  m_feed.messages.reserve(qsizetype(events.size()));
  m_rowSender.reserve(qsizetype(events.size()));
  // The result of fold is not needed here: in Full mode it skips the redaction branch, the one
  // place where it can answer false.
  for (const FeedEvent &f : events)
    fold(f, Mode::Full, isTombstoned, nullptr);
}

// Folds one event that comes after all those already folded. False means it could not be applied
// exactly and the feed needs a reset; the delta, when given, collects which rows were added,
// removed or have to be built again.
bool FeedBuilder::append(const FeedEvent &f, const TombstoneCheck &isTombstoned, FeedDelta *delta) {
  return fold(f, Mode::Live, isTombstoned, delta);
}

// Gives -1 when no row has this id, as for relations and thread replies.
qsizetype FeedBuilder::rowIndexOf(const QString &id) const {
  // Changes mostly concern recent rows: look from the end.
  for (qsizetype i = m_feed.messages.size() - 1; i >= 0; --i)
    if (eventId(m_feed.messages[i].event) == id)
      return i;
  return -1;
}

// Takes a row out but does not mark its id as redacted. Callers that want it gone for good add it
// to m_redacted themselves; replace relies on the difference when it folds the same id again right
// afterwards.
void FeedBuilder::removeRowAt(qsizetype i, FeedDelta *delta) {
  const QString id = eventId(m_feed.messages[i].event);
  m_feed.messages.removeAt(i);
  m_rowSender.remove(id);
  // Without its row, a replacement from another sender is no longer checked against it.
  const auto raw = m_rawEdits.constFind(id);
  // A full pass without this row would have accepted the edit unchecked, so the last raw edit is
  // put back to give the same feed as that pass.
  if (raw != m_rawEdits.constEnd())
    m_feed.edits.insert(id, *raw);
  if (delta) {
    // The row that moves up now has a different predecessor, which its group header and day
    // divider are computed from, so it is reported too. A removed row no longer counts as touched.
    delta->removed.insert(id);
    delta->touched.remove(id);
    if (i < m_feed.messages.size())
      delta->afterRemoved.insert(eventId(m_feed.messages[i].event));
  }
}

// Swaps in a new version of an event already folded, such as one decrypted later. True means the
// feed is up to date, also when nothing had to change; false asks for a reset. isLastFolded must
// be true only if no other event was folded after this one.
bool FeedBuilder::replace(const FeedEvent &f, bool isLastFolded, const TombstoneCheck &isTombstoned, FeedDelta *delta) {
  const QString id = eventId(f.event);
  if (id.isEmpty() || m_redacted.contains(id))
    return true; // already out of the feed
  // The old version already went into reactions, votes, edits or thread replies, and those cannot
  // simply be overwritten with the new one.
  if (m_relationIds.contains(id))
    return false;
  const qsizetype i = rowIndexOf(id);
  if (i < 0)
    return true; // never shown and no relation: nothing depends on it
  const QJsonObject &e = f.event;
  const QString type = eventType(e);
  const bool tombstoned = isTombstoned && isTombstoned(id);
  if (type == kPollEnd || eventType(m_feed.messages[i].event) == kPollEnd)
    return false; // it ends a poll: that is folded in order
  // Still a row, so it takes the old one's place and the order stays as it was. Calls are left out
  // because their summary was built from the invite's content as well.
  if (!tombstoned && isTimelineEvent(e) && type != QLatin1String("m.call.invite") &&
      eventType(m_feed.messages[i].event) != QLatin1String("m.call.invite")) {
    m_feed.messages[i] = f;
    if (delta)
      delta->replaced.insert(id);
    return true;
  }
  if (eventType(m_feed.messages[i].event) == QLatin1String("m.call.invite"))
    return false;
  if (tombstoned || isRedacted(e)) {
    // Remembering the id makes fold ignore the event if it arrives again.
    m_redacted.insert(id);
    removeRowAt(i, delta);
    return true;
  }
  // It turned into a relation (a decrypted reaction or edit): exact only when nothing was folded
  // after it, so that folding it now keeps the timeline order.
  if (!isLastFolded || i != m_feed.messages.size() - 1)
    return false;
  // The id stays out of m_redacted here, otherwise the fold below would drop the event at once.
  removeRowAt(i, delta);
  if (delta)
    delta->afterRemoved.clear();
  return fold(f, Mode::Live, isTombstoned, delta);
}

// Files one event by its type and relation, and only what no earlier branch claims becomes a row.
// The order matters: a thread relation is checked before edits, reactions, polls and calls, so a
// threaded event of those types leaves the main timeline too. State is keyed by target id and may
// be filled before the target itself is seen, as with an edit that comes ahead of its message.
bool FeedBuilder::fold(const FeedEvent &f, Mode mode, const TombstoneCheck &isTombstoned, FeedDelta *delta) {
  const QJsonObject &e = f.event;
  const QString id = eventId(e);
  if (m_redacted.contains(id) || (isTombstoned && !id.isEmpty() && isTombstoned(id)))
    return true;
  const QString type = eventType(e);
  const QJsonObject content = eventContent(e);
  const QJsonObject rel = content.value(QLatin1String("m.relates_to")).toObject();
  const QString sender = eventSender(e);
  if (type == QLatin1String("m.room.redaction")) {
    // In a full pass reset has already collected the redactions. Live, the target may have been
    // folded long ago and must be taken back out. Each false in this branch comes before any state
    // is altered, so a refused event leaves the feed as it was.
    if (mode == Mode::Live) {
      const QString target = redactsOf(e);
      if (!target.isEmpty() && !m_redacted.contains(target)) {
        if (m_relationIds.contains(target)) {
          // A single reaction taken back is undone exactly; other relations need a full pass.
          const auto r = m_reactionEvents.constFind(target);
          if (r == m_reactionEvents.constEnd())
            return false;
          const ReactionRef ref = *r;
          auto keys = m_feed.reactions.find(ref.target);
          if (keys == m_feed.reactions.end())
            return false;
          auto k = std::find_if(keys->begin(), keys->end(), [&](const ReactionKeyEntry &x) { return x.key == ref.key; });
          // Undone only when this sender is the key's sole one: a thumbs-up from A alone
          // disappears with its key, while one from A and B goes through a full pass.
          if (k == keys->end() || k->senders != QStringList{ref.sender})
            return false;
          for (auto it = m_reactionEvents.cbegin(); it != m_reactionEvents.cend(); ++it)
            if (it.key() != target && it->target == ref.target && it->key == ref.key)
              return false; // the same person reacted twice: order questions
          keys->erase(k);
          if (keys->isEmpty())
            m_feed.reactions.erase(keys);
          m_reactionEvents.remove(target);
          m_relationIds.remove(target);
          if (delta)
            delta->touched.insert(ref.target);
        } else {
          // The lookup in m_rowSender spares the linear search when the target was never a row.
          const qsizetype i = m_rowSender.contains(target) ? rowIndexOf(target) : -1;
          if (i >= 0 && (eventType(m_feed.messages[i].event) == QLatin1String("m.call.invite") ||
                         eventType(m_feed.messages[i].event) == kPollEnd))
            return false; // its call summary or poll state would have to be folded again without it
          if (i >= 0)
            removeRowAt(i, delta);
        }
        // Recorded even if the target is unknown, so that a target arriving after its redaction is
        // not shown.
        m_redacted.insert(target);
      }
    }
    return true;
  }
  if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread")) {
    // A thread reply is no row of the main timeline; its root counts it.
    const QString root = rel.value(QLatin1String("event_id")).toString();
    if (!root.isEmpty()) {
      m_relationIds.insert(id);
      QList<ThreadReplyRef> &replies = m_feed.threadReplies[root];
      // A local echo is filed under its transaction id with a leading "~", which keeps it apart
      // from replies filed under an event id. The check below keeps a reply delivered twice from
      // being counted twice.
      const QString key = f.txnId.isEmpty() ? id : QStringLiteral("~") + f.txnId;
      if (std::none_of(replies.cbegin(), replies.cend(), [&](const ThreadReplyRef &r) { return r.eventId == key; }))
        replies.append({key, qint64(e.value(QLatin1String("origin_server_ts")).toDouble())});
      if (delta)
        delta->touched.insert(root);
    }
    return true;
  }
  if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace")) {
    const QString target = rel.value(QLatin1String("event_id")).toString();
    if (!target.isEmpty()) {
      m_relationIds.insert(id);
      // The raw edit and its sender are kept even when the edit is not shown. The sender is
      // compared again once the target's row arrives, and removeRowAt needs the raw edit when that
      // row goes.
      m_rawEdits.insert(target, e);
      m_editSender.insert(target, sender);
      // Replacements from anyone but the original sender are ignored.
      const auto s = m_rowSender.constFind(target);
      if (s != m_rowSender.constEnd() && *s != sender)
        m_feed.edits.remove(target);
      else
        m_feed.edits.insert(target, e);
      if (delta)
        delta->touched.insert(target);
    }
    return true;
  }
  if (type == QLatin1String("m.reaction")) {
    const QString target = rel.value(QLatin1String("event_id")).toString();
    const QString key = rel.value(QLatin1String("key")).toString();
    if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.annotation") && !target.isEmpty() &&
        !key.isEmpty() && !sender.isEmpty()) {
      m_relationIds.insert(id);
      // Each reaction event is remembered by its own id, because a later redaction names that id
      // and not the message or key. Senders are listed once per key, however many events they
      // sent.
      m_reactionEvents.insert(id, ReactionRef{target, key, sender});
      QList<ReactionKeyEntry> &keys = m_feed.reactions[target];
      auto it = std::find_if(keys.begin(), keys.end(), [&](const ReactionKeyEntry &k) { return k.key == key; });
      if (it == keys.end())
        keys.append(ReactionKeyEntry{key, {sender}});
      else if (!it->senders.contains(sender))
        it->senders.append(sender);
      if (delta)
        delta->touched.insert(target);
    }
    return true;
  }
  if (type == kPollResponse) {
    const QString poll = rel.value(QLatin1String("event_id")).toString();
    const QJsonValue answers = content.value(kPollResponse).toObject().value(QLatin1String("answers"));
    if (!poll.isEmpty() && answers.isArray() && !sender.isEmpty()) {
      m_relationIds.insert(id);
      // Once its creator has ended the poll (earlier in the timeline), a response changes nothing.
      const auto creator = m_rowSender.constFind(poll);
      if (creator != m_rowSender.constEnd() && m_feed.pollEnds.value(poll).contains(*creator))
        return true;
      QHash<QString, QSet<QString>> &votes = m_feed.pollVotes[poll];
      // A new response replaces the sender's earlier one. Someone who chose "a" and then "b" is
      // removed from "a" and added to "b"; an empty answer list just withdraws the vote.
      for (auto it = votes.begin(); it != votes.end(); ++it)
        it->remove(sender);
      for (const QJsonValue &a : answers.toArray())
        if (a.isString())
          votes[a.toString()].insert(sender);
      if (delta)
        delta->touched.insert(poll);
    }
    return true;
  }
  const bool isInvite = type == QLatin1String("m.call.invite");
  if (type.startsWith(QLatin1String("m.call."))) {
    const QString callId = content.value(QLatin1String("call_id")).toString();
    if (!callId.isEmpty()) {
      // The summary is created by whichever event of the call comes first, so an answer or hangup
      // seen before the invite is not lost.
      CallSummary &s = m_feed.calls[callId];
      const qint64 ts = originServerTs(e);
      if (isInvite) {
        s.isVideo = content.value(QLatin1String("offer")).toObject().value(QLatin1String("sdp")).toString().contains(QLatin1String("m=video"));
      } else if (type == QLatin1String("m.call.answer")) {
        // The first answer sets the time and later ones leave it alone, while each hangup or
        // rejection moves the end time.
        if (!s.answeredTs)
          s.answeredTs = ts;
      } else if (type == QLatin1String("m.call.hangup")) {
        s.endedTs = ts;
        const QJsonValue reason = content.value(QLatin1String("reason"));
        if (reason.isString())
          s.hangupReason = reason.toString();
      } else if (type == QLatin1String("m.call.reject")) {
        s.rejected = true;
        s.endedTs = ts;
      }
      if (!isInvite)
        m_relationIds.insert(id);
      // The invite's row shows the summary: find it (rows are few per call).
      if (delta && !isInvite)
        for (qsizetype i = m_feed.messages.size() - 1; i >= 0; --i) {
          const QJsonObject &m = m_feed.messages[i].event;
          if (eventType(m) == QLatin1String("m.call.invite") &&
              eventContent(m).value(QLatin1String("call_id")).toString() == callId) {
            delta->touched.insert(eventId(m));
            break;
          }
        }
    }
    // The invite goes on to become the row that carries the summary.
    if (!isInvite)
      return true;
  }
  // isTimelineEvent, with the values already read.
  if (isRedacted(e) || !timelineEventTypes().contains(type))
    return true;
  if (type == kPollEnd && rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.reference")) {
    const QString poll = rel.value(QLatin1String("event_id")).toString();
    if (!poll.isEmpty() && !sender.isEmpty()) {
      // Ends are stored for any sender; the response branch above honours only one from the poll's
      // creator. The event also continues below and becomes a row itself.
      m_feed.pollEnds[poll].insert(sender);
      if (delta)
        delta->touched.insert(poll);
    }
  }
  if (type == kMessage && content.value(QLatin1String("msgtype")).toString().isEmpty() &&
      content.value(QLatin1String("body")).toString().isEmpty())
    return true; // the server empties redacted messages in history answers without marking them
  m_feed.messages.append(f);
  m_rowSender.insert(id, sender);
  // An edit folded before its target could not be checked against the target's sender. That sender
  // is known now, so an edit by someone else is dropped.
  const auto es = m_editSender.constFind(id);
  if (es != m_editSender.constEnd() && *es != sender)
    m_feed.edits.remove(id);
  if (delta)
    ++delta->appended;
  return true;
}

// Ignores case and looks at each event's own body, not at the edits kept beside it. A blank query
// returns the whole list; events without a text body match no other query.
QList<FeedEvent> filterMessages(const QList<FeedEvent> &messages, const QString &query) {
  if (query.trimmed().isEmpty())
    return messages;
  const QString q = query.toLower();
  QList<FeedEvent> out;
  for (const FeedEvent &f : messages) {
    const QJsonValue body = eventContent(f.event).value(QLatin1String("body"));
    if (body.isString() && body.toString().toLower().contains(q))
      out.append(f);
  }
  return out;
}

bool isDecryptionError(const FeedEvent &f) {
  if (f.decryptionFailed)
    return true;
  const QJsonObject c = eventContent(f.event);
  if (c.value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted"))
    return true;
  const QJsonValue body = c.value(QLatin1String("body"));
  return body.isString() && body.toString().contains(QLatin1String("Unable to decrypt"));
}

// An unencrypted room is answered without scanning its messages.
bool hasDecryptionErrors(const Room &room, const QList<FeedEvent> &messages) {
  if (!room.isEncrypted() || messages.isEmpty())
    return false;
  return std::any_of(messages.begin(), messages.end(), isDecryptionError);
}

bool isProductNotice(const QJsonObject &event) {
  if (eventType(event) != kMessage)
    return false;
  const QJsonObject c = eventContent(event);
  return c.value(QLatin1String("msgtype")).toString() == QLatin1String("m.notice") &&
         (c.contains(QLatin1String("halvion.delete_all_notice")) || c.contains(QLatin1String("halvion.auto_delete_notice")));
}

// The order of the tests decides: a verification request is also an m.room.message and would end
// up as a bubble if it were not caught first. Product notices are messages too, but are shown as
// system rows.
RowKind rowKindOf(const FeedEvent &f) {
  const QString type = eventType(f.event);
  if (type == kMessage &&
      eventContent(f.event).value(QLatin1String("msgtype")).toString() == QLatin1String("m.key.verification.request"))
    return RowKind::Verification;
  if (type == QLatin1String("m.call.invite"))
    return RowKind::Call;
  if (isProductNotice(f.event) || (type != kMessage && type != kPollStart))
    return RowKind::System;
  return RowKind::Bubble;
}

// A row starts a new group after a system or call event, after another sender, or when more than
// GROUP_WINDOW_MS has passed; a gap of exactly that length still belongs to the group. The
// overload further down applies the same rules to values already read, so the two must change
// together.
bool showsGroupHeader(const QJsonObject *previous, const QJsonObject &current) {
  if (!previous)
    return true;
  const QString pt = eventType(*previous);
  if (pt != kMessage && pt != kPollStart)
    return true;
  if (eventSender(*previous) != eventSender(current))
    return true;
  return originServerTs(current) - originServerTs(*previous) > GROUP_WINDOW_MS;
}

namespace {
// Local calendar day of a time. Local-time conversion asks the C library, which checks the zone
// file each call; a row pass makes thousands, so days are remembered per quarter hour (zone
// changes fall on quarter hours).
qint64 localDay(qint64 ts) {
  constexpr qint64 bucketMs = 15 * 60 * 1000;
  thread_local QHash<qint64, qint64> cache;
  // Division in C++ rounds towards zero, so times before 1970 are shifted to round down: -1 gives
  // bucket -1, not 0. A time of 1,000,000 falls in bucket 1, which starts at 900,000.
  const qint64 bucket = ts >= 0 ? ts / bucketMs : (ts - bucketMs + 1) / bucketMs;
  const auto it = cache.constFind(bucket);
  if (it != cache.constEnd())
    return *it;
  // Bounds the memory; days dropped here are simply computed again.
  if (cache.size() > 100000)
    cache.clear();
  // The day of the bucket's start holds for the whole bucket, since local midnight falls on its
  // edge. The cache belongs to one thread, so it needs no lock.
  const qint64 day = QDateTime::fromMSecsSinceEpoch(bucket * bucketMs).date().toJulianDay();
  cache.insert(bucket, day);
  return day;
}
} // namespace

bool showsGroupHeader(const QString &pt, const QString &prevSender, qint64 prevTs, const QString &sender, qint64 ts) {
  if (pt != kMessage && pt != kPollStart)
    return true;
  return prevSender != sender || ts - prevTs > GROUP_WINDOW_MS;
}

// A missing time reads as 0 and gives no divider, rather than one for 1970.
bool showsDayDivider(qint64 a, qint64 b) { return a > 0 && b > 0 && localDay(a) != localDay(b); }

bool showsDayDivider(const QJsonObject *previous, const QJsonObject &current) {
  if (!previous)
    return false;
  const qint64 a = originServerTs(*previous), b = originServerTs(current);
  if (a <= 0 || b <= 0)
    return false;
  return localDay(a) != localDay(b);
}

// Compares local calendar days, not hours passed: a message from 23:50 read at 00:10 is already
// "Yesterday".
QString dayLabel(qint64 ts, qint64 nowMs) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(ts).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  if (day == today)
    return i18n::t(QStringLiteral("timeline.today"), "Today");
  if (day == today.addDays(-1))
    return i18n::t(QStringLiteral("timeline.yesterday"), "Yesterday");
  return QLocale(i18n::language()).toString(day, QStringLiteral("d MMMM"));
}

// Local midnight seven calendar days back, so 15 March at 18:00 gives 8 March at 00:00. Counting
// in days instead of milliseconds keeps it at midnight when the clocks changed in between.
qint64 lastWeekTarget(qint64 nowMs) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  return QDateTime(today.addDays(-7), QTime(0, 0)).toMSecsSinceEpoch();
}

// First day of the previous month at local midnight. addMonths shortens the day where needed, so
// 31 March becomes the last of February and then 1 February; 10 January leads to 1 December of the
// year before.
qint64 lastMonthTarget(qint64 nowMs) {
  const QDate m = QDateTime::fromMSecsSinceEpoch(nowMs).date().addMonths(-1);
  return QDateTime(QDate(m.year(), m.month(), 1), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace hv::timeline
