/*
 * Turns a room's loaded timeline and the server's thread answers into a list of threads and into
 * the messages of one thread. The free functions hold the logic: they work out each thread's root,
 * latest reply, participants and unread state, sort the result, and merge copies of events from
 * several sources. The list object calls them in rebuild, the conversation object in reload. A
 * changed client or room starts a new request; later sync changes only recompute the list from
 * what is held, but make the conversation ask the server again. Both count requests in
 * m_generation, so an answer overtaken by a newer request is dropped.
 */
#include "features/threads/threads.h"

#include "core/i18n.h"
#include "features/timeline/feed.h"
#include "matrix/events.h"
#include "matrix/ids.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <memory>

namespace hv::threads {

using matrix::ChangeSet;
using matrix::Client;
using matrix::Room;
using timeline::threadReplyCount;
using timeline::ThreadReplyRef;
using timeline::threadRootOf;

namespace {
const QLatin1String REL("m.relates_to");
// Counted in UTF-16 units of the body, before "..." is appended: a body of 140 gives a preview of
// 103, one of exactly 100 stays whole.
constexpr int PREVIEW_MAX = 100;
// One page of the server's thread: long enough for most threads, which load in one answer.
constexpr int RELATIONS_PAGE = 100;
// The server's thread list: the newest 50 threads by activity.
constexpr int THREADS_PAGE = 50;

QJsonObject contentOf(const QJsonObject &e) { return e.value(QLatin1String("content")).toObject(); }
QString idOf(const QJsonObject &e) { return e.value(QLatin1String("event_id")).toString(); }
QString senderOf(const QJsonObject &e) { return e.value(QLatin1String("sender")).toString(); }
// A missing timestamp gives 0. JSON numbers are doubles, which hold millisecond times exactly.
qint64 tsOf(const QJsonObject &e) { return qint64(e.value(QLatin1String("origin_server_ts")).toDouble()); }
bool redacted(const QJsonObject &e) {
  return e.value(QLatin1String("unsigned")).toObject().contains(QLatin1String("redacted_because"));
}
// A missing level gives an empty object, so callers can read "count" as 0 and "latest_event" as
// empty without checking each step.
QJsonObject threadAggregation(const QJsonObject &root) {
  return root.value(QLatin1String("unsigned")).toObject().value(QLatin1String("m.relations")).toObject()
      .value(QLatin1String("m.thread")).toObject();
}

// Member display name when it differs from the ID, else the localpart, else the ID.
QString senderName(const Room *room, const QString &userId) {
  // An event without a sender, such as the empty root of a thread known only by its replies, gets
  // the "unknown" text.
  if (userId.isEmpty())
    return i18n::t(QStringLiteral("common.unknown"));
  const QString name = room ? room->memberDisplayName(userId) : QString();
  if (!name.isEmpty() && name != userId)
    return name;
  // For "@alice:example.org" the colon is at index 6, so five characters are taken from index 1:
  // "alice".
  if (userId.startsWith(QLatin1Char('@')) && userId.contains(QLatin1Char(':')))
    return userId.mid(1, userId.indexOf(QLatin1Char(':')) - 1);
  return userId;
}

// Empty both for an event that is still encrypted and for one without a body, so the caller has to
// pick the text shown instead.
QString bodyText(const QJsonObject &e) {
  if (e.value(QLatin1String("type")).toString() == QLatin1String("m.room.encrypted") ||
      contentOf(e).value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted"))
    return {};
  return contentOf(e).value(QLatin1String("body")).toString();
}

// Shown in local time: "14:05" for today, the date for any other day. A time of 0 or less means
// unknown and gives an empty text rather than a date in 1970.
QString timeText(qint64 ts) {
  if (ts <= 0)
    return {};
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(ts);
  if (t.date() == QDate::currentDate())
    return t.toString(QStringLiteral("HH:mm"));
  return t.toString(QStringLiteral("d MMMM yyyy"));
}
} // namespace

// An unknown or empty name falls back to All, so a wrong name never hides threads.
ThreadFilter threadFilterFromName(const QString &name) {
  if (name == QLatin1String("participated"))
    return ThreadFilter::Participated;
  if (name == QLatin1String("unread"))
    return ThreadFilter::Unread;
  return ThreadFilter::All;
}

ThreadSort threadSortFromName(const QString &name) {
  if (name == QLatin1String("created"))
    return ThreadSort::Created;
  if (name == QLatin1String("popular"))
    return ThreadSort::Popular;
  return ThreadSort::Recent;
}

// Works in two passes: first collect the root IDs from three sources without duplicates, then fill
// in one entry per root and apply the filter. The result is in collection order, which sortThreads
// relies on for ties.
QList<ThreadInfo> buildThreads(const Room &room, ThreadFilter filter, const QString &ownUserId,
                               const QList<QJsonObject> &serverRoots) {
  // Roots in arrival order: those with replies in the window, then roots whose summary names
  // replies, then the server's list (threads whose replies are all older than the window).
  QStringList roots;
  QHash<QString, QList<QJsonObject>> replies;
  for (const auto &item : room.timeline()) {
    // The relation stays in clear on encrypted events.
    QString root = threadRootOf(item.event);
    // When the decrypted event yields no root, the relation is looked for in the encrypted
    // original.
    if (root.isEmpty())
      root = threadRootOf(item.encrypted);
    // A redacted reply neither creates a thread nor counts as one of its replies.
    if (root.isEmpty() || redacted(item.event))
      continue;
    if (!roots.contains(root))
      roots << root;
    replies[root] << item.event;
  }
  for (const auto &item : room.timeline())
    if (threadAggregation(item.event).value(QLatin1String("count")).toInt() > 0 && !roots.contains(idOf(item.event)))
      roots << idOf(item.event);
  // Kept by ID because the second pass needs these roots twice: as the root event when the window
  // lacks it, and for their newer summary.
  QHash<QString, QJsonObject> fromServer;
  for (const QJsonObject &r : serverRoots) {
    // A redacted root from the server adds no entry by itself; replies to it in the window still
    // do.
    if (idOf(r).isEmpty() || redacted(r))
      continue;
    fromServer.insert(idOf(r), r);
    if (!roots.contains(idOf(r)))
      roots << idOf(r);
  }
  const auto unread = room.threadUnreadCounts();
  QList<ThreadInfo> out;
  for (const QString &root : std::as_const(roots)) {
    ThreadInfo t;
    t.rootEventId = root;
    t.roomId = room.id();
    const matrix::TimelineItem *rootItem = room.findEvent(root);
    // Can stay empty when neither the window nor the server's list has the root. The entry is
    // kept: its sender reads as unknown, its preview as a plain message, and with a timestamp of 0
    // it sorts last by creation.
    t.rootEvent = rootItem ? rootItem->event : fromServer.value(root);
    // The server's list carries the summary as of now; a root of the window the one of when it
    // was served.
    const QJsonObject summarised = fromServer.contains(root) ? fromServer.value(root) : t.rootEvent;
    const QJsonObject agg = threadAggregation(summarised);
    // The lookup inserts an empty list for a root without replies in the window. The reference is
    // used only within this pass of the loop, before the next insertion could move the hash's
    // entries.
    const QList<QJsonObject> &mine = replies[root];
    QList<ThreadReplyRef> refs;
    for (const QJsonObject &r : mine)
      refs.append({idOf(r), tsOf(r)});
    t.replyCount = threadReplyCount(summarised, refs);
    const QJsonObject latest = agg.value(QLatin1String("latest_event")).toObject();
    // The newer of the window's last reply and the summary's latest event wins, and a tie goes to
    // the window. With 2000 in the window and 1500 in the summary, the window's reply is taken.
    // With neither, latestReply stays unset and the root's own time counts as the last activity.
    if (!mine.isEmpty() && (latest.isEmpty() || tsOf(mine.last()) >= tsOf(latest)))
      t.latestReply = mine.last();
    else if (!latest.isEmpty())
      t.latestReply = latest;
    if (!senderOf(t.rootEvent).isEmpty())
      t.participants << senderOf(t.rootEvent);
    // The summary's latest reply may lie outside the window, so it is added for its sender. If it
    // is already among the window's replies, the check for known senders below keeps the
    // participants free of duplicates.
    QList<QJsonObject> loaded = mine;
    if (t.latestReply)
      loaded << *t.latestReply;
    for (const QJsonObject &r : std::as_const(loaded))
      if (!senderOf(r).isEmpty() && !t.participants.contains(senderOf(r)))
        t.participants << senderOf(r);
    // The user's own replies may all be older than the window; the server's flag then still puts
    // them among the participants, and so into the Participated filter.
    if (agg.value(QLatin1String("current_user_participated")).toBool() && !ownUserId.isEmpty() &&
        !t.participants.contains(ownUserId))
      t.participants << ownUserId;
    // Read up to its newest reply by the user's own receipt: the server's count lags behind.
    t.hasUnread = unread.value(root).notifications > 0 &&
                  !(t.latestReply && idOf(*t.latestReply) == room.ownThreadReceipt(root));
    t.lastActivityTs = t.latestReply ? tsOf(*t.latestReply) : tsOf(t.rootEvent);
    // The filter can only run here, once participants and unread state are complete. An empty own
    // user ID matches no thread.
    if (filter == ThreadFilter::Participated && (ownUserId.isEmpty() || !t.participants.contains(ownUserId)))
      continue;
    if (filter == ThreadFilter::Unread && !t.hasUnread)
      continue;
    out << t;
  }
  return out;
}

// Newest or largest first. The sort is stable: of threads with 5, 2 and 5 replies, both fives come
// first and keep the order buildThreads gave them.
QList<ThreadInfo> sortThreads(QList<ThreadInfo> threads, ThreadSort sort) {
  std::stable_sort(threads.begin(), threads.end(), [sort](const ThreadInfo &a, const ThreadInfo &b) {
    switch (sort) {
    case ThreadSort::Created: return tsOf(a.rootEvent) > tsOf(b.rootEvent);
    case ThreadSort::Popular: return a.replyCount > b.replyCount;
    case ThreadSort::Recent: break;
    }
    return a.lastActivityTs > b.lastActivityTs;
  });
  return threads;
}

// Joins the copies of a thread's events into one list, oldest first. The first copy taken wins, so
// the order of the sources matters: root, server, then local. The sort is stable, so events with
// equal timestamps keep that order.
QList<QJsonObject> mergeThreadEvents(const std::optional<QJsonObject> &root, const QList<QJsonObject> &fromServer,
                                     const QList<QJsonObject> &local) {
  QList<QJsonObject> out;
  QSet<QString> seen;
  auto take = [&](const QJsonObject &e) {
    const QString id = idOf(e);
    const QString txn = e.value(QLatin1String("unsigned")).toObject().value(QLatin1String("transaction_id")).toString();
    // IDs and transaction IDs share one set. Once the server's copy with transaction ID "t1" is
    // taken, a local copy that has "t1" as its event ID or its transaction ID is left out, so a
    // sent reply does not show twice.
    if (id.isEmpty() || seen.contains(id) || (!txn.isEmpty() && seen.contains(txn)))
      return;
    seen.insert(id);
    if (!txn.isEmpty())
      seen.insert(txn);
    // A redacted event is dropped only after its ID was noted. An unredacted copy from a later
    // source therefore cannot bring it back.
    if (!redacted(e))
      out << e;
  };
  if (root)
    take(*root);
  for (const QJsonObject &e : fromServer)
    take(e);
  for (const QJsonObject &e : local)
    take(e);
  std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) { return tsOf(a) < tsOf(b); });
  return out;
}

// The relation itself names the root, whatever the latest reply is. The m.in_reply_to part is a
// fallback for clients without threads: with root "$r" and latest "$c" it points to "$c", with no
// latest reply to "$r".
QJsonObject threadReplyContent(const QString &body, const QString &rootId, const QString &latestReplyId) {
  return QJsonObject{
      {QStringLiteral("msgtype"), QStringLiteral("m.text")},
      {QStringLiteral("body"), body},
      {REL, QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.thread")},
                        {QStringLiteral("event_id"), rootId},
                        {QStringLiteral("is_falling_back"), true},
                        {QStringLiteral("m.in_reply_to"),
                         QJsonObject{{QStringLiteral("event_id"), latestReplyId.isEmpty() ? rootId : latestReplyId}}}}}};
}

// ---- the list ------------------------------------------------------------------------

ThreadListModel::ThreadListModel(QObject *parent) : QObject(parent) {}

// The old connection is cut first, otherwise the previous client would go on triggering rebuilds.
// A null client is accepted: refresh then empties the list.
void ThreadListModel::setClient(Client *c) {
  if (m_client == c)
    return;
  disconnect(m_changes);
  m_client = c;
  if (c)
    m_changes = connect(c, &Client::changesApplied, this, [this](const ChangeSet &cs) {
      // The room ID is read when the signal arrives, so a change of room needs no new connection.
      const matrix::RoomChanges *rc = cs.room(m_roomId);
      // `roomChanged` covers the server's per-thread counts of a sync answer.
      if (rc && (!rc->newEvents.isEmpty() || !rc->changedEvents.isEmpty() || rc->unreadChanged || rc->roomChanged || rc->timelineReset ||
                 !rc->olderEvents.isEmpty() || !rc->redacted.isEmpty() || !rc->addedEchoes.isEmpty()))
        rebuild();
    });
  emit clientChanged();
  refresh();
}

void ThreadListModel::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  refresh();
}

// A new filter or sort order works on the data already held, so it needs no request, unlike a new
// room.
void ThreadListModel::setFilter(const QString &f) {
  if (m_filter == f)
    return;
  m_filter = f;
  emit filterChanged();
  rebuild();
}

void ThreadListModel::setSort(const QString &s) {
  if (m_sort == s)
    return;
  m_sort = s;
  emit sortChanged();
  rebuild();
}

// Forgets the previous server list, shows the threads known locally, then asks the server. The
// flags are set before rebuild because the signal sent there is the one that announces them.
void ThreadListModel::refresh() {
  const quint64 generation = ++m_generation;
  m_serverRoots.clear();
  m_fetchFailed = false;
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  m_loading = room != nullptr;
  rebuild();
  if (!room)
    return;
  // The server's list holds threads whose replies are all older than the window; its roots are
  // decrypted like any event outside the window.
  QPointer<ThreadListModel> self(this);
  const QString roomId = m_roomId;
  m_client->getThreads(roomId, QStringLiteral("all"), {}, THREADS_PAGE, [self, generation, roomId](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation)
      return;
    // The threads found in the window stay listed; rebuild reports the failed request only when
    // there are none.
    if (!r) {
      qWarning("[Threads] Failed to load threads: %s", qPrintable(r.error().message));
      self->m_loading = false;
      self->m_fetchFailed = true;
      self->rebuild();
      return;
    }
    const QJsonArray chunk = r.value().value(QLatin1String("chunk")).toArray();
    auto roots = std::make_shared<QList<QJsonObject>>();
    for (const QJsonValue &v : chunk)
      roots->append(v.toObject());
    // One count per root plus one held by this function. With 3 roots it starts at 4, so callbacks
    // that run at once inside the loop cannot reach 0 before every root has been started.
    auto pending = std::make_shared<int>(int(roots->size()) + 1);
    auto finish = [self, generation, roots, pending] {
      if (--*pending > 0 || !self || generation != self->m_generation)
        return;
      self->m_serverRoots = *roots;
      self->m_loading = false;
      self->rebuild();
    };
    for (qsizetype i = 0; i < roots->size(); ++i) {
      if ((*roots)[i].value(QLatin1String("type")).toString() != QLatin1String("m.room.encrypted")) {
        finish();
        continue;
      }
      // The callback writes only to the shared list, which it keeps alive itself. The list is
      // never resized after this point, so the index stays valid. A root that fails to decrypt
      // stays as it is and gets the "encrypted" preview.
      self->m_client->decryptEvent(roomId, (*roots)[i], [roots, i, finish](const matrix::DecryptionOutcome &o) {
        if (o.decrypted)
          (*roots)[i] = o.clearEvent;
        finish();
      });
    }
    // Gives back the extra count. With an empty chunk this call alone completes the load.
    finish();
  });
}

// Recomputes everything from the room and the last server list, without a request, so it can run
// on every relevant change. The error is cleared first and set again only if its cause still
// holds.
void ThreadListModel::rebuild() {
  m_threads.clear();
  m_error.clear();
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (m_client && !m_roomId.isEmpty() && !room) {
    qWarning("[Threads] Failed to load threads: unknown room");
    m_error = i18n::t(QStringLiteral("thread.load_error"));
  }
  if (room) {
    const auto list = sortThreads(buildThreads(*room, threadFilterFromName(m_filter), m_client->userId(), m_serverRoots),
                                  threadSortFromName(m_sort));
    for (const ThreadInfo &t : list) {
      QString preview;
      const matrix::TimelineItem *rootItem = room->findEvent(t.rootEventId);
      // Any one of three signs will do: a recorded decryption failure, a type that is still
      // encrypted, or a body marked as undecryptable. The check comes before the body is read, so
      // a placeholder body is not shown as the preview.
      const bool undecrypted = (rootItem && !rootItem->decryptionFailure.isEmpty()) ||
                               t.rootEvent.value(QLatin1String("type")).toString() == QLatin1String("m.room.encrypted") ||
                               contentOf(t.rootEvent).value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted");
      if (undecrypted)
        preview = i18n::t(QStringLiteral("chat_preview.encrypted"));
      else if (const QString body = bodyText(t.rootEvent); !body.isEmpty())
        preview = body.size() > PREVIEW_MAX ? body.left(PREVIEW_MAX) + QStringLiteral("...") : body;
      else
        preview = i18n::t(QStringLiteral("chat_preview.message"));
      const QString sender = senderOf(t.rootEvent);
      m_threads << QVariantMap{{QStringLiteral("rootEventId"), t.rootEventId},
                               {QStringLiteral("senderId"), sender},
                               {QStringLiteral("senderName"), senderName(room, sender)},
                               {QStringLiteral("senderAvatar"),
                                contentOf(room->stateEvent(QStringLiteral("m.room.member"), sender))
                                    .value(QLatin1String("avatar_url")).toString()},
                               {QStringLiteral("preview"), preview},
                               {QStringLiteral("replyCount"), t.replyCount},
                               {QStringLiteral("participantCount"), int(t.participants.size())},
                               {QStringLiteral("hasUnread"), t.hasUnread},
                               {QStringLiteral("lastActivityTs"), double(t.lastActivityTs)},
                               {QStringLiteral("time"), timeText(t.lastActivityTs)}};
    }
    // Without the server's list and nothing known here, the list cannot be told empty.
    if (m_fetchFailed && m_threads.isEmpty())
      m_error = i18n::t(QStringLiteral("thread.load_error"));
  }
  emit threadsChanged();
}

// ---- one conversation -------------------------------------------------------------------

ThreadConversation::ThreadConversation(QObject *parent) : QObject(parent) {}

// Both connections belong to the old client and are cut before the new one is stored.
void ThreadConversation::setClient(Client *c) {
  if (m_client == c)
    return;
  disconnect(m_changes);
  disconnect(m_keys);
  m_client = c;
  if (c) {
    m_changes = connect(c, &Client::changesApplied, this, &ThreadConversation::onChanges);
    // Replies from the relations answer are outside the window: keys that arrive later decrypt
    // them on a reload.
    m_keys = connect(c, &Client::roomKeysReceived, this, [this](const QString &roomId, const QString &) {
      // The reload fetches and decrypts the whole page again, so it runs only when this room got
      // keys and a shown event is still encrypted.
      if (roomId == m_roomId && std::any_of(m_events.cbegin(), m_events.cend(), [](const QJsonObject &e) {
            return e.value(QLatin1String("type")).toString() == QLatin1String("m.room.encrypted");
          }))
        reload();
    });
  }
  emit clientChanged();
  reload();
}

void ThreadConversation::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  reload();
}

void ThreadConversation::setRootId(const QString &id) {
  if (m_rootId == id)
    return;
  m_rootId = id;
  emit rootIdChanged();
  reload();
}

// Decides whether a change concerns this thread, since a reload costs a request.
void ThreadConversation::onChanges(const ChangeSet &changes) {
  const matrix::RoomChanges *rc = changes.room(m_roomId);
  if (!rc || m_rootId.isEmpty())
    return;
  // Redactions are not matched to a thread: any redaction in the room causes a reload.
  bool mine = rc->redacted.size() > 0;
  for (const QJsonObject &e : rc->newEvents + rc->addedEchoes)
    mine = mine || threadRootOf(e) == m_rootId || idOf(e) == m_rootId;
  for (const QString &id : rc->changedEvents)
    if (const matrix::TimelineItem *item = m_client->room(m_roomId)->findEvent(id))
      mine = mine || threadRootOf(item->event) == m_rootId;
  if (mine)
    reload();
}

// The replies held locally: those of the window, then the echoes of messages being sent. The root
// is not included; reload passes it to the merge separately.
QList<QJsonObject> ThreadConversation::localEvents() const {
  QList<QJsonObject> out;
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  if (!room)
    return out;
  for (const auto &item : room->timeline())
    if (threadRootOf(item.event) == m_rootId || threadRootOf(item.encrypted) == m_rootId)
      out << item.event;
  for (const auto &echo : room->localEchoes())
    if (threadRootOf(echo.event) == m_rootId)
      out << echo.event;
  return out;
}

void ThreadConversation::reload() {
  // Raised even when nothing is going to be loaded, so that an answer still on its way cannot
  // refill a conversation that was just emptied.
  const quint64 generation = ++m_generation;
  if (!m_client || m_roomId.isEmpty() || m_rootId.isEmpty()) {
    publish({});
    return;
  }
  const Room *room = m_client->room(m_roomId);
  std::optional<QJsonObject> root;
  if (room)
    if (const matrix::TimelineItem *item = room->findEvent(m_rootId))
      root = item->event;
  // Show what is known at once; the server's answer completes it.
  if (m_events.isEmpty())
    publish(mergeThreadEvents(root, {}, localEvents()));
  QPointer<ThreadConversation> self(this);
  const QString roomId = m_roomId, rootId = m_rootId;
  m_client->getRelations(roomId, rootId, QStringLiteral("m.thread"), {}, {}, RELATIONS_PAGE,
                         [self, generation, roomId, rootId, root](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation)
      return;
    if (!r) {
      qWarning("[Threads] Thread relations fetch failed: %s", qPrintable(r.error().message));
      // Local events are read again here, not at the time of the request, so replies that arrived
      // in between are included.
      self->publish(mergeThreadEvents(root, {}, self->localEvents()));
      return;
    }
    const QJsonArray chunk = r.value().value(QLatin1String("chunk")).toArray();
    auto decrypted = std::make_shared<QList<QJsonObject>>();
    // One count per reply plus one for the root, which is given back at once when the window had
    // it, otherwise after the separate request below.
    auto pending = std::make_shared<int>(int(chunk.size()) + 1);
    auto fetchedRoot = std::make_shared<std::optional<QJsonObject>>(root);
    auto finish = [self, generation, decrypted, pending, fetchedRoot] {
      if (--*pending > 0 || !self || generation != self->m_generation)
        return;
      self->publish(mergeThreadEvents(*fetchedRoot, *decrypted, self->localEvents()));
    };
    // Replies are appended in the order their decryption finishes; the merge sorts them by time.
    // One that cannot be decrypted is kept in its encrypted form, which is what the handler for
    // new keys looks for.
    for (const QJsonValue &v : chunk)
      self->m_client->decryptEvent(roomId, v.toObject(), [decrypted, finish, v](const matrix::DecryptionOutcome &o) {
        *decrypted << (o.decrypted ? o.clearEvent : v.toObject());
        finish();
      });
    if (root) {
      finish();
      return;
    }
    // The root is not in the window: ask for it.
    self->m_client->getEvent(roomId, rootId, [self, roomId, fetchedRoot, finish](Result<QJsonObject> ev) {
      // A failed request still gives back its count, otherwise the replies would never be
      // published. The conversation then appears without its root.
      if (!self || !ev) {
        finish();
        return;
      }
      self->m_client->decryptEvent(roomId, ev.value(), [fetchedRoot, finish, ev](const matrix::DecryptionOutcome &o) {
        *fetchedRoot = o.decrypted ? o.clearEvent : ev.value();
        finish();
      });
    });
  });
}

// Stores the events before anything else, because markRead and send pick the newest reply from
// m_events. Publishing also marks the thread as read up to that reply.
void ThreadConversation::publish(const QList<QJsonObject> &events) {
  m_events = events;
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  const QString own = m_client ? m_client->userId() : QString();
  m_messages.clear();
  for (const QJsonObject &e : events) {
    const QString body = bodyText(e);
    m_messages << QVariantMap{{QStringLiteral("eventId"), idOf(e)},
                              {QStringLiteral("senderId"), senderOf(e)},
                              {QStringLiteral("senderName"), senderName(room, senderOf(e))},
                              {QStringLiteral("body"), body.isEmpty() ? i18n::t(QStringLiteral("chat_preview.encrypted")) : body},
                              {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(tsOf(e)).toString(QStringLiteral("HH:mm"))},
                              {QStringLiteral("isOwn"), senderOf(e) == own},
                              {QStringLiteral("isRoot"), idOf(e) == m_rootId}};
  }
  emit messagesChanged();
  markRead();
}

void ThreadConversation::markRead() {
  // The newest reply the server knows (echoes have no event ID yet; the root is no reply).
  QString newest;
  // Events are sorted by time, so the first match from the end is the newest. With only the root
  // or echoes present nothing is found and no receipt is sent.
  for (auto it = m_events.crbegin(); it != m_events.crend() && newest.isEmpty(); ++it)
    if (idOf(*it) != m_rootId && matrix::ids::isEventId(idOf(*it)))
      newest = idOf(*it);
  if (!m_client || newest.isEmpty())
    return;
  // The private type tells the server how far the user has read without showing it to others.
  const QString type = m_showReadReceipts ? QStringLiteral("m.read") : QStringLiteral("m.read.private");
  const QString key = m_roomId + type + newest;
  if (key == m_lastReceipt)
    return;
  // Noted before the request is sent, because each publish comes through here: a reload while the
  // receipt is under way must not send it again.
  m_lastReceipt = key;
  QPointer<ThreadConversation> self(this);
  m_client->sendReceipt(m_roomId, newest, type, [self, key](Result<QJsonObject> r) {
    if (r.ok())
      return;
    qWarning("[Threads] Failed to send thread read receipt: %s", qPrintable(r.error().message));
    // Forgetting the key lets the next publish try again, but only if no newer receipt has taken
    // its place meanwhile.
    if (self && self->m_lastReceipt == key)
      self->m_lastReceipt.clear();
  }, m_rootId);
}

// Returns true once the message is handed to the client, not when the server has accepted it; that
// is told by sent or sendFailed. False means nothing was started: the text was blank, a send is
// still running, or the client or thread is not set.
bool ThreadConversation::send(const QString &text) {
  const QString body = text.trimmed();
  if (!m_client || body.isEmpty() || m_sending || m_rootId.isEmpty())
    return false;
  // The newest reply the server accepted; echoes still on their way do not count.
  QString latest;
  for (auto it = m_events.crbegin(); it != m_events.crend(); ++it)
    if (idOf(*it) != m_rootId && idOf(*it).startsWith(QLatin1Char('$')) &&
        !it->value(QLatin1String("unsigned")).toObject().contains(QLatin1String("transaction_id"))) {
      latest = idOf(*it);
      break;
    }
  // Blocks a second send until the callback resets it, on success and on failure alike.
  m_sending = true;
  emit sendingChanged();
  QPointer<ThreadConversation> self(this);
  m_client->sendEvent(m_roomId, QStringLiteral("m.room.message"), threadReplyContent(body, m_rootId, latest),
                      [self](const matrix::SendOutcome &o) {
    if (!self)
      return;
    self->m_sending = false;
    emit self->sendingChanged();
    if (o.ok) {
      emit self->sent();
      // Fetches the thread again so that the accepted reply shows up; publishing it then moves the
      // read receipt forward.
      self->reload();
    } else {
      qWarning("[Threads] Failed to send thread reply: %s", qPrintable(o.error));
      emit self->sendFailed();
    }
  });
  return true;
}

} // namespace hv::threads
