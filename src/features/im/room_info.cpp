/*
 * Keeps the state behind a room's info panel (title, members, shared content, mute) and runs its
 * mute and leave actions. recompute() reads it all afresh from the client's room; it runs on a new
 * room ID, on list changes, on relevant client changes and after a member load. Changes to the
 * timeline alone refresh just the shared content, and new push rules just the mute state. Each
 * refresh compares with the stored values before it emits, so repeated triggers stay quiet. Mute
 * and leave share one busy flag and cannot overlap.
 */
#include "features/im/room_info.h"

#include "core/i18n.h"
#include "features/direct/dm_room_map.h"
#include "features/im/chat_header.h"
#include "features/im/power_level_tags.h"
#include "features/media/media_url.h"
#include "features/rooms/room_list_store.h"
#include "features/rooms/room_mute.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/room.h"
#include "session/client/matrix_helpers.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace hv::im {

QStringList linksInText(const QString &text) {
  // A link runs up to the next whitespace, and one that occurs twice in a text is returned twice.
  static const QRegularExpression re(QStringLiteral("https?://\\S+"));
  QStringList out;
  for (auto it = re.globalMatch(text); it.hasNext();)
    out << it.next().captured(0);
  return out;
}

QString fileSizeText(qint64 bytes) {
  // A missing size arrives as 0 and gives no text. The unit stays KB at any size: 1536 bytes give
  // "1.5 KB" and 5242880 give "5120.0 KB".
  if (bytes <= 0)
    return {};
  return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString memberShownName(const QString &name, const QString &userId) {
  const QString shown = name.isEmpty() ? userId : name;
  // Tests the text to be shown, not just the fallback, so a display name that itself has the form
  // of a user ID is shortened to its local part as well.
  if (matrix::ids::isUserId(shown))
    return helpers::getMxIdLocalPart(shown).value_or(shown);
  return shown;
}

SharedContent sharedContent(const matrix::Room &room, int limit) {
  QList<QJsonObject> events;
  events.reserve(static_cast<qsizetype>(room.timeline().size()));
  for (const matrix::TimelineItem &item : room.timeline())
    events << item.event;
  return sharedContent(events, limit);
}

SharedContent sharedContent(const QList<QJsonObject> &events, int limit) {
  SharedContent out;
  // Newest first: walk the window backwards and stop a list once it is full.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const QJsonObject &ev = *it;
    // The walk covers the whole window even when one list is full, because the limit counts for
    // media, files and links separately.
    if (matrix::eventType(ev) != QLatin1String("m.room.message") || matrix::isRedacted(ev))
      continue;
    const QJsonObject c = matrix::eventContent(ev);
    const QString type = c.value(QLatin1String("msgtype")).toString();
    const QString id = matrix::eventId(ev);
    const QString body = c.value(QLatin1String("body")).toString();
    if (type == QLatin1String("m.image") || type == QLatin1String("m.video")) {
      const QString url = c.value(QLatin1String("url")).toString();
      // Media without a top-level url is dropped and takes no place in the list. Files are listed
      // without this test, as their rows carry no url.
      if (out.media.size() < limit && !url.isEmpty())
        out.media << QVariantMap{{QStringLiteral("eventId"), id}, {QStringLiteral("mxc"), url}, {QStringLiteral("body"), body}};
    } else if (type == QLatin1String("m.file") || type == QLatin1String("m.audio")) {
      if (out.files.size() < limit) {
        const qint64 size = c.value(QLatin1String("info")).toObject().value(QLatin1String("size")).toInteger();
        out.files << QVariantMap{{QStringLiteral("eventId"), id},
                                 {QStringLiteral("name"), body.isEmpty() ? i18n::t(QStringLiteral("room_info.file"), "File") : body},
                                 {QStringLiteral("size"), fileSizeText(size)}};
      }
    } else if (type == QLatin1String("m.text")) {
      // Links of one message in their order, but messages newest first.
      const QStringList found = linksInText(body);
      for (const QString &url : found) {
        // Checked for each link, since one message can cross the limit: with 4 links held and a
        // limit of 5, a message with three links adds only its first.
        if (out.links.size() >= limit)
          break;
        out.links << QVariantMap{{QStringLiteral("eventId"), id}, {QStringLiteral("url"), url}};
      }
    }
  }
  return out;
}

// Invited members come first, in the order memberIds gives them, then the sorted joined ones. The
// client is needed only for presence and may be null, which leaves that field empty.
QVariantList memberRows(const matrix::Room &room, const matrix::Client *client, const QString &ownUserId) {
  const RoomPermissions perms = getRoomPermissions(room);
  auto row = [&](const QString &userId, const QString &membership) {
    const int shownLevel = shownPowerLevel(perms, userId);
    // An invited member gets no icon, role or role text, although powerLevel is still filled in.
    const TagIcon icon = membership == QLatin1String("invite") ? TagIcon{} : roomTagIcon(room, tagLevelOf(shownLevel));
    const QString presence = client ? client->presence(userId).value(QLatin1String("presence")).toString() : QString();
    return QVariantMap{{QStringLiteral("userId"), userId},
                       {QStringLiteral("name"), memberShownName(room.memberDisplayName(userId), userId)},
                       {QStringLiteral("avatarUrl"), media::memberAvatarMxc(room, userId)},
                       {QStringLiteral("membership"), membership},
                       {QStringLiteral("powerLevel"), shownLevel},
                       {QStringLiteral("role"), membership == QLatin1String("invite") ? QString() : roleOf(shownLevel)},
                       {QStringLiteral("roleText"), membership == QLatin1String("invite") ? QString() : roleText(shownLevel, false)},
                       {QStringLiteral("tagIcon"), icon.text},
                       {QStringLiteral("tagIconImage"), tagIconImage(icon)},
                       {QStringLiteral("isSelf"), userId == ownUserId},
                       {QStringLiteral("presence"), presence}};
  };
  QVariantList out;
  for (const QString &id : room.memberIds({QStringLiteral("invite")}))
    out << row(id, QStringLiteral("invite"));
  QList<QVariantMap> joined;
  for (const QString &id : room.memberIds({QStringLiteral("join")}))
    joined << row(id, QStringLiteral("join"));
  // Highest role first; names alphabetically within one level (stable for equal names).
  std::stable_sort(joined.begin(), joined.end(), [](const QVariantMap &a, const QVariantMap &b) {
    // Levels 0 "Bob", 100 "Zoe" and 0 "adam" come out as Zoe, adam, Bob. Equal names must compare
    // as not less in both directions, or the sort's ordering requirement is broken.
    const int la = a.value(QStringLiteral("powerLevel")).toInt(), lb = b.value(QStringLiteral("powerLevel")).toInt();
    if (la != lb)
      return la > lb;
    return a.value(QStringLiteral("name")).toString().compare(b.value(QStringLiteral("name")).toString(), Qt::CaseInsensitive) < 0;
  });
  for (const QVariantMap &m : joined)
    out << m;
  return out;
}

RoomInfoState::RoomInfoState(QObject *parent) : RoomStoreView(parent) {}

void RoomInfoState::setRoomId(const QString &id) {
  if (m_roomId == id)
    return;
  m_roomId = id;
  // Makes a member load still running for the previous room stale. This and the reset of
  // m_membersRequested must come before recompute(), which may send the new room's load. m_busy is
  // left alone, as the running request's callback clears it.
  ++m_generation;
  m_membersRequested = false;
  setError(QString());
  emit roomIdChanged();
  recompute();
}

QString RoomInfoState::ownUserId() const { return client() ? client()->userId() : QString(); }

void RoomInfoState::bindClient(matrix::Client *c) {
  track(connect(roomStore(), &rooms::RoomListStore::listsChanged, this, [this] { recompute(); }));
  track(connect(c, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    // Collects the reasons for a full refresh, so that one change set causes at most one
    // recompute() here however many of its entries matter.
    bool again = false;
    for (const auto &[type, content] : cs.accountData) {
      if (type == QLatin1String("m.push_rules"))
        recomputeMuted();
      // The direct chat map decides whether the room counts as direct, and with it the title and
      // the avatar.
      if (type == QLatin1String("m.direct"))
        again = true;
    }
    // Presence matters only for users among the rows. Each entry costs a linear scan, so scanning
    // ends with the first match and is left out from 500 rows on; there a presence change shows up
    // with the next recompute() that has another cause.
    for (const auto &[userId, content] : cs.presence) {
      Q_UNUSED(content)
      if (!again && m_members.size() < 500)
        again = std::any_of(m_members.cbegin(), m_members.cend(),
                            [&](const QVariant &m) { return m.toMap().value(QStringLiteral("userId")).toString() == userId; });
    }
    const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
    if (rc && (rc->roomChanged || !rc->state.isEmpty() || rc->created || rc->membership))
      again = true;
    // recompute() ends with the shared content itself, so the timeline test is needed only when no
    // full refresh is due.
    if (again)
      recompute();
    else if (rc && (!rc->newEvents.isEmpty() || !rc->olderEvents.isEmpty() || !rc->changedEvents.isEmpty() ||
                    rc->timelineReset))
      recomputeShared();
  }));
}

void RoomInfoState::recompute() {
  ensureBound();
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  // Only a joined room fills the details. In any other case the locals keep their empty defaults,
  // which then replace what the previous room left behind.
  const bool known = room && room->membership() == QLatin1String("join");
  bool direct = false, encrypted = false, canInvite = false;
  QString name, topic, avatar;
  int count = 0;
  QVariantList members;
  if (known) {
    const QString me = c->userId();
    direct = rooms::isDirectJoined(*room, me, direct::DMRoomMap::hasShared() ? direct::DMRoomMap::shared() : nullptr);
    encrypted = room->isEncrypted();
    count = room->joinedMemberCount();
    topic = room->topic();
    if (direct) {
      const QString partner = directPartner(*room, me);
      name = partner.isEmpty() ? i18n::t(QStringLiteral("common.unknown"), "Unknown")
                               : directTitle(room->memberDisplayName(partner), partner);
      // The room's own avatar wins; the partner's picture stands in only when the room has none
      // and a partner was found.
      avatar = room->avatarUrl().isEmpty() && !partner.isEmpty() ? media::memberAvatarMxc(*room, partner) : room->avatarUrl();
    } else {
      name = room->displayName().isEmpty() ? i18n::t(QStringLiteral("room_settings.unnamed"), "Unnamed") : room->displayName();
      avatar = room->avatarUrl();
    }
    canInvite = getRoomPermissions(*room).action(QStringLiteral("invite"), me);
    members = memberRows(*room, c, me);
    if (!room->membersLoaded() && !m_membersRequested) {
      // Set before the request and kept after its answer. The callback calls recompute() even when
      // the load failed, so without this flag a failing load would be requested again and again. A
      // new room ID clears it.
      m_membersRequested = true;
      QPointer<RoomInfoState> self(this);
      // Comparing room IDs would not be enough: going from room A to B and back raises the
      // generation from, say, 4 to 6, so the answer to A's first load is still recognised as old.
      const quint64 gen = m_generation;
      c->loadMembers(m_roomId, [self, gen](Result<Unit>) {
        if (self && gen == self->m_generation)
          self->recompute();
      });
    }
  }
  if (known != m_known || direct != m_isDirect || encrypted != m_encrypted || canInvite != m_canInvite || name != m_name ||
      topic != m_topic || avatar != m_avatarUrl || count != m_memberCount || members != m_members) {
    // All fields are stored before the one signal, so a handler of changed() reads values that
    // belong together.
    m_known = known;
    m_isDirect = direct;
    m_encrypted = encrypted;
    m_canInvite = canInvite;
    m_name = name;
    m_topic = topic;
    m_avatarUrl = avatar;
    m_memberCount = count;
    m_members = members;
    emit changed();
  }
  // Both run even if nothing above changed, since they have their own comparisons and signals.
  // They follow changed(), so its handlers can still see the earlier shared content and mute
  // state.
  recomputeShared();
  recomputeMuted();
}

void RoomInfoState::recomputeShared() {
  matrix::Client *c = client();
  const matrix::Room *room = c && !m_roomId.isEmpty() ? c->room(m_roomId) : nullptr;
  // Unlike the details in recompute(), this asks only that the client knows the room, not that it
  // is joined. With no room the lists become empty.
  SharedContent next = room ? sharedContent(*room) : SharedContent{};
  if (next.media == m_shared.media && next.files == m_shared.files && next.links == m_shared.links)
    return;
  m_shared = std::move(next);
  emit sharedChanged();
}

void RoomInfoState::recomputeMuted() {
  matrix::Client *c = client();
  const bool muted = c && !m_roomId.isEmpty() && rooms::isRoomMuted(*c, m_roomId);
  if (muted == m_muted)
    return;
  m_muted = muted;
  emit mutedChanged();
}

void RoomInfoState::setBusy(bool busy) {
  if (busy == m_busy)
    return;
  m_busy = busy;
  emit busyChanged();
}

void RoomInfoState::setError(const QString &text) {
  if (text == m_error)
    return;
  m_error = text;
  emit errorTextChanged();
}

void RoomInfoState::copyText(const QString &text) const {
  if (QClipboard *cb = QGuiApplication::clipboard())
    cb->setText(text);
}

void RoomInfoState::openUrl(const QString &url) const {
  // QUrl lower-cases the scheme while parsing, so the comparison below also matches links written
  // in capitals.
  const QUrl u(url);
  // Only web links leave the program; anything else a message holds stays here.
  if (u.isValid() && (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")))
    QDesktopServices::openUrl(u);
}

// True means only that the request was started; its outcome shows in busy and errorText.
bool RoomInfoState::setMuted(bool muted) {
  matrix::Client *c = client();
  if (!c || m_roomId.isEmpty() || m_busy)
    return false;
  setBusy(true);
  setError(QString());
  QPointer<RoomInfoState> self(this);
  rooms::setRoomMuted(*c, m_roomId, muted, [self](Result<QJsonObject> r) {
    if (!self)
      return;
    // A success sets nothing else here: m_muted follows through recomputeMuted() when changed push
    // rules arrive in changesApplied.
    self->setBusy(false);
    if (!r) {
      qWarning().noquote() << "[RoomInfo] Failed to change the notification setting:" << r.error().message;
      self->setError(helpers::toFriendlyErrorMessage(r.error(), i18n::t(QStringLiteral("errors.action_refused"), "The server refused this action.")));
    }
  });
  return true;
}

bool RoomInfoState::leave() {
  matrix::Client *c = client();
  if (!c || m_roomId.isEmpty() || m_busy)
    return false;
  setBusy(true);
  setError(QString());
  QPointer<RoomInfoState> self(this);
  // Copied because the panel may show another room by the time the answer comes, and left() has to
  // name the room that was actually left.
  const QString roomId = m_roomId;
  c->leaveRoom(roomId, [self, roomId](Result<QJsonObject> r) {
    if (!self)
      return;
    // Cleared before left() is emitted, so its handlers already find the state idle.
    self->setBusy(false);
    if (!r) {
      qWarning().noquote() << "[RoomInfo] Failed to leave the room:" << r.error().message;
      self->setError(helpers::toFriendlyErrorMessage(r.error(), i18n::t(QStringLiteral("errors.action_refused"), "The server refused this action.")));
      return;
    }
    emit self->left(roomId);
  });
  return true;
}

} // namespace hv::im
