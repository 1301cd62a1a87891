// The rules and event contents of the message actions: who may pin or delete, the pinned list,
// polls (start, vote, end), forwarding, permalinks and where the message menu opens.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv::actions {

// `powerLevels` is the content of the room's m.room.power_levels, none when the room has none.
// `userLevel` is the user's level in the room (creators of newer room versions rank above all).
bool canPinWith(const std::optional<QJsonObject> &powerLevels, int userLevel);
bool canRedactWith(bool isOwn, const std::optional<QJsonObject> &powerLevels, int userLevel);

// The `pinned` list of an m.room.pinned_events content (strings only; anything else is empty).
QStringList pinnedEventIdsOf(const QJsonObject &content);
// Without the ID when present, else with it appended.
QStringList togglePinned(const QStringList &pinned, const QString &eventId);

inline constexpr int MIN_POLL_OPTIONS = 2;
inline constexpr int MAX_POLL_OPTIONS = 10;
inline const char *const POLL_START = "org.matrix.msc3381.poll.start";
inline const char *const POLL_RESPONSE = "org.matrix.msc3381.poll.response";
inline const char *const POLL_END = "org.matrix.msc3381.poll.end";

struct PollOption {
  QString id;
  QString text;
};
// A fresh option ID: a random UUID.
QString newPollOptionId();
// Whether Create may run: a question and at least two options that are not blank.
bool pollIsComplete(const QString &question, const QList<PollOption> &options);
// The poll start content; blank options are left out, texts trimmed.
QJsonObject pollStartContent(const QString &question, const QList<PollOption> &options, bool hideResults);
QJsonObject pollResponseContent(const QString &pollEventId, const QString &answerId);
// Ends a poll: a reference to the start, the end marker and a text fallback naming the top answer.
QJsonObject pollEndContent(const QString &pollEventId, const QString &topAnswerText);

struct ForwardSource {
  QString roomId;
  QString eventId;
  QString senderId;
  QString senderName; // member name in the source room, else the user ID
};
bool isMediaMsgtype(const QString &msgtype);
// The content sent to the target room. `content` is the forwarded event's content; `shownBody`
// the text the user sees (latest edit, without a reply fallback) for text messages.
QJsonObject forwardContent(const QJsonObject &content, const QString &shownBody, const ForwardSource &source);

// A link to the event through the link redirector: base + "/" + room ID + "/" + event ID.
QString eventPermalink(const QString &linkBase, const QString &roomId, const QString &eventId);

inline constexpr int MENU_WIDTH = 220;
inline constexpr int MENU_MARGIN = 8;
// Height the placement assumes for a menu of `itemCount` entries below the emotion bar.
int menuEstimatedHeight(int itemCount);
// The menu's top-left corner: at the pointer, pushed inside the window with the margin.
QPointF menuPlacement(QPointF pointer, QSizeF window, int itemCount);

} // namespace hv::actions
