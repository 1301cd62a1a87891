// Small text helpers shared by message rendering and search: the plain-text reply fallback,
// search-term highlighting and a generic find-and-replace over regular-expression matches.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <vector>

namespace hv::richtext {

// Drops the quoted lines ("> ...") a reply carries at the top of its plain body, and the blank
// line after them. A body that does not start with "> " is returned as it is; a body that would
// end up empty is returned whole.
QString stripReplyFallback(const QString &body);

// A case-insensitive pattern matching any of `terms` literally; none when no term is non-empty.
std::optional<QRegularExpression> makeHighlightRegex(const QStringList &terms);

struct TextPiece {
  QString text;
  bool highlighted = false;
  bool operator==(const TextPiece &) const = default;
};

// Splits every piece at the matches of `pattern`; matched parts come out highlighted.
QList<TextPiece> highlightText(const QRegularExpression &pattern, const QStringList &pieces);

// Alternating converted text and replacements: convert(before), replace(match), convert(between),
// ..., convert(after). Always 2 * matches + 1 entries; only the first match when !global. Empty
// matches replace nothing.
template <typename Replace, typename Convert>
auto findAndReplace(const QString &text, const QRegularExpression &pattern, Replace replace, Convert convert,
                    bool global = true) {
  using T = std::invoke_result_t<Convert, QString>;
  std::vector<T> out;
  qsizetype last = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedLength() == 0)
      continue;
    out.push_back(convert(text.mid(last, m.capturedStart() - last)));
    out.push_back(replace(m));
    last = m.capturedEnd();
    if (!global)
      break;
  }
  out.push_back(convert(text.mid(last)));
  return out;
}

} // namespace hv::richtext
