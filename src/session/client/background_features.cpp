/*
 * Turns the client's sync changes into desktop notifications and sound requests. Each change set
 * passes through onChanges: a new event is filtered by mayNotify, worded by noticeFor and raised
 * by notify, while a created room or changed membership leads to a recount of the invitations.
 * DesktopNotifier talks to the notification service over D-Bus without waiting for its answer, so
 * the notification's ID arrives later in a callback. That ID is the key under which the room and
 * thread are kept until a click opens them.
 */
#include "session/client/background_features.h"

#include "core/i18n.h"
#include "core/settings.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "session/client/matrix_helpers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace hv::client {
namespace {

// Used as the interface name as well as the bus name.
const QString NOTIFY_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFY_PATH = QStringLiteral("/org/freedesktop/Notifications");

// Encrypted events count too, since a message may arrive before it can be read. The last type is
// the unstable name of the poll start event.
bool isNotificationEventType(const QString &type) {
  return type == QLatin1String("m.room.message") || type == QLatin1String("m.room.encrypted") ||
         type == QLatin1String("m.sticker") || type == QLatin1String("m.poll.start") ||
         type == QLatin1String("org.matrix.msc3381.poll.start");
}

} // namespace

QUrl soundResourceUrl(const QString &path) {
  static const QHash<QString, QString> sounds{
      {QString::fromLatin1(SOUND_MESSAGE), QStringLiteral("qrc:/resources/sounds/alert-message.ogg")},
      {QString::fromLatin1(SOUND_INVITE), QStringLiteral("qrc:/resources/sounds/alert-invite.ogg")},
  };
  // An unknown path gives an empty URL.
  return QUrl(sounds.value(path));
}

QString notificationSenderName(const QString &roomDisplayName, const QString &userId) {
  // A display name that is just the user ID counts as no name, so the shorter local part is used.
  if (!roomDisplayName.isEmpty() && roomDisplayName != userId)
    return roomDisplayName;
  return helpers::getMxIdLocalPart(userId).value_or(userId);
}

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {
  // These connections are made by text, so the slots' names and parameter types must match it; a
  // mismatch shows only at run time. The service's signals can concern other programs'
  // notifications, which is why m_shown is checked before acting.
  QDBusConnection::sessionBus().connect(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, QStringLiteral("ActionInvoked"),
                                        this, SLOT(onActionInvoked(uint, QString)));
  QDBusConnection::sessionBus().connect(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE,
                                        QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QString DesktopNotifier::permission() {
  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  // There is no real permission to ask for: "granted" means that a notification service is on the
  // session bus now.
  return bus && bus->isServiceRegistered(NOTIFY_SERVICE) ? QStringLiteral("granted") : QStringLiteral("denied");
}

void DesktopNotifier::show(const QString &title, const QString &body, const QString &iconPath,
                           std::function<void(uint)> shown) {
  QDBusMessage m = QDBusMessage::createMethodCall(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, QStringLiteral("Notify"));
  // Silent: the program plays its own sound, following its own setting.
  const QVariantMap hints{{QStringLiteral("suppress-sound"), true},
                          {QStringLiteral("desktop-entry"), QStringLiteral(HALVION_APP_ID)}};
  // The order and integer types must match the Notify signature. The uint 0 asks for a new
  // notification instead of replacing one, the "default" action is the click on the notification
  // itself, and -1 leaves the display time to the service.
  m << QStringLiteral(HALVION_APP_NAME) << uint(0) << iconPath << title << body
    << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
  auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, shown = std::move(shown)](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    const QDBusPendingReply<uint> reply = *w;
    // A failed call becomes ID 0, which the service never hands out, so callers can take 0 as "not
    // shown".
    const uint id = reply.isValid() ? reply.value() : 0;
    if (id)
      m_shown.insert(id);
    if (shown)
      shown(id);
  });
}

void DesktopNotifier::close(uint id) {
  // Callers may pass 0 when they have no notification open.
  if (!id)
    return;
  QDBusMessage m =
      QDBusMessage::createMethodCall(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_SERVICE, QStringLiteral("CloseNotification"));
  m << id;
  QDBusConnection::sessionBus().asyncCall(m);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey) {
  if (!m_shown.contains(id) || actionKey != QLatin1String("default"))
    return;
  // Forgotten before the signal goes out, so a repeated action on the same notification does not
  // open the room twice.
  m_shown.remove(id);
  emit activated(id);
  close(id);
}

void DesktopNotifier::onClosed(uint id, uint) { m_shown.remove(id); }

ClientNonUIFeatures::ClientNonUIFeatures(QObject *parent) : QObject(parent) {
  m_notifier = new DesktopNotifier(this);
  connect(m_notifier, &DesktopNotifier::activated, this,
          [this](uint id) {
            // Only message notifications are entered in these maps. A click on an invitation finds
            // nothing and asks for the messenger with an empty room and thread.
            const QString thread = m_notificationThreads.take(id);
            emit openMessenger(m_notificationRooms.take(id), thread);
          });
  connect(&SettingsStore::instance(), &SettingsStore::pageZoomChanged, this, &ClientNonUIFeatures::zoomChanged);
}


void ClientNonUIFeatures::setClient(matrix::Client *c) {
  if (m_client == c)
    return;
  // Without this the previous client's changes would still arrive here.
  if (m_client)
    m_client->disconnect(this);
  m_client = c;
  if (c) {
    connect(c, &matrix::Client::changesApplied, this, &ClientNonUIFeatures::onChanges);
  }
  emit clientChanged();
}

double ClientNonUIFeatures::zoomFactor() const {
  const int z = SettingsStore::instance().settings().pageZoom;
  // A setting of 125 gives 1.25; zero or a negative value falls back to the normal size.
  return z == 100 || z <= 0 ? 1.0 : z / 100.0;
}

int ClientNonUIFeatures::pendingInvitations() const {
  int n = 0;
  if (m_client)
    for (const matrix::Room *r : m_client->rooms())
      if (r->membership() == QLatin1String("invite"))
        ++n;
  return n;
}

void ClientNonUIFeatures::checkInvitations() {
  const int now = pendingInvitations();
  const int before = m_lastInvites;
  // Stored before the early return, so invitations found while the client is not yet syncing
  // become the baseline and are not announced later. Going from 1 to 3 while syncing announces 2.
  m_lastInvites = now;
  if (!m_client || now <= before || m_client->syncState() != matrix::SyncState::Syncing)
    return;
  const Settings &s = SettingsStore::instance().settings();
  if (s.showNotifications && DesktopNotifier::permission() == QLatin1String("granted")) {
    const QString title = i18n::t(QStringLiteral("chat.notification_invitation_title"));
    const QString body = i18n::t(QStringLiteral("chat.notification_invitation_body"), {{QStringLiteral("count"), now - before}});
    m_notifier->show(title, body, QStringLiteral(HALVION_APP_ID));
    emit notified(title, body);
  }
  if (s.notificationSounds)
    emit playSound(soundResourceUrl(QString::fromLatin1(SOUND_INVITE)));
}

bool ClientNonUIFeatures::mayNotify(const QString &roomId, const QJsonObject &event, bool live) const {
  if (!m_client || m_client->syncState() != matrix::SyncState::Syncing)
    return false;
  // The room in view needs no notice while the window is active; with the window inactive it is
  // treated like the others.
  if (m_windowActive && roomId == m_selectedRoomId)
    return false;
  const matrix::Room *room = m_client->room(roomId);
  const QString sender = event.value(QLatin1String("sender")).toString();
  // Event IDs given by a server start with "$", so one with "~" did not come from it. The user's
  // own messages are left out as well.
  return live && room && isNotificationEventType(matrix::eventType(event)) && !helpers::reactionOrEditEvent(event) &&
         !sender.isEmpty() && !matrix::eventId(event).isEmpty() && sender != m_client->userId() &&
         !matrix::eventId(event).startsWith(QLatin1String("~"));
}

ClientNonUIFeatures::Notice ClientNonUIFeatures::noticeFor(const QString &roomId, const QJsonObject &event) {
  Notice n;
  matrix::Room *room = m_client ? m_client->room(roomId) : nullptr;
  if (!room)
    return n;
  const QString sender = event.value(QLatin1String("sender")).toString();
  // A thread reply raises its thread's counts (the server's per-thread ones), not the room's.
  const matrix::Relation rel = matrix::relationOf(event);
  const QString thread = rel.relType == QLatin1String("m.thread") ? rel.eventId : QString();
  const matrix::UnreadCounts unread = thread.isEmpty() ? room->unreadCounts() : room->threadUnreadCounts().value(thread);
  // A thread gets its own key, so its counts and the room's do not overwrite each other.
  const QString key = thread.isEmpty() ? roomId : roomId + QLatin1Char(' ') + thread;
  const matrix::UnreadCounts previous = m_lastUnread.value(key);
  // Recorded even when no notice follows. If an answer with three messages moves the count from 0
  // to 3, the first event sees 3 against 0 and the other two see 3 against 3.
  m_lastUnread.insert(key, unread);
  if (unread.notifications == 0 || unread == previous)
    return n;
  const Settings &s = SettingsStore::instance().settings();
  n.title = room->displayName().isEmpty() ? i18n::t(QStringLiteral("common.unknown")) : room->displayName();
  // Even with the preview on, only the sender's name is passed to the text, not the message.
  n.body = s.notificationPreview
               ? i18n::t(QStringLiteral("chat.notification_from"),
                         {{QStringLiteral("name"), notificationSenderName(room->memberDisplayName(sender), sender)}})
               : i18n::t(QStringLiteral("chat.notification_generic"));
  n.show = s.showNotifications && DesktopNotifier::permission() == QLatin1String("granted");
  n.threadRootId = thread;
  n.sound = s.notificationSounds;
  return n;
}

void ClientNonUIFeatures::onChanges(const matrix::ChangeSet &cs) {
  bool invitations = false;
  for (const matrix::RoomChanges &rc : cs.rooms()) {
    invitations = invitations || rc.created || rc.membership;
    // The set comes with the room's counts recounted, so the decision is made now: the first
    // event that raised them notifies, the others of the same answer find the counts seen.
    for (const QJsonObject &event : rc.newEvents)
      if (mayNotify(rc.roomId, event, true))
        notify(rc.roomId, noticeFor(rc.roomId, event));
  }
  // Done once after the loop, so several invitations in one change set share one notification.
  if (invitations)
    checkInvitations();
}

// At most one message notification is meant to stay open: the previous one is closed and its map
// entries dropped before the next is requested. The sound is decided separately and plays even
// when nothing is shown.
void ClientNonUIFeatures::notify(const QString &roomId, const Notice &n) {
  if (n.show) {
    m_notifier->close(m_lastMessageNotification);
    m_notificationRooms.remove(m_lastMessageNotification);
    m_notificationThreads.remove(m_lastMessageNotification);
    m_lastMessageNotification = 0;
    const quint64 ticket = ++m_messageNotificationTicket;
    m_notifier->show(n.title, n.body, QStringLiteral(HALVION_APP_ID), [this, ticket, roomId, thread = n.threadRootId](uint id) {
      if (!id)
        return;
      // A newer notice was requested before this reply came. With tickets 1 and 2 both pending,
      // the reply to 1 closes its own notification, which the newer call could not do because it
      // had no ID yet.
      if (ticket != m_messageNotificationTicket) {
        m_notifier->close(id);
        return;
      }
      m_lastMessageNotification = id;
      m_notificationRooms.insert(id, roomId);
      if (!thread.isEmpty())
        m_notificationThreads.insert(id, thread);
    });
    // Sent with the request, before the service has answered.
    emit notified(n.title, n.body);
  }
  if (n.sound)
    emit playSound(soundResourceUrl(QString::fromLatin1(SOUND_MESSAGE)));
}

} // namespace hv::client
