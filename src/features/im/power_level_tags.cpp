/*
 * Reads and writes the icon of a member tag inside the content of a room state event. A level is
 * first reduced to its tag level, whose decimal text is the key in the content. Both readers end
 * in tagIconFromKey(), which decides between image, text and no icon; withTagIcon() returns a
 * changed copy and sends nothing.
 */
#include "features/im/power_level_tags.h"

#include "features/media/media_url.h"
#include "matrix/events.h"
#include "matrix/room.h"
#include "session/client/hv_names.h"

#include <QSize>

namespace hv::im {

namespace {
const QLatin1String ICON("icon");
const QLatin1String KEY("key");
const QLatin1String NAME("name");
// Drawn at 16 px; twice that for high-density screens.
constexpr int TAG_ICON_IMAGE_PX = 32;
} // namespace

// Levels between the steps fall to the lower one: 75 gives 50, and 49 gives -1.
int tagLevelOf(int level) {
  if (level >= 100)
    return 100;
  if (level >= 50)
    return 50;
  return -1;
}

TagIcon tagIconFromKey(const QString &key) {
  if (key.startsWith(QLatin1String("mxc://")))
    return media::parseMxc(key) ? TagIcon{{}, key} : TagIcon{};
  const QString text = key.trimmed();
  // Counts UTF-16 units, not visible characters: a family of four joined emoji takes 11.
  if (text.isEmpty() || text.size() > TAG_ICON_TEXT_MAX)
    return {};
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
      return {};
  return TagIcon{text, {}};
}

TagIcon tagIconIn(const QJsonObject &content, int tagLevel) {
  const QJsonValue icon = content.value(QString::number(tagLevel)).toObject().value(ICON);
  const QJsonValue key = icon.toObject().value(KEY);
  return key.isString() ? tagIconFromKey(key.toString()) : TagIcon{};
}

TagIcon roomTagIcon(const matrix::Room &room, int tagLevel) {
  // Without this, -1 would be looked up as the key "-1".
  if (tagLevel < 0)
    return {};
  return tagIconIn(matrix::eventContent(room.stateEvent(QString::fromLatin1(names::ROOM_POWER_LEVEL_TAGS))), tagLevel);
}

QString tagIconImage(const TagIcon &icon) {
  return icon.mxc.isEmpty() ? QString() : media::inlineImageUrl(icon.mxc, QSize(TAG_ICON_IMAGE_PX, TAG_ICON_IMAGE_PX));
}

QJsonObject withTagIcon(const QJsonObject &content, int tagLevel, const QString &key, const QString &defaultName) {
  QJsonObject out = content;
  const QString level = QString::number(tagLevel);
  QJsonObject tag = out.value(level).toObject();
  // Runs on removal too, so clearing the icon of an absent tag still adds its name.
  if (!tag.value(NAME).isString())
    tag.insert(NAME, defaultName);
  if (key.isEmpty())
    tag.remove(ICON);
  else
    tag.insert(ICON, QJsonObject{{KEY, key}});
  out.insert(level, tag);
  return out;
}

} // namespace hv::im
