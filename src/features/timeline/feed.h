// The open room's message feed, derived from the client's timeline window: the rows to show
// (oldest first) and four side tables that fold relations into their targets. A full pass runs
// on open, after history pages and resets; live events are folded onto the last result
// (`FeedBuilder`), which gives the same feed as a full pass over the longer window. Whatever
// cannot be folded exactly (a redaction of an already folded relation) asks for a full pass.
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
  QString failureCode; // the encryption module's code ("missing_room_key", ...)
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

// A thread reply as the reply count needs it.
struct ThreadReplyRef {
  QString eventId;
  qint64 ts = 0; // origin_server_ts
};
// The thread root of a thread reply (`m.relates_to` of `rel_type` `m.thread`, readable also on an
// event still encrypted), else "".
QString threadRootOf(const QJsonObject &event);
// The reply count of the thread `root` starts. The server's summary on the root
// (`unsigned.m.relations.m.thread`) counts the replies up to its `latest_event` as of when the
// root was served; the known replies that are newer are added. Without a summary: the known ones.
int threadReplyCount(const QJsonObject &root, const QList<ThreadReplyRef> &known);

struct Feed {
  QList<FeedEvent> messages;
  ReactionsMap reactions;
  EditsMap edits;
  PollVotesMap pollVotes;
  CallsMap calls;
  // poll start ID -> senders of its poll end events (the poll counts as ended when its own
  // sender is among them)
  QHash<QString, QSet<QString>> pollEnds;
  // thread root ID -> its replies in the window, arrival order (thread replies are no rows of
  // the main timeline; the root shows their count)
  QHash<QString, QList<ThreadReplyRef>> threadReplies;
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

// What one incremental step changed, for the rows.
struct FeedDelta {
  QSet<QString> touched;      // rows whose side-table entries changed
  QSet<QString> removed;      // rows that are gone (redacted)
  QSet<QString> afterRemoved; // rows that now follow a removed row (header and divider)
  QSet<QString> replaced;     // rows whose event changed in place (decrypted)
  int appended = 0;           // rows added at the end of `messages`
};

// The two passes as a state that can take more events. `reset` is the full derivation;
// `append` folds an event that follows everything folded so far; `replace` takes a changed
// version of a folded event (decryption, redaction applied by the library). Both answer false
// when only a full pass gives the exact result; the builder must then be reset.
class FeedBuilder {
public:
  void reset(const std::vector<FeedEvent> &events, const TombstoneCheck &isTombstoned = {});
  bool append(const FeedEvent &f, const TombstoneCheck &isTombstoned, FeedDelta *delta);
  bool replace(const FeedEvent &f, bool isLastFolded, const TombstoneCheck &isTombstoned, FeedDelta *delta);
  const Feed &feed() const { return m_feed; }

private:
  enum class Mode { Full, Live };
  bool fold(const FeedEvent &f, Mode mode, const TombstoneCheck &isTombstoned, FeedDelta *delta);
  void removeRowAt(qsizetype index, FeedDelta *delta);
  qsizetype rowIndexOf(const QString &eventId) const;

  Feed m_feed;
  QSet<QString> m_redacted;
  QHash<QString, QJsonObject> m_rawEdits; // edited ID -> latest replacement, before the sender check
  QHash<QString, QString> m_editSender;   // edited ID -> sender of that replacement
  QHash<QString, QString> m_rowSender;    // row ID -> sender
  QSet<QString> m_relationIds;            // folded events that are no rows (reactions, edits, ...)
  struct ReactionRef {
    QString target, key, sender;
  };
  QHash<QString, ReactionRef> m_reactionEvents; // reaction event ID -> what it added
};

// In-room search over the loaded rows: a blank query keeps everything; otherwise only events
// whose body contains the query (case-insensitive, as typed) pass.
QList<FeedEvent> filterMessages(const QList<FeedEvent> &messages, const QString &query);

// A room with encryption state and a shown row that failed to decrypt.
bool hasDecryptionErrors(const matrix::Room &room, const QList<FeedEvent> &messages);
bool isDecryptionError(const FeedEvent &f);

// What a row of the list is.
// Verification: the card of an in-room verification request.
enum class RowKind { None, Bubble, System, Call, Verification };
RowKind rowKindOf(const FeedEvent &e);
bool isProductNotice(const QJsonObject &event);

// Group header: no previous row, the previous row is no message or poll, another sender, or more
// than 60 s between them.
bool showsGroupHeader(const QJsonObject *previous, const QJsonObject &current);
inline constexpr qint64 GROUP_WINDOW_MS = 60000;
// Day divider: a previous row exists, both times are positive, and they fall on different local days.
bool showsDayDivider(const QJsonObject *previous, const QJsonObject &current);
// The same from values already read (a full row pass reads each event once).
bool showsGroupHeader(const QString &prevType, const QString &prevSender, qint64 prevTs, const QString &sender, qint64 ts);
bool showsDayDivider(qint64 prevTs, qint64 ts);
// "Today", "Yesterday" or day and full month name ("31 July"), for local calendar days.
QString dayLabel(qint64 ts, qint64 nowMs);

// Local midnight targets of the jump-to-date form.
qint64 lastWeekTarget(qint64 nowMs);
qint64 lastMonthTarget(qint64 nowMs);

} // namespace hv::timeline
