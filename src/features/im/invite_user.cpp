/*
 * Turns the text typed into the invite field into candidate rows and sends the invitation. Any
 * change of store, room or query runs search(), which rebuilds the rows and the one user ID that
 * invite() may send to. invite() then runs as a chain of callbacks: name the room if needed, send
 * the invitation, and on success take a former direct chat out of m.direct. The busy flag spans
 * the chain up to the invitation's answer, so a second call meanwhile is refused.
 */
#include "features/im/invite_user.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/im/room_info.h"
#include "features/media/media_url.h"
#include "features/rooms/room_list_store.h"
#include "matrix/client.h"
#include "matrix/room.h"
#include "session/client/matrix_helpers.h"

#include <QDebug>

namespace hv::im {

namespace {
direct::DMRoomMap *sharedMap() { return direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr; }

// A user's name as the rooms shared with them know it.
QString knownName(const matrix::Client *client, const QString &userId) {
  if (!client)
    return {};
  // The first room with a non-empty name for the user decides, so the name may come from a room
  // other than the one invited to.
  for (const matrix::Room *room : client->rooms()) {
    const QString name = room->memberDisplayName(userId);
    if (!name.isEmpty())
      return memberShownName(name, userId);
  }
  return {};
}
} // namespace

QStringList matchPartners(const QStringList &partners, const QString &query, const QStringList &excluded) {
  QStringList out;
  // An empty query is contained in every local part and would match all partners; search() returns
  // no rows before it gets that far.
  const QString q = query.trimmed();
  for (const QString &id : partners) {
    if (out.size() >= INVITE_SEARCH_MATCHES)
      break;
    if (excluded.contains(id) || out.contains(id))
      continue;
    // Only the part before the server is compared: "ann" finds @joanna:example.org, while
    // "example" does not. An ID without a local part is compared whole.
    const QString local = helpers::getMxIdLocalPart(id).value_or(id);
    if (local.contains(q, Qt::CaseInsensitive))
      out << id;
  }
  return out;
}

QString directChatGroupName(const matrix::Room &room) {
  // The user counts as a joined member too, so a chat whose partner has not accepted yet has one
  // entry and gets no name.
  const QStringList joined = room.memberIds({QStringLiteral("join")});
  if (joined.size() < 2)
    return {};
  return memberShownName(room.memberDisplayName(joined.at(0)), joined.at(0)) + QStringLiteral(" and ") +
         memberShownName(room.memberDisplayName(joined.at(1)), joined.at(1));
}

QString invitePlaceholder(const QString &ownUserId) {
  const std::optional<QString> server = helpers::getMxIdServer(ownUserId);
  if (!server)
    return i18n::t(QStringLiteral("invite.username_or_user_server"), "Username or @user:server");
  return i18n::t(QStringLiteral("invite.username_server_or_user_server"), "Username ({{server}}) or @user:server",
                 {{QStringLiteral("server"), helpers::formatServerName(*server)}});
}

InviteUserState::InviteUserState(QObject *parent) : RoomStoreView(parent) {}

// Both the known flag and the candidates are read through the store's client, so a new store makes
// both stale.
void InviteUserState::storeChanged() {
  emit knownChanged();
  search();
}

void InviteUserState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  emit knownChanged();
  // The joined members left out of the matches differ from room to room, so the same query can
  // give other rows.
  search();
}

void InviteUserState::setQuery(const QString &query) {
  if (m_query == query)
    return;
  m_query = query;
  emit queryChanged();
  search();
}

bool InviteUserState::known() const {
  const matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  return room && room->membership() == QLatin1String("join");
}

QString InviteUserState::placeholder() const { return invitePlaceholder(client() ? client()->userId() : QString()); }

// Works on local copies and publishes them at the end, so the rows and the valid ID change
// together under one signal. With no client, no known room or a blank query both come out empty,
// which also disables invite().
void InviteUserState::search() {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  QVariantList rows;
  QString valid;
  const QString q = m_query.trimmed();
  if (c && room && !q.isEmpty()) {
    const QString id = helpers::normalizeUserId(q, c->userId());
    auto row = [&](const QString &userId) {
      return QVariantMap{{QStringLiteral("userId"), userId},
                         {QStringLiteral("name"), knownName(c, userId)},
                         {QStringLiteral("avatarUrl"), media::userAvatarMxc(c, userId)}};
    };
    // Set independently of the rows: the ID stays valid for invite() even when the user is already
    // joined and no row is offered.
    if (helpers::isUserId(id))
      valid = id;
    // Tests the typed text, not the normalized ID, to tell a complete ID from a bare name that
    // normalizing has completed.
    if (helpers::isUserId(q)) {
      // A complete user ID means exactly that user.
      rows << row(id);
    } else {
      // A bare name is also a user ID on the own server, so it is searched as a name first.
      QStringList excluded = room->memberIds({QStringLiteral("join")});
      excluded << c->userId();
      if (direct::DMRoomMap *map = sharedMap()) {
        // Up to 100 matches are collected but only the first 20 become rows; the typed ID may add
        // one more.
        const QStringList found = matchPartners(map->directUserIds(), q, excluded);
        for (int i = 0; i < found.size() && i < INVITE_SEARCH_SHOWN; ++i)
          rows << row(found.at(i));
      }
      // Looks at the shown rows rather than at all matches, so an exact ID that fell beyond the
      // first 20 still gets its row below.
      const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&](const QVariant &r) {
        return r.toMap().value(QStringLiteral("userId")).toString() == id;
      });
      if (!valid.isEmpty() && !listed && !excluded.contains(id))
        rows << row(id);
    }
  }
  // Comparing first spares the view a rebuild when a search gives the same outcome.
  if (rows == m_candidates && valid == m_valid)
    return;
  m_candidates = rows;
  m_valid = valid;
  emit candidatesChanged();
}

void InviteUserState::setBusy(bool busy) {
  if (busy == m_busy)
    return;
  m_busy = busy;
  emit busyChanged();
}

void InviteUserState::setResult(const QString &error, const QString &success) {
  if (error == m_error && success == m_success)
    return;
  m_error = error;
  m_success = success;
  emit resultChanged();
}

// True means the chain was started, not that the invitation succeeded; that is reported later
// through the result texts and invited().
bool InviteUserState::invite(const QString &reason) {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  if (!room || m_valid.isEmpty() || m_busy)
    return false;
  setResult(QString(), QString());
  setBusy(true);
  // Copies, because the room, the query and with it m_valid can change while the requests run.
  const QString roomId = m_roomId, target = m_valid, why = reason.trimmed();
  // Determined before any request goes out, since naming the room and inviting a third person
  // change the very state this looks at.
  const bool wasDirect = rooms::isDirectJoined(*room, c->userId(), sharedMap());
  QPointer<InviteUserState> self(this);
  QPointer<matrix::Client> client(c);

  auto sendInvite = [self, client, roomId, target, why, wasDirect] {
    // Either object may be gone by the time the naming request answers. If only the client is,
    // busy has to be released here, as no invitation callback will do it.
    if (!self || !client) {
      if (self)
        self->setBusy(false);
      return;
    }
    client->invite(roomId, target, why, [self, client, roomId, target, wasDirect](Result<QJsonObject> r) {
      if (!self)
        return;
      self->setBusy(false);
      if (!r) {
        qWarning().noquote() << "[InviteUser] Failed to invite:" << r.error().message;
        self->setResult(r.error().message.isEmpty()
                            ? i18n::t(QStringLiteral("invite.failed_to_send_invitation"), "Failed to send invitation")
                            : r.error().message,
                        QString());
        return;
      }
      self->setResult(QString(), i18n::t(QStringLiteral("invite.invitation_sent_successfully"), "Invitation sent successfully"));
      // The cleared query makes search() empty the valid ID, so pressing invite again cannot
      // repeat the invitation. The success text stays until the next attempt.
      self->m_query.clear();
      emit self->queryChanged();
      self->search();
      emit self->invited(target);
      // A third person makes the direct chat a group: it leaves every list of m.direct.
      direct::DMRoomMap *map = sharedMap();
      const QJsonObject content = map ? map->content() : client->accountData(QStringLiteral("m.direct"));
      // Without an entry for this room there is nothing to remove, so no account data is written.
      // A failed write is only logged, as the invitation itself has already gone out.
      if (wasDirect && client && helpers::getMDirects(content).contains(roomId)) {
        direct::setDMRoom(client, map, roomId, QString(), [](Result<Unit> w) {
          if (!w)
            qWarning().noquote() << "[InviteUser] Failed to update m.direct:" << w.error().message;
        });
      }
    });
  };

  // An unnamed direct chat is named after its two people first, so it reads as a group.
  const QString name = wasDirect && room->stateEvent(QStringLiteral("m.room.name")).isEmpty() ? directChatGroupName(*room) : QString();
  // Empty when the room was no direct chat, already has a name event, or has fewer than two joined
  // members; the invitation then goes out directly.
  if (name.isEmpty()) {
    sendInvite();
    return true;
  }
  c->sendStateEvent(roomId, QStringLiteral("m.room.name"), QString(), QJsonObject{{QStringLiteral("name"), name}},
                    [sendInvite](Result<QJsonObject> r) {
                      // A failed naming does not stop the invitation: it is sent either way, but
                      // only after the answer, so the name comes first.
                      if (!r)
                        qWarning().noquote() << "[InviteUser] Failed to name the chat:" << r.error().message;
                      sendInvite();
                    });
  return true;
}

} // namespace hv::im
