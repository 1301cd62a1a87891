#include "features/richtext/sanitizer.h"

#include "features/richtext/html_bounds.h"
#include "features/richtext/html_parse.h"
#include "features/richtext/html_tree.h"

#include <gumbo.h>

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace hv::richtext {
namespace {

constexpr std::array<const char *, size_t(Tag::Count)> TAG_NAMES = {
    "font", "del",  "h1",    "h2",    "h3",    "h4",     "h5",   "h6",     "blockquote", "p",
    "a",    "ul",   "ol",    "sup",   "sub",   "li",     "b",    "i",      "u",          "strong",
    "em",   "strike", "s",   "code",  "hr",    "br",     "div",  "table",  "thead",      "tbody",
    "tr",   "th",   "td",    "caption", "pre", "span",   "img",  "details", "summary"};

constexpr std::array<const char *, size_t(Attr::Count)> ATTR_NAMES = {
    "style",  "data-mx-bg-color", "data-mx-color", "color", "data-mx-spoiler", "data-mx-maths", "data-mx-pill",
    "data-mx-ping", "data-md", "class", "start", "type", "name", "target", "href", "rel", "width", "height", "alt",
    "title", "src", "data-mx-emoticon"};

constexpr std::uint32_t bit(Attr a) { return 1u << unsigned(a); }
static_assert(unsigned(Attr::Count) <= 32);

constexpr std::uint32_t allowedAttrs(Tag t) {
  switch (t) {
  case Tag::Font: return bit(Attr::Style) | bit(Attr::DataMxBgColor) | bit(Attr::DataMxColor) | bit(Attr::Color);
  case Tag::Span:
    return bit(Attr::Style) | bit(Attr::DataMxBgColor) | bit(Attr::DataMxColor) | bit(Attr::DataMxSpoiler) |
           bit(Attr::DataMxMaths) | bit(Attr::DataMxPill) | bit(Attr::DataMxPing) | bit(Attr::DataMd);
  case Tag::Div: return bit(Attr::DataMxMaths);
  case Tag::Blockquote:
  case Tag::H1:
  case Tag::H2:
  case Tag::H3:
  case Tag::H4:
  case Tag::H5:
  case Tag::H6:
  case Tag::Ul:
  case Tag::Strong:
  case Tag::I:
  case Tag::Em:
  case Tag::U:
  case Tag::S:
  case Tag::Del: return bit(Attr::DataMd);
  case Tag::Pre: return bit(Attr::DataMd) | bit(Attr::Class);
  case Tag::Ol: return bit(Attr::Start) | bit(Attr::Type) | bit(Attr::DataMd);
  case Tag::A: return bit(Attr::Name) | bit(Attr::Target) | bit(Attr::Href) | bit(Attr::Rel) | bit(Attr::DataMd);
  case Tag::Img:
    return bit(Attr::Width) | bit(Attr::Height) | bit(Attr::Alt) | bit(Attr::Title) | bit(Attr::Src) |
           bit(Attr::DataMxEmoticon);
  case Tag::Code: return bit(Attr::Class) | bit(Attr::DataMd);
  default: return 0;
  }
}

std::optional<Tag> tagFromGumbo(GumboTag t) {
  switch (t) {
  case GUMBO_TAG_FONT: return Tag::Font;
  case GUMBO_TAG_DEL: return Tag::Del;
  case GUMBO_TAG_H1: return Tag::H1;
  case GUMBO_TAG_H2: return Tag::H2;
  case GUMBO_TAG_H3: return Tag::H3;
  case GUMBO_TAG_H4: return Tag::H4;
  case GUMBO_TAG_H5: return Tag::H5;
  case GUMBO_TAG_H6: return Tag::H6;
  case GUMBO_TAG_BLOCKQUOTE: return Tag::Blockquote;
  case GUMBO_TAG_P: return Tag::P;
  case GUMBO_TAG_A: return Tag::A;
  case GUMBO_TAG_UL: return Tag::Ul;
  case GUMBO_TAG_OL: return Tag::Ol;
  case GUMBO_TAG_SUP: return Tag::Sup;
  case GUMBO_TAG_SUB: return Tag::Sub;
  case GUMBO_TAG_LI: return Tag::Li;
  case GUMBO_TAG_B: return Tag::B;
  case GUMBO_TAG_I: return Tag::I;
  case GUMBO_TAG_U: return Tag::U;
  case GUMBO_TAG_STRONG: return Tag::Strong;
  case GUMBO_TAG_EM: return Tag::Em;
  case GUMBO_TAG_STRIKE: return Tag::Strike;
  case GUMBO_TAG_S: return Tag::S;
  case GUMBO_TAG_CODE: return Tag::Code;
  case GUMBO_TAG_HR: return Tag::Hr;
  case GUMBO_TAG_BR: return Tag::Br;
  case GUMBO_TAG_DIV: return Tag::Div;
  case GUMBO_TAG_TABLE: return Tag::Table;
  case GUMBO_TAG_THEAD: return Tag::Thead;
  case GUMBO_TAG_TBODY: return Tag::Tbody;
  case GUMBO_TAG_TR: return Tag::Tr;
  case GUMBO_TAG_TH: return Tag::Th;
  case GUMBO_TAG_TD: return Tag::Td;
  case GUMBO_TAG_CAPTION: return Tag::Caption;
  case GUMBO_TAG_PRE: return Tag::Pre;
  case GUMBO_TAG_SPAN: return Tag::Span;
  case GUMBO_TAG_IMG: return Tag::Img;
  case GUMBO_TAG_DETAILS: return Tag::Details;
  case GUMBO_TAG_SUMMARY: return Tag::Summary;
  default: return std::nullopt;
  }
}

bool equalsCaseless(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    if (c != lowerB[i])
      return false;
  }
  return true;
}

// Elements that vanish together with everything inside them.
bool removedWithContent(const GumboElement &el) {
  switch (el.tag) {
  case GUMBO_TAG_STYLE:
  case GUMBO_TAG_SCRIPT:
  case GUMBO_TAG_TEXTAREA:
  case GUMBO_TAG_OPTION:
  case GUMBO_TAG_NOSCRIPT: return true;
  case GUMBO_TAG_UNKNOWN: {
    GumboStringPiece piece = el.original_tag;
    if (!piece.data || piece.length == 0)
      return false;
    gumbo_tag_from_original_text(&piece);
    return equalsCaseless(std::string_view(piece.data, piece.length), "mx-reply");
  }
  default: return false;
  }
}

bool isHex(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

void setAttr(HtmlNode &node, Attr a, QString value) {
  for (auto &kv : node.attrs) {
    if (kv.first == a) {
      kv.second = std::move(value);
      return;
    }
  }
  node.attrs.emplace_back(a, std::move(value));
}

void removeAttr(HtmlNode &node, Attr a) {
  std::erase_if(node.attrs, [a](const auto &kv) { return kv.first == a; });
}

// Only the two data attributes may colour a font or span; any style of the sender is dropped.
void rebuildColourStyle(HtmlNode &node) {
  removeAttr(node, Attr::Style);
  QString style;
  if (const QString *bg = node.attr(Attr::DataMxBgColor); bg && isValidColor(*bg))
    style += QStringLiteral("background-color: ") + *bg;
  if (const QString *fg = node.attr(Attr::DataMxColor); fg && isValidColor(*fg)) {
    if (!style.isEmpty())
      style += QStringLiteral("; ");
    style += QStringLiteral("color: ") + *fg;
  }
  if (!style.isEmpty())
    node.attrs.emplace_back(Attr::Style, std::move(style));
}

void finishLink(HtmlNode &node) {
  const QString *href = node.attr(Attr::Href);
  if (href && isAllowedHref(*href)) {
    setAttr(node, Attr::Rel, QStringLiteral("noopener"));
    setAttr(node, Attr::Target, QStringLiteral("_blank"));
  } else {
    removeAttr(node, Attr::Href);
    removeAttr(node, Attr::Target);
    removeAttr(node, Attr::Rel);
  }
}

void filterCodeClasses(HtmlNode &node) {
  const QString *cls = node.attr(Attr::Class);
  if (!cls)
    return;
  QStringList kept;
  // Class tokens are separated by any ASCII whitespace, as browsers split them.
  static const QRegularExpression separators(QStringLiteral("[ \\t\\n\\f\\r]+"));
  for (const QString &t : cls->split(separators, Qt::SkipEmptyParts))
    if (t.startsWith(QStringLiteral("language-"), Qt::CaseInsensitive))
      kept << t;
  if (kept.isEmpty())
    removeAttr(node, Attr::Class);
  else
    setAttr(node, Attr::Class, kept.join(QChar(' ')));
}

HtmlNode textNode(const QString &text) {
  HtmlNode t;
  t.isText = true;
  t.text = text;
  return t;
}

// The text that stands for an image from outside the media store: its alt, else its source.
QString externalImageText(const HtmlNode &img) {
  const QString *alt = img.attr(Attr::Alt);
  if (alt && !alt->isEmpty())
    return *alt;
  const QString *src = img.attr(Attr::Src);
  return src ? *src : QString();
}

// An image from outside the homeserver's media store would leak the reader's address to its
// host, so it becomes its alt text and a link the reader can choose to open. The link's text is
// the address itself: an alt text never becomes a link, nor disguises where one goes.
std::vector<HtmlNode> externalImageAsLink(const HtmlNode &img) {
  std::vector<HtmlNode> out;
  const QString *src = img.attr(Attr::Src);
  const QString *alt = img.attr(Attr::Alt);
  const QString srcText = src ? *src : QString();
  const bool linkable = !srcText.isEmpty() && isAllowedHref(srcText);
  if (alt && !alt->isEmpty() && *alt != srcText) {
    // In a span, which link detection leaves alone: an address in the alt text stays text too.
    HtmlNode span;
    span.tag = Tag::Span;
    span.children.push_back(textNode(*alt));
    out.push_back(std::move(span));
    if (linkable)
      out.push_back(textNode(QStringLiteral(" ")));
  }
  if (linkable) {
    HtmlNode a;
    a.tag = Tag::A;
    a.attrs.emplace_back(Attr::Href, srcText);
    finishLink(a);
    a.children.push_back(textNode(srcText));
    out.push_back(std::move(a));
  }
  return out;
}

// Character references can produce characters that the parser never lets through when they are
// written literally (control characters become U+FFFD, a carriage return a line feed). They are
// changed here the same way, so that the output parses back to the same text.
QString asParsedBack(QString text) {
  bool clean = true;
  for (QChar c : std::as_const(text)) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE) {
      clean = false;
      break;
    }
  }
  if (clean)
    return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    if (u == '\r') {
      if (i + 1 >= text.size() || text.at(i + 1) != QChar('\n'))
        out += QChar('\n');
    } else if ((u < 0x20 && u != '\t' && u != '\n' && u != '\f') || (u >= 0x7F && u <= 0x9F) ||
               (u >= 0xFDD0 && u <= 0xFDEF) || u == 0xFFFE || u == 0xFFFF) {
      out += QChar(QChar::ReplacementCharacter);
    } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      const char32_t cp = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
      if ((cp & 0xFFFE) == 0xFFFE) {
        out += QChar(QChar::ReplacementCharacter);
      } else {
        out += text.at(i);
        out += text.at(i + 1);
      }
      ++i;
    } else {
      out += text.at(i);
    }
  }
  return out;
}

void appendText(std::vector<HtmlNode> &out, const char *utf8) {
  if (!utf8 || !*utf8)
    return;
  const QString text = asParsedBack(QString::fromUtf8(utf8));
  if (!out.empty() && out.back().isText) {
    out.back().text += text;
    return;
  }
  HtmlNode t;
  t.isText = true;
  t.text = text;
  out.push_back(std::move(t));
}

HtmlNode makeElement(Tag tag, const GumboElement &el) {
  HtmlNode node;
  node.tag = tag;
  const std::uint32_t allowed = allowedAttrs(tag);
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    const auto *ga = static_cast<const GumboAttribute *>(el.attributes.data[i]);
    if (ga->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
      continue;
    const auto a = attrFromName(ga->name);
    if (!a || !(allowed & bit(*a)) || node.hasAttr(*a))
      continue;
    node.attrs.emplace_back(*a, asParsedBack(QString::fromUtf8(ga->value)));
  }
  switch (tag) {
  case Tag::Font:
  case Tag::Span: rebuildColourStyle(node); break;
  case Tag::A: finishLink(node); break;
  case Tag::Code: filterCodeClasses(node); break;
  default: break;
  }
  return node;
}

struct Frame {
  const GumboVector *kids;
  unsigned next;
  std::vector<HtmlNode> *out;
  int depth;  // depth of the nearest kept ancestor element
  bool inLink; // below a kept link: links do not nest
  bool asText; // below an SVG or MathML element: only text is kept
};

void serializeNodes(const std::vector<HtmlNode> &nodes, QString &out) {
  for (const HtmlNode &n : nodes) {
    if (n.isText) {
      out += sanitizeText(n.text);
      continue;
    }
    out += QChar('<');
    out += QLatin1String(tagName(n.tag));
    for (const auto &[a, v] : n.attrs) {
      out += QChar(' ');
      out += QLatin1String(attrName(a));
      out += QStringLiteral("=\"");
      out += sanitizeText(v);
      out += QChar('"');
    }
    out += QChar('>');
    if (isVoidTag(n.tag))
      continue;
    // The parser drops one line break right after <pre>: write one more so a leading one stays.
    if (n.tag == Tag::Pre && !n.children.empty() && n.children.front().isText &&
        n.children.front().text.startsWith(QChar('\n')))
      out += QChar('\n');
    serializeNodes(n.children, out);
    out += QStringLiteral("</");
    out += QLatin1String(tagName(n.tag));
    out += QChar('>');
  }
}

} // namespace

const char *tagName(Tag tag) { return TAG_NAMES[size_t(tag)]; }
const char *attrName(Attr attr) { return ATTR_NAMES[size_t(attr)]; }

std::optional<Attr> attrFromName(std::string_view name) {
  for (size_t i = 0; i < ATTR_NAMES.size(); ++i)
    if (name == ATTR_NAMES[i])
      return Attr(i);
  return std::nullopt;
}

bool attrAllowedOn(Tag tag, Attr attr) { return allowedAttrs(tag) & bit(attr); }
bool isVoidTag(Tag tag) { return tag == Tag::Br || tag == Tag::Hr || tag == Tag::Img; }

bool isAllowedHref(QStringView href) {
  // Browsers drop tabs and line breaks anywhere in a URL and control characters at its ends, so
  // the checks below look at the value a browser would see.
  QString v;
  v.reserve(href.size());
  for (QChar c : href)
    if (c != QChar('\t') && c != QChar('\n') && c != QChar('\r'))
      v += c;
  QStringView s(v);
  while (!s.isEmpty() && (s.front().unicode() <= 0x20 || s.front().isSpace()))
    s = s.mid(1);
  while (!s.isEmpty() && (s.back().unicode() <= 0x20 || s.back().isSpace()))
    s.chop(1);
  if (s.startsWith(QChar('#')))
    return true;
  // A backslash counts as a slash in web URLs: "/\host" and "\\host" are protocol-relative too.
  if (s.size() >= 2 && (s[0] == QChar('/') || s[0] == QChar('\\')) && (s[1] == QChar('/') || s[1] == QChar('\\')))
    return false;
  if (s.startsWith(QChar('\\')))
    return false;
  if (s.startsWith(QChar('/')))
    return true;
  const qsizetype colon = s.indexOf(QChar(':'));
  if (colon < 0)
    return true;
  const QStringView scheme = s.left(colon);
  for (const char *allowed : {"https", "http", "ftp", "mailto", "magnet"})
    if (scheme.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool isValidColor(QStringView color) {
  if ((color.size() != 4 && color.size() != 7) || color[0] != QChar('#'))
    return false;
  for (qsizetype i = 1; i < color.size(); ++i)
    if (!isHex(color[i]))
      return false;
  return true;
}

QString sanitizeText(QStringView text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (QChar c : text) {
    switch (c.unicode()) {
    case '&': out += QStringLiteral("&amp;"); break;
    case '<': out += QStringLiteral("&lt;"); break;
    case '>': out += QStringLiteral("&gt;"); break;
    case '"': out += QStringLiteral("&quot;"); break;
    case '\'': out += QStringLiteral("&#39;"); break;
    default: out += c;
    }
  }
  return out;
}

namespace {

// One parse of (bounded) HTML into the allowed-element tree. `reshaped`: an element was taken
// out while its content stayed, so the output may nest differently when parsed again.
HtmlTree sanitizePass(const QByteArray &utf8, bool &reshaped) {
  reshaped = false;
  HtmlTree tree;
  const ParsedFragment parsed(boundHtmlNesting(utf8));
  if (!parsed.root())
    return tree;

  // The parser's own tree can be far deeper than what we keep (unwrapped elements do not count),
  // so it is walked with an explicit stack.
  std::vector<Frame> stack;
  stack.push_back({&parsed.root()->v.element.children, 0, &tree.roots, 0, false, false});
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next >= f.kids->length) {
      stack.pop_back();
      continue;
    }
    const auto *node = static_cast<const GumboNode *>(f.kids->data[f.next++]);
    std::vector<HtmlNode> *out = f.out;
    const int depth = f.depth;
    const bool inLink = f.inLink;
    const bool asText = f.asText;
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: appendText(*out, node->v.text.text); break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement &el = node->v.element;
      if (removedWithContent(el))
        break;
      // SVG and MathML elements are not the HTML elements of the same name (an SVG "a" is no
      // link, an SVG "tr" no table row): they go, with everything below them kept as text.
      if (asText || el.tag_namespace != GUMBO_NAMESPACE_HTML) {
        reshaped = true;
        stack.push_back({&el.children, 0, out, depth, inLink, true});
        break;
      }
      const auto tag = tagFromGumbo(el.tag);
      if (!tag) {
        reshaped = true;
        stack.push_back({&el.children, 0, out, depth, inLink, false}); // content stays
        break;
      }
      if (*tag == Tag::A && inLink) {
        reshaped = true;
        stack.push_back({&el.children, 0, out, depth, inLink, false});
        break;
      }
      if (depth + 1 > MAX_ELEMENT_DEPTH)
        break; // removed with its subtree
      // Content the parser moved out of a table ("foster parenting") does not parse back to the
      // same place.
      if (*tag == Tag::Table)
        reshaped = true;
      HtmlNode kept = makeElement(*tag, el);
      if (kept.tag == Tag::Img) {
        const QString *src = kept.attr(Attr::Src);
        if (!src || !src->startsWith(QStringLiteral("mxc://"))) {
          if (inLink) {
            reshaped = true;
            appendText(*out, externalImageText(kept).toUtf8().constData());
            break;
          }
          for (HtmlNode &n : externalImageAsLink(kept))
            out->push_back(std::move(n));
          break;
        }
        out->push_back(std::move(kept));
        break;
      }
      const bool isVoid = isVoidTag(kept.tag);
      out->push_back(std::move(kept));
      if (!isVoid)
        stack.push_back({&el.children, 0, &out->back().children, depth + 1, inLink || *tag == Tag::A, false});
      break;
    }
    default: break; // comments, doctype
    }
  }
  return tree;
}

void collectText(const std::vector<HtmlNode> &nodes, QString &out) {
  for (const HtmlNode &n : nodes) {
    if (n.isText)
      out += n.text;
    else
      collectText(n.children, out);
  }
}

} // namespace

HtmlTree buildSanitizedTree(const QString &html) {
  if (html.isEmpty())
    return {};
  bool reshaped = false;
  HtmlTree tree = sanitizePass(html.toUtf8(), reshaped);
  if (!reshaped)
    return tree; // the parser's own nesting, minus whole subtrees: it parses back the same
  // Unwrapping an element can leave nesting that HTML does not allow (a paragraph inside a
  // paragraph once a button around it is gone): a browser, or the next parse, would build a
  // different tree from the output. Parse the output again until it no longer changes, so that
  // what is drawn and any later parse of the output agree.
  QString text = serializeTree(tree);
  for (int round = 0; round < 4; ++round) {
    HtmlTree again = sanitizePass(text.toUtf8(), reshaped);
    QString againText = serializeTree(again);
    if (againText == text)
      return again;
    tree = std::move(again);
    text = std::move(againText);
  }
  // Still moving: keep only the text, which is stable.
  QString plain;
  collectText(tree.roots, plain);
  HtmlTree flat;
  if (!plain.isEmpty()) {
    HtmlNode t;
    t.isText = true;
    t.text = std::move(plain);
    flat.roots.push_back(std::move(t));
  }
  return flat;
}

QString serializeTree(const HtmlTree &tree) {
  QString out;
  serializeNodes(tree.roots, out);
  return out;
}

QString sanitizeCustomHtml(const QString &html) { return serializeTree(buildSanitizedTree(html)); }

} // namespace hv::richtext
