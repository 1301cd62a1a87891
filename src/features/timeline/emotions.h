// The eight emotions that stand in for certain emoji, drawn as the product's own icons.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace hv::timeline {

struct HVEmotion {
  QString id;
  QString emoji;
  QString shortcode;
  QString icon; // image://icon/<icon>
  QString labelKey;
};

// Fixed order: the order of every emotion bar.
const QList<HVEmotion> &hvEmotions();
std::optional<HVEmotion> getEmotionByEmoji(const QString &text);

struct EmotionSegment {
  QString text;       // the matched emoji, or plain text
  QString emotionId;  // empty for text
  bool isEmotion() const { return !emotionId.isEmpty(); }
  bool operator==(const EmotionSegment &) const = default;
};
// Left to right; at each position the first matching variant (extended table order, then the
// eight base emoji) wins.
QList<EmotionSegment> parseMessageForDisplay(const QString &text);
bool isPureEmotionMessage(const QString &text);

} // namespace hv::timeline
