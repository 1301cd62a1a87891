#include "features/timeline/feed.h"

#include "core/i18n.h"
#include "matrix/events.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

namespace hv::timeline {

using namespace matrix;

namespace {
const QString kMessage = QStringLiteral("m.room.message");
const QString kPollStart = QStringLiteral("org.matrix.msc3381.poll.start");
const QString kPollResponse = QStringLiteral("org.matrix.msc3381.poll.response");

QJsonObject relatesTo(const QJsonObject &event) {
  return eventContent(event).value(QLatin1String("m.relates_to")).toObject();
}
} // namespace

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

bool isReplacementEvent(const QJsonObject &event) {
  return relatesTo(event).value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace");
}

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

FeedEvent feedEventOf(const TimelineItem &item) {
  FeedEvent f;
  f.wasEncrypted = !item.encrypted.isEmpty() || eventType(item.event) == QLatin1String("m.room.encrypted");
  if (!item.decryptionFailure.isEmpty() && eventType(item.event) == QLatin1String("m.room.encrypted")) {
    f.decryptionFailed = true;
    f.failureReason = item.decryptionFailure;
    QJsonObject e = item.event;
    e.insert(QStringLiteral("type"), kMessage);
    e.insert(QStringLiteral("content"),
             QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.bad.encrypted")},
                         {QStringLiteral("body"), QStringLiteral("** Unable to decrypt: %1 **").arg(item.decryptionFailure)}});
    f.event = e;
  } else {
    f.event = item.event;
  }
  return f;
}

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
  Feed feed;
  // Pass 1: a redaction may arrive before its target (back-pagination), so collect them first.
  QSet<QString> redacted;
  for (const FeedEvent &f : events)
    if (eventType(f.event) == QLatin1String("m.room.redaction")) {
      const QString target = redactsOf(f.event);
      if (!target.isEmpty())
        redacted.insert(target);
    }

  QHash<QString, QString> editSender; // edited ID -> sender of the replacement
  QHash<QString, QString> senderOf;   // row ID -> sender
  for (const FeedEvent &f : events) {
    const QJsonObject &e = f.event;
    const QString id = eventId(e);
    if (redacted.contains(id) || (isTombstoned && !id.isEmpty() && isTombstoned(id)))
      continue;
    const QString type = eventType(e);
    const QString sender = eventSender(e);
    if (isReplacementEvent(e)) {
      const QString target = relatesTo(e).value(QLatin1String("event_id")).toString();
      if (!target.isEmpty()) {
        feed.edits.insert(target, e);
        editSender.insert(target, sender);
      }
      continue;
    }
    if (type == QLatin1String("m.reaction")) {
      const QJsonObject rel = relatesTo(e);
      const QString target = rel.value(QLatin1String("event_id")).toString();
      const QString key = rel.value(QLatin1String("key")).toString();
      if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.annotation") && !target.isEmpty() &&
          !key.isEmpty() && !sender.isEmpty()) {
        QList<ReactionKeyEntry> &keys = feed.reactions[target];
        auto it = std::find_if(keys.begin(), keys.end(), [&](const ReactionKeyEntry &k) { return k.key == key; });
        if (it == keys.end())
          keys.append(ReactionKeyEntry{key, {sender}});
        else if (!it->senders.contains(sender))
          it->senders.append(sender);
      }
      continue;
    }
    if (type == kPollResponse) {
      const QString poll = relatesTo(e).value(QLatin1String("event_id")).toString();
      const QJsonValue answers = eventContent(e).value(kPollResponse).toObject().value(QLatin1String("answers"));
      if (!poll.isEmpty() && answers.isArray() && !sender.isEmpty()) {
        QHash<QString, QSet<QString>> &votes = feed.pollVotes[poll];
        for (auto it = votes.begin(); it != votes.end(); ++it)
          it->remove(sender);
        for (const QJsonValue &a : answers.toArray())
          if (a.isString())
            votes[a.toString()].insert(sender);
      }
      continue;
    }
    if (type.startsWith(QLatin1String("m.call."))) {
      const QJsonObject c = eventContent(e);
      const QString callId = c.value(QLatin1String("call_id")).toString();
      if (!callId.isEmpty()) {
        CallSummary &s = feed.calls[callId];
        const qint64 ts = originServerTs(e);
        if (type == QLatin1String("m.call.invite")) {
          s.isVideo = c.value(QLatin1String("offer")).toObject().value(QLatin1String("sdp")).toString().contains(QLatin1String("m=video"));
        } else if (type == QLatin1String("m.call.answer")) {
          if (!s.answeredTs)
            s.answeredTs = ts;
        } else if (type == QLatin1String("m.call.hangup")) {
          s.endedTs = ts;
          const QJsonValue reason = c.value(QLatin1String("reason"));
          if (reason.isString())
            s.hangupReason = reason.toString();
        } else if (type == QLatin1String("m.call.reject")) {
          s.rejected = true;
          s.endedTs = ts;
        }
      }
      if (type != QLatin1String("m.call.invite"))
        continue;
    }
    if (isTimelineEvent(e)) {
      feed.messages.append(f);
      senderOf.insert(id, sender);
    }
  }
  // Replacements from anyone but the original sender are ignored.
  for (auto it = feed.edits.begin(); it != feed.edits.end();) {
    const auto s = senderOf.constFind(it.key());
    if (s != senderOf.constEnd() && *s != editSender.value(it.key()))
      it = feed.edits.erase(it);
    else
      ++it;
  }
  return feed;
}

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

bool hasDecryptionErrors(const Room &room, const QList<FeedEvent> &messages) {
  if (!room.isEncrypted() || messages.isEmpty())
    return false;
  for (const FeedEvent &f : messages) {
    const QJsonObject c = eventContent(f.event);
    if (f.decryptionFailed || c.value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted"))
      return true;
    const QJsonValue body = c.value(QLatin1String("body"));
    if (body.isString() && body.toString().contains(QLatin1String("Unable to decrypt")))
      return true;
  }
  return false;
}

bool isProductNotice(const QJsonObject &event) {
  if (eventType(event) != kMessage)
    return false;
  const QJsonObject c = eventContent(event);
  return c.value(QLatin1String("msgtype")).toString() == QLatin1String("m.notice") &&
         (c.contains(QLatin1String("halvion.delete_all_notice")) || c.contains(QLatin1String("halvion.auto_delete_notice")));
}

RowKind rowKindOf(const FeedEvent &f) {
  const QString type = eventType(f.event);
  if (type == kMessage &&
      eventContent(f.event).value(QLatin1String("msgtype")).toString() == QLatin1String("m.key.verification.request"))
    return RowKind::None;
  if (type == QLatin1String("m.call.invite"))
    return RowKind::Call;
  if (isProductNotice(f.event) || (type != kMessage && type != kPollStart))
    return RowKind::System;
  return RowKind::Bubble;
}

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
  const qint64 bucket = ts >= 0 ? ts / bucketMs : (ts - bucketMs + 1) / bucketMs;
  const auto it = cache.constFind(bucket);
  if (it != cache.constEnd())
    return *it;
  if (cache.size() > 100000)
    cache.clear();
  const qint64 day = QDateTime::fromMSecsSinceEpoch(bucket * bucketMs).date().toJulianDay();
  cache.insert(bucket, day);
  return day;
}
} // namespace

bool showsDayDivider(const QJsonObject *previous, const QJsonObject &current) {
  if (!previous)
    return false;
  const qint64 a = originServerTs(*previous), b = originServerTs(current);
  if (a <= 0 || b <= 0)
    return false;
  return localDay(a) != localDay(b);
}

QString dayLabel(qint64 ts, qint64 nowMs) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(ts).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  if (day == today)
    return i18n::t(QStringLiteral("timeline.today"), "Today");
  if (day == today.addDays(-1))
    return i18n::t(QStringLiteral("timeline.yesterday"), "Yesterday");
  return QLocale(i18n::language()).toString(day, QStringLiteral("d MMMM"));
}

qint64 lastWeekTarget(qint64 nowMs) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  return QDateTime(today.addDays(-7), QTime(0, 0)).toMSecsSinceEpoch();
}

qint64 lastMonthTarget(qint64 nowMs) {
  const QDate m = QDateTime::fromMSecsSinceEpoch(nowMs).date().addMonths(-1);
  return QDateTime(QDate(m.year(), m.month(), 1), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace hv::timeline
