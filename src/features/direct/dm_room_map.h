// Direct chats: a two-way index of the user's m.direct account data, the rule that decides
// whether a room is shown as a one-to-one chat, finding and starting a chat with a user, and
// marking rooms in m.direct. One shared index per client.
#pragma once

#include "core/result.h"
#include "matrix/client.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::direct {

inline constexpr const char *M_DIRECT = "m.direct";

struct FilteredMDirectResult {
  bool valid = false;
  QJsonObject filteredContent;
};
// Drops keys that are not user IDs, values that are not lists, items that are not room IDs and
// users left without rooms; any drop (or content that is not an object) makes `valid` false.
FilteredMDirectResult filterValidMDirect(const QJsonValue &content);

// `content` with `roomId` removed from every list and appended to `userId`'s list (unless
// `userId` is empty). Lists that become empty stay as empty lists.
QJsonObject withDMRoom(const QJsonObject &content, const QString &roomId, const QString &userId);

// The user -> rooms index of filtered content, with rooms wrongly listed under the own user
// moved to their guessed partner (another user); `patched` tells whether anything moved.
struct DirectIndex {
  QHash<QString, QStringList> userToRooms;
  QHash<QString, QString> roomToUser;
  bool patched = false;
  QJsonObject patchedContent; // the corrected content when patched
};
DirectIndex buildDirectIndex(const QJsonObject &filtered, const QString &ownUserId,
                             const std::function<QString(const QString &roomId)> &guessPartner);

// The inviter of an invite that carried is_direct: from the own membership event, or after
// joining from its previous content. "" when none.
QString directInviter(const matrix::Room &room, const QString &ownUserId);

// Partner guess: the joined member (other than the user) with the oldest membership event,
// else any member in any membership, else the user themself.
QString guessDMRoomTargetId(const matrix::Room &room, const QString &ownUserId);

class DMRoomMap : public QObject {
  Q_OBJECT
public:
  static constexpr const char *NOT_INITIALIZED = "DMRoomMap not initialized. Call DMRoomMap.makeShared() first.";

  explicit DMRoomMap(matrix::Client *client, QObject *parent = nullptr);
  ~DMRoomMap() override;

  // Creates the shared instance for `client` (stopping and replacing any previous one).
  static DMRoomMap *makeShared(matrix::Client *client);
  // The shared instance, or null (logging NOT_INITIALIZED) before makeShared.
  static DMRoomMap *shared();
  static bool hasShared();
  // Stops and deletes the shared instance (the client goes away).
  static void dropShared();

  // Follows m.direct changes of the client; stop() unsubscribes.
  void start();
  void stop();

  matrix::Client *client() const { return m_client; }
  QJsonObject content() const { return m_content; }
  QStringList getDMRoomsForUserId(const QString &userId);
  // The partner of a room: the index, else the is_direct inviter of a known room; "" when none.
  QString getUserIdForRoomId(const QString &roomId);
  QStringList getRoomIds();
  // Users of m.direct with at least one room that is a joined room the client knows.
  QStringList directUserIds();

  // Applies new m.direct content (what the account-data signal does).
  void setContent(const QJsonValue &content);

signals:
  void changed();

private:
  void ensureIndex();

  QPointer<matrix::Client> m_client;
  QJsonObject m_content;
  bool m_indexBuilt = false;
  QHash<QString, QStringList> m_userToRooms;
  QHash<QString, QString> m_roomToUser;
  bool m_patchWritten = false;
  bool m_started = false;
  QMetaObject::Connection m_connection;
};

// Shared-instance reading of getUserIdForRoomId ("" without a shared instance).
QString getDMUserIdForRoom(const QString &roomId);

// Joined + invited above 2 -> no; a partner (index or is_direct inviter) -> yes; exactly 2 and
// neither m.room.name nor m.room.canonical_alias -> yes; else no. `map` may be null.
bool isEffectiveDMRoom(const matrix::Room &room, DMRoomMap *map);

// An existing direct chat with `userId`, or null.
matrix::Room *findDMForUser(const matrix::Client &client, DMRoomMap &map, const QString &userId);

struct StartDMResult {
  QString roomId;
  bool created = false;
};
// Returns an existing chat with the target (except with oneself) or creates an encrypted
// private chat, invites the target and records it in m.direct.
void startDM(matrix::Client *client, DMRoomMap *map, const QString &targetUserId,
             std::function<void(Result<StartDMResult>)> done);

// Marks `roomId` as a direct chat with `userId` ("" unmarks it) and writes m.direct.
// Guests change nothing. Write failures reach `done`.
void setDMRoom(matrix::Client *client, DMRoomMap *map, const QString &roomId, const QString &userId,
               std::function<void(Result<Unit>)> done);
void guessAndSetDMRoom(matrix::Client *client, DMRoomMap *map, const matrix::Room &room, bool isDirect,
                       std::function<void(Result<Unit>)> done);

// The start-up correction: rooms that isEffectiveDMRoom accepts but m.direct lacks are marked
// for their guessed partner, each room once (`healed` remembers them across calls). One write
// for all of them; `done` gets the rooms written (empty: nothing to do).
void healDirectRooms(matrix::Client *client, DMRoomMap *map, QSet<QString> *healed,
                     std::function<void(Result<QStringList>)> done);

} // namespace hv::direct
