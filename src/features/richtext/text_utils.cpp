/*
 * Cuts quoted reply lines off plain message bodies and marks search hits, with the search terms
 * joined into one pattern that highlightText runs over each piece through findAndReplace.
 */
#include "features/richtext/text_utils.h"

namespace hv::richtext {

QString stripReplyFallback(const QString &body) {
  if (!body.startsWith(QStringLiteral("> ")))
    return body;
  // For "> a\n> b\n\nhi" pos moves to 4, then 8, and the blank line makes it 9, which leaves "hi".
  qsizetype pos = 0;
  while (pos < body.size() && body.at(pos) == QChar('>')) {
    const qsizetype nl = body.indexOf(QChar('\n'), pos);
    pos = nl < 0 ? body.size() : nl + 1;
  }
  if (pos < body.size() && body.at(pos) == QChar('\n'))
    ++pos; // the blank line after the quote
  const QString rest = body.mid(pos);
  return rest.isEmpty() ? body : rest;
}

std::optional<QRegularExpression> makeHighlightRegex(const QStringList &terms) {
  QStringList escaped;
  for (const QString &term : terms) {
    if (term.isEmpty())
      continue;
    QString e;
    e.reserve(term.size() * 2);
    for (QChar c : term) {
      switch (c.unicode()) {
      case '|': case '\\': case '{': case '}': case '(': case ')': case '[': case ']':
      case '^': case '$': case '+': case '*': case '?': case '.':
        e += QChar('\\');
        e += c;
        break;
      case '-': e += QStringLiteral("\\x2d"); break;
      default: e += c;
      }
    }
    escaped << e;
  }
  if (escaped.isEmpty())
    return std::nullopt;
  // Alternatives are tried from left to right, so the terms "foo" and "foobar" mark only "foo" in
  // "foobar".
  return QRegularExpression(escaped.join(QChar('|')), QRegularExpression::CaseInsensitiveOption);
}

QList<TextPiece> highlightText(const QRegularExpression &pattern, const QStringList &pieces) {
  QList<TextPiece> out;
  for (const QString &piece : pieces) {
    const auto parts = findAndReplace(
        piece, pattern, [](const QRegularExpressionMatch &m) { return TextPiece{m.captured(), true}; },
        [](const QString &t) { return TextPiece{t, false}; });
    // A match at either end of a piece, or two adjacent matches, leaves empty text around it,
    // which is dropped here.
    for (const TextPiece &p : parts)
      if (!p.text.isEmpty())
        out << p;
  }
  return out;
}

} // namespace hv::richtext
