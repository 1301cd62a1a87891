/*
 * Builds what a profile panel shows from three sources: the room's member state and power levels,
 * the account's ignored-user list, and a profile fetched from the server. A new user, room or
 * store goes through open, which shows the room's data at once and then requests the profile;
 * relevant sync changes go straight to recompute. Recompute is where the shown fields are written,
 * and it signals only on a real difference. Blocking and opening a chat are separate requests,
 * each with its own in-progress flag.
 */
#include "features/im/user_profile.h"

#include "features/direct/dm_room_map.h"
#include "features/im/room_info.h"
#include "features/im/room_permissions.h"
#include "features/media/media_url.h"
#include "features/rooms/room_list_store.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QDebug>
#include <limits>

namespace hv::im {

namespace {
const QString IGNORED = QStringLiteral("m.ignored_user_list");
}

// Works on a copy, so the caller's content stays untouched. A missing or malformed "ignored_users"
// reads as an empty object, adding a user twice still leaves one key, and removing an absent user
// changes no entry.
QJsonObject withIgnoredUser(const QJsonObject &content, const QString &userId, bool ignored) {
  QJsonObject out = content;
  QJsonObject users = content.value(QLatin1String("ignored_users")).toObject();
  if (ignored)
    users.insert(userId, QJsonObject());
  else
    users.remove(userId);
  out.insert(QStringLiteral("ignored_users"), users);
  return out;
}

bool isIgnoredIn(const QJsonObject &content, const QString &userId) {
  return content.value(QLatin1String("ignored_users")).toObject().contains(userId);
}

UserProfileState::UserProfileState(QObject *parent) : RoomStoreView(parent) {}

void UserProfileState::setUserId(const QString &id) {
  if (m_userId == id)
    return;
  m_userId = id;
  emit targetChanged();
  open();
}

// Changing both user and room opens twice; the generation counter discards the first request's
// answer.
void UserProfileState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit targetChanged();
  open();
}

bool UserProfileState::isSelf() const { return client() && client()->userId() == m_userId; }

void UserProfileState::bindClient(matrix::Client *c) {
  track(connect(c, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    bool again = std::any_of(cs.accountData.cbegin(), cs.accountData.cend(),
                             [](const auto &entry) { return entry.first == IGNORED; });
    if (const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId)) {
      for (const matrix::StateChange &s : rc->state) {
        // Once a newer member event arrives, the fetched profile stays stored but is no longer
        // applied until open fetches again.
        if (s.type == QLatin1String("m.room.member") && s.stateKey == m_userId) {
          // A newer member event carries the user's current name and picture.
          m_profileNewer = false;
          again = true;
        } else if (s.type == QLatin1String("m.room.power_levels") || s.type == QLatin1String("m.room.create")) {
          again = true;
        }
      }
    }
    if (again)
      recompute();
  }));
}

void UserProfileState::open() {
  // Outdates requests still in flight: if user A was requested at generation 1 and the panel moves
  // to B at generation 2, A's late answer compares 1 with 2 and is dropped.
  ++m_generation;
  m_profile = {};
  m_profileNewer = false;
  recompute();
  matrix::Client *c = client();
  if (!c || m_userId.isEmpty())
    return;
  QPointer<UserProfileState> self(this);
  const quint64 gen = m_generation;
  c->getProfile(m_userId, [self, gen](Result<QJsonObject> r) {
    // A failed request leaves the name and picture from the room's member state in place.
    if (!self || gen != self->m_generation || !r)
      return;
    self->m_profile = r.value();
    self->m_profileNewer = true;
    self->recompute();
  });
}

void UserProfileState::recompute() {
  ensureBound();
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  bool found = false, ignored = false;
  QString name, avatar, role;
  int level = 0;
  // Without a room or user the values keep their defaults: not found, level 0, empty role and
  // picture.
  if (room && !m_userId.isEmpty()) {
    const QString membership = room->memberMembership(m_userId);
    found = membership == QLatin1String("join") || membership == QLatin1String("invite");
    name = room->memberDisplayName(m_userId);
    avatar = media::memberAvatarMxc(*room, m_userId);
    if (m_profileNewer) {
      // Testing for the key separates a missing field, which keeps the room's value, from one
      // present but null, which becomes an empty string.
      if (m_profile.contains(QLatin1String("displayname")))
        name = m_profile.value(QLatin1String("displayname")).toString();
      if (m_profile.contains(QLatin1String("avatar_url")))
        avatar = m_profile.value(QLatin1String("avatar_url")).toString();
    }
    // The room's power levels as they stand (the user's entry, else the default); a creator of
    // a newer room version outranks them all and shows as the highest settable level.
    level = shownPowerLevel(getRoomPermissions(*room), m_userId);
    role = im::roleText(level, true);
    ignored = isIgnoredIn(c->accountData(IGNORED), m_userId);
  }
  name = memberShownName(name, m_userId);
  // Every field assigned below must also be compared here, or a change in it alone would never
  // reach the view.
  if (found == m_found && ignored == m_ignored && name == m_displayName && avatar == m_avatarUrl && role == m_roleText &&
      level == m_powerLevel)
    return;
  m_found = found;
  m_ignored = ignored;
  m_displayName = name;
  m_avatarUrl = avatar;
  m_roleText = role;
  m_powerLevel = level;
  emit changed();
}

bool UserProfileState::setBlocked(bool blocked) {
  matrix::Client *c = client();
  if (!c || m_userId.isEmpty() || isSelf() || m_busy)
    return false;
  // The write replaces the whole list, built from the current account data. An overlapping second
  // write could start from the same old list and lose the first change, so further calls return
  // false until the answer arrives.
  m_busy = true;
  emit busyChanged();
  const QJsonObject next = withIgnoredUser(c->accountData(IGNORED), m_userId, blocked);
  QPointer<UserProfileState> self(this);
  c->setAccountData(IGNORED, next, [self](Result<QJsonObject> r) {
    if (!self)
      return;
    self->m_busy = false;
    emit self->busyChanged();
    if (!r)
      qWarning().noquote() << "[UserProfile] Failed to change the ignored users:" << r.error().message;
    // The button follows the list itself: the sync brings the new one.
  });
  return true;
}

bool UserProfileState::startChat() {
  matrix::Client *c = client();
  if (!c || m_userId.isEmpty() || isSelf() || m_opening)
    return false;
  m_opening = true;
  emit busyChanged();
  QPointer<UserProfileState> self(this);
  // With no shared room map, startDM is given null.
  direct::DMRoomMap *map = direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr;
  direct::startDM(c, map, m_userId, [self](Result<direct::StartDMResult> r) {
    if (!self)
      return;
    self->m_opening = false;
    emit self->busyChanged();
    if (!r) {
      qWarning().noquote() << "[UserProfile] Failed to open a direct chat:" << r.error().message;
      return;
    }
    emit self->chatOpened(r.value().roomId);
  });
  return true;
}

} // namespace hv::im
