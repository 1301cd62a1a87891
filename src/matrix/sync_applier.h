// Turns one /sync answer into changes of the room model and its store, and says what changed
// as a `ChangeSet`. It emits nothing and calls no hook: the client commits the store, finishes
// the work the change set lists (confirmed sends, decryption, tracked users) and publishes it.
#pragma once

#include "matrix/change_set.h"
#include "matrix/push_rules.h"
#include "matrix/room.h"
#include "matrix/sync_parse.h"
#include "matrix/sync_store.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <unordered_map>

namespace hv::matrix {

using RoomMap = std::unordered_map<QString, std::unique_ptr<Room>>;

// The model a sync answer changes: the client's, lent for one call.
struct SyncModel {
  RoomMap &rooms;
  QHash<QString, QJsonObject> &accountData;
  QHash<QString, QJsonObject> &presence;
  PushRuleSet &pushRules;
  SyncStore &store;
  QString ownUserId;
};

// Push actions of an event for the own user, by the account's rules and the room's state.
PushActions evaluatePushFor(const PushRuleSet &rules, const QString &ownUserId, const Room &room,
                            const QJsonObject &event);

class SyncApplier {
public:
  explicit SyncApplier(SyncModel model) : m_m(model) {}

  // Applies the answer (the store writes join the caller's open transaction, if any). With
  // `bytes`, the store keeps the server's bytes of the room events instead of serialising them.
  ChangeSet apply(const QJsonObject &response, const ParsedSync *bytes = nullptr);

  // Pieces the client also uses outside a sync (local repairs, pagination, members).
  void applyRedaction(Room &room, const QJsonObject &redaction, RoomChanges &out);
  void finishRoom(Room &room, bool unreadMayChange, RoomChanges &out);
  // The room's stored info (summary, server counts, flags) as compact JSON.
  static QByteArray roomInfo(const Room &room);

private:
  void applyRoom(const QString &roomId, const QJsonObject &json, const QString &section, const RoomEventBytes *bytes,
                 ChangeSet &cs);
  void addLiveEvent(Room &room, const QJsonObject &event, const QString &chunkToken, const QByteArray &bytes,
                    RoomChanges &out);
  void applyEphemeral(Room &room, const QJsonArray &events, RoomChanges &out);

  SyncModel m_m;
};

} // namespace hv::matrix
