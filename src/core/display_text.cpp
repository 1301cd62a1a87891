/*
 * Reduces text to one bounded line in a single pass over its code points, then wraps it to contain
 * its direction. Each code point is dropped, remembered as a pending space or appended.
 * displayName and displayPreview chain both steps and differ only in the limit.
 */
#include "core/display_text.h"

namespace hv::text {
namespace {

bool isDirectionControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreakOrTab(char32_t c) {
  return c == '\n' || c == '\r' || c == '\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

QString cleanLine(QStringView raw, int maxChars) {
  QString out;
  out.reserve(std::min<qsizetype>(raw.size(), qsizetype(maxChars) * 2 + 2));
  int chars = 0;
  bool pendingSpace = false;
  bool cut = false;
  // Walks code points and stops at the cut, so a megabyte of name costs no more than the cut.
  for (qsizetype i = 0; i < raw.size(); ++i) {
    char32_t c = raw[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < raw.size() && raw[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(raw[i], raw[i + 1]);
      ++i;
    } else if (QChar::isSurrogate(c)) {
      c = 0xFFFD; // a lone half of a pair
    }
    if (isDirectionControl(c))
      continue;
    // Must precede the isControl test, which also matches tab, line feed and U+0085 and would drop
    // them, joining the words around them.
    if (isLineBreakOrTab(c) || c == ' ') {
      // Written only once a kept character follows, so runs collapse and leading or trailing
      // spaces vanish.
      pendingSpace = !out.isEmpty();
      continue;
    }
    if (isControl(c))
      continue;
    // With maxChars 3, "ab cd" reaches "c" with 2 + 1 >= 3 and becomes "ab…"; the ellipsis is not
    // counted.
    if (chars + (pendingSpace ? 1 : 0) >= maxChars) {
      cut = true;
      break;
    }
    if (pendingSpace) {
      out += QLatin1Char(' ');
      ++chars;
      pendingSpace = false;
    }
    out += QString::fromUcs4(&c, 1);
    ++chars;
  }
  if (cut)
    out += QChar(0x2026);
  return out;
}

QString isolate(const QString &text) {
  if (text.isEmpty())
    return text;
  return QChar(FIRST_STRONG_ISOLATE) + text + QChar(POP_DIRECTIONAL_ISOLATE);
}

QString displayName(QStringView raw) { return isolate(cleanLine(raw, NAME_MAX_CHARS)); }
QString displayPreview(QStringView raw) { return isolate(cleanLine(raw, PREVIEW_MAX_CHARS)); }

} // namespace hv::text
