// Why the composer may not send in a room right now.
#pragma once

#include <QString>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::composer {

enum class MessageSendBlockReason { None, InitialSync, NotJoined, RecipientNotJoined };

// "initial-sync", "not-joined", "recipient-not-joined", "" for none.
QString sendBlockReasonName(MessageSendBlockReason r);
// The catalogue key of the notice shown above the field; "" for none.
QString sendBlockReasonKey(MessageSendBlockReason r);

// First match: client not running or initial sync incomplete; no room or not joined; a direct
// chat whose partner (not the user) has not joined yet (fewer than 2 joined).
MessageSendBlockReason getMessageSendBlockReason(const matrix::Client *client, const matrix::Room *room, bool isDirect);

} // namespace hv::composer
