// Icons of the member tags ("Admin" from level 100, "Moderator" from 50) kept in the room state
// event `halvion.room.power_level_tags` (empty state key): {"100": MemberPowerTag, "50": ...}
// with MemberPowerTag = {name, color?, icon?: {key, info?}}. An icon's key is an emoji text or
// the mxc URI of a custom emoji. Every other field of the content is kept as it was.
#pragma once

#include <QJsonObject>
#include <QString>

namespace hv::matrix {
class Room;
}

namespace hv::im {

// An emoji sequence (flags, keycaps, joined families) fits easily; longer text is no icon.
inline constexpr int TAG_ICON_TEXT_MAX = 32;

struct TagIcon {
  QString text;  // an emoji to draw as text, or
  QString mxc;   // a custom emoji image
  bool isEmpty() const { return text.isEmpty() && mxc.isEmpty(); }
  bool operator==(const TagIcon &) const = default;
};

// The tag level a member's level counts under: 100, 50, or -1 (no tag).
int tagLevelOf(int level);
// A key as an icon: a well-formed mxc URI is an image, any other short text without line breaks
// is drawn as text; anything else (empty, too long, control characters) is no icon.
TagIcon tagIconFromKey(const QString &key);
// The icon of the tag at `tagLevel` in the content.
TagIcon tagIconIn(const QJsonObject &content, int tagLevel);
TagIcon roomTagIcon(const matrix::Room &room, int tagLevel);
// The image source of a custom-emoji icon (authenticated media when the server has it); "" for
// a text icon or none.
QString tagIconImage(const TagIcon &icon);
// The content with the icon of the tag at `tagLevel` set to `key` ("" removes it). A tag not yet
// in the content is added with `defaultName`.
QJsonObject withTagIcon(const QJsonObject &content, int tagLevel, const QString &key, const QString &defaultName);

} // namespace hv::im
