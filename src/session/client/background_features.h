// Background features of the running messenger: message and invitation notifications through
// the desktop's notification service (freedesktop notifications over D-Bus), their sounds, and
// the page zoom. The view sets the selected room and whether the window has focus.
#pragma once

#include "matrix/client.h"

#include "matrix/room.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace hv::client {

// "/sound/<name>.ogg" of the bundled sounds to the resource that holds it; empty otherwise.
QUrl soundResourceUrl(const QString &path);
inline constexpr const char *SOUND_MESSAGE = "/sound/alert-message.ogg";
inline constexpr const char *SOUND_INVITE = "/sound/alert-invite.ogg";

// Sender name in a notification: the room display name unless it equals the user ID, else
// the ID's local part, else the ID.
QString notificationSenderName(const QString &roomDisplayName, const QString &userId);

// The system notification service; "granted" when the desktop offers one.
class DesktopNotifier : public QObject {
  Q_OBJECT
public:
  explicit DesktopNotifier(QObject *parent = nullptr);
  static QString permission();
  // Asks the service to show it without waiting: `shown` gets the notification's ID when the
  // service answers (0 when it could not be shown). A slow service then never stalls the window,
  // and a late answer still maps the click on the notification.
  void show(const QString &title, const QString &body, const QString &iconPath,
            std::function<void(uint id)> shown = {});
  void close(uint id);
signals:
  void activated(uint id);
private slots:
  void onActionInvoked(uint id, const QString &actionKey);
  void onClosed(uint id, uint reason);

private:
  // ActionInvoked is broadcast for every program's notifications: only ours count.
  QSet<uint> m_shown;
};

class ClientNonUIFeatures : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString selectedRoomId MEMBER m_selectedRoomId NOTIFY selectionChanged)
  Q_PROPERTY(bool windowActive MEMBER m_windowActive NOTIFY selectionChanged)
  // Root font scale from the pageZoom setting (1.0 at 100).
  Q_PROPERTY(double zoomFactor READ zoomFactor NOTIFY zoomChanged)

public:
  explicit ClientNonUIFeatures(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *c);
  double zoomFactor() const;

  // What a message notification shows and does.
  struct Notice {
    QString title;
    QString body;
    bool show = false;
    bool sound = false;
    QString threadRootId; // a thread reply's thread, which a click opens
  };
  int pendingInvitations() const;

signals:
  void clientChanged();
  void selectionChanged();
  void zoomChanged();
  // The view plays the sound (a resource URL).
  void playSound(const QUrl &url);
  // A notification was clicked: bring the window forward on "/im". `roomId` is the room of a
  // message notification ("" for invitations), `threadRootId` the thread of a thread reply's.
  void openMessenger(const QString &roomId, const QString &threadRootId);
  // Emitted for every notification shown (tests read it).
  void notified(const QString &title, const QString &body);

private:
  void onChanges(const matrix::ChangeSet &cs);
  // Steps 1-2 (state, focus, kind of event) at arrival; the unread comparison and what to
  // show once the room's counts include the event.
  bool mayNotify(const QString &roomId, const QJsonObject &event, bool live) const;
  Notice noticeFor(const QString &roomId, const QJsonObject &event);
  void notify(const QString &roomId, const Notice &n);
  void checkInvitations();

  QPointer<matrix::Client> m_client;
  QString m_selectedRoomId;
  bool m_windowActive = false;
  QHash<QString, matrix::UnreadCounts> m_lastUnread;
  int m_lastInvites = 0;
  uint m_lastMessageNotification = 0;
  // Counts message notifications asked for: an answer for an older one than the newest asked
  // comes too late, that notification is closed at once (one message notification at a time).
  quint64 m_messageNotificationTicket = 0;
  QHash<uint, QString> m_notificationRooms;
  QHash<uint, QString> m_notificationThreads;
  DesktopNotifier *m_notifier = nullptr;
};

} // namespace hv::client
