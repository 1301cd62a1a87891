/*
 * Turns the creation panel's input into a direct chat or a room creation request. Both entry
 * points refuse to start while a request is running, clear the old error, set busy and make an
 * asynchronous call. Its callback drops busy first and then either sets an error text or emits
 * created. The free functions work out the request body, the hint and the target ID from their
 * arguments alone.
 */
#include "features/im/room_creator.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "matrix/client.h"
#include "session/client/matrix_helpers.h"

#include <QDebug>
#include <QJsonArray>

namespace hv::im {

CreateRoomType createRoomTypeFromString(const QString &name) {
  if (name == QLatin1String("dm"))
    return CreateRoomType::Dm;
  if (name == QLatin1String("public"))
    return CreateRoomType::Public;
  return CreateRoomType::Group;
}

QString toString(CreateRoomType type) {
  switch (type) {
  case CreateRoomType::Dm: return QStringLiteral("dm");
  case CreateRoomType::Public: return QStringLiteral("public");
  case CreateRoomType::Group: break;
  }
  return QStringLiteral("group");
}

// Does not check for a blank name and would treat Dm like a private group; createGroup rejects
// both beforehand. For a group, " Team " with a description of blanks gives the name "Team", no
// topic, the private preset and the encryption event.
QJsonObject createRoomBody(CreateRoomType type, const QString &name, const QString &description) {
  QJsonObject body{{QStringLiteral("name"), name.trimmed()}};
  const QString topic = description.trimmed();
  if (!topic.isEmpty())
    body.insert(QStringLiteral("topic"), topic);
  // The public branch returns before initial_state is added, so a public room is requested without
  // an encryption event.
  if (type == CreateRoomType::Public) {
    body.insert(QStringLiteral("preset"), QStringLiteral("public_chat"));
    body.insert(QStringLiteral("visibility"), QStringLiteral("public"));
    return body;
  }
  body.insert(QStringLiteral("preset"), QStringLiteral("private_chat"));
  body.insert(QStringLiteral("visibility"), QStringLiteral("private"));
  // Encrypted from the first event: nothing is ever sent in the clear in a new group.
  body.insert(QStringLiteral("initial_state"),
              QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                     {QStringLiteral("state_key"), QString()},
                                     {QStringLiteral("content"),
                                      QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}}});
  return body;
}

QString createRoomHint(CreateRoomType type, const QString &ownUserId) {
  switch (type) {
  case CreateRoomType::Dm: {
    const std::optional<QString> server = helpers::getMxIdServer(ownUserId);
    // When no server can be read from the own ID, the general wording is used, since the other
    // sentence needs a server name to fill in.
    if (!server)
      return i18n::t(QStringLiteral("create_room.enter_username_or_full_matrix"), "Enter username or full Matrix ID");
    return i18n::t(QStringLiteral("create_room.enter_username_for_server_users"),
                   "Enter username for {{server}} users or full Matrix ID",
                   {{QStringLiteral("server"), helpers::formatServerName(*server)}});
  }
  case CreateRoomType::Public:
    return i18n::t(QStringLiteral("create_room.anyone_can_find_and_join"), "Anyone can find and join this room");
  case CreateRoomType::Group: break;
  }
  return i18n::t(QStringLiteral("create_room.only_invited_members_can_join"), "Only invited members can join");
}

QString directChatTarget(const QString &typed, const QString &ownUserId) {
  // The validity check runs on the normalised ID and not on the typed text, so a short form passes
  // if the helper completes it. startDirectChat turns the empty result into its "Invalid user ID"
  // line.
  const QString id = helpers::normalizeUserId(typed, ownUserId);
  return helpers::isUserId(id) ? id : QString();
}

RoomCreator::RoomCreator(QObject *parent) : QObject(parent) {}



matrix::Client *RoomCreator::client() const { return m_client; }

void RoomCreator::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  m_client = client;
  emit clientChanged();
}

QString RoomCreator::ownUserId() const { return m_client ? m_client->userId() : QString(); }

QString RoomCreator::hint(const QString &roomType) const { return createRoomHint(createRoomTypeFromString(roomType), ownUserId()); }

void RoomCreator::setBusy(bool busy) {
  if (busy == m_busy)
    return;
  m_busy = busy;
  emit busyChanged();
}

void RoomCreator::setError(const QString &text) {
  if (text == m_error)
    return;
  m_error = text;
  emit errorTextChanged();
}

bool RoomCreator::startDirectChat(const QString &typed) {
  // These refusals leave the error line as it was; an invalid ID further down also returns false,
  // but replaces the error text.
  if (typed.trimmed().isEmpty() || m_busy || !m_client)
    return false;
  setError(QString());
  const QString target = directChatTarget(typed, m_client->userId());
  if (target.isEmpty()) {
    setError(i18n::t(QStringLiteral("create_room.invalid_user_id"), "Invalid user ID"));
    return false;
  }
  // Set before the call: if the callback ran inside startDM, setting busy afterwards would leave
  // the panel locked.
  setBusy(true);
  QPointer<RoomCreator> self(this);
  direct::DMRoomMap *map = direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr;
  direct::startDM(m_client, map, target, [self](Result<direct::StartDMResult> r) {
    if (!self)
      return;
    // Busy ends before the error or created is reported, so a handler of either can start the next
    // request at once.
    self->setBusy(false);
    if (!r) {
      qWarning().noquote() << "[CreateRoom] Failed to start a direct chat:" << r.error().message;
      // The error line always carries a reason; with an empty message it reads "Failed to create
      // direct message: Unknown error".
      const QString reason = r.error().message.isEmpty()
          ? i18n::t(QStringLiteral("create_room.unknown_error"), "Unknown error") : r.error().message;
      self->setError(i18n::t(QStringLiteral("create_room.failed_to_create_direct_message"), "Failed to create direct message")
                     + QStringLiteral(": ") + reason);
      return;
    }
    emit self->created(r.value().roomId, QStringLiteral("dm"), r.value().created);
  });
  return true;
}

bool RoomCreator::createGroup(const QString &roomType, const QString &name, const QString &description) {
  const CreateRoomType type = createRoomTypeFromString(roomType);
  // Only "dm" is turned away by type. An unknown name such as "foo" has already become Group, so
  // it creates a private encrypted group and is reported as "group" in created.
  if (type == CreateRoomType::Dm || name.trimmed().isEmpty() || m_busy || !m_client)
    return false;
  setError(QString());
  setBusy(true);
  QPointer<RoomCreator> self(this);
  m_client->createRoom(createRoomBody(type, name, description), [self, type](Result<QJsonObject> r) {
    if (!self)
      return;
    self->setBusy(false);
    const QString roomId = r ? r.value().value(QLatin1String("room_id")).toString() : QString();
    // An answer that succeeds but holds no room_id ends up here too, because without an ID there
    // is no conversation to open.
    if (roomId.isEmpty()) {
      qWarning().noquote() << "[CreateRoom] Failed to create a room:" << (r ? QStringLiteral("answer without room_id") : r.error().message);
      self->setError(i18n::t(QStringLiteral("create_room.failed_to_create_room"), "Failed to create room"));
      return;
    }
    emit self->created(roomId, toString(type), true);
  });
  return true;
}

} // namespace hv::im
