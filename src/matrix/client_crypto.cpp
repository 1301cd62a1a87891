// The room crypto step of `Client`: events of encrypted rooms decrypted through the
// encryption hook (and again when room keys arrive), sends encrypted for the room's members, and
// the room settings the hook is given.
#include "matrix/client.h"
#include "matrix/events.h"

#include <QPointer>

namespace hv::matrix {

// Connects the room model with the encryption hook in `m_options.encryption`, through callbacks
// guarded by a `QPointer` so that an answer for a destroyed client is dropped. Sending loads the
// member list if needed, hands changed settings to the hook and then encrypts for the users
// `keyRecipients` picks. Decryption of timeline events goes through `requestDecryption`, which
// finds the event again by ID when the hook answers and writes the clear event or the failure into
// its item. `m_roomKeyEpoch`, raised by `retryDecryption`, tells a running attempt that keys
// arrived meanwhile.
void Client::encryptForRoom(const QString &roomId, const QString &type, const QJsonObject &content,
                            std::function<void(Result<QJsonObject>)> done) {
  QPointer<Client> self(this);
  auto encrypt = [self, roomId, type, content, done] {
    if (!self)
      return;
    const Room *r = self->room(roomId);
    if (!r || !self->m_options.encryption) {
      done(Error::make(QStringLiteral("Encryption is not available"), QStringLiteral("no_crypto")));
      return;
    }
    self->updateEncryptionSettings(*r);
    self->m_options.encryption->encryptRoomEvent(roomId, type, content, self->keyRecipients(roomId), done);
  };
  const Room *r = room(roomId);
  if (r && r->membersLoaded()) {
    encrypt();
    return;
  }
  // The room key goes to every member: the full list first.
  loadMembers(roomId, [self, encrypt, done](Result<Unit> res) {
    if (!self)
      return;
    if (!res)
      done(res.error());
    else
      encrypt();
  });
}

// `settled` runs when the attempt ends, whether it succeeded, failed or found the event gone, but
// not if the client is destroyed first.
void Client::requestDecryption(const QString &roomId, const QJsonObject &event, std::function<void()> settled) {
  if (!m_options.encryption) {
    if (settled)
      settled();
    return;
  }
  QPointer<Client> self(this);
  const QString id = eventId(event);
  // If this is 4 at the start and `retryDecryption` has made it 5 by the answer, a
  // `missing_room_key` failure is out of date. The repeat captures 5, so it repeats again only if
  // still more keys arrive.
  const quint64 epoch = m_roomKeyEpoch;
  m_options.encryption->decryptRoomEvent(roomId, event, [self, roomId, id, event, epoch, settled](DecryptionOutcome o) {
    if (!self)
      return;
    auto finish = [&settled] {
      if (settled)
        settled();
    };
    Room *r = self->room(roomId);
    const int i = r ? r->indexOf(id) : -1;
    if (i < 0)
      return finish();
    TimelineItem &item = r->m_timeline[size_t(i)];
    if (isRedacted(item.event))
      return finish();
    if (!o.decrypted) {
      if (self->m_roomKeyEpoch != epoch && o.failureCode == QLatin1String("missing_room_key")) {
        // Keys arrived while this attempt ran; their retry may have skipped the event as
        // still pending, so it goes again.
        self->requestDecryption(roomId, event, settled);
        return;
      }
      // Must not end up empty: `retryDecryption` recognises a failed event by its non-empty
      // `decryptionFailure`.
      item.decryptionFailure = o.failureReason.isEmpty() ? QStringLiteral("Unable to decrypt") : o.failureReason;
      item.decryptionFailureCode = o.failureCode.isEmpty() ? QStringLiteral("decryption_failed") : o.failureCode;
      ChangeSet cs;
      cs.touch(roomId).changedEvents.append(id);
      self->publish(cs);
      return finish();
    }
    // The clear event stays in memory only; the store keeps the encrypted original.
    if (item.encrypted.isEmpty())
      item.encrypted = item.event;
    item.event = o.clearEvent;
    item.decryptionFailure.clear();
    item.decryptionFailureCode.clear();
    // Push result, relations and unread counts are worked out anew, since until now they had only
    // the encrypted form to go by.
    item.push = self->evaluatePush(*r, item.event);
    r->m_relations.add(item.event);
    const UnreadCounts before = r->m_unread;
    r->recountUnread(self->m_options.userId, self->m_pushRules);
    ChangeSet cs;
    RoomChanges &rc = cs.touch(roomId);
    rc.changedEvents.append(id);
    rc.unreadChanged = !(before == r->m_unread);
    self->publish(cs);
    finish();
  });
}

// An empty `roomId` means all rooms, an empty `sessionId` all sessions. Only events with a
// recorded failure are tried; one still waiting for its first answer is left to the epoch check in
// `requestDecryption`.
void Client::retryDecryption(const QString &roomId, const QString &sessionId) {
  // Raised before the loop, so attempts started below carry the new number while older ones still
  // running see a difference.
  ++m_roomKeyEpoch;
  auto retryIn = [&](Room &r) {
    for (const TimelineItem &it : r.m_timeline)
      if (!it.decryptionFailure.isEmpty() && eventType(it.event) == QLatin1String("m.room.encrypted") &&
          (sessionId.isEmpty() ||
           eventContent(it.event).value(QLatin1String("session_id")).toString() == sessionId))
        requestDecryption(r.id(), it.event);
  };
  if (!roomId.isEmpty()) {
    if (Room *r = room(roomId))
      retryIn(*r);
  } else {
    for (auto &[id, r] : m_rooms)
      retryIn(*r);
  }
  emit roomKeysReceived(roomId, sessionId);
}

void Client::decryptAllEvents(const QString &roomId, std::function<void(int)> done) {
  // Copies, since an answer that comes at once would change timeline items while they are being
  // walked.
  QList<QPair<QString, QJsonObject>> todo;
  auto collect = [&](const Room &r) {
    // Newest first: what the user looks at comes back first.
    for (auto it = r.m_timeline.rbegin(); it != r.m_timeline.rend(); ++it)
      if (eventType(it->event) == QLatin1String("m.room.encrypted") && !isRedacted(it->event))
        todo.append({r.id(), it->event});
  };
  if (!roomId.isEmpty()) {
    if (Room *r = room(roomId))
      collect(*r);
  } else {
    for (const auto &[id, r] : m_rooms)
      collect(*r);
  }
  const int count = int(todo.size());
  if (count == 0 || !m_options.encryption) {
    if (done)
      done(0);
    return;
  }
  // Holds the full count before the first request, so immediate answers cannot finish early: 3
  // events go 2, 1, 0 and the last calls `done(3)`. That number counts attempts, not successes.
  auto left = std::make_shared<int>(count);
  auto finish = std::make_shared<std::function<void(int)>>(std::move(done));
  for (const auto &[rid, ev] : todo)
    requestDecryption(rid, ev, [left, finish, count] {
      if (--*left == 0 && *finish)
        (*finish)(count);
    });
}

// Hands the outcome to the caller and leaves the timeline alone; an event that is not encrypted
// comes back unchanged as decrypted.
void Client::decryptEvent(const QString &roomId, const QJsonObject &event, std::function<void(DecryptionOutcome)> done) {
  if (eventType(event) != QLatin1String("m.room.encrypted")) {
    DecryptionOutcome o;
    o.decrypted = true;
    o.clearEvent = event;
    done(o);
    return;
  }
  if (!m_options.encryption) {
    DecryptionOutcome o;
    o.failureCode = QStringLiteral("no_crypto");
    o.failureReason = QStringLiteral("Encryption is not available");
    done(o);
    return;
  }
  QPointer<Client> self(this);
  m_options.encryption->decryptRoomEvent(roomId, event, [self, done = std::move(done)](DecryptionOutcome o) {
    if (self)
      done(std::move(o));
  });
}

RoomEncryptionSettings Client::encryptionSettings(const QString &roomId) const {
  const Room *r = room(roomId);
  if (!r)
    return {};
  return roomEncryptionSettings(eventContent(r->stateEvent(QStringLiteral("m.room.encryption"))),
                                eventContent(r->stateEvent(QStringLiteral("m.room.history_visibility"))));
}

QStringList Client::keyRecipients(const QString &roomId) const {
  const Room *r = room(roomId);
  if (!r)
    return {};
  // Invited users get the key only if the room's history visibility grants it; otherwise joined
  // members alone do.
  if (invitedMembersReceiveKeys(encryptionSettings(roomId).historyVisibility))
    return r->memberIds({QStringLiteral("join"), QStringLiteral("invite")});
  return r->memberIds({QStringLiteral("join")});
}

void Client::updateEncryptionSettings(const Room &r) {
  if (!m_options.encryption || !r.isEncrypted())
    return;
  const RoomEncryptionSettings now = encryptionSettings(r.id());
  // The settings last given are kept per room, so the hook hears only of the first set and of
  // changes, though `encryptForRoom` calls this for each send.
  const auto it = m_encryptionSettings.constFind(r.id());
  if (it != m_encryptionSettings.constEnd() && *it == now)
    return;
  m_encryptionSettings.insert(r.id(), now);
  m_options.encryption->setRoomSettings(r.id(), now);
}

} // namespace hv::matrix
