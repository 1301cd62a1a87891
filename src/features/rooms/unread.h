// Unread state of rooms: the per-room counts that drive badges and notifications, the rooms'
// notification types from the push rules, and which events count as notifications.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::rooms {

struct UnreadInfo {
  QString roomId;
  int total = 0;
  int highlight = 0;
};

struct Unread {
  int total = 0;
  int highlight = 0;
  // Child rooms that contributed to a parent's counts; none for a room's own entry.
  std::optional<QSet<QString>> from;
};
using RoomToUnread = QHash<QString, Unread>;

enum class NotificationType { Default, AllMessages, MentionsAndKeywords, Mute };
QString notificationTypeName(NotificationType t); // "default", "all_messages", ...

enum class NotificationMode { OFF, Notify, NotifyLoud };

struct RoomsNotificationPreferences {
  QSet<QString> mute;
  QSet<QString> specialMessages;
  QSet<QString> allMessages;
  bool operator==(const RoomsNotificationPreferences &o) const = default;
};

// "notify" with a sound tweak -> NotifyLoud, "notify" -> Notify, else OFF.
NotificationMode notificationModeOf(const QJsonArray &actions);
// From m.push_rules content.
RoomsNotificationPreferences notificationPreferences(const QJsonObject &pushRulesContent);

// The room's notification type from m.push_rules content (pure form) or the client's.
NotificationType getNotificationType(const QJsonObject &pushRulesContent, const QString &roomId);
NotificationType getNotificationType(const matrix::Client &client, const QString &roomId);

// Messages, stickers, encrypted events and the room's creation count; memberships, redacted
// events and edits never do.
bool isNotificationEvent(const QJsonObject &event);

// Counts of a room from the client's locally evaluated push rules (right for encrypted rooms);
// total is raised to highlight when that is larger.
UnreadInfo getUnreadInfo(const matrix::Room &room);
bool roomHaveNotification(const matrix::Room &room);
// Unread without counts: walking the live timeline back to the own read position.
bool roomHaveUnread(const matrix::Client &client, const matrix::Room &room);
// Every joined, not muted room that has counts or unread by the walk.
QList<UnreadInfo> getUnreadInfos(const matrix::Client &client);

bool unreadEqual(const Unread &a, const Unread &b);
Unread unreadInfoToUnread(const UnreadInfo &info);

} // namespace hv::rooms
