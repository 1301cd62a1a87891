// The open room's message feed, derived in full from the client's timeline window: the rows
// to show (oldest first) and four side tables that fold relations into their targets.
// Re-deriving everything on each change is deliberate: the window is small (the last sync plus
// pages of 100), and a full pass cannot drift the way incremental patches can.
#pragma once

#include "matrix/room.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace hv::timeline {

// One event of the window as the feed sees it.
struct FeedEvent {
  QJsonObject event;        // as shown: the clear event when decryption worked
  bool wasEncrypted = false; // arrived as m.room.encrypted
  bool decryptionFailed = false;
  QString failureReason;
  // Local echoes (not yet confirmed by the server).
  QString txnId;
  matrix::DeliveryState delivery = matrix::DeliveryState::None;
};

struct ReactionKeyEntry {
  QString key;
  QStringList senders; // each sender once, in arrival order
  bool operator==(const ReactionKeyEntry &) const = default;
};
// target event ID -> reaction keys in the order first seen
using ReactionsMap = QHash<QString, QList<ReactionKeyEntry>>;
// edited event ID -> its latest replacement event
using EditsMap = QHash<QString, QJsonObject>;
// poll start ID -> answer ID -> voters
using PollVotesMap = QHash<QString, QHash<QString, QSet<QString>>>;

struct CallSummary {
  bool isVideo = false;
  std::optional<qint64> answeredTs;
  std::optional<qint64> endedTs;
  std::optional<QString> hangupReason;
  bool rejected = false;
  bool operator==(const CallSummary &) const = default;
};
using CallsMap = QHash<QString, CallSummary>;

struct Feed {
  QList<FeedEvent> messages;
  ReactionsMap reactions;
  EditsMap edits;
  PollVotesMap pollVotes;
  CallsMap calls;
};

// The event types that may become rows.
const QSet<QString> &timelineEventTypes();
bool isReplacementEvent(const QJsonObject &event);
bool isTimelineEvent(const QJsonObject &event);

using TombstoneCheck = std::function<bool(const QString &eventId)>;

// The window of a room (timeline, then unconfirmed local echoes) as feed events. A failed
// decryption becomes an m.room.message of msgtype m.bad.encrypted, as the rows expect.
std::vector<FeedEvent> feedEventsOf(const matrix::Room &room);
FeedEvent feedEventOf(const matrix::TimelineItem &item);

// The two-pass derivation. A replacement only counts when its sender is the sender of the event
// it edits: nobody may rewrite another person's message.
Feed processTimelineEvents(const std::vector<FeedEvent> &events, const TombstoneCheck &isTombstoned = {});

// In-room search over the loaded rows: a blank query keeps everything; otherwise only events
// whose body contains the query (case-insensitive, as typed) pass.
QList<FeedEvent> filterMessages(const QList<FeedEvent> &messages, const QString &query);

// A room with encryption state and a shown row that failed to decrypt.
bool hasDecryptionErrors(const matrix::Room &room, const QList<FeedEvent> &messages);

// What a row of the list is.
enum class RowKind { None, Bubble, System, Call };
RowKind rowKindOf(const FeedEvent &e);
bool isProductNotice(const QJsonObject &event);

// Group header: no previous row, the previous row is no message or poll, another sender, or more
// than 60 s between them.
bool showsGroupHeader(const QJsonObject *previous, const QJsonObject &current);
inline constexpr qint64 GROUP_WINDOW_MS = 60000;
// Day divider: a previous row exists, both times are positive, and they fall on different local days.
bool showsDayDivider(const QJsonObject *previous, const QJsonObject &current);
// "Today", "Yesterday" or day and full month name ("31 July"), for local calendar days.
QString dayLabel(qint64 ts, qint64 nowMs);

// Local midnight targets of the jump-to-date form.
qint64 lastWeekTarget(qint64 nowMs);
qint64 lastMonthTarget(qint64 nowMs);

} // namespace hv::timeline
