#include "features/timeline/room_timeline.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "features/direct/dm_room_map.h"
#include "features/richtext/formatted_body.h"
#include "features/richtext/text_utils.h"
#include "features/timeline/emotions.h"
#include "features/timeline/row_content.h"
#include "matrix/client.h"
#include "matrix/events.h"

#include <QDateTime>

namespace hv::timeline {

using namespace matrix;

namespace {
const auto &log() {
  static const auto l = hv::log::createLogger(QStringLiteral("useRoomMessages"));
  return l;
}
} // namespace

RoomTimeline::RoomTimeline(QObject *parent) : QObject(parent), m_model(new TimelineModel(this)) {
  m_model->setBuilder([this](const RowInput &r) { return buildRow(r); });
  m_receiptTimer.setSingleShot(true);
  m_receiptTimer.setInterval(RECEIPT_DEBOUNCE_MS);
  connect(&m_receiptTimer, &QTimer::timeout, this, &RoomTimeline::sendReadReceipt);
  m_highlightTimer.setSingleShot(true);
  m_highlightTimer.setInterval(2000);
  connect(&m_highlightTimer, &QTimer::timeout, this, [this] { m_model->setHighlighted({}); });
}

RoomTimeline::~RoomTimeline() = default;

QObject *RoomTimeline::clientObject() const { return m_client.data(); }
void RoomTimeline::setClientObject(QObject *o) { setClient(qobject_cast<Client *>(o)); }

void RoomTimeline::setClient(Client *c) {
  if (m_client == c)
    return;
  m_client = c;
  m_loaded.clear();
  connectClient();
  emit clientChanged();
  openRoom();
}

void RoomTimeline::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  openRoom();
}

void RoomTimeline::setSearchQuery(const QString &q) {
  if (m_query == q)
    return;
  m_query = q;
  emit searchQueryChanged();
  derive();
}

void RoomTimeline::setShowReadReceipts(bool on) {
  if (m_showReadReceipts == on)
    return;
  m_showReadReceipts = on;
  emit showReadReceiptsChanged();
}

QString RoomTimeline::ownUserId() const { return m_client ? m_client->userId() : QString(); }

bool RoomTimeline::reachedStart() const {
  const Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  return r && r->reachedCreation();
}

void RoomTimeline::connectClient() {
  for (const auto &c : m_connections)
    disconnect(c);
  m_connections.clear();
  if (!m_client)
    return;
  Client *c = m_client;
  auto mine = [this](const QString &roomId) { return !m_roomId.isEmpty() && roomId == m_roomId; };
  m_connections << connect(c, &Client::timelineEvent, this, [this, mine](const QString &roomId, const QJsonObject &, bool live) {
    // Pages of history are derived once when the page completes.
    if (mine(roomId) && live)
      onLiveEvent();
  });
  auto rederive = [this, mine](const QString &roomId) {
    if (mine(roomId))
      scheduleDerive();
  };
  m_connections << connect(c, &Client::eventUpdated, this, rederive);
  m_connections << connect(c, &Client::eventRedacted, this, rederive);
  m_connections << connect(c, &Client::localEchoChanged, this, rederive);
  m_connections << connect(c, &Client::localEchoRemoved, this, rederive);
  m_connections << connect(c, &Client::receiptReceived, this, rederive);
  m_connections << connect(c, &Client::roomChanged, this, rederive);
  m_connections << connect(c, &Client::timelineReset, this, [this, mine](const QString &roomId) {
    if (!mine(roomId))
      return;
    derive();
    paginate(HISTORY_PAGE, [this](bool, int) { derive(); });
  });
  m_connections << connect(c, &Client::myMembershipChanged, this,
                           [this, mine](const QString &roomId, const QString &membership, const QString &previous) {
                             if (!mine(roomId) || membership != QLatin1String("join") || previous != QLatin1String("invite"))
                               return;
                             m_loaded.remove(roomId);
                             derive();
                             paginate(HISTORY_PAGE, [this, roomId](bool, int) {
                               m_loaded.insert(roomId);
                               derive();
                             });
                           });
  m_connections << connect(c, &Client::typingChanged, this, [this, mine](const QString &roomId, const QStringList &) {
    if (mine(roomId))
      updateTyping();
  });
}

void RoomTimeline::openRoom() {
  ++m_generation; // answers for the previous room are dropped
  m_receiptTimer.stop();
  m_retrying = false;
  m_lastReceipt.clear();
  if (m_paginating) {
    m_paginating = 0;
    emit loadingHistoryChanged();
  }
  m_model->setHighlighted({});
  m_model->clear();
  derive();
  updateTyping();
  if (!m_client || m_roomId.isEmpty() || !m_client->room(m_roomId))
    return;
  const QString roomId = m_roomId;
  if (!m_loaded.contains(roomId)) {
    paginate(HISTORY_PAGE, [this, roomId](bool, int) {
      // A room opened before the first sync paginates against nothing: leave it unmarked so
      // the next live event tries again.
      const Room *r = m_client ? m_client->room(roomId) : nullptr;
      if (r && r->timeline().size() > 2)
        m_loaded.insert(roomId);
      derive();
    });
  }
  sendReadReceipt();
}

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

void RoomTimeline::paginate(int limit, std::function<void(bool, int)> done) {
  if (!m_client || m_roomId.isEmpty()) {
    done(false, 0);
    return;
  }
  const quint64 gen = m_generation;
  ++m_paginating;
  emit loadingHistoryChanged();
  QPointer<RoomTimeline> self(this);
  m_client->paginateBack(m_roomId, limit, [self, gen, done = std::move(done)](Result<int> r) {
    if (!self || gen != self->m_generation)
      return;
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

void RoomTimeline::loadOlder() {
  if (m_paginating || reachedStart())
    return;
  paginate(HISTORY_PAGE, [this](bool, int) { derive(); });
}

void RoomTimeline::derive() {
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room) {
    m_feed = Feed{};
    m_model->clear();
    if (m_decryptionErrors) {
      m_decryptionErrors = false;
    }
    emit messagesChanged();
    return;
  }
  m_feed = processTimelineEvents(feedEventsOf(*room), m_tombstoned);
  const QList<FeedEvent> shown = filterMessages(m_feed.messages, m_query);
  m_decryptionErrors = timeline::hasDecryptionErrors(*room, shown);

  const QString me = m_client->userId();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Whose receipt points at which event (the first other reader by user ID, for a stable pick).
  QHash<QString, QString> readerOf;
  for (const auto &[user, receipt] : room->receipts().value(QStringLiteral("m.read")).asKeyValueRange()) {
    if (user == me)
      continue;
    auto it = readerOf.find(receipt.eventId);
    if (it == readerOf.end())
      readerOf.insert(receipt.eventId, user);
    else if (user < *it)
      *it = user;
  }
  int lastOwn = -1;
  for (int i = int(shown.size()) - 1; i >= 0; --i)
    if (eventType(shown[i].event) == QLatin1String("m.room.message") && eventSender(shown[i].event) == me) {
      lastOwn = i;
      break;
    }
  std::vector<RowInput> rows;
  rows.reserve(size_t(shown.size()));
  for (int i = 0; i < shown.size(); ++i) {
    const FeedEvent &f = shown[i];
    const RowKind kind = rowKindOf(f);
    if (kind == RowKind::None)
      continue;
    RowInput r;
    const QString id = eventId(f.event);
    r.eventId = f.txnId.isEmpty() ? id : QStringLiteral("~") + f.txnId;
    r.kind = kind;
    r.ev = f;
    r.isOwn = eventSender(f.event) == me;
    if (kind == RowKind::Bubble) {
      const QJsonObject *prev = i > 0 ? &shown[i - 1].event : nullptr;
      r.showTail = showsGroupHeader(prev, f.event);
      if (showsDayDivider(prev, f.event))
        r.dayLabel = dayLabel(originServerTs(f.event), now);
      r.isLastOwn = i == lastOwn;
      r.edit = m_feed.edits.value(id);
      r.reactions = m_feed.reactions.value(id);
      r.votes = m_feed.pollVotes.value(id);
      if (r.isOwn)
        r.readBy = readerOf.value(id);
    } else if (kind == RowKind::Call) {
      r.call = m_feed.calls.value(eventContent(f.event).value(QLatin1String("call_id")).toString());
    }
    rows.push_back(std::move(r));
  }
  m_model->setRows(std::move(rows));
  emit messagesChanged();
}

bool RoomTimeline::roomIsDirect() const {
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  return room && direct::isEffectiveDMRoom(*room, nullptr);
}

QVariantMap RoomTimeline::buildRow(const RowInput &row) const {
  const Room *room = m_client ? m_client->room(m_roomId) : nullptr;
  const QJsonObject &e = row.ev.event;
  const qint64 ts = originServerTs(e);
  QVariantMap m;
  m.insert(QStringLiteral("time"), timeText(ts));
  if (row.kind == RowKind::System) {
    const SystemText s = systemEventText(e, room, roomIsDirect());
    m.insert(QStringLiteral("text"), s.text);
    m.insert(QStringLiteral("icon"), s.icon);
    return m;
  }
  if (row.kind == RowKind::Call) {
    const CallStatus c = callStatus(e, row.call, ownUserId());
    m.insert(QStringLiteral("title"), c.title);
    m.insert(QStringLiteral("status"), c.status);
    m.insert(QStringLiteral("kindIcon"), c.kindIcon);
    m.insert(QStringLiteral("directionIcon"), c.directionIcon);
    m.insert(QStringLiteral("missed"), c.missed);
    m.insert(QStringLiteral("outgoing"), c.outgoing);
    return m;
  }
  // Bubble
  const QString sender = eventSender(e);
  const QString name = room ? room->memberDisplayName(sender) : QString();
  m.insert(QStringLiteral("senderName"), shortName(name.isEmpty() ? sender : name));
  const QJsonObject ownContent = eventContent(e);
  const bool edited = !row.edit.isEmpty();
  const QJsonObject shownContent =
      edited ? eventContent(row.edit).value(QLatin1String("m.new_content")).toObject() : ownContent;
  m.insert(QStringLiteral("edited"), edited);
  const QString type = eventType(e);
  const bool isPoll = type == QLatin1String("org.matrix.msc3381.poll.start");
  const QString body = shownContent.value(QLatin1String("body")).toString();
  const bool failed = row.ev.decryptionFailed ||
                      ownContent.value(QLatin1String("msgtype")).toString() == QLatin1String("m.bad.encrypted") ||
                      (row.ev.wasEncrypted && body.isEmpty() && !isPoll && type == QLatin1String("m.room.encrypted"));
  m.insert(QStringLiteral("msgtype"), shownContent.value(QLatin1String("msgtype")).toString());
  {
    // Media messages hand their content to the media tile (URL or encrypted file, info).
    const QString mt = shownContent.value(QLatin1String("msgtype")).toString();
    if (mt == QLatin1String("m.image") || mt == QLatin1String("m.video") || mt == QLatin1String("m.audio") ||
        mt == QLatin1String("m.file")) {
      m.insert(QStringLiteral("media"), shownContent.toVariantMap());
      m.insert(QStringLiteral("timestampMs"), double(ts));
    }
  }
  if (failed) {
    m.insert(QStringLiteral("decryptFailed"), true);
    m.insert(QStringLiteral("failureReason"), row.ev.failureReason);
    m.insert(QStringLiteral("plainText"), i18n::t(QStringLiteral("message.decrypt_failed"), "Unable to decrypt message"));
  } else {
    const QVariantMap quote = replyQuote(e, room);
    if (!quote.isEmpty())
      m.insert(QStringLiteral("reply"), quote);
    const QString text = richtext::stripReplyFallback(body);
    m.insert(QStringLiteral("plainText"), text);
    if (isPoll) {
      m.insert(QStringLiteral("poll"), pollContent(e, row.votes, ownUserId()));
    } else if (isPureEmotionMessage(text)) {
      QVariantList ids;
      for (const EmotionSegment &s : parseMessageForDisplay(text.trimmed()))
        if (s.isEmotion())
          ids.append(s.emotionId);
      m.insert(QStringLiteral("pureEmotions"), ids);
    } else if (!text.isEmpty()) {
      richtext::FormattedBody fb;
      const QJsonValue formatted = shownContent.value(QLatin1String("formatted_body"));
      if (shownContent.value(QLatin1String("format")).toString() == QLatin1String("org.matrix.custom.html") &&
          formatted.isString() && !formatted.toString().isEmpty())
        fb = richtext::buildFormattedBody(formatted.toString());
      if (fb.isBlank())
        fb = richtext::buildPlainBody(text);
      else
        m.insert(QStringLiteral("plainText"), fb.plainText());
      richtext::MentionContext ctx;
      ctx.ownUserId = ownUserId();
      ctx.currentRoomId = m_roomId;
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
      m.insert(QStringLiteral("blocks"), blocksToVariant(fb, &ctx));
      m.insert(QStringLiteral("spoilerCount"), int(fb.spoilerReasons.size()));
    }
  }
  // Reaction chips in first-seen order.
  QVariantList chips;
  for (const ReactionKeyEntry &k : row.reactions) {
    const auto emotion = getEmotionByEmoji(k.key);
    chips.append(QVariantMap{{QStringLiteral("key"), k.key},
                             {QStringLiteral("emotion"), emotion ? emotion->id : QString()},
                             {QStringLiteral("count"), int(k.senders.size())},
                             {QStringLiteral("mine"), k.senders.contains(ownUserId())}});
  }
  m.insert(QStringLiteral("reactions"), chips);
  // Delivery state of own bubbles.
  QString delivery;
  if (row.isOwn) {
    if (!row.readBy.isEmpty()) {
      delivery = QStringLiteral("read");
      const QString rn = room ? room->memberDisplayName(row.readBy) : QString();
      const QString shortReader = shortName(rn.isEmpty() ? row.readBy : rn);
      m.insert(QStringLiteral("readBy"), shortReader);
      m.insert(QStringLiteral("readByTooltip"), i18n::t(QStringLiteral("message.read_by"), QString(), {{QStringLiteral("name"), shortReader}}));
    } else if (row.ev.delivery == DeliveryState::Failed) {
      delivery = QStringLiteral("failed");
    } else if (row.ev.delivery == DeliveryState::Queued || row.ev.delivery == DeliveryState::Sending) {
      delivery = QStringLiteral("sending");
    } else if (row.isLastOwn && eventId(e).startsWith(QLatin1Char('$')) &&
               (row.ev.delivery == DeliveryState::None || row.ev.delivery == DeliveryState::Sent)) {
      delivery = QStringLiteral("sent");
    }
  }
  m.insert(QStringLiteral("delivery"), delivery);
  return m;
}

void RoomTimeline::updateTyping() {
  QString text;
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (room) {
    QStringList names;
    for (const QString &u : room->typingUsers()) {
      if (u == m_client->userId())
        continue;
      const QString n = room->memberDisplayName(u);
      names << (n.isEmpty() ? (isFullUserId(u) ? shortName(u) : i18n::t(QStringLiteral("chat.someone"), "Someone")) : n);
    }
    text = timeline::typingText(names);
  }
  if (text != m_typingText) {
    m_typingText = text;
    emit typingTextChanged();
  }
}

void RoomTimeline::sendReadReceipt() {
  const Room *room = m_client && !m_roomId.isEmpty() ? m_client->room(m_roomId) : nullptr;
  if (!room || room->timeline().empty())
    return;
  // The newest event whatever its type or sender, so badges clear after the user's own reply.
  const QString id = eventId(room->timeline().back().event);
  const QString type = m_showReadReceipts ? QStringLiteral("m.read") : QStringLiteral("m.read.private");
  if (id.isEmpty() || m_lastReceipt == type + id)
    return;
  m_lastReceipt = type + id;
  QPointer<RoomTimeline> self(this);
  m_client->sendReceipt(m_roomId, id, type, [self, id, type](Result<QJsonObject> r) {
    if (!r.ok()) {
      hv::log::createLogger(QStringLiteral("RoomTimeline")).error(QStringLiteral("Failed to send read receipt: ") + r.error().message);
      if (self && self->m_lastReceipt == type + id)
        self->m_lastReceipt.clear();
      return;
    }
    if (self)
      emit self->receiptSent(id, type);
  });
}

void RoomTimeline::loadUntilEvent(const QString &target, std::function<void(bool)> done) {
  const quint64 gen = m_generation;
  auto round = std::make_shared<std::function<void(int)>>();
  QPointer<RoomTimeline> self(this);
  *round = [self, gen, target, done, round](int n) {
    if (!self || gen != self->m_generation)
      return;
    const Room *r = self->m_client ? self->m_client->room(self->m_roomId) : nullptr;
    const bool has = r && r->findEvent(target);
    if (has || !r || n >= LOAD_UNTIL_ROUNDS || r->reachedCreation()) {
      self->derive();
      done(has);
      *round = nullptr; // break the cycle
      return;
    }
    self->paginate(HISTORY_PAGE, [self, round, n, done, target](bool ok, int added) {
      if (!self)
        return;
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
    self->jumpToEvent(id);
    emit self->jumpToDateFinished(QString());
  });
}

double RoomTimeline::lastWeekTarget() const { return double(timeline::lastWeekTarget(QDateTime::currentMSecsSinceEpoch())); }
double RoomTimeline::lastMonthTarget() const { return double(timeline::lastMonthTarget(QDateTime::currentMSecsSinceEpoch())); }
double RoomTimeline::midnightOf(int year, int month, int day) const {
  return double(QDateTime(QDate(year, month, day), QTime(0, 0)).toMSecsSinceEpoch());
}

} // namespace hv::timeline
