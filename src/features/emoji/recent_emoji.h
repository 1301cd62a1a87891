// The user's recent emoji, kept in the account data `io.element.recent_emoji` as
// {"recent_emoji": [[emoji text, use count], ...]}, most recent first.
#pragma once

#include "features/emoji/emoji_catalogue.h"

#include <QJsonObject>
#include <QList>
#include <QPair>

namespace hv::emoji {

inline constexpr auto RECENT_EMOJI_TYPE = "io.element.recent_emoji";
inline constexpr int RECENT_EMOJI_MAX = 100;

// The entries as stored, malformed ones skipped.
QList<QPair<QString, int>> recentEntries(const QJsonObject &content);
// Most used first (stable for equal counts), the first `limit`, unknown emoji skipped.
QList<const IEmoji *> recentEmojis(const QJsonObject &content, int limit, const EmojiCatalogue &catalogue);
// The content after one more use of `emoji`: moved to the front with its count raised by one,
// at most RECENT_EMOJI_MAX entries.
QJsonObject withRecentEmoji(const QJsonObject &content, const QString &emoji);

} // namespace hv::emoji
