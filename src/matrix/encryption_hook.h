// The seam between the Matrix client library and the end-to-end encryption module.
// The client library knows nothing about Olm/Megolm: it hands the crypto parts of each sync
// response to the hook, asks it to decrypt m.room.encrypted events before any view or store
// sees them, and to encrypt outgoing content in encrypted rooms. The encryption module
// (src/e2ee) implements it; without a hook the client runs unencrypted rooms only.
#pragma once

#include "core/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace hv::matrix {

// The parts of one /sync response that the encryption module consumes.
struct SyncCryptoChanges {
  QJsonArray toDeviceEvents;         // to_device.events
  QJsonObject deviceLists;           // device_lists {changed, left}
  QJsonObject oneTimeKeyCounts;      // device_one_time_keys_count
  std::optional<QJsonArray> unusedFallbackKeys; // device_unused_fallback_key_types
  QString nextBatch;
};

struct DecryptionOutcome {
  bool decrypted = false;
  // The clear event: the original event with `type` and `content` replaced by the plaintext.
  QJsonObject clearEvent;
  // Why it failed ("missing room key", "unknown message index", ...); shown to the user.
  QString failureReason;
  // The same as a stable code views branch on ("missing_room_key", "replayed_message", ...).
  QString failureCode;
  // Megolm session of the event, so a later room key can trigger a retry.
  QString sessionId;
  // Sender key trust as the crypto module judged it (verified, unverified, unknown device, ...).
  QString trust;
};

// How a room's key is shared, from its m.room.encryption and m.room.history_visibility state.
struct RoomEncryptionSettings {
  QString algorithm = QStringLiteral("m.megolm.v1.aes-sha2");
  QString historyVisibility = QStringLiteral("shared");
  qint64 rotationPeriodMs = 0;   // 0: the machine's default
  qint64 rotationPeriodMsgs = 0; // 0: the machine's default
  bool onlyVerifiedDevices = false;
  bool operator==(const RoomEncryptionSettings &) const = default;
};

// The settings of a room from its current state; history visibility defaults to "shared"
// as the Matrix rules say when the state event is missing.
RoomEncryptionSettings roomEncryptionSettings(const QJsonObject &encryptionContent,
                                              const QJsonObject &historyVisibilityContent);

// Whether invited (not yet joined) members may read what is sent now, so the room key goes to
// their devices too: "shared", "invited" and "world_readable"; not "joined" nor unknown values.
bool invitedMembersReceiveKeys(const QString &historyVisibility);

class EncryptionHook {
public:
  virtual ~EncryptionHook() = default;

  // Every sync response's crypto changes, in order, before its room events are processed.
  // `done` receives the to-device events after decryption (verification requests and the like).
  virtual void receiveSyncChanges(const SyncCryptoChanges &changes, std::function<void(QJsonArray)> done) = 0;

  // Users whose devices the module must track (members of encrypted rooms).
  virtual void updateTrackedUsers(const QStringList &userIds) = 0;

  virtual void decryptRoomEvent(const QString &roomId, const QJsonObject &event,
                                std::function<void(DecryptionOutcome)> done) = 0;

  // Shares the room key with `memberUserIds`' devices if needed, then encrypts.
  // The result is the m.room.encrypted content to send.
  virtual void encryptRoomEvent(const QString &roomId, const QString &eventType, const QJsonObject &content,
                                const QStringList &memberUserIds,
                                std::function<void(Result<QJsonObject>)> done) = 0;

  // The room's encryption settings, given before its first send and again whenever the
  // room's m.room.encryption or m.room.history_visibility changes.
  // A hook that decides this by itself may ignore it.
  virtual void setRoomSettings(const QString & /*roomId*/, const RoomEncryptionSettings & /*settings*/) {}

  // Called after each sync round: sends whatever requests the module has queued.
  virtual void processOutgoingRequests() = 0;

  // Room keys arrived for these sessions: events that failed to decrypt may now succeed.
  std::function<void(const QString &roomId, const QString &sessionId)> onRoomKeysReceived;
};

} // namespace hv::matrix
