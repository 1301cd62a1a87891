/*
 * Maps the state of the client, the room and its members to one reason for refusing to send, and
 * each reason to a fixed name and a catalogue key. The checks run from general to specific and the
 * first hit wins, so later ones can rely on a running, synced client and a joined room.
 */
#include "features/composer/send_block.h"

#include "matrix/client.h"
#include "matrix/room.h"

namespace hv::composer {

QString sendBlockReasonName(MessageSendBlockReason r) {
  switch (r) {
  case MessageSendBlockReason::InitialSync: return QStringLiteral("initial-sync");
  case MessageSendBlockReason::NotJoined: return QStringLiteral("not-joined");
  case MessageSendBlockReason::RecipientNotJoined: return QStringLiteral("recipient-not-joined");
  case MessageSendBlockReason::None: break;
  }
  return {};
}

QString sendBlockReasonKey(MessageSendBlockReason r) {
  switch (r) {
  case MessageSendBlockReason::InitialSync: return QStringLiteral("chat.send_blocked_syncing");
  case MessageSendBlockReason::NotJoined: return QStringLiteral("chat.send_blocked_not_joined");
  case MessageSendBlockReason::RecipientNotJoined: return QStringLiteral("chat.send_blocked_recipient_not_joined");
  case MessageSendBlockReason::None: break;
  }
  return {};
}

MessageSendBlockReason getMessageSendBlockReason(const matrix::Client *client, const matrix::Room *room, bool isDirect) {
  // Comes before the room check because a room missing during the first sync may still arrive, so
  // NotJoined would be premature.
  if (!client || !client->isRunning() || !client->isInitialSyncComplete())
    return MessageSendBlockReason::InitialSync;
  if (!room || room->membership() != QLatin1String("join"))
    return MessageSendBlockReason::NotJoined;
  if (isDirect) {
    // The partner the direct-chat list names for this room, else the first other member.
    QString partner;
    const auto direct = client->directChats();
    for (auto it = direct.begin(); it != direct.end() && partner.isEmpty(); ++it)
      if (it.value().contains(room->id()))
        partner = it.key();
    if (partner.isEmpty())
      for (const QString &m : room->memberIds({QStringLiteral("join"), QStringLiteral("invite")}))
        if (m != client->userId()) {
          partner = m;
          break;
        }
    // The count includes the user: a partner who is only invited leaves 1, which blocks. A chat
    // with oneself also counts 1 but must pass, hence the test against the own ID.
    if (!partner.isEmpty() && partner != client->userId() && room->joinedMemberCount() < 2)
      return MessageSendBlockReason::RecipientNotJoined;
  }
  return MessageSendBlockReason::None;
}

} // namespace hv::composer
