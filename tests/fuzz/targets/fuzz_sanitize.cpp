// Fuzz target: any bytes as a formatted body. The sanitiser must not crash, its output must stay
// inside the allow-list when a browser re-parses it and must not change when sanitised again,
// the parser must never see deep nesting behind the guard, and building the block model must
// not crash either.
#include "features/richtext/formatted_body.h"
#include "features/richtext/html_bounds.h"
#include "features/richtext/sanitizer.h"

#include "fuzz/allow_list_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QString out = hv::richtext::sanitizeCustomHtml(input);
  const std::string utf8 = out.toStdString();
  const std::string problem = hv::richtext::check::violation(utf8);
  if (!problem.empty()) {
    std::fprintf(stderr, "allow-list violation: %s\noutput: %s\n", problem.c_str(), utf8.c_str());
    std::abort();
  }
  if (hv::richtext::sanitizeCustomHtml(out) != out) {
    std::fprintf(stderr, "output changes when sanitised again: %s\n", utf8.c_str());
    std::abort();
  }
  // The guard's limit plus the rows and sections the parser adds to tables by itself.
  const int depth = hv::richtext::parsedTreeDepth(hv::richtext::boundHtmlNesting(input.toUtf8()));
  if (depth > hv::richtext::MAX_RAW_DEPTH + 4) {
    std::fprintf(stderr, "the parser saw nesting %d behind the guard\n", depth);
    std::abort();
  }
  const hv::richtext::FormattedBody body = hv::richtext::buildFormattedBody(input);
  (void)body.isBlank();
  (void)body.plainText();
  return 0;
}
