// Fuzz target: any bytes as a formatted body. The sanitiser must not crash, its output must stay
// inside the allow-list when a browser re-parses it, and building the block model must not crash
// either.
#include "features/richtext/formatted_body.h"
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
  const hv::richtext::FormattedBody body = hv::richtext::buildFormattedBody(input);
  (void)body.isBlank();
  (void)body.plainText();
  return 0;
}
