// What one change of the room model did, as the views consume it: one `ChangeSet` per sync
// answer (published after the store's commit, with unread counts already recounted), and small
// ones for the changes between syncs (a decryption result, a page of history, a send's progress,
// a local repair). Views look up their room with `room(id)` instead of filtering signals.
#pragma once

#include "matrix/room.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace hv::matrix {

struct StateChange {
  QString type;
  QString stateKey;
};

struct ReceiptChange {
  QString eventId;
  QString userId;
  QString receiptType;
};

struct EchoChange {
  QString txnId;
  DeliveryState state = DeliveryState::None;
};

// A local echo that left the list: confirmed by the server's event, or cancelled (no event ID).
struct ConfirmedSend {
  QString txnId;
  QString eventId;
};

struct RoomChanges {
  QString roomId;
  // New to the model in this change (first seen in this sync answer).
  bool created = false;
  // Own membership after the change and before it, when it changed (previous "" for new rooms).
  std::optional<QString> membership;
  QString previousMembership;
  // A limited sync left a gap: the window was replaced by the newest events (applied before
  // `newEvents`).
  bool timelineReset = false;
  // State that changed (from the state section and from state events of the timeline).
  QList<StateChange> state;
  // Events appended to the window, oldest first; local echoes added by a send.
  QList<QJsonObject> newEvents;
  QList<QJsonObject> addedEchoes;
  // Events put before the window by back-pagination, in the order they were added.
  QList<QJsonObject> olderEvents;
  // Events of the window changed in place (decrypted, failed to decrypt, redacted), by ID;
  // `redacted` names the ones that lost their content.
  QStringList changedEvents;
  QStringList redacted;
  QList<ReceiptChange> receipts;
  std::optional<QStringList> typing;
  QList<QPair<QString, QJsonObject>> accountData;
  QList<EchoChange> echoes;
  QList<ConfirmedSend> confirmedSends;
  // Name, summary, counts or members may have changed.
  bool roomChanged = false;
  // The locally evaluated unread counts differ from before the change.
  bool unreadChanged = false;

  // Work left for after the commit (not for views): events to decrypt, users whose devices
  // are tracked.
  QList<QJsonObject> toDecrypt;
  QSet<QString> trackedUsers;
};

class ChangeSet {
public:
  // The room's entry, created on first use.
  RoomChanges &touch(const QString &roomId);
  const RoomChanges *room(const QString &roomId) const;
  const std::vector<RoomChanges> &rooms() const { return m_rooms; }
  bool isEmpty() const;

  // Account data of the user, in arrival order, and presence by user.
  QList<QPair<QString, QJsonObject>> accountData;
  QList<QPair<QString, QJsonObject>> presence;
  // To-device events of the sync answer after the encryption hook decrypted them.
  QJsonArray toDevice;
  // True for the change set of a sync answer.
  bool fromSync = false;
  QString nextBatch;

private:
  std::vector<RoomChanges> m_rooms;
  QHash<QString, size_t> m_index;
};

} // namespace hv::matrix

Q_DECLARE_METATYPE(hv::matrix::ChangeSet)
