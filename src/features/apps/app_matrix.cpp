/*
 * Serves the matrix.* calls of apps. invoke() strips the prefix, picks a branch by the rest and
 * answers through the HostReply, either at once from the room state the client holds or later from
 * the callback of a request. Rooms, members and events are reshaped into plain JSON on the way
 * out, and library errors become text. Apart from that, ensureNotesVaultRoom() finds or creates
 * the encrypted room for personal notes, which a pointer in account data remembers. Callbacks that
 * need the client again hold it in a QPointer and look rooms up anew, since either may be gone by
 * then.
 */
#include "features/apps/app_matrix.h"

#include "core/logger.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/names.h"
#include "matrix/room.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

namespace hv::apps {

namespace {
using matrix::event_type::MEMBER;

// Upper bound of one read: an app asking for more gets this many.
constexpr int MAX_READ_LIMIT = 500;

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them from a real "".
QString str(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

// The client library's error as the app sees it.
QString errorText(const Error &e) {
  // The code is put in front unless the message already holds it: M_FORBIDDEN with "No access"
  // becomes "M_FORBIDDEN: No access", while "M_FORBIDDEN: No access" stays as it is.
  if (e.code.isEmpty() || e.message.contains(e.code))
    return e.message;
  return e.code + QStringLiteral(": ") + e.message;
}

// Answers with `shape` of a successful request, or the library's error.
matrix::Client::JsonCallback answer(const HostReply &reply, std::function<QJsonValue(const QJsonObject &)> shape) {
  // Reply and shape are captured by value because the request ends after invoke() has returned.
  // `shape` sees successful results only.
  return [reply, shape](Result<QJsonObject> r) {
    if (!r.ok())
      return reply.reject(errorText(r.error()));
    reply.resolve(shape(r.value()));
  };
}

// The shape for writes whose response holds nothing of use to an app: it resolves with null.
QJsonValue nothing(const QJsonObject &) { return QJsonValue(); }

// Whether the user's own membership came from an invitation marked as a direct chat.
bool ownMembershipIsDirect(const matrix::Room &room, const QString &own) {
  const QJsonObject member = room.stateEvent(MEMBER, own);
  // Covers an invitation that is still open, where the flag sits in the current content.
  if (matrix::eventContent(member).value(QLatin1String("is_direct")).toBool())
    return true;
  // Joining replaces the invitation as the member event, so its content is then found under
  // prev_content. The flag counts there only if that earlier state really was an invitation.
  const QJsonObject previous = member.value(QLatin1String("unsigned")).toObject().value(QLatin1String("prev_content")).toObject();
  return str(previous, "membership") == matrix::membership::INVITE && previous.value(QLatin1String("is_direct")).toBool();
}

hv::log::PlainLogger vaultLog() { return hv::log::createLogger(QStringLiteral("Notes Vault")); }
} // namespace

// Apps see four values only; anything else, such as "knock" or an empty string for an unknown
// member, is reported as LEAVE.
QString appMembership(const QString &membership) {
  using namespace matrix::membership;
  return membership == JOIN || membership == INVITE || membership == BAN ? membership : LEAVE;
}

QJsonObject appMatrixEvent(const QJsonObject &event, const QString &roomId) {
  // Events from a sync carry no room_id of their own, so the room they were read from fills the
  // gap. The timestamp is read as a double because milliseconds since 1970 do not fit an int; a
  // missing one gives 0.
  const QString eventRoom = str(event, "room_id");
  return {{QStringLiteral("eventId"), str(event, "event_id")},
          {QStringLiteral("type"), str(event, "type")},
          {QStringLiteral("content"), matrix::eventContent(event)},
          {QStringLiteral("sender"), str(event, "sender")},
          {QStringLiteral("timestamp"), event.value(QLatin1String("origin_server_ts")).toDouble()},
          {QStringLiteral("roomId"), eventRoom.isEmpty() ? roomId : eventRoom}};
}

QJsonObject appRoomInfo(const matrix::Room &room, const QString &ownUserId) {
  QJsonObject info{{QStringLiteral("roomId"), room.id()},
                   {QStringLiteral("name"), room.displayName().isEmpty() ? room.id() : room.displayName()},
                   {QStringLiteral("memberCount"), room.joinedMemberCount()},
                   {QStringLiteral("isDirect"), ownMembershipIsDirect(room, ownUserId)},
                   {QStringLiteral("isEncrypted"), room.isEncrypted()}};
  // Topic and avatar are left out when the state has no string for them, so an app must expect the
  // keys to be absent rather than null.
  const QJsonValue topic = matrix::eventContent(room.stateEvent(QStringLiteral("m.room.topic"))).value(QLatin1String("topic"));
  if (topic.isString())
    info.insert(QStringLiteral("topic"), topic);
  const QJsonValue avatar = matrix::eventContent(room.stateEvent(QStringLiteral("m.room.avatar"))).value(QLatin1String("url"));
  if (avatar.isString())
    info.insert(QStringLiteral("avatarUrl"), avatar);
  return info;
}

// Nothing is filtered here: each ID the room lists is returned with its membership, and the app
// picks the ones it wants. The name falls back to the user ID.
QJsonArray appRoomMembers(const matrix::Room &room) {
  QJsonArray out;
  for (const QString &userId : room.memberIds()) {
    const QJsonObject content = matrix::eventContent(room.stateEvent(MEMBER, userId));
    const QString name = room.memberDisplayName(userId);
    QJsonObject member{{QStringLiteral("userId"), userId},
                       {QStringLiteral("displayName"), name.isEmpty() ? userId : name},
                       {QStringLiteral("membership"), appMembership(room.memberMembership(userId))},
                       {QStringLiteral("powerLevel"), room.powerLevelOf(userId)}};
    if (content.value(QLatin1String("avatar_url")).isString())
      member.insert(QStringLiteral("avatarUrl"), content.value(QLatin1String("avatar_url")));
    out.append(member);
  }
  return out;
}

// Runs up to three requests in a row: read the pointer, create the room, write the new pointer.
// `done` gets the room ID, or an empty string after any failure.
void ensureNotesVaultRoom(matrix::Client *client, std::function<void(const QString &)> done) {
  QPointer<matrix::Client> c(client);
  // The one exit for failures, copied into each nested callback so that logging and the empty
  // answer stay together. An empty reason, as used when the client is gone, leaves out the colon.
  auto fail = [done](const QString &why) {
    vaultLog().warn(QStringLiteral("Failed to ensure vault room") + (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    done(QString());
  };
  client->getAccountData(NOTES_VAULT_POINTER_TYPE, [c, done, fail](Result<QJsonObject> pointer) {
    if (!c)
      return fail(QString());
    // No pointer yet (M_NOT_FOUND) is the first start; other failures also lead to a new room
    // only when the pointer is surely absent, so a passing outage does not make a second vault.
    if (!pointer.ok() && pointer.error().code != QLatin1String("M_NOT_FOUND"))
      return fail(errorText(pointer.error()));
    if (pointer.ok()) {
      const QJsonValue roomId = pointer.value().value(QLatin1String("roomId"));
      // The client must already know its rooms when this runs: a pointer to a room it does not
      // know or has not joined falls through to creating a new one, and the new pointer then
      // replaces the old.
      const matrix::Room *room = roomId.isString() ? c->room(roomId.toString()) : nullptr;
      if (room && room->membership() == matrix::membership::JOIN)
        return done(roomId.toString());
    }
    // Encryption is part of the initial state, so no message can be sent before it is on. The
    // explicit guest_access takes precedence over the value the preset would set.
    const QJsonObject body{
        {QStringLiteral("preset"), QStringLiteral("trusted_private_chat")},
        {QStringLiteral("is_direct"), false},
        {QStringLiteral("invite"), QJsonArray()},
        {QStringLiteral("name"), QStringLiteral("Notes Vault")},
        {QStringLiteral("topic"), QStringLiteral("Personal notes (encrypted)")},
        {QStringLiteral("initial_state"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                {QStringLiteral("state_key"), QString()},
                                {QStringLiteral("content"), QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.guest_access")},
                                {QStringLiteral("state_key"), QString()},
                                {QStringLiteral("content"), QJsonObject{{QStringLiteral("guest_access"), QStringLiteral("forbidden")}}}}}}};
    c->createRoom(body, [c, done, fail](Result<QJsonObject> created) {
      if (!created.ok())
        return fail(errorText(created.error()));
      // A success without a room ID is treated as a failure, since a pointer to nothing would be
      // stored otherwise.
      const QString roomId = str(created.value(), "room_id");
      if (roomId.isEmpty())
        return fail(QStringLiteral("Notes Vault room creation failed"));
      if (!c)
        return fail(QString());
      const QJsonObject newPointer{{QStringLiteral("v"), 1},
                                   {QStringLiteral("roomId"), roomId},
                                   {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
      // The ID is handed out only once the pointer is stored: without the pointer the next call
      // could not find this room and would create another.
      c->setAccountData(NOTES_VAULT_POINTER_TYPE, newPointer, [roomId, done, fail](Result<QJsonObject> written) {
        if (!written.ok())
          return fail(errorText(written.error()));
        done(roomId);
      });
    });
  });
}

// A new method needs both an entry here and a branch in invoke(). Nothing links the two, and
// invoke() does not read the values. Methods may share a value, as sending messages and reactions
// do.
QHash<QString, QString> HVSysMatrixService::methods() const {
  return {{QStringLiteral("matrix.available"), QString()},
          {QStringLiteral("matrix.messages.read"), QStringLiteral("matrix.read.messages")},
          {QStringLiteral("matrix.messages.send"), QStringLiteral("matrix.send.messages")},
          {QStringLiteral("matrix.messages.sendReaction"), QStringLiteral("matrix.send.messages")},
          {QStringLiteral("matrix.state.get"), QStringLiteral("matrix.read.state")},
          {QStringLiteral("matrix.state.set"), QStringLiteral("matrix.write.state")},
          {QStringLiteral("matrix.state.getMembers"), QStringLiteral("matrix.read.state")},
          {QStringLiteral("matrix.accountData.get"), QStringLiteral("matrix.read.account_data")},
          {QStringLiteral("matrix.accountData.set"), QStringLiteral("matrix.write.account_data")},
          {QStringLiteral("matrix.accountData.getRoom"), QStringLiteral("matrix.read.account_data")},
          {QStringLiteral("matrix.accountData.setRoom"), QStringLiteral("matrix.write.account_data")},
          {QStringLiteral("matrix.profile.get"), QStringLiteral("matrix.user.profile")},
          {QStringLiteral("matrix.profile.setDisplayName"), QStringLiteral("matrix.user.profile")},
          {QStringLiteral("matrix.profile.setAvatarUrl"), QStringLiteral("matrix.user.profile")},
          {QStringLiteral("matrix.rooms.list"), QStringLiteral("matrix.read.rooms")},
          {QStringLiteral("matrix.rooms.getInfo"), QStringLiteral("matrix.read.rooms")},
          {QStringLiteral("matrix.rooms.join"), QString()},
          {QStringLiteral("matrix.rooms.leave"), QString()}};
}

void HVSysMatrixService::readMessages(matrix::Client *client, const QString &roomId, int limit, const HostReply &reply) {
  QPointer<matrix::Client> c(client);
  // Runs at once or after paging. The room is looked up again because a pointer taken before the
  // request may no longer be valid; without client or room the answer is an empty list.
  auto collect = [c, roomId, limit, reply] {
    const matrix::Room *room = c ? c->room(roomId) : nullptr;
    QJsonArray out;
    if (room) {
      const auto &timeline = room->timeline();
      // Takes the tail of the timeline: with 120 events and a limit of 50 it starts at index 70,
      // with 30 events at 0. Sizes are compared before subtracting because an unsigned difference
      // would wrap around.
      const size_t first = timeline.size() > size_t(limit) ? timeline.size() - size_t(limit) : 0;
      for (size_t i = first; i < timeline.size(); ++i)
        out.append(appMatrixEvent(timeline[i].event, roomId));
    }
    reply.resolve(out);
  };
  const matrix::Room *room = client->room(roomId);
  // An unknown room is answered with an empty list, not an error. The limit must be positive from
  // here on, as collect() casts it to an unsigned size.
  if (!room || limit <= 0)
    return reply.resolve(QJsonArray());
  if (room->reachedCreation())
    return collect();
  // Best effort: a fresh device may have no history to load yet; what is loaded is answered.
  client->paginateBack(roomId, limit, [collect](Result<int>) { collect(); });
}

void HVSysMatrixService::invoke(const HostCall &call, HostReply reply) {
  // Cuts seven characters without checking them, so "matrix.rooms.list" becomes "rooms.list".
  const QString op = call.method.mid(QStringLiteral("matrix.").size());
  // Asked anew on each call, so a client that appears or goes between calls is noticed.
  matrix::Client *c = m_client ? m_client() : nullptr;
  // Has to come before the check below: without a client this method answers false, where the
  // others are rejected.
  if (op == QLatin1String("available"))
    return reply.resolve(c != nullptr);
  if (!c)
    return reply.reject(QStringLiteral("No Matrix client"));
  const QJsonObject &a = call.args;
  // Arguments shared by several branches. Missing ones come out empty, and each branch deals with
  // that itself.
  const QString roomId = str(a, "roomId");
  const QString type = str(a, "type");
  const QJsonObject content = a.value(QLatin1String("content")).toObject();
  if (op == QLatin1String("messages.read")) {
    // No number means 50, and 2000 is cut to 500. toInt() gives 0 for a fraction such as 10.5,
    // which like a negative limit leads to an empty list.
    const QJsonValue limit = a.value(QLatin1String("limit"));
    return readMessages(c, roomId, std::min(limit.isDouble() ? limit.toInt() : 50, MAX_READ_LIMIT), reply);
  }
  if (op == QLatin1String("messages.send") || op == QLatin1String("messages.sendReaction")) {
    if (!c->room(roomId))
      return reply.reject(QStringLiteral("Unknown room: ") + roomId);
    // Shared by both kinds of sending. The app gets the event ID only when the send has its
    // outcome, not when it is queued.
    auto sent = [reply](const matrix::SendOutcome &o) {
      if (o.ok)
        reply.resolve(o.eventId);
      else
        reply.reject(o.error);
    };
    // A message goes out with the app's content as given. For a reaction the content is built here
    // from `eventId` and `key`, and any `content` argument is ignored.
    if (op == QLatin1String("messages.send"))
      c->sendEvent(roomId, QStringLiteral("m.room.message"), content, sent);
    else
      c->sendEvent(roomId, QStringLiteral("m.reaction"),
                   QJsonObject{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                            {QStringLiteral("event_id"), str(a, "eventId")},
                                                                            {QStringLiteral("key"), str(a, "key")}}}},
                   sent);
    return;
  }
  if (op == QLatin1String("state.get")) {
    const matrix::Room *room = c->room(roomId);
    // Answered from the state the client holds, without a request. An unknown room and a missing
    // event both give null.
    const QJsonObject ev = room ? room->stateEvent(type, str(a, "stateKey")) : QJsonObject();
    if (ev.isEmpty())
      return reply.resolve(QJsonValue());
    return reply.resolve(QJsonObject{{QStringLiteral("type"), str(ev, "type")},
                                     {QStringLiteral("stateKey"), str(ev, "state_key")},
                                     {QStringLiteral("content"), matrix::eventContent(ev)},
                                     {QStringLiteral("sender"), str(ev, "sender")}});
  }
  if (op == QLatin1String("state.set"))
    return c->sendStateEvent(roomId, type, str(a, "stateKey"), content,
                             answer(reply, [](const QJsonObject &r) { return r.value(QLatin1String("event_id")); }));
  if (op == QLatin1String("state.getMembers")) {
    if (!c->room(roomId))
      return reply.resolve(QJsonArray());
    QPointer<matrix::Client> guard(c);
    // The full member list when the sync gave only some (lazy loading); what is known otherwise.
    return c->loadMembers(roomId, [guard, roomId, reply](Result<Unit>) {
      const matrix::Room *room = guard ? guard->room(roomId) : nullptr;
      reply.resolve(room ? appRoomMembers(*room) : QJsonArray());
    });
  }
  // Does not use answer() because data that was never written is no error for an app: M_NOT_FOUND
  // resolves with null, and other errors reject.
  if (op == QLatin1String("accountData.get"))
    return c->getAccountData(type, [reply](Result<QJsonObject> r) {
      if (r.ok())
        return reply.resolve(r.value());
      if (r.error().code == QLatin1String("M_NOT_FOUND"))
        return reply.resolve(QJsonValue());
      reply.reject(errorText(r.error()));
    });
  if (op == QLatin1String("accountData.set"))
    return c->setAccountData(type, content, answer(reply, nothing));
  if (op == QLatin1String("accountData.getRoom")) {
    // Unlike the global accountData.get this reads the client's copy of the room. Empty data,
    // missing data and an unknown room all give null.
    const matrix::Room *room = c->room(roomId);
    const QJsonObject data = room ? room->accountData(type) : QJsonObject();
    return reply.resolve(data.isEmpty() ? QJsonValue() : QJsonValue(data));
  }
  if (op == QLatin1String("accountData.setRoom"))
    return c->setRoomAccountData(roomId, type, content, answer(reply, nothing));
  if (op == QLatin1String("profile.get")) {
    // Without a `userId` the user's own profile is fetched. The ID is captured for the answer
    // because the profile response does not contain it.
    const QString userId = str(a, "userId").isEmpty() ? c->userId() : str(a, "userId");
    if (userId.isEmpty())
      return reply.reject(QStringLiteral("No user ID"));
    return c->getProfile(userId, answer(reply, [userId](const QJsonObject &r) {
      QJsonObject profile{{QStringLiteral("userId"), userId}};
      if (r.value(QLatin1String("displayname")).isString())
        profile.insert(QStringLiteral("displayName"), r.value(QLatin1String("displayname")));
      if (r.value(QLatin1String("avatar_url")).isString())
        profile.insert(QStringLiteral("avatarUrl"), r.value(QLatin1String("avatar_url")));
      return QJsonValue(profile);
    }));
  }
  if (op == QLatin1String("profile.setDisplayName"))
    return c->setDisplayName(str(a, "name"), answer(reply, nothing));
  if (op == QLatin1String("profile.setAvatarUrl"))
    return c->setAvatarUrl(str(a, "url"), answer(reply, nothing));
  if (op == QLatin1String("rooms.list")) {
    QJsonArray out;
    for (const matrix::Room *room : c->rooms())
      out.append(appRoomInfo(*room, c->userId()));
    return reply.resolve(out);
  }
  if (op == QLatin1String("rooms.getInfo")) {
    const matrix::Room *room = c->room(roomId);
    // Both arms are wrapped as QJsonValue so that they share a type; an unknown room gives null.
    return reply.resolve(room ? QJsonValue(appRoomInfo(*room, c->userId())) : QJsonValue());
  }
  // The room ID comes from the response, so an app that joined by alias learns which room it is
  // in.
  if (op == QLatin1String("rooms.join"))
    return c->joinRoom(str(a, "roomIdOrAlias"), {}, answer(reply, [](const QJsonObject &r) { return r.value(QLatin1String("room_id")); }));
  if (op == QLatin1String("rooms.leave"))
    return c->leaveRoom(roomId, answer(reply, nothing));
  // Reached only when no branch matched, as each one above returns. The full name is reported,
  // prefix included.
  reply.reject(QStringLiteral("Unknown method: ") + call.method);
}

} // namespace hv::apps
