// Names and previews from other people, made safe to show in one line beside other text:
// explicit direction overrides and embeddings removed (they would let "exe.png" read as
// "gnp.exe"), line breaks turned into spaces, other control characters dropped, the length
// bounded, and the result wrapped in a first-strong isolate (U+2068 … U+2069) so that a
// right-to-left name cannot reorder the text around it.
#pragma once

#include <QString>
#include <QStringView>

namespace hv::text {

inline constexpr int NAME_MAX_CHARS = 256;
inline constexpr int PREVIEW_MAX_CHARS = 300;
inline constexpr char16_t FIRST_STRONG_ISOLATE = 0x2068;
inline constexpr char16_t POP_DIRECTIONAL_ISOLATE = 0x2069;

// One line, no direction controls or control characters, at most `maxChars` code points
// (an ellipsis marks a cut). Used where the text is compared or searched as well as shown.
QString cleanLine(QStringView raw, int maxChars);
// `text` inside a first-strong isolate; empty stays empty.
QString isolate(const QString &text);
// cleanLine + isolate, for names and previews in rows, headers and sentences.
QString displayName(QStringView raw);
QString displayPreview(QStringView raw);

} // namespace hv::text
