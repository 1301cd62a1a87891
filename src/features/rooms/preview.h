// The chat list's preview of a room: the newest event worth showing and its one-line text.
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace hv::matrix {
class Room;
struct TimelineItem;
} // namespace hv::matrix

namespace hv::rooms {

struct RoomPreviewInfo {
  // "text", "image", "video", "audio", "voice", "file", "sticker", "location", "poll", "call"
  QString type = QStringLiteral("text");
  QString text;
  bool operator==(const RoomPreviewInfo &o) const = default;
};

// Catalogue lookup: key and English text for when the catalogue has none.
using Translator = std::function<QString(const QString &key, const QString &fallback)>;
// Returns the fallback.
QString englishText(const QString &key, const QString &fallback);

// Walking from the newest: the first message, encrypted event, sticker, poll start or call
// invite that is not a reaction, an edit or redacted. Null when none.
const matrix::TimelineItem *findLatestPreviewableEvent(const matrix::Room &room);

// `event` is the event as shown (decrypted when it could be); `decryptionFailed` when it could not.
RoomPreviewInfo getRoomPreviewInfo(const QJsonObject &event, bool decryptionFailed, const Translator &tr);
RoomPreviewInfo getRoomPreviewInfo(const matrix::TimelineItem *item, const Translator &tr);

// The body without the quoted reply fallback ("> " lines and the blank line after them).
QString stripReplyFallbackText(const QString &body);

} // namespace hv::rooms
