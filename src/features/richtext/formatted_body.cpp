/*
 * Message bodies, either HTML or plain text, become a tree of blocks that hold styled inline runs.
 * For HTML, the Builder walks the sanitised tree depth first, carrying the inherited formatting in
 * an InlineState and the place to write in a Container. Inline content opens a paragraph on
 * demand, and flush must close it before another block is added to the same vector and when the
 * container ends. Plain text uses the same Builder but keeps its whitespace. The finished blocks
 * can then be tested for visible content or turned back into text.
 */
#include "features/richtext/formatted_body.h"

#include "features/richtext/html_tree.h"
#include "features/richtext/linkify.h"
#include "features/richtext/sanitizer.h"
#include "features/richtext/text_utils.h"

#include <QUrl>

#include <algorithm>

namespace hv::richtext {
namespace {

// Formatting inherited from the enclosing elements. walk copies it for each element, so a change
// reaches the descendants and ends with the element. An id of -1 means no link or no spoiler.
struct InlineState {
  std::uint16_t style = 0;
  QString color;
  QString backgroundColor;
  QString href;
  int linkId = -1;
  int spoilerId = -1;
  bool inCode = false; // text directly in code or a link is never scanned or highlighted
  bool inLink = false;
  bool inSpan = false; // text in spans is not scanned for links
};

// Where inline content goes: the paragraph at the end of `out` while `open`.
struct Container {
  // Not owned, and it must outlive the container. While `open` is set, the last block of this
  // vector is taken to be the current paragraph, so pushing another block without a flush would
  // send later text into the wrong block.
  std::vector<Block> *out;
  bool open = false;
  bool preserveWhitespace = false;
};

// The no-break space is not in this set, so it is never collapsed and counts as visible text.
bool isSpaceChar(QChar c) { return c == QChar(' ') || c == QChar('\n') || c == QChar('\t') || c == QChar('\r') || c == QChar('\f'); }

// Also true for an empty string.
bool isWhitespaceOnly(const QString &s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return isSpaceChar(c); });
}

// HTML whitespace rules for one paragraph: runs of spaces collapse to one, none at the start,
// the end, or next to a line break.
void collapseWhitespace(std::vector<InlineRun> &runs) {
  bool lastWasSpace = true; // at the start, or after a break
  for (InlineRun &r : runs) {
    if (r.kind == InlineRun::Kind::LineBreak) {
      lastWasSpace = true;
      continue;
    }
    // An image, emoticon or mention counts as content, so one space after it is kept.
    if (r.kind != InlineRun::Kind::Text) {
      lastWasSpace = false;
      continue;
    }
    QString t;
    t.reserve(r.text.size());
    for (QChar c : r.text) {
      if (isSpaceChar(c)) {
        // The flag carries over from run to run, so differently styled neighbours share one space:
        // "a " followed by " b" becomes "a " and "b".
        if (!lastWasSpace)
          t += QChar(' ');
        lastWasSpace = true;
      } else {
        t += c;
        lastWasSpace = false;
      }
    }
    r.text = std::move(t);
  }
  // Trailing spaces before a break or at the end.
  bool trimming = true;
  // Walks backwards because only the following runs tell whether a space is trailing. A run that
  // is trimmed to nothing leaves `trimming` on, so the run before it is trimmed as well.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (it->kind == InlineRun::Kind::LineBreak) {
      trimming = true;
      continue;
    }
    if (it->kind != InlineRun::Kind::Text) {
      trimming = false;
      continue;
    }
    if (!trimming)
      continue;
    while (!it->text.isEmpty() && it->text.back() == QChar(' '))
      it->text.chop(1);
    if (!it->text.isEmpty())
      trimming = false;
  }
  // Lets flush recognise a paragraph that held only whitespace by its empty run list.
  std::erase_if(runs, [](const InlineRun &r) { return r.kind == InlineRun::Kind::Text && r.text.isEmpty(); });
}

// Line breaks alone do not count. An image, emoticon or mention counts even when its text is
// empty.
bool runsVisible(const std::vector<InlineRun> &runs) {
  for (const InlineRun &r : runs) {
    if (r.kind == InlineRun::Kind::Image || r.kind == InlineRun::Kind::Emoticon || r.kind == InlineRun::Kind::Mention)
      return true;
    if (r.kind == InlineRun::Kind::Text && !isWhitespaceOnly(r.text))
      return true;
  }
  return false;
}

bool blocksVisible(const std::vector<Block> &blocks);

// A list or table counts only through its contents, so bullets with empty items are not visible.
// The default branch covers blocks whose content lies in runs, in children or in both.
bool blockVisible(const Block &b) {
  switch (b.kind) {
  case Block::Kind::Rule: return true;
  case Block::Kind::CodeBlock: return !isWhitespaceOnly(b.code);
  case Block::Kind::List:
    return std::any_of(b.items.begin(), b.items.end(), [](const auto &item) { return blocksVisible(item); });
  case Block::Kind::Table:
    for (const TableRow &row : b.rows)
      for (const TableCell &cell : row.cells)
        if (blocksVisible(cell.blocks))
          return true;
    return blocksVisible(b.caption);
  default: return runsVisible(b.runs) || blocksVisible(b.children);
  }
}

bool blocksVisible(const std::vector<Block> &blocks) { return std::any_of(blocks.begin(), blocks.end(), blockVisible); }

// A missing attribute (null) or text that is not a number gives `fallback`, and a number is
// limited to the range. With limits 0 to 10000 and fallback 0, "20000" gives 10000 and "12px"
// gives 0. Parsing in 64 bits lets a value too large for int be clamped rather than rejected.
int clampInt(const QString *s, int lo, int hi, int fallback) {
  if (!s)
    return fallback;
  bool ok = false;
  const long long v = s->trimmed().toLongLong(&ok);
  if (!ok)
    return fallback;
  return int(std::clamp<long long>(v, lo, hi));
}

// Appends the text exactly as written, with no whitespace collapsing, which code blocks depend on.
// An image contributes its alt text, and a br a newline.
void textOf(const HtmlNode &n, QString &out) {
  if (n.isText) {
    out += n.text;
    return;
  }
  if (n.tag == Tag::Br) {
    out += QChar('\n');
    return;
  }
  if (n.tag == Tag::Img) {
    if (const QString *alt = n.attr(Attr::Alt))
      out += *alt;
    return;
  }
  for (const HtmlNode &c : n.children)
    textOf(c, out);
}

// Only the first code child decides: if it has no class the result is empty, even if a later one
// has a class.
QString languageOf(const HtmlNode &pre) {
  for (const HtmlNode &c : pre.children) {
    if (c.isText || c.tag != Tag::Code)
      continue;
    const QString *cls = c.attr(Attr::Class);
    if (!cls)
      return {};
    static const QRegularExpression separators(QStringLiteral("[ \\t\\n\\f\\r]+"));
    const QString first = cls->split(separators, Qt::SkipEmptyParts).value(0);
    // The prefix is 9 characters long, so "language-rust" gives "rust". A first class without the
    // prefix is returned as it stands.
    if (first.startsWith(QStringLiteral("language-"), Qt::CaseInsensitive))
      return first.mid(9);
    return first;
  }
  return {};
}

class Builder {
public:
  Builder(const BuildOptions &options, FormattedBody &body) : m_options(options), m_body(body) {}

  void walkAll(const std::vector<HtmlNode> &nodes, Container &c, const InlineState &st) {
    for (const HtmlNode &n : nodes)
      walk(n, c, st);
  }

  // Closes the open paragraph, and does nothing if none is open, so extra calls do no harm. A
  // paragraph left without runs is removed: in "<p>a</p> <p>b</p>" the space between the tags
  // opens a paragraph that disappears here, leaving two.
  void flush(Container &c) {
    if (!c.open)
      return;
    c.open = false;
    Block &p = c.out->back();
    if (!c.preserveWhitespace)
      collapseWhitespace(p.runs);
    if (p.runs.empty())
      c.out->pop_back();
  }

  // Link detection splits the text into pieces, and each link found gets its own id. Text in code,
  // in an existing link or in a span goes on unsplit.
  void addText(Container &c, const QString &text, const InlineState &st) {
    if (text.isEmpty())
      return;
    if (m_options.detectLinks && !st.inCode && !st.inLink && !st.inSpan) {
      for (const LinkToken &tok : tokenizeLinks(text)) {
        if (tok.isLink()) {
          InlineState linked = st;
          linked.href = tok.href;
          linked.linkId = m_nextLink++;
          emitText(c, tok.text, linked);
        } else {
          emitText(c, tok.text, st);
        }
      }
      return;
    }
    emitText(c, text, st);
  }

  // Opens a paragraph if none is open, so blocks without inline content create none. The reference
  // points into the last block and is valid only until the next block is pushed to the same
  // vector.
  std::vector<InlineRun> &runs(Container &c) {
    if (!c.open) {
      c.out->push_back(Block{});
      c.open = true;
    }
    return c.out->back().runs;
  }

  // Carries over the whole inherited state, so a line break or image inside a link or spoiler
  // keeps the same ids as the text around it.
  InlineRun styled(const InlineState &st, InlineRun::Kind kind) const {
    InlineRun r;
    r.kind = kind;
    r.style = st.style;
    r.color = st.color;
    r.backgroundColor = st.backgroundColor;
    r.href = st.href;
    r.linkId = st.linkId;
    r.spoilerId = st.spoilerId;
    return r;
  }

private:
  void emitText(Container &c, const QString &text, const InlineState &st) {
    if (text.isEmpty())
      return;
    // Stays valid for the whole call, since the pieces are added to this run list and no block is
    // pushed meanwhile.
    auto &out = runs(c);
    auto piece = [&](const QString &t, bool highlighted) {
      if (t.isEmpty())
        return 0;
      InlineRun r = styled(st, InlineRun::Kind::Text);
      r.text = t;
      r.highlighted = highlighted;
      out.push_back(std::move(r));
      return 0;
    };
    // Matches and the text between them become separate runs with the same style and link id,
    // differing only in `highlighted`.
    if (m_options.highlight && !st.inCode && !st.inLink) {
      findAndReplace(
          text, *m_options.highlight, [&](const QRegularExpressionMatch &m) { return piece(m.captured(), true); },
          [&](const QString &t) { return piece(t, false); });
      return;
    }
    piece(text, false);
  }

  void applyColours(const HtmlNode &n, InlineState &st) {
    if (n.tag == Tag::Font)
      if (const QString *c = n.attr(Attr::Color); c && isValidColor(*c))
        st.color = *c;
    // Checked after the font colour, so this attribute wins when both are valid. An invalid colour
    // leaves the inherited one in place.
    if (const QString *c = n.attr(Attr::DataMxColor); c && isValidColor(*c))
      st.color = *c;
    if (const QString *c = n.attr(Attr::DataMxBgColor); c && isValidColor(*c))
      st.backgroundColor = *c;
  }

  // Inline content of `nodes` as one run list (paragraph breaks become line breaks); block
  // content that is not text goes after `owner` in `spill`.
  std::vector<InlineRun> collectRuns(const std::vector<HtmlNode> &nodes, const InlineState &st,
                                     std::vector<Block> &spill) {
    // Builds ordinary blocks in a temporary vector first, then joins the paragraphs. For the
    // children of "<h1>a<p>b</p></h1>" that gives two paragraphs, returned as the runs "a", line
    // break, "b".
    std::vector<Block> tmp;
    Container sub{&tmp};
    walkAll(nodes, sub, st);
    flush(sub);
    std::vector<InlineRun> out;
    for (Block &b : tmp) {
      if (b.kind == Block::Kind::Paragraph) {
        if (!out.empty())
          out.push_back(styled(st, InlineRun::Kind::LineBreak));
        std::move(b.runs.begin(), b.runs.end(), std::back_inserter(out));
      } else {
        spill.push_back(std::move(b));
      }
    }
    return out;
  }

  // Adds no block of its own: the content goes straight into the parent's vector, so nested divs
  // are flattened. The first flush ends the text before the element, and the last one makes the
  // text after it start a new paragraph.
  void containerBlock(const HtmlNode &n, Container &c, const InlineState &st) {
    flush(c);
    Container sub{c.out};
    walkAll(n.children, sub, st);
    flush(sub);
  }

  void list(const HtmlNode &n, Container &c, const InlineState &st) {
    flush(c);
    Block b;
    b.kind = Block::Kind::List;
    b.ordered = n.tag == Tag::Ol;
    b.marker = b.ordered ? ListMarker::Decimal : ListMarker::Disc;
    if (b.ordered) {
      b.start = clampInt(n.attr(Attr::Start), -1000000, 1000000, 1);
      // The comparison is case-sensitive because "a" and "A" name different markers. Any other
      // value keeps decimal numbers.
      if (const QString *t = n.attr(Attr::Type)) {
        if (*t == QLatin1String("a"))
          b.marker = ListMarker::LowerAlpha;
        else if (*t == QLatin1String("A"))
          b.marker = ListMarker::UpperAlpha;
        else if (*t == QLatin1String("i"))
          b.marker = ListMarker::LowerRoman;
        else if (*t == QLatin1String("I"))
          b.marker = ListMarker::UpperRoman;
      }
    }
    for (const HtmlNode &child : n.children) {
      if (child.isText && isWhitespaceOnly(child.text))
        continue;
      const bool isItem = !child.isText && child.tag == Tag::Li;
      // Loose content between items joins the item before it.
      if (isItem || b.items.empty())
        b.items.emplace_back();
      // Taken anew for each child, because adding an item can move the earlier ones in memory.
      Container sub{&b.items.back()};
      // For an li the children are walked, as the item itself is already made. A loose child is
      // walked as a node, so its own tag still takes effect.
      if (isItem)
        walkAll(child.children, sub, st);
      else
        walk(child, sub, st);
      flush(sub);
    }
    c.out->push_back(std::move(b));
  }

  // Takes no inline state, so colours, links and spoilers around a pre do not reach its text.
  void code(const HtmlNode &n, Container &c) {
    flush(c);
    Block b;
    b.kind = Block::Kind::CodeBlock;
    b.language = languageOf(n);
    textOf(n, b.code);
    QStringView body(b.code);
    // A final newline ends the last line and does not start another: "a\nb\n" counts as 2 lines.
    // Only the view is shortened, and b.code keeps the newline.
    if (body.endsWith(QChar('\n')))
      body.chop(1);
    b.lineCount = body.isEmpty() ? 0 : int(body.count(QChar('\n'))) + 1;
    b.collapsible = b.lineCount > CODE_COLLAPSE_LINES;
    int codes = 0;
    bool plain = true;
    for (const HtmlNode &child : n.children) {
      if (child.isText) {
        plain = plain && isWhitespaceOnly(child.text);
        continue;
      }
      if (child.tag != Tag::Code) {
        plain = false;
        continue;
      }
      ++codes;
      for (const HtmlNode &g : child.children)
        plain = plain && g.isText;
    }
    // True only for a single code child that holds nothing but text, with at most whitespace
    // beside it. Any markup inside the code would make this false.
    b.highlightable = plain && codes == 1;
    c.out->push_back(std::move(b));
  }

  // Calls itself for thead and tbody, so rows from all sections end up in one list in document
  // order. Content that has no place in a table is collected in `after`, which the caller puts
  // below the table.
  void tableRows(const HtmlNode &n, Block &table, std::vector<Block> &after, const InlineState &st) {
    for (const HtmlNode &child : n.children) {
      if (child.isText) {
        if (!isWhitespaceOnly(child.text)) {
          Container sub{&after};
          walk(child, sub, st);
          flush(sub);
        }
        continue;
      }
      switch (child.tag) {
      case Tag::Thead:
      case Tag::Tbody: tableRows(child, table, after, st); break;
      case Tag::Caption: {
        Container sub{&table.caption};
        walkAll(child.children, sub, st);
        flush(sub);
        break;
      }
      case Tag::Tr: {
        TableRow row;
        for (const HtmlNode &cell : child.children) {
          // Anything in a row that is not a cell is dropped, stray text included. A row left with
          // no cells is still added.
          if (cell.isText || (cell.tag != Tag::Td && cell.tag != Tag::Th))
            continue;
          TableCell tc;
          tc.header = cell.tag == Tag::Th;
          Container sub{&tc.blocks};
          walkAll(cell.children, sub, st);
          flush(sub);
          row.cells.push_back(std::move(tc));
        }
        table.rows.push_back(std::move(row));
        break;
      }
      default: {
        Container sub{&after};
        walk(child, sub, st);
        flush(sub);
      }
      }
    }
  }

  // Block elements flush the container and add their own blocks, while inline elements change the
  // copy `s` and fall through to the walk over their children at the end. As that walk passes `s`
  // on, "<b><p>x</p></b>" still gives bold text.
  void walk(const HtmlNode &n, Container &c, const InlineState &st) {
    if (n.isText) {
      addText(c, n.text, st);
      return;
    }
    InlineState s = st;
    switch (n.tag) {
    case Tag::P:
    case Tag::Div:
    case Tag::Li:
    case Tag::Summary:
    case Tag::Caption:
    case Tag::Thead:
    case Tag::Tbody:
    case Tag::Tr:
    case Tag::Th:
    case Tag::Td: containerBlock(n, c, st); return;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6: {
      flush(c);
      Block b;
      b.kind = Block::Kind::Heading;
      // Relies on H1 to H6 being consecutive in Tag: for H3 the difference is 2, so the level is
      // 3.
      b.level = int(n.tag) - int(Tag::H1) + 1;
      std::vector<Block> spill;
      b.runs = collectRuns(n.children, st, spill);
      c.out->push_back(std::move(b));
      std::move(spill.begin(), spill.end(), std::back_inserter(*c.out));
      return;
    }
    case Tag::Blockquote: {
      flush(c);
      Block b;
      b.kind = Block::Kind::Quote;
      Container sub{&b.children};
      walkAll(n.children, sub, st);
      // Must come before the move below, since `sub` points into b.children.
      flush(sub);
      c.out->push_back(std::move(b));
      return;
    }
    case Tag::Ul:
    case Tag::Ol: list(n, c, st); return;
    case Tag::Pre: code(n, c); return;
    case Tag::Hr: {
      flush(c);
      Block b;
      b.kind = Block::Kind::Rule;
      c.out->push_back(std::move(b));
      return;
    }
    case Tag::Table: {
      flush(c);
      Block b;
      b.kind = Block::Kind::Table;
      std::vector<Block> after;
      tableRows(n, b, after, st);
      c.out->push_back(std::move(b));
      std::move(after.begin(), after.end(), std::back_inserter(*c.out));
      return;
    }
    case Tag::Details: {
      flush(c);
      Block b;
      b.kind = Block::Kind::Details;
      Container sub{&b.children};
      for (const HtmlNode &child : n.children) {
        // The first summary that yields runs becomes the title. An empty one leaves the place to
        // the next, and later ones are walked as ordinary content.
        if (!child.isText && child.tag == Tag::Summary && b.runs.empty()) {
          std::vector<Block> spill;
          b.runs = collectRuns(child.children, st, spill);
          std::move(spill.begin(), spill.end(), std::back_inserter(b.children));
        } else {
          walk(child, sub, st);
        }
      }
      flush(sub);
      c.out->push_back(std::move(b));
      return;
    }
    // Opens a paragraph if needed. One that holds only a break survives flush, which removes just
    // empty text runs, but it does not count as visible.
    case Tag::Br: runs(c).push_back(styled(st, InlineRun::Kind::LineBreak)); return;
    case Tag::Img: {
      const bool emoticon = n.hasAttr(Attr::DataMxEmoticon);
      InlineRun r = styled(st, emoticon ? InlineRun::Kind::Emoticon : InlineRun::Kind::Image);
      if (const QString *src = n.attr(Attr::Src))
        r.src = *src;
      if (const QString *alt = n.attr(Attr::Alt))
        r.text = *alt;
      if (const QString *title = n.attr(Attr::Title))
        r.title = *title;
      r.width = clampInt(n.attr(Attr::Width), 0, 10000, 0);
      r.height = clampInt(n.attr(Attr::Height), 0, 10000, 0);
      runs(c).push_back(std::move(r));
      return;
    }
    case Tag::A: {
      const QString *href = n.attr(Attr::Href);
      if (href) {
        // The decoded form serves only to recognise mentions. The permission check and the stored
        // link use the attribute as written.
        const QString decoded = QUrl::fromPercentEncoding(href->toUtf8());
        if (auto ref = parseMention(decoded, m_options.ownLinkHost)) {
          InlineRun r = styled(st, InlineRun::Kind::Mention);
          // Drops the link inherited from outside, so the mention is not part of it.
          r.href.clear();
          r.linkId = -1;
          for (const HtmlNode &child : n.children)
            textOf(child, r.text);
          // Also true when the element has no children, as all_of holds for an empty range.
          r.mentionTextOnly = std::all_of(n.children.begin(), n.children.end(), [](const HtmlNode &x) { return x.isText; });
          r.mention = std::move(ref);
          runs(c).push_back(std::move(r));
          return;
        }
        // With a refused or missing href the children are still walked, so the text stays and just
        // carries no link from this element.
        if (isAllowedHref(*href)) {
          s.href = *href;
          s.linkId = m_nextLink++;
          s.inLink = true;
        }
      }
      break;
    }
    case Tag::B:
    case Tag::Strong: s.style |= InlineStyle::Bold; break;
    case Tag::I:
    case Tag::Em: s.style |= InlineStyle::Italic; break;
    case Tag::U: s.style |= InlineStyle::Underline; break;
    case Tag::Strike:
    case Tag::S:
    case Tag::Del: s.style |= InlineStyle::Strike; break;
    case Tag::Sup: s.style |= InlineStyle::Superscript; break;
    case Tag::Sub: s.style |= InlineStyle::Subscript; break;
    case Tag::Code:
      s.style |= InlineStyle::Code;
      s.inCode = true;
      break;
    case Tag::Font: applyColours(n, s); break;
    case Tag::Span:
      applyColours(n, s);
      s.inSpan = true;
      if (const QString *reason = n.attr(Attr::DataMxSpoiler)) {
        // The id is the index of the reason pushed next, so the first spoiler gets 0. A nested
        // spoiler replaces the outer id for its own runs.
        s.spoilerId = int(m_body.spoilerReasons.size());
        m_body.spoilerReasons.push_back(*reason);
      }
      break;
    // Elements without a case add no formatting, but their children are still walked.
    default: break;
    }
    walkAll(n.children, c, s);
  }

  const BuildOptions &m_options;
  FormattedBody &m_body;
  // Shared by written and detected links, so ids are unique within one body, and all runs of one
  // link carry the same id.
  int m_nextLink = 0;
};

void plainTextOf(const std::vector<Block> &blocks, QString &out, const QString &indent);

void runsText(const std::vector<InlineRun> &runs, QString &out, const QString &indent) {
  for (const InlineRun &r : runs) {
    // The caller writes the indent of the first line only, so each break has to repeat it: a quote
    // of "a", break, "b" gives "> a" and then "> b".
    if (r.kind == InlineRun::Kind::LineBreak)
      out += QChar('\n') + indent;
    else
      out += r.text;
  }
}

// Starts each block on a new line, but adds no newline at the start of `out` or after an existing
// one, so no blank lines arise between blocks. Nested quotes lengthen the indent, giving "> > " at
// the second level.
void plainTextOf(const std::vector<Block> &blocks, QString &out, const QString &indent) {
  for (const Block &b : blocks) {
    if (!out.isEmpty() && !out.endsWith(QChar('\n')))
      out += QChar('\n');
    switch (b.kind) {
    case Block::Kind::Quote: plainTextOf(b.children, out, indent + QStringLiteral("> ")); break;
    case Block::Kind::List: {
      // Numbering continues from the list's start value: a start of 3 gives "3. ", then "4. ".
      int n = b.start;
      for (const auto &item : b.items) {
        if (!out.isEmpty() && !out.endsWith(QChar('\n')))
          out += QChar('\n');
        out += indent + (b.ordered ? QString::number(n++) + QStringLiteral(". ") : QStringLiteral("• "));
        // Built in a separate, empty string because the check for a new line would otherwise see
        // the marker in `out` and push the item's text onto the next line.
        QString itemText;
        plainTextOf(item, itemText, QString());
        out += itemText;
      }
      break;
    }
    // Written as it is, without the indent, even inside a quote.
    case Block::Kind::CodeBlock: out += b.code; break;
    case Block::Kind::Rule: out += indent + QStringLiteral("---"); break;
    case Block::Kind::Table:
      for (const TableRow &row : b.rows) {
        QStringList cells;
        for (const TableCell &cell : row.cells) {
          QString t;
          plainTextOf(cell.blocks, t, QString());
          cells << t;
        }
        if (!out.isEmpty() && !out.endsWith(QChar('\n')))
          out += QChar('\n');
        out += indent + cells.join(QChar('\t'));
      }
      break;
    case Block::Kind::Details:
      out += indent;
      runsText(b.runs, out, indent);
      plainTextOf(b.children, out, indent);
      break;
    default:
      out += indent;
      runsText(b.runs, out, indent);
    }
  }
}

} // namespace

// Whitespace and line breaks alone are blank; a single rule is not.
bool FormattedBody::isBlank() const { return !blocksVisible(blocks); }

QString FormattedBody::plainText() const {
  QString out;
  plainTextOf(blocks, out, QString());
  return out;
}

FormattedBody buildFormattedBody(const QString &formattedHtml, const BuildOptions &options) {
  FormattedBody body;
  const HtmlTree tree = buildSanitizedTree(formattedHtml);
  Builder builder(options, body);
  Container top{&body.blocks};
  builder.walkAll(tree.roots, top, InlineState{});
  // Closes the last paragraph. Without this its whitespace would stay uncollapsed and an empty one
  // would remain.
  builder.flush(top);
  return body;
}

// Gives at most one paragraph, with whitespace kept and a line break run for each newline:
// "a\n\nb" becomes "a", two breaks, "b". An empty body opens no paragraph, so it yields no blocks.
FormattedBody buildPlainBody(const QString &body, const BuildOptions &options) {
  FormattedBody out;
  Builder builder(options, out);
  Container top{&out.blocks, false, true};
  const QStringList lines = body.split(QChar('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0)
      builder.runs(top).push_back(builder.styled(InlineState{}, InlineRun::Kind::LineBreak));
    builder.addText(top, lines[i], InlineState{});
  }
  builder.flush(top);
  return out;
}

// Levels 3 and 4 share a step, and any value outside 1 to 5 gets 6.
int headingSizeStep(int htmlLevel) {
  switch (htmlLevel) {
  case 1: return 2;
  case 2: return 3;
  case 3:
  case 4: return 4;
  case 5: return 5;
  default: return 6;
  }
}

// Case is ignored only for the comparison: "JS" gives "javascript", while "Python" is returned
// unchanged.
QString highlighterLanguage(const QString &language) {
  const QString l = language.toLower();
  if (l == QLatin1String("rs"))
    return QStringLiteral("rust");
  if (l == QLatin1String("js"))
    return QStringLiteral("javascript");
  if (l == QLatin1String("ts"))
    return QStringLiteral("typescript");
  return language;
}

} // namespace hv::richtext
