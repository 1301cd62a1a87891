// A cheap pass over raw HTML that runs before the HTML5 parser. The parser's cost grows with the
// square of the open-element depth (and of the attribute count of one tag), so a hostile body of
// a few kilobytes of nested tags could stall the interface for seconds. This pass drops start
// tags nested deeper than MAX_RAW_DEPTH (their text stays) and attributes beyond
// MAX_RAW_ATTRIBUTES on one tag. It only ever removes markup; the result still goes through the
// parser and the full sanitiser, so a tokenising mistake here cannot weaken the allow-list.
#pragma once

#include <QByteArray>

namespace hv::richtext {

inline constexpr int MAX_RAW_DEPTH = 200;
inline constexpr int MAX_RAW_ATTRIBUTES = 32;

// Returns `utf8` unchanged (shared, no copy) when no limit is reached.
QByteArray boundHtmlNesting(const QByteArray &utf8);

} // namespace hv::richtext
