// A cheap pass over raw HTML that runs before the HTML5 parser. The parser's cost grows with the
// square of the open-element depth (and of the attribute count of one tag), so a hostile body of
// a few kilobytes of nested tags could stall for seconds. This pass drops start tags that would
// nest deeper than MAX_RAW_DEPTH (their text stays) and attributes beyond MAX_RAW_ATTRIBUTES.
//
// Its output is written so that the parser cannot tokenise it differently from this pass:
// comments, doctypes and other bogus markup are removed; the elements whose content the
// tokenizer reads as raw text (script, style, textarea, title, xmp, iframe, noembed, noframes,
// plaintext) never reach the parser as elements: those removed with their content anyway are
// dropped whole, the others become escaped text, and inside SVG/MathML (where they are ordinary
// elements) they are renamed. CDATA sections become escaped text. So every tag the parser sees is
// one this pass saw and counted, whatever either of them thinks about raw text.
//
// It only removes markup or turns it into text; the result still goes through the parser and the
// full sanitiser, so a mistake here cannot weaken the allow-list.
#pragma once

#include <QByteArray>

namespace hv::richtext {

inline constexpr int MAX_RAW_DEPTH = 200;
inline constexpr int MAX_RAW_ATTRIBUTES = 32;

// Returns `utf8` unchanged (shared, no copy) when nothing needs rewriting.
QByteArray boundHtmlNesting(const QByteArray &utf8);

// The deepest element nesting of the parser's tree for `utf8` (tests and fuzzing: checks that the
// bound holds for what actually reaches the parser). Walks iteratively.
int parsedTreeDepth(const QByteArray &utf8);

} // namespace hv::richtext
