/*
 * Works on the stored recent-emoji content without writing it anywhere: recentEntries() validates,
 * and both the ranking and the update start from its result. Storage order is by recency, display
 * order by count.
 */
#include "features/emoji/recent_emoji.h"

#include <QJsonArray>
#include <algorithm>

namespace hv::emoji {

namespace {
const QLatin1String KEY("recent_emoji");
}

QList<QPair<QString, int>> recentEntries(const QJsonObject &content) {
  QList<QPair<QString, int>> out;
  for (const QJsonValue &v : content.value(KEY).toArray()) {
    const QJsonArray pair = v.toArray();
    if (pair.size() < 2 || !pair.at(0).isString() || !pair.at(1).isDouble() || pair.at(0).toString().isEmpty())
      continue;
    // Negative counts become 0, and so do fractional ones, since toInt() falls back to 0.
    out.append({pair.at(0).toString(), std::max(0, pair.at(1).toInt())});
  }
  return out;
}

QList<const IEmoji *> recentEmojis(const QJsonObject &content, int limit, const EmojiCatalogue &catalogue) {
  QList<QPair<QString, int>> entries = recentEntries(content);
  // Stored A 1, B 3, C 1 becomes B, A, C: equal counts stay in order of recency.
  std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  QList<const IEmoji *> out;
  for (const auto &[text, count] : std::as_const(entries)) {
    if (out.size() >= limit)
      break;
    // An unknown emoji takes up none of the `limit`.
    if (const IEmoji *e = catalogue.byUnicode(text))
      out << e;
  }
  return out;
}

QJsonObject withRecentEmoji(const QJsonObject &content, const QString &emoji) {
  QList<QPair<QString, int>> entries = recentEntries(content);
  int count = 1;
  for (int i = 0; i < entries.size(); ++i) {
    if (entries.at(i).first == emoji) {
      count = entries.at(i).second + 1;
      entries.removeAt(i);
      break;
    }
  }
  entries.prepend({emoji, count});
  QJsonArray list;
  for (int i = 0; i < entries.size() && i < RECENT_EMOJI_MAX; ++i)
    list.append(QJsonArray{entries.at(i).first, entries.at(i).second});
  // Starts from a copy so that other keys in the content survive.
  QJsonObject out = content;
  out.insert(KEY, list);
  return out;
}

} // namespace hv::emoji
