// `hvsys.matrix`: an app's view of the user's Matrix account through the client library —
// messages, room state, account data, profile and rooms — each operation behind its own
// permission (the router checks it), with the shapes apps receive. Also the notes app's
// private vault room, made sure of before that app loads.
#pragma once

#include "features/apps/host_api.h"

#include <QJsonObject>
#include <functional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::apps {

inline const QString NOTES_VAULT_POINTER_TYPE = QStringLiteral("hvsys.notes.vault.v1");

// "join", "invite", "leave" or "ban"; any other membership (a knock, say) is reported as "leave".
QString appMembership(const QString &membership);
// {eventId, type, content, sender, timestamp, roomId} of a timeline event ("" for what it lacks).
QJsonObject appMatrixEvent(const QJsonObject &event, const QString &roomId);
// {roomId, name, topic?, avatarUrl?, memberCount, isDirect, isEncrypted}.
QJsonObject appRoomInfo(const matrix::Room &room, const QString &ownUserId);
// The room's joined members as {userId, displayName, avatarUrl?, membership, powerLevel}.
QJsonArray appRoomMembers(const matrix::Room &room);

// The vault room's ID, or "" when it could not be made sure of (the failure is logged; the
// notes app loads all the same). Reuses the room the pointer names while the user is joined to
// it, otherwise creates a new encrypted private room and points at it.
void ensureNotesVaultRoom(matrix::Client *client, std::function<void(const QString &roomId)> done);

class HVSysMatrixService : public HostApiService {
public:
  using ClientSource = std::function<matrix::Client *()>;
  explicit HVSysMatrixService(ClientSource client) : m_client(std::move(client)) {}
  QHash<QString, QString> methods() const override;
  void invoke(const HostCall &call, HostReply reply) override;

private:
  void readMessages(matrix::Client *c, const QString &roomId, int limit, const HostReply &reply);
  ClientSource m_client;
};

} // namespace hv::apps
