#include "features/im/chat_header.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/rooms/room_list_store.h"
#include "features/rooms/typing_store.h"
#include "features/timeline/row_content.h"
#include "matrix/client.h"
#include "matrix/ids.h"
#include "matrix/room.h"
#include "matrix/room_name.h"

#include <QTimeZone>

namespace hv::im {

namespace {

// Cuts at the first colon, so a port stays in the result: "@ann:example.org:8448" gives
// "example.org:8448". No colon, or one at position 0, gives an empty string.
QString serverOf(const QString &userId) {
  const qsizetype colon = userId.indexOf(QLatin1Char(':'));
  return colon > 0 ? userId.mid(colon + 1) : QString();
}

} // namespace

// The two memberships are asked for in separate passes, so a joined member wins even over an
// invited one whose ID sorts earlier.
QString directPartner(const matrix::Room &room, const QString &ownUserId) {
  // memberIds is sorted by user ID, so "first" is stable.
  for (const QStringList &memberships : {QStringList{QStringLiteral("join")}, QStringList{QStringLiteral("invite")}})
    for (const QString &id : room.memberIds(memberships))
      if (id != ownUserId)
        return id;
  // Reached only when both passes found nobody else, which can happen while the members are still
  // being loaded.
  for (const QString &id : room.heroes())
    if (id != ownUserId)
      return id;
  return {};
}

QString partnerDisplayName(const QString &displayName) {
  // The outer trim removes a space that may remain once the suffix is cut off.
  const QString n = matrix::withoutDisambiguation(displayName.trimmed()).trimmed();
  if (n.isEmpty() || matrix::ids::isUserId(n))
    return {};
  return n;
}

QString directTitle(const QString &displayName, const QString &userId) {
  const QString name = partnerDisplayName(displayName);
  if (!name.isEmpty())
    return name;
  const QString local = rooms::localPart(userId);
  return local.isEmpty() ? i18n::t(QStringLiteral("common.unknown"), "Unknown") : local;
}

// Complements directTitle(): without a usable name the title already shows the local part, so only
// the server is left to show. For "@ann:example.org", the name "Ann" gives "ann:example.org" and
// no name gives "example.org".
QString directIdLine(const QString &displayName, const QString &userId) {
  if (userId.isEmpty())
    return {};
  const QString server = serverOf(userId);
  if (partnerDisplayName(displayName).isEmpty())
    return server;
  return server.isEmpty() ? rooms::localPart(userId) : rooms::localPart(userId) + QLatin1Char(':') + server;
}

QString presenceText(const QJsonObject &presence, qint64 receivedAtMs, bool lastSeenKnown, const QDateTime &now,
                     const QLocale &locale) {
  const QString state = presence.value(QLatin1String("presence")).toString();
  if (state == QLatin1String("online"))
    return i18n::t(QStringLiteral("chat.presence_online"), "Online");
  if (state == QLatin1String("unavailable"))
    return i18n::t(QStringLiteral("chat.presence_away"), "Away");
  const QJsonValue ago = presence.value(QLatin1String("last_active_ago"));
  // A last-seen text needs the offline state, a known receive time and a numeric age that is not
  // negative. A missing last_active_ago is not a double and ends here too, while online and away
  // were answered above without any time.
  if (state != QLatin1String("offline") || !lastSeenKnown || !ago.isDouble() || ago.toDouble() < 0)
    return {};
  // The age counts back from the moment of receipt, not from now: received at 10:00 with an age of
  // 3600000 ms gives 09:00. Taking the time zone of `now` makes both dates below belong to the
  // same calendar.
  const QDateTime seen = QDateTime::fromMSecsSinceEpoch(receivedAtMs - qint64(ago.toDouble()), now.timeZone());
  const QString time = locale.toString(seen.time(), QStringLiteral("HH:mm"));
  // Counts calendar days, not spans of 24 hours: seen at 23:50 and read at 00:10 is one day, hence
  // "yesterday", after only twenty minutes.
  const qint64 days = seen.date().daysTo(now.date());
  // Below zero means the seen time lies on a later date than `now`, for instance after a clock
  // change; it is shown as today.
  if (days <= 0)
    return i18n::t(QStringLiteral("chat.last_seen_today"), QString(), {{QStringLiteral("time"), time}});
  if (days == 1)
    return i18n::t(QStringLiteral("chat.last_seen_yesterday"), QString(), {{QStringLiteral("time"), time}});
  const QString format = seen.date().year() == now.date().year() ? QStringLiteral("d MMMM") : QStringLiteral("d MMMM yyyy");
  return i18n::t(QStringLiteral("chat.last_seen_date"), QString(), {{QStringLiteral("date"), locale.toString(seen.date(), format)}});
}

QStringList typingNames(const matrix::Room &room, const QStringList &userIds, const QString &ownUserId) {
  QStringList names;
  for (const QString &u : userIds) {
    if (u == ownUserId)
      continue;
    // Each user other than the own one yields exactly one entry, in the order of userIds, because
    // a blank name falls through to the local part or the generic word.
    const QString n = room.memberDisplayName(u).trimmed();
    if (!n.isEmpty())
      names << n;
    else if (matrix::ids::isUserId(u))
      names << rooms::localPart(u);
    else
      names << i18n::t(QStringLiteral("chat.someone"), "Someone");
  }
  return names;
}

// ---- ChatHeaderState ----------------------------------------------------------------------

ChatHeaderState::ChatHeaderState(QObject *parent) : QObject(parent) {}

ChatHeaderState::~ChatHeaderState() = default;

rooms::RoomListStore *ChatHeaderState::roomStore() const { return m_store; }

void ChatHeaderState::setRoomStore(rooms::RoomListStore *store) {
  if (m_store == store)
    return;
  m_store = store;
  // Must come before open(): it records the current client in m_client, so recompute() finds no
  // mismatch and does not connect a second time.
  connectStore();
  emit roomStoreChanged();
  open();
}

void ChatHeaderState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  open();
}

// Asked from the store each time, because the store can be bound to another client while this
// object keeps the same store.
matrix::Client *ChatHeaderState::client() const { return m_store ? m_store->client() : nullptr; }

void ChatHeaderState::connectStore() {
  // Without this, handlers for the previous store or client would keep running beside the new
  // ones.
  for (const auto &c : std::as_const(m_connections))
    disconnect(c);
  m_connections.clear();
  m_client = client();
  if (!m_store)
    return;
  auto mine = [this](const QString &roomId) { return !m_roomId.isEmpty() && roomId == m_roomId; };
  // This signal is also how a client bound to the store later gets noticed, since recompute()
  // compares it with m_client.
  m_connections << connect(m_store, &rooms::RoomListStore::listsChanged, this, [this] { recompute(); });
  m_connections << connect(m_store->typingStore(), &rooms::TypingStore::typingChanged, this, [this, mine](const QString &roomId) {
    if (mine(roomId))
      updateTyping();
  });
  matrix::Client *c = client();
  if (!c)
    return;
  m_connections << connect(c, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    for (const auto &[userId, content] : cs.presence) {
      // The check for an empty ID matters because m_partner is empty in a group and would
      // otherwise match it.
      if (userId.isEmpty() || userId != m_partner)
        continue;
      m_presenceContent = content;
      m_presenceAt = QDateTime::currentMSecsSinceEpoch();
      // This content arrived just now, so its age can be turned into a last-seen time without
      // asking the server.
      m_presenceFresh = true;
      recompute();
    }
    const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
    if (!rc)
      return;
    // A member event can change the partner, a name or the count, so it counts even if roomChanged
    // is not set.
    const bool members = std::any_of(rc->state.cbegin(), rc->state.cend(), [](const matrix::StateChange &s) {
      return s.type == QLatin1String("m.room.member");
    });
    if (rc->roomChanged || members)
      recompute();
    if (rc->created)
      open();
  });
}

// Starts over for the current room. Clearing m_partner makes recompute() see a change and fetch
// presence again, even when the next room has the same partner. The generation rises first, so
// answers still on their way no longer fit.
void ChatHeaderState::open() {
  ++m_generation;
  m_membersRequested = false;
  m_partner.clear();
  m_presenceContent = {};
  m_presenceFresh = false;
  m_presenceAt = 0;
  recompute();
  updateTyping();
}

// Builds all values in locals, compares them with the members and emits changed() at most once.
// Without a room the locals keep their empty defaults, which clears the header.
void ChatHeaderState::recompute() {
  matrix::Client *c = client();
  if (c != m_client) {
    // The store was bound to its client after it reached this header.
    connectStore();
    // Enters recompute() again, but connectStore() has just stored the current client, so that
    // inner call gets past this check.
    open();
    return;
  }
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  bool direct = false;
  QString title, subtitle, partner, presence, presenceLine;
  int members = 0;
  if (room) {
    const QString me = c->userId();
    // Classification also runs while there is no shared map; it is then given null.
    direct = rooms::isDirectJoined(*room, me, direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr);
    members = room->joinedMemberCount();
    if (direct) {
      partner = directPartner(*room, me);
      const QString name = partner.isEmpty() ? QString() : room->memberDisplayName(partner);
      title = partner.isEmpty() ? i18n::t(QStringLiteral("common.unknown"), "Unknown") : directTitle(name, partner);
      subtitle = directIdLine(name, partner);
    } else {
      title = room->displayName().isEmpty() ? i18n::t(QStringLiteral("room_settings.unnamed"), "Unnamed") : room->displayName();
      subtitle = i18n::t(QStringLiteral("room.member_count"), {{QStringLiteral("count"), members}});
    }
    // Lazily loaded members may not hold the partner yet, nor the name of whoever types.
    if (!room->membersLoaded() && !m_membersRequested) {
      // Set before the request, so later recompute() calls, including the one from the callback,
      // do not ask again, even if loading failed. open() clears it.
      m_membersRequested = true;
      QPointer<ChatHeaderState> self(this);
      // If the request starts under generation 4 and the user changes rooms, the member holds 5
      // and the answer is ignored.
      const quint64 gen = m_generation;
      c->loadMembers(m_roomId, [self, gen](Result<Unit>) {
        if (self && gen == self->m_generation) {
          self->recompute();
          self->updateTyping();
        }
      });
    }
  }
  if (partner != m_partner) {
    m_partner = partner;
    // The cached presence can give "Online" or "Away" at once, but last-seen texts stay off until
    // a content with a known receive time arrives.
    m_presenceFresh = false;
    m_presenceAt = QDateTime::currentMSecsSinceEpoch();
    m_presenceContent = c && !partner.isEmpty() ? c->presence(partner) : QJsonObject{};
    refreshPresence();
  }
  if (!m_partner.isEmpty() && !m_presenceContent.isEmpty()) {
    presence = m_presenceContent.value(QLatin1String("presence")).toString();
    // The locale follows the language of the application, so month names match the translated text
    // around them.
    presenceLine = im::presenceText(m_presenceContent, m_presenceAt, m_presenceFresh, QDateTime::currentDateTime(),
                                    QLocale(i18n::language()));
  }
  // Joins the two parts, as in "ann:example.org · Online"; with no ID line the presence stands
  // alone.
  if (direct && !presenceLine.isEmpty())
    subtitle = subtitle.isEmpty() ? presenceLine : subtitle + QStringLiteral(" · ") + presenceLine;
  if (direct == m_isDirect && title == m_title && subtitle == m_subtitle && members == m_memberCount &&
      presence == m_presence && presenceLine == m_presenceText)
    return;
  m_isDirect = direct;
  m_title = title;
  m_subtitle = subtitle;
  m_memberCount = members;
  m_presence = presence;
  m_presenceText = presenceLine;
  emit changed();
}

// The cached presence has no receive time of its own: ask the server once for a fresh one, so
// "last seen" counts from a known moment.
void ChatHeaderState::refreshPresence() {
  matrix::Client *c = client();
  if (!c || m_partner.isEmpty())
    return;
  QPointer<ChatHeaderState> self(this);
  const QString partner = m_partner;
  const quint64 gen = m_generation;
  c->getPresence(partner, [self, partner, gen](Result<QJsonObject> r) {
    // The generation alone is not enough: loading members can replace the partner within the same
    // room, for example a hero by a joined member. A failed answer leaves the cached content in
    // place.
    if (!self || gen != self->m_generation || partner != self->m_partner || !r.ok())
      return;
    self->m_presenceContent = r.value();
    self->m_presenceAt = QDateTime::currentMSecsSinceEpoch();
    self->m_presenceFresh = true;
    self->recompute();
  });
}

// Has its own comparison and signal, so a change in who types does not touch the other lines.
// Without a room or store the text becomes empty.
void ChatHeaderState::updateTyping() {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  QString text;
  if (room && m_store)
    text = timeline::typingText(typingNames(*room, m_store->typingStore()->typingUserIds(m_roomId), c->userId()));
  if (text == m_typingText)
    return;
  m_typingText = text;
  emit typingChanged();
}

} // namespace hv::im
