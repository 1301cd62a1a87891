// One room as the client library knows it: current state, members, summary, timeline window,
// local echoes, receipts, typing, room account data, relations and unread counts.
// Owned and changed by `Client` on the interface thread; views read it.
#pragma once

#include "matrix/compact_event.h"
#include "matrix/power_levels.h"
#include "matrix/push_rules.h"
#include "matrix/relations.h"

#include <QHash>
#include <QMap>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace hv::matrix {

enum class DeliveryState { None, Queued, Sending, Sent, Failed };
QString deliveryStateName(DeliveryState s);

struct TimelineItem {
  // The event as shown: the clear event when it was decrypted. Kept as its bytes until read.
  CompactEvent event;
  // The m.room.encrypted original of a decrypted event; empty otherwise.
  QJsonObject encrypted;
  QString decryptionFailure;
  QString decryptionFailureCode;
  // Evaluated when the unread count first reaches the event (a cached start reads only the
  // newest few), or on arrival.
  std::optional<PushActions> push;
};

struct LocalEcho {
  QString txnId;
  QString type;
  QJsonObject content;
  QJsonObject event; // the echo as shown (sender, placeholder event_id, unsigned.transaction_id)
  DeliveryState state = DeliveryState::Queued;
  QString eventId; // once the server accepted it
  QString error;   // why it failed
  int attempts = 0;
};

struct Receipt {
  QString eventId;
  qint64 ts = 0;
  QString threadId;
};

struct UnreadCounts {
  int notifications = 0;
  int highlights = 0;
  bool operator==(const UnreadCounts &o) const { return notifications == o.notifications && highlights == o.highlights; }
};

class Room {
public:
  explicit Room(QString id) : m_id(std::move(id)) {}

  const QString &id() const { return m_id; }
  // Own membership: "join", "invite", "leave", "ban", "knock".
  const QString &membership() const { return m_membership; }

  // State
  QJsonObject stateEvent(const QString &type, const QString &stateKey = {}) const;
  QList<QJsonObject> stateEvents(const QString &type) const;
  const QHash<QString, QMap<QString, QJsonObject>> &state() const { return m_state; }
  bool isEncrypted() const { return !stateEvent(QStringLiteral("m.room.encryption")).isEmpty(); }
  QString topic() const;
  QString avatarUrl() const;
  QString canonicalAlias() const;
  // Tombstone: the replacement room ID, "" when none. Predecessor from m.room.create.
  QString replacementRoomId() const;
  QString predecessorRoomId() const;
  QString roomType() const; // m.room.create "type" (e.g. "m.space"), "" for rooms

  // Members (lazy loaded until `membersLoaded`).
  QString memberMembership(const QString &userId) const;
  QString memberDisplayName(const QString &userId) const; // raw display name, may be empty
  QString memberName(const QString &userId) const;        // disambiguated, never empty
  QStringList memberIds(const QStringList &memberships = {QStringLiteral("join")}) const;
  bool membersLoaded() const { return m_membersLoaded; }
  int joinedMemberCount() const;
  int invitedMemberCount() const;
  QStringList heroes() const { return m_heroes; }
  // Power level in the room (userPowerLevel over its create and power-levels events).
  int powerLevelOf(const QString &userId) const;
  int notificationPowerLevel(const QString &key) const;
  // Who invited the own user (invitations), "" otherwise.
  QString inviter(const QString &ownUserId) const;

  // Display name following the Matrix room name rules.
  QString displayName() const { return m_displayName; }

  // Timeline window, oldest first; then the local echoes not yet confirmed by the server.
  const std::deque<TimelineItem> &timeline() const { return m_timeline; }
  const QList<LocalEcho> &localEchoes() const { return m_echoes; }
  const TimelineItem *findEvent(const QString &eventId) const;
  QString paginationToken() const { return m_prevBatch; }
  bool reachedCreation() const { return m_reachedCreation; }

  const RelationIndex &relations() const { return m_relations; }

  // Receipts: receipt type ("m.read", "m.read.private") -> user -> receipt.
  Receipt receipt(const QString &receiptType, const QString &userId) const;
  const QHash<QString, QHash<QString, Receipt>> &receipts() const { return m_receipts; }
  QStringList typingUsers() const { return m_typing; }
  QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }

  // Counts from local push-rule evaluation of the loaded events after the own read receipt;
  // the server's counts when the receipt lies outside the loaded window.
  UnreadCounts unreadCounts() const { return m_unread; }
  UnreadCounts serverUnreadCounts() const { return m_serverUnread; }
  QHash<QString, UnreadCounts> threadUnreadCounts() const { return m_threadUnread; }
  // The event the user's own threaded receipt of thread `rootId` names ("" without one): the
  // server's per-thread counts may still name the thread for a while after it was read.
  QString ownThreadReceipt(const QString &rootId) const { return m_ownThreadRead.value(rootId); }
  // Time of the newest event in the window (for sorting lists).
  qint64 lastActivityTs() const;

private:
  friend class Client;
  friend class SyncApplier;
  friend class SendQueue;
  friend class SyncStoreLoader;

  void applyState(const QJsonObject &event);
  void recomputeName(const QString &ownUserId);
  void recountUnread(const QString &ownUserId, const PushRuleSet &rules);
  int indexOf(const QString &eventId) const;

  QString m_id;
  QString m_membership;
  // By type, then state key. The inner maps are QMaps: most types hold one event, and a hash
  // reserves room for dozens on its first insertion (a cache of 1 000 rooms kept 14 MB of it).
  QHash<QString, QMap<QString, QJsonObject>> m_state;
  // Joined and invited members by trimmed display name, so telling whether a name is ambiguous
  // does not walk every member (a room of thousands renames on every sync). Built on the first
  // question in a room of more than a few members, then kept by applyState; small rooms count
  // directly and hold no index.
  mutable QHash<QString, int> m_shownNameCount;
  mutable bool m_shownNamesCounted = false;
  int shownNameCount(const QString &trimmedName) const;
  QStringList m_heroes;
  int m_summaryJoined = -1;
  int m_summaryInvited = -1;
  bool m_membersLoaded = false;
  QString m_displayName;
  std::deque<TimelineItem> m_timeline;
  QHash<QString, qint64> m_eventIndex;      // event ID -> insertion number (see indexOf)
  qint64 m_frontNumber = 0;               // insertion number of m_timeline.front()
  QList<LocalEcho> m_echoes;
  QString m_prevBatch;
  bool m_reachedCreation = false;
  RelationIndex m_relations;
  QHash<QString, QHash<QString, Receipt>> m_receipts;
  QStringList m_typing;
  QHash<QString, QJsonObject> m_accountData;
  UnreadCounts m_unread;
  UnreadCounts m_serverUnread;
  QHash<QString, UnreadCounts> m_threadUnread;
  QHash<QString, QString> m_ownThreadRead;
};

} // namespace hv::matrix
