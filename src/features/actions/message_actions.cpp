#include "features/actions/message_actions.h"

#include "core/client_config.h"
#include "core/logger.h"
#include "features/media/media_url.h"
#include "features/richtext/text_utils.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "session/client/client_lifecycle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>

#include <algorithm>

namespace hv::actions {

using namespace matrix;

namespace {
const auto &log() {
  static const auto l = hv::log::createLogger(QStringLiteral("MessageActions"));
  return l;
}

// An event that is missing yields nullopt and not an empty object, because the rules treat the two
// differently: nullopt lets anyone pin, while an empty object falls back to level 50.
std::optional<QJsonObject> powerLevelsOf(const Room &room) {
  const QJsonObject ev = room.stateEvent(QStringLiteral("m.room.power_levels"));
  if (ev.isEmpty())
    return std::nullopt;
  return eventContent(ev);
}

// The text the user sees: the newest replacement by the sender, without a reply fallback.
QString shownBodyOf(const Room &room, const QJsonObject &event) {
  const QString id = eventId(event);
  const QString sender = eventSender(event);
  QString body = eventContent(event).value(QLatin1String("body")).toString();
  const auto &tl = room.timeline();
  // Walks from the newest event back and stops at the first match, so the latest edit wins.
  for (auto it = tl.rbegin(); it != tl.rend(); ++it) {
    const QJsonObject c = eventContent(it->event);
    const QJsonObject rel = c.value(QLatin1String("m.relates_to")).toObject();
    // The sender must match the original's, or another member's replacement could change the text
    // shown. A replacement without a string body in m.new_content is passed over and the search
    // goes on to older ones.
    if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace") &&
        rel.value(QLatin1String("event_id")).toString() == id && eventSender(it->event) == sender &&
        c.value(QLatin1String("m.new_content")).toObject().value(QLatin1String("body")).isString()) {
      body = c.value(QLatin1String("m.new_content")).toObject().value(QLatin1String("body")).toString();
      break;
    }
  }
  return richtext::stripReplyFallback(body);
}
} // namespace

MessageActions::MessageActions(QObject *parent) : QObject(parent) {}


void MessageActions::setClient(Client *c) {
  if (m_client == c)
    return;
  // Connections to the previous client must go first, or its changes would keep emitting
  // pinsChanged here.
  for (const auto &conn : m_connections)
    disconnect(conn);
  m_connections.clear();
  m_client = c;
  if (c) {
    m_connections << connect(c, &Client::changesApplied, this, [this](const ChangeSet &cs) {
      const RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
      // Pins and who may pin; pinned messages may have come into the window.
      if (rc && (rc->roomChanged || std::any_of(rc->state.cbegin(), rc->state.cend(), [](const StateChange &s) {
                   return s.type == QLatin1String("m.room.pinned_events") || s.type == QLatin1String("m.room.power_levels");
                 })))
        emit pinsChanged();
    });
  }
  emit clientChanged();
  emit pinsChanged();
}

void MessageActions::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  // Fetched events belong to the room being left. Requests still under way are not stopped;
  // fetchPinned compares the room when they return.
  m_fetched.clear();
  emit roomIdChanged();
  emit pinsChanged();
}

QString MessageActions::linkBase() const { return m_linkBase.isEmpty() ? hv::getMatrixLinkBase() : m_linkBase; }
void MessageActions::setLinkBase(const QString &base) {
  m_linkBase = base;
  // The linkBase property uses clientChanged as its notify signal, so this is what makes bindings
  // on it update.
  emit clientChanged();
}

// A non-null result implies that m_client is set, which the callers rely on when they use m_client
// without a check of their own.
const Room *MessageActions::room() const { return m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr; }

bool MessageActions::canPin() const {
  const Room *r = room();
  return r && canPinWith(powerLevelsOf(*r), r->powerLevelOf(m_client->userId()));
}

QStringList MessageActions::pinnedEventIds() const {
  const Room *r = room();
  return r ? pinnedEventIdsOf(eventContent(r->stateEvent(QStringLiteral("m.room.pinned_events")))) : QStringList();
}

bool MessageActions::isEventPinned(const QString &eventId) const { return pinnedEventIds().contains(eventId); }

void MessageActions::togglePin(const QString &eventId) {
  if (!canPin() || eventId.isEmpty())
    return;
  // The event replaces the whole list, so the current pins are read afresh and sent back with the
  // one change. Nothing is altered locally; the views follow when the client reports the new room
  // state.
  const QStringList next = togglePinned(pinnedEventIds(), eventId);
  m_client->sendStateEvent(m_roomId, QStringLiteral("m.room.pinned_events"), QString(),
                           QJsonObject{{QStringLiteral("pinned"), QJsonArray::fromStringList(next)}}, [](Result<QJsonObject> r) {
                             if (!r.ok())
                               log().error(QStringLiteral("Failed to toggle pin: ") + r.error().message);
                           });
}

// Not const because it may start fetches. It returns at once with loaded set to false for events
// not yet at hand; when a fetch ends, pinsChanged prompts the view to call again.
QVariantList MessageActions::pinnedMessages() {
  QVariantList out;
  const Room *r = room();
  if (!r)
    return out;
  for (const QString &id : pinnedEventIds()) {
    const TimelineItem *item = r->findEvent(id);
    // Pins outside the loaded window are fetched once (and decrypted) for the bar.
    const QJsonObject event = item ? item->event : m_fetched.value(id);
    // Tests for the key and not for an empty value: an unreadable event is stored as an empty
    // object, and fetching it again would emit pinsChanged and repeat without end.
    if (!item && !m_fetched.contains(id))
      fetchPinned(id);
    QVariantMap m{{QStringLiteral("eventId"), id}, {QStringLiteral("loaded"), !event.isEmpty()}};
    if (!event.isEmpty()) {
      const QString sender = eventSender(event);
      const QString name = r->memberDisplayName(sender);
      m.insert(QStringLiteral("sender"), name.isEmpty() ? sender : name);
      QString text = shownBodyOf(*r, event);
      // A poll start has its question nested inside the poll content, so the text taken from body
      // is replaced.
      if (eventType(event) == QString::fromLatin1(POLL_START))
        text = eventContent(event).value(QString::fromLatin1(POLL_START)).toObject().value(QLatin1String("question")).toObject()
                   .value(QLatin1String("org.matrix.msc1767.text")).toString();
      // Line breaks and runs of spaces collapse to single spaces, which gives the bar one line of
      // text.
      m.insert(QStringLiteral("text"), text.simplified());
    }
    out.append(m);
  }
  return out;
}

void MessageActions::fetchPinned(const QString &eventId) {
  // pinnedMessages can run many times while a request is open; the set keeps it to one request per
  // event ID.
  if (!m_client || m_fetching.contains(eventId))
    return;
  m_fetching.insert(eventId);
  const QString roomId = m_roomId;
  QPointer<MessageActions> self(this);
  auto keep = [self, roomId, eventId](const QJsonObject &event) {
    if (!self)
      return;
    // Cleared before the room check, so an ID whose result is discarded does not stay marked as
    // being fetched.
    self->m_fetching.remove(eventId);
    // The user may have switched rooms meanwhile; the result must not enter the new room's cache.
    if (roomId != self->m_roomId)
      return;
    self->m_fetched.insert(eventId, event); // empty: not readable, shown as unknown
    emit self->pinsChanged();
  };
  m_client->getEvent(roomId, eventId, [self, roomId, keep](Result<QJsonObject> r) {
    if (!self || !self->m_client)
      return;
    // A failed request is kept as an empty event too, so it is not retried until the room changes.
    if (!r.ok()) {
      keep({});
      return;
    }
    const QJsonObject ev = r.value();
    if (eventType(ev) != QLatin1String("m.room.encrypted")) {
      keep(ev);
      return;
    }
    // An event that cannot be decrypted is stored as empty, not in its encrypted form, so the bar
    // shows it as not loaded.
    self->m_client->decryptEvent(roomId, ev, [keep](DecryptionOutcome o) { keep(o.decrypted ? o.clearEvent : QJsonObject()); });
  });
}

// An event the room does not hold cannot be judged, since its sender is unknown, and is refused.
bool MessageActions::canRedactMessage(const QString &eventId) const {
  const Room *r = room();
  const TimelineItem *item = r ? r->findEvent(eventId) : nullptr;
  if (!item)
    return false;
  const QString me = m_client->userId();
  return canRedactWith(eventSender(item->event) == me, powerLevelsOf(*r), r->powerLevelOf(me));
}

// True means that the request was handed over, not that the server accepted it; a later refusal
// arrives through deleteFailed.
bool MessageActions::handleDeleteMessage(const QString &eventId) {
  if (!canRedactMessage(eventId)) {
    log().warn(QStringLiteral("No permission to delete this message"));
    return false;
  }
  QPointer<MessageActions> self(this);
  client::redactEvent(m_client, m_roomId, eventId, QString(), [self, eventId](Result<QJsonObject> r) {
    if (r.ok())
      return;
    // The failure is logged even when this object is gone; only the signal needs it alive.
    log().error(QStringLiteral("Failed to delete message: ") + r.error().message);
    if (self)
      emit self->deleteFailed(eventId);
  });
  return true;
}

bool MessageActions::copyText(const QString &text) {
  QClipboard *cb = QGuiApplication::clipboard();
  if (!cb) {
    log().error(QStringLiteral("Failed to copy: no clipboard"));
    return false;
  }
  cb->setText(text);
  return true;
}

QString MessageActions::permalink(const QString &eventId) const { return eventPermalink(linkBase(), m_roomId, eventId); }

bool MessageActions::copyLink(const QString &eventId) { return !eventId.isEmpty() && copyText(permalink(eventId)); }

namespace {
// A missing id or text becomes an empty string, so an option without text later counts as blank.
QList<PollOption> optionsOf(const QVariantList &options) {
  QList<PollOption> out;
  for (const QVariant &v : options) {
    const QVariantMap m = v.toMap();
    out << PollOption{m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("text")).toString()};
  }
  return out;
}
} // namespace

bool MessageActions::pollIsComplete(const QString &question, const QVariantList &options) const {
  return actions::pollIsComplete(question, optionsOf(options));
}

// Does nothing without an open room, with an incomplete poll or while another creation runs, and
// emits no pollFinished in those cases.
void MessageActions::createPoll(const QString &question, const QVariantList &options, bool hideResults) {
  const QList<PollOption> opts = optionsOf(options);
  if (!m_client || !room() || creatingPoll() || !actions::pollIsComplete(question, opts))
    return;
  // Copied because the open room may change before the send ends, and a failed send must be
  // cancelled in the room it was queued in.
  const QString roomId = m_roomId;
  m_pollTxn = m_client->sendEvent(roomId, QString::fromLatin1(POLL_START), pollStartContent(question, opts, hideResults),
                                  completion(roomId, [this](bool ok, const QString &why) {
                                    // The marker is cleared before the signals go out, so a
                                    // handler of pollFinished already sees creatingPoll as false
                                    // and can start another poll.
                                    m_pollTxn.clear();
                                    emit creatingPollChanged();
                                    if (!ok)
                                      log().error(QStringLiteral("Failed to create poll: ") + why);
                                    emit pollFinished(ok, why);
                                  }));
  // An empty transaction ID means that nothing was queued. The failure is reported with an empty
  // text, and creatingPollChanged is not needed because the property stayed false.
  if (m_pollTxn.isEmpty()) {
    emit pollFinished(false, QString());
    return;
  }
  emit creatingPollChanged();
}

// Requires a poll start by this user among the room's known events and no end event for it by the
// same user in the timeline. End events from others are ignored.
bool MessageActions::canEndPoll(const QString &pollEventId) const {
  const Room *r = room();
  const TimelineItem *item = r ? r->findEvent(pollEventId) : nullptr;
  if (!item || eventType(item->event) != QString::fromLatin1(POLL_START) || eventSender(item->event) != m_client->userId())
    return false;
  for (const TimelineItem &e : r->timeline()) {
    const QJsonObject rel = eventContent(e.event).value(QLatin1String("m.relates_to")).toObject();
    if (eventType(e.event) == QString::fromLatin1(POLL_END) && rel.value(QLatin1String("event_id")).toString() == pollEventId &&
        eventSender(e.event) == m_client->userId())
      return false;
  }
  return true;
}

// Checks canEndPoll again, so a call from a view that is out of date does not send a second end
// once the first is in the timeline.
void MessageActions::endPoll(const QString &pollEventId, const QString &topAnswerText) {
  if (!canEndPoll(pollEventId))
    return;
  const QString roomId = m_roomId;
  m_client->sendEvent(roomId, QString::fromLatin1(POLL_END), pollEndContent(pollEventId, topAnswerText),
                      completion(roomId, [](bool ok, const QString &why) {
                        if (!ok)
                          log().error(QStringLiteral("Failed to end poll: ") + why);
                      }));
}

QVariantList MessageActions::forwardRooms(const QString &query) const {
  QVariantList out;
  if (!m_client)
    return out;
  // A query of nothing but spaces counts as no filter.
  const QString q = query.trimmed().isEmpty() ? QString() : query.toLower();
  QList<const Room *> rooms;
  for (const Room *r : m_client->rooms())
    if (r->membership() == QLatin1String("join") && r->roomType() != QLatin1String("m.space"))
      rooms << r;
  // Case is ignored. Rooms without a display name compare as empty strings and therefore come
  // first, although the list shows their ID.
  std::sort(rooms.begin(), rooms.end(), [](const Room *a, const Room *b) {
    return QString::compare(a->displayName(), b->displayName(), Qt::CaseInsensitive) < 0;
  });
  for (const Room *r : std::as_const(rooms)) {
    const QString name = r->displayName();
    if (!q.isEmpty() && !(name.isEmpty() ? r->id() : name).toLower().contains(q))
      continue;
    const media::AvatarInfo avatar = media::getAvatarInfoForRoom(m_client, r, 42);
    out.append(QVariantMap{{QStringLiteral("roomId"), r->id()},
                           {QStringLiteral("name"), name.isEmpty() ? r->id() : name},
                           {QStringLiteral("avatarUrl"), avatar.url.value_or(QString())},
                           {QStringLiteral("seed"), avatar.id.isEmpty() ? r->id() : avatar.id},
                           {QStringLiteral("memberCount"), r->joinedMemberCount()}});
  }
  return out;
}

void MessageActions::forward(const QString &eventId, const QString &targetRoomId) {
  const Room *source = room();
  const TimelineItem *item = source ? source->findEvent(eventId) : nullptr;
  // One forward runs at a time, and the target must be a room the client knows. The item test
  // comes first: an item implies a source room and so a client, which the last test dereferences.
  if (!item || !m_forwardTo.isEmpty() || !m_client->room(targetRoomId))
    return;
  const QString sender = eventSender(item->event);
  const QString name = source->memberDisplayName(sender);
  const ForwardSource src{m_roomId, eventId, sender, name.isEmpty() ? sender : name};
  // The text is the latest edit that the user sees, while the content passed along is that of the
  // original event.
  const QJsonObject content = forwardContent(eventContent(item->event), shownBodyOf(*source, item->event), src);
  const QString txn = m_client->sendEvent(targetRoomId, QStringLiteral("m.room.message"), content,
                                          completion(targetRoomId, [this](bool ok, const QString &why) {
                                            m_forwardTo.clear();
                                            emit forwardingChanged();
                                            if (!ok)
                                              log().error(QStringLiteral("Failed to forward message: ") + why);
                                            emit forwardFinished(ok, why);
                                          }));
  // With nothing queued m_forwardTo is still empty, so a new attempt is possible at once.
  if (txn.isEmpty()) {
    log().error(QStringLiteral("Failed to forward message: not sent"));
    emit forwardFinished(false, QString());
    return;
  }
  // From here on further forwards are refused until the completion clears the marker.
  m_forwardTo = targetRoomId;
  emit forwardingChanged();
}

// The callbacks given as done may capture this, because the returned wrapper calls them only after
// checking that the object still exists.
matrix::SendDone MessageActions::completion(const QString &roomId, std::function<void(bool, QString)> done) {
  QPointer<MessageActions> self(this);
  return [self, roomId, done = std::move(done)](const matrix::SendOutcome &o) {
    if (!self)
      return;
    // The form shows the failure; no failed echo stays behind.
    if (!o.ok && self->m_client)
      self->m_client->cancelSend(roomId, o.txnId);
    // On success the error text is empty; on failure it is passed on as received and may be empty
    // as well.
    done(o.ok, o.ok ? QString() : o.error);
  };
}

} // namespace hv::actions
