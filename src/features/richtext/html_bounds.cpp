#include "features/richtext/html_bounds.h"

#include "features/richtext/html_parse.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::richtext {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool equalsCaseless(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lowerB[i])
      return false;
  return true;
}

bool isVoid(std::string_view n) {
  return oneOf(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                   "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image", "isindex"});
}

// Start tags that switch the tokenizer to raw text when the tree builder handles them as HTML.
enum class Raw { None, Script, RawText, RcData, PlainText };
Raw rawKind(std::string_view n) {
  if (n == "script")
    return Raw::Script;
  if (oneOf(n, {"style", "xmp", "iframe", "noembed", "noframes"}))
    return Raw::RawText;
  if (n == "title" || n == "textarea")
    return Raw::RcData;
  if (n == "plaintext")
    return Raw::PlainText;
  return Raw::None;
}
// Raw-text elements the sanitiser removes with their content anyway.
bool removedWhole(std::string_view n) { return n == "script" || n == "style" || n == "textarea"; }

bool isFormatting(std::string_view n) {
  return oneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool isSpecialHtml(std::string_view n) {
  return oneOf(n, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                   "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dialog", "dir",
                   "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame",
                   "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html",
                   "iframe", "img", "input", "keygen", "li", "link", "listing", "main", "marquee", "menu",
                   "menuitem", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param",
                   "plaintext", "pre", "script", "section", "select", "source", "style", "summary", "table",
                   "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul",
                   "wbr", "xmp", "isindex"});
}

bool closesParagraph(std::string_view n) {
  return oneOf(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
                   "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                   "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form",
                   "table", "hr", "li", "dd", "dt"});
}

bool isHeading(std::string_view n) { return oneOf(n, {"h1", "h2", "h3", "h4", "h5", "h6"}); }

// The parser tells elements apart by its tag table, so every name it does not know is the same
// tag to it: an end tag of one unknown name closes an element of another.
bool unknownToParser(const std::string &n) { return gumbo_tag_enum(n.c_str()) == GUMBO_TAG_UNKNOWN; }

// End tags the tree builder handles through "has an element in scope" (everything else that is
// not formatting or table structure walks up to the first special element).
bool endTagInScope(std::string_view n) {
  return oneOf(n, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir", "div",
                   "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu",
                   "nav", "ol", "pre", "section", "summary", "ul", "applet", "marquee", "object", "li", "dd", "dt",
                   "h1", "h2", "h3", "h4", "h5", "h6", "form", "template", "p"});
}
bool isTableEnd(std::string_view n) {
  return oneOf(n, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption"});
}

enum class Ns : std::uint8_t { Html, Svg, Math };

struct Open {
  std::string name;    // as the input wrote it (lower case)
  std::string emitted; // the name written to the output when renamed, else empty
  Ns ns = Ns::Html;
  bool htmlIntegration = false; // SVG foreignObject/desc/title, MathML annotation-xml as HTML
  bool mathText = false;        // MathML mi, mo, mn, ms, mtext
  bool annotationXml = false;
  bool unknown = false; // HTML element whose name the parser does not know
  // The parser may have moved or closed it when it restructured misnested formatting: it may
  // not be where this model has it, or not open at all, so no end tag pops to it.
  bool restructured = false;

  bool html(std::string_view n) const { return ns == Ns::Html && name == n; }
  // The name the parser was given for it.
  const std::string &shown() const { return emitted.empty() ? name : emitted; }
  bool isMarker() const {
    return ns == Ns::Html && oneOf(name, {"applet", "caption", "marquee", "object", "template", "td", "th"});
  }
  bool isScopeBoundary() const {
    if (ns == Ns::Html)
      return oneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
    return mathText || annotationXml || (ns == Ns::Svg && oneOf(name, {"foreignobject", "desc", "title"}));
  }
  bool isSpecial() const {
    if (ns == Ns::Html)
      return isSpecialHtml(name);
    return isScopeBoundary();
  }
};

struct Tag {
  std::string name;
  qsizetype nameStart = 0, nameEnd = 0;
  qsizetype gt = 0;  // index of '>' or n
  qsizetype end = 0; // after '>' or n
  bool complete = false;
  bool selfClosing = false;
  qsizetype cutAt = -1; // start of the first attribute beyond the limit
  std::string encoding; // first "encoding" attribute among the kept ones (annotation-xml)
};

class Guard {
public:
  explicit Guard(const QByteArray &in) : m_in(in), d(in.constData()), n(in.size()) {}

  QByteArray run() {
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
        i = markupDeclaration(i);
      } else if (c == '?') {
        i = dropBogus(i, i + 2);
      } else if (c == '/') {
        if (i + 2 >= n)
          break; // "</" at the end is text
        if (isAlpha(d[i + 2]))
          i = endTag(i);
        else if (d[i + 2] == '>') {
          cut(i, i + 3);
          i += 3;
        } else {
          i = dropBogus(i, i + 2);
        }
      } else if (isAlpha(c)) {
        i = startTag(i);
      } else {
        ++i; // a '<' that starts nothing is text
      }
    }
    if (!m_changed)
      return m_in;
    m_out.append(d + m_flushed, n - m_flushed);
    return m_out;
  }

private:
  // ---- output -------------------------------------------------------------------------------
  void begin() {
    if (!m_changed) {
      m_out.reserve(n + 64);
      m_changed = true;
    }
  }
  // Taking markup out must not join a '<' of the text before it with what follows into a new
  // tag ("<" + "<b>" + "i>"): such a '<' is written as a reference.
  void guardJoin() {
    if (m_out.endsWith('<')) {
      m_out.chop(1);
      m_out.append("&lt;");
    }
  }
  void cut(qsizetype from, qsizetype to, std::string_view with = {}) {
    begin();
    m_out.append(d + m_flushed, from - m_flushed);
    if (with.empty())
      guardJoin();
    m_out.append(with.data(), qsizetype(with.size()));
    m_flushed = to;
  }
  // Replaces [from, to) with the text of [cFrom, cTo), escaped so that the parser reads it as
  // the same characters (`amp`: the text was raw, so its '&' are literal too).
  void cutToText(qsizetype from, qsizetype to, qsizetype cFrom, qsizetype cTo, bool amp) {
    begin();
    m_out.append(d + m_flushed, from - m_flushed);
    guardJoin();
    for (qsizetype k = cFrom; k < cTo; ++k) {
      if (d[k] == '<')
        m_out.append("&lt;");
      else if (amp && d[k] == '&')
        m_out.append("&amp;");
      else
        m_out.append(d[k]);
    }
    m_flushed = to;
  }

  // ---- tokenizer ----------------------------------------------------------------------------
  qsizetype findChar(qsizetype from, char ch) const {
    if (from >= n)
      return n;
    const void *p = std::memchr(d + from, ch, size_t(n - from));
    return p ? static_cast<const char *>(p) - d : n;
  }
  qsizetype dropBogus(qsizetype i, qsizetype from) {
    const qsizetype gt = findChar(from, '>');
    const qsizetype end = gt < n ? gt + 1 : n;
    cut(i, end);
    return end;
  }

  // After "<!--": where the comment ends, with every ending the tokenizer accepts ("-->",
  // "--!>", "<!-->", "<!--->", the end of input).
  qsizetype commentEnd(qsizetype p) const {
    enum { Start, StartDash, Body, EndDash, End, Bang } s = Start;
    for (; p < n; ++p) {
      const char c = d[p];
      switch (s) {
      case Start:
        if (c == '-')
          s = StartDash;
        else if (c == '>')
          return p + 1;
        else
          s = Body;
        break;
      case StartDash:
        if (c == '-')
          s = End;
        else if (c == '>')
          return p + 1;
        else
          s = Body;
        break;
      case Body:
        if (c == '-')
          s = EndDash;
        break;
      case EndDash: s = c == '-' ? End : Body; break;
      case End:
        if (c == '>')
          return p + 1;
        if (c == '!')
          s = Bang;
        else if (c != '-')
          s = Body;
        break;
      case Bang:
        if (c == '>')
          return p + 1;
        s = c == '-' ? EndDash : Body;
        break;
      }
    }
    return n;
  }

  bool foreignNow() const { return !m_stack.empty() && m_stack.back().ns != Ns::Html; }

  qsizetype markupDeclaration(qsizetype i) {
    if (i + 3 < n && d[i + 2] == '-' && d[i + 3] == '-') {
      const qsizetype end = commentEnd(i + 4);
      cut(i, end);
      return end;
    }
    static constexpr std::string_view cdata = "[CDATA[";
    if (foreignNow() && n - (i + 2) >= qsizetype(cdata.size()) &&
        std::string_view(d + i + 2, cdata.size()) == cdata) {
      const qsizetype from = i + 2 + qsizetype(cdata.size());
      qsizetype close = from;
      while (close < n && !(close + 2 < n && d[close] == ']' && d[close + 1] == ']' && d[close + 2] == '>'))
        ++close;
      const qsizetype end = close < n ? close + 3 : n;
      cutToText(i, end, from, std::min(close, n), true);
      return end;
    }
    return dropBogus(i, i + 2); // doctype and bogus comments
  }

  // Reads a tag from its name (at `nameStart`) to its '>'; quoted attribute values may hold '>'.
  Tag readTag(qsizetype nameStart) const {
    Tag t;
    t.nameStart = nameStart;
    qsizetype j = nameStart;
    while (j < n && !isSpace(d[j]) && d[j] != '/' && d[j] != '>')
      ++j;
    t.nameEnd = j;
    t.name.reserve(size_t(j - nameStart));
    for (qsizetype k = nameStart; k < j; ++k)
      t.name.push_back(lower(d[k]));
    int attrs = 0;
    while (j < n) {
      bool slash = false;
      while (j < n && (isSpace(d[j]) || d[j] == '/')) {
        slash = d[j] == '/';
        ++j;
      }
      if (j >= n)
        break;
      if (d[j] == '>') {
        t.selfClosing = slash && d[j - 1] == '/';
        break;
      }
      const qsizetype attrStart = j;
      ++j; // a first '=' belongs to the name
      while (j < n && !isSpace(d[j]) && d[j] != '/' && d[j] != '>' && d[j] != '=')
        ++j;
      const qsizetype attrNameEnd = j;
      qsizetype k = j;
      while (k < n && isSpace(d[k]))
        ++k;
      qsizetype valueStart = -1, valueEnd = -1;
      if (k < n && d[k] == '=') {
        ++k;
        while (k < n && isSpace(d[k]))
          ++k;
        if (k < n && (d[k] == '"' || d[k] == '\'')) {
          valueStart = k + 1;
          k = findChar(k + 1, d[k]);
          valueEnd = k;
          if (k < n)
            ++k;
        } else {
          valueStart = k;
          while (k < n && !isSpace(d[k]) && d[k] != '>')
            ++k;
          valueEnd = k;
        }
        j = k;
      }
      ++attrs;
      if (attrs == MAX_RAW_ATTRIBUTES + 1)
        t.cutAt = attrStart;
      if (attrs <= MAX_RAW_ATTRIBUTES && t.encoding.empty() && valueStart >= 0 &&
          equalsCaseless(std::string_view(d + attrStart, size_t(attrNameEnd - attrStart)), "encoding")) {
        for (qsizetype v = valueStart; v < valueEnd; ++v)
          t.encoding.push_back(lower(d[v]));
      }
    }
    t.gt = j;
    t.complete = j < n;
    t.end = j < n ? j + 1 : n;
    return t;
  }

  // "</name" followed by a character that ends a tag name: the end of raw text or RCDATA.
  bool endTagAt(qsizetype p, std::string_view name) const {
    if (p + 2 + qsizetype(name.size()) > n || d[p] != '<' || d[p + 1] != '/')
      return false;
    if (!equalsCaseless(std::string_view(d + p + 2, name.size()), name))
      return false;
    const qsizetype q = p + 2 + qsizetype(name.size());
    return q < n && (isSpace(d[q]) || d[q] == '/' || d[q] == '>');
  }
  qsizetype rawTextEnd(qsizetype from, std::string_view name) const {
    for (qsizetype p = findChar(from, '<'); p < n; p = findChar(p + 1, '<'))
      if (endTagAt(p, name))
        return p;
    return n;
  }

  // Script data with its escaped and double-escaped states: where "</script" really ends it.
  qsizetype scriptEnd(qsizetype p) const {
    enum { Data, Escaped, EscapedDash, EscapedDashDash, Double, DoubleDash, DoubleDashDash } s = Data;
    auto wordAt = [&](qsizetype q) { // "script" followed by a name end, at q
      return q + 6 < n && equalsCaseless(std::string_view(d + q, 6), "script") &&
             (isSpace(d[q + 6]) || d[q + 6] == '/' || d[q + 6] == '>');
    };
    while (p < n) {
      const char c = d[p];
      switch (s) {
      case Data:
        if (c == '<') {
          if (endTagAt(p, "script"))
            return p;
          if (p + 3 < n && d[p + 1] == '!' && d[p + 2] == '-' && d[p + 3] == '-') {
            s = EscapedDashDash;
            p += 4;
            continue;
          }
        }
        break;
      case Escaped:
      case EscapedDash:
      case EscapedDashDash:
        if (c == '-') {
          s = s == Escaped ? EscapedDash : EscapedDashDash;
        } else if (c == '<') {
          if (endTagAt(p, "script"))
            return p;
          s = Escaped;
          if (wordAt(p + 1)) {
            s = Double;
            p += 7;
            continue;
          }
        } else if (c == '>' && s == EscapedDashDash) {
          s = Data;
        } else {
          s = Escaped;
        }
        break;
      case Double:
      case DoubleDash:
      case DoubleDashDash:
        if (c == '-') {
          s = s == Double ? DoubleDash : DoubleDashDash;
        } else if (c == '<') {
          s = Double;
          if (p + 1 < n && d[p + 1] == '/' && wordAt(p + 2)) {
            s = Escaped;
            p += 8;
            continue;
          }
        } else if (c == '>' && s == DoubleDashDash) {
          s = Data;
        } else {
          s = Double;
        }
        break;
      }
      ++p;
    }
    return n;
  }

  // End of the raw content that starts at `from` for a raw element `name`, and the index after
  // its end tag.
  std::pair<qsizetype, qsizetype> rawExtent(Raw kind, std::string_view name, qsizetype from) const {
    if (kind == Raw::PlainText)
      return {n, n};
    const qsizetype close = kind == Raw::Script ? scriptEnd(from) : rawTextEnd(from, name);
    if (close >= n)
      return {n, n};
    return {close, readTag(close + 2).end};
  }

  // ---- tree model ---------------------------------------------------------------------------
  // How deep the parser's stack can be (the rows, sections and column groups the parser adds to
  // tables on its own are in the stack too).
  int depth() const { return int(m_stack.size()); }

  void push(Open o) { m_stack.push_back(std::move(o)); }
  void pushImplied(std::string_view name) {
    Open o;
    o.name = std::string(name);
    push(std::move(o));
  }

  // Pops entries [k, end). Formatting elements above k stay counted: the parser keeps them in its
  // list of active formatting elements and opens them again at the next content, unless a
  // marker element between clears them.
  //
  // Popping to an element the parser may have moved away would count off elements the parser
  // still has open, so that pop is skipped: the count may only ever be too high, never too low.
  // The parser may still have closed them, so they are no more certain than the target.
  void popTo(size_t k) {
    if (m_modeUnsure || (k < m_stack.size() && m_stack[k].restructured)) {
      markRestructured(k);
      return;
    }
    pop(k, k + 1);
  }
  // Pops the entries above `k` (clearing back to a table context): a formatting element right
  // above it stays counted too, as the parser opens it again.
  void popAbove(size_t k) {
    if (m_modeUnsure) {
      markRestructured(k + 1);
      return;
    }
    pop(k + 1, k + 1);
  }
  // Pops [k, end), keeping the formatting elements from `keepFrom` up to the first marker.
  void pop(size_t k, size_t keepFrom) {
    size_t marker = m_stack.size();
    for (size_t s = k; s < m_stack.size(); ++s)
      if (m_stack[s].isMarker()) {
        marker = s;
        break;
      }
    std::vector<Open> kept;
    for (size_t s = keepFrom; s < marker; ++s)
      if (m_stack[s].ns == Ns::Html && isFormatting(m_stack[s].name))
        kept.push_back(std::move(m_stack[s]));
    m_stack.resize(k);
    for (Open &o : kept)
      m_stack.push_back(std::move(o));
  }

  static constexpr size_t npos = size_t(-1);

  // The nearest HTML element `name` reachable before a scope boundary (the element itself may be
  // a boundary). `extra`: further boundaries (list item scope, button scope).
  size_t inScope(std::string_view name, std::initializer_list<std::string_view> extra = {}) const {
    for (size_t s = m_stack.size(); s-- > 0;) {
      const Open &o = m_stack[s];
      if (o.ns == Ns::Html && (o.name == name || (name == "h*" && isHeading(o.name))))
        return s;
      if (o.isScopeBoundary() || (o.ns == Ns::Html && oneOf(o.name, extra)))
        return npos;
    }
    return npos;
  }
  size_t inTableScope(std::string_view name) const {
    for (size_t s = m_stack.size(); s-- > 0;) {
      const Open &o = m_stack[s];
      if (o.html(name))
        return s;
      if (o.ns == Ns::Html && oneOf(o.name, {"html", "table", "template"}))
        return npos;
    }
    return npos;
  }
  void closeParagraph() {
    const size_t p = inScope("p", {"button"});
    if (p != npos)
      popTo(p);
  }
  // The parser's adoption agency moves the formatting element at `from` and what lies above it
  // when a block sits between; this model does not follow those moves.
  void markRestructured(size_t from) {
    for (size_t s = from; s < m_stack.size(); ++s)
      m_stack[s].restructured = true;
  }
  bool specialBetween(size_t from) const {
    for (size_t s = from + 1; s < m_stack.size(); ++s)
      if (m_stack[s].isSpecial())
        return true;
    return false;
  }
  bool boundaryBetween(size_t from) const {
    for (size_t s = from + 1; s < m_stack.size(); ++s)
      if (m_stack[s].isScopeBoundary())
        return true;
    return false;
  }
  // The nearest formatting element `name` after the last marker (the parser's active list).
  size_t activeFormatting(std::string_view name) const {
    for (size_t s = m_stack.size(); s-- > 0;) {
      if (m_stack[s].html(name))
        return s;
      if (m_stack[s].isMarker())
        return npos;
    }
    return npos;
  }
  // The nearest `table` (or npos when a template or nothing comes first).
  size_t nearestTable() const {
    for (size_t s = m_stack.size(); s-- > 0;) {
      if (m_stack[s].html("table"))
        return s;
      if (m_stack[s].html("template") || m_stack[s].html("html"))
        return npos;
    }
    return npos;
  }
  // Pops everything above the nearest of `keep` above the nearest table (or above the table).
  void clearTableTo(size_t table, std::initializer_list<std::string_view> keep) {
    size_t target = table;
    for (size_t s = m_stack.size(); s-- > table + 1;) {
      if (m_stack[s].ns == Ns::Html && oneOf(m_stack[s].name, keep)) {
        target = s;
        break;
      }
    }
    if (target + 1 < m_stack.size())
      popAbove(target);
  }

  // Whether a start tag `name` is handled by the HTML rules (else it is foreign content).
  bool htmlRules(std::string_view name) const {
    if (m_stack.empty())
      return true;
    const Open &top = m_stack.back();
    if (top.ns == Ns::Html || top.htmlIntegration)
      return true;
    if (top.mathText && name != "mglyph" && name != "malignmark")
      return true;
    return top.annotationXml && name == "svg";
  }

  bool inSelect() const {
    for (size_t s = m_stack.size(); s-- > 0;) {
      const Open &o = m_stack[s];
      if (o.html("option") || o.html("optgroup"))
        continue;
      return o.html("select");
    }
    return false;
  }
  size_t findHtml(std::string_view name) const {
    for (size_t s = m_stack.size(); s-- > 0;)
      if (m_stack[s].html(name))
        return s;
    return npos;
  }

  // Writes the tag as it is, or with a new name; cuts attributes beyond the limit.
  void emitTag(const Tag &t, std::string_view rename = {}) {
    if (!rename.empty())
      cut(t.nameStart, t.nameEnd, rename);
    if (t.cutAt >= 0)
      cut(t.cutAt, t.selfClosing ? t.gt - 1 : t.gt);
  }

  qsizetype startTag(qsizetype i) {
    const Tag t = readTag(i + 1);
    if (!t.complete) {
      cut(i, n); // the parser drops a tag the input ends in
      return n;
    }
    const std::string &name = t.name;
    if (!htmlRules(name))
      return foreignStart(i, t);
    if (inSelect())
      return selectStart(i, t);

    if (const Raw kind = rawKind(name); kind != Raw::None) {
      const auto [close, after] = rawExtent(kind, name, t.end);
      if (removedWhole(name))
        cut(i, after);
      else
        cutToText(i, after, t.end, close, kind != Raw::RcData);
      return after;
    }
    const bool foreignRoot = name == "svg" || name == "math";
    const bool pushes = !isVoid(name) && !(foreignRoot && t.selfClosing) &&
                        !oneOf(name, {"html", "head", "body", "frameset"});
    // Table parts may bring a row, a section or a column group the parser adds by itself.
    const int weight = oneOf(name, {"td", "th", "tr", "col"}) ? 3 : 1;
    if (pushes && depth() + weight > MAX_RAW_DEPTH) {
      cut(i, t.end);
      return t.end;
    }
    if (oneOf(name, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) &&
        nearestTable() == npos) {
      cut(i, t.end); // table parts outside a table are ignored by the parser
      return t.end;
    }
    if (name == "form" && findHtml("form") != npos && findHtml("template") == npos) {
      cut(i, t.end); // the parser ignores a form inside a form
      return t.end;
    }
    htmlImpliedEnds(name);
    emitTag(t);
    if (pushes) {
      Open o;
      o.name = name;
      if (foreignRoot)
        o.ns = name == "svg" ? Ns::Svg : Ns::Math;
      else
        o.unknown = unknownToParser(name);
      push(std::move(o));
    }
    return t.end;
  }

  void htmlImpliedEnds(const std::string &name) {
    if (name == "li" || name == "dd" || name == "dt") {
      for (size_t s = m_stack.size(); s-- > 0;) {
        const Open &o = m_stack[s];
        const bool match = name == "li" ? o.html("li") : (o.html("dd") || o.html("dt"));
        if (match) {
          popTo(s);
          break;
        }
        if (o.isSpecial() && !(o.ns == Ns::Html && oneOf(o.name, {"address", "div", "p"})))
          break;
      }
    }
    if (closesParagraph(name))
      closeParagraph();
    if (isHeading(name) && !m_stack.empty() && m_stack.back().ns == Ns::Html && isHeading(m_stack.back().name))
      popTo(m_stack.size() - 1);
    if (name == "a" || name == "nobr") {
      const size_t f = name == "a" ? activeFormatting("a") : inScope("nobr");
      if (f != npos && !specialBetween(f) && !boundaryBetween(f))
        popTo(f);
      else if (f != npos)
        markRestructured(f);
    }
    if (name == "button") {
      const size_t b = inScope("button");
      if (b != npos)
        popTo(b);
    }
    if ((name == "option" || name == "optgroup") && !m_stack.empty() && m_stack.back().html("option"))
      popTo(m_stack.size() - 1);
    const size_t table = nearestTable();
    if (table != npos) {
      bool inCell = false;
      for (size_t s = table + 1; s < m_stack.size(); ++s)
        inCell = inCell || m_stack[s].html("td") || m_stack[s].html("th") || m_stack[s].html("caption");
      auto top = [&](std::initializer_list<std::string_view> names) {
        return m_stack.back().ns == Ns::Html && oneOf(m_stack.back().name, names);
      };
      if (name == "td" || name == "th") {
        clearTableTo(table, {"tr"});
        if (!top({"tr"})) {
          if (!top({"tbody", "thead", "tfoot"}))
            pushImplied("tbody");
          pushImplied("tr");
        }
      } else if (name == "tr") {
        clearTableTo(table, {"tbody", "thead", "tfoot"});
        if (!top({"tbody", "thead", "tfoot"}))
          pushImplied("tbody");
      } else if (name == "col") {
        clearTableTo(table, {"colgroup"});
        if (!top({"colgroup"}))
          pushImplied("colgroup");
      } else if (oneOf(name, {"tbody", "thead", "tfoot", "caption", "colgroup"})) {
        clearTableTo(table, {});
      }
      else if (name == "table" && !inCell)
        popTo(table);
    }
  }

  qsizetype selectStart(qsizetype i, const Tag &t) {
    const std::string &name = t.name;
    if (name == "script") {
      const auto [close, after] = rawExtent(Raw::Script, name, t.end);
      (void)close;
      cut(i, after);
      return after;
    }
    const bool pushes = name == "option" || name == "optgroup" || name == "template";
    if (!pushes && !oneOf(name, {"select", "input", "keygen"})) {
      cut(i, t.end); // ignored inside a select
      return t.end;
    }
    if (pushes && depth() + 1 > MAX_RAW_DEPTH) {
      cut(i, t.end);
      return t.end;
    }
    if (name == "option" || name == "optgroup") {
      if (m_stack.back().html("option"))
        popTo(m_stack.size() - 1);
      if (name == "optgroup" && m_stack.back().html("optgroup"))
        popTo(m_stack.size() - 1);
    } else if (name != "template") {
      popTo(findHtml("select"));
    }
    emitTag(t);
    if (pushes) {
      Open o;
      o.name = name;
      push(std::move(o));
    }
    return t.end;
  }

  // Inside SVG or MathML every start tag is an element of that namespace (fragments never break
  // out on start tags); the raw-text names are ordinary elements there and are renamed so that
  // the parser can never read them as raw text.
  qsizetype foreignStart(qsizetype i, const Tag &t) {
    const Ns ns = m_stack.back().ns;
    if (!t.selfClosing && depth() + 1 > MAX_RAW_DEPTH) {
      cut(i, t.end);
      return t.end;
    }
    std::string rename;
    if (rawKind(t.name) != Raw::None)
      rename = removedWhole(t.name) ? "mx-reply" : (ns == Ns::Svg && t.name == "title") ? "desc" : "x-hv";
    emitTag(t, rename);
    // The parser picks its insertion mode again (after a table or select closes) by the tag
    // names on its stack without looking at their namespace, so one of these names in SVG or
    // MathML can leave it in a table, row, select or document mode this model does not follow:
    // from then on it ignores tags this model would act on, and no pop is certain any more.
    if (oneOf(t.name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup", "select",
                       "template", "html", "head", "body", "frameset"}))
      m_modeUnsure = true;
    if (!t.selfClosing) {
      Open o;
      o.name = t.name;
      o.emitted = rename;
      o.ns = ns;
      const std::string_view shown = rename.empty() ? std::string_view(t.name) : std::string_view(rename);
      if (ns == Ns::Svg) {
        o.htmlIntegration = oneOf(shown, {"foreignobject", "desc", "title"});
      } else {
        o.mathText = oneOf(shown, {"mi", "mo", "mn", "ms", "mtext"});
        o.annotationXml = shown == "annotation-xml";
        o.htmlIntegration = o.annotationXml && (t.encoding == "text/html" || t.encoding == "application/xhtml+xml");
      }
      push(std::move(o));
    }
    return t.end;
  }

  qsizetype endTag(qsizetype i) {
    const Tag t = readTag(i + 2);
    if (!t.complete) {
      cut(i, n);
      return n;
    }
    const std::string &name = t.name;
    // Foreign content: the nearest open element of that name, up to the first HTML element. The
    // parser compares everything between "</" and ">" with the element's name, so an end tag
    // with anything after its name ("</g/>", "</g x>") matches no foreign element.
    if (foreignNow()) {
      std::string whole;
      for (qsizetype k = i + 2; k < t.gt; ++k)
        whole.push_back(lower(d[k]));
      for (size_t s = m_stack.size(); s-- > 0;) {
        const Open &o = m_stack[s];
        if (o.ns == Ns::Html)
          break;
        if (o.name == whole || o.shown() == whole) {
          // The parser closes the nearest element it was given under the name written here,
          // which is a higher one when two names were renamed alike.
          const std::string rename = o.emitted;
          const std::string written = o.shown();
          size_t target = s;
          for (size_t u = m_stack.size(); u-- > s;)
            if (m_stack[u].shown() == written) {
              target = u;
              break;
            }
          popTo(target);
          emitTag(t, rename);
          return t.end;
        }
      }
    }
    if (rawKind(name) != Raw::None) {
      cut(i, t.end); // no such HTML element is ever open for the parser
      return t.end;
    }
    emitTag(t);
    if (inSelect()) {
      if (name == "select") {
        popTo(findHtml("select"));
      } else if (name == "option" || name == "optgroup") {
        if (m_stack.back().html(name))
          popTo(m_stack.size() - 1);
      } else if (name == "template") {
        if (const size_t s = findHtml("template"); s != npos)
          popTo(s);
      }
      return t.end;
    }
    if (isTableEnd(name)) {
      if (const size_t s = inTableScope(name); s != npos)
        popTo(s);
      return t.end;
    }
    if (isFormatting(name)) {
      const size_t f = activeFormatting(name);
      if (f != npos) {
        // With a block inside, the parser restructures without growing; nothing is counted off.
        if (!boundaryBetween(f) && !specialBetween(f))
          popTo(f);
        else
          markRestructured(f);
        return t.end;
      }
    } else if (endTagInScope(name)) {
      const bool heading = isHeading(name);
      size_t s = npos;
      if (name == "li")
        s = inScope("li", {"ol", "ul"});
      else if (name == "p")
        s = inScope("p", {"button"});
      else
        s = inScope(heading ? "h*" : std::string_view(name));
      if (s != npos) {
        if (name == "form") {
          m_stack.erase(m_stack.begin() + qsizetype(s));
        } else {
          popTo(s);
        }
      }
      return t.end;
    }
    if (name == "br" || name == "body" || name == "html")
      return t.end;
    // Any other end tag: the nearest element of that name unless a special element comes first.
    const bool unknown = unknownToParser(name);
    for (size_t s = m_stack.size(); s-- > 0;) {
      const Open &o = m_stack[s];
      if (o.html(name) || (unknown && o.ns == Ns::Html && o.unknown)) {
        popTo(s);
        break;
      }
      if (o.isSpecial())
        break;
    }
    return t.end;
  }

  const QByteArray &m_in;
  const char *d;
  const qsizetype n;
  QByteArray m_out;
  qsizetype m_flushed = 0;
  bool m_changed = false;
  std::vector<Open> m_stack;
  bool m_modeUnsure = false; // see foreignStart
};

} // namespace

QByteArray boundHtmlNesting(const QByteArray &utf8) { return Guard(utf8).run(); }

int parsedTreeDepth(const QByteArray &utf8) {
  const ParsedFragment parsed(utf8);
  if (!parsed.root())
    return 0;
  int deepest = 0;
  std::vector<std::pair<const GumboNode *, int>> stack{{parsed.root(), 0}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
      continue;
    deepest = std::max(deepest, level);
    const GumboVector &kids = node->v.element.children;
    for (unsigned k = 0; k < kids.length; ++k)
      stack.emplace_back(static_cast<const GumboNode *>(kids.data[k]), level + 1);
  }
  return deepest;
}

} // namespace hv::richtext
