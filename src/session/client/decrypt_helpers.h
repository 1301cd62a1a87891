// Re-decryption over every timeline (after keys were imported) and the texts views show for
// messages that cannot be decrypted.
#pragma once

#include <QString>
#include <functional>

namespace hv::matrix {
class Client;
}

namespace hv::helpers {

// Retries the decryption of every still encrypted event of one room's timeline, newest
// first; `done` runs once every attempt has settled (at once when there is nothing to do).
// Thread replies live in the same timeline, so they are covered too.
void decryptAllTimelineEvent(matrix::Client *client, const QString &roomId, std::function<void()> done);
// The same over every room, all rooms at once; `done` after the last attempt settled.
void decryptAllRoomsEvents(matrix::Client *client, std::function<void()> done);

// "Unable to decrypt message": the text of an undecryptable message.
QString decryptionFailureText();
// Why it could not be decrypted, for a failure code of the encryption module
// ("missing_room_key", "withheld", ...); unknown codes get a general text.
QString decryptionReasonText(const QString &failureCode);

} // namespace hv::helpers
