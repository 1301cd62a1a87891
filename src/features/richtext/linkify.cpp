/*
 * Splits a plain string into text and link tokens. One regular expression proposes candidates from
 * left to right, URL candidates lose their trailing punctuation, and the gaps between accepted
 * links become text. `last` marks the end of what has been emitted, so rejected candidates and
 * trimmed characters fall into the next gap.
 */
#include "features/richtext/linkify.h"

#include <QRegularExpression>

namespace hv::richtext {
namespace {

const QRegularExpression &linkPattern() {
  // Static, so the pattern is built once. The leading lookbehind stops a scheme from matching in
  // the middle of a word.
  static const QRegularExpression re(
      QStringLiteral(R"((?<![\p{L}\p{N}_])(?:(?<url>(?:https?|ftp)://[^\s<>"]+|(?:mailto|magnet):[^\s<>"]+))"
                     R"(|(?<mail>(?<![\p{L}\p{N}._%+\-@/:])[A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)"
                     R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,}(?![\p{L}\p{N}\-@]))))"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// Sentence punctuation and unbalanced closing brackets after a URL belong to the sentence.
qsizetype trimUrlEnd(const QString &s, qsizetype start, qsizetype end) {
  while (end > start) {
    const QChar c = s.at(end - 1);
    if (QStringLiteral(".,;:!?'\"*").contains(c)) {
      --end;
      continue;
    }
    const char16_t open = c == QChar(')') ? u'(' : c == QChar(']') ? u'[' : c == QChar('}') ? u'{' : 0;
    if (open) {
      const QStringView body(s.constData() + start, end - start);
      // A closing bracket is dropped only while it outnumbers its opener: "a_(b))" has one "(" and
      // two ")", so it becomes "a_(b)" and stops there.
      if (body.count(QChar(open)) < body.count(c)) {
        --end;
        continue;
      }
    }
    break;
  }
  return end;
}

void pushText(std::vector<LinkToken> &out, const QString &text) {
  if (text.isEmpty())
    return;
  if (!out.empty() && !out.back().isLink())
    out.back().text += text;
  else
    out.push_back({text, {}});
}

} // namespace

std::vector<LinkToken> tokenizeLinks(const QString &text) {
  std::vector<LinkToken> out;
  qsizetype last = 0;
  auto it = linkPattern().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    qsizetype start = m.capturedStart();
    qsizetype end = m.capturedEnd();
    if (start < last)
      continue;
    QString href;
    if (m.capturedStart(QStringLiteral("url")) >= 0) {
      end = trimUrlEnd(text, start, end);
      const qsizetype colon = text.indexOf(QChar(':'), start);
      qsizetype rest = colon + 1;
      while (rest < end && text.at(rest) == QChar('/'))
        ++rest;
      // `last` is not advanced here, so the rejected candidate stays in the text.
      if (rest >= end)
        continue; // a scheme with nothing after it
      href = text.mid(start, end - start);
    } else {
      href = QStringLiteral("mailto:") + m.captured(QStringLiteral("mail"));
    }
    pushText(out, text.mid(last, start - last));
    out.push_back({text.mid(start, end - start), href});
    last = end;
  }
  pushText(out, text.mid(last));
  return out;
}

} // namespace hv::richtext
