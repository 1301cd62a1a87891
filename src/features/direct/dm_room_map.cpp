/*
 * Keeps the user's m.direct account data as a two-way index and bases the direct-chat rules,
 * lookups and writes on it. Content enters through setContent, which filters it and drops the old
 * index; the next lookup rebuilds that in ensureIndex, which may also move misfiled self-chats and
 * write the correction back. Writers build a whole new m.direct object with withDMRoom, send it
 * through the client and, on success, hand it to the map without waiting for sync. The map follows
 * the client's own changes only between start and stop. A process-wide instance, g_shared, stands
 * in where no map is passed.
 */
#include "features/direct/dm_room_map.h"

#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/names.h"
#include "matrix/room.h"

#include <QDebug>
#include <QJsonArray>
#include <limits>

namespace hv::direct {

namespace {

using matrix::event_type::MEMBER;
using matrix::membership::JOIN;
using matrix::membership::INVITE;

// Owned here: makeShared creates it without a parent and dropShared deletes it.
DMRoomMap *g_shared = nullptr;

int joinedPlusInvited(const matrix::Room &room) { return room.joinedMemberCount() + room.invitedMemberCount(); }

// Members whose membership is join or invite, from the loaded member events.
QStringList activeMembers(const matrix::Room &room) { return room.memberIds({JOIN, INVITE}); }

qint64 activity(const matrix::Room &room) { return room.lastActivityTs(); }

} // namespace

// A dropped entry clears valid but filtering goes on, so good entries survive bad ones: a user
// whose list holds one room ID and the number 7 keeps the room, and valid ends false.
FilteredMDirectResult filterValidMDirect(const QJsonValue &content) {
  FilteredMDirectResult out;
  if (!content.isObject())
    return out; // lists, strings, null: nothing usable
  out.valid = true;
  const QJsonObject obj = content.toObject();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!matrix::ids::isUserId(it.key()) || !it.value().isArray()) {
      out.valid = false;
      continue;
    }
    QJsonArray rooms;
    for (const QJsonValue &v : it.value().toArray()) {
      if (v.isString() && matrix::ids::isRoomId(v.toString()))
        rooms.append(v);
      else
        out.valid = false;
    }
    if (rooms.isEmpty()) {
      // A user whose list was empty is no fault; one emptied by filtering already counted.
      continue;
    }
    out.filteredContent.insert(it.key(), rooms);
  }
  return out;
}

// Removing before appending moves a room instead of duplicating it: with A: [r1, r2] and B: [],
// marking r1 for B gives A: [r2] and B: [r1]. A room already under the user goes to the end of
// that list.
QJsonObject withDMRoom(const QJsonObject &content, const QString &roomId, const QString &userId) {
  QJsonObject out;
  for (auto it = content.begin(); it != content.end(); ++it) {
    QJsonArray kept;
    for (const QJsonValue &v : it.value().toArray())
      if (v.toString() != roomId)
        kept.append(v);
    out.insert(it.key(), kept);
  }
  if (!userId.isEmpty()) {
    // A user without an entry yields an empty array here, so their first chat creates the entry.
    QJsonArray list = out.value(userId).toArray();
    list.append(roomId);
    out.insert(userId, list);
  }
  return out;
}

// Corrects the own user's list first and derives room -> user from the result, so both directions
// agree on moved rooms. Example: own list [r1, r2] with guesses B for r1 and nothing for r2 leaves
// own [r2], gives B [r1] and sets patched.
DirectIndex buildDirectIndex(const QJsonObject &filtered, const QString &ownUserId,
                             const std::function<QString(const QString &)> &guessPartner) {
  DirectIndex ix;
  for (auto it = filtered.begin(); it != filtered.end(); ++it) {
    QStringList rooms;
    for (const QJsonValue &v : it.value().toArray())
      rooms << v.toString();
    ix.userToRooms.insert(it.key(), rooms);
  }
  // Some clients list direct chats under the own user ID; move them to the real partner.
  const QStringList selfRooms = ix.userToRooms.value(ownUserId);
  if (!selfRooms.isEmpty() && guessPartner) {
    QStringList stay;
    for (const QString &roomId : selfRooms) {
      const QString partner = guessPartner(roomId);
      // A room without a guess, or whose guess is the user, stays put, so a real chat with oneself
      // is kept.
      if (!partner.isEmpty() && partner != ownUserId) {
        QStringList &list = ix.userToRooms[partner];
        // The partner may already list the room; it then only leaves the own list, which still
        // counts as patched.
        if (!list.contains(roomId))
          list << roomId;
        ix.patched = true;
      } else {
        stay << roomId;
      }
    }
    if (ix.patched) {
      // Stored even when stay is empty. patchedContent is then built from every user's list,
      // because writing it replaces m.direct as a whole.
      ix.userToRooms.insert(ownUserId, stay);
      for (auto it = ix.userToRooms.cbegin(); it != ix.userToRooms.cend(); ++it)
        ix.patchedContent.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
  }
  // Hash order is not fixed, so for a room under several users this pass picks an arbitrary one
  // and the next pass settles it. This pass is still needed for moved rooms, which filtered lists
  // under the own user.
  for (auto it = ix.userToRooms.cbegin(); it != ix.userToRooms.cend(); ++it)
    for (const QString &roomId : it.value())
      ix.roomToUser.insert(roomId, it.key());
  // A room under several users maps to the last one in content order.
  for (auto it = filtered.begin(); it != filtered.end(); ++it)
    for (const QJsonValue &v : it.value().toArray())
      if (ix.userToRooms.value(it.key()).contains(v.toString()))
        ix.roomToUser.insert(v.toString(), it.key());
  return ix;
}

// Reads only the user's own member event, so it does not depend on the other members. A membership
// other than invite or join gives no inviter.
QString directInviter(const matrix::Room &room, const QString &ownUserId) {
  const QJsonObject ev = room.stateEvent(MEMBER, ownUserId);
  if (ev.isEmpty())
    return {};
  const QJsonObject c = matrix::eventContent(ev);
  const QString membership = c.value(QLatin1String("membership")).toString();
  if (membership == INVITE)
    return c.value(QLatin1String("is_direct")).toBool() ? matrix::eventSender(ev) : QString();
  if (membership == JOIN) {
    // Joining replaces the invite; its content survives as the previous content.
    const QJsonObject u = ev.value(QLatin1String("unsigned")).toObject();
    const QJsonObject prev = u.value(QLatin1String("prev_content")).toObject();
    if (prev.value(QLatin1String("membership")).toString() == INVITE && prev.value(QLatin1String("is_direct")).toBool()) {
      // The join event was sent by the user, so the inviter has to come from prev_sender. If that
      // is absent or the user, there is no partner to report.
      const QString prevSender = u.value(QLatin1String("prev_sender")).toString();
      return prevSender.isEmpty() || prevSender == ownUserId ? QString() : prevSender;
    }
  }
  return {};
}

// The second pass runs when nobody else is joined, so a partner who is only invited or has left is
// still found. Callers compare the result with the own ID to detect that there was nobody else.
QString guessDMRoomTargetId(const matrix::Room &room, const QString &ownUserId) {
  auto oldest = [&](const QStringList &memberships) -> QString {
    QString best;
    qint64 bestTs = std::numeric_limits<qint64>::max();
    const auto members = room.state().value(MEMBER);
    // memberIds sorts by user ID, so the first member met is stable.
    for (const QString &userId : room.memberIds(memberships)) {
      if (userId == ownUserId)
        continue;
      const qint64 ts = matrix::originServerTs(members.value(userId));
      // A missing timestamp counts as the newest, so it loses to a real one: with 0, 500 and 300
      // the member at 300 wins. If nobody has one, best.isEmpty() still accepts the first member.
      const qint64 key = ts > 0 ? ts : std::numeric_limits<qint64>::max();
      if (best.isEmpty() || key < bestTs) {
        best = userId;
        bestTs = key;
      }
    }
    return best;
  };
  QString t = oldest({JOIN});
  if (t.isEmpty())
    t = oldest({JOIN, INVITE, matrix::membership::LEAVE, matrix::membership::BAN,
                matrix::membership::KNOCK});
  return t.isEmpty() ? ownUserId : t;
}

// ---- DMRoomMap ------------------------------------------------------------------------------

DMRoomMap::DMRoomMap(matrix::Client *client, QObject *parent) : QObject(parent), m_client(client) {
  // The changed signal of this first load reaches nobody, since no receiver can connect before
  // construction ends.
  if (client)
    setContent(client->accountData(QString::fromLatin1(M_DIRECT)));
}

DMRoomMap::~DMRoomMap() {
  stop();
  // A separately created map must not clear the shared pointer when it is destroyed.
  if (g_shared == this)
    g_shared = nullptr;
}

// Pointers taken from an earlier shared() call dangle after this. The new map has loaded its
// content but follows no changes until start() is called.
DMRoomMap *DMRoomMap::makeShared(matrix::Client *client) {
  dropShared();
  g_shared = new DMRoomMap(client);
  return g_shared;
}

DMRoomMap *DMRoomMap::shared() {
  if (!g_shared)
    qWarning().noquote() << "[DMRoomMap]" << NOT_INITIALIZED;
  return g_shared;
}

bool DMRoomMap::hasShared() { return g_shared != nullptr; }

void DMRoomMap::dropShared() {
  DMRoomMap *old = g_shared;
  // Cleared before the delete, so code running during destruction finds no shared map rather than
  // a half-destroyed one.
  g_shared = nullptr;
  delete old;
}

void DMRoomMap::start() {
  // A second start would connect the handler twice and apply each change twice.
  if (m_started || !m_client)
    return;
  m_started = true;
  m_connection = connect(m_client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    for (const auto &[type, content] : cs.accountData)
      if (type == QLatin1String(M_DIRECT))
        setContent(content);
  });
}

void DMRoomMap::stop() {
  if (!m_started)
    return;
  m_started = false;
  disconnect(m_connection);
}

// All content enters here, so the hashes cannot outlive the content they came from. changed is
// emitted after the reset, so a receiver that looks something up at once gets the new data; it is
// also emitted when the content is equal.
void DMRoomMap::setContent(const QJsonValue &content) {
  FilteredMDirectResult f = filterValidMDirect(content);
  // An absent m.direct (empty object) is no fault.
  if (!f.valid && !content.isUndefined() && !content.isNull())
    qWarning().noquote() << "[DMRoomMap] Invalid m.direct content occurred";
  m_content = f.filteredContent;
  m_indexBuilt = false;
  m_userToRooms.clear();
  m_roomToUser.clear();
  emit changed();
}

void DMRoomMap::ensureIndex() {
  if (m_indexBuilt)
    return;
  // Set first, so a lookup made while the index is being built does not recurse into another
  // build.
  m_indexBuilt = true;
  const QString own = m_client ? m_client->userId() : QString();
  QPointer<matrix::Client> client = m_client;
  // The guess uses the rooms the client knows at this moment. A room it does not know yet stays
  // under the own user until the next setContent drops the index.
  DirectIndex ix = buildDirectIndex(m_content, own, [client, own](const QString &roomId) {
    const matrix::Room *r = client ? client->room(roomId) : nullptr;
    return r ? guessDMRoomTargetId(*r, own) : QString();
  });
  m_userToRooms = std::move(ix.userToRooms);
  m_roomToUser = std::move(ix.roomToUser);
  if (ix.patched) {
    qWarning().noquote()
        << "[DMRoomMap] Invalid m.direct account data detected (self-chats that shouldn't be), patching it up.";
    // Only once per instance, so that several devices do not keep rewriting it.
    if (!m_patchWritten && m_client) {
      // The flag survives setContent, so later bad content is corrected in the index without
      // another write. m_content itself keeps the uncorrected form until new content is set.
      m_patchWritten = true;
      m_client->setAccountData(QString::fromLatin1(M_DIRECT), ix.patchedContent, [](Result<QJsonObject> r) {
        if (!r)
          qWarning().noquote() << "[DMRoomMap] Failed to write the corrected m.direct:" << r.error().message;
      });
    }
  }
}

QStringList DMRoomMap::getDMRoomsForUserId(const QString &userId) {
  ensureIndex();
  return m_userToRooms.value(userId);
}

QString DMRoomMap::getUserIdForRoomId(const QString &roomId) {
  ensureIndex();
  const auto it = m_roomToUser.constFind(roomId);
  if (it != m_roomToUser.cend())
    return *it;
  // The inviter is looked up again on each call and not stored in the index, so it follows the
  // room's current state.
  const matrix::Room *r = m_client ? m_client->room(roomId) : nullptr;
  return r ? directInviter(*r, m_client->userId()) : QString();
}

// Walks m_content instead of the hash to get a stable order. The correction moves rooms between
// users but removes none, so both hold the same rooms.
QStringList DMRoomMap::getRoomIds() {
  ensureIndex();
  QStringList out;
  QSet<QString> seen;
  for (auto it = m_content.begin(); it != m_content.end(); ++it)
    for (const QJsonValue &v : it.value().toArray())
      if (!seen.contains(v.toString())) {
        seen.insert(v.toString());
        out << v.toString();
      }
  return out;
}

QStringList DMRoomMap::directUserIds() {
  ensureIndex();
  QStringList out;
  if (!m_client)
    return out;
  // One joined room is enough, and the break keeps a user with several from appearing twice. The
  // sort below hides the hash order.
  for (auto it = m_userToRooms.cbegin(); it != m_userToRooms.cend(); ++it)
    for (const QString &roomId : it.value()) {
      const matrix::Room *r = m_client->room(roomId);
      if (r && r->membership() == JOIN) {
        out << it.key();
        break;
      }
    }
  out.sort();
  return out;
}

QString getDMUserIdForRoom(const QString &roomId) {
  // Reads g_shared directly, because shared() would log a warning when no map exists.
  return g_shared ? g_shared->getUserIdForRoomId(roomId) : QString();
}

// ---- rules ------------------------------------------------------------------------------------

bool isEffectiveDMRoom(const matrix::Room &room, DMRoomMap *map) {
  const int count = joinedPlusInvited(room);
  // Tested before the partner, so even a room listed in m.direct stops being one-to-one once a
  // third person is joined or invited.
  if (count > 2)
    return false;
  QString partner;
  if (map)
    partner = map->getUserIdForRoomId(room.id());
  else if (g_shared)
    partner = g_shared->getUserIdForRoomId(room.id());
  // A known partner is enough at any count up to 2, so a chat the partner has left still
  // qualifies.
  if (!partner.isEmpty())
    return true;
  return count == 2 && room.stateEvent(QStringLiteral("m.room.name")).isEmpty() &&
         room.stateEvent(QStringLiteral("m.room.canonical_alias")).isEmpty();
}

// Tries the rooms listed under userId first, then those listed under anyone, which catches a chat
// filed under the wrong user. Each round picks the room with the latest activity; on a tie the
// first one listed stays.
matrix::Room *findDMForUser(const matrix::Client &client, DMRoomMap &map, const QString &userId) {
  auto pickNewest = [](const QList<matrix::Room *> &rooms) -> matrix::Room * {
    matrix::Room *best = nullptr;
    for (matrix::Room *r : rooms)
      if (!best || activity(*r) > activity(*best))
        best = r;
    return best;
  };
  auto twoWithUser = [&](const matrix::Room &r) {
    const QStringList members = activeMembers(r);
    return members.size() == 2 && members.contains(userId);
  };
  QList<matrix::Room *> suitable;
  for (const QString &roomId : map.getDMRoomsForUserId(userId)) {
    matrix::Room *r = client.room(roomId);
    if (!r || r->memberMembership(client.userId()) != JOIN)
      continue;
    // A third-party invite has no member event yet, so the user is the only active member. Only
    // the first round accepts such a room, because nothing but its m.direct entry ties it to
    // userId.
    const bool pendingThirdParty =
        activeMembers(*r).size() == 1 && r->stateEvents(QStringLiteral("m.room.third_party_invite")).size() == 1;
    if (twoWithUser(*r) || pendingThirdParty)
      suitable << r;
  }
  if (matrix::Room *r = pickNewest(suitable))
    return r;
  QList<matrix::Room *> any;
  for (const QString &roomId : map.getRoomIds()) {
    matrix::Room *r = client.room(roomId);
    if (r && r->memberMembership(client.userId()) == JOIN && twoWithUser(*r))
      any << r;
  }
  return pickNewest(any);
}

void setDMRoom(matrix::Client *client, DMRoomMap *map, const QString &roomId, const QString &userId,
               std::function<void(Result<Unit>)> done) {
  if (!client) {
    done(Error::make(QStringLiteral("No client"), QStringLiteral("no_client")));
    return;
  }
  // The map is preferred because it may already hold a successful write that sync has not returned
  // yet. Entries the filter dropped are missing from the new content too, so this write removes
  // them from m.direct.
  const QJsonObject current =
      map ? map->content() : filterValidMDirect(client->accountData(QString::fromLatin1(M_DIRECT))).filteredContent;
  const QJsonObject next = withDMRoom(current, roomId, userId);
  QPointer<DMRoomMap> target = map;
  client->setAccountData(QString::fromLatin1(M_DIRECT), next, [target, next, done](Result<QJsonObject> r) {
    if (!r) {
      done(r.error());
      return;
    }
    // The server's echo comes with a later sync; readers see the change now.
    if (target)
      target->setContent(next);
    done(Unit{});
  });
}

void guessAndSetDMRoom(matrix::Client *client, DMRoomMap *map, const matrix::Room &room, bool isDirect,
                       std::function<void(Result<Unit>)> done) {
  // An empty ID makes setDMRoom only remove the room, which is how isDirect false unmarks it.
  const QString userId = isDirect && client ? guessDMRoomTargetId(room, client->userId()) : QString();
  setDMRoom(client, map, room.id(), userId, std::move(done));
}

void startDM(matrix::Client *client, DMRoomMap *map, const QString &target,
             std::function<void(Result<StartDMResult>)> done) {
  if (!matrix::ids::isUserId(target)) {
    done(Error::make(QStringLiteral("Invalid user ID format. Expected a form like @user:server.org"),
                     QStringLiteral("invalid_user_id")));
    return;
  }
  if (!client) {
    done(Error::make(QStringLiteral("No client"), QStringLiteral("no_client")));
    return;
  }
  const bool self = target == client->userId();
  if (!self && map) {
    if (matrix::Room *r = findDMForUser(*client, *map, target)) {
      done(StartDMResult{r->id(), false});
      return;
    }
    // findDMForUser wants exactly two active members. This looser round takes the first listed
    // room the user is still joined to, for example one the partner has left, before a new room is
    // created.
    for (const QString &roomId : map->getDMRoomsForUserId(target)) {
      const matrix::Room *r = client->room(roomId);
      if (r && r->memberMembership(client->userId()) == JOIN) {
        done(StartDMResult{roomId, false});
        return;
      }
    }
  }
  // Encryption is part of initial_state so that it is on from the start; enabling it after
  // creation would leave a gap for unencrypted messages.
  QJsonObject body{
      {QStringLiteral("preset"), QStringLiteral("trusted_private_chat")},
      {QStringLiteral("visibility"), QStringLiteral("private")},
      {QStringLiteral("is_direct"), true},
      {QStringLiteral("initial_state"),
       QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                              {QStringLiteral("state_key"), QString()},
                              {QStringLiteral("content"),
                               QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}},
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.guest_access")},
                              {QStringLiteral("state_key"), QString()},
                              {QStringLiteral("content"),
                               QJsonObject{{QStringLiteral("guest_access"), QStringLiteral("can_join")}}}}}},
  };
  // The creator joins by creating the room, so a chat with oneself needs no invite.
  if (!self)
    body.insert(QStringLiteral("invite"), QJsonArray{target});
  // Either may be gone when the answer arrives. setDMRoom reports a null client as no_client and
  // replaces a null map with the client's account data.
  QPointer<matrix::Client> c = client;
  QPointer<DMRoomMap> m = map;
  client->createRoom(body, [c, m, target, done](Result<QJsonObject> r) {
    if (!r) {
      done(r.error());
      return;
    }
    const QString roomId = r.value().value(QLatin1String("room_id")).toString();
    if (roomId.isEmpty()) {
      done(Error::make(QStringLiteral("Room creation answer without room_id"), QStringLiteral("invalid_answer")));
      return;
    }
    setDMRoom(c, m, roomId, target, [roomId, done](Result<Unit> w) {
      if (!w) {
        // The room exists; the is_direct flag still classifies it. Report the write failure.
        done(w.error());
        return;
      }
      done(StartDMResult{roomId, true});
    });
  });
}

void healDirectRooms(matrix::Client *client, DMRoomMap *map, QSet<QString> *healed,
                     std::function<void(Result<QStringList>)> done) {
  if (!client || !map) {
    done(QStringList());
    return;
  }
  const QSet<QString> listed = [&] {
    const QStringList ids = map->getRoomIds();
    return QSet<QString>(ids.begin(), ids.end());
  }();
  // The rooms are gathered into one object because each write replaces all of m.direct; separate
  // writes from the same base would undo each other.
  QJsonObject next = map->content();
  QStringList marked;
  for (matrix::Room *r : client->rooms()) {
    if (r->membership() != JOIN || listed.contains(r->id()) || (healed && healed->contains(r->id())))
      continue;
    if (!isEffectiveDMRoom(*r, map))
      continue;
    const QString partner = guessDMRoomTargetId(*r, client->userId());
    // Remembered before the partner check and the write, so a room with nobody else in it, or one
    // whose write fails, is not tried again with the same set.
    if (healed)
      healed->insert(r->id());
    if (partner == client->userId())
      continue;
    next = withDMRoom(next, r->id(), partner);
    marked << r->id();
  }
  if (marked.isEmpty()) {
    done(QStringList());
    return;
  }
  marked.sort();
  QPointer<DMRoomMap> m = map;
  client->setAccountData(QString::fromLatin1(M_DIRECT), next, [m, next, marked, done](Result<QJsonObject> r) {
    if (!r) {
      done(r.error());
      return;
    }
    if (m)
      m->setContent(next);
    done(marked);
  });
}

} // namespace hv::direct
