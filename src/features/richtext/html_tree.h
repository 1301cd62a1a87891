// The sanitised form of a formatted message body as a small tree of allowed elements, built once
// from the HTML parser's output. The sanitiser serialises it; the block builder reads it directly,
// so a message body is parsed exactly once.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::richtext {

// The elements a sanitised body may contain; nothing else survives.
enum class Tag : std::uint8_t {
  Font, Del, H1, H2, H3, H4, H5, H6, Blockquote, P, A, Ul, Ol, Sup, Sub, Li, B, I, U, Strong, Em,
  Strike, S, Code, Hr, Br, Div, Table, Thead, Tbody, Tr, Th, Td, Caption, Pre, Span, Img, Details,
  Summary,
  Count
};

// Every attribute name that is allowed on at least one element.
enum class Attr : std::uint8_t {
  Style, DataMxBgColor, DataMxColor, Color, DataMxSpoiler, DataMxMaths, DataMxPill, DataMxPing,
  DataMd, Class, Start, Type, Name, Target, Href, Rel, Width, Height, Alt, Title, Src,
  DataMxEmoticon,
  Count
};

const char *tagName(Tag tag);
const char *attrName(Attr attr);
std::optional<Attr> attrFromName(std::string_view name);
bool attrAllowedOn(Tag tag, Attr attr);
bool isVoidTag(Tag tag);

// Element deeper than this (top-level elements are depth 1) are removed with their subtree.
inline constexpr int MAX_ELEMENT_DEPTH = 100;

struct HtmlNode {
  bool isText = false;
  Tag tag = Tag::Span;
  QString text; // text nodes only
  std::vector<std::pair<Attr, QString>> attrs;
  std::vector<HtmlNode> children;

  const QString *attr(Attr a) const {
    for (const auto &kv : attrs)
      if (kv.first == a)
        return &kv.second;
    return nullptr;
  }
  bool hasAttr(Attr a) const { return attr(a) != nullptr; }
};

// Top-level nodes of a sanitised body. Depth is at most MAX_ELEMENT_DEPTH, so code walking it
// may recurse.
struct HtmlTree {
  std::vector<HtmlNode> roots;
  bool empty() const { return roots.empty(); }
};

// Parses and sanitises in one pass (allow-lists, links, colours, images, code classes, depth).
HtmlTree buildSanitizedTree(const QString &html);
QString serializeTree(const HtmlTree &tree);

} // namespace hv::richtext
