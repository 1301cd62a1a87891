// One group call as this device sees it, as a pure state machine: the embedder hands in the
// call's room state and the time, and carries out the actions it answers with (publish the
// call-state or own member-state event, place or hang up mesh legs, report roster changes,
// deny a join, report the end). No I/O, no clock, no timers: every input is an argument, so
// the whole behaviour is testable as a function of the sequence of inputs.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace hv::calls {

inline const char *const CALL_STATE_EVENT = "org.matrix.msc3401.call";
inline const char *const CALL_MEMBER_EVENT = "org.matrix.msc3401.call.member";

// The own membership is published with this lifetime and refreshed well before it runs out.
inline constexpr qint64 MEMBERSHIP_LIFETIME_MS = 3'600'000;
inline constexpr qint64 MEMBERSHIP_REFRESH_MS = 2'700'000;

struct CallIdentity {
  QString roomId;
  QString groupCallId;
  QString userId;
  QString deviceId;
  QString sessionId; // fresh per join
};

// Whether the device `own` places the mesh leg to `remote` (the other one waits): the greater
// (user ID, device ID) pair is called, compared as byte strings. Exactly one side calls.
bool placesLegTo(const QString &ownUser, const QString &ownDevice, const QString &remoteUser,
                 const QString &remoteDevice);

class GroupCallSession {
public:
  // A new call this device organizes: its first pending action publishes the call state.
  // Fails with "unknown group call type: …" / "unknown group call intent: …".
  static Result<GroupCallSession> create(CallIdentity id, const QString &callType, const QString &intent,
                                         std::optional<int> participantLimit = std::nullopt);
  // Adopts a call whose call-state content is `content` (ended from the start when terminated).
  // Fails with "invalid call state content: …" when it does not parse.
  static Result<GroupCallSession> fromState(CallIdentity id, const QByteArray &content,
                                            std::optional<QString> organizerUserId = std::nullopt,
                                            std::optional<int> participantLimit = std::nullopt);

  // Every operation below answers with a list of action envelopes:
  // {room_id, group_call_id, action: {kind, …}} (see the kinds in the .cpp).
  QJsonArray drainPending();
  QJsonArray enter(qint64 nowMs);
  QJsonArray leave();
  Result<QJsonArray> onCallState(const QByteArray &content);
  // `sender` is the member event's state key. Fails with "invalid member state content: …".
  Result<QJsonArray> onMemberState(const QString &sender, const QByteArray &content, qint64 nowMs);
  // About once a minute: drops expired remote devices, refreshes the own membership.
  QJsonArray poll(qint64 nowMs);
  // Ends the call for everyone.
  QJsonArray terminate();

  QJsonObject snapshot() const;
  bool entered() const { return m_entered; }
  bool ended() const { return m_ended; }
  // The remote devices in the call, ordered by user then device.
  QJsonArray participants() const;

private:
  struct Device {
    QString sessionId;
    qint64 expiresTs = 0;
    bool operator==(const Device &) const = default;
  };
  using DeviceKey = std::pair<QString, QString>; // user ID, device ID
  using Roster = std::map<DeviceKey, Device>;

  GroupCallSession() = default;
  QJsonObject envelope(QJsonObject action) const;
  QJsonObject ownEntry(qint64 nowMs) const;
  QJsonObject hangupAction(const DeviceKey &key) const;
  QJsonObject placeAction(const DeviceKey &key, const Device &device) const;
  QJsonObject participantsChanged() const;
  QJsonObject callStateContent(bool terminated) const;
  int distinctRemoteUsers() const;
  void leaveInto(QJsonArray &out, bool reportRoster);

  CallIdentity m_id;
  QString m_callType;
  QString m_intent;
  std::optional<QString> m_organizer;
  std::optional<int> m_limit;
  // The call-state content as read (members this device does not know are written back as they came).
  QJsonObject m_content;
  bool m_entered = false;
  bool m_ended = false;
  qint64 m_lastPublishMs = 0;
  Roster m_roster;
  QJsonArray m_pending;
};

} // namespace hv::calls
