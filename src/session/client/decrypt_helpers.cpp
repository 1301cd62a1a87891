/*
 * Starts new decryption attempts through the client and turns failure codes into text for the
 * user. The two retry functions differ only in the room id they pass on, and they drop the number
 * the client reports before calling the optional callback. The text functions look up
 * translations, each with a built-in English default.
 */
#include "session/client/decrypt_helpers.h"

#include "core/i18n.h"
#include "matrix/client.h"

#include <QHash>

namespace hv::helpers {

void decryptAllTimelineEvent(matrix::Client *client, const QString &roomId, std::function<void()> done) {
  // An empty room id has to be stopped here, because the client takes it to mean every room, as
  // decryptAllRoomsEvents() relies on. The callback still runs, at once, so a caller waiting for
  // it is not left hanging.
  if (!client || roomId.isEmpty()) {
    if (done)
      done();
    return;
  }
  client->decryptAllEvents(roomId, [done = std::move(done)](int) {
    if (done)
      done();
  });
}

void decryptAllRoomsEvents(matrix::Client *client, std::function<void()> done) {
  if (!client) {
    if (done)
      done();
    return;
  }
  client->decryptAllEvents(QString(), [done = std::move(done)](int) {
    if (done)
      done();
  });
}

QString decryptionFailureText() {
  return i18n::t(QStringLiteral("message.decrypt_failed"), "Unable to decrypt message");
}

QString decryptionReasonText(const QString &failureCode) {
  // Codes that share a cause share a text.
  static const QHash<QString, QString> keyOfCode{
      {QStringLiteral("missing_room_key"), QStringLiteral("decrypt_reason_missing_key")},
      {QStringLiteral("withheld"), QStringLiteral("decrypt_reason_withheld")},
      {QStringLiteral("unknown_message_index"), QStringLiteral("decrypt_reason_unknown_index")},
      {QStringLiteral("decryption_failed"), QStringLiteral("decrypt_reason_damaged")},
      {QStringLiteral("invalid_payload"), QStringLiteral("decrypt_reason_damaged")},
      {QStringLiteral("malformed_event"), QStringLiteral("decrypt_reason_damaged")},
      {QStringLiteral("mismatched_identity_keys"), QStringLiteral("decrypt_reason_untrusted")},
      {QStringLiteral("sender_not_trusted"), QStringLiteral("decrypt_reason_untrusted")},
      {QStringLiteral("replayed_message"), QStringLiteral("decrypt_reason_replayed")},
      {QStringLiteral("no_crypto"), QStringLiteral("decrypt_reason_no_crypto")},
  };
  // Each reason named in keyOfCode, and the general one, needs an entry here; without it the
  // lookup yields a null default text.
  static const QHash<QString, const char *> defaults{
      {QStringLiteral("decrypt_reason_missing_key"), "The key for this message has not reached this device yet."},
      {QStringLiteral("decrypt_reason_withheld"), "The sender did not share the key for this message with this device."},
      {QStringLiteral("decrypt_reason_unknown_index"), "This device only has the key for later messages."},
      {QStringLiteral("decrypt_reason_damaged"), "The message is damaged or was altered."},
      {QStringLiteral("decrypt_reason_untrusted"), "The sender's keys could not be trusted."},
      {QStringLiteral("decrypt_reason_replayed"), "This message repeats an earlier one and was rejected."},
      {QStringLiteral("decrypt_reason_no_crypto"), "Encryption is not available on this device."},
      {QStringLiteral("decrypt_reason_unknown"), "The reason is unknown."},
  };
  // For example, "malformed_event" gives "decrypt_reason_damaged" and so the entry
  // "message.decrypt_reason_damaged", while a code not in the table gives
  // "decrypt_reason_unknown".
  const QString key = keyOfCode.value(failureCode, QStringLiteral("decrypt_reason_unknown"));
  return i18n::t(QStringLiteral("message.") + key, defaults.value(key));
}

} // namespace hv::helpers
