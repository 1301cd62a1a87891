#include "features/richtext/html_bounds.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace hv::richtext {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name)
      return true;
  return false;
}

bool isVoid(std::string_view n) {
  return oneOf(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                   "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image"});
}

// Elements whose content the tokenizer reads as text up to the matching end tag.
bool isRawText(std::string_view n) {
  return oneOf(n, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title"});
}

bool closesParagraph(std::string_view n) {
  return oneOf(n, {"address", "article", "aside", "blockquote", "details", "div", "dl", "fieldset", "figcaption",
                   "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "main", "menu",
                   "nav", "ol", "p", "pre", "section", "table", "ul", "li", "dd", "dt", "summary"});
}

// The common implied end tags, so that lists of unclosed items or paragraphs are not mistaken
// for deep nesting. Only the top of the stack is looked at; being approximate here only means
// dropping tags a little earlier in absurd inputs.
void applyImpliedEnds(std::vector<std::string> &stack, std::string_view n) {
  auto popIf = [&](std::initializer_list<std::string_view> names) {
    if (!stack.empty() && oneOf(stack.back(), names))
      stack.pop_back();
  };
  if (closesParagraph(n))
    popIf({"p"});
  if (n == "li")
    popIf({"li"});
  else if (n == "dt" || n == "dd")
    popIf({"dt", "dd"});
  else if (n == "option")
    popIf({"option"});
  else if (n == "td" || n == "th")
    popIf({"td", "th"});
  else if (n == "tr") {
    popIf({"td", "th"});
    popIf({"tr"});
  } else if (n == "thead" || n == "tbody" || n == "tfoot") {
    popIf({"td", "th"});
    popIf({"tr"});
    popIf({"thead", "tbody", "tfoot"});
  }
}

qsizetype findCaseless(const char *d, qsizetype n, qsizetype from, std::string_view needle) {
  for (qsizetype i = from; i + qsizetype(needle.size()) <= n; ++i) {
    qsizetype k = 0;
    while (k < qsizetype(needle.size()) && lower(d[i + k]) == needle[size_t(k)])
      ++k;
    if (k == qsizetype(needle.size()))
      return i;
  }
  return n;
}

} // namespace

QByteArray boundHtmlNesting(const QByteArray &utf8) {
  const char *d = utf8.constData();
  const qsizetype n = utf8.size();
  QByteArray out;
  qsizetype flushed = 0;
  bool changed = false;
  auto drop = [&](qsizetype from, qsizetype to) {
    if (!changed) {
      out.reserve(n);
      changed = true;
    }
    out.append(d + flushed, from - flushed);
    flushed = to;
  };

  std::vector<std::string> stack;
  qsizetype i = 0;
  while (i < n) {
    const void *lt = std::memchr(d + i, '<', size_t(n - i));
    if (!lt)
      break;
    i = static_cast<const char *>(lt) - d;
    if (i + 1 >= n)
      break;
    const char c = d[i + 1];
    if (c == '!') {
      if (i + 3 < n && d[i + 2] == '-' && d[i + 3] == '-') {
        const qsizetype endAt = findCaseless(d, n, i + 4, "-->");
        i = endAt < n ? endAt + 3 : n;
      } else {
        const void *gt = std::memchr(d + i, '>', size_t(n - i));
        i = gt ? static_cast<const char *>(gt) - d + 1 : n;
      }
      continue;
    }
    if (c == '?') {
      const void *gt = std::memchr(d + i, '>', size_t(n - i));
      i = gt ? static_cast<const char *>(gt) - d + 1 : n;
      continue;
    }
    const bool isEnd = c == '/';
    qsizetype j = i + (isEnd ? 2 : 1);
    if (j >= n || !isAlpha(d[j])) {
      i = j;
      continue;
    }
    const qsizetype nameStart = j;
    while (j < n && !isSpace(d[j]) && d[j] != '/' && d[j] != '>')
      ++j;
    std::string name(d + nameStart, size_t(j - nameStart));
    for (char &ch : name)
      ch = lower(ch);

    int attrs = 0;
    qsizetype cutAt = -1;
    while (j < n) {
      while (j < n && (isSpace(d[j]) || d[j] == '/'))
        ++j;
      if (j >= n || d[j] == '>')
        break;
      const qsizetype attrStart = j;
      ++j; // a first '=' belongs to the name
      while (j < n && !isSpace(d[j]) && d[j] != '/' && d[j] != '>' && d[j] != '=')
        ++j;
      qsizetype k = j;
      while (k < n && isSpace(d[k]))
        ++k;
      if (k < n && d[k] == '=') {
        ++k;
        while (k < n && isSpace(d[k]))
          ++k;
        if (k < n && (d[k] == '"' || d[k] == '\'')) {
          const void *q = std::memchr(d + k + 1, d[k], size_t(n - k - 1));
          k = q ? static_cast<const char *>(q) - d + 1 : n;
        } else {
          while (k < n && !isSpace(d[k]) && d[k] != '>')
            ++k;
        }
        j = k;
      }
      if (++attrs == MAX_RAW_ATTRIBUTES + 1)
        cutAt = attrStart;
    }
    const qsizetype gtAt = j; // index of '>' or n
    const qsizetype tagEnd = j < n ? j + 1 : n;

    if (isEnd) {
      for (size_t s = stack.size(); s-- > 0;) {
        if (stack[s] == name) {
          stack.resize(s);
          break;
        }
      }
      i = tagEnd;
      continue;
    }
    if (name == "plaintext")
      break; // the rest is text
    const bool raw = isRawText(name);
    const bool pushes = !raw && !isVoid(name);
    if (pushes) {
      applyImpliedEnds(stack, name);
      if (int(stack.size()) >= MAX_RAW_DEPTH) {
        drop(i, tagEnd);
        i = tagEnd;
        continue;
      }
      stack.push_back(std::move(name));
    }
    if (cutAt >= 0)
      drop(cutAt, gtAt);
    i = tagEnd;
    if (raw) {
      i = findCaseless(d, n, i, "</" + name); // raw elements never push, so `name` is intact
    }
  }
  if (!changed)
    return utf8;
  out.append(d + flushed, n - flushed);
  return out;
}

} // namespace hv::richtext
