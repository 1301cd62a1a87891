/*
 * Cuts message text into plain runs and emoji that stand for an emotion. One table lists the
 * emotions, a second ties further emoji to them by position, and both feed a single regular
 * expression that parseMessageForDisplay runs over the text. isPureEmotionMessage then judges the
 * resulting segments. The tables and the expression are built on first use and stay constant.
 */
#include "features/timeline/emotions.h"

#include <QRegularExpression>

namespace hv::timeline {

// Positions in this list are keys: the rows in variants() refer to them by number, so inserting or
// moving an entry here means renumbering those rows.
const QList<HVEmotion> &hvEmotions() {
  static const QList<HVEmotion> list = {
      {QStringLiteral("agree"), QStringLiteral("\U0001F44D"), QStringLiteral(":agree:"), QStringLiteral("emotion-agree"), QStringLiteral("emotion.agree")},
      {QStringLiteral("support"), QStringLiteral("\u2764\uFE0F"), QStringLiteral(":support:"), QStringLiteral("emotion-support"), QStringLiteral("emotion.support")},
      {QStringLiteral("humor"), QStringLiteral("\U0001F602"), QStringLiteral(":humor:"), QStringLiteral("emotion-humor"), QStringLiteral("emotion.humor")},
      {QStringLiteral("insight"), QStringLiteral("\U0001F62E"), QStringLiteral(":insight:"), QStringLiteral("emotion-insight"), QStringLiteral("emotion.insight")},
      {QStringLiteral("thinking"), QStringLiteral("\U0001F914"), QStringLiteral(":thinking:"), QStringLiteral("emotion-thinking"), QStringLiteral("emotion.thinking")},
      {QStringLiteral("important"), QStringLiteral("\u2757"), QStringLiteral(":important:"), QStringLiteral("emotion-important"), QStringLiteral("emotion.important")},
      {QStringLiteral("disagree"), QStringLiteral("\U0001F44E"), QStringLiteral(":disagree:"), QStringLiteral("emotion-disagree"), QStringLiteral("emotion.disagree")},
      {QStringLiteral("strong"), QStringLiteral("\U0001F525"), QStringLiteral(":strong:"), QStringLiteral("emotion-strong"), QStringLiteral("emotion.strong")},
  };
  return list;
}

namespace {
struct Variant {
  QString text;
  int emotion;
};

const QList<Variant> &variants() {
  static const QList<Variant> v = [] {
    // Each row holds an index into hvEmotions() and a list split at single spaces. Row 1, for
    // example, makes the bare heart and the coloured ones count as "support".
    const QList<QPair<int, QString>> rows = {
        {0, QStringLiteral("\U0001F44D\U0001F3FB \U0001F44D\U0001F3FC \U0001F44D\U0001F3FD \U0001F44D\U0001F3FE \U0001F44D\U0001F3FF")},
        {1, QStringLiteral("\u2764 \U0001F495 \U0001F497 \U0001F496 \U0001F498 \U0001F49D \U0001F49E \U0001FA77 \U0001F9E1 \U0001F49B \U0001F49A \U0001F499 \U0001F49C")},
        {2, QStringLiteral("\U0001F923 \U0001F604 \U0001F606 \U0001F605 \U0001F601 \U0001F600 \U0001F642 \U0001F60A")},
        {3, QStringLiteral("\U0001F632 \U0001F62F \U0001F92F \u2728 \U0001F4A1 \U0001F31F \u2B50")},
        {4, QStringLiteral("\U0001F9D0 \U0001F928 \u2753 \u2754")},
        {5, QStringLiteral("\u26A0\uFE0F \u203C\uFE0F \u2049\uFE0F \u2755 \U0001F4CC \U0001F4CD")},
        {6, QStringLiteral("\U0001F44E\U0001F3FB \U0001F44E\U0001F3FC \U0001F44E\U0001F3FD \U0001F44E\U0001F3FE \U0001F44E\U0001F3FF")},
        {7, QStringLiteral("\U0001F4AA \U0001F680 \u26A1 \U0001F4A5 \U0001F389 \U0001F3C6")},
    };
    QList<Variant> out;
    for (const auto &[emotion, list] : rows)
      for (const QString &t : list.split(QLatin1Char(' ')))
        out.append({t, emotion});
    // The base emoji must be in the list too, because the expression is built from it alone.
    for (int i = 0; i < hvEmotions().size(); ++i)
      out.append({hvEmotions()[i].emoji, i});
    return out;
  }();
  return v;
}

const QRegularExpression &alternation() {
  static const QRegularExpression re = [] {
    // Longer variants first: "❤" alone would otherwise take the first half of "❤️" and leave
    // its variation selector as text. The order among equal lengths stays the table's.
    QList<Variant> sorted = variants();
    // Length counts UTF-16 units: a thumbs-up with a skin tone has 4 and the plain one 2, so the
    // toned form is tried first and its tone is not left over as text.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Variant &a, const Variant &b) { return a.text.size() > b.text.size(); });
    QStringList parts;
    for (const Variant &v : sorted)
      parts << QRegularExpression::escape(v.text);
    return QRegularExpression(parts.join(QLatin1Char('|')));
  }();
  return re;
}
} // namespace

// The whole string must equal one emoji. A variant returns its base entry, so the result's `emoji`
// can differ from the text passed in.
std::optional<HVEmotion> getEmotionByEmoji(const QString &text) {
  for (const HVEmotion &e : hvEmotions())
    if (e.emoji == text)
      return e;
  for (const Variant &v : variants())
    if (v.text == text)
      return hvEmotions()[v.emotion];
  return std::nullopt;
}

// The segments joined together give back the text exactly; an empty text gives an empty list. "ok
// " followed by a thumbs-up and "!" yields three segments, the middle one with the id "agree".
QList<EmotionSegment> parseMessageForDisplay(const QString &text) {
  QList<EmotionSegment> out;
  qsizetype last = 0;
  auto it = alternation().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    if (m.capturedStart() > last)
      out.append({text.mid(last, m.capturedStart() - last), {}});
    const auto e = getEmotionByEmoji(m.captured());
    out.append({m.captured(), e ? e->id : QString()});
    last = m.capturedEnd();
  }
  if (last < text.size())
    out.append({text.mid(last), {}});
  return out;
}

bool isPureEmotionMessage(const QString &text) {
  const QString t = text.trimmed();
  // Needed because all_of is true for an empty list, which would make a blank message pass.
  if (t.isEmpty())
    return false;
  const auto segs = parseMessageForDisplay(t);
  // Spaces between the emoji do not make it text.
  return std::all_of(segs.begin(), segs.end(),
                     [](const EmotionSegment &s) { return s.isEmotion() || s.text.trimmed().isEmpty(); });
}

} // namespace hv::timeline
