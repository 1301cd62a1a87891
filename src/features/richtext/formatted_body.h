// The block model of a message body: what a view draws, built once per distinct body, so views
// never parse HTML. A body is a list of blocks; text-bearing blocks hold inline runs.
//
//   Paragraph  runs                      (loose inline content becomes a paragraph too)
//   Heading    level 1..6 (the HTML level; headingSizeStep maps it to a type size), runs
//   Quote      children blocks
//   List       ordered / marker / start, items (each a list of blocks)
//   CodeBlock  language (may be empty: the view shows "Code"), code (plain text), lineCount,
//              highlightable (the block is one plain-text `code`), collapsible (> 14 lines)
//   Rule       horizontal rule
//   Table      rows of cells (each cell a list of blocks, header flag), caption blocks
//   Details    runs = summary, children = content
//
// An InlineRun is one piece of text (or a line break, image, emoticon or mention) with one style.
// Links are runs with a non-empty href (always an allowed target); consecutive runs of one link
// share linkId. Runs inside one spoiler share spoilerId (hidden until the reader toggles that
// id). Colours are validated "#rgb" / "#rrggbb" strings or empty.
#pragma once

#include "features/richtext/permalink.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hv::richtext {

namespace InlineStyle {
enum : std::uint16_t {
  Bold = 1 << 0,
  Italic = 1 << 1,
  Underline = 1 << 2,
  Strike = 1 << 3,
  Code = 1 << 4,
  Superscript = 1 << 5,
  Subscript = 1 << 6,
};
}

struct InlineRun {
  enum class Kind : std::uint8_t { Text, LineBreak, Image, Emoticon, Mention };
  Kind kind = Kind::Text;
  std::uint16_t style = 0; // InlineStyle flags
  bool highlighted = false; // a search match
  int linkId = -1;
  int spoilerId = -1;
  QString text; // Text, Mention: what is shown; Image, Emoticon: alt text
  QString href;
  QString color;
  QString backgroundColor;
  // Image, Emoticon: the mxc:// source; size as given by the sender (0 = not given).
  QString src;
  QString title;
  int width = 0;
  int height = 0;
  // Mention: what the permalink names; resolveMention turns it into a pill's text at draw time.
  std::optional<MentionRef> mention;
  bool mentionTextOnly = false;
};

struct Block;

struct TableCell {
  bool header = false;
  std::vector<Block> blocks;
};

struct TableRow {
  std::vector<TableCell> cells;
};

enum class ListMarker : std::uint8_t { Disc, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

struct Block {
  enum class Kind : std::uint8_t { Paragraph, Heading, Quote, List, CodeBlock, Rule, Table, Details };
  Kind kind = Kind::Paragraph;
  int level = 0; // Heading
  std::vector<InlineRun> runs;
  std::vector<Block> children;
  // List
  bool ordered = false;
  ListMarker marker = ListMarker::Disc;
  int start = 1;
  std::vector<std::vector<Block>> items;
  // CodeBlock
  QString language;
  QString code;
  int lineCount = 0;
  bool highlightable = false;
  bool collapsible = false;
  // Table
  std::vector<TableRow> rows;
  std::vector<Block> caption;
};

struct FormattedBody {
  std::vector<Block> blocks;
  std::vector<QString> spoilerReasons; // by spoilerId; may be empty strings
  // Nothing visible: the caller shows the plain body instead.
  bool isBlank() const;
  // The body as plain text, for copying.
  QString plainText() const;
};

struct BuildOptions {
  bool detectLinks = true;
  std::optional<QRegularExpression> highlight; // see makeHighlightRegex
  QString ownLinkHost = hv::richtext::ownLinkHost();
};

// A code block of more lines than this starts collapsed to CODE_COLLAPSED_HEIGHT pixels.
inline constexpr int CODE_COLLAPSE_LINES = 14;
inline constexpr int CODE_COLLAPSED_HEIGHT = 300;
inline constexpr int MAX_IMAGE_WIDTH = 296;

// Sanitises `formattedHtml` and builds its blocks in one parse.
FormattedBody buildFormattedBody(const QString &formattedHtml, const BuildOptions &options = {});
// A plain `body`: one paragraph, line breaks kept, links detected.
FormattedBody buildPlainBody(const QString &body, const BuildOptions &options = {});

// h1 -> 2, h2 -> 3, h3 and h4 -> 4, h5 -> 5, h6 -> 6: the design system's heading size step.
int headingSizeStep(int htmlLevel);
// The highlighter's name for a code block language ("rs" -> "rust", "js" -> "javascript",
// "ts" -> "typescript"); other names unchanged.
QString highlighterLanguage(const QString &language);

} // namespace hv::richtext
