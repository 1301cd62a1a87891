/*
 * Keeps the rows of one room's conversation in step with the client's timeline and turns each row
 * into display content. Client changes, room switches and search edits lead to derive, which first
 * tries to patch the rows from the changed events and rebuilds the whole list when that fails. The
 * model receives the rows and calls back into buildRow for their content. A generation counter,
 * raised when a room is opened, lets late asynchronous answers see that they belong to an earlier
 * one. Receipts, reactions, votes and jumps work on the same client, room ID and feed.
 */
#include "features/timeline/room_timeline.h"

#include "core/display_text.h"
#include "core/i18n.h"
#include "features/actions/action_rules.h"
#include "features/media/media_url.h"
#include "core/logger.h"
#include "features/direct/dm_room_map.h"
#include "features/media/media_url.h"
#include "features/richtext/formatted_body.h"
#include "features/richtext/text_utils.h"
#include "features/timeline/emotions.h"
#include "features/timeline/row_content.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "session/client/client_lifecycle.h"
#include "session/client/decrypt_helpers.h"

#include <QDateTime>

namespace hv::timeline {

using namespace matrix;

namespace {
const auto &log() {
  static const auto l = hv::log::createLogger(QStringLiteral("useRoomMessages"));
  return l;
}
} // namespace

RoomTimeline::RoomTimeline(QObject *parent)
    : QObject(parent), m_model(new TimelineModel(this)),
      // The account's remembered redactions (own deletions and recovered ones) stay hidden even
      // when a homeserver hands the event back.
      m_tombstoned([](const QString &id) { return client::isEventTombstoned(id); }),
      m_bodies(new BodyParser(this)) {
  // The model asks for content through this callback, so a single row can be rebuilt without
  // another derive.
  m_model->setBuilder([this](const RowInput &r) { return buildRow(r); });
  // Waiting rows are grouped by their HTML, so one finished parse refreshes each row that has this
  // same body. take() also drops the entry, and the rebuild goes through the parser's lookup
  // again.
  connect(m_bodies, &BodyParser::parsed, this, [this](const QString &html) {
    for (const QString &id : m_waitingRows.take(html))
      m_model->rebuildContent(id);
  });
  // Starting a running timer restarts it, so the receipt goes out RECEIPT_DEBOUNCE_MS after the
  // last event of a burst, not after the first.
  m_receiptTimer.setSingleShot(true);
  m_receiptTimer.setInterval(RECEIPT_DEBOUNCE_MS);
  connect(&m_receiptTimer, &QTimer::timeout, this, &RoomTimeline::sendReadReceipt);
  m_highlightTimer.setSingleShot(true);
  m_highlightTimer.setInterval(2000);
  connect(&m_highlightTimer, &QTimer::timeout, this, [this] { m_model->setHighlighted({}); });
}

RoomTimeline::~RoomTimeline() = default;


// The loaded marks describe the old client's timelines, so they are cleared before openRoom uses
// them to decide whether to fetch history.
void RoomTimeline::setClient(Client *c) {
  if (m_client == c)
    return;
  m_client = c;
  m_loaded.clear();
  connectClient();
  emit clientChanged();
  openRoom();
}

// The signal goes out before openRoom, so its handlers see the new room ID while the model still
// holds the previous rows.
void RoomTimeline::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  openRoom();
}

// A new query changes which rows are shown anywhere in the list, which a patch from changed events
// cannot express, so the next pass is forced to be a full one. The search covers events already
// loaded; nothing is fetched here.
void RoomTimeline::setSearchQuery(const QString &q) {
  if (m_query == q)
    return;
  m_query = q;
  emit searchQueryChanged();
  invalidateFeed();
  derive();
}

// No receipt is sent here; the choice applies from the next one. The receipt type is part of
// m_lastReceipt, so the same event can then be sent once more under the other type.
void RoomTimeline::setShowReadReceipts(bool on) {
  if (m_showReadReceipts == on)
    return;
  m_showReadReceipts = on;
  emit showReadReceiptsChanged();
}

QString RoomTimeline::ownUserId() const { return m_client ? m_client->userId() : QString(); }

// Also false when there is no client or room, so false alone does not prove that older history
// exists.
bool RoomTimeline::reachedStart() const {
  const Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  return r && r->reachedCreation();
}

// Runs after m_client has changed. The stored handles still cut the old client's connection, so
// its later changes no longer reach applyChanges.
void RoomTimeline::connectClient() {
  for (const auto &c : m_connections)
    disconnect(c);
  m_connections.clear();
  if (!m_client)
    return;
  m_connections << connect(m_client.data(), &Client::changesApplied, this, &RoomTimeline::applyChanges);
}

// Sorts one batch of changes by the work it needs: a reset or an accepted invite fetches a page of
// history, new events and echoes go through onLiveEvent, and changes in place are noted for a
// queued derive. A batch that does not concern the open room is ignored.
void RoomTimeline::applyChanges(const ChangeSet &cs) {
  const RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
  if (!rc)
    return;
  // After a reset the folded part no longer describes the timeline, so the rows are rebuilt at
  // once and derived again when the fetched page has arrived.
  if (rc->timelineReset) {
    invalidateFeed();
    derive();
    paginate(HISTORY_PAGE, [this](bool, int) { derive(); });
  }
  // An invite was accepted: what was loaded before the join does not count as history. The mark is
  // taken away and set again when the page request has ended.
  if (rc->membership && *rc->membership == QLatin1String("join") && rc->previousMembership == QLatin1String("invite")) {
    const QString roomId = m_roomId;
    m_loaded.remove(roomId);
    derive();
    paginate(HISTORY_PAGE, [this, roomId](bool, int) {
      m_loaded.insert(roomId);
      derive();
    });
  }
  // Pages of history are derived once when the page completes.
  if (!rc->newEvents.isEmpty() || !rc->addedEchoes.isEmpty())
    onLiveEvent();
  // IDs are enough here, because deriveLive looks up the current form of each event. They gather
  // until the next pass, so several batches can be served by one.
  for (const QStringList *ids : {&rc->changedEvents, &rc->redacted})
    for (const QString &id : *ids)
      m_dirty.insert(id);
  // Receipts and echoes leave no ID in m_dirty. deriveLive finds receipt changes by comparing
  // reader maps and folds the echoes anew each time.
  if (!rc->changedEvents.isEmpty() || !rc->redacted.isEmpty() || !rc->echoes.isEmpty() ||
      !rc->confirmedSends.isEmpty() || !rc->receipts.isEmpty() || rc->roomChanged)
    scheduleDerive();
}

// Shows what the client already holds, then fetches a page if the room is not marked as loaded and
// derives again when it arrives. Without a client or a known room it stops once the view is
// emptied.
void RoomTimeline::openRoom() {
  ++m_generation; // answers for the previous room are dropped
  m_receiptTimer.stop();
  m_retrying = false;
  m_lastReceipt.clear();
  // Requests of the previous room return early in paginate and no longer count this down, so it is
  // set to zero here; otherwise loading would never appear to end.
  if (m_paginating) {
    m_paginating = 0;
    emit loadingHistoryChanged();
  }
  m_model->setHighlighted({});
  m_model->clear();
  invalidateFeed();
  derive();
  if (!m_client || m_roomId.isEmpty() || !m_client->room(m_roomId))
    return;
  const QString roomId = m_roomId;
  if (!m_loaded.contains(roomId)) {
    paginate(HISTORY_PAGE, [this, roomId](bool, int) {
      // A room opened before the first sync paginates against nothing: leave it unmarked so
      // the next live event tries again.
      const Room *r = m_client ? m_client->room(roomId) : nullptr;
      // With 3 events the room counts as loaded; with 2 it stays unmarked, and onLiveEvent asks
      // for a page again.
      if (r && r->timeline().size() > 2)
        m_loaded.insert(roomId);
      derive();
    });
  }
  sendReadReceipt();
}

// m_retrying keeps a burst of events from starting one page request each. The room is marked once
// that request ends, whatever it returned, so a short room does not ask again with each new event.
void RoomTimeline::onLiveEvent() {
  scheduleDerive();
  m_receiptTimer.start(); // one receipt per burst
  if (!m_loaded.contains(m_roomId) && !m_retrying) {
    m_retrying = true;
    const QString roomId = m_roomId;
    paginate(HISTORY_PAGE, [this, roomId](bool, int) {
      m_retrying = false;
      m_loaded.insert(roomId);
      derive();
    });
  }
}

// Merges the requests made before the event loop runs again into one derive. The flag is cleared
// even when the generation has moved on, since a flag left set would block later requests.
void RoomTimeline::scheduleDerive() {
  if (m_deriveQueued)
    return;
  m_deriveQueued = true;
  const quint64 gen = m_generation;
  QMetaObject::invokeMethod(
      this,
      [this, gen] {
        m_deriveQueued = false;
        if (gen == m_generation)
          derive();
      },
      Qt::QueuedConnection);
}

void RoomTimeline::deriveNow() { derive(); }

// Asks for up to limit older events and reports success and the number added to done. Without a
// client or room ID, done runs before this method returns. It is not called once the room has been
// reopened or this object is gone.
void RoomTimeline::paginate(int limit, std::function<void(bool, int)> done) {
  if (!m_client || m_roomId.isEmpty()) {
    done(false, 0);
    return;
  }
  const quint64 gen = m_generation;
  ++m_paginating;
  emit loadingHistoryChanged();
  // The answer can arrive after this object is destroyed. The check on self comes before done,
  // which is what allows callers to capture a plain this.
  QPointer<RoomTimeline> self(this);
  m_client->paginateBack(m_roomId, limit, [self, gen, done = std::move(done)](Result<int> r) {
    if (!self || gen != self->m_generation)
      return;
    // A count and not a flag, because requests from different callers can overlap; loading is over
    // when it is back at 0.
    self->m_paginating = std::max(0, self->m_paginating - 1);
    emit self->loadingHistoryChanged();
    if (!r.ok()) {
      log().error(QStringLiteral("Failed to load history: ") + r.error().message);
      done(false, 0);
      return;
    }
    done(true, r.value());
  });
}

// A request in flight blocks the next, so repeated calls fetch one page at a time.
void RoomTimeline::loadOlder() {
  if (m_paginating || reachedStart())
    return;
  paginate(HISTORY_PAGE, [this](bool, int) { derive(); });
}

QHash<QString, QString> RoomTimeline::readersOf(const Room &room) const {
  // Whose receipt points at which event (the first other reader by user ID, for a stable pick).
  const QString me = m_client->userId();
  QHash<QString, QString> readerOf;
  for (const auto &[user, receipt] : room.receipts().value(QStringLiteral("m.read")).asKeyValueRange()) {
    if (user == me)
      continue;
    // With @bob:x and @anna:x on the same event the entry ends as @anna:x whichever comes first.
    // deriveLive compares two of these maps, and a pick that depended on hash order would show up
    // there as a change.
    auto it = readerOf.find(receipt.eventId);
    if (it == readerOf.end())
      readerOf.insert(receipt.eventId, user);
    else if (user < *it)
      *it = user;
  }
  return readerOf;
}

namespace {
// Sender, time, text and state of a bubble in one line, for screen readers and the UI tests.
QString bubbleAccessibleName(const RowContent &m) {
  QString text = m.plainText;
  const QVariantMap poll = m.poll.toMap();
  // A poll is read out as question, answers and footer in place of its body, in the form "Question
  // (A, B), footer".
  if (!poll.isEmpty()) {
    QStringList answers;
    for (const QVariant &a : poll.value(QStringLiteral("answers")).toList())
      answers << a.toMap().value(QStringLiteral("text")).toString();
    text = poll.value(QStringLiteral("question")).toString() + QStringLiteral(" (") + answers.join(QStringLiteral(", ")) +
           QStringLiteral("), ") + poll.value(QStringLiteral("footer")).toString();
  }
  QStringList parts{m.senderName, m.time};
  // simplified() folds line breaks and runs of spaces, which keeps the text on one line. With the
  // default texts a result ends like "Hello (edited, sending)".
  QString name = parts.join(QStringLiteral(", ")) + QStringLiteral(": ") + text.simplified();
  QStringList states;
  if (m.edited)
    states << i18n::t(QStringLiteral("message.edited"), "edited");
  // The state "sent" adds no words here, and "read" reuses the tooltip text that names the reader.
  if (m.delivery == QLatin1String("sending"))
    states << i18n::t(QStringLiteral("message.state_sending"), "sending");
  else if (m.delivery == QLatin1String("failed"))
    states << i18n::t(QStringLiteral("message.state_failed"), "not sent");
  else if (m.delivery == QLatin1String("read"))
    states << m.readByTooltip;
  QStringList chips;
  for (const QVariant &c : m.reactions) {
    const QVariantMap chip = c.toMap();
    chips << chip.value(QStringLiteral("key")).toString() + QLatin1Char(' ') + chip.value(QStringLiteral("count")).toString();
  }
  if (!chips.isEmpty())
    states << i18n::t(QStringLiteral("message.reactions"), "Reactions") + QStringLiteral(" ") + chips.join(QStringLiteral(" "));
  if (!states.isEmpty())
    name += QStringLiteral(" (") + states.join(QStringLiteral(", ")) + QLatin1Char(')');
  return name;
}

// Walks from the end to the newest own m.room.message and returns -1 if there is none. Own events
// of other types, such as a poll start, are passed over.
qsizetype lastOwnIndex(const QList<FeedEvent> &shown, const QString &me) {
  for (qsizetype i = shown.size() - 1; i >= 0; --i)
    if (eventSender(shown[i].event) == me && eventType(shown[i].event) == QLatin1String("m.room.message"))
      return i;
  return -1;
}
// The prefix keeps echo rows apart from event IDs: transaction t1 becomes ~t1. makeRow forms its
// row IDs by the same rule, and both must agree, because deriveLive removes the old echo rows by
// these IDs.
QString rowIdOf(const FeedEvent &f) { return f.txnId.isEmpty() ? eventId(f.event) : QStringLiteral("~") + f.txnId; }
} // namespace

// Turns the event at position i into model input; its predecessor decides on group header and day
// label. The full pass hands in carry, so that type, sender and time are read once per event.
// Without carry the predecessor is read from shown, which lets deriveLive build single rows.
RowInput RoomTimeline::makeRow(const QList<FeedEvent> &shown, qsizetype i, qsizetype lastOwn, qint64 now,
                               RowMeta *carry) const {
  const FeedEvent &f = shown[i];
  RowMeta prev;
  if (carry && carry->valid) {
    prev = *carry;
  } else if (i > 0) {
    const QJsonObject &p = shown[i - 1].event;
    prev = RowMeta{true, eventType(p), eventSender(p), originServerTs(p)};
  }
  RowMeta cur{true, eventType(f.event), eventSender(f.event), originServerTs(f.event)};
  RowInput r;
  // The order of the tests matters: a verification request is itself an m.room.message and would
  // otherwise become a bubble. Apart from call invites, types other than message and poll start
  // end up as System, as do product notices.
  const QJsonObject content = eventContent(f.event);
  // rowKindOf, with the type already read.
  if (cur.type == QLatin1String("m.room.message") &&
      content.value(QLatin1String("msgtype")).toString() == QLatin1String("m.key.verification.request"))
    r.kind = RowKind::Verification;
  else if (cur.type == QLatin1String("m.call.invite"))
    r.kind = RowKind::Call;
  else if ((cur.type != QLatin1String("m.room.message") && cur.type != QLatin1String("org.matrix.msc3381.poll.start")) ||
           isProductNotice(f.event))
    r.kind = RowKind::System;
  else
    r.kind = RowKind::Bubble;
  if (carry)
    *carry = cur;
  if (r.kind == RowKind::None)
    return r;
  const QString id = eventId(f.event);
  r.eventId = f.txnId.isEmpty() ? id : QStringLiteral("~") + f.txnId;
  r.ev = f;
  r.isOwn = cur.sender == m_client->userId();
  if (r.kind == RowKind::Bubble) {
    // Without a predecessor the row opens a group but gets no day label, since a divider needs two
    // times to compare.
    r.showTail = !prev.valid || showsGroupHeader(prev.type, prev.sender, prev.ts, cur.sender, cur.ts);
    if (prev.valid && showsDayDivider(prev.ts, cur.ts))
      r.dayLabel = dayLabel(cur.ts, now);
    r.isLastOwn = i == lastOwn;
    if (const auto e = m_feed.edits.constFind(id); e != m_feed.edits.constEnd())
      r.edit = *e;
    if (const auto e = m_feed.reactions.constFind(id); e != m_feed.reactions.constEnd())
      r.reactions = *e;
    if (const auto e = m_feed.pollVotes.constFind(id); e != m_feed.pollVotes.constEnd())
      r.votes = *e;
    r.threadReplies = threadReplyCount(f.event, m_feed.threadReplies.value(id));
    // A poll counts as ended if its own sender is in the recorded set; an end from somebody else
    // alone does not close it.
    if (const auto e = m_feed.pollEnds.constFind(id); e != m_feed.pollEnds.constEnd())
      r.pollEnded = e->contains(cur.sender);
    if (r.isOwn)
      r.readBy = m_readerOf.value(id);
    if (!m_query.trimmed().isEmpty())
      r.highlight = m_query;
  } else if (r.kind == RowKind::Call) {
    // The row stands at the invite, and what is known about the rest of the call is found through
    // the shared call_id.
    r.call = m_feed.calls.value(content.value(QLatin1String("call_id")).toString());
  }
  return r;
}

// Sends the next derive through the full pass. The noted IDs can go, because that pass reads each
// timeline event from the room again.
void RoomTimeline::invalidateFeed() {
  m_builderValid = false;
  m_dirty.clear();
}

// Tries the patch first and falls back to the full pass. deriveLive may give up after it has
// already altered the builder and the reader map; deriveFull sets both anew, so a half-finished
// patch leaves nothing behind in them.
void RoomTimeline::derive() {
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room) {
    invalidateFeed();
    m_feed = Feed{};
    m_model->clear();
    m_decryptionErrors = false;
    emit messagesChanged();
    return;
  }
  if (!deriveLive(*room))
    deriveFull(*room);
  emit messagesChanged();
}

// Records what the next deriveLive compares against: how many items were folded, the IDs at both
// ends, the last own message and the echo rows. With a search active or an empty timeline the
// builder is marked invalid, which makes the next pass a full one.
void RoomTimeline::rememberWindow(const Room &room, const QList<FeedEvent> &shown) {
  const auto &tl = room.timeline();
  m_builderValid = m_query.trimmed().isEmpty() && !tl.empty();
  m_folded = tl.size();
  m_firstId = tl.empty() ? QString() : eventId(tl.front().event);
  m_lastFoldedId = tl.empty() ? QString() : eventId(tl.back().event);
  const qsizetype lastOwn = lastOwnIndex(shown, m_client->userId());
  m_lastOwnId = lastOwn >= 0 ? eventId(shown[lastOwn].event) : QString();
  m_echoRowIds.clear();
  for (const FeedEvent &f : shown)
    if (!f.txnId.isEmpty())
      m_echoRowIds << rowIdOf(f);
}

// The feed of the window's timeline in `m_builder`, then the local echoes on a copy (they come
// and go, the timeline part stays). False when the echoes need a full pass.
bool RoomTimeline::foldEchoes(const Room &room, FeedDelta *delta) {
  if (room.localEchoes().isEmpty()) {
    m_feed = m_builder.feed();
    return true;
  }
  // Folding into a copy means that nothing has to be taken out of m_builder when an echo is
  // confirmed or dropped; the next pass simply starts from the timeline part again.
  FeedBuilder withEchoes = m_builder;
  for (const LocalEcho &echo : room.localEchoes()) {
    FeedEvent f;
    f.event = echo.event;
    f.txnId = echo.txnId;
    f.delivery = echo.state;
    if (!withEchoes.append(f, m_tombstoned, delta))
      return false;
  }
  m_feed = withEchoes.feed();
  return true;
}

// Folds the whole timeline anew and replaces all rows. It serves the first display, a search, and
// each case in which deriveLive returns false.
void RoomTimeline::deriveFull(const Room &room) {
  ++m_fullDerives;
  m_dirty.clear();
  std::vector<FeedEvent> timelineEvents;
  timelineEvents.reserve(room.timeline().size());
  for (const TimelineItem &item : room.timeline())
    timelineEvents.push_back(feedEventOf(item));
  m_builder.reset(timelineEvents, m_tombstoned);
  FeedDelta echoDelta;
  // When an echo cannot be folded, or takes rows away, timeline and echoes are processed together
  // as one list, and m_builder no longer matches the feed that is shown.
  if (!foldEchoes(room, &echoDelta) || !echoDelta.removed.isEmpty()) {
    m_feed = processTimelineEvents(feedEventsOf(room), m_tombstoned);
    echoDelta = {};
    m_echoesRemovedRows = true; // rows come back only by a full pass when the echo goes
  } else {
    m_echoesRemovedRows = false;
  }
  // Rows altered by an echo must be rebuilt in the next pass even if the echo is gone by then, so
  // their IDs are kept.
  m_echoTouched = echoDelta.touched;
  // The search narrows the rows alone. m_feed stays complete, so reactions and edits can still be
  // looked up.
  const QList<FeedEvent> shown = filterMessages(m_feed.messages, m_query);
  m_decryptionErrors = timeline::hasDecryptionErrors(room, shown);
  m_readerOf = readersOf(room);
  const qsizetype lastOwn = lastOwnIndex(shown, m_client->userId());
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::vector<RowInput> rows;
  rows.reserve(size_t(shown.size()));
  RowMeta carry;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    RowInput r = makeRow(shown, i, lastOwn, now, &carry);
    if (r.kind != RowKind::None)
      rows.push_back(std::move(r));
  }
  m_model->setRows(std::move(rows));
  rememberWindow(room, shown);
  // Has to follow rememberWindow, which would otherwise set the flag to true again.
  if (m_echoesRemovedRows)
    m_builderValid = false;
}

// Updates the rows from the changed events alone and returns false to ask for a full pass. Changed
// events are replaced in the builder, new ones appended and the echoes laid over them; then the
// affected rows are rebuilt and handed to the model as one patch.
bool RoomTimeline::deriveLive(const Room &room) {
  const auto &tl = room.timeline();
  // The folded part must still be the head of the timeline. With 50 folded events, items 0 and 49
  // are checked against the remembered IDs. An older page put in front changes item 0 and so leads
  // to the full pass.
  if (!m_builderValid || !m_query.trimmed().isEmpty() || tl.size() < m_folded || m_folded == 0 ||
      eventId(tl.front().event) != m_firstId || eventId(tl[m_folded - 1].event) != m_lastFoldedId)
    return false;
  FeedDelta delta;
  m_feed = Feed{}; // unshare the builder's lists: folding then appends in place
  // Events already folded that changed in place (decrypted, redacted by the library).
  QSet<QString> fresh;
  // With 50 events folded and 52 in the timeline, k runs over 50 and 51. The builder does not hold
  // these yet, so the loop over m_dirty must not try to replace them.
  for (size_t k = m_folded; k < tl.size(); ++k) {
    fresh.insert(eventId(tl[k].event));
    // A target the library already emptied is taken out by folding its redaction.
    if (eventType(tl[k].event) == QLatin1String("m.room.redaction"))
      fresh.insert(redactsOf(tl[k].event));
  }
  for (const QString &id : std::as_const(m_dirty)) {
    if (fresh.contains(id))
      continue; // folded below in its new form
    const TimelineItem *item = room.findEvent(id);
    if (!item)
      continue; // a local echo (recomputed anyway) or gone from the window
    if (!m_builder.replace(feedEventOf(*item), id == m_lastFoldedId, m_tombstoned, &delta))
      return false;
  }
  m_dirty.clear();
  for (size_t k = m_folded; k < tl.size(); ++k)
    if (!m_builder.append(feedEventOf(tl[k]), m_tombstoned, &delta))
      return false;
  FeedDelta echoDelta;
  if (!foldEchoes(room, &echoDelta) || !echoDelta.removed.isEmpty())
    return false;

  const QList<FeedEvent> &shown = m_feed.messages;
  // New rows sit at the end. With 40 messages, 2 of them new from the timeline and 1 an echo,
  // firstNew is 37: positions 0 to 36 were there before, 37 to 39 are appended.
  const qsizetype firstNew = shown.size() - delta.appended - echoDelta.appended;
  const QString me = m_client->userId();
  const qsizetype lastOwn = lastOwnIndex(shown, me);
  const QString lastOwnId = lastOwn >= 0 ? eventId(shown[lastOwn].event) : QString();

  // Collects the older rows whose content may differ now. m_echoTouched brings in those altered by
  // echoes of the last pass, which have to lose that effect if the echo has gone.
  QSet<QString> touched = delta.touched;
  touched.unite(delta.replaced).unite(delta.afterRemoved).unite(echoDelta.touched).unite(m_echoTouched);
  // The "sent" mark belongs to the last own message, so both the new holder and the previous one
  // are rebuilt.
  if (lastOwnId != m_lastOwnId)
    touched << lastOwnId << m_lastOwnId;
  const QHash<QString, QString> readers = readersOf(room);
  if (readers != m_readerOf) {
    // A receipt that moves from event A to event B touches both: this loop finds B with its new
    // reader, the next one finds A, which has no reader left.
    for (auto it = readers.cbegin(); it != readers.cend(); ++it)
      if (m_readerOf.value(it.key()) != *it)
        touched << it.key();
    for (auto it = m_readerOf.cbegin(); it != m_readerOf.cend(); ++it)
      if (!readers.contains(it.key()))
        touched << it.key();
    m_readerOf = readers;
  }
  QStringList removed(delta.removed.cbegin(), delta.removed.cend());
  // The echo rows of the last pass are all taken out, and the current echoes come in again as
  // appended rows. A confirmed echo thus gives way to the row of its real event.
  removed += m_echoRowIds;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::vector<RowInput> updates;
  for (const QString &id : std::as_const(touched)) {
    if (id.isEmpty() || delta.removed.contains(id))
      continue;
    qsizetype i = -1;
    // The search ends before firstNew, because rows from there on are built in the appended loop.
    // Rows with a transaction ID are passed over, as echoes are exchanged as a whole.
    for (qsizetype j = firstNew - 1; j >= 0; --j)
      if (eventId(shown[j].event) == id && shown[j].txnId.isEmpty()) {
        i = j;
        break;
      }
    if (i < 0)
      continue;
    RowInput r = makeRow(shown, i, lastOwn, now);
    const bool inModel = m_model->rowOf(id) >= 0;
    if (r.kind == RowKind::None) {
      if (inModel)
        removed << id;
    } else if (!inModel) {
      return false; // a row that now shows in the middle
    } else {
      updates.push_back(std::move(r));
    }
  }
  std::vector<RowInput> appended;
  for (qsizetype i = std::max<qsizetype>(firstNew, 0); i < shown.size(); ++i) {
    RowInput r = makeRow(shown, i, lastOwn, now);
    if (r.kind != RowKind::None)
      appended.push_back(std::move(r));
  }
  m_model->patchRows(removed, std::move(updates), std::move(appended));

  // Decryption problems: only the changed rows can add one; removals and replacements can take
  // one away, and then the whole list is looked at again.
  if (m_decryptionErrors && (!delta.removed.isEmpty() || !delta.replaced.isEmpty())) {
    m_decryptionErrors = timeline::hasDecryptionErrors(room, shown);
  } else if (!m_decryptionErrors && room.isEncrypted()) {
    for (qsizetype i = std::max<qsizetype>(firstNew, 0); i < shown.size() && !m_decryptionErrors; ++i)
      m_decryptionErrors = isDecryptionError(shown[i]);
    // Replaced events can lie before firstNew, where the loop above does not look; one that now
    // fails to decrypt would be missed without this.
    for (const QString &id : std::as_const(delta.replaced)) {
      const qsizetype i = [&] {
        for (qsizetype j = shown.size() - 1; j >= 0; --j)
          if (eventId(shown[j].event) == id)
            return j;
        return qsizetype(-1);
      }();
      if (i >= 0 && isDecryptionError(shown[i]))
        m_decryptionErrors = true;
    }
  }
  m_echoTouched = echoDelta.touched;
  rememberWindow(room, shown);
  return true;
}

bool RoomTimeline::roomIsDirect() const {
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  return room && direct::isEffectiveDMRoom(*room, nullptr);
}

// Produces the display content of a row, with one early return per special kind and the bubble as
// the remaining case. Although const, it also registers rows that wait for the HTML parser. The
// room may be null, and names then fall back to the user ID.
RowContent RoomTimeline::buildRow(const RowInput &row) const {
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  const QJsonObject &e = row.ev.event;
  const qint64 ts = originServerTs(e);
  RowContent m;
  m.time = timeText(ts);
  if (row.kind == RowKind::System) {
    const SystemText s = systemEventText(e, room, roomIsDirect());
    m.text = s.text;
    m.icon = s.icon;
    m.a11yName = s.text.isEmpty() ? QString() : timeText(ts) + QStringLiteral(": ") + s.text;
    return m;
  }
  if (row.kind == RowKind::Verification) {
    // The request's event ID is the flow's ID (`eventId`); the other user (`senderId`) is the
    // sender, or for our own request the user it is addressed to.
    const QString sender = eventSender(e);
    const bool outgoing = sender == ownUserId();
    const QString other = outgoing ? eventContent(e).value(QLatin1String("to")).toString() : sender;
    const QString name = room ? room->memberDisplayName(other) : QString();
    const QString shown = text::cleanLine(shortName(name.isEmpty() ? other : name), text::NAME_MAX_CHARS);
    const QString title = outgoing ? i18n::t(QStringLiteral("verification.request_card_outgoing"), QStringLiteral("You asked {{name}} to verify"), {{QStringLiteral("name"), shown}})
                                   : i18n::t(QStringLiteral("verification.request_card_incoming"), QStringLiteral("{{name}} wants to verify you"), {{QStringLiteral("name"), shown}});
    m.title = title;
    m.outgoing = outgoing;
    m.senderId = other;
    m.eventId = eventId(e);
    m.a11yName = title + QStringLiteral(", ") + timeText(ts);
    return m;
  }
  if (row.kind == RowKind::Call) {
    const CallStatus c = callStatus(e, row.call, ownUserId());
    m.title = c.title;
    m.status = c.status;
    m.kindIcon = c.kindIcon;
    m.directionIcon = c.directionIcon;
    m.missed = c.missed;
    m.outgoing = c.outgoing;
    m.a11yName = c.title + QStringLiteral(", ") + c.status + QStringLiteral(", ") + timeText(ts);
    return m;
  }
  // Bubble
  const QString sender = eventSender(e);
  const QString name = room ? room->memberDisplayName(sender) : QString();
  m.senderName = text::cleanLine(shortName(name.isEmpty() ? sender : name), text::NAME_MAX_CHARS);
  m.senderAvatar = room ? media::memberAvatarMxc(*room, sender) : QString();
  const QJsonObject ownContent = eventContent(e);
  const bool edited = !row.edit.isEmpty();
  // An edit carries its replacement text in m.new_content. The event's original content is kept
  // beside it, because the failure marker and the thread relation are read from there.
  const QJsonObject shownContent =
      edited ? eventContent(row.edit).value(QLatin1String("m.new_content")).toObject() : ownContent;
  m.edited = edited;
  const QString type = eventType(e);
  const bool isPoll = type == QLatin1String("org.matrix.msc3381.poll.start");
  const QString body = shownContent.value(QLatin1String("body")).toString();
  // Any of three signs marks a failure: the flag on the event, the msgtype m.bad.encrypted, or an
  // event that was encrypted, still has the type m.room.encrypted and shows no body.
  const bool failed = row.ev.decryptionFailed ||
                      ownContent.value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted") ||
                      (row.ev.wasEncrypted && body.isEmpty() && !isPoll && type == QLatin1String("m.room.encrypted"));
  m.msgtype = shownContent.value(QLatin1String("msgtype")).toString();
  {
    // Media messages hand their content to the media tile (URL or encrypted file, info).
    const QString mt = shownContent.value(QLatin1String("msgtype")).toString();
    if (mt == QLatin1String("m.image") || mt == QLatin1String("m.video") || mt == QLatin1String("m.audio") ||
        mt == QLatin1String("m.file")) {
      m.media = shownContent.toVariantMap();
      m.timestampMs = double(ts);
    }
  }
  if (failed) {
    m.decryptFailed = true;
    m.failureReason = helpers::decryptionReasonText(row.ev.failureCode);
    m.plainText = i18n::t(QStringLiteral("message.decrypt_failed"), "Unable to decrypt message");
  } else {
    const QVariantMap quote = replyQuote(e, room);
    if (!quote.isEmpty())
      m.reply = quote;
    // In Matrix the plain body of a reply may begin with a copy of the quoted message. It is cut
    // off here, because the quote is shown separately through m.reply.
    const QString text = richtext::stripReplyFallback(body);
    m.plainText = text;
    // Poll, message made of emotions alone and ordinary text exclude each other in this order.
    // With empty text and no poll, the row keeps its blocks empty.
    if (isPoll) {
      QVariantMap poll = pollContent(e, row.votes, ownUserId());
      poll.insert(QStringLiteral("ended"), row.pollEnded);
      if (row.pollEnded)
        poll.insert(QStringLiteral("footer"), poll.value(QStringLiteral("footer")).toString() + QStringLiteral(" · ") +
                                                  i18n::t(QStringLiteral("poll.ended"), "Poll ended"));
      m.poll = poll;
    } else if (isPureEmotionMessage(text)) {
      QVariantList ids;
      for (const EmotionSegment &s : parseMessageForDisplay(text.trimmed()))
        if (s.isEmotion())
          ids.append(s.emotionId);
      m.pureEmotions = ids;
    } else if (!text.isEmpty()) {
      richtext::FormattedBody fb;
      richtext::BuildOptions options;
      // Search matches are marked in the text (the filter already kept only matching rows).
      if (!row.highlight.isEmpty())
        options.highlight = richtext::makeHighlightRegex({row.highlight});
      // HTML is used if the format is org.matrix.custom.html and the body is a non-empty string
      // that is not too large. Otherwise the plain body is shown.
      const QJsonValue formatted = shownContent.value(QLatin1String("formatted_body"));
      const QString html = formatted.toString();
      if (shownContent.value(QLatin1String("format")).toString() == QLatin1String("org.matrix.custom.html") &&
          formatted.isString() && !html.isEmpty() && !formattedBodyTooLarge(html)) {
        // Parsed off the interface thread; until it is ready the row shows the plain body.
        if (const auto parsed = m_bodies->lookup(html)) {
          fb = *parsed;
          // The parse result is looked up by HTML alone and knows nothing of the search, so
          // matches are marked on this row's own copy.
          if (options.highlight)
            markSearchMatches(fb, *options.highlight);
        } else {
          // The handler of the parsed signal finds the row through this entry and rebuilds it by
          // its ID.
          m_waitingRows[html].insert(row.eventId);
          m.formattedPending = true;
        }
      }
      // A blank body also occurs while the parse is pending or when the HTML yields nothing to
      // show. The plain text then serves for display, copying and the accessible name.
      if (fb.isBlank())
        fb = richtext::buildPlainBody(text, options);
      else
        m.plainText = fb.plainText();
      richtext::MentionContext ctx;
      ctx.ownUserId = ownUserId();
      ctx.currentRoomId = m_roomId;
      // The lookups below capture a guarded pointer, so they return empty results once the client
      // is gone.
      QPointer<Client> client = m_client;
      ctx.memberDisplayName = [client](const QString &roomId, const QString &userId) {
        const Room *r = client ? client->room(roomId) : nullptr;
        return r ? r->memberDisplayName(userId) : QString();
      };
      ctx.roomById = [client](const QString &roomId) -> std::optional<richtext::KnownRoom> {
        const Room *r = client ? client->room(roomId) : nullptr;
        if (!r)
          return std::nullopt;
        return richtext::KnownRoom{r->id(), r->displayName(), r->canonicalAlias(), !r->replacementRoomId().isEmpty()};
      };
      ctx.knownRooms = [client] {
        std::vector<richtext::KnownRoom> out;
        if (client)
          for (const Room *r : client->rooms())
            out.push_back({r->id(), r->displayName(), r->canonicalAlias(), !r->replacementRoomId().isEmpty()});
        return out;
      };
      m.blocks = blocksToVariant(fb, &ctx);
      m.spoilerCount = int(fb.spoilerReasons.size());
    }
  }
  // Reaction chips in first-seen order.
  QVariantList chips;
  // An own reaction among the senders sets "mine"; sendReaction applies the same test when it
  // chooses between adding and taking back.
  for (const ReactionKeyEntry &k : row.reactions) {
    const auto emotion = getEmotionByEmoji(k.key);
    chips.append(QVariantMap{{QStringLiteral("key"), k.key},
                             {QStringLiteral("emotion"), emotion ? emotion->id : QString()},
                             {QStringLiteral("count"), int(k.senders.size())},
                             {QStringLiteral("mine"), k.senders.contains(ownUserId())}});
  }
  m.reactions = chips;
  // Delivery state of own bubbles.
  QString delivery;
  // The order gives precedence: a reader outweighs any local state, then come failed and sending.
  // "sent" is left to the last own message, and older own messages without a reader show no state.
  if (row.isOwn) {
    if (!row.readBy.isEmpty()) {
      delivery = QStringLiteral("read");
      const QString rn = room ? room->memberDisplayName(row.readBy) : QString();
      const QString shortReader = shortName(rn.isEmpty() ? row.readBy : rn);
      m.readBy = shortReader;
      m.readByTooltip = i18n::t(QStringLiteral("message.read_by"), QString(), {{QStringLiteral("name"), shortReader}});
    } else if (row.ev.delivery == DeliveryState::Failed) {
      delivery = QStringLiteral("failed");
    } else if (row.ev.delivery == DeliveryState::Queued || row.ev.delivery == DeliveryState::Sending) {
      delivery = QStringLiteral("sending");
    } else if (row.isLastOwn && ids::isEventId(eventId(e)) &&
               (row.ev.delivery == DeliveryState::None || row.ev.delivery == DeliveryState::Sent)) {
      delivery = QStringLiteral("sent");
    }
  }
  m.delivery = delivery;
  // A message still in the queue is acted on by its transaction (retry, delete).
  m.txnId = row.ev.txnId;
  // What the message actions need.
  m.eventId = eventId(e);
  m.actionable = ids::isEventId(m.eventId);
  m.senderId = sender;
  m.isOwn = row.isOwn;
  m.isPoll = isPoll;
  {
    // A thread reply names its root; "Reply in thread" opens that thread.
    const QJsonObject rel = ownContent.value(QLatin1String("m.relates_to")).toObject();
    const QString root = rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread")
                             ? rel.value(QLatin1String("event_id")).toString()
                             : QString();
    // An event that is not in a thread becomes its own root, so a reply in thread to it starts a
    // new one.
    m.threadRootId = root.isEmpty() ? eventId(e) : root;
  }
  m.threadReplyCount = row.threadReplies;
  // The failure notice is not what the sender wrote, so nothing is offered for copying.
  m.copyText = failed ? QString() : m.plainText;
  // Must come last, because it reads the sender, time, delivery state and reactions filled in
  // above.
  m.a11yName = bubbleAccessibleName(m);
  return m;
}

// Marks the newest event outside threads as read. m_lastReceipt joins type and event ID and is set
// before the answer arrives, so further calls during the wait do not send the same receipt twice.
void RoomTimeline::sendReadReceipt() {
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room || room->timeline().empty())
    return;
  // The newest event whatever its type or sender, so badges clear after the user's own reply;
  // thread replies excepted: they are read when their thread is (its own receipts).
  QString id;
  for (auto it = room->timeline().crbegin(); it != room->timeline().crend() && id.isEmpty(); ++it)
    if (threadRootOf(it->event).isEmpty())
      id = eventId(it->event);
  // In Matrix both types mark the event as read for the user, but m.read.private is not shown to
  // other members.
  const QString type = m_showReadReceipts ? QStringLiteral("m.read") : QStringLiteral("m.read.private");
  if (id.isEmpty() || m_lastReceipt == type + id)
    return;
  m_lastReceipt = type + id;
  QPointer<RoomTimeline> self(this);
  m_client->sendReceipt(m_roomId, id, type, [self, id, type](Result<QJsonObject> r) {
    if (!r.ok()) {
      hv::log::createLogger(QStringLiteral("RoomTimeline")).error(QStringLiteral("Failed to send read receipt: ") + r.error().message);
      // A failed receipt is forgotten so that a later call can send it again, unless a newer one
      // has taken its place in the meantime.
      if (self && self->m_lastReceipt == type + id)
        self->m_lastReceipt.clear();
      return;
    }
    if (self)
      emit self->receiptSent(id, type);
  });
}

// Works as a toggle. The folded feed tells whether the user has already reacted with this key; if
// so, the timeline is searched for that reaction event, because its ID is needed for the
// redaction.
void RoomTimeline::sendReaction(const QString &target, const QString &key) {
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room || target.isEmpty() || key.isEmpty())
    return;
  const QString me = m_client->userId();
  bool reacted = false;
  for (const ReactionKeyEntry &e : m_feed.reactions.value(target))
    if (e.key == key && e.senders.contains(me))
      reacted = true;
  if (!reacted) {
    m_client->sendReaction(m_roomId, target, key);
    return;
  }
  for (const auto &item : room->timeline()) {
    const QJsonObject &ev = item.event;
    if (ev.value(QLatin1String("type")).toString() != QLatin1String("m.reaction") ||
        ev.value(QLatin1String("sender")).toString() != me)
      continue;
    const QJsonObject rel = ev.value(QLatin1String("content")).toObject().value(QLatin1String("m.relates_to")).toObject();
    if (rel.value(QLatin1String("rel_type")).toString() != QLatin1String("m.annotation") ||
        rel.value(QLatin1String("event_id")).toString() != target || rel.value(QLatin1String("key")).toString() != key)
      continue;
    const QString reactionId = eventId(ev);
    if (reactionId.isEmpty())
      return;
    // Through the account's redaction list like every own redaction.
    client::redactEvent(m_client, m_roomId, reactionId, QString(), [](Result<QJsonObject> r) {
      if (!r.ok())
        hv::log::createLogger(QStringLiteral("RoomTimeline")).error(QStringLiteral("Failed to toggle reaction: ") + r.error().message);
    });
    return;
  }
}

// Failure can show in two places: an empty transaction ID means that the vote was not queued,
// while a later failure arrives in the outcome callback. Both are logged.
void RoomTimeline::sendPollVote(const QString &pollEventId, const QString &answerId) {
  if (!m_client || m_roomId.isEmpty() || !m_client->room(m_roomId) || pollEventId.isEmpty() || answerId.isEmpty())
    return;
  const QString txn = m_client->sendEvent(m_roomId, QString::fromLatin1(actions::POLL_RESPONSE),
                                          actions::pollResponseContent(pollEventId, answerId),
                                          [](const SendOutcome &o) {
                                            if (!o.ok)
                                              hv::log::createLogger(QStringLiteral("RoomTimeline"))
                                                  .error(QStringLiteral("Failed to send poll vote: ") + o.error);
                                          });
  if (txn.isEmpty())
    hv::log::createLogger(QStringLiteral("RoomTimeline")).error(QStringLiteral("Failed to send poll vote: not queued"));
}

// Reads the feed of the last derive, the same source as the chips on the row. An event without
// reactions gives an empty list.
QVariantList RoomTimeline::reactionDetails(const QString &eventId) const {
  QVariantList out;
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room)
    return out;
  for (const ReactionKeyEntry &k : m_feed.reactions.value(eventId)) {
    QVariantList users;
    for (const QString &u : k.senders) {
      const QString name = room->memberDisplayName(u);
      users.append(QVariantMap{{QStringLiteral("userId"), u},
                               {QStringLiteral("name"), name.isEmpty() ? u : name},
                               {QStringLiteral("avatarUrl"), media::avatarUrlForMember(*room, u, 32, m_client->api()->baseUrl()).value_or(QString())}});
    }
    const auto emotion = getEmotionByEmoji(k.key);
    out.append(QVariantMap{{QStringLiteral("key"), k.key},
                           {QStringLiteral("emotion"), emotion ? emotion->id : QString()},
                           {QStringLiteral("count"), int(k.senders.size())},
                           {QStringLiteral("users"), users}});
  }
  return out;
}

// Fetches page after page until the target is in the timeline, then derives and tells done whether
// it was found. It gives up at the room's creation, after LOAD_UNTIL_ROUNDS pages, on an error, or
// when a page adds nothing. If the target is already loaded, done runs before this method returns.
void RoomTimeline::loadUntilEvent(const QString &target, std::function<void(bool)> done) {
  const quint64 gen = m_generation;
  // The lambda captures the pointer that holds it, which keeps it alive while a page is on its
  // way.
  auto round = std::make_shared<std::function<void(int)>>();
  QPointer<RoomTimeline> self(this);
  *round = [self, gen, target, done, round](int n) {
    if (!self || gen != self->m_generation)
      return;
    const Room *r = self->m_client ? self->m_client->room(self->m_roomId) : nullptr;
    const bool has = r && r->findEvent(target);
    if (has || !r || n >= LOAD_UNTIL_ROUNDS || r->reachedCreation()) {
      // Comes before done, so that a caller searching for the target's row meets the updated rows.
      self->derive();
      done(has);
      *round = nullptr; // break the cycle
      return;
    }
    self->paginate(HISTORY_PAGE, [self, round, n, done, target](bool ok, int added) {
      if (!self)
        return;
      // A page that added nothing is treated like an error, as another round would make no
      // progress.
      if (!ok || added == 0) {
        const Room *rr = self->m_client ? self->m_client->room(self->m_roomId) : nullptr;
        self->derive();
        done(rr && rr->findEvent(target));
        *round = nullptr;
        return;
      }
      (*round)(n + 1);
    });
  };
  (*round)(0);
}

// Lands at once if the event has a row. Otherwise it loads history and then looks for the row up
// to 20 times; with 19 waits of 150 ms between the looks it gives up after about 2.9 seconds.
void RoomTimeline::jumpToEvent(const QString &eventId) {
  auto land = [this](int row) {
    m_model->setHighlighted(m_model->eventIdAt(row));
    m_highlightTimer.start();
    emit scrollToRow(row);
  };
  const int row = m_model->rowOf(eventId);
  if (row >= 0) {
    land(row);
    return;
  }
  const quint64 gen = m_generation;
  loadUntilEvent(eventId, [this, gen, eventId, land](bool) {
    // Rows are laid out after the feed changes; look a few times.
    auto tries = std::make_shared<int>(0);
    auto look = std::make_shared<std::function<void()>>();
    *look = [this, gen, eventId, land, tries, look] {
      if (gen != m_generation) {
        *look = nullptr;
        return;
      }
      const int r = m_model->rowOf(eventId);
      if (r >= 0) {
        land(r);
        *look = nullptr;
      } else if (++*tries < 20) {
        // With this as context object, a pending look is dropped when the timeline is destroyed.
        QTimer::singleShot(150, this, [look] {
          if (*look)
            (*look)();
        });
      } else {
        *look = nullptr;
      }
    };
    (*look)();
  });
}

// Asks the server for the first event from the given time on ("f" searches forward) and jumps to
// it. While one lookup runs, further calls are ignored. The outcome is reported through
// jumpToDateFinished, with a message key on failure and an empty string otherwise.
void RoomTimeline::jumpToDate(double targetMs) {
  if (!m_client || m_roomId.isEmpty() || m_jumping)
    return;
  m_jumping = true;
  emit jumpingChanged();
  const quint64 gen = m_generation;
  QPointer<RoomTimeline> self(this);
  m_client->timestampToEvent(m_roomId, qint64(targetMs), QStringLiteral("f"), [self, gen](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    self->m_jumping = false;
    emit self->jumpingChanged();
    if (!r.ok()) {
      // Message, code and status are joined so that one search finds either sign of an empty
      // result. That case gets its own key and is not logged as an error.
      const QString msg = r.error().message + QLatin1Char(' ') + r.error().code + QLatin1Char(' ') +
                          QString::number(r.error().httpStatus);
      if (msg.contains(QLatin1String("404")) || msg.contains(QLatin1String("M_NOT_FOUND"))) {
        emit self->jumpToDateFinished(QStringLiteral("jump_to_date.no_messages"));
      } else {
        hv::log::createLogger(QStringLiteral("JumpToDate")).error(QStringLiteral("Failed to jump to date: ") + msg);
        emit self->jumpToDateFinished(QStringLiteral("jump_to_date.error"));
      }
      return;
    }
    const QString id = r.value().value(QLatin1String("event_id")).toString();
    if (id.isEmpty()) {
      emit self->jumpToDateFinished(QStringLiteral("jump_to_date.no_messages"));
      return;
    }
    self->jumpToDateEvent(id);
    // Emitted once the jump has been started; history may still be loading at that point.
    emit self->jumpToDateFinished(QString());
  });
}

// The lookup may name an event that draws no row (a reaction, a state change the list leaves
// out): the jump lands on the first row from that event on.
void RoomTimeline::jumpToDateEvent(const QString &eventId) {
  const quint64 gen = m_generation;
  loadUntilEvent(eventId, [this, gen, eventId](bool found) {
    if (gen != m_generation)
      return;
    const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
    QString target = eventId;
    if (found && room && m_model->rowOf(eventId) < 0) {
      // Becomes true at the event itself and stays true. If the event and its successor have no
      // row but the third one does, the jump goes to the third. If no row follows, the target
      // remains the event asked for.
      bool after = false;
      for (const TimelineItem &item : room->timeline()) {
        const QString id = matrix::eventId(item.event);
        after = after || id == eventId;
        if (after && m_model->rowOf(id) >= 0) {
          target = id;
          break;
        }
      }
    }
    jumpToEvent(target);
  });
}

// The milliseconds are passed as double, which holds whole numbers exactly up to 2^53, far more
// than present dates need.
double RoomTimeline::lastWeekTarget() const { return double(timeline::lastWeekTarget(QDateTime::currentMSecsSinceEpoch())); }
double RoomTimeline::lastMonthTarget() const { return double(timeline::lastMonthTarget(QDateTime::currentMSecsSinceEpoch())); }
// A QDateTime made from date and time alone is in local time, so this is midnight in the user's
// own zone. The month counts from 1, unlike in a JavaScript Date.
double RoomTimeline::midnightOf(int year, int month, int day) const {
  return double(QDateTime(QDate(year, month, day), QTime(0, 0)).toMSecsSinceEpoch());
}

} // namespace hv::timeline
