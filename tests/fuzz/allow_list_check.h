// An independent checker of sanitiser output, used by the fuzz targets and the hostile-input
// tests: it re-parses the output as a browser would and reports anything outside the allow-list
// (element, attribute, link scheme, style, image source, code class, depth). It shares no code
// with the sanitiser on purpose.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hv::richtext::check {

// Maps each permitted element to its permitted attributes, built on first use. An element with an
// empty set may appear but only bare, while an element missing from the map is a violation.
inline const std::map<std::string, std::set<std::string>> &allowList() {
  static const std::map<std::string, std::set<std::string>> list = [] {
    std::map<std::string, std::set<std::string>> m;
    for (const char *t : {"font", "del", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "p", "a", "ul", "ol",
                          "sup", "sub", "li", "b", "i", "u", "strong", "em", "strike", "s", "code", "hr", "br",
                          "div", "table", "thead", "tbody", "tr", "th", "td", "caption", "pre", "span", "img",
                          "details", "summary"})
      m[t];
    // From here on whole sets replace the empty ones, so an element named twice would keep just
    // its last set.
    m["font"] = {"style", "data-mx-bg-color", "data-mx-color", "color"};
    m["span"] = {"style", "data-mx-bg-color", "data-mx-color", "data-mx-spoiler", "data-mx-maths", "data-mx-pill",
                 "data-mx-ping", "data-md"};
    m["div"] = {"data-mx-maths"};
    for (const char *t : {"blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "strong", "i", "em", "u", "s", "del"})
      m[t] = {"data-md"};
    m["pre"] = {"data-md", "class"};
    m["ol"] = {"start", "type", "data-md"};
    m["a"] = {"name", "target", "href", "rel", "data-md"};
    m["img"] = {"width", "height", "alt", "title", "src", "data-mx-emoticon"};
    m["code"] = {"class", "data-md"};
    return m;
  }();
  return list;
}

inline std::string lowerAscii(std::string s) {
  // The cast matters for bytes above 0x7F: a negative char passed to tolower is undefined
  // behaviour.
  for (char &c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Judges a link as a browser would resolve it. Fragments, rooted paths and addresses without a
// colon pass, as does an empty one; the rest need a listed scheme. Anything before the first colon
// counts as the scheme, so "a/b:c" is refused.
inline bool hrefAcceptable(std::string v) {
  // Browsers drop tabs and line breaks anywhere in an address, so "java\tscript:x" has to be read
  // as "javascript:x".
  v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }), v.end());
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 0x20)
    ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 0x20)
    --e;
  v = v.substr(b, e - b);
  if (!v.empty() && v[0] == '#')
    return true;
  // "/path" stays on the same host, but "//host" and "/\host" name another one, since browsers
  // treat the backslash as a slash.
  if (!v.empty() && (v[0] == '/' || v[0] == '\\'))
    return v[0] == '/' && !(v.size() > 1 && (v[1] == '/' || v[1] == '\\'));
  const size_t colon = v.find(':');
  if (colon == std::string::npos)
    return true;
  const std::string scheme = lowerAscii(v.substr(0, colon));
  return scheme == "https" || scheme == "http" || scheme == "ftp" || scheme == "mailto" || scheme == "magnet";
}

inline bool validColour(const std::string &c) {
  // Four characters for "#abc", seven for "#aabbcc"; checking the size first also keeps c[0] in
  // range for an empty string.
  if ((c.size() != 4 && c.size() != 7) || c[0] != '#')
    return false;
  return std::all_of(c.begin() + 1, c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)); });
}

inline const char *attrValue(const GumboElement &el, const char *name) {
  const GumboAttribute *a = gumbo_get_attribute(&el.attributes, name);
  return a ? a->value : nullptr;
}

// Empty when `html` is clean; otherwise what is wrong.
inline std::string violation(const std::string &html) {
  // Parses as the content of a body element, so the output needs no html or body tags of its own.
  // The walk uses an explicit stack, so deep nesting cannot exhaust the call stack, and stops at
  // the first problem. Every exit from the loop reaches the call that frees the tree.
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  GumboOutput *out = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string problem;
  struct Item {
    const GumboNode *node;
    int depth;
  };
  std::vector<Item> stack;
  for (unsigned i = 0; i < out->root->v.element.children.length; ++i)
    stack.push_back({static_cast<const GumboNode *>(out->root->v.element.children.data[i]), 1});
  while (!stack.empty() && problem.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    // Text and comments are passed over. Templates are let through to the lookup, where they fail
    // because the list has no such element.
    if (it.node->type != GUMBO_NODE_ELEMENT && it.node->type != GUMBO_NODE_TEMPLATE)
      continue;
    const GumboElement &el = it.node->v.element;
    std::string tag = el.tag == GUMBO_TAG_UNKNOWN ? std::string("unknown") : gumbo_normalized_tagname(el.tag);
    // The prefix keeps an element inside SVG or MathML from matching an HTML name: an SVG "a"
    // becomes "foreign:a", which is not listed.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML)
      tag = "foreign:" + tag;
    const auto allowed = allowList().find(tag);
    if (allowed == allowList().end()) {
      problem = "element " + tag;
      break;
    }
    // Top-level elements have depth 1, so 100 nested levels pass and the 101st is reported.
    if (it.depth > 100) {
      problem = "depth " + std::to_string(it.depth);
      break;
    }
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto *a = static_cast<const GumboAttribute *>(el.attributes.data[i]);
      const std::string name = a->name;
      const std::string value = a->value;
      if (!allowed->second.count(name)) {
        problem = "attribute " + name + " on " + tag;
        break;
      }
      if (name == "href" && !hrefAcceptable(value))
        problem = "href " + value;
      // rfind starting at position 0 tests for a prefix, and the comparison is case-sensitive.
      if (name == "src" && value.rfind("mxc://", 0) != 0)
        problem = "img src " + value;
      if (name == "class" && tag == "code") {
        size_t p = 0;
        while (p < value.size() && problem.empty()) {
          // Splits at HTML whitespace; "language-cpp x" passes its first token and is reported for
          // "x". Empty tokens from repeated spaces are skipped.
          size_t q = value.find_first_of(" \t\n\f\r", p);
          if (q == std::string::npos)
            q = value.size();
          const std::string token = value.substr(p, q - p);
          if (!token.empty() && lowerAscii(token).rfind("language-", 0) != 0)
            problem = "code class " + token;
          p = q + 1;
        }
      }
      if (name == "style") {
        // Only ever the two colours, each from its data attribute.
        std::string expect;
        const char *bg = attrValue(el, "data-mx-bg-color");
        const char *fg = attrValue(el, "data-mx-color");
        if (bg && validColour(bg))
          expect += std::string("background-color: ") + bg;
        if (fg && validColour(fg))
          expect += (expect.empty() ? "" : "; ") + std::string("color: ") + fg;
        // The text must match exactly, spacing and order included: "#000000" and "#fff" allow only
        // "background-color: #000000; color: #fff". With no valid colour, only an empty style
        // passes.
        if (value != expect)
          problem = "style " + value;
      }
      if (!problem.empty())
        break;
    }
    // These rules span several attributes, so they wait until each has passed alone. A link needs
    // exactly these two values; an anchor without href must have neither attribute.
    if (problem.empty() && tag == "a") {
      const char *href = attrValue(el, "href");
      const char *rel = attrValue(el, "rel");
      const char *target = attrValue(el, "target");
      if (href && (!rel || std::strcmp(rel, "noopener") != 0 || !target || std::strcmp(target, "_blank") != 0))
        problem = "link without noopener/_blank";
      if (!href && (rel || target))
        problem = "rel/target without href";
    }
    for (unsigned i = 0; i < el.children.length; ++i)
      stack.push_back({static_cast<const GumboNode *>(el.children.data[i]), it.depth + 1});
  }
  gumbo_destroy_output(&options, out);
  return problem;
}

} // namespace hv::richtext::check
