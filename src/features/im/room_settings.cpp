/*
 * Backs a room's settings form: it mirrors the room state into fields for the view and sends edits
 * back as state events or directory requests. Edits sent as state events do not touch the mirrored
 * fields; the new value returns through the client's change set and recompute. An edit holds a key
 * in m_pending until its answer comes, which blocks a second edit under that key. Answers are
 * matched against m_generation, which open raises, so late ones for an earlier room are dropped.
 * Profile and address changes are chains of requests, where each step starts from the answer to
 * the one before.
 */
#include "features/im/room_settings.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/im/chat_header.h"
#include "features/im/room_info.h"
#include "features/media/upload.h"
#include "features/rooms/room_list_store.h"
#include "matrix/api.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/room.h"
#include "session/client/hv_names.h"
#include "session/client/matrix_helpers.h"

#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QUrl>

namespace hv::im {

namespace {
// Both the fields that recompute hands to the view and the only ones powerLevelRefusal lets
// through. A field added here must also be known to powerLevelField, or it reads as 50 whatever
// the room says.
const QStringList LEVEL_FIELDS{QStringLiteral("users_default"), QStringLiteral("events_default"), QStringLiteral("invite"),
                               QStringLiteral("kick"), QStringLiteral("ban")};

// The levels whose tags the members lists show: "Admin" and "Moderator".
const QList<int> TAG_LEVELS{100, 50};

QString failureText(const Error &e) {
  return helpers::toFriendlyErrorMessage(e, i18n::t(QStringLiteral("errors.action_refused"), "The server refused this action."));
}

// Measures the compact JSON in UTF-8 bytes, not characters: keys, quotes and braces count, and a
// Cyrillic letter takes two bytes. A text can therefore be refused although its length in
// characters is below the limit.
bool fitsEvent(const QJsonObject &content) {
  return QJsonDocument(content).toJson(QJsonDocument::Compact).size() <= STATE_CONTENT_MAX_BYTES;
}
} // namespace

// Completes what was typed to a full alias, or returns "" when that is not possible. With the own
// server example.org, " #team " becomes "#team:example.org", while "team:other.org" keeps its
// server and becomes "#team:other.org". Only one leading # is taken off, so "##team" is refused.
QString roomAliasFor(const QString &typed, const QString &ownServer) {
  QString t = typed.trimmed();
  if (t.startsWith(QLatin1Char('#')))
    t = t.mid(1);
  if (t.isEmpty() || t.contains(QLatin1Char('#')))
    return {};
  // Whitespace inside refuses the whole input: "my team" gives "" and not "myteam".
  for (const QChar c : t) {
    if (c.isSpace() || c.category() == QChar::Other_Control)
      return {};
  }
  const QString alias = t.contains(QLatin1Char(':')) ? QStringLiteral("#") + t : QStringLiteral("#%1:%2").arg(t, ownServer);
  return matrix::ids::isRoomAlias(alias) ? alias : QString();
}

// A state event replaces the earlier content as a whole, so the new value goes into a copy of it.
// Sending the field alone would wipe the `users` and `events` maps and the other levels.
QJsonObject withPowerLevelField(const QJsonObject &content, const QString &field, int value) {
  QJsonObject out = content;
  out.insert(field, value);
  return out;
}

// Reads the power levels only and leaves out the creator rules of RoomPermissions::levelOf. A
// creator without an entry in `users` therefore counts here with users_default, often 0.
int permissionsEditorLevel(const PowerLevels &levels, const QString &userId) { return readUserLevel(levels, userId); }

// The two defaults are not actions, so they are picked here; "invite", "kick" and "ban" go on to
// readActionLevel.
int powerLevelField(const PowerLevels &levels, const QString &field) {
  if (field == QLatin1String("users_default"))
    return levels.usersDefault;
  if (field == QLatin1String("events_default"))
    return levels.eventsDefault;
  return readActionLevel(levels, field);
}

// Returns the text to show, or "" when the change may be sent. It uses only its arguments, so the
// caller has to pass levels read just before.
QString powerLevelRefusal(const PowerLevels &levels, int ownLevel, const QString &field, int value) {
  if (!LEVEL_FIELDS.contains(field))
    return i18n::t(QStringLiteral("errors.action_refused"), "The server refused this action.");
  // Both the new and the present value must be within the user's own level. With own level 50 and
  // state_default 50, kick from 50 to 40 passes, kick to 60 is refused, and ban from 100 to 50 is
  // refused too because its present value is out of reach.
  if (ownLevel < levels.stateDefault || value > ownLevel || powerLevelField(levels, field) > ownLevel)
    return i18n::t(QStringLiteral("room_settings.level_above_own"), "You cannot set a level above your own ({{level}})",
                   {{QStringLiteral("level"), ownLevel}});
  return {};
}

// The MIME type and Qt's image reader must both accept the file, so a picture format without an
// installed Qt plugin is refused as well. A missing file, a folder or an empty path fails at
// isFile and gets the same text. canRead does not decode the whole picture.
QString avatarFileRefusal(const QString &path, qint64 maxBytes) {
  const QFileInfo info(path);
  QImageReader reader(path);
  const bool image = info.isFile() && QMimeDatabase().mimeTypeForFile(info).name().startsWith(QLatin1String("image/")) &&
                     reader.canRead();
  if (!image)
    return i18n::t(QStringLiteral("common.invalid_file_type"), "Please select an image file");
  // A file of exactly maxBytes passes.
  if (info.size() > maxBytes)
    return i18n::t(QStringLiteral("common.file_too_large"), "File size must be less than 5MB");
  return {};
}

// memberRows puts invited members first; here they go last. The order inside each group stays as
// memberRows gave it.
QVariantList settingsMemberRows(const matrix::Room &room, const matrix::Client *client, const QString &ownUserId) {
  QVariantList joined, invited;
  for (const QVariant &row : memberRows(room, client, ownUserId))
    (row.toMap().value(QStringLiteral("membership")).toString() == QLatin1String("invite") ? invited : joined) << row;
  return joined + invited;
}

RoomSettingsState::RoomSettingsState(QObject *parent) : RoomStoreView(parent) {}

// Empty without a client or when the user ID has no server part.
QString RoomSettingsState::ownServer() const {
  return client() ? helpers::getMxIdServer(client()->userId()).value_or(QString()) : QString();
}

// Setting the same ID again does nothing, so running edits and a shown error survive it.
// roomIdChanged goes out before open, so a handler of that signal still reads the previous room's
// values; the new ones come with `changed`.
void RoomSettingsState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  emit roomIdChanged();
  open();
}

// Only changes to this room's data, state, creation or membership lead to a recompute. A change
// set with none of these, or one for another room, is skipped, which matters because recompute
// rebuilds the whole member list.
void RoomSettingsState::bindClient(matrix::Client *c) {
  track(connect(roomStore(), &rooms::RoomListStore::listsChanged, this, [this] { recompute(); }));
  track(connect(c, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
    if (rc && (rc->roomChanged || !rc->state.isEmpty() || rc->created || rc->membership))
      recompute();
  }));
}

// The generation goes up first, so answers still on their way for the previous room are ignored
// from here on. They will not remove their pending keys any more, which is why m_pending has to be
// emptied here; a key left behind would block that setting for good.
void RoomSettingsState::open() {
  ++m_generation;
  m_membersRequested = false;
  m_pending.clear();
  emit pendingChanged();
  setError(QString());
  // Not published until loadDirectory's answer says otherwise.
  m_published = false;
  m_directoryError.clear();
  emit directoryChanged();
  recompute();
  loadDirectory();
}

// Reads all fields afresh from the client's room and emits `changed` at most once. Without a
// joined room the fields fall back to empty values and all the rights become false, so the setters
// refuse to send. The method is cheap to call twice in its effect: a second run on the same state
// changes nothing and emits nothing.
void RoomSettingsState::recompute() {
  ensureBound();
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  // Only a joined room counts; one the user is merely invited to or has left is treated as unknown
  // even if the client holds it.
  const bool known = room && room->membership() == QLatin1String("join");
  const QString me = c ? c->userId() : QString();
  RoomPermissions perms;
  PowerLevels pl;
  if (known) {
    perms = getRoomPermissions(*room);
    pl = perms.levels();
  }
  // An unknown room gives an empty object, so the callers below need no check of their own and get
  // the default they name.
  auto content = [&](const char *type) {
    return known ? matrix::eventContent(room->stateEvent(QString::fromLatin1(type))) : QJsonObject{};
  };
  const bool direct = known && rooms::isDirectJoined(*room, me, direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr);
  QString name;
  if (known) {
    // A direct chat is titled after the partner. The text of m.room.name is kept apart in
    // m_roomName, and saveProfile compares with that one; comparing with the title would send the
    // partner's name as a room name.
    if (direct) {
      const QString partner = directPartner(*room, me);
      name = partner.isEmpty() ? i18n::t(QStringLiteral("common.unknown"), "Unknown") : directTitle(room->memberDisplayName(partner), partner);
    } else {
      name = room->displayName().isEmpty() ? i18n::t(QStringLiteral("room_settings.unnamed"), "Unnamed") : room->displayName();
    }
  }
  // A room without this event or field counts as "invite", in line with the Matrix default.
  const QString joinRule = content("m.room.join_rules").value(QLatin1String("join_rule")).toString(QStringLiteral("invite"));
  QVariantMap levels;
  for (const QString &f : LEVEL_FIELDS)
    levels.insert(f, powerLevelField(pl, f));
  const int own = permissionsEditorLevel(pl, me);

  // Collects whether anything differs. If name and topic both changed, `same` turns false twice
  // but the view gets one signal, and a recompute without a difference stays silent.
  bool same = known == m_known;
  auto set = [&same](auto &field, const auto &value) {
    if (field != value) {
      field = value;
      same = false;
    }
  };
  m_known = known;
  set(m_isDirect, direct);
  set(m_name, name);
  set(m_roomName, content("m.room.name").value(QLatin1String("name")).toString());
  set(m_topic, known ? room->topic() : QString());
  set(m_avatarUrl, known ? room->avatarUrl() : QString());
  set(m_memberCount, known ? room->joinedMemberCount() : 0);
  set(m_canName, known && perms.stateEvent(QStringLiteral("m.room.name"), me));
  set(m_canTopic, known && perms.stateEvent(QStringLiteral("m.room.topic"), me));
  set(m_canAvatar, known && perms.stateEvent(QStringLiteral("m.room.avatar"), me));
  set(m_joinRule, joinRule);
  set(m_canJoinRule, known && perms.stateEvent(QStringLiteral("m.room.join_rules"), me));
  set(m_guests, content("m.room.guest_access").value(QLatin1String("guest_access")).toString() == QLatin1String("can_join"));
  set(m_canGuests, known && perms.stateEvent(QStringLiteral("m.room.guest_access"), me));
  set(m_history, content("m.room.history_visibility").value(QLatin1String("history_visibility")).toString(QStringLiteral("shared")));
  set(m_canHistory, known && perms.stateEvent(QStringLiteral("m.room.history_visibility"), me));
  set(m_encrypted, known && room->isEncrypted());
  set(m_canEncrypt, known && perms.stateEvent(QStringLiteral("m.room.encryption"), me));
  set(m_alias, known ? room->canonicalAlias() : QString());
  set(m_canAlias, known && perms.stateEvent(QStringLiteral("m.room.canonical_alias"), me));
  set(m_levels, levels);
  set(m_ownLevel, own);
  // The permissions tab reads only the power levels (a creator without an entry included).
  set(m_canPermissions, known && own >= pl.stateDefault);
  set(m_members, known ? settingsMemberRows(*room, c, me) : QVariantList{});
  // Always one row for 100 and one for 50, in that order; a level without an icon keeps its row
  // with an empty text.
  QVariantList tagIcons;
  for (const int level : TAG_LEVELS) {
    const TagIcon icon = known ? roomTagIcon(*room, level) : TagIcon{};
    tagIcons << QVariantMap{{QStringLiteral("level"), level},
                            {QStringLiteral("name"), roleText(level, false)},
                            {QStringLiteral("text"), icon.text},
                            {QStringLiteral("image"), tagIconImage(icon)}};
  }
  set(m_tagIcons, tagIcons);
  set(m_canTagIcons, known && perms.stateEvent(QString::fromLatin1(names::ROOM_POWER_LEVEL_TAGS), me));
  // The flag is set before the call and stays set after a failure. The callback runs recompute
  // again whatever the result, so without the flag a failing load would be requested over and
  // over. Only open resets it.
  if (known && !room->membersLoaded() && !m_membersRequested) {
    m_membersRequested = true;
    // The two guards cover different cases: the pointer is null when this object was destroyed
    // before the answer, the generation differs when another room was opened. The pointer must be
    // tested first, as m_generation is read through it.
    QPointer<RoomSettingsState> self(this);
    const quint64 gen = m_generation;
    c->loadMembers(m_roomId, [self, gen](Result<Unit>) {
      if (self && gen == self->m_generation)
        self->recompute();
    });
  }
  // Comes after the last field is written, so a handler sees values that belong together.
  if (!same)
    emit changed();
}

// The directory entry is not part of the room state, so no change set reports it and it has to be
// asked for. A change made from another client shows only after the next open.
void RoomSettingsState::loadDirectory() {
  matrix::Client *c = client();
  if (!c || m_roomId.isEmpty())
    return;
  matrix::ApiRequest req;
  req.path = QStringLiteral("/_matrix/client/v3/directory/list/room/%1").arg(matrix::MatrixApi::encode(m_roomId));
  QPointer<RoomSettingsState> self(this);
  const quint64 gen = m_generation;
  c->api()->request(std::move(req), [self, gen](Result<QJsonObject> r) {
    // A failed read counts as not published.
    if (!self || gen != self->m_generation || !r)
      return;
    const bool published = r.value().value(QLatin1String("visibility")).toString() == QLatin1String("public");
    if (published != self->m_published) {
      self->m_published = published;
      emit self->directoryChanged();
    }
  });
}

// The map serves as a set: a key that is present means a request is running. Setting the state it
// already has emits nothing.
void RoomSettingsState::setPending(const QString &key, bool on) {
  if (on == m_pending.contains(key))
    return;
  if (on)
    m_pending.insert(key, true);
  else
    m_pending.remove(key);
  emit pendingChanged();
}

void RoomSettingsState::setError(const QString &text) {
  if (text == m_error)
    return;
  m_error = text;
  emit errorTextChanged();
}

void RoomSettingsState::clearError() { setError(QString()); }

void RoomSettingsState::copyText(const QString &text) const {
  if (QClipboard *cb = QGuiApplication::clipboard())
    cb->setText(text);
}

// The way to the server for settings that are a single state event. It does not check rights or
// m_pending itself; the setters do that first. Success only releases the key, as the new value
// arrives with the change set.
void RoomSettingsState::sendState(const QString &pendingKey, const QString &type, const QJsonObject &content) {
  matrix::Client *c = client();
  setError(QString());
  // The key goes in before the request, so an answer that comes at once finds it and removes it.
  setPending(pendingKey, true);
  QPointer<RoomSettingsState> self(this);
  const quint64 gen = m_generation;
  c->sendStateEvent(m_roomId, type, QString(), content, [self, gen, pendingKey, type](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    self->setPending(pendingKey, false);
    if (!r) {
      qWarning().noquote() << "[RoomSettings] Failed to send" << type << ":" << r.error().message;
      self->setError(failureText(r.error()));
    }
  });
}

// The room may hold other rules, such as "knock", and m_joinRule shows them, but only these two
// can be set. As with the other setters, true means that a request went out, not that the server
// accepted it.
bool RoomSettingsState::setJoinRule(const QString &rule) {
  if (!m_canJoinRule || m_pending.contains(QStringLiteral("join_rule")) ||
      (rule != QLatin1String("invite") && rule != QLatin1String("public")))
    return false;
  sendState(QStringLiteral("join_rule"), QStringLiteral("m.room.join_rules"), {{QStringLiteral("join_rule"), rule}});
  return true;
}

bool RoomSettingsState::setGuestsCanJoin(bool canJoin) {
  if (!m_canGuests || m_pending.contains(QStringLiteral("guest_access")))
    return false;
  sendState(QStringLiteral("guest_access"), QStringLiteral("m.room.guest_access"),
            {{QStringLiteral("guest_access"), canJoin ? QStringLiteral("can_join") : QStringLiteral("forbidden")}});
  return true;
}

// The four visibilities Matrix defines; any other string is refused before a request is made.
bool RoomSettingsState::setHistoryVisibility(const QString &visibility) {
  static const QStringList allowed{QStringLiteral("shared"), QStringLiteral("invited"), QStringLiteral("joined"),
                                   QStringLiteral("world_readable")};
  if (!m_canHistory || m_pending.contains(QStringLiteral("history")) || !allowed.contains(visibility))
    return false;
  sendState(QStringLiteral("history"), QStringLiteral("m.room.history_visibility"),
            {{QStringLiteral("history_visibility"), visibility}});
  return true;
}

// Goes one way only: Matrix has no event that turns encryption off again, so an encrypted room is
// refused here and there is no counterpart to this method.
bool RoomSettingsState::enableEncryption() {
  // Public groups stay readable by anyone who joins; encryption there is not offered.
  if (m_encrypted || !m_canEncrypt || m_joinRule == QLatin1String("public") || m_pending.contains(QStringLiteral("encryption")))
    return false;
  sendState(QStringLiteral("encryption"), QStringLiteral("m.room.encryption"),
            {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}});
  return true;
}

// The field name is also the pending key, so "kick" can be changed while "ban" still waits. The
// levels are read from the room and not from m_levels, because sending needs the complete content.
// Only a refusal by level sets an error text; the other cases just return false.
bool RoomSettingsState::setPowerLevel(const QString &field, int value) {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  if (!room || !m_canPermissions || m_pending.contains(field))
    return false;
  const PowerLevels pl = roomPowerLevels(*room);
  const QString refusal = powerLevelRefusal(pl, permissionsEditorLevel(pl, c->userId()), field, value);
  if (!refusal.isEmpty()) {
    setError(refusal);
    return false;
  }
  const QJsonObject current = matrix::eventContent(room->stateEvent(QStringLiteral("m.room.power_levels")));
  sendState(field, QStringLiteral("m.room.power_levels"), withPowerLevelField(current, field, value));
  return true;
}

// An empty key removes the icon of that level, any other must be one tagIconFromKey can read. Each
// level has its own pending key, for example "tag_icon_100". Removing an icon that is not there
// returns false without a request.
bool RoomSettingsState::setTagIcon(int level, const QString &key) {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  const QString pendingKey = QStringLiteral("tag_icon_%1").arg(level);
  if (!room || !m_canTagIcons || !TAG_LEVELS.contains(level) || m_pending.contains(pendingKey))
    return false;
  if (!key.isEmpty() && tagIconFromKey(key).isEmpty())
    return false;
  const QString type = QString::fromLatin1(names::ROOM_POWER_LEVEL_TAGS);
  const QJsonObject current = matrix::eventContent(room->stateEvent(type));
  if (key.isEmpty() && tagIconIn(current, level).isEmpty())
    return false;
  const QJsonObject next = withTagIcon(current, level, key.isEmpty() ? key : key.trimmed(), roleText(level, false));
  // Measures the complete next content, because the tags of the other levels are sent along with
  // the changed one.
  if (!fitsEvent(next)) {
    setError(i18n::t(QStringLiteral("room_settings.text_too_long"), "This text is too long for the server"));
    return false;
  }
  sendState(pendingKey, type, next);
  return true;
}

// Taking a room out of the directory is possible under any join rule; only publishing depends on
// it. Errors go to m_directoryError, apart from the shared error text.
bool RoomSettingsState::setPublished(bool published) {
  matrix::Client *c = client();
  if (!c || !m_known || m_pending.contains(QStringLiteral("directory")))
    return false;
  // Invite-only groups stay out of the directory.
  if (published && m_joinRule == QLatin1String("invite"))
    return false;
  matrix::ApiRequest req;
  req.method = "PUT";
  req.path = QStringLiteral("/_matrix/client/v3/directory/list/room/%1").arg(matrix::MatrixApi::encode(m_roomId));
  req.body = QJsonObject{{QStringLiteral("visibility"), published ? QStringLiteral("public") : QStringLiteral("private")}};
  setPending(QStringLiteral("directory"), true);
  m_directoryError.clear();
  emit directoryChanged();
  QPointer<RoomSettingsState> self(this);
  const quint64 gen = m_generation;
  c->api()->request(std::move(req), [self, gen, published](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    self->setPending(QStringLiteral("directory"), false);
    if (!r) {
      qWarning().noquote() << "[RoomSettings] Failed to change the directory visibility:" << r.error().message;
      // The code M_UNKNOWN or the words "Not allowed" in the message count as missing permission;
      // other failures get the general text.
      const bool refused = r.error().code == QLatin1String("M_UNKNOWN") || r.error().message.contains(QLatin1String("Not allowed"));
      self->m_directoryError = refused
          ? i18n::t(QStringLiteral("room_settings.no_permission_to_publish_group"), "No permission to publish group to directory")
          : i18n::t(QStringLiteral("room_settings.failed_to_change_group_visibility"), "Failed to change group visibility");
    } else {
      // Set here by hand, unlike the room state fields, because no change set will bring it.
      self->m_published = published;
    }
    emit self->directoryChanged();
  });
  return true;
}

// An address lives in two places: the server's directory maps the alias to the room, and
// m.room.canonical_alias names it in the room. Adding writes the directory first, since servers
// refuse a canonical alias that does not lead to the room; removing goes the other way round. The
// immediate checks return false, later failures arrive as the error text.
bool RoomSettingsState::setAddress(const QString &typed) {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  if (!room || !m_canAlias || m_pending.contains(QStringLiteral("alias")))
    return false;
  setError(QString());
  const QJsonObject current = matrix::eventContent(room->stateEvent(QStringLiteral("m.room.canonical_alias")));
  const QString old = current.value(QLatin1String("alias")).toString();
  // The later steps use only these copies. If the user opens another room meanwhile, the chain
  // still finishes for the room it began with, while `finish` keeps the result away from the form.
  QPointer<RoomSettingsState> self(this);
  QPointer<matrix::Client> client(c);
  const quint64 gen = m_generation;
  const QString roomId = m_roomId;
  // An alias starts with # and contains a colon; without encoding, the # would cut off the rest of
  // the URL as a fragment.
  auto directory = [](const QString &alias) {
    return QStringLiteral("/_matrix/client/v3/directory/room/%1").arg(matrix::MatrixApi::encode(alias));
  };
  // Every way out of the chain must pass here, or the "alias" key would stay and block further
  // changes. An empty text means success and clears the error.
  auto finish = [self, gen](const QString &error) {
    if (!self || gen != self->m_generation)
      return;
    self->setPending(QStringLiteral("alias"), false);
    self->setError(error);
  };

  // Empty input means removal, and with no address set there is nothing to send.
  if (typed.trimmed().isEmpty()) {
    if (old.isEmpty())
      return false;
    // The canonical address goes first, then the alias itself.
    QJsonObject next = current;
    // Takes out this one key; others in the content, such as alt_aliases, are sent back unchanged.
    next.remove(QStringLiteral("alias"));
    setPending(QStringLiteral("alias"), true);
    c->sendStateEvent(roomId, QStringLiteral("m.room.canonical_alias"), QString(), next,
                      [client, old, directory, finish](Result<QJsonObject> r) {
                        if (!r) {
                          qWarning().noquote() << "[RoomSettings] Failed to unpublish the address:" << r.error().message;
                          finish(i18n::t(QStringLiteral("room_settings.alias_error_operation_unpublish"),
                                         "Could not unpublish the address {{alias}}.", {{QStringLiteral("alias"), old}}));
                          return;
                        }
                        if (!client) {
                          finish(QString());
                          return;
                        }
                        matrix::ApiRequest del;
                        del.method = "DELETE";
                        del.path = directory(old);
                        client->api()->request(std::move(del), [old, finish](Result<QJsonObject> d) {
                          if (!d)
                            qWarning().noquote() << "[RoomSettings] Failed to remove the address:" << d.error().message;
                          finish(d ? QString()
                                   : i18n::t(QStringLiteral("room_settings.alias_error_operation_remove"),
                                             "Could not remove the address {{alias}}.", {{QStringLiteral("alias"), old}}));
                        });
                      });
    return true;
  }

  const QString alias = roomAliasFor(typed, ownServer());
  if (alias.isEmpty()) {
    setError(i18n::t(QStringLiteral("room_settings.alias_invalid"), "This address is not valid"));
    return false;
  }
  // Compared after completion, so typing "team" when the address is already "#team:example.org" on
  // the own server sends nothing.
  if (alias == old)
    return false;
  setPending(QStringLiteral("alias"), true);
  matrix::ApiRequest add;
  add.method = "PUT";
  add.path = directory(alias);
  add.body = QJsonObject{{QStringLiteral("room_id"), roomId}};
  c->api()->request(std::move(add), [client, roomId, alias, current, directory, finish](Result<QJsonObject> r) {
    if (!r) {
      qWarning().noquote() << "[RoomSettings] Failed to add the address:" << r.error().message;
      // The status 409 catches a conflict reported without the usual error code.
      if (r.error().code == QLatin1String("M_ROOM_IN_USE") || r.error().httpStatus == 409)
        finish(i18n::t(QStringLiteral("room_settings.alias_taken"), "This address is already in use"));
      else if (r.error().code == QLatin1String("M_INVALID_PARAM") || r.error().code == QLatin1String("M_BAD_JSON"))
        finish(i18n::t(QStringLiteral("room_settings.alias_invalid"), "This address is not valid"));
      else
        finish(i18n::t(QStringLiteral("room_settings.alias_error_operation_add"), "Could not add the address {{alias}}.",
                       {{QStringLiteral("alias"), alias}}));
      return;
    }
    if (!client) {
      finish(QString());
      return;
    }
    QJsonObject next = current;
    next.insert(QStringLiteral("alias"), alias);
    client->sendStateEvent(roomId, QStringLiteral("m.room.canonical_alias"), QString(), next,
                           [client, alias, directory, finish](Result<QJsonObject> s) {
                             if (s) {
                               finish(QString());
                               return;
                             }
                             qWarning().noquote() << "[RoomSettings] Failed to publish the address:" << s.error().message;
                             // Nothing stays half-done: the alias that was just made goes again.
                             if (client) {
                               // The answer is ignored: the user is told about the failed
                               // publishing, not about this cleanup.
                               matrix::ApiRequest del;
                               del.method = "DELETE";
                               del.path = directory(alias);
                               client->api()->request(std::move(del), [](Result<QJsonObject>) {});
                             }
                             finish(i18n::t(QStringLiteral("room_settings.alias_error_operation_publish"),
                                            "Could not publish the address {{alias}}.", {{QStringLiteral("alias"), alias}}));
                           });
  });
  return true;
}

// Lets the view check a file before saving; saveProfile runs the same check again. A URL that is
// not a local file gives an empty path and is refused.
QString RoomSettingsState::avatarRefusal(const QUrl &file) const { return avatarFileRefusal(file.toLocalFile()); }

// Checks the input, uploads a new picture if there is one, then hands over to saveProfileSteps.
// The single key "profile" stays pending over the whole chain. True means that saving has begun;
// it ends with profileSaved or an error text.
bool RoomSettingsState::saveProfile(const QString &name, const QString &topic, const QString &avatarChoice,
                                    const QUrl &avatarFile) {
  matrix::Client *c = client();
  if (!c || !m_known || m_pending.contains(QStringLiteral("profile")))
    return false;
  setError(QString());
  // Every check first, so a refused input sends nothing at all.
  const QString newName = name.trimmed(), newTopic = topic.trimmed();
  // Only what would be sent is measured. A long description that is unchanged, or that the user
  // may not edit, does not stop a new name from being saved.
  if ((m_canName && newName != m_roomName && !fitsEvent({{QStringLiteral("name"), newName}})) ||
      (m_canTopic && newTopic != m_topic && !fitsEvent({{QStringLiteral("topic"), newTopic}}))) {
    setError(i18n::t(QStringLiteral("room_settings.text_too_long"), "This text is too long for the server"));
    return false;
  }
  QByteArray bytes;
  QString type;
  // "new" without the right to change the picture is passed over silently, and name and
  // description are still saved.
  if (avatarChoice == QLatin1String("new") && m_canAvatar) {
    const QString path = avatarFile.toLocalFile();
    const QString refusal = avatarFileRefusal(path);
    if (!refusal.isEmpty()) {
      setError(refusal);
      return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      setError(i18n::t(QStringLiteral("common.upload_failed"), "Upload failed"));
      return false;
    }
    bytes = f.readAll();
    type = QMimeDatabase().mimeTypeForFile(path).name();
  }
  setPending(QStringLiteral("profile"), true);
  // No bytes means no new picture, so the upload is skipped. "remove" takes this way too and is
  // handled in the steps.
  if (bytes.isEmpty()) {
    saveProfileSteps(newName, newTopic, avatarChoice, QString());
    return true;
  }
  QPointer<RoomSettingsState> self(this);
  const quint64 gen = m_generation;
  media::UploadOptions options;
  options.name = QFileInfo(avatarFile.toLocalFile()).fileName();
  options.type = type;
  // Name and description are captured as they were when saving began, so typing during the upload
  // does not alter what is sent.
  options.onSuccess = [self, gen, newName, newTopic](QString mxc) {
    if (self && gen == self->m_generation)
      self->saveProfileSteps(newName, newTopic, QStringLiteral("new"), mxc);
  };
  // A failed upload ends the saving before any event is sent, so name and description stay
  // unchanged in the room as well.
  options.onError = [self, gen](Error e) {
    if (!self || gen != self->m_generation)
      return;
    qWarning().noquote() << "[RoomSettings] Failed to upload the picture:" << e.message;
    self->setPending(QStringLiteral("profile"), false);
    self->setError(i18n::t(QStringLiteral("common.upload_failed"), "Upload failed") + QStringLiteral(": ") + failureText(e));
  };
  media::uploadContent(c, bytes, std::move(options));
  return true;
}

// The profile's events one after another in a fixed order (picture, name, description); the
// first failure stops the rest and keeps the form open.
void RoomSettingsState::saveProfileSteps(QString name, QString topic, QString avatarChoice, QString mxc) {
  matrix::Client *c = client();
  if (!c) {
    setPending(QStringLiteral("profile"), false);
    return;
  }
  // Rights and values are compared again here because an upload may have taken a while. If the
  // room got the same name from elsewhere in the meantime, that step drops out.
  QList<QPair<QString, QJsonObject>> steps;
  if (avatarChoice == QLatin1String("new") && !mxc.isEmpty() && mxc != m_avatarUrl && m_canAvatar)
    steps << qMakePair(QStringLiteral("m.room.avatar"), QJsonObject{{QStringLiteral("url"), mxc}});
  // Room state cannot be deleted, so an avatar event with empty content stands for no picture.
  if (avatarChoice == QLatin1String("remove") && !m_avatarUrl.isEmpty() && m_canAvatar)
    steps << qMakePair(QStringLiteral("m.room.avatar"), QJsonObject{});
  if (m_canName && name != m_roomName)
    steps << qMakePair(QStringLiteral("m.room.name"), QJsonObject{{QStringLiteral("name"), name}});
  if (m_canTopic && topic != m_topic)
    steps << qMakePair(QStringLiteral("m.room.topic"), QJsonObject{{QStringLiteral("topic"), topic}});

  // With nothing to change the list is empty and step 0 already counts as the end, so profileSaved
  // still comes.
  m_profileSteps = steps;
  sendProfileStep(0);
}

// Sends step i and continues with i + 1 from its answer, never two at a time. With a new name and
// a new description the list has two entries: steps 0 and 1 are sent, and i = 2 reaches the end
// and emits profileSaved.
void RoomSettingsState::sendProfileStep(int i) {
  matrix::Client *c = client();
  if (i >= m_profileSteps.size() || !c) {
    m_profileSteps.clear();
    setPending(QStringLiteral("profile"), false);
    emit profileSaved();
    return;
  }
  QPointer<RoomSettingsState> self(this);
  const quint64 gen = m_generation;
  const QString type = m_profileSteps.at(i).first;
  c->sendStateEvent(m_roomId, type, QString(), m_profileSteps.at(i).second, [self, gen, i, type](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    // Steps the server has accepted are not taken back. Once their change sets are in, a second
    // save finds those values equal and sends only the rest.
    if (!r) {
      qWarning().noquote() << "[RoomSettings] Failed to send" << type << ":" << r.error().message;
      self->m_profileSteps.clear();
      self->setPending(QStringLiteral("profile"), false);
      self->setError(failureText(r.error()));
      return;
    }
    self->sendProfileStep(i + 1);
  });
}

} // namespace hv::im
